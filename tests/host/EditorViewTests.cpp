#include "HostFixture.h"
#include "WindowManagerAtoms.h"

using host::HostFixture;

namespace
{
const WindowManagerAtoms windowManagerAtoms;
} // namespace

// Opens the plug-in's view through the VST3 interface, as a host does, and puts it in a
// real window: the host's frame takes the size the view reports.
TEST_F(HostFixture, EditorViewIsFixedAt750x703)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> view(instance->createEditorIfNeeded());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getWidth(), 750);
    EXPECT_EQ(view->getHeight(), 703);

    // Attaching the view to a window on the desktop must keep that size.
    view->addToDesktop(0);
    view->setVisible(true);
    EXPECT_NE(view->getPeer(), nullptr);
    EXPECT_EQ(view->getWidth(), 750);
    EXPECT_EQ(view->getHeight(), 703);

    view.reset();
    EXPECT_EQ(instance->getActiveEditor(), nullptr);
}

// Closing and reopening the view builds a new editor each time; the instance lives on.
TEST_F(HostFixture, EditorViewOpensAgainAfterClosing)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> view(instance->createEditorIfNeeded());
        ASSERT_NE(view, nullptr);
        view->addToDesktop(0);
        view->setVisible(true);
        EXPECT_EQ(view->getWidth(), 750) << i;
        EXPECT_EQ(view->getHeight(), 703) << i;
    }
    auto audio = host::render(*instance, 4, 512);
    EXPECT_TRUE(host::allFinite(audio));
}

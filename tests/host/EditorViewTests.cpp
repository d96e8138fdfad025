#include "HostFixture.h"
#include "HostedComponentState.h"
#include "HostedEditor.h"
#include "TemporaryHome.h"
#include "WindowManagerAtoms.h"
#include "WindowPixels.h"

#include <algorithm>
#include <functional>

using host::HostFixture;

namespace
{
const WindowManagerAtoms windowManagerAtoms;

double inMs(double ms)
{
    return juce::Time::getMillisecondCounterHiRes() + ms;
}

// Lets the window's messages run until what it shows in the area passes the test, or the
// deadline; returns what it showed last.
template <typename Test>
std::vector<unsigned long> shownWhen(juce::Component& window, juce::Rectangle<int> area, double deadlineMs,
                                     Test&& test)
{
    const host::WindowPixels screen;
    std::vector<unsigned long> shown;
    do
    {
        host::dispatchUntilIdle(deadlineMs);
        shown = screen.read(window, area);
        if (test(shown))
            break;
        juce::Thread::sleep(10);
    } while (juce::Time::getMillisecondCounterHiRes() < deadlineMs);
    return shown;
}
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

// A host restores a state while the window is open (a project load, its own preset, an
// undo): the preset bar shows the restored name soon after, and the earlier one again
// when the earlier state comes back. The two states differ in nothing but the name.
TEST_F(HostFixture, OpenEditorShowsTheNameOfARestoredState)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    const TemporaryHome home;
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    juce::MemoryBlock initial;
    instance->getStateInformation(initial);
    const ComponentState state(initial);
    auto text = state.processorText();
    ASSERT_NE(text.find("\"Init\""), std::string::npos) << text;
    text.replace(text.find("\"Init\""), 6, "\"Bass Lead\"");
    const auto named = state.withProcessorText(text);

    std::unique_ptr<juce::AudioProcessorEditor> view(instance->createEditorIfNeeded());
    ASSERT_NE(view, nullptr);
    view->addToDesktop(0);
    view->setVisible(true);

    // The strip across the top holds the preset bar.
    const juce::Rectangle<int> bar(0, 0, view->getWidth(), 60);
    constexpr double soonMs = 5000.0; // a liveness margin for a loaded machine

    // The painted bar: more than one colour, and the same on two reads in a row.
    std::vector<unsigned long> previous;
    const auto painted = shownWhen(*view, bar, inMs(soonMs),
                                   [&](const std::vector<unsigned long>& shown)
                                   {
                                       const bool settled =
                                           !shown.empty() && shown == previous &&
                                           std::adjacent_find(shown.begin(), shown.end(),
                                                              std::not_equal_to<>()) != shown.end();
                                       previous = shown;
                                       return settled;
                                   });
    ASSERT_EQ(painted, previous) << "the window never showed a settled preset bar";

    instance->setStateInformation(named.getData(), (int)named.getSize());
    const auto renamed = shownWhen(*view, bar, inMs(soonMs),
                                   [&](const std::vector<unsigned long>& shown)
                                   { return !shown.empty() && shown != painted; });
    EXPECT_NE(renamed, painted) << "the bar still shows the name from before the restore";

    instance->setStateInformation(initial.getData(), (int)initial.getSize());
    const auto restored = shownWhen(
        *view, bar, inMs(soonMs), [&](const std::vector<unsigned long>& shown) { return shown == painted; });
    EXPECT_EQ(restored, painted) << "the bar does not show the earlier name again";

    view.reset();
    EXPECT_EQ(instance->getActiveEditor(), nullptr);
}

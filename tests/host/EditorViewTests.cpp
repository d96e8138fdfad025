#include "HostFixture.h"

#include <cstdlib>
#include <dlfcn.h>

using host::HostFixture;

namespace
{
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A bare X server with no window manager (Xvfb) has not yet created the window-manager
// atoms that the framework only looks up, never creates; it then sends atom 0 in its
// requests and the server aborts the process with BadAtom. Create them before the
// framework (the host's and the plug-in's copy) opens its connection. This connection
// stays open so that the server does not reset and forget them.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (!haveDisplay())
            return;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        using Flush = int (*)(void*);
        auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        if (openDisplay == nullptr || internAtom == nullptr || flush == nullptr)
            return;
        display = openDisplay(nullptr);
        if (display == nullptr)
            return;
        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            internAtom(display, name, 0);
        flush(display);
    }

    // Held here, where the leak checker sees the open connection as still in use.
    void* display = nullptr;
};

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

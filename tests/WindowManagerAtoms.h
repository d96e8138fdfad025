#pragma once

// Real windows in a test program: whether there is a display to put them on, and the
// window-manager atoms a bare X server lacks.

#include <cstdlib>
#include <dlfcn.h>

inline bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A bare X server with no window manager (Xvfb) has not yet created the window-manager
// atoms that the framework only looks up, never creates; it then sends atom 0 in its
// requests and the server aborts the process with BadAtom. Create them before the
// framework (the program's and a loaded plug-in's copy) opens its connection: a program
// defines one of these at namespace scope. This connection stays open so that the server
// does not reset and forget them.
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

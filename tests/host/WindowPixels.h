#pragma once

// What a window on the X display shows, read back from the server. Xlib is loaded at run
// time, as the framework itself does, so the test program does not link it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace host
{
class WindowPixels
{
public:
    WindowPixels()
    {
        library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(library, "XCloseDisplay"));
        getAttributes = reinterpret_cast<decltype(getAttributes)>(dlsym(library, "XGetWindowAttributes"));
        getImage = reinterpret_cast<decltype(getImage)>(dlsym(library, "XGetImage"));
        if (openDisplay != nullptr && closeDisplay != nullptr && getAttributes != nullptr &&
            getImage != nullptr)
            display = openDisplay(nullptr);
    }

    ~WindowPixels()
    {
        if (display != nullptr)
            closeDisplay(display);
        if (library != nullptr)
            dlclose(library);
    }

    // The pixels of a part of the component's window, row by row; empty while the window
    // is not on the screen.
    std::vector<unsigned long> read(juce::Component& component, juce::Rectangle<int> area) const
    {
        auto* peer = component.getPeer();
        if (display == nullptr || peer == nullptr)
            return {};
        const auto window = (Window)(juce::pointer_sized_uint)peer->getNativeHandle();

        XWindowAttributes attributes{};
        if (getAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return {};

        XImage* image = getImage(display, window, area.getX(), area.getY(), (unsigned)area.getWidth(),
                                 (unsigned)area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        std::vector<unsigned long> pixels;
        pixels.reserve((size_t)(area.getWidth() * area.getHeight()));
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    }

private:
    void* library = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Status (*getAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Display* display = nullptr;
};
} // namespace host

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

// Helpers for tests that paint components into images and inspect the pixels.
namespace paint_test
{
inline juce::Image blankImage(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

// Largest channel difference, alpha included (colours compared unpremultiplied).
inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                      std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()));
}

// top composited over bottom ("source over"), evaluated in double precision.
inline juce::Colour over(juce::Colour top, juce::Colour bottom)
{
    const double ta = top.getFloatAlpha(), ba = bottom.getFloatAlpha();
    const double outA = ta + ba * (1.0 - ta);
    if (outA <= 0.0)
        return juce::Colour(0x00000000);

    auto channel = [&](double t, double b) { return (t * ta + b * ba * (1.0 - ta)) / outA; };
    return juce::Colour((juce::uint8)juce::roundToInt(channel(top.getRed(), bottom.getRed())),
                        (juce::uint8)juce::roundToInt(channel(top.getGreen(), bottom.getGreen())),
                        (juce::uint8)juce::roundToInt(channel(top.getBlue(), bottom.getBlue())),
                        (juce::uint8)juce::roundToInt(outA * 255.0));
}

inline int countPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& predicate)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (predicate(image.getPixelAt(x, y)))
                ++count;
    return count;
}

// Bounds of the pixels that are not fully transparent; empty when there are none.
inline juce::Rectangle<int> paintedBounds(const juce::Image& image)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
    if (right < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

inline juce::Image snapshot(juce::Component& component)
{
    auto image = blankImage(juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()));
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

// A mouse event at position in the component's own coordinates, as the framework makes them.
inline juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), position,
        juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
        juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component,
        now, position, now, 1, dragged);
}

// Points HOME at a fresh temporary folder for the test's lifetime, so a processor's
// settings and preset folders never touch the real user's files.
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("orvex-home", ""))
    {
        folder.createDirectory();
        if (const char* home = std::getenv("HOME"))
            previous = home;
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTemporaryHome()
    {
        if (previous.isNotEmpty())
            setenv("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv("HOME");
        folder.deleteRecursively();
    }

private:
    juce::File folder;
    juce::String previous;
};
} // namespace paint_test

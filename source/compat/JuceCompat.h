#pragma once

// The few places where the framework version we build on differs from the one the
// product is designed for are bridged here, and only here.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

//==============================================================================
// Fonts
//
// JUCE 7 has no juce::FontOptions, and on Linux it matches family names exactly, so
// "Arial" would silently fall back to a face with other metrics. Every font of the
// editor is built here; "Arial" always gets the embedded metric-compatible face
// (Liberation Sans), whichever look-and-feel is the default.
namespace compat
{
// The embedded face standing in for the family, or null when none is embedded for it.
juce::Typeface::Ptr embeddedTypefaceFor(const juce::String& typefaceName, int styleFlags);

inline juce::Font makeFont(const juce::String& typefaceName, float height, int styleFlags)
{
    if (auto face = embeddedTypefaceFor(typefaceName, styleFlags))
        return juce::Font(face).withHeight(height);

#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(typefaceName, height, styleFlags));
#else
    return juce::Font(typefaceName, height, styleFlags);
#endif
}

// The default sans-serif typeface.
inline juce::Font makeFont(float height, int styleFlags)
{
    return makeFont(juce::Font::getDefaultSansSerifFontName(), height, styleFlags);
}
} // namespace compat

//==============================================================================
// Smoothed values
//
// The voice relies on a linear smoother that ignores a new target approximately
// equal to the present one, so a ramp in progress is not restarted by float noise.
// Our framework version compares targets exactly; this wrapper adds the rule.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace compat
{
inline bool approximatelyEqualTargets(float a, float b) noexcept
{
    if (!(std::isfinite(a) && std::isfinite(b)))
        return a == b;

    const float difference = std::abs(a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

class LinearSmoothedValue : public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>
{
    using Base = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

public:
    void setTargetValue(float newValue) noexcept
    {
        if (approximatelyEqualTargets(newValue, getTargetValue()))
            return;
        Base::setTargetValue(newValue);
    }
};
} // namespace compat

//==============================================================================
// Settings file

namespace compat
{
// Where a settings file lives. On Linux the framework puts a folder-named settings
// file directly in the home folder; users expect it under the configuration folder,
// beside the default preset folder.
inline juce::File settingsFileLocation(const juce::PropertiesFile::Options& options)
{
#if JUCE_LINUX || JUCE_BSD
    const auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                            .getChildFile(options.folderName.isNotEmpty() ? options.folderName
                                                                          : "." + options.applicationName);
    return options.filenameSuffix.startsWithChar('.')
               ? folder.getChildFile(options.applicationName).withFileExtension(options.filenameSuffix)
               : folder.getChildFile(options.applicationName + "." + options.filenameSuffix);
#else
    return options.getDefaultFile();
#endif
}
} // namespace compat

#include "compat/JuceCompat.h"

#include "OrvexBinaryData.h"

namespace compat
{
namespace
{
// Decoded once per process; the faces are shared and never change.
juce::Typeface::Ptr liberationSans(bool bold)
{
    static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor(
        OrvexBinaryData::LiberationSansRegular_ttf, (size_t)OrvexBinaryData::LiberationSansRegular_ttfSize);
    static const juce::Typeface::Ptr boldFace = juce::Typeface::createSystemTypefaceFor(
        OrvexBinaryData::LiberationSansBold_ttf, (size_t)OrvexBinaryData::LiberationSansBold_ttfSize);
    return bold ? boldFace : regular;
}
} // namespace

juce::Typeface::Ptr embeddedTypefaceFor(const juce::String& typefaceName, int styleFlags)
{
    if (typefaceName != "Arial")
        return nullptr;

    return liberationSans((styleFlags & juce::Font::bold) != 0);
}
} // namespace compat

/*
 * Supplies embedded faces for the "Arial" family only: a singleton decodes the regular and bold
 * faces from bundled data on first request and keeps them until framework shutdown.
 * `embeddedTypefaceFor` picks one by the bold flag and returns null for any other name.
 */
#include "compat/JuceCompat.h"

#include "OrvexBinaryData.h"

namespace compat
{
namespace
{
// Decoded once per process and released with the framework's other shared objects
// at shutdown, not during static destruction.
class EmbeddedFaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedFaces()
        : regular(juce::Typeface::createSystemTypefaceFor(
              OrvexBinaryData::LiberationSansRegular_ttf,
              (size_t)OrvexBinaryData::LiberationSansRegular_ttfSize)),
          bold(juce::Typeface::createSystemTypefaceFor(OrvexBinaryData::LiberationSansBold_ttf,
                                                       (size_t)OrvexBinaryData::LiberationSansBold_ttfSize))
    {
    }

    // Clearing the instance here means a later `getInstance` builds a fresh object rather than
    // returning the deleted one.
    ~EmbeddedFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr regular, bold;

    JUCE_DECLARE_SINGLETON(EmbeddedFaces, false)
};

JUCE_IMPLEMENT_SINGLETON(EmbeddedFaces)
} // namespace

juce::Typeface::Ptr embeddedTypefaceFor(const juce::String& typefaceName, int styleFlags)
{
    if (typefaceName != "Arial")
        return nullptr;

    auto* faces = EmbeddedFaces::getInstance();
    // Only the bold bit is read; italic and other flags still get the upright face.
    return (styleFlags & juce::Font::bold) != 0 ? faces->bold : faces->regular;
}
} // namespace compat

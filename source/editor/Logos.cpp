/*
 * Paints two logos. One draws a PNG decoded from data compiled into the module. The other letters
 * the brand name in copper and strokes a three-tooth saw above its later letters. fitBrandLogoFont
 * searches downward from 0.72 of the area's height in half-point steps until the name's width and
 * the font height plus the saw gap both fit. The brand component caches that result per area, so
 * repaints at an unchanged size skip the search.
 */
#include "editor/Logos.h"

#include "OrvexBinaryData.h"
#include "compat/JuceCompat.h"
#include "editor/look/Palette.h"

namespace
{
const juce::String brandName = "Solvarin";
constexpr int brandPrefixLength = 3; // the saw starts over the fourth letter
constexpr int sawTeeth = 3;

constexpr float brandSizeProportion = 0.72f; // first size tried, of the area's height
constexpr float brandGapProportion = 0.34f;  // room for the saw, of the font size
constexpr float brandMinSize = 6.0f;
constexpr float brandFallbackGap = 6.0f;
constexpr float brandSizeStep = 0.5f;
constexpr float sawThicknessProportion = 0.085f; // of the font height
constexpr float minSawThickness = 1.0f;

juce::Font brandFont(float size)
{
    return compat::makeFont("Arial", size, juce::Font::plain);
}
} // namespace

EmbeddedImageLogo::~EmbeddedImageLogo() = default;

void EmbeddedImageLogo::paint(juce::Graphics& g)
{
    if (!image.isValid())
        return;

    g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, false);
}

juce::Image decodeEmbeddedLogo()
{
    juce::MemoryInputStream stream(OrvexBinaryData::OrvexLogo_png, (size_t)OrvexBinaryData::OrvexLogo_pngSize,
                                   false);
    return juce::ImageFileFormat::loadFrom(stream);
}

juce::Font fitBrandLogoFont(juce::Rectangle<float> area, float& gap)
{
    // Example: an area 40 high starts at size 28.8 with a gap of about 9.8. The loop keeps
    // stepping down by 0.5 until the font height plus the gap is at most 40 and the name fits the
    // width.
    for (float size = brandSizeProportion * area.getHeight(); size >= brandMinSize; size -= brandSizeStep)
    {
        // Written before the test, so the gap returned always belongs to the font returned.
        gap = brandGapProportion * size;
        auto font = brandFont(size);

        if (area.getHeight() >= font.getHeight() + gap &&
            font.getStringWidthFloat(brandName) <= area.getWidth())
            return font;
    }

    // Reached only when even the 6-point size fails the test; that font and gap are returned
    // anyway and may overflow the area.
    gap = brandFallbackGap;
    return brandFont(brandMinSize);
}

SolvarinBrandLogo::~SolvarinBrandLogo() = default;

void SolvarinBrandLogo::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Insets one pixel on each side, clamped at zero so a tiny component gives an empty area and
    // paints nothing.
    const juce::Rectangle<float> area(1.0f, 1.0f, juce::jmax(0.0f, bounds.getWidth() - 2.0f),
                                      juce::jmax(0.0f, bounds.getHeight() - 2.0f));
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // The first paint always fits, because the default cached area is empty and an empty area has
    // already returned above.
    if (area != fittedArea)
    {
        fittedFont = fitBrandLogoFont(area, fittedGap);
        fittedArea = area;
    }
    const auto& font = fittedFont;
    const float gap = fittedGap;

    const float nameWidth = font.getStringWidthFloat(brandName);
    const float prefixWidth = font.getStringWidthFloat(brandName.substring(0, brandPrefixLength));
    const float suffixWidth = font.getStringWidthFloat(brandName.substring(brandPrefixLength));
    const float fontHeight = font.getHeight();

    // Centres the block of gap plus font height vertically, then puts the text below the gap so
    // the saw fills it. Example: area y 1 and height 40, font 20 and gap 7 give a textTop of 1 +
    // 6.5 + 7 = 14.5.
    const float textTop = area.getY() + (area.getHeight() - (fontHeight + gap)) / 2.0f + gap;
    const float textX = area.getX() + area.getWidth() / 2.0f - nameWidth / 2.0f;

    g.setColour(juce::Colour(Palette::copper));
    g.setFont(font);
    g.drawText(brandName, juce::Rectangle<float>(textX, textTop, nameWidth, fontHeight),
               juce::Justification::topLeft, false);

    // An empty suffix or a zero gap leaves no room to draw a saw.
    if (suffixWidth <= 0.0f || gap <= 0.0f)
        return;

    const float x0 = textX + prefixWidth;
    // The suffix's width is split evenly, so a 60-wide suffix puts the tooth tips at x0 + 20, x0 +
    // 40 and x0 + 60.
    const float toothWidth = suffixWidth / (float)sawTeeth;

    juce::Path saw;
    // Each tooth rises diagonally from the letters' top to the gap's top at its right edge, then
    // drops straight down; the last tooth ends at its tip.
    saw.startNewSubPath(x0, textTop);
    for (int k = 1; k <= sawTeeth; ++k)
    {
        const float toothRight = x0 + (float)k * toothWidth;
        saw.lineTo(toothRight, textTop - gap);
        if (k < sawTeeth)
            saw.lineTo(toothRight, textTop);
    }

    // The stroke is 0.085 of the font height and never thinner than one pixel.
    g.strokePath(saw, juce::PathStrokeType(juce::jmax(sawThicknessProportion * fontHeight, minSawThickness),
                                           juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

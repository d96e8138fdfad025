/*
 * Draws a button as a filled rounded box with a border and centred bold text. The box is the
 * component inset by half a pixel, and by one more pixel while the button is down. The colours
 * come from the Look each caller builds.
 */
#include "editor/widgets/ButtonPainting.h"

#include "compat/JuceCompat.h"

namespace
{
constexpr float edgeInset = 0.5f;
constexpr float pressedInset = 1.0f;
constexpr float cornerSize = 4.0f;
constexpr float borderThickness = 1.0f;
constexpr float textHeight = 10.0f;

// Shrinks by amount on every side without letting a size go below 0.
juce::Rectangle<float> inset(juce::Rectangle<float> r, float amount)
{
    // Width and height clamp at zero. For example, a 4-pixel-wide box inset by 2.5 gets width
    // max(0, -1) = 0 rather than a negative size.
    return {r.getX() + amount, r.getY() + amount, juce::jmax(0.0f, r.getWidth() - 2.0f * amount),
            juce::jmax(0.0f, r.getHeight() - 2.0f * amount)};
}
} // namespace

namespace ButtonPainting
{
void paint(juce::Graphics& g, juce::Button& button, const Look& look, bool isDown)
{
    // The half-pixel inset keeps the 1-pixel border, which is stroked along the box's edge, inside
    // the component's bounds.
    auto box = inset(juce::Rectangle<float>((float)button.getWidth(), (float)button.getHeight()), edgeInset);
    if (isDown)
        box = inset(box, pressedInset);

    g.setColour(look.fill);
    g.fillRoundedRectangle(box, cornerSize);

    g.setColour(look.border);
    g.drawRoundedRectangle(box, cornerSize, borderThickness);

    g.setColour(look.text);
    g.setFont(compat::makeFont(textHeight, juce::Font::bold));
    // With ellipsis off, text that is too wide is cut off rather than shortened with dots.
    g.drawText(button.getButtonText(), box.toNearestInt(), juce::Justification::centred, false);
}
} // namespace ButtonPainting

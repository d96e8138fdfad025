/*
 * Builds a Look from the palette and hands the drawing to the shared button painter. The border
 * switches to a warmer colour while the mouse is over the button. When the button is disabled,
 * each colour's alpha is lowered to a fixed level.
 */
#include "editor/widgets/ChromeTextButton.h"

#include "editor/look/Palette.h"
#include "editor/widgets/ButtonPainting.h"

namespace
{
// Alphas are set, not multiplied, on a disabled button.
constexpr float disabledFillAlpha = 0.55f;
constexpr float disabledBorderAlpha = 0.45f;
constexpr float disabledTextAlpha = 0.35f;
} // namespace

ChromeTextButton::~ChromeTextButton() = default;

void ChromeTextButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                   bool shouldDrawButtonAsDown)
{
    ButtonPainting::Look look{juce::Colour(Palette::buttonFill),
                              juce::Colour(shouldDrawButtonAsHighlighted ? Palette::buttonBorderHighlighted
                                                                         : Palette::buttonBorder),
                              juce::Colour(Palette::buttonText)};

    // withAlpha replaces the alpha rather than scaling it, so an opaque palette fill ends at
    // exactly 0.55. The warmer highlight border is dimmed in the same way.
    if (!isEnabled())
    {
        look.fill = look.fill.withAlpha(disabledFillAlpha);
        look.border = look.border.withAlpha(disabledBorderAlpha);
        look.text = look.text.withAlpha(disabledTextAlpha);
    }

    // The down flag only shrinks the box; the colours do not change while the button is pressed.
    ButtonPainting::paint(g, *this, look, shouldDrawButtonAsDown);
}

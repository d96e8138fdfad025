/*
 * A toggle button whose clicks flip its state. Its paint chooses a copper look while on and the
 * plain button look while off, then defers to the shared button painter.
 */
#include "editor/widgets/SnapToggleButton.h"

#include "editor/look/Palette.h"
#include "editor/widgets/ButtonPainting.h"

namespace
{
constexpr float onBorderBrightening = 0.12f;
} // namespace

SnapToggleButton::SnapToggleButton()
{
    // This makes every click flip the toggle state, which paintButton reads to pick the look.
    setClickingTogglesState(true);
}

SnapToggleButton::~SnapToggleButton() = default;

// The highlight flag is left unnamed and unused, so hovering never changes this button's look.
void SnapToggleButton::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto copper = juce::Colour(Palette::toggleOnFill);
    // While on, the border is a slightly brighter copper than the fill, and the text is the
    // darkest ground colour so it shows against the copper.
    const auto look = getToggleState() ? ButtonPainting::Look{copper, copper.brighter(onBorderBrightening),
                                                              juce::Colour(Palette::toggleOnText)}
                                       : ButtonPainting::Look{juce::Colour(Palette::buttonFill),
                                                              juce::Colour(Palette::buttonBorder),
                                                              juce::Colour(Palette::buttonText)};

    ButtonPainting::paint(g, *this, look, shouldDrawButtonAsDown);
}

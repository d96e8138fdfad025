#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How a knob's value box turns a value into text and typed text back into a value.
// The conversions are stateless so a slider can hold them without captures.
namespace KnobReadouts
{
enum class Kind : int
{
    decimals2 = 0,
    decimals3,
    percent,
    signedDecimals2,
    signedDecimals3,
    decimals6,
    time
};

juce::String decimals2Text(double value);
juce::String decimals3Text(double value);
juce::String decimals6Text(double value);
juce::String signedDecimals2Text(double value);
juce::String signedDecimals3Text(double value);
juce::String percentText(double value);
juce::String timeText(double seconds);

double plainValue(const juce::String& text);
double percentValue(const juce::String& text);
double timeValue(const juce::String& text);

// Styles the slider's read-only value box and installs the conversions of the kind.
// An attachment made afterwards replaces the conversions, so call this again after it.
void apply(juce::Slider& slider, Kind kind, const juce::String& suffix);
} // namespace KnobReadouts

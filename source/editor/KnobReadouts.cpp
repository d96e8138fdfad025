#include "editor/KnobReadouts.h"

namespace KnobReadouts
{
namespace
{
constexpr int boxWidth = 88;
constexpr int boxHeight = 18;
const juce::Colour boxTextColour{0xff9a948c};

juce::String withSign(double value, int decimals)
{
    const juce::String digits(value, decimals);
    return value > 0.0 ? "+" + digits : digits;
}
} // namespace

juce::String decimals2Text(double value)
{
    return juce::String(value, 2);
}
juce::String decimals3Text(double value)
{
    return juce::String(value, 3);
}
juce::String decimals6Text(double value)
{
    return juce::String(value, 6);
}
juce::String signedDecimals2Text(double value)
{
    return withSign(value, 2);
}
juce::String signedDecimals3Text(double value)
{
    return withSign(value, 3);
}
juce::String percentText(double value)
{
    return juce::String(juce::roundToInt(value * 100.0)) + "%";
}

juce::String timeText(double seconds)
{
    if (seconds < 1.0)
        return juce::String(juce::roundToInt(seconds * 1000.0)) + " ms";
    return juce::String(seconds, 3) + " s";
}

double plainValue(const juce::String& text)
{
    return text.getDoubleValue();
}

double percentValue(const juce::String& text)
{
    return text.retainCharacters("0123456789.-").getDoubleValue() / 100.0;
}

double timeValue(const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.endsWithIgnoreCase("ms"))
        return trimmed.dropLastCharacters(2).trim().getDoubleValue() / 1000.0;
    if (trimmed.endsWithIgnoreCase("s"))
        return trimmed.dropLastCharacters(1).trim().getDoubleValue();
    return trimmed.getDoubleValue();
}

void apply(juce::Slider& slider, Kind kind, const juce::String& suffix)
{
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, boxWidth, boxHeight);
    slider.setColour(juce::Slider::textBoxTextColourId, boxTextColour);
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00000000));
    slider.setTextValueSuffix({});
    slider.textFromValueFunction = nullptr;
    slider.valueFromTextFunction = nullptr;

    switch (kind)
    {
    case Kind::decimals2:
        slider.setNumDecimalPlacesToDisplay(2);
        slider.textFromValueFunction = decimals2Text;
        slider.valueFromTextFunction = plainValue;
        break;
    case Kind::decimals3:
        slider.setNumDecimalPlacesToDisplay(3);
        slider.textFromValueFunction = decimals3Text;
        slider.valueFromTextFunction = plainValue;
        break;
    case Kind::percent:
        slider.setNumDecimalPlacesToDisplay(0);
        slider.textFromValueFunction = percentText;
        slider.valueFromTextFunction = percentValue;
        break;
    case Kind::signedDecimals2:
        slider.setNumDecimalPlacesToDisplay(2);
        slider.textFromValueFunction = signedDecimals2Text;
        slider.valueFromTextFunction = plainValue;
        break;
    case Kind::signedDecimals3:
        slider.setNumDecimalPlacesToDisplay(3);
        slider.textFromValueFunction = signedDecimals3Text;
        slider.valueFromTextFunction = plainValue;
        break;
    case Kind::decimals6:
        slider.setNumDecimalPlacesToDisplay(6);
        slider.textFromValueFunction = decimals6Text;
        slider.valueFromTextFunction = plainValue;
        break;
    case Kind::time:
        // Keeps the slider's own decimal count: the text is built here in full.
        slider.textFromValueFunction = timeText;
        slider.valueFromTextFunction = timeValue;
        break;
    }

    if (suffix.isNotEmpty())
        slider.setTextValueSuffix(suffix);
    slider.updateText();
}
} // namespace KnobReadouts

/*
 * Converts knob values to display text and typed text back to values, as plain free functions that
 * fit a slider's function members without captures. apply resets the value box to one read-only
 * style and clears any earlier suffix and conversions. It then takes the row for the Kind from a
 * table and installs that row's decimal count and conversion pair. Last, it redraws the text so
 * the box shows the new format at once.
 */
#include "editor/KnobReadouts.h"

#include "editor/look/Palette.h"

namespace KnobReadouts
{
namespace
{
constexpr int boxWidth = 88;
constexpr int boxHeight = 18;
const juce::Colour boxTextColour{Palette::mutedText};

// Only positive values gain a "+"; negatives already print their "-", and zero prints bare. With
// 0.5 and 3 decimals the result is "+0.500".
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
    // The value is a fraction: 0.256 rounds to 26 and reads "26%".
    return juce::String(juce::roundToInt(value * 100.0)) + "%";
}

juce::String timeText(double seconds)
{
    // Below one second the text is whole milliseconds: 0.0456 reads "46 ms", while 1.5 reads
    // "1.500 s".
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
    // Everything but digits, dots and minus signs is dropped, so "26 %" and "26%" both give 0.26.
    return text.retainCharacters("0123456789.-").getDoubleValue() / 100.0;
}

double timeValue(const juce::String& text)
{
    const auto trimmed = text.trim();
    // "ms" is tested before "s" because it also ends in "s": "250 ms" gives 0.25, "2 s" gives 2,
    // and a bare number counts as seconds.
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
    // Cleared first, so a kind outside the table leaves the slider's default conversions rather
    // than those of the kind applied before.
    slider.setTextValueSuffix({});
    slider.textFromValueFunction = nullptr;
    slider.valueFromTextFunction = nullptr;

    struct Format
    {
        int decimals; // -1 keeps the slider's own count: the text is built in full
        juce::String (*text)(double);
        double (*value)(const juce::String&);
    };
    // Indexed by Kind.
    static constexpr Format formats[] = {
        {2, decimals2Text, plainValue},
        {3, decimals3Text, plainValue},
        {0, percentText, percentValue},
        {2, signedDecimals2Text, plainValue},
        {3, signedDecimals3Text, plainValue},
        {6, decimals6Text, plainValue},
        {-1, timeText, timeValue},
    };
    // Keeps the table as long as the enum, so every Kind has a row.
    static_assert(std::size(formats) == (size_t)Kind::time + 1);

    const auto index = (size_t)kind;
    if (index < std::size(formats))
    {
        const auto& format = formats[index];
        // The time row's -1 skips this; its text is built in full by timeText.
        if (format.decimals >= 0)
            slider.setNumDecimalPlacesToDisplay(format.decimals);
        slider.textFromValueFunction = format.text;
        slider.valueFromTextFunction = format.value;
    }

    if (suffix.isNotEmpty())
        slider.setTextValueSuffix(suffix);
    // Re-renders the current value with the new functions so the change shows without waiting for
    // a value change.
    slider.updateText();
}
} // namespace KnobReadouts

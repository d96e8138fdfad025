/*
 * Tests that KnobReadouts::apply gives a juce::Slider its readout text, its parsing of typed text,
 * and the look of its text box. The parameterised cases pair each Kind with a value and the exact
 * string getTextFromValue must return, or with typed text and the value getValueFromText must read
 * back. Each case builds a fresh wide-range slider, so the slider's own limits do not clamp a
 * value before formatting. Two plain tests check the box layout and colours, that earlier text
 * settings are replaced, and how the decimal count is kept or set.
 */
#include <gtest/gtest.h>

#include "editor/KnobReadouts.h"

namespace
{
using Kind = KnobReadouts::Kind;

// One formatting case: the readout kind, the suffix handed to apply, the input value, and the
// exact text expected back.
struct TextCase
{
    Kind kind;
    const char* suffix;
    double value;
    const char* expected;
};

// A slider over a wide range, so every value below stays as given.
struct WideSlider : juce::Slider
{
    // An interval of 0 turns off snapping to steps, so a value such as 0.9996 reaches the
    // formatter unrounded.
    WideSlider() { setRange(-100000.0, 100000.0, 0.0); }
};

// Lets gtest name a failing case by its kind number and value rather than by its raw bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << "kind" << (int)c.kind << " " << c.value;
}

class ReadoutText : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ReadoutText, ShowsValueInItsFormat)
{
    const auto& c = GetParam();
    WideSlider slider;
    // apply runs first so that the kind's formatter and the case's suffix are installed before the
    // text is read.
    KnobReadouts::apply(slider, c.kind, c.suffix);
    EXPECT_EQ(slider.getTextFromValue(c.value), juce::String(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadoutText,
    ::testing::Values(
        TextCase{Kind::decimals2, "", 0.35, "0.35"}, TextCase{Kind::decimals2, "", -0.4, "-0.40"},
        TextCase{Kind::decimals2, "", 4.0, "4.00"}, TextCase{Kind::decimals3, "", 0.0, "0.000"},
        TextCase{Kind::decimals3, "", 0.8, "0.800"},
        TextCase{Kind::decimals6, " Hz", 20000.0, "20000.000000 Hz"},
        TextCase{Kind::decimals6, " Hz", 35.0, "35.000000 Hz"}, TextCase{Kind::percent, "", 0.5, "50%"},
        TextCase{Kind::percent, "", 0.333, "33%"}, TextCase{Kind::signedDecimals2, "", 0.5, "+0.50"},
        TextCase{Kind::signedDecimals2, "", 0.0, "0.00"}, TextCase{Kind::signedDecimals2, "", -0.25, "-0.25"},
        // A small negative value keeps its sign after rounding.
        TextCase{Kind::signedDecimals2, "", -0.004, "-0.00"},
        TextCase{Kind::signedDecimals3, "", 0.25, "+0.250"},
        TextCase{Kind::signedDecimals3, "", -0.5, "-0.500"},
        // The sign follows the value, not the digits shown.
        TextCase{Kind::signedDecimals3, "", 0.0004, "+0.000"}, TextCase{Kind::time, "", 0.1, "100 ms"},
        TextCase{Kind::time, "", 0.0, "0 ms"}, TextCase{Kind::time, "", 0.05, "50 ms"},
        // 62.5 ms is an exact half and goes to the even neighbour.
        TextCase{Kind::time, "", 0.0625, "62 ms"},
        // Below one second stays in milliseconds even when it rounds to 1000.
        TextCase{Kind::time, "", 0.9996, "1000 ms"}, TextCase{Kind::time, "", 1.0, "1.000 s"},
        TextCase{Kind::time, "", 1.5, "1.500 s"}, TextCase{Kind::time, "", 10.0, "10.000 s"}));

struct ParseCase
{
    Kind kind;
    const char* text;
    double expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << "kind" << (int)c.kind << " '" << c.text << "'";
}

class ReadoutParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ReadoutParse, ReadsTypedText)
{
    const auto& c = GetParam();
    WideSlider slider;
    // No suffix is given here. The cases show text without a number reading as 0, units matched in
    // any letter case, surrounding spaces allowed and trailing junk ignored.
    KnobReadouts::apply(slider, c.kind, {});
    EXPECT_DOUBLE_EQ(slider.getValueFromText(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadoutParse,
    ::testing::Values(ParseCase{Kind::time, "250 ms", 0.25}, ParseCase{Kind::time, "2 MS", 0.002},
                      ParseCase{Kind::time, "2 S", 2.0}, ParseCase{Kind::time, "1.5ms", 0.0015},
                      ParseCase{Kind::time, "1.5 s", 1.5}, ParseCase{Kind::time, "  0.5  ", 0.5},
                      ParseCase{Kind::time, "ms", 0.0}, ParseCase{Kind::percent, "50 %", 0.5},
                      ParseCase{Kind::percent, "abc", 0.0}, ParseCase{Kind::decimals2, " 0.35 junk", 0.35},
                      ParseCase{Kind::signedDecimals3, "+0.250", 0.25},
                      ParseCase{Kind::decimals3, "none", 0.0}));

TEST(KnobReadout, BoxIsReadOnlyBelowTheKnobAndReplacesEarlierFunctions)
{
    WideSlider slider;
    // Set before apply, so the later "1.00" with no " old" shows that apply overwrites both the
    // text function and the suffix.
    slider.textFromValueFunction = [](double) { return juce::String("stale"); };
    slider.setTextValueSuffix(" old");

    KnobReadouts::apply(slider, Kind::decimals2, {});

    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_FALSE(slider.isTextBoxEditable());
    EXPECT_EQ(slider.getTextBoxWidth(), 88);
    EXPECT_EQ(slider.getTextBoxHeight(), 18);
    EXPECT_EQ(slider.findColour(juce::Slider::textBoxTextColourId), juce::Colour(0xff9a948c));
    EXPECT_EQ(slider.findColour(juce::Slider::textBoxOutlineColourId), juce::Colour(0x00000000));
    EXPECT_EQ(slider.findColour(juce::Slider::textBoxBackgroundColourId), juce::Colour(0x00000000));
    EXPECT_EQ(slider.getTextFromValue(1.0), "1.00");
}

TEST(KnobReadout, TimeKeepsTheSlidersDecimalCount)
{
    WideSlider slider;
    // A preset count of 4 survives the time kind, while decimals6 then sets its own count of 6.
    slider.setNumDecimalPlacesToDisplay(4);
    KnobReadouts::apply(slider, Kind::time, {});
    EXPECT_EQ(slider.getNumDecimalPlacesToDisplay(), 4);
    KnobReadouts::apply(slider, Kind::decimals6, {});
    EXPECT_EQ(slider.getNumDecimalPlacesToDisplay(), 6);
}
} // namespace

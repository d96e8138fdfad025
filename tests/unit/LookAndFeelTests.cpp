/*
 * Paints rotary knobs with ProceduralDarkLookAndFeel into blank images and checks the copper value
 * arc, the track it covers, the square the knob stays within, and the floor that keeps small knobs
 * readable. It also checks the slider value box font and the substitute face used for Arial.
 * paintKnob builds a fresh look-and-feel and a default slider for each image and takes that
 * slider's rotary angles, so every knob spans the same angles. Copper is matched within two per
 * channel, and the track colour exactly.
 */
#include <gtest/gtest.h>

#include "compat/JuceCompat.h"
#include "editor/look/ProceduralDarkLookAndFeel.h"
#include "unit/PaintTestSupport.h"

namespace
{
// Copper is the value arc's colour and track the unfilled arc's. Pixels are matched against these
// values, so they must follow the look-and-feel's colours.
const juce::Colour copper(0xffc4a574);
const juce::Colour track(0xff2a2622);

bool isCopper(juce::Colour c)
{
    // Up to two per channel absorbs rounding when the arc is filled.
    return paint_test::channelDistance(c, copper) <= 2;
}

// Pixels of exactly the track colour on the ring of the arcs (the body's gradient passes through
// the same shade further in). A 100-pixel knob's arcs are 6 wide at radius 45.
int trackPixelsOnArcRing(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Distances run from pixel centres to the knob centre at (50, 50). Arcs 6 wide at
            // radius 45 span 42 to 48, and the 41 to 49 ring adds a pixel each side.
            const float distance = juce::Point<float>(x + 0.5f, y + 0.5f).getDistanceFrom({50.0f, 50.0f});
            if (distance > 41.0f && distance < 49.0f && image.getPixelAt(x, y) == track)
                ++count;
        }
    return count;
}

// Draws a knob at a 0..1 position into a transparent image of the given size, with the knob's box
// at the image origin.
juce::Image paintKnob(int width, int height, float sliderPos)
{
    ProceduralDarkLookAndFeel lookAndFeel;
    juce::Slider slider; // its default rotary angles are the editor's
    const auto rotary = slider.getRotaryParameters();

    auto image = paint_test::blankImage(width, height);
    juce::Graphics g(image);
    lookAndFeel.drawRotarySlider(g, 0, 0, width, height, sliderPos, rotary.startAngleRadians,
                                 rotary.endAngleRadians, slider);
    return image;
}
} // namespace

TEST(ProceduralDarkLookAndFeel, ValueArcGrowsWithTheValueAndCoversTheTrackAtTheMaximum)
{
    // Starting below zero lets the first position, whose count may be zero, pass the strictly
    // greater check.
    int previousCopper = -1;
    for (float position : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        const auto image = paintKnob(100, 100, position);
        const int copperPixels = paint_test::countPixels(image, isCopper);
        EXPECT_GT(copperPixels, previousCopper) << "at position " << position;
        previousCopper = copperPixels;

        if (position == 0.0f)
            EXPECT_LE(copperPixels, 10) << "a knob at its minimum shows at most the arc's rounded cap";
    }

    // At the minimum over 500 ring pixels show bare track. At the maximum none do, so the copper
    // arc covers every angle the track does.
    EXPECT_GT(trackPixelsOnArcRing(paintKnob(100, 100, 0.0f)), 500);
    EXPECT_EQ(trackPixelsOnArcRing(paintKnob(100, 100, 1.0f)), 0)
        << "at its maximum the copper arc lies over the whole track";
}

TEST(ProceduralDarkLookAndFeel, KnobInAnOblongBoxStaysInTheCentredSquare)
{
    struct Case
    {
        int width, height;
    };
    for (const auto c : {Case{140, 60}, Case{60, 140}, Case{21, 20}})
    {
        const auto painted = paint_test::paintedBounds(paintKnob(c.width, c.height, 0.6f));
        // The knob must sit in the largest square centred in the box. For 140 x 60 that is a 60 x
        // 60 square centred at (70, 30), from x 40 to x 100.
        const int side = juce::jmin(c.width, c.height);
        const auto square = juce::Rectangle<int>(side, side).withCentre({c.width / 2, c.height / 2});

        ASSERT_FALSE(painted.isEmpty());
        // One pixel of slack allows for antialiasing, and for the half pixel that integer centring
        // loses in odd boxes such as 21 x 20.
        EXPECT_TRUE(square.expanded(1).contains(painted)) << c.width << " x " << c.height;
        EXPECT_GE(painted.getWidth(), side - 4) << "the shadow disc spans nearly the whole square";
    }
}

TEST(ProceduralDarkLookAndFeel, SmallKnobKeepsAVisibleArcAndPointer)
{
    // Without the stroke floor a 20-pixel knob's arcs would be 1.2 pixels wide.
    const auto image = paintKnob(20, 20, 1.0f);
    // At full value a 20-pixel knob must still show at least 25 copper pixels. The second count
    // looks for the near-white, mostly opaque pointer.
    EXPECT_GE(paint_test::countPixels(image, isCopper), 25);
    EXPECT_GT(paint_test::countPixels(image, [](juce::Colour c)
                                      { return c.getBrightness() > 0.85f && c.getAlpha() > 200; }),
              0)
        << "the pointer is still drawn";
}

TEST(ProceduralDarkLookAndFeel, ValueBoxUsesASmallPlainFont)
{
    ProceduralDarkLookAndFeel lookAndFeel;
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    // The label is created for this slider and held by unique_ptr, so it is deleted at the end of
    // the test.
    std::unique_ptr<juce::Label> label(lookAndFeel.createSliderTextBox(slider));

    ASSERT_NE(label, nullptr);
    // The value box font must be plain 10-pixel text, neither bold nor italic.
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 10.0f);
    EXPECT_FALSE(label->getFont().isBold());
    EXPECT_FALSE(label->getFont().isItalic());
}

TEST(ArialSubstitute, ResolvesToTheEmbeddedFaceWithArialMetrics)
{
    // Windows measures "FILTER CUTOFF" in 14-pixel Arial at 96.31 wide with ascent 11.34;
    // a silent fallback face gives 97.46 and 14.0.
    const auto font = compat::makeFont("Arial", 14.0f, juce::Font::plain);
    EXPECT_EQ(font.getTypefacePtr()->getName(), "Liberation Sans");
    // Tolerances of 0.5 on width and 0.3 on ascent are tighter than the gap to the fallback face's
    // 97.46 and 14.0, so a fallback would fail.
    EXPECT_NEAR(font.getStringWidthFloat("FILTER CUTOFF"), 96.31f, 0.5f);
    EXPECT_NEAR(font.getAscent(), 11.34f, 0.3f);

    const auto bold = compat::makeFont("Arial", 14.0f, juce::Font::bold);
    // A bold request must resolve to the face's Bold style and measure wider than plain.
    EXPECT_EQ(bold.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_GT(bold.getStringWidthFloat("FILTER CUTOFF"), font.getStringWidthFloat("FILTER CUTOFF"));

    ProceduralDarkLookAndFeel lookAndFeel;
    // The look-and-feel's typeface lookup must give the same substitute for an Arial font.
    EXPECT_EQ(lookAndFeel.getTypefaceForFont(juce::Font("Arial", 14.0f, juce::Font::plain))->getName(),
              "Liberation Sans");
    // Another family, here Verdana, gets no embedded face back.
    EXPECT_EQ(compat::embeddedTypefaceFor("Verdana", juce::Font::plain), nullptr);
}

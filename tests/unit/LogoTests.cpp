/*
 * Checks the editor's logos by painting them into images and reading back pixels. It covers the
 * decoded embedded image, the way EmbeddedImageLogo scales and centres an image, the size search
 * in fitBrandLogoFont, and the SolvarinBrandLogo name with its saw. The font and saw tests rebuild
 * the expected layout from the font and gap that fitBrandLogoFont hands back, so they follow its
 * rule rather than fixed pixel positions. Images go through the paint_test helpers, where any
 * pixel with non-zero alpha counts as painted.
 */
#include <gtest/gtest.h>

#include "editor/Logos.h"
#include "unit/PaintTestSupport.h"

#include <cmath>

namespace
{
// Text measured by fits and by the saw test. It must be the name the brand logo draws, because the
// saw's edges are taken from the widths of its parts "Sol" and "varin" in the same font.
const juce::String brandName = "Solvarin";

// A font fits when its height plus the gap above it fits in the area's height and the whole name
// fits in the area's width. These are the two conditions the font test expects fitBrandLogoFont to
// keep.
bool fits(const juce::Font& font, float gap, juce::Rectangle<float> area)
{
    return area.getHeight() >= font.getHeight() + gap &&
           font.getStringWidthFloat(brandName) <= area.getWidth();
}
} // namespace

TEST(EmbeddedLogo, DecodesToA231By212ImageWithTransparency)
{
    const auto image = decodeEmbeddedLogo();
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 231);
    EXPECT_EQ(image.getHeight(), 212);
    EXPECT_TRUE(image.hasAlphaChannel());
    // A transparent corner and over a thousand fully opaque pixels show that the alpha channel
    // holds real shape, not an all-clear or all-solid image.
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_GT(paint_test::countPixels(image, [](juce::Colour c) { return c.getAlpha() == 255; }), 1000);
}

TEST(EmbeddedImageLogo, InvalidImagePaintsNothing)
{
    // A default logo has no valid image, so painting it must leave every pixel of the 73 x 67
    // snapshot transparent.
    EmbeddedImageLogo logo;
    logo.setBounds(0, 0, 73, 67);
    EXPECT_TRUE(paint_test::paintedBounds(paint_test::snapshot(logo)).isEmpty());
}

TEST(EmbeddedImageLogo, ValidImageKeepsItsAspectRatioAndIsCentred)
{
    struct Case
    {
        int imageWidth, imageHeight, boxWidth, boxHeight;
    };
    // Each case is an image size and a box size. The expected drawn size is the image scaled by
    // the smaller of the two ratios.
    const Case cases[] = {
        {40, 20, 100, 100}, // wide image in a square box: full width
        {20, 40, 100, 100}, // tall image: full height
        {40, 20, 30, 200},  // scaled down into a narrow box
        {231, 212, 73, 67}, // the logo in its editor slot
        {10, 10, 200, 50},  // scaled up, centred horizontally
    };

    for (const auto& c : cases)
    {
        EmbeddedImageLogo logo;
        logo.image = juce::Image(juce::Image::ARGB, c.imageWidth, c.imageHeight, false);
        // An opaque red fill makes every drawn pixel count in paintedBounds, so the painted
        // rectangle is exactly the area the image was drawn into.
        logo.image.clear(logo.image.getBounds(), juce::Colours::red);
        logo.setBounds(0, 0, c.boxWidth, c.boxHeight);

        // Taking the smaller ratio keeps the image inside the box both ways. For example, 40 x 20
        // in 30 x 200 gives min(0.75, 10) = 0.75, so 30 x 15. And 231 x 212 in 73 x 67 gives
        // min(0.31602, 0.31604), about 73 x 67.
        const double scale = std::min((double)c.boxWidth / c.imageWidth, (double)c.boxHeight / c.imageHeight);
        const double expectedWidth = c.imageWidth * scale, expectedHeight = c.imageHeight * scale;

        const auto painted = paint_test::paintedBounds(paint_test::snapshot(logo));
        SCOPED_TRACE(testing::Message()
                     << c.imageWidth << "x" << c.imageHeight << " in " << c.boxWidth << "x" << c.boxHeight);
        // Slack of 1.5 pixels on size and 1 pixel on the centre allows for edge pixels that
        // resampling leaves faint but not fully clear.
        EXPECT_NEAR(painted.getWidth(), expectedWidth, 1.5);
        EXPECT_NEAR(painted.getHeight(), expectedHeight, 1.5);
        EXPECT_NEAR(painted.toFloat().getCentreX(), c.boxWidth / 2.0, 1.0);
        EXPECT_NEAR(painted.toFloat().getCentreY(), c.boxHeight / 2.0, 1.0);
    }
}

TEST(FitBrandLogoFont, ChoosesTheLargestFittingSizeOrFallsBackToSizeSix)
{
    struct Case
    {
        float width, height;
        bool expectFallback;
    };
    // Sizes start at 0.72 x height, so 8.5 starts at 6.12 and can still reach a size of 6 or more.
    // A height of 8 starts at 5.76, already below the smallest size, and falls back.
    const Case cases[] = {
        {106.0f, 65.0f, false}, // the editor's slot, limited by the name's width
        {400.0f, 20.0f, false}, // limited by the height: the first size, 0.72 x height, fits
        {400.0f, 8.5f, false},  // 0.72 x 8.5 = 6.12, just above the smallest size
        {400.0f, 8.0f, true},   // 0.72 x 8 = 5.76 starts below size 6
        {400.0f, 2.0f, true},   {10.0f, 65.0f, true}, // too narrow for every size down to 6
        {0.0f, 0.0f, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const juce::Rectangle<float> area(1.0f, 1.0f, c.width, c.height);
        // The gap starts at -1, which fails every later check, so a case passes only if
        // fitBrandLogoFont writes the gap.
        float gap = -1.0f;
        const auto font = fitBrandLogoFont(area, gap);
        const float size = font.getHeight();

        EXPECT_EQ(font.getTypefacePtr()->getName(), "Liberation Sans") << "the name is set in Arial";
        EXPECT_FALSE(font.isBold());

        if (c.expectFallback)
        {
            // The fallback gives size 6 with a gap of 6, not 0.34 x 6. It is not checked against
            // fits, because the area may be too small for any size.
            EXPECT_FLOAT_EQ(size, 6.0f);
            EXPECT_FLOAT_EQ(gap, 6.0f);
            continue;
        }

        // Outside the fallback the gap is 0.34 of the size, so a size of 10 gives a gap of 3.4.
        EXPECT_FLOAT_EQ(gap, 0.34f * size);
        EXPECT_TRUE(fits(font, gap, area));

        // Sizes are tried from 0.72 x height down in steps of 0.5: the chosen one is on
        // that ladder and the step above it, if any, does not fit.
        const double firstSize = 0.72 * c.height;
        // With height 20 the first size is 14.4, and the case comment says it fits, so steps is 0.
        // A chosen size of 13.4 would give 2 whole steps.
        const double steps = (firstSize - size) / 0.5;
        EXPECT_NEAR(steps, std::round(steps), 1e-3);
        const float larger = size + 0.5f;
        // The next size up is tried only while it is still at or below the first size. A font
        // chosen on the first rung has nothing above it to check.
        if (larger <= 0.72f * c.height)
            EXPECT_FALSE(fits(font.withHeight(larger), 0.34f * larger, area));
    }
}

TEST(SolvarinBrandLogo, PaintsNothingWhenTwoPixelsOrLess)
{
    struct Case
    {
        int width, height;
    };
    // Any side of two pixels or less must paint nothing, including a zero width.
    for (const auto c : {Case{2, 67}, Case{108, 2}, Case{1, 1}, Case{0, 40}})
    {
        SolvarinBrandLogo logo;
        logo.setBounds(0, 0, c.width, c.height);
        // jmax keeps each side at least one pixel, so the zero-width case still has an image to
        // paint into.
        auto image = paint_test::blankImage(juce::jmax(c.width, 1), juce::jmax(c.height, 1));
        {
            juce::Graphics g(image);
            // The logo's own paint is called directly on a graphics context that is closed before
            // the pixels are read.
            logo.paint(g);
        }
        EXPECT_TRUE(paint_test::paintedBounds(image).isEmpty()) << c.width << " x " << c.height;
    }
}

TEST(SolvarinBrandLogo, SawRisesAboveTheLastFiveLettersOnly)
{
    constexpr int width = 108, height = 67;
    SolvarinBrandLogo logo;
    logo.setBounds(0, 0, width, height);
    const auto image = paint_test::snapshot(logo);

    // The layout area is the component inset by one pixel on each side. For 108 x 67 that gives
    // 106 x 65, the editor slot in the font test.
    const juce::Rectangle<float> area(1.0f, 1.0f, width - 2.0f, height - 2.0f);
    float gap = 0.0f;
    const auto font = fitBrandLogoFont(area, gap);
    const float nameWidth = font.getStringWidthFloat(brandName);
    // The name is centred in the area. The saw starts where "Sol" ends and spans the width of
    // "varin", the last five letters.
    const float sawLeft = area.getCentreX() - nameWidth / 2.0f + font.getStringWidthFloat("Sol");
    const float sawRight = sawLeft + font.getStringWidthFloat("varin");
    // The name plus the gap above it is centred vertically, and the letters start below the gap.
    // With height 65, font height h and gap 0.34h, the letter top is 1 + (65 - 1.34h) / 2 + 0.34h.
    const float textTop = area.getY() + (area.getHeight() - (font.getHeight() + gap)) / 2.0f + gap;
    // A stroke of 8.5% of the font height, never under one pixel, used as slack for the saw's line
    // width.
    const float thickness = std::max(0.085f * font.getHeight(), 1.0f);

    // The band between the top of the gap and the top of the letters holds only the saw.
    int leftmost = width, rightmost = -1, highest = height;
    // Rows run from one stroke above the gap's top to one stroke above the letters, so no glyph
    // pixels are scanned. Alpha above 64 skips faint antialiasing.
    for (int y = (int)std::floor(textTop - gap - thickness); y < (int)(textTop - thickness); ++y)
        for (int x = 0; x < width; ++x)
            if (image.getPixelAt(x, y).getAlpha() > 64)
            {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
                highest = std::min(highest, y);
            }

    ASSERT_GE(rightmost, 0) << "the saw is drawn";
    EXPECT_NEAR(leftmost, sawLeft, thickness + 1.0f);
    EXPECT_NEAR(rightmost, sawRight, thickness + 1.0f);
    EXPECT_NEAR(highest, textTop - gap, thickness + 1.0f) << "the teeth reach the top of the gap";

    const auto painted = paint_test::paintedBounds(image);
    EXPECT_NEAR(painted.toFloat().getCentreX(), width / 2.0f, 2.0f) << "the name is centred";
}

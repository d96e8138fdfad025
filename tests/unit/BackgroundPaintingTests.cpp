#include <gtest/gtest.h>

#include "EditorTestAccess.h"
#include "TemporaryHome.h"
#include "editor/look/BackgroundPainting.h"

#include <cmath>
#include <limits>
#include <map>

using Access = OrvexAudioProcessorEditorTestAccess;

namespace
{
constexpr int W = 750;
constexpr int H = 703;

const juce::Colour copper{0xffc4a574};

// Colours as doubles, so expected pixels are composed independently of the renderer.
struct Rgb
{
    double r, g, b;
};

Rgb rgb(juce::Colour c)
{
    return {(double)c.getRed(), (double)c.getGreen(), (double)c.getBlue()};
}

Rgb over(Rgb below, juce::Colour c, double alpha)
{
    const auto top = rgb(c);
    return {below.r + (top.r - below.r) * alpha, below.g + (top.g - below.g) * alpha,
            below.b + (top.b - below.b) * alpha};
}

Rgb lerp(juce::Colour a, juce::Colour b, double t)
{
    return over(rgb(a), b, t);
}

// The renderer works in 8-bit steps that truncate, so each layer may come out up to one
// step darker than the exact composition: allow more below than above.
void expectPixel(const juce::Image& image, int x, int y, Rgb expected, double below, double above)
{
    const auto actual = image.getPixelAt(x, y);
    SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ") is " << actual.toString());
    const double channels[][2] = {{(double)actual.getRed(), expected.r},
                                  {(double)actual.getGreen(), expected.g},
                                  {(double)actual.getBlue(), expected.b}};
    for (const auto& [got, wanted] : channels)
    {
        EXPECT_GE(got, wanted - below);
        EXPECT_LE(got, wanted + above);
    }
}

void expectPixel(const juce::Image& image, int x, int y, Rgb expected, double tolerance)
{
    expectPixel(image, x, y, expected, tolerance, tolerance);
}

const void* pixelsOf(const juce::Image& image)
{
    return image.getPixelData();
}

juce::Image paint(BackgroundCache& cache, const EditorLayout& layout, float x, float y, float level,
                  int height = H, juce::Colour ground = juce::Colour(0xff0c0a09))
{
    juce::Image image(juce::Image::RGB, W, height, false);
    juce::Graphics g(image);
    g.fillAll(ground);
    paintBackground(cache, g, layout, x, y, level);
    return image;
}

juce::Image paintUncached(const BackgroundCache& cache, const EditorLayout& layout, float x, float y,
                          float level, int height)
{
    juce::Image image(juce::Image::RGB, W, height, false);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff0c0a09));
    paintBackgroundUncached(cache, g, layout, x, y, level);
    return image;
}

testing::AssertionResult samePixels(const juce::Image& a, const juce::Image& b)
{
    int differing = 0, maxDifference = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (p == q)
                continue;
            ++differing;
            where = where.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : where.getUnion({x, y, 1, 1});
            for (const int d : {p.getRed() - q.getRed(), p.getGreen() - q.getGreen(),
                                p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha()})
                maxDifference = std::max(maxDifference, std::abs(d));
        }
    if (differing == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << differing << " pixels differ, by up to " << maxDifference << ", within " << where.toString();
}

// Base gradient, copper wash and XY glows, composed in double precision, for a point that
// no panel, scaffold or grain covers.
Rgb expectedOpenBackground(int px, int py, double X, double Y, double L)
{
    const double x = px + 0.5, y = py + 0.5;
    auto colour = lerp(juce::Colour(0xff0a0908), juce::Colour(0xff100e0c), y / H);

    // Wash: from the bottom-left corner towards the centre.
    const double dx = W / 2.0, dy = H / 2.0 - H;
    const double t = juce::jlimit(0.0, 1.0, (x * dx + (y - H) * dy) / (dx * dx + dy * dy));
    colour = over(colour, copper, (0.05 * X + 0.07) * (1.0 - t));

    // Outer glow around the pad's centre, in an ellipse flattened to 85 %.
    const double cx = 233 + 142, cy = 72 + 142, R = (0.2 * Y + 0.65) * 284;
    const double ex = (x - cx) / R, ey = (y - cy) / (0.85 * R);
    const double distance = std::hypot(x - cx, y - cy);
    if (ex * ex + ey * ey <= 1.0 && distance < R)
        colour = over(colour, copper, (0.22 * L + 0.06) * (1.0 - distance / R));
    return colour;
}

EditorLayout pluginLayout()
{
    return EditorLayout::compute(W, H, false);
}
} // namespace

//==============================================================================
// The cache

TEST(BackgroundCache, RendersOncePerSize)
{
    BackgroundCache cache;
    EXPECT_FALSE(cache.scaffoldImage.isValid());
    EXPECT_FALSE(cache.grainTile.isValid());

    cache.prepare(W, H);
    ASSERT_TRUE(cache.scaffoldImage.isValid());
    ASSERT_TRUE(cache.grainTile.isValid());
    EXPECT_EQ(cache.scaffoldImage.getBounds(), juce::Rectangle<int>(0, 0, W, H));
    EXPECT_EQ(cache.grainTile.getBounds(), juce::Rectangle<int>(0, 0, 128, 128));
    EXPECT_TRUE(cache.scaffoldImage.hasAlphaChannel());
    const auto* scaffold = pixelsOf(cache.scaffoldImage);
    const auto* grain = pixelsOf(cache.grainTile);
    const auto firstGrain = cache.grainTile.createCopy();

    // Same size, or an empty one: nothing is rendered again.
    const std::pair<int, int> sizes[] = {{W, H}, {0, H}, {W, 0}, {-5, 20}, {W, H}};
    for (const auto& [w, h] : sizes)
    {
        cache.prepare(w, h);
        EXPECT_EQ(pixelsOf(cache.scaffoldImage), scaffold);
        EXPECT_EQ(pixelsOf(cache.grainTile), grain);
        EXPECT_EQ(cache.width, W);
        EXPECT_EQ(cache.height, H);
    }

    cache.prepare(W, 701);
    EXPECT_NE(pixelsOf(cache.scaffoldImage), scaffold);
    EXPECT_NE(pixelsOf(cache.grainTile), grain);
    EXPECT_EQ(cache.scaffoldImage.getBounds(), juce::Rectangle<int>(0, 0, W, 701));
    EXPECT_EQ(cache.height, 701);
    EXPECT_TRUE(samePixels(cache.grainTile, firstGrain)) << "the grain must not change with the size";

    // A lost image is rendered again even at the same size.
    cache.grainTile = {};
    cache.prepare(W, 701);
    EXPECT_TRUE(cache.grainTile.isValid());
}

TEST(BackgroundCache, GrainIsFaintWhiteWithBothEndsOfItsRangeOccupied)
{
    BackgroundCache cache;
    cache.prepare(64, 64);

    int lowest = 0, highest = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const auto p = cache.grainTile.getPixelAt(x, y);
            ASSERT_GE(p.getAlpha(), 5);
            ASSERT_LE(p.getAlpha(), 23);
            // Unpremultiplying so faint a pixel is coarse; it must still be near white.
            EXPECT_GE(p.getRed(), 200);
            EXPECT_EQ(p.getRed(), p.getGreen());
            EXPECT_EQ(p.getGreen(), p.getBlue());
            lowest += p.getAlpha() == 5;
            highest += p.getAlpha() == 23;
        }
    // A uniform draw scaled by 0.11 and clamped to 0.02..0.09, with the alpha byte rounded:
    // byte 5 takes the draws below 5.5/255, byte 23 those from 22.5/255 on.
    const double n = 128.0 * 128.0;
    EXPECT_NEAR(lowest / n, (5.5 / 255.0) / 0.11, 0.015);
    EXPECT_NEAR(highest / n, 1.0 - (22.5 / 255.0) / 0.11, 0.015);

    BackgroundCache other;
    other.prepare(300, 200);
    EXPECT_TRUE(samePixels(cache.grainTile, other.grainTile)) << "every instance has the same grain";
}

TEST(BackgroundCache, ScaffoldGuideLinesSitAtTheirColumns)
{
    BackgroundCache cache;
    cache.prepare(W, H);
    const auto& image = cache.scaffoldImage;

    // Row 2 lies above every ellipse and spoke, so it holds the guide lines alone: seven
    // of them, since the line for 1.0 falls one column right of the image.
    const std::map<int, int> lines = {{375, 0x1a}, {250, 0x18}, {188, 0x15}, {150, 0x13},
                                      {124, 0x11}, {106, 0x0f}, {94, 0x0c}};
    for (int x = 0; x < W; ++x)
    {
        SCOPED_TRACE(x);
        const auto p = image.getPixelAt(x, 2);
        const auto line = lines.find(x);
        if (line == lines.end())
        {
            EXPECT_EQ(p.getAlpha(), 0);
            continue;
        }
        EXPECT_EQ(p.getAlpha(), line->second);
        EXPECT_NEAR(p.getRed(), 0xc4, 12);
        EXPECT_NEAR(p.getBlue(), 0x74, 12);
        EXPECT_EQ(image.getPixelAt(x, H - 1).getAlpha(), line->second) << "lines run the full height";
    }
}

TEST(BackgroundCache, ScaffoldEllipsesAndStarReachTheirRadii)
{
    BackgroundCache cache;
    cache.prepare(W, H);
    const auto& image = cache.scaffoldImage;

    // Along the centre row: the horizontal spoke ends at 375 + 310.44, the sixth ellipse
    // crosses at 664.2 and the outermost at 712.44.
    const int row = 351;
    const std::pair<int, bool> marks[] = {{680, true}, {664, true},  {690, false},
                                          {712, true}, {716, false}, {740, false}};
    for (const auto& [x, marked] : marks)
        EXPECT_EQ(image.getPixelAt(x, row).getAlpha() > 0, marked) << "x = " << x;

    // The outermost ellipse is flattened to 72 %: its top lies near y = 108.5.
    EXPECT_GT(image.getPixelAt(W / 2 + 30, 109).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(W / 2 + 30, 100).getAlpha(), 0);
}

//==============================================================================
// Painting

TEST(BackgroundPainting, OpenAreasShowBaseWashAndGlow)
{
    BackgroundCache bare; // no scaffold or grain in the way
    struct Case
    {
        float x, y, level;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.3f, 0.7f, 0.5f}, {1.0f, 0.0f, 1.0f}};
    // Outside every panel: the left margin, and the gap between main and filter rows
    // (inside the outer glow except when y = 0 flattens it away).
    const std::pair<int, int> points[] = {{5, 370}, {5, 20}, {375, 372}, {300, 371}, {745, 600}};
    for (const auto& c : cases)
    {
        const auto image = paint(bare, pluginLayout(), c.x, c.y, c.level);
        for (const auto& [px, py] : points)
        {
            SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y << " level " << c.level);
            expectPixel(image, px, py, expectedOpenBackground(px, py, c.x, c.y, c.level), 3.5, 1.5);
        }
    }
}

TEST(BackgroundPainting, InputsAreClampedBeforeUse)
{
    BackgroundCache cache;
    cache.prepare(W, H);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float x, y, level, sameX, sameY, sameLevel;
    };
    const Case cases[] = {
        {2.0f, -1.0f, 7.0f, 1.0f, 0.0f, 1.0f},
        {-0.5f, 3.0f, -2.0f, 0.0f, 1.0f, 0.0f},
        {nan, nan, nan, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.level);
        EXPECT_TRUE(samePixels(paint(cache, pluginLayout(), c.x, c.y, c.level),
                               paint(cache, pluginLayout(), c.sameX, c.sameY, c.sameLevel)));
    }
    EXPECT_FALSE(samePixels(paint(cache, pluginLayout(), 0.0f, 0.0f, 0.0f),
                            paint(cache, pluginLayout(), 1.0f, 1.0f, 1.0f)));
}

TEST(BackgroundPainting, PanelAccentStripsRunFromBrightToDark)
{
    BackgroundCache bare;
    const auto image = paint(bare, pluginLayout(), 0.5f, 0.5f, 0.5f);

    // Strip of each panel: x 12..16, from 6 below the panel's inner top to 6 above its bottom.
    struct Case
    {
        const char* panel;
        int top, height;
        juce::uint32 bright, dark;
    };
    const Case cases[] = {
        {"header", 16, 32, 0xffe3cfac, 0xffbfaa84},
        {"main row", 72, 288, 0xffcfb78f, 0xffaa8f64},
        {"filter row", 384, 112, 0xffae9774, 0xff856c47},
        {"envelope row", 520, 145, 0xffe3cfac, 0xffbfaa84},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.panel);
        for (const int offset : {4, c.height / 2, c.height - 5})
        {
            const double t = (offset + 0.5) / c.height;
            expectPixel(image, 13, c.top + offset, lerp(juce::Colour(c.bright), juce::Colour(c.dark), t),
                        3.0);
        }
        // Left of the strip lies the panel's 2-pixel margin: no accent there.
        EXPECT_LT(image.getPixelAt(10, c.top + c.height / 2).getRed(), 0x30);
    }
}

TEST(BackgroundPainting, GrainCoversTheContentToItsEdgesAtLowOpacity)
{
    BackgroundCache cache;
    cache.prepare(W, H);
    BackgroundCache scaffoldOnly = cache;
    scaffoldOnly.grainTile = {};

    const auto withGrain = paint(cache, pluginLayout(), 0.0f, 0.0f, 0.0f);
    const auto without = paint(scaffoldOnly, pluginLayout(), 0.0f, 0.0f, 0.0f);

    // The last tile column starts at 640 and the last row at 640: check the far corner.
    int differing = 0, total = 0;
    for (int y = 680; y < H; ++y)
        for (int x = 741; x < W; ++x, ++total)
        {
            const int lift = withGrain.getPixelAt(x, y).getRed() - without.getPixelAt(x, y).getRed();
            EXPECT_GE(lift, 0);
            // White at alpha 23/255 at most, drawn at opacity 0.38, over a ground near 0x10.
            EXPECT_LE(lift, 9);
            differing += lift > 0;
        }
    EXPECT_GT(differing, total / 2);
}

TEST(BackgroundPainting, KeyboardStripOnlyWhereTheLayoutHasOne)
{
    BackgroundCache cache;
    cache.prepare(W, 701);
    const juce::Colour marker{0xffff00ff};

    // The plug-in layout leaves everything below its content alone (but for grain tiles
    // that reach past it, left out here).
    BackgroundCache scaffoldOnly = cache;
    scaffoldOnly.grainTile = {};
    const auto plugin =
        paint(scaffoldOnly, EditorLayout::compute(W, H, false), 0.5f, 0.5f, 0.5f, 773, marker);
    for (const int y : {703, 720, 772})
        EXPECT_EQ(plugin.getPixelAt(100, y), marker);

    const auto standalone = paint(cache, EditorLayout::compute(W, 773, true), 0.5f, 0.5f, 0.5f, 773, marker);
    const auto top = juce::Colour(0xff191716), bottom = juce::Colour(0xff0c0a09);
    // First row: gradient top, copper band, then the separator line over it.
    expectPixel(standalone, 100, 701,
                over(over(rgb(top), copper, 64.0 / 255.0), juce::Colour(0xff322e2a), 128.0 / 255.0), 2.5);
    expectPixel(standalone, 100, 702, over(lerp(top, bottom, 1.5 / 72.0), copper, 64.0 / 255.0), 2.5);
    expectPixel(standalone, 100, 740, lerp(top, bottom, 39.5 / 72.0), 2.0);
    expectPixel(standalone, 100, 772, lerp(top, bottom, 71.5 / 72.0), 2.0);
}

TEST(BackgroundPainting, EmptyContentPaintsNothing)
{
    BackgroundCache cache;
    cache.prepare(W, H);
    const juce::Colour marker{0xff0c0a09};
    EditorLayout layout = pluginLayout();
    layout.content = {0, 0, 0, H};
    const auto image = paint(cache, layout, 1.0f, 1.0f, 1.0f, H, marker);
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 7)
            ASSERT_EQ(image.getPixelAt(x, y), marker) << x << ", " << y;
}

TEST(BackgroundPainting, FooterTitleIsRightAligned)
{
    BackgroundCache bare;
    const auto image = paint(bare, pluginLayout(), 0.0f, 0.0f, 0.0f);
    const auto brightestIn = [&](int x0, int x1)
    {
        int brightest = 0;
        for (int y = 677; y < 695; ++y)
            for (int x = x0; x < x1; ++x)
                brightest = std::max(brightest, (int)image.getPixelAt(x, y).getRed());
        return brightest;
    };
    EXPECT_GT(brightestIn(600, 740), 0x40);
    EXPECT_LT(brightestIn(10, 300), 0x20);
}

TEST(BackgroundPainting, KeptLayersGiveExactlyTheFreshlyDrawnPicture)
{
    struct Frame
    {
        float x, y, level;
    };
    // X changes in every frame: by whole wash steps, back to an earlier value, from one end of
    // its range to the other and by less than a step; Y and level move as well.
    const Frame frames[] = {{0.2f, 0.0f, 0.0f}, {0.8f, 0.4f, 0.9f},  {1.0f, 1.0f, 0.3f}, {0.0f, 1.0f, 1.0f},
                            {0.2f, 0.1f, 0.0f}, {0.21f, 0.5f, 0.5f}, {0.6f, 0.7f, 1.0f}, {1.0f, 0.0f, 0.2f}};

    // One cache through every layout, as one editor sees them: a change of content size, a
    // layout whose panels move within the same content, and new cached images at one size.
    auto movedPanels = EditorLayout::compute(W, H, false);
    movedPanels.mainRow = movedPanels.mainRow.translated(0, 5);
    struct Step
    {
        const char* name;
        EditorLayout layout;
        int height, preparedHeight;
    };
    const Step steps[] = {{"plug-in", EditorLayout::compute(W, H, false), H, H},
                          {"standalone, cache not yet resized", EditorLayout::compute(W, 773, true), 773, H},
                          {"standalone", EditorLayout::compute(W, 773, true), 773, 701},
                          {"short", EditorLayout::compute(W, 300, false), 300, 300},
                          {"taller than wide", EditorLayout::compute(W, 900, false), 900, 900},
                          {"plug-in again", EditorLayout::compute(W, H, false), H, H},
                          {"moved panels", movedPanels, H, H}};

    BackgroundCache cache;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        cache.prepare(step.layout.content.getWidth(), step.preparedHeight);
        const void* kept[2] = {};
        for (const auto& f : frames)
        {
            SCOPED_TRACE(testing::Message() << f.x << " " << f.y << " " << f.level);
            const auto cached = paint(cache, step.layout, f.x, f.y, f.level, step.height);
            ASSERT_TRUE(
                samePixels(cached, paintUncached(cache, step.layout, f.x, f.y, f.level, step.height)));

            // The kept images cover the content and are painted over in place while it keeps its size.
            for (const auto* image : {&cache.frameUnderlay, &cache.frameBase})
            {
                EXPECT_EQ(image->getHeight(), step.layout.content.getHeight());
                EXPECT_GE(image->getWidth(), step.layout.content.getWidth());
                EXPECT_LT(image->getWidth(), step.layout.content.getWidth() + 8);
            }
            if (kept[0] != nullptr)
            {
                EXPECT_EQ(pixelsOf(cache.frameUnderlay), kept[0]);
                EXPECT_EQ(pixelsOf(cache.frameBase), kept[1]);
            }
            kept[0] = pixelsOf(cache.frameUnderlay);
            kept[1] = pixelsOf(cache.frameBase);
        }
    }
}

//==============================================================================
// The editor's paint

namespace
{
class EditorBackground : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = makeProcessorFor(juce::AudioProcessor::wrapperType_Standalone);
        editor = openEditorOf(*processor);
        ASSERT_NE(editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    juce::Image frame()
    {
        juce::Image image(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
        return image;
    }

    TemporaryHome home;
    std::unique_ptr<OrvexAudioProcessor> processor;
    EditorPtr editor;
};
} // namespace

TEST_F(EditorBackground, FramesReuseTheCacheAndAResizeRendersItAgain)
{
    const auto& cache = Access::backgroundCache(*editor);
    const auto* scaffold = pixelsOf(cache.scaffoldImage);
    const auto* grain = pixelsOf(cache.grainTile);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(pixelsOf(cache.scaffoldImage), scaffold);
    EXPECT_EQ(pixelsOf(cache.grainTile), grain);

    editor->setSize(750, 903);
    EXPECT_EQ(cache.scaffoldImage.getHeight(), 831);
    EXPECT_NE(pixelsOf(cache.scaffoldImage), scaffold);
    const auto* resizedScaffold = pixelsOf(cache.scaffoldImage);

    // The centre guide line now reaches rows that the old scaffold did not have.
    const auto image = frame();
    EXPECT_GT(image.getPixelAt(375, 820).getRed(), image.getPixelAt(376, 820).getRed() + 6);
    frame();
    EXPECT_EQ(pixelsOf(cache.scaffoldImage), resizedScaffold);
}

TEST_F(EditorBackground, PaintsTheBackgroundFromThePadParameters)
{
    auto& depth = *processor->apvts.getParameter("depth");
    auto& girth = *processor->apvts.getParameter("girth");
    const std::pair<float, float> positions[] = {{0.0f, 0.0f}, {1.0f, 0.5f}, {0.3f, 1.0f}};
    for (const auto& [x, y] : positions)
    {
        SCOPED_TRACE(testing::Message() << x << " " << y);
        depth.setValueNotifyingHost(x);
        girth.setValueNotifyingHost(y);

        // The editor's own paint, without its children, against the painting called directly.
        juce::Image painted(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g(painted);
            editor->paint(g);
        }
        auto cache = Access::backgroundCache(*editor);
        const auto expected = paint(cache, Access::layout(*editor), x, y, Access::xyExplorer(*editor).level,
                                    editor->getHeight());
        EXPECT_TRUE(samePixels(painted, expected));
    }
}

TEST_F(EditorBackground, DraggingDepthRepaintsTheKeptLayersInPlaceUntilAResize)
{
    auto& depth = *processor->apvts.getParameter("depth");
    const auto& cache = Access::backgroundCache(*editor);
    const auto painted = [&]
    {
        juce::Image image(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g(image);
        editor->paint(g);
        return image;
    };
    const auto drawnAfresh = [&](float x)
    {
        const auto& layout = Access::layout(*editor);
        return paintUncached(cache, layout, x, processor->apvts.getRawParameterValue("girth")->load(),
                             Access::xyExplorer(*editor).level, editor->getHeight());
    };

    const void* kept = nullptr;
    for (const float x : {0.1f, 0.9f, 0.35f, 0.36f, 1.0f, 0.0f})
    {
        SCOPED_TRACE(x);
        depth.setValueNotifyingHost(x);
        const auto image = painted();
        EXPECT_TRUE(samePixels(image, drawnAfresh(x)));
        if (kept != nullptr)
            EXPECT_EQ(pixelsOf(cache.frameBase), kept) << "the same images serve every depth";
        kept = pixelsOf(cache.frameBase);
    }

    editor->setSize(750, 903);
    depth.setValueNotifyingHost(0.5f);
    EXPECT_TRUE(samePixels(painted(), drawnAfresh(0.5f)));
    EXPECT_EQ(cache.frameBase.getHeight(), 831);
    EXPECT_EQ(cache.frameUnderlay.getHeight(), 831);
}

TEST_F(EditorBackground, EmptyContentShowsOnlyTheFill)
{
    editor->setSize(750, 50); // all of it keyboard strip, and that is not painted either
    ASSERT_TRUE(Access::layout(*editor).content.isEmpty());
    juce::Image painted(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g(painted);
        editor->paint(g);
    }
    for (int y = 0; y < painted.getHeight(); ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
            ASSERT_EQ(painted.getPixelAt(x, y).getARGB(), 0xff0c0a09u) << x << "," << y;
}

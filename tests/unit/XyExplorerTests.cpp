/*
 * Tests the XY pad widget against a real processor. Clicks and drags on a 284-pixel square set two
 * normalised parameters: horizontal position drives depth, and inverted vertical position drives
 * girth. Each mouse event is expected to form a complete host gesture for every parameter it
 * changes. Painting places the puck and tints the trace from those values, and each paint also
 * advances a smoothed level taken from the newest scope pairs. SetUp binds the fixture's pad to
 * depth and girth, while a pad built inside a test starts unbound. One test paints while a second
 * thread keeps pushing into the scope history.
 */
#include <gtest/gtest.h>

#include "editor/widgets/XyExplorer.h"
#include "processor/PluginProcessor.h"
#include "unit/PaintTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int padSide = 284; // the pad's size in the editor
// The area inside a one-pixel border on each side (282 pixels). Puck and trace positions are
// mapped over this span starting at pixel 1, so centreLine is 1 + 141 = 142.
constexpr float innerSide = padSide - 2.0f;
constexpr float centreLine = 1.0f + innerSide * 0.5f;

// Records what a host would see of one parameter.
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    // The index argument is ignored because each recorder is attached to a single parameter. Every
    // value change is logged, so an extra notification would show up as an extra "value" entry.
    void parameterValueChanged(int, float) override { events.push_back("value"); }
    void parameterGestureChanged(int, bool starting) override
    {
        events.push_back(starting ? "begin" : "end");
    }
    std::vector<std::string> events;
};

class XyExplorerTest : public ::testing::Test
{
protected:
    // Only the fixture's pad gets parameters; UnboundPadChangesNoParameter builds a second pad
    // without this call.
    void SetUp() override
    {
        pad.setBounds(0, 0, padSide, padSide);
        pad.setParameters(depth, girth);
    }

    // Pushes the same pair `pairs` times. With the default count, the whole history length is
    // rewritten, so pairs left over from an earlier case cannot affect the next one.
    void fillScope(float left, float right, int pairs = ScopeHistory::size)
    {
        for (int i = 0; i < pairs; ++i)
            processor.scopeHistory.push(left, right);
    }

    // Every call also runs one smoothing step of pad.level, and the level tests count paints on
    // that basis.
    juce::Image paintPad()
    {
        auto image = paint_test::blankImage(padSide, padSide);
        juce::Graphics g(image);
        pad.paint(g);
        return image;
    }

    void click(juce::Point<float> position) { pad.mouseDown(paint_test::mouseEventAt(pad, position, false)); }
    void drag(juce::Point<float> position) { pad.mouseDrag(paint_test::mouseEventAt(pad, position, true)); }

    paint_test::ScopedTemporaryHome home;
    OrvexAudioProcessor processor;
    // Members are built in declaration order, so the processor exists before these references are
    // taken and before the pad is constructed from it.
    juce::RangedAudioParameter& depth = *processor.apvts.getParameter("depth");
    juce::RangedAudioParameter& girth = *processor.apvts.getParameter("girth");
    XyExplorer pad{processor};
};
} // namespace

// Depth is mouseX / 284 and girth is 1 - mouseY / 284, both clamped to 0..1. Both map over the
// full 284-pixel width rather than innerSide, hence 57.4 / 284. For example, (142, 71) gives depth
// 0.5 and girth 0.75. Dragging to (-30, 500) gives depth clamped from below 0 and girth 1 -
// 500/284, clamped to 0.
TEST_F(XyExplorerTest, MouseMovesBothParametersClampedToTheirRange)
{
    struct Case
    {
        float mouseX, mouseY;
        bool dragged;
        float depthValue, girthValue;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false, 0.0f, 1.0f}, // top-left corner
        {284.0f, 284.0f, false, 1.0f, 0.0f},
        {142.0f, 71.0f, false, 0.5f, 0.75f},
        {57.4f, 142.0f, false, 57.4f / 284.0f, 0.5f}, // where the puck is drawn for X 0.2
        {-30.0f, 500.0f, true, 0.0f, 0.0f},           // dragged beyond the pad
        {900.0f, -10.0f, true, 1.0f, 1.0f},
        {213.0f, 213.0f, true, 0.75f, 0.25f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mouse at " << c.mouseX << ", " << c.mouseY);
        if (c.dragged)
            drag({c.mouseX, c.mouseY});
        else
            click({c.mouseX, c.mouseY});
        EXPECT_NEAR(depth.getValue(), c.depthValue, 1e-6);
        EXPECT_NEAR(girth.getValue(), c.girthValue, 1e-6);
    }
}

// The first click puts both parameters at 0.5 before the recorders attach, so its gesture is not
// recorded. The second drag keeps Y at 0, so girth stays at 1 and only depth moves.
TEST_F(XyExplorerTest, EveryMouseEventIsACompleteGestureForTheParametersItChanges)
{
    click({142.0f, 142.0f});

    GestureRecorder depthEvents, girthEvents;
    depth.addListener(&depthEvents);
    girth.addListener(&girthEvents);

    drag({142.0f, 0.0f}); // same X, new Y
    EXPECT_TRUE(depthEvents.events.empty());
    EXPECT_EQ(girthEvents.events, (std::vector<std::string>{"begin", "value", "end"}));

    girthEvents.events.clear();
    drag({284.0f, 0.0f});
    EXPECT_EQ(depthEvents.events, (std::vector<std::string>{"begin", "value", "end"}));
    EXPECT_TRUE(girthEvents.events.empty());

    depth.removeListener(&depthEvents);
    girth.removeListener(&girthEvents);
}

TEST_F(XyExplorerTest, PadWithoutAreaIgnoresTheMouse)
{
    // A zero-width pad and a zero-height pad share one fixture. Neither round may change anything,
    // so both start from and end at the values the parameters hold after construction.
    for (const auto bounds : {juce::Rectangle<int>(0, 0, 0, 284), juce::Rectangle<int>(0, 0, 284, 0)})
    {
        pad.setBounds(bounds);
        click({10.0f, 10.0f});
        drag({100.0f, 0.0f});
        EXPECT_FLOAT_EQ(depth.getValue(), 0.2f);
        EXPECT_FLOAT_EQ(girth.getValue(), 0.0f);
    }
}

TEST_F(XyExplorerTest, UnboundPadChangesNoParameter)
{
    XyExplorer unbound(processor);
    unbound.setBounds(0, 0, padSide, padSide);
    unbound.mouseDown(paint_test::mouseEventAt(unbound, {200.0f, 10.0f}, false));
    EXPECT_FLOAT_EQ(depth.getValue(), 0.2f);
    EXPECT_FLOAT_EQ(girth.getValue(), 0.0f);
}

// Worked example for X 0.8, Y 0.1: warmth is 0.45 × 0.45 = 0.2025. Red then goes from 196 towards
// 224 and is truncated to 196 + 28 × 0.2025 → 201.
TEST_F(XyExplorerTest, AutomationMovesThePuckAndWarmsTheTrace)
{
    struct Case
    {
        float x, y;
    };
    const juce::Colour copper(0xffc4a574), lightCopper(0xffe0c090);

    for (const auto c : {Case{0.0f, 0.0f}, Case{1.0f, 1.0f}, Case{0.5f, 0.5f}, Case{0.8f, 0.1f}})
    {
        SCOPED_TRACE(testing::Message() << "X " << c.x << ", Y " << c.y);
        depth.setValueNotifyingHost(c.x);
        girth.setValueNotifyingHost(c.y);

        // The puck's dot is opaque trace colour; the trace warms by up to 45 % towards
        // the light tint as X and Y rise (copper at 0, 0xffd0b180 at 1, 1).
        const double warmth = 0.45 * (c.x + c.y) * 0.5;
        auto channel = [&](int from, int to) { return (juce::uint8)(from + (to - from) * warmth); };
        const juce::Colour expected(channel(copper.getRed(), lightCopper.getRed()),
                                    channel(copper.getGreen(), lightCopper.getGreen()),
                                    channel(copper.getBlue(), lightCopper.getBlue()));

        const auto image = paintPad();
        // A pixel well inside the 8-pixel dot, also when the puck sits in a corner.
        const int puckX = juce::jlimit(2, padSide - 3, (int)(1.0f + c.x * innerSide));
        const int puckY = juce::jlimit(2, padSide - 3, (int)(1.0f + (1.0f - c.y) * innerSide));
        EXPECT_LE(paint_test::channelDistance(image.getPixelAt(puckX, puckY), expected), 1);
    }
}

TEST_F(XyExplorerTest, LevelFollowsThePeakOfTheNewest256Pairs)
{
    struct Case
    {
        float left, right, peak;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f},   // full scale: glow saturates at the fourth paint
        {1.0f, -1.0f, 0.0f},  // the channels are averaged before the peak
        {1.5f, 1.5f, 1.5f},   // counted in full though drawn clamped
        {-0.5f, -0.5f, 0.5f}, // the peak is of the magnitude
        {0.5f, 0.3f, 0.4f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "left " << c.left << ", right " << c.right);
        fillScope(c.left, c.right);
        // Starting every case from zero lets the expected recurrence begin at 0.0 as well.
        pad.level = 0.0f;

        double expected = 0.0;
        for (int paint = 1; paint <= 6; ++paint)
        {
            paintPad();
            expected = expected * 0.82 + c.peak * 0.18;
            EXPECT_NEAR(pad.level, expected, 1e-5) << "after paint " << paint;
        }
    }

    // Older pairs than the newest 256 do not count; a silent output lets the level fall.
    fillScope(1.0f, 1.0f);
    // The full-scale pairs pushed just before now lie behind the 256 newest zeros. With a peak of
    // 0, the level from 1 decays as 0.82 to the power of the paint count.
    fillScope(0.0f, 0.0f, 256);
    pad.level = 1.0f;
    for (int paint = 1; paint <= 3; ++paint)
    {
        paintPad();
        EXPECT_NEAR(pad.level, std::pow(0.82, paint), 1e-5);
    }
}

// The expected row is 142 - clamped × 0.42 × 282. A sample of 0.5 gives 82.78. A sample of 1.5 is
// drawn as 1 and gives 23.56. A sample of 0 sits on the centre line.
TEST_F(XyExplorerTest, TraceIsDrawnAtTheSampleHeightClampedToFullScale)
{
    struct Case
    {
        float sample, clamped;
    };
    for (const auto c :
         {Case{1.0f, 1.0f}, Case{-1.0f, -1.0f}, Case{0.5f, 0.5f}, Case{1.5f, 1.0f}, Case{0.0f, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << "sample " << c.sample);
        fillScope(c.sample, c.sample);
        const auto image = paintPad();

        // The brightest pixel of a column away from the puck, the centre cross and the border.
        constexpr int column = 100;
        int brightestRow = -1;
        float brightest = -1.0f;
        // Rows 0–4 and the last five are skipped so the border cannot win. brightestRow + 0.5
        // compares the pixel centre with the expected height.
        for (int y = 5; y < padSide - 5; ++y)
            if (const float b = image.getPixelAt(column, y).getBrightness(); b > brightest)
            {
                brightest = b;
                brightestRow = y;
            }

        const double expectedY = centreLine - c.clamped * 0.42 * innerSide;
        EXPECT_NEAR(brightestRow + 0.5, expectedY, 1.5);
    }
}

// The writer pushes 64 sine pairs per round with right = -0.5 × left, so the averaged peak stays
// at or below 0.25. Every paint must still leave a finite level no higher than 1.
TEST_F(XyExplorerTest, ScopeReadsTheRingWhileTheAudioThreadWritesIt)
{
    std::atomic<bool> running{true};
    std::thread audio(
        [this, &running]
        {
            float phase = 0.0f;
            while (running.load(std::memory_order_relaxed))
            {
                for (int i = 0; i < 64; ++i)
                {
                    const float s = std::sin(phase);
                    processor.scopeHistory.push(s, -0.5f * s);
                    phase += 0.05f;
                }
                std::this_thread::yield();
            }
        });

    for (int paint = 0; paint < 200; ++paint)
    {
        paintPad();
        ASSERT_TRUE(std::isfinite(pad.level));
        ASSERT_LE(pad.level, 1.0f);
    }

    // The thread is stopped and joined before the fixture is destroyed, so it never pushes into a
    // processor that no longer exists.
    running = false;
    audio.join();
}

#include <gtest/gtest.h>

#include "engine/FastMath.h"
#include "engine/LadderFilter.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
const float qnan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// The ladder evaluated in double precision.
struct ReferenceLadder
{
    double s[4]{}, lastOutput = 0, g = 0;
    bool floorAt20Hz = true;

    double process(double x, double cutoff, double resonance, double sampleRate)
    {
        if (!std::isfinite(x))
            x = 0;
        if (!std::isfinite(cutoff))
            cutoff = 21000;
        const double r = sampleRate;
        const double top = std::min(r / 8, 21000.0);
        const double fc = std::min(top, cutoff);
        const double k = std::min(4.0, std::max(0.0, resonance));
        double fm = fc + k * lastOutput * std::min(0.75 * fc, 600.0);
        fm = fm < 20 && floorAt20Hz ? 20 : std::min(top, fm);
        g = std::tan(fm * M_PI / r);
        const double G = g / (g + 1);
        const double S = G * G * G * s[0] + G * G * s[1] + G * s[2] + s[3];
        double y = ((1 + 0.5 * k) * x - k * std::tanh(S)) / (1 + k * G * G * G * G);
        for (double& state : s)
        {
            const double v = std::tanh(y - state) * g;
            y = state + v;
            state = y + v;
        }
        lastOutput = std::isfinite(y) ? y : 0;
        return lastOutput;
    }
};

struct Signal
{
    const char* name;
    float (*at)(int n, std::mt19937& rng);
};

const Signal signals[]{
    {"noise", [](int, std::mt19937& rng) { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng); }},
    {"loud square", [](int n, std::mt19937&) { return (n / 40) % 2 ? 2.5f : -2.5f; }},
    {"quiet sine", [](int n, std::mt19937&) { return 0.01f * std::sin(0.05f * float(n)); }},
    {"negative step", [](int n, std::mt19937&) { return n < 30 ? 0.0f : -1.5f; }},
};

// The reference takes the kernel's state before every step: with high resonance at a low rate the
// ladder is chaotic (a 1e-7 change of the input grows to order 1 within a few hundred samples),
// so float and double runs cannot be compared over many samples, only step by step.
ReferenceLadder referenceFrom(const LadderFilter& kernel)
{
    ReferenceLadder model;
    for (int i = 0; i < 4; ++i)
        model.s[i] = kernel.getStage(i);
    model.lastOutput = kernel.getLastOutput();
    return model;
}

void expectStepMatches(LadderFilter& kernel, float x, float cutoff, float resonance, double rate,
                       const std::string& what)
{
    auto model = referenceFrom(kernel);
    const double expected = model.process(x, cutoff, resonance, rate);
    const float y = kernel.processSample(x, cutoff, resonance, rate);
    // A stage feeds its state back through s' = s + 2v with v = tanh(in - s) g, which multiplies an
    // incoming error by up to 1 + 2g: rounding grows by that factor per stage. The ceiling keeps g
    // within tan(pi / 8) = 0.41 at every rate.
    const double growth = 1 + 2 * std::abs(model.g);
    double tolerance = 2e-6;
    for (int i = 0; i < 4; ++i)
    {
        tolerance *= growth;
        ASSERT_NEAR(kernel.getStage(i), model.s[i], tolerance * (1 + std::abs(model.s[i])))
            << what << " stage " << i;
    }
    ASSERT_NEAR(y, expected, tolerance * (1 + std::abs(expected))) << what;
    ASSERT_EQ((float)kernel.getLastOutput(), y) << what;
}
} // namespace

// Every step against the double reference, over the limits of cutoff, resonance and rate.
TEST(LadderFilter, StepsMatchDoublePrecisionReference)
{
    const std::vector<float> cutoffs{-100.0f,  0.0f,     20.0f,    55.0f,    400.0f, 1000.0f, 5000.0f,
                                     15000.0f, 20947.5f, 21000.0f, 30000.0f, qnan,   inf,     -inf};
    const std::vector<float> resonances{-1.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 3.5f, 4.0f, 6.0f};
    const std::vector<double> rates{44100.0, 48000.0, 176400.0, 192000.0, 768000.0};
    std::mt19937 rng(42);
    for (double rate : rates)
        for (float cutoff : cutoffs)
            for (float resonance : resonances)
                for (const auto& signal : signals)
                {
                    LadderFilter kernel;
                    for (int n = 0; n < 300; ++n)
                    {
                        expectStepMatches(kernel, signal.at(n, rng), cutoff, resonance, rate,
                                          std::string(signal.name) + " rate " + std::to_string(rate) +
                                              " cutoff " + std::to_string(cutoff) + " res " +
                                              std::to_string(resonance) + " n " + std::to_string(n));
                        if (HasFatalFailure())
                            return;
                    }
                }
}

// Where the ladder is not chaotic (the engine's 4x rates), whole runs agree with the reference.
TEST(LadderFilter, FreeRunsMatchReferenceAtOversampledRates)
{
    std::mt19937 rng(17);
    for (double rate : {176400.0, 192000.0})
        for (float cutoff : {100.0f, 2000.0f, 12000.0f})
            for (float resonance : {0.0f, 2.0f, 4.0f})
                for (const auto& signal : signals)
                {
                    LadderFilter kernel;
                    ReferenceLadder reference;
                    for (int n = 0; n < 2000; ++n)
                    {
                        const float x = signal.at(n, rng);
                        const float y = kernel.processSample(x, cutoff, resonance, rate);
                        const double expected = reference.process(x, cutoff, resonance, rate);
                        ASSERT_NEAR(y, expected, 1e-4 * (1 + std::abs(expected)))
                            << signal.name << " " << rate << " " << cutoff << " " << resonance << " " << n;
                    }
                }
}

// A cutoff and resonance swept every sample, as the engine's smoother and filter envelope move them.
TEST(LadderFilter, StepsMatchReferenceWithSweptCutoffAndResonance)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    LadderFilter kernel;
    for (int n = 0; n < 50000; ++n)
    {
        const float cutoff = 20.0f * std::pow(1000.0f, 0.5f + 0.5f * std::sin(float(n) * 1e-3f));
        const float resonance = 2.0f + 2.0f * std::sin(float(n) * 3e-4f);
        expectStepMatches(kernel, dist(rng), cutoff, resonance, 192000.0, std::to_string(n));
        if (HasFatalFailure())
            return;
    }
}

TEST(LadderFilter, NonFiniteInputActsAsSilence)
{
    for (float bad : {qnan, inf, -inf})
    {
        LadderFilter a, b;
        for (int n = 0; n < 50; ++n)
        {
            const float x = n % 5 == 0 ? 0.5f : 0.0f;
            a.processSample(x, 2000.0f, 3.0f, 192000.0);
            b.processSample(x, 2000.0f, 3.0f, 192000.0);
        }
        const float ya = a.processSample(bad, 2000.0f, 3.0f, 192000.0);
        const float yb = b.processSample(0.0f, 2000.0f, 3.0f, 192000.0);
        EXPECT_EQ(ya, yb) << bad;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a.getStage(i), b.getStage(i));
    }
}

TEST(LadderFilter, NonFiniteCutoffActsAs21000)
{
    for (float bad : {qnan, inf, -inf})
    {
        LadderFilter a, b;
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int n = 0; n < 200; ++n)
        {
            const float x = dist(rng);
            ASSERT_EQ(a.processSample(x, bad, 1.0f, 44100.0 * 4),
                      b.processSample(x, 21000.0f, 1.0f, 44100.0 * 4));
        }
    }
}

TEST(LadderFilter, CutoffCeilingFollowsTheRate)
{
    struct Case
    {
        double rate;
        float ceiling;
        float above;
        float below;
    };
    const Case cases[]{{44100.0, 5512.5f, 21000.0f, 5500.0f},
                       {4 * 44100.0, 21000.0f, 50000.0f, 20990.0f},
                       {768000.0, 21000.0f, 1e9f, 20990.0f},
                       {4 * 8000.0, 4000.0f, 15200.0f, 3990.0f},
                       {20000.0, 2500.0f, 10000.0f, 2400.0f}};
    for (const auto& c : cases)
    {
        LadderFilter atCeiling, aboveCeiling, belowCeiling;
        bool differs = false;
        for (int n = 0; n < 100; ++n)
        {
            const float x = std::sin(float(n));
            const float y = atCeiling.processSample(x, c.ceiling, 2.0f, c.rate);
            ASSERT_EQ(aboveCeiling.processSample(x, c.above, 2.0f, c.rate), y) << c.rate;
            differs = differs || belowCeiling.processSample(x, c.below, 2.0f, c.rate) != y;
        }
        EXPECT_TRUE(differs) << c.rate;
    }
}

TEST(LadderFilter, ResonanceLimits)
{
    struct Case
    {
        float resonance, actsAs;
    };
    const Case cases[]{{-1.0f, 0.0f}, {-1e9f, 0.0f}, {4.5f, 4.0f}, {1e9f, 4.0f}, {inf, 4.0f}, {qnan, 0.0f}};
    for (const auto& c : cases)
    {
        LadderFilter a, b;
        for (int n = 0; n < 200; ++n)
        {
            const float x = (n / 20) % 2 ? 0.8f : -0.8f;
            ASSERT_EQ(a.processSample(x, 3000.0f, c.resonance, 192000.0),
                      b.processSample(x, 3000.0f, c.actsAs, 192000.0))
                << c.resonance;
        }
    }
}

// Resonance 0: a plain chain of four tanh stages fed the input unchanged.
TEST(LadderFilter, ResonanceZeroHasNoFeedbackNoGainNoSelfModulation)
{
    LadderFilter kernel;
    double s[4]{};
    const double g = std::tan(1000.0 * M_PI / 192000.0);
    for (int n = 0; n < 500; ++n)
    {
        const float x = 1.2f * std::sin(0.01f * float(n));
        double y = x;
        for (double& state : s)
        {
            const double v = std::tanh(y - state) * g;
            y = state + v;
            state = y + v;
        }
        ASSERT_NEAR(kernel.processSample(x, 1000.0f, 0.0f, 192000.0), y, 1e-5) << n;
    }
}

// Resonance 4 from cleared state: the input is driven by 3, no feedback yet (S = 0).
TEST(LadderFilter, ResonanceFourFirstSample)
{
    const double rate = 192000.0;
    const double g = std::tan(5000.0 * M_PI / rate);
    const double G = g / (g + 1);
    double y = 3.0 * 0.1 / (1 + 4 * G * G * G * G);
    for (int stage = 0; stage < 4; ++stage)
        y = std::tanh(y) * g; // state 0: v = tanh(input) g, y = v
    LadderFilter kernel;
    EXPECT_NEAR(kernel.processSample(0.1f, 5000.0f, 4.0f, rate), y, 1e-7);
}

// A negative last output lowers the cutoff, but never below 20 Hz.
TEST(LadderFilter, NegativeLastOutputLowersTheCutoffDownTo20Hz)
{
    LadderFilter pushed;
    for (int n = 0; n < 2000; ++n)
        pushed.processSample(-2.0f, 30.0f, 4.0f, 48000.0);
    ASSERT_LT(pushed.getLastOutput(), -0.1f);
    // fm = 30 + 4 x last x min(22.5, 600) is then below 20, so the step runs at 20 Hz.
    ASSERT_LT(30.0 + 4.0 * pushed.getLastOutput() * 22.5, 20.0);

    auto modelOf = [&pushed](bool floorAt20Hz)
    {
        ReferenceLadder model;
        for (int i = 0; i < 4; ++i)
            model.s[i] = pushed.getStage(i);
        model.lastOutput = pushed.getLastOutput();
        model.floorAt20Hz = floorAt20Hz;
        return model;
    };
    auto floored = modelOf(true);
    auto unfloored = modelOf(false);
    const double expected = floored.process(0.0, 30.0, 4.0, 48000.0);
    unfloored.process(0.0, 30.0, 4.0, 48000.0);
    const float y = pushed.processSample(0.0f, 30.0f, 4.0f, 48000.0);
    EXPECT_NEAR(y, expected, 1e-5);
    // One step moves the first stage by about g, so its state shows which cutoff the step used.
    EXPECT_NEAR(pushed.getStage(0), floored.s[0], 1e-6);
    EXPECT_GT(std::abs(pushed.getStage(0) - unfloored.s[0]), 1e-4);

    // A positive last output raises it: the same state with the output's sign flipped differs.
    LadderFilter lifted;
    for (int n = 0; n < 2000; ++n)
        lifted.processSample(2.0f, 30.0f, 4.0f, 48000.0);
    ReferenceLadder noSelfModulation;
    for (int i = 0; i < 4; ++i)
        noSelfModulation.s[i] = lifted.getStage(i);
    ASSERT_GT(lifted.getLastOutput(), 0.1f);
    auto modulated = referenceFrom(lifted);
    const double expectedLifted = modulated.process(0.0, 30.0, 4.0, 48000.0);
    noSelfModulation.process(0.0, 30.0, 4.0, 48000.0);
    const float yLifted = lifted.processSample(0.0f, 30.0f, 4.0f, 48000.0);
    EXPECT_NEAR(yLifted, expectedLifted, 1e-5);
    EXPECT_NEAR(lifted.getStage(0), modulated.s[0], 1e-6);
    EXPECT_GT(std::abs(lifted.getStage(0) - noSelfModulation.s[0]), 1e-4);
}

TEST(LadderFilter, NonFiniteResultIsReturnedAsZero)
{
    LadderFilter f;
    f.processSample(0.5f, 1000.0f, 1.0f, 48000.0);
    // A rate of 0 makes the coefficient not a number.
    EXPECT_EQ(f.processSample(0.5f, 1000.0f, 1.0f, 0.0), 0.0f);
    EXPECT_EQ(f.getLastOutput(), 0.0f);
    f.reset();
    EXPECT_EQ(f.processSample(0.0f, 1000.0f, 1.0f, 48000.0), 0.0f);
}

TEST(LadderFilter, ResetThenSilenceGivesExactZeros)
{
    LadderFilter f;
    for (int n = 0; n < 100; ++n)
        f.processSample(std::sin(float(n)), 8000.0f, 3.9f, 192000.0);
    f.reset();
    EXPECT_EQ(f.getLastOutput(), 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.getStage(i), 0.0f);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(f.processSample(0.0f, 8000.0f, 4.0f, 192000.0), 0.0f);

    LadderFilter fresh;
    EXPECT_EQ(fresh.getLastOutput(), 0.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fresh.getStage(i), 0.0f);
}

// The engine steps its two ladders together in SIMD lanes: each channel must be exactly its own
// scalar ladder, whatever the other channel does, including a non-finite value on one side only.
TEST(LadderFilter, PairStepsEachChannelAsItsOwnLadder)
{
    struct Case
    {
        float resonance;
        float drive; // 0: no input shaping
        double rate;
    };
    const Case cases[]{{0.0f, 0.0f, 192000.0}, {1.0f, 0.0f, 192000.0}, {3.5f, 2.6f, 176400.0},
                       {4.0f, 5.0f, 192000.0}, {4.0f, 0.0f, 44100.0},  {2.0f, 1.0f, 48000.0}};
    for (const auto& c : cases)
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
        StereoLadder pairLadder;
        pairLadder.setSettings(c.resonance, c.rate, c.drive);
        LadderFilter leftAlone, rightAlone;
        for (int n = 0; n < 3000; ++n)
        {
            float inLeft = dist(rng);
            float inRight = (n / 50) % 2 ? 3.0f : 0.01f * dist(rng);
            if (n % 701 == 0)
                inLeft = qnan;
            if (n % 997 == 0)
                inRight = inf;
            const float cutLeft = n % 613 == 0 ? qnan : 300.0f + 15000.0f * float((n * 37) % 100) / 100.0f;
            const float cutRight = 40.0f + 0.5f * cutLeft;

            const auto pair = pairLadder.process(inLeft, inRight, cutLeft, cutRight);
            auto shaped = [&c](float x)
            { return c.drive > 0.0f ? (1.0f / std::sqrt(c.drive)) * fastmath::tanh(c.drive * x) : x; };
            const float yLeft = leftAlone.processSample(shaped(inLeft), cutLeft, c.resonance, c.rate);
            const float yRight = rightAlone.processSample(shaped(inRight), cutRight, c.resonance, c.rate);
            ASSERT_EQ(pair.left, yLeft) << c.resonance << " " << c.drive << " " << n;
            ASSERT_EQ(pair.right, yRight) << c.resonance << " " << c.drive << " " << n;
            const LadderFilter left = pairLadder.channel(0), right = pairLadder.channel(1);
            for (int i = 0; i < 4; ++i)
            {
                ASSERT_EQ(left.getStage(i), leftAlone.getStage(i)) << n;
                ASSERT_EQ(right.getStage(i), rightAlone.getStage(i)) << n;
            }
            ASSERT_EQ((float)left.getLastOutput(), yLeft);
            ASSERT_EQ((float)right.getLastOutput(), yRight);
        }
        pairLadder.reset();
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ(pairLadder.channel(ch).getLastOutput(), 0.0f);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(pairLadder.channel(ch).getStage(i), 0.0f);
        }
    }
}

// The input shaping is the voice's post-saturation tanh(h x) / sqrt(h), within the tanh's bound.
TEST(LadderFilter, PairShapesItsInputsBeforeTheLadder)
{
    const double rate = 192000.0;
    const float drive = 5.0f;
    for (float x : {0.05f, -0.3f, 0.9f, -4.0f})
    {
        StereoLadder pairLadder;
        pairLadder.setSettings(0.0f, rate, drive);
        const auto pair = pairLadder.process(x, -x, 3000.0f, 3000.0f);
        // From cleared state at resonance 0 the first output is the stages applied to the shaped input.
        const double g = std::tan(3000.0 * M_PI / rate);
        double y = std::tanh(drive * (double)x) / std::sqrt((double)drive);
        for (int stage = 0; stage < 4; ++stage)
            y = std::tanh(y) * g;
        EXPECT_NEAR(pair.left, y, 1e-6 * std::abs(y)) << x;
        EXPECT_NEAR(pair.right, -y, 1e-6 * std::abs(y)) << x;
    }
}

// With a cutoff far above the tone the ladder is all but transparent at every rate it is run
// at. Past a quarter of the rate its stages would lock into a cycle at half the rate instead:
// their states swinging by about 2 g from sample to sample, the tone first bursting, then gone.
TEST(LadderFilter, ToneFarBelowTheCutoffPassesAtEveryRate)
{
    struct Run
    {
        float rms, peak, largestStateStep;
    };
    const auto play = [](double rate, float cutoff, float resonance)
    {
        LadderFilter ladder;
        const int length = (int)(0.25 * rate);
        const int tail = (int)(0.1 * rate);
        Run run{0.0f, 0.0f, 0.0f};
        double sum = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const double stageBefore = ladder.getStage(0);
            const float x = 0.3f * (float)std::sin(2.0 * M_PI * 440.0 * n / rate);
            const float y = ladder.processSample(x, cutoff, resonance, rate);
            run.peak = std::max(run.peak, std::abs(y));
            run.largestStateStep =
                std::max(run.largestStateStep, (float)std::abs(ladder.getStage(0) - stageBefore));
            if (n >= length - tail)
                sum += (double)y * y;
        }
        run.rms = (float)std::sqrt(sum / tail);
        return run;
    };

    for (const float cutoff : {20000.0f, 21000.0f})
        for (const float resonance : {0.0f, 1.0f})
        {
            const Run reference = play(192000.0, cutoff, resonance);
            // The engine's rates for hosts at 8 to 22.05 kHz, and one ladder run at 44.1 kHz.
            for (const double rate :
                 {4 * 8000.0, 4 * 11025.0, 4 * 12000.0, 4 * 14000.0, 4 * 16000.0, 4 * 22050.0, 44100.0})
            {
                SCOPED_TRACE("rate " + std::to_string(rate) + " cutoff " + std::to_string(cutoff) + " res " +
                             std::to_string(resonance));
                const Run run = play(rate, cutoff, resonance);
                // A 440 Hz tone of 0.3 moves a state by under 0.05 per sample even at 32 kHz.
                EXPECT_LT(run.largestStateStep, 0.1f);
                EXPECT_LE(run.peak, 1.1f * reference.peak);
                EXPECT_NEAR(run.rms, reference.rms, 0.1f * reference.rms);
            }
        }
}

/*
 * Checks the band saturator kernel against ReferenceSaturator, a double-precision model defined
 * here, and pins single features with hand-worked values. The model follows the same signal path
 * as the kernel. Slots 0–1 feed a low-band cubic, slots 2–4 an asymmetric mid-band tanh, and slots
 * 5–6 a high-band clip that is blended towards a three-stage all-pass chain as girth rises. The
 * mid and high bands carry history from call to call. Every comparison therefore starts a fresh
 * kernel and a fresh reference, and feeds both the same strand sequence. The edge-case tests pin a
 * control rule: each control is clamped to [0, 1] before use, with NaN read as 0.
 */
#include <gtest/gtest.h>

#include "engine/BandSaturator.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Strands = BandSaturator::StrandValues;
// Quiet NaN and infinity serve as out-of-range controls, next to plain values such as -1 and 2.
const float qnan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Maps a control into [0, 1]: 2 gives 1, -inf gives 0, 0.3 stays 0.3. NaN is caught first, so its
// result does not depend on how std::min and std::max order their comparisons.
double clamp01(double x)
{
    return std::isnan(x) ? 0.0 : std::min(1.0, std::max(0.0, x));
}

// The band saturator in double precision, with the constants as the decimals they stand for
// (1.08, 1.22, 0.92) rather than the kernel's float spellings.
struct ReferenceSaturator
{
    // Previous mid and high outputs of each channel. On the next call each is read by the opposite
    // channel.
    double midLeftPrev = 0, midRightPrev = 0, highLeftPrev = 0, highRightPrev = 0;
    // All-pass memory for three stages per channel: index 2s holds stage s's previous input, and
    // 2s+1 holds its previous output.
    double allpassLeft[6]{}, allpassRight[6]{};

    // Only negative input is driven harder, by 1 + 0.08·v, before the cubic y − y³/3. Example: x =
    // −1 at v = 1 gives y = −1.08 and −1.08 + 1.08³/3 ≈ −0.660. Nothing limits the cubic, so large
    // input folds back: x = 2 gives 2 − 8/3 = −2/3.
    static double low(double x, double v)
    {
        const double y = x >= 0 ? x : (1 + (1.08 - 1) * v) * x;
        return y - y * y * y / 3;
    }
    // The positive half is always tanh(1.4x). On the negative half, velocity moves the drive
    // linearly from 1.4 to 1.22 and the gain from 1 to 0.92. At v = 0.5 that is drive 1.31 and
    // gain 0.96.
    static double mid(double x, double v)
    {
        if (x >= 0)
            return std::tanh(1.4 * x);
        return std::tanh((1.4 - (1.4 - 1.22) * v) * x) * (1 - (1 - 0.92) * v);
    }
    // With g ≤ 0 the result is the ±0.7 hard clip and the state array is not touched. Otherwise
    // the unclipped input runs through the all-pass chain. The output moves from the clip towards
    // tanh(0.35g + a) − tanh(0.35g) in proportion to g. Subtracting tanh(0.35g) keeps an all-zero
    // input and state at exactly zero.
    static double high(double x, double g, double* state)
    {
        const double c = std::min(0.7, std::max(-0.7, x));
        if (g <= 0)
            return c;
        const double k[3]{0.91, -0.77, 0.84};
        double a = x;
        for (int s = 0; s < 3; ++s)
        {
            // First-order all-pass stage: y = x_prev − k·x + k·y_prev, with each stage's own
            // coefficient.
            const double y = state[2 * s] - k[s] * a + k[s] * state[2 * s + 1];
            state[2 * s] = a;
            state[2 * s + 1] = y;
            // Each stage's output is the next stage's input, so after a call state[1] equals
            // state[2] and state[3] equals state[4].
            a = y;
        }
        return c + (std::tanh(0.35 * g + a) - std::tanh(0.35 * g) - c) * g;
    }

    // All six band outputs are computed before any history field is written. Left and right
    // therefore both read the previous call's values, not each other's current ones.
    std::pair<double, double> process(const Strands& l, const Strands& r, float velocity, float depth,
                                      float girth)
    {
        const double v = clamp01(velocity), d = clamp01(depth), g = clamp01(girth);
        // The cross-feed factor is at most 0.08. For example, g = 0.5 and d = 1 give 0.04, and
        // either control at 0 gives 0.
        const double f = g * d * 0.08;
        // The first slot is widened to double, so each band sum is taken in double, like the rest
        // of the reference.
        const double lowL = low(double(l[0]) + l[1], v), lowR = low(double(r[0]) + r[1], v);
        const double midL = mid(double(l[2]) + l[3] + l[4] + f * midRightPrev, v);
        const double midR = mid(double(r[2]) + r[3] + r[4] + f * midLeftPrev, v);
        const double highL = high(double(l[5]) + l[6] + f * highRightPrev, g, allpassLeft);
        const double highR = high(double(r[5]) + r[6] + f * highLeftPrev, g, allpassRight);
        midLeftPrev = midL;
        midRightPrev = midR;
        highLeftPrev = highL;
        highRightPrev = highR;
        return {lowL + midL + highL, lowR + midR + highR};
    }
};

// Strands with one chosen slot set and all others zero.
Strands only(int slot, float value)
{
    Strands s{};
    s[size_t(slot)] = value;
    return s;
}

// Each slot is drawn uniformly from [−amplitude, amplitude] using the caller's generator, so the
// sequence depends on the order of calls.
Strands randomStrands(std::mt19937& rng, float amplitude)
{
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    Strands s;
    for (auto& x : s)
        x = dist(rng);
    return s;
}
} // namespace

// Long runs with state against the double reference, over the limits of the three controls.
TEST(BandSaturator, MatchesDoublePrecisionReferenceAcrossControls)
{
    // Nine values per control, used for velocity, depth and girth alike. They cover in-range
    // points and the values clamping must handle: negatives, above 1, NaN and both infinities.
    const std::vector<float> controls{-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f, qnan, inf, -inf};
    std::mt19937 rng(1234);
    int runs = 0;
    for (float v : controls)
        for (float d : controls)
            for (float g : controls)
                for (float amplitude : {0.05f, 0.6f, 1.5f})
                {
                    // A new kernel and reference for each run, so state from one control set never
                    // carries into the next.
                    BandSaturator kernel;
                    ReferenceSaturator reference;
                    for (int n = 0; n < 64; ++n)
                    {
                        const auto l = randomStrands(rng, amplitude);
                        const auto r = randomStrands(rng, amplitude);
                        const auto out = kernel.process(l, r, v, d, g);
                        const auto expected = reference.process(l, r, v, d, g);
                        // The tolerance grows with the expected value: 2e-5 near zero, and 8e-5
                        // when the expected output is 3.
                        ASSERT_NEAR(out.left, expected.first, 2e-5 * (1 + std::abs(expected.first)))
                            << "v " << v << " d " << d << " g " << g << " a " << amplitude << " n " << n;
                        ASSERT_NEAR(out.right, expected.second, 2e-5 * (1 + std::abs(expected.second)))
                            << "v " << v << " d " << d << " g " << g << " a " << amplitude << " n " << n;
                    }
                    ++runs;
                }
    // Confirms that every combination ran: 9·9·9 control sets times 3 amplitudes = 2187 runs.
    EXPECT_EQ(runs, 9 * 9 * 9 * 3);
}

// Controls sweeping every sample, as the engine's smoothers do, with the cross-feed at full strength.
TEST(BandSaturator, MatchesReferenceWithMovingControls)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    BandSaturator kernel;
    ReferenceSaturator reference;
    for (int n = 0; n < 20000; ++n)
    {
        const auto l = randomStrands(rng, 0.8f);
        const auto r = randomStrands(rng, 0.8f);
        // Depth ramps from 0 to just under 1 across the run. Girth is 0 for the first 200 of every
        // 3000 samples, so the kernel keeps switching between the pure clip, which freezes the
        // all-pass state, and the all-pass path, which resumes from that frozen state.
        const float v = unit(rng), d = float(n) / 20000.0f, g = n % 3000 < 200 ? 0.0f : unit(rng);
        const auto out = kernel.process(l, r, v, d, g);
        const auto expected = reference.process(l, r, v, d, g);
        ASSERT_NEAR(out.left, expected.first, 2e-5 * (1 + std::abs(expected.first))) << n;
        ASSERT_NEAR(out.right, expected.second, 2e-5 * (1 + std::abs(expected.second))) << n;
    }
}

// All-zero strands must give exactly zero at every girth, including the all-pass path, where
// tanh(0.35g + 0) − tanh(0.35g) cancels.
TEST(BandSaturator, SilenceGivesSilence)
{
    for (float g : {0.0f, 0.01f, 0.5f, 1.0f})
    {
        BandSaturator s;
        for (int n = 0; n < 10; ++n)
        {
            const auto out = s.process(Strands{}, Strands{}, 1.0f, 1.0f, g);
            EXPECT_EQ(out.left, 0.0f) << g;
            EXPECT_EQ(out.right, 0.0f) << g;
        }
    }
}

// Low band, slots 0 and 1: the cubic is not limited.
TEST(BandSaturator, LowBandCubic)
{
    struct Case
    {
        float slot0, slot1, velocity, expected;
    };
    // Sums of 2 and 3 show the unlimited cubic going negative. Velocity changes only the negative
    // cases: at v = 0.5, input −0.5 is scaled by 1.04 to −0.52.
    const Case cases[]{
        {2.0f, 0.0f, 0.0f, 2.0f - 8.0f / 3.0f},
        {1.0f, 1.0f, 1.0f, 2.0f - 8.0f / 3.0f},
        {1.0f, 0.0f, 0.5f, 2.0f / 3.0f},
        {0.0f, 3.0f, 0.0f, 3.0f - 9.0f},
        {-1.0f, 0.0f, 0.0f, -2.0f / 3.0f},
        {-1.0f, 0.0f, 1.0f, float(-1.08 + 1.08 * 1.08 * 1.08 / 3)},
        {-0.5f, 0.0f, 0.5f, float(-0.52 + 0.52 * 0.52 * 0.52 / 3)},
    };
    for (const auto& c : cases)
    {
        Strands l{};
        l[0] = c.slot0;
        l[1] = c.slot1;
        BandSaturator s;
        // Girth 0 makes the cross-feed factor 0 and the high band a clip of 0. Both channels get
        // the same strands, so their outputs must be equal.
        const auto out = s.process(l, l, c.velocity, 0.7f, 0.0f);
        EXPECT_NEAR(out.left, c.expected, 1e-6f * (1 + std::abs(c.expected))) << c.slot0 << " " << c.slot1;
        EXPECT_EQ(out.left, out.right);
    }
}

TEST(BandSaturator, MidBandAsymmetricTanh)
{
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f})
        for (float x : {-3.0f, -1.0f, -0.3f, -1e-3f, 0.0f, 1e-3f, 0.3f, 1.0f, 3.0f})
        {
            const double expected = ReferenceSaturator::mid(x, v);
            EXPECT_NEAR(BandSaturator::saturateMidBand(x, v), expected, 1e-6) << x << " " << v;
        }
    // Velocity 1: drive 1.22 and gain 0.92 on the negative half.
    EXPECT_NEAR(BandSaturator::saturateMidBand(-1.0f, 1.0f), -std::tanh(1.22) * 0.92, 1e-6);
    EXPECT_NEAR(BandSaturator::saturateMidBand(1.0f, 1.0f), std::tanh(1.4), 1e-6);

    // Through process: slots 2, 3 and 4 add up into the mid band.
    BandSaturator s;
    Strands l{};
    l[2] = 0.1f;
    l[3] = 0.2f;
    l[4] = -0.6f;
    // 0.1 + 0.2 − 0.6 = −0.3 reaches the mid band. Depth 0 removes cross-feed, so the silent right
    // channel stays exactly 0.
    const auto out = s.process(l, Strands{}, 0.5f, 0.0f, 0.0f);
    EXPECT_NEAR(out.left, ReferenceSaturator::mid(-0.3, 0.5), 1e-6);
    EXPECT_EQ(out.right, 0.0f);
}

TEST(BandSaturator, HighBandIsAHardClipWhileGirthIsZero)
{
    BandSaturator s;
    // Give the all-passes some state first.
    for (int n = 0; n < 5; ++n)
        s.process(only(5, 0.4f * float(n)), only(6, -0.3f), 0.5f, 1.0f, 0.8f);
    // Snapshot of the all-pass state that five calls at girth 0.8 have built up.
    const auto left = s.getAllpassLeft();
    const auto right = s.getAllpassRight();
    // Values on both sides of the ±0.7 clip edges. Slots 5 and 6 carry the same x on both
    // channels, so the output is exactly the clip.
    for (float x : {-2.0f, -0.7f, -0.5f, 0.0f, 0.69f, 0.7f, 0.71f, 5.0f})
    {
        const auto out = s.process(only(5, x), only(6, x), 1.0f, 1.0f, 0.0f);
        const float clipped = std::min(0.7f, std::max(-0.7f, x));
        EXPECT_EQ(out.left, clipped) << x;
        EXPECT_EQ(out.right, clipped) << x;
    }
    EXPECT_EQ(s.getAllpassLeft(), left);
    EXPECT_EQ(s.getAllpassRight(), right);

    auto state = left;
    // A negative girth also takes the clip path, because any g ≤ 0 does, and it leaves the
    // caller's state copy unchanged.
    EXPECT_EQ(BandSaturator::saturateHighBand(0.9f, -0.5f, state), 0.7f);
    EXPECT_EQ(state, left);
}

TEST(BandSaturator, HighBandAllpassChain)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.2f, 1.2f);
    for (float g : {0.05f, 0.5f, 1.0f})
    {
        // The kernel's state and the reference array start at zero and are advanced together for
        // 500 samples at each girth.
        BandSaturator::AllpassState state{};
        double reference[6]{};
        for (int n = 0; n < 500; ++n)
        {
            const float x = dist(rng);
            const double expected = ReferenceSaturator::high(x, g, reference);
            ASSERT_NEAR(BandSaturator::saturateHighBand(x, g, state), expected, 1e-5) << g << " " << n;
            for (size_t i = 0; i < 6; ++i)
                ASSERT_NEAR(state[i], reference[i], 1e-5 * (1 + std::abs(reference[i])));
            // One stage's previous output is the next stage's previous input.
            ASSERT_EQ(state[1], state[2]);
            ASSERT_EQ(state[3], state[4]);
        }
    }
}

// The mid and high bands of each channel hear the other channel's previous output, scaled by
// girth x depth x 0.08; with depth or girth 0 there is no cross-feed.
TEST(BandSaturator, CrossFeed)
{
    // Loud left strands with signal in the mid (slot 2) and high (slot 5) bands only.
    const Strands loud = []
    {
        Strands s{};
        s[2] = 0.5f;
        s[5] = 0.4f;
        return s;
    }();
    for (float depth : {0.0f, 1.0f})
    {
        BandSaturator withHistory;
        // This first call fills the left channel's mid and high history.
        withHistory.process(loud, Strands{}, 0.5f, depth, 1.0f);
        EXPECT_NE(withHistory.getMidLeftPrev(), 0.0f);
        BandSaturator fresh;
        fresh.process(loud, Strands{}, 0.5f, depth, 1.0f);
        // Second call: silence on the left, so the left hears only the right's history (0) and the
        // right hears the left's history.
        const auto a = withHistory.process(Strands{}, Strands{}, 0.5f, depth, 1.0f);
        // A fresh reference, driven by the same two calls, gives the expected right output. That
        // output can only come from the left's previous bands times the cross-feed factor: exactly
        // 0 at depth 0, and nonzero at depth 1, where the factor is 0.08.
        ReferenceSaturator reference;
        reference.process(loud, Strands{}, 0.5f, depth, 1.0f);
        const auto expected = reference.process(Strands{}, Strands{}, 0.5f, depth, 1.0f);
        EXPECT_NEAR(a.right, expected.second, 1e-6);
        if (depth == 0.0f)
        {
            EXPECT_EQ(a.right, 0.0f);
        }
        else
        {
            EXPECT_NE(a.right, 0.0f);
        }
    }
    // Girth 0: no cross-feed either.
    BandSaturator s;
    // Depth 1 with girth 0 still gives a cross-feed factor of 0, so the right channel stays silent
    // on the next call.
    s.process(loud, Strands{}, 0.5f, 1.0f, 0.0f);
    EXPECT_EQ(s.process(Strands{}, Strands{}, 0.5f, 1.0f, 0.0f).right, 0.0f);
}

TEST(BandSaturator, ControlsOutsideTheRangeAndNotANumber)
{
    struct Case
    {
        float v, d, g, asV, asD, asG;
    };
    // Each case pairs raw controls with the in-range values they must behave as. NaN and −inf map
    // to 0, and +inf and anything above 1 map to 1.
    const Case cases[]{
        {2.0f, 3.0f, 5.0f, 1.0f, 1.0f, 1.0f}, {-1.0f, -2.0f, -3.0f, 0.0f, 0.0f, 0.0f},
        {qnan, qnan, qnan, 0.0f, 0.0f, 0.0f}, {inf, inf, inf, 1.0f, 1.0f, 1.0f},
        {-inf, 0.4f, -inf, 0.0f, 0.4f, 0.0f}, {qnan, 1.0f, 0.6f, 0.0f, 1.0f, 0.6f},
        {0.3f, qnan, 0.6f, 0.3f, 0.0f, 0.6f}, {0.3f, 0.8f, qnan, 0.3f, 0.8f, 0.0f},
    };
    std::mt19937 rng(5);
    for (const auto& c : cases)
    {
        // Two kernels get identical strands, one with the raw controls and one with the mapped
        // ones. Bit-equal outputs over 50 stateful calls show that the raw values are mapped
        // before any use.
        BandSaturator a, b;
        for (int n = 0; n < 50; ++n)
        {
            const auto l = randomStrands(rng, 1.0f);
            const auto r = randomStrands(rng, 1.0f);
            const auto x = a.process(l, r, c.v, c.d, c.g);
            const auto y = b.process(l, r, c.asV, c.asD, c.asG);
            ASSERT_EQ(x.left, y.left);
            ASSERT_EQ(x.right, y.right);
            ASSERT_TRUE(std::isfinite(x.left) && std::isfinite(x.right));
        }
    }
}

TEST(BandSaturator, ResetReturnsToTheConstructedState)
{
    std::mt19937 rng(11);
    BandSaturator used;
    for (int n = 0; n < 100; ++n)
        used.process(randomStrands(rng, 1.0f), randomStrands(rng, 1.0f), 0.7f, 0.9f, 0.8f);
    // After 100 calls at nonzero girth and depth, every history field and both all-pass arrays
    // hold nonzero values, so reset has something to clear.
    used.reset();
    EXPECT_EQ(used.getMidLeftPrev(), 0.0f);
    EXPECT_EQ(used.getMidRightPrev(), 0.0f);
    EXPECT_EQ(used.getHighLeftPrev(), 0.0f);
    EXPECT_EQ(used.getHighRightPrev(), 0.0f);
    EXPECT_EQ(used.getAllpassLeft(), BandSaturator::AllpassState{});
    EXPECT_EQ(used.getAllpassRight(), BandSaturator::AllpassState{});

    BandSaturator fresh;
    for (int n = 0; n < 20; ++n)
    {
        const auto l = randomStrands(rng, 1.0f);
        const auto r = randomStrands(rng, 1.0f);
        const auto a = used.process(l, r, 0.7f, 0.9f, 0.8f);
        const auto b = fresh.process(l, r, 0.7f, 0.9f, 0.8f);
        // Bit-equal outputs over 20 calls show that reset leaves no hidden state beyond the
        // checked fields.
        ASSERT_EQ(a.left, b.left);
        ASSERT_EQ(a.right, b.right);
    }
}

/*
 * Checks HarmonyVoicer::computeHarmonyVoicing against referenceVoicing, a double-precision
 * reimplementation that keeps its own copies of the tables, over grids of depth, girth, position
 * and order that include NaN and infinities. It also checks a set of hand-checked figures. It then
 * checks SynthEngine::quantizeHarmony against referenceQuantize, a nearest-of-13-steps search.
 * Each call to voice builds a fresh HarmonyVoicer, so no state carries from one case to the next.
 */
#include <gtest/gtest.h>

#include "engine/HarmonyVoicer.h"
#include "engine/SynthEngine.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Must equal HarmonyOrder::numSlots, which the first test asserts; every per-slot array here is
// sized by it.
constexpr int slots = 7;
const float qnan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// The voicing tables, typed here again so the reference does not share the kernel's constants.
const int orderTable[6][slots]{
    {1, 2, 3, 4, 5, 6, 7}, {1, 3, 2, 6, 4, 7, 5}, {1, 3, 5, 7, 2, 4, 6},
    {1, 7, 5, 3, 6, 4, 2}, {1, 2, 4, 6, 3, 5, 7}, {1, 5, 7, 6, 3, 2, 4},
};
// Indexed like orderTable rows; harmonyOrder(-1) and harmonyOrder(9) are expected to give the
// first and last names.
const char* const orderNames[6]{"LINEAR", "SHUFFLE", "ODD/PRIME", "UNDERTONE", "OCTAVE", "BELL"};

// Constants are the floats nearest to the decimals; the reference widens them and works in double.
const double thresholdTable[slots]{0.0, 0.15f, 0.30f, 0.45f, 0.60f, 0.75f, 0.90f};
const double slopeTable[slots]{20, 18, 15, 12, 10, 8, 6};
// Five rows that position interpolates between: 0 gives row 0, 0.25 row 1, up to 1.0 giving row 4.
// A column is a harmonic number minus one.
const double ratioTable[5][slots]{
    {1, 2, 3, 4, 5, 6, 7},   {1, 2, 3, 4, 6, 8, 12},      {1, 2, 2.4f, 3, 4, 4.8f, 6},
    {1, 3, 5, 7, 9, 11, 13}, {1, 2, 4, 5.039f, 6, 8, 16},
};

struct ReferenceVoicing
{
    // Harmonics are held as double and converted to float before they are compared.
    double gains[slots], panLeft[slots], panRight[slots], shapes[slots], ratios[slots], harmonics[slots];
};

double clamp01(double x)
{
    // NaN is tested first and becomes 0; anything else is clamped to [0, 1].
    return std::isnan(x) ? 0.0 : std::min(1.0, std::max(0.0, x));
}

// The voicing algorithm evaluated in double precision.
ReferenceVoicing referenceVoicing(float depth, float girth, float position, int order)
{
    // Out-of-range orders clamp to an end row, so -7 voices as LINEAR and 9 as BELL.
    const int o = std::min(5, std::max(0, order));
    const double g = clamp01(depth);
    // Effective spread b is girth times min(1, 2 x depth). For example, depth 0.25 with girth 1
    // gives b = 0.5, and any depth of 0.5 or more passes girth through whole.
    const double b = clamp01(girth) * clamp01(2.0 * g);
    // A NaN position counts as 0; a negative one skips the block below and leaves row 0 with t =
    // 0.
    const double c = std::isnan(position) ? 0.0 : position;
    int l = 0;
    double t = 0.0;
    if (c >= 0.0)
    {
        // Position 0.3 gives x = 1.2, so l = 1 and t = 0.2, which blends 80% of row 1 with 20% of
        // row 2. At 1.0 or above, including +inf, x = 4 would read past row 4, so l = 3 and t = 1
        // are used, which lands exactly on row 4.
        const double x = std::min(c, 1.0) * 4.0;
        l = static_cast<int>(std::floor(x));
        if (l < 4)
            t = x - l;
        else
        {
            l = 3;
            t = 1.0;
        }
    }
    const double pi = 3.14159265358979323846;
    const double detune[slots]{0, 0, 0.015f, 0, -0.018f, 0, 0.045f};
    const double farLeft[slots]{0, 0, 1, 0, 0, 0, 1};
    const double farRight[slots]{0, 0, 0, 0, 1, 0, 0};
    const double centre = 0.707f;

    ReferenceVoicing v{};
    double r[slots];
    for (int i = 0; i < slots; ++i)
    {
        const int m = orderTable[o][i];
        v.harmonics[i] = m;
        // A logistic in depth, rising past each slot's threshold. At depth 0.2, slot 0 gives
        // 1/(e^-4 + 1) = 0.982 and slot 1 gives 1/(e^-0.9 + 1) = 0.711; their ratio of 1.381
        // survives normalisation as 0.800 / 0.579.
        r[i] = 1.0 / (std::exp((g - thresholdTable[i]) * -slopeTable[i]) + 1.0);
        if (i == 0)
        {
            // The fundamental stays centred at 0.707 on both sides, unshaped, at ratio 1, whatever
            // the spread.
            v.panLeft[i] = v.panRight[i] = centre;
            v.shapes[i] = 0;
            v.ratios[i] = 1;
            continue;
        }
        // Linear interpolation for harmonic m between row l and row l + 1.
        const double w = ratioTable[l][m - 1] + (ratioTable[l + 1][m - 1] - ratioTable[l][m - 1]) * t;
        // Odd slots get a constant-power pan. With b = 0, a = 0 and the angle is pi/4, so both
        // sides are 0.70710677 rather than 0.707. With b = 1, slot 1 has a = -sin(pi/12 + 0.08) =
        // -0.335, which gives left 0.867 and right 0.499.
        if (i % 2 == 1)
        {
            v.shapes[i] = 2 * b;
            v.ratios[i] = w;
            const double a = std::min(1.0, std::max(-1.0, -b * std::sin(i * pi / 12 + double(0.08f) * b)));
            const double angle = (a + 1) * pi / 4;
            v.panLeft[i] = std::cos(angle);
            v.panRight[i] = std::sin(angle);
        }
        else
        {
            // Even slots get shape 3b, a detune scaled by b, and a linear pan from centre toward
            // their far side. At b = 0.5, slot 2 goes to left 0.854 and right 0.354.
            v.shapes[i] = 3 * b;
            v.ratios[i] = w + detune[i] * b;
            v.panLeft[i] = (farLeft[i] - centre) * b + centre;
            v.panRight[i] = (farRight[i] - centre) * b + centre;
        }
        // Below depth 0.02 the upper slots fall silent, and their ratio and shape reset. Pans are
        // not reset, and r[0] alone remains, so gain 0 normalises to exactly 1.
        if (g < double(0.02f))
        {
            v.ratios[i] = m;
            v.shapes[i] = 0;
            r[i] = 0;
        }
    }
    // Normalises the gains so their squares sum to 1. The sum is never zero, because r[0] is at
    // least 0.5 for any clamped depth.
    double sum = 0;
    for (double x : r)
        sum += x * x;
    for (int i = 0; i < slots; ++i)
        v.gains[i] = r[i] / std::sqrt(sum);
    return v;
}

void expectNear(double expected, float actual, const std::string& what)
{
    // An absolute term covers values near zero, such as silent gains; a relative term covers
    // ratios up to 16.
    EXPECT_NEAR(expected, actual, 3e-6 + 3e-6 * std::abs(expected)) << what;
}

HarmonyVoicing voice(float depth, float girth, float position, int order)
{
    return HarmonyVoicer{}.computeHarmonyVoicing(depth, girth, position, order);
}

std::string describe(float d, float g, float c, int o)
{
    return "depth " + std::to_string(d) + " girth " + std::to_string(g) + " position " + std::to_string(c) +
           " order " + std::to_string(o);
}
} // namespace

TEST(HarmonyOrder, NamesAndSequencesAreTheKnownTable)
{
    ASSERT_EQ(HarmonyOrder::numOrders, 6);
    ASSERT_EQ(HarmonyOrder::numSlots, 7);
    for (int o = 0; o < 6; ++o)
    {
        EXPECT_STREQ(harmonyOrders[size_t(o)].name, orderNames[o]);
        EXPECT_STREQ(harmonyOrder(o).name, orderNames[o]);
        for (int i = 0; i < slots; ++i)
            EXPECT_EQ(harmonyOrders[size_t(o)].harmonics[size_t(i)], orderTable[o][i]) << o << " " << i;
        EXPECT_EQ(harmonyOrders[size_t(o)].harmonics[0], 1);
    }
    EXPECT_STREQ(harmonyOrder(-1).name, "LINEAR");
    EXPECT_STREQ(harmonyOrder(9).name, "BELL");
}

// Every field against the double-precision evaluation across the limits of every control.
TEST(HarmonyVoicer, MatchesDoublePrecisionReferenceAcrossControls)
{
    // Depths straddle 0.02 and each slot threshold, and include values outside 0..1 as well as NaN
    // and infinities.
    const std::vector<float> depths{-0.5f, 0.0f,  0.01f, 0.0199f, 0.02f, 0.021f, 0.05f, 0.15f,
                                    0.2f,  0.25f, 0.3f,  0.45f,   0.5f,  0.6f,   0.75f, 0.9f,
                                    0.99f, 1.0f,  1.5f,  qnan,    inf,   -inf};
    const std::vector<float> girths{-1.0f, 0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f, 2.0f, qnan, inf};
    const std::vector<float> positions{-0.5f, -0.0001f, 0.0f, 0.1f,  0.2499f, 0.25f, 0.3f, 0.4f, 0.5f, 0.6f,
                                       0.7f,  0.75f,    0.8f, 0.99f, 1.0f,    1.01f, 1.5f, qnan, inf,  -inf};
    const std::vector<int> orders{-7, -1, 0, 1, 2, 3, 4, 5, 6, 9};

    // Counting the cases shows that every combination ran: 22 x 10 x 20 x 10 = 44000.
    int cases = 0;
    for (float d : depths)
        for (float g : girths)
            for (float c : positions)
                for (int o : orders)
                {
                    const auto actual = voice(d, g, c, o);
                    const auto expected = referenceVoicing(d, g, c, o);
                    const auto what = describe(d, g, c, o);
                    double sumOfSquares = 0;
                    for (int i = 0; i < slots; ++i)
                    {
                        const auto slot = what + " slot " + std::to_string(i);
                        expectNear(expected.gains[i], actual.gains[i], "gain " + slot);
                        expectNear(expected.panLeft[i], actual.pans[i][0], "pan left " + slot);
                        expectNear(expected.panRight[i], actual.pans[i][1], "pan right " + slot);
                        expectNear(expected.shapes[i], actual.shapes[i], "shape " + slot);
                        expectNear(expected.ratios[i], actual.ratios[i], "ratio " + slot);
                        EXPECT_EQ(float(expected.harmonics[i]), actual.harmonics[i]) << slot;
                        sumOfSquares += double(actual.gains[i]) * actual.gains[i];
                    }
                    // Checks the normalisation on the kernel's own float gains, not the
                    // reference's.
                    EXPECT_NEAR(sumOfSquares, 1.0, 1e-6) << what;
                    // Stops at the first failing combination so that one fault does not flood the
                    // output with thousands of messages.
                    if (::testing::Test::HasFailure())
                        return;
                    ++cases;
                }
    EXPECT_EQ(cases, 22 * 10 * 20 * 10);
}

// Below depth 0.02 only the fundamental sounds, whatever the position.
TEST(HarmonyVoicer, DepthBelowTwoHundredthsLeavesOnlyTheFundamental)
{
    for (float depth : {-1.0f, 0.0f, 0.01f, 0.0199f})
        for (float position : {0.0f, 0.3f, 0.5f, 1.0f})
            for (float girth : {0.0f, 1.0f})
                for (int order = 0; order < 6; ++order)
                {
                    const auto v = voice(depth, girth, position, order);
                    EXPECT_EQ(v.gains[0], 1.0f);
                    EXPECT_EQ(v.ratios[0], 1.0f);
                    for (int i = 1; i < slots; ++i)
                    {
                        EXPECT_EQ(v.gains[i], 0.0f);
                        EXPECT_EQ(v.shapes[i], 0.0f);
                        EXPECT_EQ(v.ratios[i], float(orderTable[order][i]));
                    }
                }
    const auto oddPrime = voice(0.0f, 0.7f, 0.9f, 2);
    const float expected[slots]{1, 3, 5, 7, 2, 4, 6};
    for (int i = 0; i < slots; ++i)
        EXPECT_EQ(oddPrime.ratios[i], expected[i]);

    // The pans follow the effective spread b = girth x 2 x depth even here.
    const auto v = voice(0.01f, 1.0f, 0.0f, 0);
    const auto r = referenceVoicing(0.01f, 1.0f, 0.0f, 0);
    // At depth 0.01, b = 1 x 0.02 = 0.02, so slot 2 has already moved slightly off centre even
    // though its gain is zero.
    EXPECT_NE(v.pans[2][0], 0.707f);
    for (int i = 0; i < slots; ++i)
    {
        expectNear(r.panLeft[i], v.pans[i][0], "pan left");
        expectNear(r.panRight[i], v.pans[i][1], "pan right");
    }
}

TEST(HarmonyVoicer, KnownFiguresAtDepthPointTwo)
{
    const auto v = voice(0.2f, 0.0f, 0.0f, 0);
    // Girth 0 here means b = 0, so every ratio is its plain harmonic and no slot is detuned.
    const float gains[slots]{0.800f, 0.579f, 0.149f, 0.039f, 0.015f, 0.010f, 0.012f};
    for (int i = 0; i < slots; ++i)
    {
        EXPECT_NEAR(v.gains[i], gains[i], 0.0006f) << i;
        EXPECT_EQ(v.ratios[i], float(i + 1));
        EXPECT_EQ(v.shapes[i], 0.0f);
        const float centre = i % 2 == 1 ? 0.70710677f : 0.707f;
        EXPECT_EQ(v.pans[i][0], centre) << i;
        EXPECT_EQ(v.pans[i][1], centre) << i;
    }
    // Slot 6 has the higher threshold but the shallower slope: e^4.2 against e^4.4 gives r6 =
    // 0.0148 above r5 = 0.0121.
    EXPECT_GT(v.gains[6], v.gains[5]);
}

TEST(HarmonyVoicer, KnownFiguresAtFullDepthInEveryOrder)
{
    // Gains depend on slot index, not harmonic number, so one row serves all six orders.
    const float gains[slots]{0.403f, 0.403f, 0.403f, 0.403f, 0.396f, 0.355f, 0.260f};
    for (int order = 0; order < 6; ++order)
    {
        const auto v = voice(1.0f, 0.0f, 0.0f, order);
        for (int i = 0; i < slots; ++i)
        {
            EXPECT_NEAR(v.gains[i], gains[i], 0.0006f) << order << " " << i;
            EXPECT_EQ(v.harmonics[i], float(orderTable[order][i]));
            EXPECT_EQ(v.ratios[i], float(orderTable[order][i]));
        }
    }
}

TEST(HarmonyVoicer, KnownFiguresAtFullSpread)
{
    const float left[slots]{0.707f, 0.867f, 1.0f, 0.983f, 0.0f, 1.0f, 1.0f};
    const float right[slots]{0.707f, 0.499f, 0.0f, 0.186f, 1.0f, 0.013f, 0.0f};
    const float shapes[slots]{0, 2, 3, 2, 3, 2, 3};
    // These are the detunes at b = 1: 3 + 0.015, 5 - 0.018 and 7 + 0.045. Every depth in the loop
    // gives b = 1.
    const float ratios[slots]{1, 2, 3.015f, 4, 4.982f, 6, 7.045f};
    for (float depth : {0.5f, 0.7f, 1.0f})
    {
        const auto v = voice(depth, 1.0f, 0.0f, 0);
        for (int i = 0; i < slots; ++i)
        {
            EXPECT_NEAR(v.pans[i][0], left[i], 0.0006f) << i;
            EXPECT_NEAR(v.pans[i][1], right[i], 0.0006f) << i;
            EXPECT_EQ(v.shapes[i], shapes[i]) << i;
            EXPECT_NEAR(v.ratios[i], ratios[i], 1e-6f) << i;
        }
    }
}

TEST(HarmonyVoicer, HalfEffectiveSpreadAtDepthAQuarter)
{
    // Depth 0.25 halves the spread to b = 0.5, giving shapes 2b = 1 and 3b = 1.5.
    const auto v = voice(0.25f, 1.0f, 0.0f, 0);
    EXPECT_EQ(v.shapes[1], 1.0f);
    EXPECT_EQ(v.shapes[2], 1.5f);
    EXPECT_NEAR(v.pans[2][0], 0.854f, 0.0006f);
    EXPECT_NEAR(v.pans[2][1], 0.354f, 0.0006f);
}

TEST(HarmonyVoicer, BellAtPositionOneWithFullSpread)
{
    const auto v = voice(1.0f, 1.0f, 1.0f, 5);
    // BELL maps its slots to harmonics 1,5,7,6,3,2,4, which read 1,6,16,8,4,2,5.039 from row 4.
    // The even slots then add their detunes: 16.015, 3.982 and 5.084.
    const float ratios[slots]{1, 6, 16.015f, 8, 3.982f, 2, 5.084f};
    for (int i = 0; i < slots; ++i)
        EXPECT_NEAR(v.ratios[i], ratios[i], 2e-6f) << i;
}

// Positions on a row give that row exactly; outside 0..1 the end rows.
TEST(HarmonyVoicer, RatioRowsAreHitExactly)
{
    struct Case
    {
        float position;
        int row;
    };
    // Girth 0 removes the detune, so a position on a row must give that row's values exactly, with
    // no interpolation error.
    const Case cases[]{{-3.0f, 0}, {-0.01f, 0}, {0.0f, 0}, {0.25f, 1}, {0.5f, 2},
                       {0.75f, 3}, {1.0f, 4},   {1.2f, 4}, {50.0f, 4}, {inf, 4}};
    const float rows[5][slots]{
        {1, 2, 3, 4, 5, 6, 7},   {1, 2, 3, 4, 6, 8, 12},      {1, 2, 2.4f, 3, 4, 4.8f, 6},
        {1, 3, 5, 7, 9, 11, 13}, {1, 2, 4, 5.039f, 6, 8, 16},
    };
    for (const auto& c : cases)
        for (int order = 0; order < 6; ++order)
        {
            const auto v = voice(1.0f, 0.0f, c.position, order);
            for (int i = 0; i < slots; ++i)
                EXPECT_EQ(v.ratios[i], rows[c.row][orderTable[order][i] - 1])
                    << "position " << c.position << " order " << order << " slot " << i;
        }
}

TEST(HarmonyVoicer, OrderIndexOutsideTheRangeIsClamped)
{
    const auto low = voice(0.8f, 0.4f, 0.3f, -1);
    const auto linear = voice(0.8f, 0.4f, 0.3f, 0);
    const auto high = voice(0.8f, 0.4f, 0.3f, 9);
    const auto bell = voice(0.8f, 0.4f, 0.3f, 5);
    for (int i = 0; i < slots; ++i)
    {
        EXPECT_EQ(low.ratios[i], linear.ratios[i]);
        EXPECT_EQ(low.harmonics[i], linear.harmonics[i]);
        EXPECT_EQ(high.ratios[i], bell.ratios[i]);
        EXPECT_EQ(high.harmonics[i], bell.harmonics[i]);
    }
}

// The gains depend on depth alone, the shapes and pans on the effective spread alone.
TEST(HarmonyVoicer, GainsIgnorePositionAndOrder)
{
    // Position 0.1 with LINEAR is the baseline; every order at position 0.9 must match it bit for
    // bit.
    const auto a = voice(0.6f, 0.3f, 0.1f, 0);
    for (int order = 0; order < 6; ++order)
    {
        const auto b = voice(0.6f, 0.3f, 0.9f, order);
        for (int i = 0; i < slots; ++i)
        {
            EXPECT_EQ(a.gains[i], b.gains[i]);
            EXPECT_EQ(a.shapes[i], b.shapes[i]);
            EXPECT_EQ(a.pans[i][0], b.pans[i][0]);
            EXPECT_EQ(a.pans[i][1], b.pans[i][1]);
        }
    }
}

TEST(HarmonyVoicer, NotANumberControlsCountAsZero)
{
    // A NaN depth clamps to 0, which is below 0.02, so only the fundamental should sound.
    const auto a = voice(qnan, qnan, qnan, 3);
    const auto b = voice(0.0f, 0.0f, 0.0f, 3);
    const auto c = voice(0.7f, qnan, 0.6f, 1);
    const auto d = voice(0.7f, 0.0f, 0.6f, 1);
    const auto e = voice(0.7f, 0.5f, qnan, 2);
    const auto f = voice(0.7f, 0.5f, 0.0f, 2);
    for (int i = 0; i < slots; ++i)
    {
        EXPECT_EQ(a.gains[i], b.gains[i]);
        EXPECT_EQ(a.ratios[i], b.ratios[i]);
        EXPECT_EQ(c.pans[i][0], d.pans[i][0]);
        EXPECT_EQ(c.shapes[i], d.shapes[i]);
        EXPECT_EQ(e.ratios[i], f.ratios[i]);
        EXPECT_TRUE(std::isfinite(a.gains[i]) && std::isfinite(c.pans[i][1]) && std::isfinite(e.ratios[i]));
    }
}

// --- SynthEngine::quantizeHarmony ---------------------------------------------------------------

namespace
{
// The twelfths of 0..1 rounded to four decimals; quantizeHarmony must return these exact floats.
const float steps[13]{0.0f,    0.0833f, 0.1667f, 0.25f,   0.3333f, 0.4167f, 0.5f,
                      0.5833f, 0.6667f, 0.75f,   0.8333f, 0.9167f, 1.0f};

// The nearest step by exact distance, the lower one on a tie.
float referenceQuantize(float x)
{
    // NaN becomes 0 and then the input is clamped to [0, 1], so -inf gives step 0 and +inf gives
    // step 1.
    const double a = std::isnan(x) ? 0.0 : std::min(1.0, std::max(0.0, double(x)));
    int best = 0;
    // The strict less-than keeps the earlier, lower step when two distances tie.
    for (int k = 1; k < 13; ++k)
        if (std::abs(double(steps[k]) - a) < std::abs(double(steps[best]) - a))
            best = k;
    return steps[best];
}
} // namespace

TEST(QuantizeHarmony, KnownCases)
{
    struct Case
    {
        float input;
        float expected;
    };
    const Case cases[]{
        {-0.3f, 0.0f},   {1.7f, 1.0f},     {0.04f, 0.0f},          {1.0f / 12.0f, 0.0833f},
        {0.3f, 0.3333f}, {0.96f, 1.0f},    {0.0833f * 0.5f, 0.0f}, {-inf, 0.0f},
        {inf, 1.0f},     {qnan, 0.0f},     {-0.0f, 0.0f},          {0.5f, 0.5f},
        {0.54f, 0.5f},   {0.55f, 0.5833f}, {2.0f / 3.0f, 0.6667f}, {0.999f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SynthEngine::quantizeHarmony(c.input), c.expected) << c.input;
}

TEST(QuantizeHarmony, EveryStepMapsToItself)
{
    for (float s : steps)
        EXPECT_EQ(SynthEngine::quantizeHarmony(s), s);
}

// Around each of the 12 midpoints: just above gives the upper step, at or just below the lower.
TEST(QuantizeHarmony, MidpointsAndTies)
{
    for (int k = 0; k < 12; ++k)
    {
        const double mid = (double(steps[k]) + double(steps[k + 1])) / 2.0; // exact in double
        float above = float(mid);
        // Walks to the nearest float strictly above the midpoint, in case float(mid) rounded down
        // onto it or below it.
        while (double(above) <= mid)
            above = std::nextafter(above, 2.0f);
        float below = float(mid);
        while (double(below) >= mid)
            below = std::nextafter(below, -1.0f);
        EXPECT_EQ(SynthEngine::quantizeHarmony(above), steps[k + 1]) << k;
        EXPECT_EQ(SynthEngine::quantizeHarmony(below), steps[k]) << k;
        // A true tie exists only when the midpoint itself is representable as a float.
        if (double(float(mid)) == mid)
            EXPECT_EQ(SynthEngine::quantizeHarmony(float(mid)), steps[k]) << "tie " << k;
    }
    // Half of 0.0833f is exact, as asserted next, so it is a real tie between 0 and 0.0833; the
    // tie must go to 0.
    const float half = 0.0833f * 0.5f;
    EXPECT_EQ(double(half) * 2.0, double(0.0833f));
    EXPECT_EQ(SynthEngine::quantizeHarmony(half), 0.0f);
    EXPECT_EQ(SynthEngine::quantizeHarmony(std::nextafter(half, 1.0f)), 0.0833f);
}

TEST(QuantizeHarmony, DenseSweepMatchesReference)
{
    // Steps of 1e-5 from -0.02 to 1.22 give 124001 points, covering both clamps. The ASSERT stops
    // at the first mismatch.
    for (int n = -2000; n <= 122000; ++n)
    {
        const float x = float(n) * 1e-5f;
        ASSERT_EQ(SynthEngine::quantizeHarmony(x), referenceQuantize(x)) << x;
    }
}

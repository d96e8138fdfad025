/*
 * Tests SpreadAllpass, a stereo cascade of four first-order allpass stages whose coefficients are
 * swept by four slow sine LFOs, against two models kept here. ReferenceSpread evaluates the
 * filters in double to bound the kernel's float error. ScalarSpread repeats the float steps one at
 * a time, so outputs, phases and filter state must match bit for bit, even with subnormal,
 * infinite and NaN input. The remaining tests pin prepare, reset and zero-count behaviour, the
 * allpass property of the impulse response and how reset clears non-finite state.
 */
#include <gtest/gtest.h>

#include "engine/FastMath.h"
#include "engine/SpreadAllpass.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Start phases at quarter turns, held as the float values the kernel is expected to store exactly.
const float startPhases[4]{0.0f, 1.5707963f, 3.1415927f, 4.712389f};
const float angularRates[4]{0.50265485f, 0.5843363f, 0.6723009f, 0.75398225f};
// Centre coefficient of each stage; the LFO swings it by ±0.015, so |a| never exceeds 0.695 and
// every stage stays stable.
const double centres[4]{0.42, -0.15, 0.68, -0.33};

// The spread in double: the LFO phases are float state as the kernel keeps them (their rounding
// is part of the design); the coefficients and the filters are evaluated in double.
struct ReferenceSpread
{
    float phases[4], increments[4];
    // Per stage and channel: [0] holds the previous input and [1] the previous output.
    double left[4][2]{}, right[4][2]{};

    explicit ReferenceSpread(double sampleRate)
    {
        for (int s = 0; s < 4; ++s)
        {
            phases[s] = startPhases[s];
            // Divided in float, in the same form the prepare test demands of the kernel, so the
            // increments are equal bit for bit.
            increments[s] = angularRates[s] / float(sampleRate);
        }
    }

    void process(std::vector<float>& l, std::vector<float>& r)
    {
        for (size_t n = 0; n < l.size(); ++n)
        {
            double x = l[n], y = r[n];
            for (int s = 0; s < 4; ++s)
            {
                // Each LFO advances before its coefficient is used, and a single subtraction of
                // float 2π keeps the phase in [0, 2π) as long as an increment stays below 2π.
                phases[s] += increments[s];
                if (phases[s] >= 6.2831855f)
                    phases[s] -= 6.2831855f;
                const double a = std::sin(double(phases[s])) * 0.015 + centres[s];
                // First-order allpass y = x[n-1] - a·x[n] + a·y[n-1]; each stage's output is the
                // next stage's input.
                const double outL = left[s][0] - a * x + a * left[s][1];
                left[s][0] = x;
                left[s][1] = outL;
                x = outL;
                const double outR = right[s][0] - a * y + a * right[s][1];
                right[s][0] = y;
                right[s][1] = outR;
                y = outR;
            }
            // Rounded back to float only after all four stages.
            l[n] = float(x);
            r[n] = float(y);
        }
    }
};

// The kernel's own arithmetic in plain scalar steps: the four coefficients from one four-lane sine,
// then each stage on the left and then on the right, previousInput - a x + a previousOutput.
struct ScalarSpread
{
    // Float centres, so the coefficient sum is formed in float as the kernel forms it.
    float phases[4], increments[4], centres[4]{0.42f, -0.15f, 0.68f, -0.33f};
    SpreadAllpass::StageState left[4]{}, right[4]{};

    explicit ScalarSpread(double sampleRate)
    {
        for (int s = 0; s < 4; ++s)
        {
            phases[s] = startPhases[s];
            increments[s] = angularRates[s] / float(sampleRate);
        }
    }

    void process(std::vector<float>& l, std::vector<float>& r)
    {
        using fastmath::FloatBatch;
        for (size_t n = 0; n < l.size(); ++n)
        {
            for (int s = 0; s < 4; ++s)
            {
                phases[s] += increments[s];
                if (phases[s] >= 6.2831855f)
                    phases[s] -= 6.2831855f;
            }
            // All four coefficients come from one four-lane fastmath::sin, evaluated only after
            // every phase has advanced.
            float a[4];
            (fastmath::sin(FloatBatch::load_unaligned(phases)) * FloatBatch(0.015f) +
             FloatBatch::load_unaligned(centres))
                .store_unaligned(a);
            for (int s = 0; s < 4; ++s)
            {
                // Within each stage the left channel goes first and then the right, in float and
                // in this operand order.
                const float yl = left[s].previousInput - a[s] * l[n] + a[s] * left[s].previousOutput;
                // The state is written before the sample is overwritten, because it has to keep
                // this stage's input.
                left[s] = {l[n], yl};
                l[n] = yl;
                const float yr = right[s].previousInput - a[s] * r[n] + a[s] * right[s].previousOutput;
                right[s] = {r[n], yr};
                r[n] = yr;
            }
        }
    }
};

// Identical bits, any NaN matching any other: which NaN an operation with two passes on depends
// on the operand order the compiler picks for a commutative operation.
bool sameValue(float a, float b)
{
    // Bitwise comparison also tells +0 from -0, which an ordinary == would treat as equal.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

std::vector<float> noise(std::mt19937& rng, size_t n, float amplitude)
{
    // The caller's generator carries its sequence from one call to the next, so successive blocks
    // differ.
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}
} // namespace

TEST(SpreadAllpass, ConstructedValues)
{
    SpreadAllpass s;
    // A kernel that was never prepared reports 44100 and holds zero phases, increments and state.
    EXPECT_EQ(s.getSampleRate(), 44100.0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s.getPhases()[size_t(i)], 0.0f);
        EXPECT_EQ(s.getIncrements()[size_t(i)], 0.0f);
        EXPECT_EQ(s.getLeftState()[size_t(i)].previousInput, 0.0f);
        EXPECT_EQ(s.getRightState()[size_t(i)].previousOutput, 0.0f);
    }
}

TEST(SpreadAllpass, PrepareSetsIncrementsAndStartPhases)
{
    for (double rate : {44100.0, 48000.0, 176400.0, 192000.0, 768000.0})
    {
        SpreadAllpass s;
        s.prepare(rate);
        EXPECT_EQ(s.getSampleRate(), rate);
        const double hz[4]{0.08, 0.093, 0.107, 0.12};
        for (int i = 0; i < 4; ++i)
        {
            // Exact equality requires prepare to divide in float, as angularRates[i] / float(rate)
            // does; the next check ties the rates to their frequencies within one part in a
            // million.
            EXPECT_EQ(s.getIncrements()[size_t(i)], angularRates[i] / float(rate));
            EXPECT_NEAR(s.getIncrements()[size_t(i)], 2 * M_PI * hz[i] / rate,
                        1e-6 * 2 * M_PI * hz[i] / rate);
            EXPECT_EQ(s.getPhases()[size_t(i)], startPhases[i]);
        }
    }
}

TEST(SpreadAllpass, MatchesDoublePrecisionReference)
{
    std::mt19937 rng(3);
    // At 8 Hz one LFO turn takes 67 to 100 samples (2π / (0.754 / 8) ≈ 67), so the phases wrap
    // many times within the longer blocks.
    for (double rate : {44100.0, 192000.0, 8.0})
    {
        SpreadAllpass kernel;
        kernel.prepare(rate);
        ReferenceSpread reference(rate);
        // The same kernel and reference run through every block length, so state and phases must
        // carry across block boundaries.
        for (int block : {1, 7, 64, 512, 4096})
        {
            auto l = noise(rng, size_t(block), 1.0f);
            auto r = noise(rng, size_t(block), 0.5f);
            auto refL = l, refR = r;
            kernel.process(l.data(), r.data(), block);
            reference.process(refL, refR);
            for (size_t n = 0; n < l.size(); ++n)
            {
                ASSERT_NEAR(l[n], refL[n], 1e-5) << rate << " " << block << " " << n;
                ASSERT_NEAR(r[n], refR[n], 1e-5) << rate << " " << block << " " << n;
            }
            for (int s = 0; s < 4; ++s)
            {
                // Phases are compared exactly, because both sides accumulate them in float by the
                // same steps; they must also stay within [0, 2π).
                ASSERT_EQ(kernel.getPhases()[size_t(s)], reference.phases[s]);
                ASSERT_GE(kernel.getPhases()[size_t(s)], 0.0f);
                ASSERT_LT(kernel.getPhases()[size_t(s)], 6.2831855f);
            }
        }
    }
}

// Against the scalar steps bit for bit, so that neither a channel crossing into the other nor a
// reordered stage passes: the channels differ, the blocks vary in length and the last ones carry
// non-finite samples (first on one channel only), at rates from slow to wrapping every few dozen
// samples.
TEST(SpreadAllpass, MatchesTheScalarStepsBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(11);
    // At 5 Hz the increments are about 0.10 to 0.15 rad, which gives a wrap every 42 to 63
    // samples.
    for (double rate : {44100.0, 192000.0, 5.0})
    {
        SpreadAllpass kernel;
        kernel.prepare(rate);
        ScalarSpread scalar(rate);
        // Blocks 4, 6, 7 and 8 below receive the special samples; r[299] is the last sample of the
        // 300-sample block.
        const int blocks[]{1, 2, 3, 64, 509, 2048, 17, 300, 40};
        for (size_t b = 0; b < std::size(blocks); ++b)
        {
            auto l = noise(rng, size_t(blocks[b]), 1.0f);
            // The right channel has a quarter of the left's amplitude, so swapped channels show in
            // the values.
            auto r = noise(rng, size_t(blocks[b]), 0.25f);
            if (b == 4)
                r[100] = 1e-40f; // subnormal
            if (b == 6)
                l[5] = inf;
            if (b == 7)
                r[299] = -inf;
            // NaN reaches the left channel at its first sample and the right one only at sample
            // 20, so the two channels are poisoned at different times.
            if (b == 8)
                l[0] = r[20] = nan;
            auto expectedL = l, expectedR = r;
            kernel.process(l.data(), r.data(), blocks[b]);
            scalar.process(expectedL, expectedR);
            for (size_t n = 0; n < l.size(); ++n)
            {
                // sameValue, not ASSERT_EQ, because NaN never compares equal to itself.
                ASSERT_PRED2(sameValue, l[n], expectedL[n]) << rate << " " << b << " " << n;
                ASSERT_PRED2(sameValue, r[n], expectedR[n]) << rate << " " << b << " " << n;
            }
            for (size_t s = 0; s < 4; ++s)
            {
                ASSERT_PRED2(sameValue, kernel.getPhases()[s], scalar.phases[s]) << s;
                ASSERT_PRED2(sameValue, kernel.getLeftState()[s].previousInput, scalar.left[s].previousInput);
                ASSERT_PRED2(sameValue, kernel.getLeftState()[s].previousOutput,
                             scalar.left[s].previousOutput);
                ASSERT_PRED2(sameValue, kernel.getRightState()[s].previousInput,
                             scalar.right[s].previousInput);
                ASSERT_PRED2(sameValue, kernel.getRightState()[s].previousOutput,
                             scalar.right[s].previousOutput);
            }
        }
        // The NaN fed in the last block remains in the final recursive state of both cascades:
        // process does not clear it.
        EXPECT_TRUE(std::isnan(kernel.getLeftState()[3].previousOutput));
        EXPECT_TRUE(std::isnan(kernel.getRightState()[3].previousOutput));
    }
}

// The impulse response's first sample is the product of the four -a, and its energy is 1.
TEST(SpreadAllpass, EachStageIsAnAllpass)
{
    SpreadAllpass s;
    s.prepare(192000.0);
    std::vector<float> l(20000, 0.0f), r(20000, 0.0f);
    l[0] = 1.0f;
    r[0] = -2.0f;
    s.process(l.data(), r.data(), int(l.size()));
    // With zero state each stage's first output is -a·x, so the first sample is x times the
    // product of the four -a, taken at the phase reached after one increment.
    double first = 1;
    for (int i = 0; i < 4; ++i)
    {
        // The phase sum is formed in float and then widened, as the kernel forms it.
        const double phase = double(startPhases[i] + angularRates[i] / 192000.0f);
        first *= -(std::sin(phase) * 0.015 + centres[i]);
    }
    EXPECT_NEAR(l[0], first, 1e-6);
    // The right channel's input is -2, so both the expected value and the tolerance double.
    EXPECT_NEAR(r[0], -2 * first, 2e-6);
    // An allpass keeps all the energy: the squared impulse response over the 20000 samples must
    // sum to the input's 1 within 1e-4.
    double energy = 0;
    for (size_t n = 0; n < l.size(); ++n)
    {
        energy += double(l[n]) * l[n];
        ASSERT_NEAR(r[n], -2.0f * l[n],
                    1e-6f * std::abs(l[n]) + 1e-35f); // same coefficients on both channels
    }
    EXPECT_NEAR(energy, 1.0, 1e-4);
}

TEST(SpreadAllpass, ZerosStayZerosWhileTheLfosAdvance)
{
    SpreadAllpass s;
    s.prepare(176400.0);
    std::vector<float> l(1000, 0.0f), r(1000, 0.0f);
    // With zero input every term is a zero sample or a zero state times a coefficient, so the
    // output stays exactly zero.
    s.process(l.data(), r.data(), 1000);
    for (size_t n = 0; n < l.size(); ++n)
    {
        ASSERT_EQ(l[n], 0.0f);
        ASSERT_EQ(r[n], 0.0f);
    }
    for (int i = 0; i < 4; ++i)
    {
        // Repeats the kernel's float additions; at 176400 Hz 1000 increments add less than 0.005
        // rad, so no phase reaches 2π and none wraps.
        float expected = startPhases[i];
        for (int n = 0; n < 1000; ++n)
            expected += angularRates[i] / 176400.0f;
        EXPECT_EQ(s.getPhases()[size_t(i)], expected);
        // The float accumulation drifts from the exact count x increment by a few 1e-5 here.
        EXPECT_NEAR(s.getPhases()[size_t(i)], startPhases[i] + 1000.0 * angularRates[i] / 176400.0, 1e-4);
    }
}

TEST(SpreadAllpass, CountOfZeroOrLessDoesNothing)
{
    SpreadAllpass s;
    s.prepare(48000.0);
    float l[2]{0.25f, 0.5f}, r[2]{-0.25f, 1.0f};
    // Zero and negative counts leave the samples, the phases and the state untouched.
    for (int count : {0, -1, -100})
    {
        s.process(l, r, count);
        EXPECT_EQ(l[0], 0.25f);
        EXPECT_EQ(r[1], 1.0f);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s.getPhases()[size_t(i)], startPhases[i]);
    }
    // With a count of zero no pointer is read, so null pointers are accepted.
    s.process(nullptr, nullptr, 0);
}

TEST(SpreadAllpass, ResetRestoresStartPhasesAndClearsState)
{
    SpreadAllpass s;
    s.prepare(10.0); // fast LFOs, so the phases wrap many times
    std::mt19937 rng(8);
    auto l = noise(rng, 3333, 1.0f), r = noise(rng, 3333, 1.0f);
    s.process(l.data(), r.data(), int(l.size()));
    // Kept to show that reset leaves the rate-derived increments alone.
    const auto increments = s.getIncrements();
    s.reset();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(s.getPhases()[size_t(i)], startPhases[i]);
        EXPECT_EQ(s.getLeftState()[size_t(i)].previousInput, 0.0f);
        EXPECT_EQ(s.getLeftState()[size_t(i)].previousOutput, 0.0f);
        EXPECT_EQ(s.getRightState()[size_t(i)].previousInput, 0.0f);
        EXPECT_EQ(s.getRightState()[size_t(i)].previousOutput, 0.0f);
    }
    EXPECT_EQ(s.getIncrements(), increments);
    EXPECT_EQ(s.getSampleRate(), 10.0);

    // After a reset it behaves as freshly prepared.
    SpreadAllpass fresh;
    fresh.prepare(10.0);
    auto a = noise(rng, 100, 1.0f);
    // a and b go through the reset kernel and c and d through the fresh one, all starting from the
    // same noise.
    auto b = a, c = a, d = a;
    s.process(a.data(), b.data(), 100);
    fresh.process(c.data(), d.data(), 100);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
}

// Nothing replaces a non-finite sample: it passes into the state, and the
// engine's silent reset clears it.
TEST(SpreadAllpass, NonFiniteInputIsClearedByReset)
{
    SpreadAllpass s;
    s.prepare(192000.0);
    float l[4]{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
    float r[4]{std::numeric_limits<float>::infinity(), 0, 0, 0};
    // The NaN and the infinity enter the filter state here.
    s.process(l, r, 4);
    // Reset wipes the poisoned state, so the zeros that follow come out as exact zeros rather than
    // NaN.
    s.reset();
    float zl[64]{}, zr[64]{};
    s.process(zl, zr, 64);
    for (int n = 0; n < 64; ++n)
    {
        EXPECT_EQ(zl[n], 0.0f);
        EXPECT_EQ(zr[n], 0.0f);
    }
}

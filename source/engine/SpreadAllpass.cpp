#include "engine/SpreadAllpass.h"

#include "engine/FastMath.h"

#include <cmath>

namespace
{
constexpr float twoPiFloat = 6.2831855f;
constexpr float coefficientSwing = 0.015f;

// 2 pi times the LFO rates 0.08, 0.093, 0.107 and 0.12 Hz (8.3 to 12.5 s per cycle).
constexpr float angularRates[SpreadAllpass::numStages]{0.50265485f, 0.5843363f, 0.6723009f, 0.75398225f};

// A quarter cycle apart.
constexpr float startPhases[SpreadAllpass::numStages]{0.0f, 1.5707963f, 3.1415927f, 4.712389f};

constexpr float coefficientCentres[SpreadAllpass::numStages]{0.42f, -0.15f, 0.68f, -0.33f};
} // namespace

void SpreadAllpass::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    const auto r = static_cast<float>(newSampleRate);
    for (size_t s = 0; s < numStages; ++s)
        increments[s] = angularRates[s] / r;
    reset();
}

void SpreadAllpass::reset() noexcept
{
    for (size_t s = 0; s < numStages; ++s)
    {
        phases[s] = startPhases[s];
        leftState[s] = {0.0f, 0.0f};
        rightState[s] = {0.0f, 0.0f};
    }
}

void SpreadAllpass::process(float* left, float* right, int numSamples) noexcept
{
    using fastmath::FloatBatch;
    static_assert(numStages == FloatBatch::size, "one lane per stage LFO");

    // The four LFOs in the lanes of one batch, kept in a register through the block.
    FloatBatch lfoPhases = FloatBatch::load_unaligned(phases.data());
    const FloatBatch lfoIncrements = FloatBatch::load_unaligned(increments.data());
    const FloatBatch twoPi(twoPiFloat);
    const FloatBatch centres = FloatBatch::load_unaligned(coefficientCentres);
    // Local copies, which the sample stores cannot alias.
    auto leftStages = leftState;
    auto rightStages = rightState;

    for (int n = 0; n < numSamples; ++n)
    {
        lfoPhases += lfoIncrements;
        lfoPhases = xsimd::select(lfoPhases >= twoPi, lfoPhases - twoPi, lfoPhases);
        alignas(16) float coefficients[numStages];
        (fastmath::sin(lfoPhases) * FloatBatch(coefficientSwing) + centres).store_aligned(coefficients);

        float xLeft = left[n];
        float xRight = right[n];
        for (size_t s = 0; s < numStages; ++s)
        {
            const float a = coefficients[s];

            StageState& l = leftStages[s];
            const float yLeft = l.previousInput - a * xLeft + a * l.previousOutput;
            l = {xLeft, yLeft};
            xLeft = yLeft;

            StageState& r = rightStages[s];
            const float yRight = r.previousInput - a * xRight + a * r.previousOutput;
            r = {xRight, yRight};
            xRight = yRight;
        }
        left[n] = xLeft;
        right[n] = xRight;
    }
    lfoPhases.store_unaligned(phases.data());
    leftState = leftStages;
    rightState = rightStages;
}

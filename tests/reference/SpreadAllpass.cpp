/*
 * Runs a stereo pair through four first-order all-pass stages in series, each coefficient swung by
 * its own slow sine LFO around a fixed centre. prepare turns the LFO rates into per-sample phase
 * steps and then resets; reset restores the start phases and clears each stage's last input and
 * output. process advances every phase once per sample, so both channels use the same coefficient.
 */
#include "reference/SpreadAllpass.h"

#include <cmath>

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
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
    for (int n = 0; n < numSamples; ++n)
    {
        float xLeft = left[n];
        float xRight = right[n];
        for (size_t s = 0; s < numStages; ++s)
        {
            phases[s] += increments[s];
            // One subtraction suffices because a step is far below 2 pi at audio rates.
            if (phases[s] >= twoPiFloat)
                phases[s] -= twoPiFloat;
            const float a = std::sin(phases[s]) * coefficientSwing + coefficientCentres[s];

            StageState& l = leftState[s];
            // y[n] = x[n-1] - a x[n] + a y[n-1]: unit gain at every frequency, so only the phase
            // moves.
            const float yLeft = l.previousInput - a * xLeft + a * l.previousOutput;
            l = {xLeft, yLeft};
            xLeft = yLeft;

            StageState& r = rightState[s];
            const float yRight = r.previousInput - a * xRight + a * r.previousOutput;
            r = {xRight, yRight};
            xRight = yRight;
        }
        left[n] = xLeft;
        right[n] = xRight;
    }
}
} // namespace reference

#include "engine/SpreadAllpass.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPiFloat = 6.2831855f;
constexpr float coefficientSwing = 0.015f;
// Samples whose coefficients are taken before they are filtered.
constexpr int chunkLength = 32;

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

    if (numSamples <= 0)
        return;

    // The four LFOs in the lanes of one batch, kept in a register through the block.
    FloatBatch lfoPhases = FloatBatch::load_unaligned(phases.data());
    const FloatBatch lfoIncrements = FloatBatch::load_unaligned(increments.data());
    const FloatBatch twoPi(twoPiFloat);
    const FloatBatch centres = FloatBatch::load_unaligned(coefficientCentres);

    // Left in lane 0, right in lane 1, lanes 2 and 3 zero: each stage is one mul, sub, mul, add for
    // both channels, each lane the scalar's operations in the scalar's order. A stage's previous
    // input is the stage before's previous output, so five registers hold the state.
    const auto pair = [](float l, float r) noexcept { return _mm_unpacklo_ps(_mm_set_ss(l), _mm_set_ss(r)); };
    __m128 input = pair(leftState[0].previousInput, rightState[0].previousInput);
    __m128 output0 = pair(leftState[0].previousOutput, rightState[0].previousOutput);
    __m128 output1 = pair(leftState[1].previousOutput, rightState[1].previousOutput);
    __m128 output2 = pair(leftState[2].previousOutput, rightState[2].previousOutput);
    __m128 output3 = pair(leftState[3].previousOutput, rightState[3].previousOutput);

    const auto stage = [](__m128 a, __m128 previousInput, __m128 x, __m128 previousOutput) noexcept
    { return _mm_add_ps(_mm_sub_ps(previousInput, _mm_mul_ps(a, x)), _mm_mul_ps(a, previousOutput)); };

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        // The sines first, on their own: they are independent of one another and overlap, while
        // the stages are one serial chain that would otherwise hold them up.
        const int count = std::min(chunkLength, numSamples - start);
        __m128 coefficients[chunkLength];
        for (int i = 0; i < count; ++i)
        {
            lfoPhases += lfoIncrements;
            lfoPhases = xsimd::select(lfoPhases >= twoPi, lfoPhases - twoPi, lfoPhases);
            coefficients[i] = fastmath::sin(lfoPhases) * FloatBatch(coefficientSwing) + centres;
        }
        float* const l = left + start;
        float* const r = right + start;
        for (int i = 0; i < count; ++i)
        {
            const __m128 a = coefficients[i];
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
            const __m128 y0 = stage(_mm_shuffle_ps(a, a, 0x00), input, x, output0);
            const __m128 y1 = stage(_mm_shuffle_ps(a, a, 0x55), output0, y0, output1);
            const __m128 y2 = stage(_mm_shuffle_ps(a, a, 0xaa), output1, y1, output2);
            const __m128 y3 = stage(_mm_shuffle_ps(a, a, 0xff), output2, y2, output3);
            input = x;
            output0 = y0;
            output1 = y1;
            output2 = y2;
            output3 = y3;
            _mm_store_ss(l + i, y3);
            _mm_store_ss(r + i, _mm_shuffle_ps(y3, y3, 0x55));
        }
    }
    lfoPhases.store_unaligned(phases.data());

    const __m128 registers[numStages + 1]{input, output0, output1, output2, output3};
    for (size_t s = 0; s < numStages; ++s)
    {
        leftState[s] = {_mm_cvtss_f32(registers[s]), _mm_cvtss_f32(registers[s + 1])};
        rightState[s] = {_mm_cvtss_f32(_mm_shuffle_ps(registers[s], registers[s], 0x55)),
                         _mm_cvtss_f32(_mm_shuffle_ps(registers[s + 1], registers[s + 1], 0x55))};
    }
}

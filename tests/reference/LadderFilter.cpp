#include "reference/LadderFilter.h"

#include "reference/FastMath.h"

#include <algorithm>
#include <cmath>

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
namespace
{
constexpr float maxCutoffHz = 21000.0f;
// Beyond a quarter of the rate (g = 1) the stages lock into a cycle at half the rate; an
// eighth keeps g within tan(pi / 8).
constexpr float maxCutoffOfRate = 0.125f;
constexpr float minCutoffHz = 20.0f;
constexpr float maxResonance = 4.0f;

// How far the last output may push the cutoff: 0.75 x cutoff, at most 600 Hz, per unit resonance.
constexpr float selfModulationOfCutoff = 0.75f;
constexpr float maxSelfModulationHz = 600.0f;

constexpr float pi = 3.1415927f;
} // namespace

float LadderFilter::processSample(float input, float cutoffHz, float resonance, double sampleRate) noexcept
{
    const float x = std::isfinite(input) ? input : 0.0f;
    const float cutoff = std::isfinite(cutoffHz) ? cutoffHz : maxCutoffHz;

    const auto r = static_cast<float>(sampleRate);
    const float top = std::min(r * maxCutoffOfRate, maxCutoffHz);
    const float fc = std::min(top, cutoff);

    // Not-a-number resonance counts as 0.
    const float k = resonance > maxResonance ? maxResonance : (resonance >= 0.0f ? resonance : 0.0f);

    float fm = fc + k * lastOutput * std::min(selfModulationOfCutoff * fc, maxSelfModulationHz);
    fm = fm < minCutoffHz ? minCutoffHz : std::min(top, fm);

    const float g = std::tan(fm * pi / r);
    const float G = g / (g + 1.0f);
    const float G2 = G * G;
    const float G3 = G2 * G;
    const float G4 = G3 * G;

    const float feedback = G3 * s0 + G2 * s1 + G * s2 + s3;
    float y = ((1.0f + 0.5f * k) * x - k * fastmath::tanh(feedback)) / (1.0f + k * G4);

    for (float* s : {&s0, &s1, &s2, &s3})
    {
        const float v = fastmath::tanh(y - *s) * g;
        y = *s + v;
        *s = y + v;
    }

    if (std::isfinite(y))
    {
        lastOutput = y;
        return y;
    }
    lastOutput = 0.0f;
    return 0.0f;
}

void LadderFilter::reset() noexcept
{
    s0 = 0.0f;
    s1 = 0.0f;
    s2 = 0.0f;
    s3 = 0.0f;
    lastOutput = 0.0f;
}

float LadderFilter::getStage(int index) const noexcept
{
    switch (index)
    {
    case 0:
        return s0;
    case 1:
        return s1;
    case 2:
        return s2;
    case 3:
        return s3;
    default:
        return 0.0f;
    }
}
} // namespace reference

#include "engine/LadderFilter.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float maxCutoffHz = 21000.0f;
constexpr float maxCutoffOfRate = 0.475f;
constexpr float minCutoffHz = 20.0f;
constexpr float maxResonance = 4.0f;

// How far the last output may push the cutoff: 0.75 x cutoff, at most 600 Hz, per unit resonance.
constexpr float selfModulationOfCutoff = 0.75f;
constexpr float maxSelfModulationHz = 600.0f;

constexpr float pi = 3.1415927f;

using fastmath::FloatBatch;

// One ladder per lane. The pair runs in lanes 0 and 1; lanes 2 and 3 repeat them, so that
// every lane holds ordinary values (no slow denormal or garbage arithmetic).
struct LadderLanes
{
    FloatBatch s0, s1, s2, s3, lastOutput;
};

// std::min(a, b) per lane, including its choice of a when either is not a number.
FloatBatch minOf(FloatBatch a, FloatBatch b) noexcept
{
    return xsimd::select(b < a, b, a);
}

// One step of every lane's ladder. With drive above 0 the inputs of lanes 0 and 1 are first shaped
// by tanh, in lanes 2 and 3 of the feedback's tanh call (the feedback does not depend on the input).
inline FloatBatch stepLanes(LadderLanes& ladder, FloatBatch input, FloatBatch cutoffHz, float resonance,
                            double sampleRate, float drive) noexcept
{
    const auto r = static_cast<float>(sampleRate);
    const float top = std::min(r * maxCutoffOfRate, maxCutoffHz);
    const FloatBatch topLanes(top);

    // Not-a-number resonance counts as 0.
    const float k = resonance > maxResonance ? maxResonance : (resonance >= 0.0f ? resonance : 0.0f);

    const FloatBatch cutoff = xsimd::select(xsimd::isfinite(cutoffHz), cutoffHz, FloatBatch(maxCutoffHz));
    const FloatBatch fc = minOf(topLanes, cutoff);

    FloatBatch fm = fc + FloatBatch(k) * ladder.lastOutput *
                             minOf(FloatBatch(selfModulationOfCutoff) * fc, FloatBatch(maxSelfModulationHz));
    fm = xsimd::select(fm < FloatBatch(minCutoffHz), FloatBatch(minCutoffHz), minOf(topLanes, fm));

    const FloatBatch one(1.0f);
    const FloatBatch g = fastmath::tan(fm * FloatBatch(pi) / FloatBatch(r));
    const FloatBatch G = g / (g + one);
    const FloatBatch G2 = G * G;
    const FloatBatch G3 = G2 * G;
    const FloatBatch G4 = G3 * G;

    const FloatBatch feedback = G3 * ladder.s0 + G2 * ladder.s1 + G * ladder.s2 + ladder.s3;

    FloatBatch x = input;
    FloatBatch feedbackTanh;
    if (drive > 0.0f)
    {
        // Lanes 0 and 1 the feedback, lanes 2 and 3 the driven inputs.
        const FloatBatch both = _mm_movelh_ps(feedback, FloatBatch(drive) * input);
        feedbackTanh = fastmath::tanh(both);
        const FloatBatch shapedInput = _mm_movehl_ps(feedbackTanh, feedbackTanh);
        x = FloatBatch(1.0f / std::sqrt(drive)) * shapedInput;
    }
    else
        feedbackTanh = fastmath::tanh(feedback);
    x = xsimd::select(xsimd::isfinite(x), x, FloatBatch(0.0f));

    const FloatBatch kLanes(k);
    FloatBatch y = (FloatBatch(1.0f + 0.5f * k) * x - kLanes * feedbackTanh) / (one + kLanes * G4);

    for (FloatBatch* s : {&ladder.s0, &ladder.s1, &ladder.s2, &ladder.s3})
    {
        const FloatBatch v = fastmath::tanh(y - *s) * g;
        y = *s + v;
        *s = y + v;
    }

    ladder.lastOutput = xsimd::select(xsimd::isfinite(y), y, FloatBatch(0.0f));
    return ladder.lastOutput;
}

FloatBatch pairOf(float left, float right) noexcept
{
    return _mm_setr_ps(left, right, left, right);
}
} // namespace

float LadderFilter::processSample(float input, float cutoffHz, float resonance, double sampleRate) noexcept
{
    LadderLanes lanes{FloatBatch(s0), FloatBatch(s1), FloatBatch(s2), FloatBatch(s3), FloatBatch(lastOutput)};
    const FloatBatch y =
        stepLanes(lanes, FloatBatch(input), FloatBatch(cutoffHz), resonance, sampleRate, 0.0f);
    s0 = lanes.s0.get(0);
    s1 = lanes.s1.get(0);
    s2 = lanes.s2.get(0);
    s3 = lanes.s3.get(0);
    lastOutput = y.get(0);
    return lastOutput;
}

LadderFilter::StereoSample LadderFilter::processPair(LadderFilter& left, LadderFilter& right, float inputLeft,
                                                     float inputRight, float cutoffLeft, float cutoffRight,
                                                     float resonance, double sampleRate,
                                                     float inputDrive) noexcept
{
    LadderLanes lanes{pairOf(left.s0, right.s0), pairOf(left.s1, right.s1), pairOf(left.s2, right.s2),
                      pairOf(left.s3, right.s3), pairOf(left.lastOutput, right.lastOutput)};
    const FloatBatch y = stepLanes(lanes, pairOf(inputLeft, inputRight), pairOf(cutoffLeft, cutoffRight),
                                   resonance, sampleRate, inputDrive);
    left.s0 = lanes.s0.get(0);
    left.s1 = lanes.s1.get(0);
    left.s2 = lanes.s2.get(0);
    left.s3 = lanes.s3.get(0);
    left.lastOutput = y.get(0);
    right.s0 = lanes.s0.get(1);
    right.s1 = lanes.s1.get(1);
    right.s2 = lanes.s2.get(1);
    right.s3 = lanes.s3.get(1);
    right.lastOutput = y.get(1);
    return {left.lastOutput, right.lastOutput};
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

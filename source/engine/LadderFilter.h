#pragma once

#include "engine/FastMath.h"

// A four-stage tanh ladder low-pass with resonance feedback, input gain compensation
// and a cutoff that its own last output pushes up or down.
class LadderFilter
{
public:
    struct StereoSample
    {
        float left;
        float right;
    };

    LadderFilter() = default;
    LadderFilter(float stage0, float stage1, float stage2, float stage3, float lastOutputValue) noexcept
        : s0(stage0), s1(stage1), s2(stage2), s3(stage3), lastOutput(lastOutputValue)
    {
    }

    // cutoffHz is limited to min(0.475 x sampleRate, 21000); resonance to 0..4. A non-finite
    // input counts as 0, a non-finite cutoff as 21000; a non-finite result is returned as 0.
    float processSample(float input, float cutoffHz, float resonance, double sampleRate) noexcept;

    void reset() noexcept;

    float getStage(int index) const noexcept;
    float getLastOutput() const noexcept { return lastOutput; }

private:
    float s0 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;
    float s3 = 0.0f;
    float lastOutput = 0.0f;
};

namespace ladder
{
using fastmath::FloatBatch;

// One ladder per lane.
struct Lanes
{
    FloatBatch s0 = FloatBatch(0.0f);
    FloatBatch s1 = FloatBatch(0.0f);
    FloatBatch s2 = FloatBatch(0.0f);
    FloatBatch s3 = FloatBatch(0.0f);
    FloatBatch lastOutput = FloatBatch(0.0f);
};

// What stays the same from sample to sample: derived from the resonance, the rate and the
// input drive once, not at every step.
struct Settings
{
    Settings(float resonance, double sampleRate, float inputDrive) noexcept;

    float rate;
    float top;        // min(0.475 x rate, 21000)
    float resonance;  // limited to 0..4, not-a-number as 0
    float drive;      // the input shaping's drive; 0 for none
    float driveScale; // 1 / sqrt(drive)
};

// One step of every lane's ladder (defined below, inline: the voice calls it per sample).
FloatBatch step(Lanes& ladder, FloatBatch input, FloatBatch cutoffHz, const Settings& settings) noexcept;
} // namespace ladder

// A left and a right ladder stepped side by side in SIMD lanes, their state kept in the lanes
// between samples: per channel the same result as LadderFilter::processSample. With an input
// drive above 0 each input is first shaped to tanh(drive x) / sqrt(drive) (the voice's
// post-saturation), in the lanes of the ladders' feedback tanh, which does not depend on the input.
class StereoLadder
{
public:
    // The resonance, rate and input drive of the samples that follow.
    void setSettings(float resonance, double sampleRate, float inputDrive = 0.0f) noexcept
    {
        settings = ladder::Settings(resonance, sampleRate, inputDrive);
    }

    LadderFilter::StereoSample process(float inputLeft, float inputRight, float cutoffLeft,
                                       float cutoffRight) noexcept
    {
        const auto y =
            ladder::step(lanes, pairOf(inputLeft, inputRight), pairOf(cutoffLeft, cutoffRight), settings);
        return {y.get(0), y.get(1)};
    }

    void reset() noexcept { lanes = ladder::Lanes(); }

    // One channel's state as a lone ladder: 0 left, 1 right.
    LadderFilter channel(int index) const noexcept;

private:
    // Lanes 2 and 3 repeat the pair, so that every lane holds ordinary values (no slow
    // denormal or garbage arithmetic).
    static ladder::FloatBatch pairOf(float left, float right) noexcept
    {
        return _mm_setr_ps(left, right, left, right);
    }

    ladder::Lanes lanes;
    ladder::Settings settings{1.0f, 44100.0, 0.0f};
};

//==============================================================================
namespace ladder
{
namespace detail
{
constexpr float maxCutoffHz = 21000.0f;
constexpr float minCutoffHz = 20.0f;
// How far the last output may push the cutoff: 0.75 x cutoff, at most 600 Hz, per unit resonance.
constexpr float selfModulationOfCutoff = 0.75f;
constexpr float maxSelfModulationHz = 600.0f;
constexpr float pi = 3.1415927f;

// std::min(a, b) per lane, including its choice of a when either is not a number.
inline FloatBatch minOf(FloatBatch a, FloatBatch b) noexcept
{
    return xsimd::select(b < a, b, a);
}
} // namespace detail

inline FloatBatch step(Lanes& ladder, FloatBatch input, FloatBatch cutoffHz,
                       const Settings& settings) noexcept
{
    using namespace detail;
    const FloatBatch topLanes(settings.top);
    const float k = settings.resonance;

    const FloatBatch cutoff = xsimd::select(xsimd::isfinite(cutoffHz), cutoffHz, FloatBatch(maxCutoffHz));
    const FloatBatch fc = minOf(topLanes, cutoff);

    FloatBatch fm = fc + FloatBatch(k) * ladder.lastOutput *
                             minOf(FloatBatch(selfModulationOfCutoff) * fc, FloatBatch(maxSelfModulationHz));
    fm = xsimd::select(fm < FloatBatch(minCutoffHz), FloatBatch(minCutoffHz), minOf(topLanes, fm));

    const FloatBatch one(1.0f);
    // g = tan(w) and G = g / (1 + g), both straight from one rational.
    FloatBatch g, G;
    fastmath::tanAndRatioOfPair(fm * FloatBatch(pi) / FloatBatch(settings.rate), g, G);
    const FloatBatch G2 = G * G;
    const FloatBatch G3 = G2 * G;
    const FloatBatch G4 = G3 * G;

    const FloatBatch feedback = G3 * ladder.s0 + G2 * ladder.s1 + G * ladder.s2 + ladder.s3;

    FloatBatch x = input;
    FloatBatch feedbackTanh;
    if (settings.drive > 0.0f)
    {
        // Lanes 0 and 1 the feedback, lanes 2 and 3 the driven inputs; each pair is then
        // spread over all four lanes again, so that lanes 2 and 3 keep repeating the pair.
        const FloatBatch both = fastmath::tanh(_mm_movelh_ps(feedback, FloatBatch(settings.drive) * input));
        feedbackTanh = _mm_movelh_ps(both, both);
        x = FloatBatch(settings.driveScale) * FloatBatch(_mm_movehl_ps(both, both));
    }
    else
        feedbackTanh = fastmath::tanhOfPair(feedback);
    x = xsimd::select(xsimd::isfinite(x), x, FloatBatch(0.0f));

    const FloatBatch kLanes(k);
    FloatBatch y = (FloatBatch(1.0f + 0.5f * k) * x - kLanes * feedbackTanh) / (one + kLanes * G4);

    for (FloatBatch* s : {&ladder.s0, &ladder.s1, &ladder.s2, &ladder.s3})
    {
        const FloatBatch v = fastmath::tanhOfPair(y - *s) * g;
        y = *s + v;
        *s = y + v;
    }

    ladder.lastOutput = xsimd::select(xsimd::isfinite(y), y, FloatBatch(0.0f));
    return ladder.lastOutput;
}
} // namespace ladder

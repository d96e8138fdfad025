#pragma once

#include "engine/FastMath.h"

// A four-stage tanh ladder low-pass with resonance feedback, input gain compensation
// and a cutoff that its own last output pushes up or down. It works in double from input to
// output: float rounding then happens once, on the way out.
class LadderFilter
{
public:
    struct StereoSample
    {
        float left;
        float right;
    };

    LadderFilter() = default;
    LadderFilter(double stage0, double stage1, double stage2, double stage3, double lastOutputValue) noexcept
        : s0(stage0), s1(stage1), s2(stage2), s3(stage3), lastOutput(lastOutputValue)
    {
    }

    // cutoffHz is limited to min(sampleRate / 8, 21000); resonance to 0..4. A non-finite
    // input counts as 0, a non-finite cutoff as 21000; a non-finite result is returned as 0.
    // Returns the last output rounded to float.
    float processSample(float input, float cutoffHz, float resonance, double sampleRate) noexcept;

    void reset() noexcept;

    double getStage(int index) const noexcept;
    double getLastOutput() const noexcept { return lastOutput; }

private:
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    double lastOutput = 0.0;
};

namespace ladder
{
using fastmath::DoublePair;

// One ladder per lane.
struct Lanes
{
    DoublePair s0 = DoublePair(0.0);
    DoublePair s1 = DoublePair(0.0);
    DoublePair s2 = DoublePair(0.0);
    DoublePair s3 = DoublePair(0.0);
    DoublePair lastOutput = DoublePair(0.0);
};

// What stays the same from sample to sample: derived from the resonance, the rate and the
// input drive once, not at every step.
struct Settings
{
    Settings(float resonance, double sampleRate, float inputDrive) noexcept;

    double piOverRate;
    double top;       // min(rate / 8, 21000)
    double resonance; // limited to 0..4, not-a-number as 0
    double inputGain; // 1 + resonance / 2
    float drive;      // the input shaping's drive; 0 for none
    float driveScale; // 1 / sqrt(drive)
};

// One step of both lanes' ladders (defined below, inline: the voice calls it per sample).
DoublePair step(Lanes& ladder, DoublePair input, DoublePair cutoffHz, const Settings& settings) noexcept;
} // namespace ladder

// A left and a right ladder stepped side by side in SIMD lanes, their state kept in the lanes
// between samples: per channel the same result as LadderFilter::processSample. With an input
// drive above 0 each input is first shaped to tanh(drive x) / sqrt(drive) in float (the voice's
// post-saturation).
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
        // Lanes 2 and 3 repeat the pair, so that every lane holds ordinary values.
        fastmath::FloatBatch x = _mm_setr_ps(inputLeft, inputRight, inputLeft, inputRight);
        if (settings.drive > 0.0f)
            x = fastmath::FloatBatch(settings.driveScale) *
                fastmath::tanhOfPair(fastmath::FloatBatch(settings.drive) * x);
        const ladder::DoublePair y = ladder::step(
            lanes, _mm_cvtps_pd(x), _mm_cvtps_pd(_mm_setr_ps(cutoffLeft, cutoffRight, 0.0f, 0.0f)), settings);
        alignas(16) float out[4];
        _mm_store_ps(out, _mm_cvtpd_ps(y));
        return {out[0], out[1]};
    }

    void reset() noexcept { lanes = ladder::Lanes(); }

    // One channel's state as a lone ladder: 0 left, 1 right.
    LadderFilter channel(int index) const noexcept;

private:
    ladder::Lanes lanes;
    ladder::Settings settings{1.0f, 44100.0, 0.0f};
};

//==============================================================================
namespace ladder
{
namespace detail
{
constexpr double maxCutoffHz = 21000.0;
constexpr double minCutoffHz = 20.0;
// How far the last output may push the cutoff: 0.75 x cutoff, at most 600 Hz, per unit resonance.
constexpr double selfModulationOfCutoff = 0.75;
constexpr double maxSelfModulationHz = 600.0;

// x, with fallback in its non-finite lanes. Those are rare: a branch, predicted past, keeps the
// select off the chain of dependent steps.
inline DoublePair ifFinite(DoublePair x, DoublePair fallback) noexcept
{
    const auto finite = xsimd::isfinite(x);
    return xsimd::all(finite) ? x : xsimd::select(finite, x, fallback);
}
} // namespace detail

inline DoublePair step(Lanes& ladder, DoublePair input, DoublePair cutoffHz,
                       const Settings& settings) noexcept
{
    using namespace detail;
    const DoublePair top(settings.top);
    const DoublePair k(settings.resonance);

    const DoublePair fc = xsimd::min(top, ifFinite(cutoffHz, DoublePair(maxCutoffHz)));

    // The cutoff moved by the last output; its reach is known before that output is.
    const DoublePair reach =
        k * xsimd::min(DoublePair(selfModulationOfCutoff) * fc, DoublePair(maxSelfModulationHz));
    DoublePair fm = fc + ladder.lastOutput * reach;
    // The limits rarely act: a branch (predicted past) keeps them off the chain of dependent steps.
    if (xsimd::any((fm < DoublePair(minCutoffHz)) | (top < fm)))
        fm = xsimd::select(fm < DoublePair(minCutoffHz), DoublePair(minCutoffHz), xsimd::min(top, fm));

    // g = tan(w) and G = g / (1 + g), both straight from one rational.
    DoublePair g, G;
    fastmath::tanAndRatio(fm * DoublePair(settings.piOverRate), g, G);
    const DoublePair G2 = G * G;
    const DoublePair feedback = (G * ladder.s0 + ladder.s1) * G2 + (G * ladder.s2 + ladder.s3);
    // Its reciprocal is ready before the feedback's tanh is.
    const DoublePair gainInverse = DoublePair(1.0) / (DoublePair(1.0) + k * (G2 * G2));

    const DoublePair x = ifFinite(input, DoublePair(0.0));
    DoublePair y = (DoublePair(settings.inputGain) * x - k * fastmath::tanh(feedback)) * gainInverse;

    // Per stage v = tanh(y - s) g, then y = s + v and s = y + v. The next stage's y - s is
    // taken as v + (s - next s), whose second term is known before v is.
    DoublePair* const stages[4]{&ladder.s0, &ladder.s1, &ladder.s2, &ladder.s3};
    DoublePair difference = y - ladder.s0;
    for (int i = 0; i < 4; ++i)
    {
        DoublePair& s = *stages[i];
        const DoublePair v = fastmath::tanhTimes(difference, g);
        y = s + v;
        if (i < 3)
            difference = v + (s - *stages[i + 1]);
        s = y + v;
    }

    ladder.lastOutput = ifFinite(y, DoublePair(0.0));
    return ladder.lastOutput;
}
} // namespace ladder

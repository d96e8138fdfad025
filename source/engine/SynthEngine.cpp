/*
 * Renders one monophonic voice built from detuned strands that run side by side as SIMD lanes. The
 * setters clamp and store parameters, and updateHarmonyTargets turns depth, girth, harmony and
 * order into per-strand ratios, harmonic numbers and gain, shape and pan targets, which
 * StrandRamps glide to. Per sample, render steps the smoothers and envelopes, computes each
 * strand's frequency and level, reads the wavetable oscillators, and applies delay taps when girth
 * is above zero. It then folds and saturates the strand sums and runs the ladder pair, and finally
 * the spread allpass processes the whole block. prepare must run before render, since it sets the
 * rate-dependent ramp lengths, delays and limits. When nothing sounds, a cheaper silent path steps
 * only the control ramps.
 */
#include "engine/SynthEngine.h"

#include "engine/FastMath.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Ramp lengths in seconds; each reset call turns them into a step count at the sample rate.
constexpr double cutoffRampSeconds = 0.01;
constexpr double velocityRampSeconds = 0.015;
constexpr double controlRampSeconds = 0.02; // depth, girth, overload, tilt, order
constexpr double strandRampSeconds = 0.01;
constexpr float minimumGlideSeconds = 0.003f;
constexpr float minimumEnvelopeSeconds = 0.001f;
constexpr float cutoffAfterPrepare = 20000.0f;
constexpr float minimumCutoff = 20.0f;
constexpr float maximumCutoff = 21000.0f;
constexpr float maximumResonance = 4.0f;
constexpr float maximumGlideSeconds = 2.0f;
// Orders run from 0 to this index; setInversion clamps to the range and advanceOrder rounds the
// smoothed value back into it.
constexpr int maximumOrderIndex = 5;

constexpr float twoPi = 6.2831855f;
constexpr float pi = 3.1415927f;
constexpr float spreadLfoRadiansPerSecond = 0.31415927f; // 2 pi x 0.05 Hz

// Delay of each strand at full spread; the fundamental strand stays undelayed.
constexpr float strandDelaySeconds[SynthEngine::numPartials] = {0.0f,    0.0021f, 0.0044f, 0.0068f,
                                                                0.0093f, 0.0119f, 0.0145f};
// Slow pitch drift per strand, in Hz; all different so the strands never beat in step.
constexpr float driftRates[SynthEngine::numPartials] = {0.052f, 0.067f, 0.083f, 0.097f,
                                                        0.112f, 0.131f, 0.149f};
// With the drift triangle d in [-1, 1], a strand moves by at most 0.1 %, for example 440 Hz by
// 0.44 Hz either way.
constexpr float driftDepth = 0.001f;

// At egrAmount 1 and a full filter envelope, this many Hz are added to the tracked cutoff.
constexpr float filterEnvelopeRangeHz = 3500.0f;
// At girth 1 the left cutoff is F × 1.025 and the right is F × 0.975.
constexpr float cutoffSpreadPerGirth = 0.025f;
// At girth 1 the spread taps swing by up to 5 samples, because SlowSineTruncation truncates sin ×
// 5 into -5..5.
constexpr float spreadTapSamplesPerGirth = 5.0f;
// A strand 1000 Hz above the cutoff is scaled by exp(-0.8), about 0.45.
constexpr float aboveCutoffRolloffPerHz = 0.0008f;
constexpr float onsetStaggerSecondsPerSlot = 0.05f;
constexpr double feedbackPhaseDepth = 0.45;
// Above this resonance, the output feeds back into the oscillator phase: fb = min(1, (r - 3.5) ×
// 2), so 3.75 gives 0.5 and 4.0 gives 1.
constexpr float feedbackResonanceStart = 3.5f;
constexpr float minimumStrandHz = 8.0f;
constexpr float maximumStrandHz = 20000.0f;
// A strand frequency that is not finite is replaced by this value; finite ones are clamped to
// 8..20000 Hz.
constexpr float fallbackHz = 440.0f;
constexpr float divisorFloor = 1e-12f;

// A NaN carries no value: the setter keeps what it had.
float limited(float value, float lower, float upper, float previous)
{
    if (std::isnan(value))
        return previous;
    // Infinities are not NaN, so they clamp to the nearest bound; for example, limited(1.5, 0, 1,
    // x) gives 1.
    return value < lower ? lower : (value > upper ? upper : value);
}

float atLeast(float value, float lower, float previous)
{
    if (std::isnan(value))
        return previous;
    // Any value below the floor, minus infinity included, becomes the floor.
    return value > lower ? value : lower;
}

} // namespace

//==============================================================================
namespace
{
using fastmath::FloatBatch;
using IntBatch = xsimd::batch<std::int32_t, xsimd::sse2>;
constexpr int lanes = StrandRamps::lanes;
constexpr int laneWidth = (int)FloatBatch::size;
static_assert(lanes == WavetableOscillator::lanes, "strand and oscillator lanes line up");
static_assert(lanes % laneWidth == 0 && lanes > SynthEngine::numPartials, "whole registers, one idle lane");

// values + l must be 16-byte aligned, which is why every lane array that passes through here is
// declared alignas(16).
FloatBatch loadLanes(const float* values, int l) noexcept
{
    return FloatBatch::load_aligned(values + l);
}

// Whether two 16-byte aligned lane arrays hold the same bits in every lane.
bool sameLanes(const float* a, const float* b) noexcept
{
    // The lanes are compared as 32-bit integers, so +0.0 and -0.0 count as different while two
    // NaNs with the same bits count as equal. movemask gives 0xffff when all four lanes match, and
    // the XOR turns that into 0.
    int differ = 0;
    for (int l = 0; l < lanes; l += laneWidth)
        differ |=
            _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(a + l)),
                                              _mm_load_si128(reinterpret_cast<const __m128i*>(b + l)))) ^
            0xffff;
    return differ == 0;
}

// All lanes of one 16-byte aligned lane array into another.
void copyLanes(const float* from, float* to) noexcept
{
    for (int l = 0; l < lanes; l += laneWidth)
        loadLanes(from, l).store_aligned(to + l);
}
} // namespace

void StrandRamps::reset(double sampleRate, double seconds) noexcept
{
    // Truncated step count; for example, 0.01 s at 48000 Hz gives 480 steps.
    stepsToTarget = (int)std::floor(seconds * sampleRate);
    // Every lane snaps to its current target, so no lane is left mid-ramp under the new step
    // count.
    for (int l = 0; l < lanes; ++l)
        setCurrentAndTargetValue(l, target[l]);
}

void StrandRamps::setCurrentAndTargetValue(int lane, float value) noexcept
{
    target[lane] = current[lane] = value;
    countdown[lane] = 0;
}

void StrandRamps::setTargetValue(int lane, float value) noexcept
{
    // updateHarmonyTargets retargets every lane on each block, and skipping unchanged targets
    // keeps a running ramp from being restarted.
    if (compat::approximatelyEqualTargets(value, target[lane]))
        return;
    // A zero-length ramp (very short seconds or a low rate) jumps straight to the value.
    if (stepsToTarget <= 0)
    {
        setCurrentAndTargetValue(lane, value);
        return;
    }
    target[lane] = value;
    countdown[lane] = stepsToTarget;
    anyRamping = true;
    // The step is measured from where the lane is now; for example, current 0, target 1 and 480
    // steps give a step of 1/480.
    step[lane] = (target[lane] - current[lane]) / (float)countdown[lane];
}

void StrandRamps::next(float* out) noexcept
{
    // Per lane: a ramp that has arrived returns its target; otherwise it counts down
    // and either takes one more step or lands exactly on the target.
    if (!anyRamping)
    {
        copyLanes(target, out);
        return;
    }
    bool stillRamping = false;
    // Trace for countdown 2: the first call leaves 1 remaining and adds one step; the second
    // leaves 0 and returns the target exactly, so rounding in the steps never leaves a lane off
    // target.
    for (int l = 0; l < lanes; l += laneWidth)
    {
        const IntBatch count = IntBatch::load_aligned(countdown + l);
        const auto active = count > IntBatch(0);
        const IntBatch remaining = xsimd::select(active, count - IntBatch(1), count);
        // The integer comparison mask is reinterpreted as a float mask so that it can select the
        // float lanes.
        const __m128i stillStepping = remaining > IntBatch(0);
        const xsimd::batch_bool<float, xsimd::sse2> stepping(_mm_castsi128_ps(stillStepping));
        const FloatBatch value =
            xsimd::select(stepping, loadLanes(current, l) + loadLanes(step, l), loadLanes(target, l));
        remaining.store_aligned(countdown + l);
        stillRamping = stillRamping || xsimd::any(stepping);
        value.store_aligned(current + l);
        value.store_aligned(out + l);
    }
    // The flag clears only after a call in which no lane took a step, and from then on the fast
    // path copies the targets.
    anyRamping = stillRamping;
}

// How strongly a partial with harmonic number h is weighted at tilt p: negative tilt
// darkens exponentially, positive tilt thins the low harmonics and lifts the middle.
float SynthEngine::tiltWeight(float p, float h)
{
    // Negative tilt: for example, p = -1 and h = 3 give exp(-0.76), about 0.47.
    if (p < 0.0f)
        return std::exp((h - 1.0f) * p * 0.38f);
    // p of zero or NaN leaves every harmonic at weight 1.
    if (!(p > 0.0f))
        return 1.0f;

    float w;
    // At p = 1 the fundamental gets 0.1, harmonic 2 gets 1 - (2/3) × 0.55 ≈ 0.63, and harmonic 5
    // gets 1 + 4^0.6 × 0.22 ≈ 1.51.
    if (std::abs(h - 1.0f) < 0.01f)
        w = std::max(1.0f - 0.9f * p, 0.05f);
    else if (h <= 3.01f)
        w = 1.0f - ((4.0f - h) / 3.0f) * (0.55f * p);
    else
        w = 1.0f + std::pow(h - 1.0f, 0.6f) * p * 0.22f;

    // Harmonics 6 and 7 are pulled down again on top of their rising weight; at p = 1 they are
    // scaled by 0.75 and 0.35.
    if (std::abs(h - 6.0f) < 0.01f)
        w = w * (1.0f - 0.25f * p);
    if (std::abs(h - 7.0f) < 0.01f)
        w = w * (1.0f - 0.65f * p);
    // Floor of 0.01, so no weight reaches zero and the weighted power used for normalisation stays
    // positive.
    return std::max(w, 0.01f);
}

// Reflects x back into [-1, 1] at the rails, as often as needed. Far outside the
// range the reflections are taken in one step, so no input can keep the loop going.
float SynthEngine::fold(float x)
{
    constexpr float iterationLimit = 1024.0f;
    // NaN and infinities fold to silence.
    if (!std::isfinite(x))
        return 0.0f;
    if (std::abs(x) > iterationLimit)
    {
        // Period 4: reduce into [-1, 3), then reflect once.
        const double r = std::fmod((double)x + 1.0, 4.0);
        // For example, 2000 gives fmod(2001, 4) = 1, so x = 0. C fmod keeps the sign, so negative
        // remainders are shifted up by 4 first.
        x = (float)((r < 0.0 ? r + 4.0 : r) - 1.0);
    }
    // For example, 3.5 → -1.5 → 0.5. After the reduction above at most one reflection is needed.
    for (;;)
    {
        if (x > 1.0f)
            x = 2.0f - x;
        else if (x < -1.0f)
            x = -2.0f - x;
        else
            return x;
    }
}

// Returns (int)(sin(phase) × scale) and skips the sine when it can. Since |sin a - sin b| ≤ |a -
// b|, the sine of the new phase lies within reach of the cached one; if both scaled bounds
// truncate to the same integer, that integer is the answer. lastPhase is only updated on the
// direct path, so the reach grows until it passes 1e-2 or the bounds straddle an integer. For
// example, lastSine 0.3 with scale 5 gives 1.5 ± a few 1e-5, which truncates to 1 without a new
// sine.
int SlowSineTruncation::operator()(float phase, float scale) noexcept
{
    // Generous bounds: the C library's sine is within a few units in the last place (one is
    // 1.2e-7 at most here), and the float product rounds by under 1e-7 of itself.
    constexpr double sineSlack = 1e-6;
    constexpr double productSlack = 1e-5;
    // Beyond this the reach is too wide to be of use: take the sine anew.
    constexpr double longestReach = 1e-2;

    // Not-a-number phases or scales fail the comparison and take the direct path.
    const double reach = std::abs((double)phase - lastPhase) + sineSlack;
    // The scale limit keeps the scaled bounds in a small range, and the longest reach limits how
    // far the cached sine is trusted.
    if (reach < longestReach && std::abs(scale) < 1e6f)
    {
        const double a = (lastSine - reach) * (double)scale;
        const double b = (lastSine + reach) * (double)scale;
        const double low = std::min(a, b) - productSlack;
        const double high = std::max(a, b) + productSlack;
        // Truncation never decreases as its argument grows.
        if ((int)low == (int)high)
            return (int)low;
    }
    // Wrapping the spread phase by 2 pi makes the reach far too large, so the sine is always taken
    // anew after a wrap.
    const float sine = std::sin(phase);
    lastPhase = phase;
    lastSine = sine;
    return (int)(sine * scale);
}

//==============================================================================
void SynthEngine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    spreadLfoPhase = 0.0f;
    spreadTapLeft.reset();
    spreadTapRight.reset();
    // One millisecond of fade-in; for example, 48 samples at 48000 Hz.
    deClickSamples = (float)(newSampleRate * 0.001);
    // For example, 44100 Hz gives 20947.5 Hz, while 48000 Hz would give 22800 Hz and is capped at
    // 21000.
    maxCutoff = std::min((float)newSampleRate * 0.475f, maximumCutoff);
    spreadLfoIncrement = spreadLfoRadiansPerSecond / (float)newSampleRate;

    // Drift phases start spread across the cycle at j/7.
    for (int j = 0; j < numPartials; ++j)
        driftPhases[j] = (float)j / 7.0f;

    spread.prepare(newSampleRate);
    spreadAtRest = true;

    startPhaseRandom.setSeedRandomly();

    // reset comes before the value is set, so the snap to 20000 Hz is what the smoother holds
    // afterwards.
    cutoffSmoothed.reset(newSampleRate, cutoffRampSeconds);
    cutoffSmoothed.setCurrentAndTargetValue(cutoffAfterPrepare);

    velocitySmoothed.setCurrentAndTargetValue(0.0f);
    velocitySmoothed.reset(newSampleRate, velocityRampSeconds);

    // render compares this against the current glide time and re-resets the frequency smoother
    // only when they differ.
    appliedGlideTime = std::max(glideTime, minimumGlideSeconds);
    frequencySmoothed.setCurrentAndTargetValue(0.0f);
    frequencySmoothed.reset(newSampleRate, (double)appliedGlideTime);

    ampEnvelope.setSampleRate(newSampleRate);
    ampEnvelope.setParameters(ampParams);
    filterEnvelope.setSampleRate(newSampleRate);
    filterEnvelope.setParameters(filterParams);

    depthSmoothed.reset(newSampleRate, controlRampSeconds);
    depthSmoothed.setCurrentAndTargetValue(depth);
    girthSmoothed.reset(newSampleRate, controlRampSeconds);
    girthSmoothed.setCurrentAndTargetValue(girth);
    overloadSmoothed.reset(newSampleRate, controlRampSeconds);
    overloadSmoothed.setCurrentAndTargetValue(overload);
    tiltSmoothed.reset(newSampleRate, controlRampSeconds);
    tiltSmoothed.setCurrentAndTargetValue(0.0f);
    orderSmoothed.reset(newSampleRate, controlRampSeconds);
    orderSmoothed.setCurrentAndTargetValue(0.0f);
    // Matches orderSmoothed's value of 0, so advanceOrder does not re-voice on the first sample.
    currentOrder = 0;

    // Gain and shape start at 0 (silent); pan starts fully left in the left gain and at 0 in the
    // right.
    StrandRamps* const ramps[] = {&gainRamps, &shapeRamps, &panLeftRamps, &panRightRamps};
    const float startValues[] = {0.0f, 0.0f, 1.0f, 0.0f}; // gain, shape, left, right
    for (int r = 0; r < 4; ++r)
    {
        ramps[r]->reset(newSampleRate, strandRampSeconds);
        for (int j = 0; j < numPartials; ++j)
            ramps[r]->setCurrentAndTargetValue(j, startValues[r]);
    }

    for (int j = 0; j < numPartials; ++j)
    {
        oscillators[j].prepare(newSampleRate);

        auto& strand = strands[j];
        // For example, strand 1 at 48000 Hz is 0.0021 × 48000 = 100.8, truncated to 100 samples
        // and capped at delayMask. Strand 0 is never delayed.
        const double delay = (double)strandDelaySeconds[j] * newSampleRate;
        strand.baseDelaySamples = j == 0 ? 0 : (int)std::min(delay, (double)PartialStrand::delayMask);
        std::fill(std::begin(strand.delayBuffer), std::end(strand.delayBuffer), 0.0f);
        strand.writeIndex = 0;
        delayLineDirty[j] = false;
    }
    // NaN equals no girth, so the first sample with girth recomputes the tap bases for the new
    // delays.
    cache.tapGirth = std::numeric_limits<float>::quiet_NaN(); // the tap distances follow the rate
    cache.normalisationStale = true;
}

//==============================================================================
void SynthEngine::setDepth(float value)
{
    depth = limited(value, 0.0f, 1.0f, depth);
    // The smoothed copy feeds the saturator, while the stored value goes straight into the
    // voicing.
    depthSmoothed.setTargetValue(depth);
    updateHarmonyTargets();
}

void SynthEngine::setGirth(float value)
{
    girth = limited(value, 0.0f, 1.0f, girth);
    girthSmoothed.setTargetValue(girth);
    updateHarmonyTargets();
}

void SynthEngine::setHarmony(float value)
{
    harmony = limited(value, 0.0f, 1.0f, harmony);
    updateHarmonyTargets();
}

void SynthEngine::setHarmonyQuantize(bool value)
{
    harmonyQuantize = value;
    updateHarmonyTargets();
}

void SynthEngine::setCutoff(float value)
{
    // A NaN keeps the smoother's current target.
    cutoffSmoothed.setTargetValue(
        limited(value, minimumCutoff, maximumCutoff, cutoffSmoothed.getTargetValue()));
}

void SynthEngine::setAmpEnvelope(float attack, float decay, float sustain, float release)
{
    ampParams.attack = atLeast(attack, minimumEnvelopeSeconds, ampParams.attack);
    ampParams.decay = atLeast(decay, minimumEnvelopeSeconds, ampParams.decay);
    ampParams.sustain = limited(sustain, 0.0f, 1.0f, ampParams.sustain);
    ampParams.release = atLeast(release, minimumEnvelopeSeconds, ampParams.release);
    // The unwarped attack in seconds is the base onset length of every strand in render.
    staggerAttack = ampParams.attack;
    // render's applyEnvelopeParameters overwrites this with the attack warped by envWarp.
    ampEnvelope.setParameters(ampParams);
}

void SynthEngine::setFilterEnvelope(float attack, float decay, float sustain, float release)
{
    filterParams.attack = atLeast(attack, minimumEnvelopeSeconds, filterParams.attack);
    filterParams.decay = atLeast(decay, minimumEnvelopeSeconds, filterParams.decay);
    filterParams.sustain = limited(sustain, 0.0f, 1.0f, filterParams.sustain);
    // These reach the filter envelope only through applyEnvelopeParameters in render, or through
    // prepare.
    filterParams.release = atLeast(release, minimumEnvelopeSeconds, filterParams.release);
}

void SynthEngine::setEgrAmount(float value)
{
    egrAmount = limited(value, -1.0f, 1.0f, egrAmount);
}
void SynthEngine::setEnvWarp(float value)
{
    envWarp = limited(value, -1.0f, 1.0f, envWarp);
}
void SynthEngine::setGlideTime(float value)
{
    // This takes effect at the next render, which resizes the frequency glide when the time has
    // changed.
    glideTime = limited(value, 0.0f, maximumGlideSeconds, glideTime);
}
void SynthEngine::setKbTrack(float value)
{
    kbTrack = limited(value, 0.0f, 1.0f, kbTrack);
}

void SynthEngine::setTilt(float value)
{
    tiltSmoothed.setTargetValue(limited(value, -1.0f, 1.0f, tiltSmoothed.getTargetValue()));
}

void SynthEngine::setInversion(int value)
{
    // The integer order is smoothed as a float; advanceOrder rounds it back to a whole index.
    orderSmoothed.setTargetValue((float)juce::jlimit(0, maximumOrderIndex, value));
}

void SynthEngine::setFilterOverload(float value)
{
    overload = limited(value, 0.0f, 1.0f, overload);
    overloadSmoothed.setTargetValue(overload);
}

void SynthEngine::setResonance(float value)
{
    resonance = limited(value, 0.0f, maximumResonance, resonance);
}

// Called by the setters, by advanceOrder on an order change and once per render; because the ramps
// ignore unchanged targets, repeated calls leave running glides alone.
void SynthEngine::updateHarmonyTargets()
{
    float h = juce::jlimit(0.0f, 1.0f, harmony);
    if (harmonyQuantize)
        h = quantizeHarmony(h);

    const HarmonyVoicing v = voicer.computeHarmonyVoicing(depth, girth, h, currentOrder);
    std::copy(std::begin(v.ratios), std::end(v.ratios), std::begin(partialRatios));
    std::copy(std::begin(v.harmonics), std::end(v.harmonics), std::begin(partialHarmonics));
    // The harmonic numbers may have changed, so render recomputes the tilt weights on its next
    // sample.
    cache.tiltStale = true;

    for (int j = 0; j < numPartials; ++j)
    {
        gainRamps.setTargetValue(j, v.gains[j]);
        shapeRamps.setTargetValue(j, v.shapes[j]);
        panLeftRamps.setTargetValue(j, v.pans[j][0]);
        panRightRamps.setTargetValue(j, v.pans[j][1]);
    }
}

//==============================================================================
float SynthEngine::noteToFrequency(int noteNumber)
{
    // Equal temperament from A at note 69 = 440 Hz; the early return gives exactly 440 with no pow
    // rounding.
    constexpr int referenceNote = 69;
    constexpr float referenceHz = 440.0f;
    if (noteNumber == referenceNote)
        return referenceHz;

    // For example, note 60 gives 2^(-9/12) × 440 ≈ 261.63 Hz; note 0 gives about 8.18 Hz, inside
    // the clamp.
    const float f = std::pow(2.0f, ((float)noteNumber - (float)referenceNote) / 12.0f) * referenceHz;
    if (!std::isfinite(f))
        return referenceHz;
    return juce::jlimit(8.0f, 20000.0f, f);
}

void SynthEngine::noteOn(int noteNumber, float velocity)
{
    const bool alreadyHeld =
        std::find(noteStack, noteStack + noteStackSize, noteNumber) != noteStack + noteStackSize;
    // The stack holds the held notes in press order and the top one sounds. A repeated note is not
    // added twice, and when the stack is full a new note is dropped, so the top note keeps
    // sounding.
    if (!alreadyHeld && noteStackSize < noteStackCapacity)
        noteStack[noteStackSize++] = noteNumber;

    // NaN velocity counts as 0; others are clamped to 0..1.
    const float v = std::isnan(velocity) ? 0.0f : juce::jlimit(0.0f, 1.0f, velocity);
    const bool wasSilent = !ampEnvelope.isActive();
    const float f = noteToFrequency(noteStack[noteStackSize - 1]);

    ampEnvelope.noteOn();
    filterEnvelope.noteOn();

    // While a note already sounds (legato), velocity and pitch glide. From silence they jump, the
    // sample count restarts for onset stagger and de-click, and every oscillator gets a random
    // start phase.
    if (!wasSilent)
    {
        velocitySmoothed.setTargetValue(v);
        frequencySmoothed.setTargetValue(f);
    }
    else
    {
        velocitySmoothed.setCurrentAndTargetValue(v);
        frequencySmoothed.setCurrentAndTargetValue(f);
        samplesSinceNoteStart = 0;
        for (auto& oscillator : oscillators)
            oscillator.randomisePhase(startPhaseRandom);
    }

    updateHarmonyTargets();
}

void SynthEngine::noteOff(int noteNumber)
{
    auto* const end = noteStack + noteStackSize;
    auto* const found = std::find(noteStack, end, noteNumber);
    if (found != end)
    {
        // The notes after the released one shift down one place, which keeps the press order.
        std::copy(found + 1, end, found);
        --noteStackSize;
    }

    // Releasing while other notes are held glides back to the most recent of them; only the last
    // release starts the envelopes' release stages.
    if (noteStackSize > 0)
    {
        frequencySmoothed.setTargetValue(noteToFrequency(noteStack[noteStackSize - 1]));
    }
    else
    {
        ampEnvelope.noteOff();
        filterEnvelope.noteOff();
    }
}

//==============================================================================
void SynthEngine::applyEnvelopeParameters()
{
    auto amp = ampParams;
    // envWarp in [-1, 1] scales the attack by 0..2; for example, attack 0.2 s with warp -1 gives
    // 0, which is floored to 0.001 s. Only the attacks are warped.
    amp.attack = std::max(minimumEnvelopeSeconds, ampParams.attack * (1.0f + envWarp));
    ampEnvelope.setParameters(amp);

    auto filter = filterParams;
    filter.attack = std::max(minimumEnvelopeSeconds, filterParams.attack * (1.0f + envWarp));
    filterEnvelope.setParameters(filter);
}

void SynthEngine::advanceOrder()
{
    const float o = orderSmoothed.getNextValue();
    // For example, a smoothed order of 2.4 rounds to 2; a new index re-voices at once, so the
    // voicing steps through each order on the way.
    const int k = juce::jlimit(0, maximumOrderIndex, juce::roundToInt(o));
    if (k != currentOrder)
    {
        currentOrder = k;
        updateHarmonyTargets();
    }
}

void SynthEngine::render(float* left, float* right, int numSamples)
{
    // The same floor as prepare, so the comparison with appliedGlideTime stays in step with it.
    const float g = std::max(glideTime, minimumGlideSeconds);
    if (std::abs(g - appliedGlideTime) > 1e-6f)
    {
        frequencySmoothed.reset(sampleRate, (double)g);
        appliedGlideTime = g;
    }

    updateHarmonyTargets();

    // Nothing sounds and nothing rings on: only the control ramps move, and the
    // outcome of the spread and the silent reset is known in advance.
    if (!ampEnvelope.isActive() && !filterEnvelope.isActive() && spreadAtRest)
    {
        renderSilentBlock(left, right, numSamples);
        returnToSilence();
        lastBlockSilent = true;
        return;
    }
    // From now on the spread allpass may hold state until returnToSilence.
    spreadAtRest = false;
    lastBlockSilent = false;

    const float rB = resonance;
    const float fb =
        rB > feedbackResonanceStart ? std::min(1.0f, (rB - feedbackResonanceStart) * 2.0f) : 0.0f;
    const float srf = (float)sampleRate;

    // The strands run side by side as SIMD lanes (lane 7 idle). Their per-block constants,
    // the drift phases and the oscillators' phases and increments live in lane arrays for
    // the block; the phases go back to their owners after the last sample.
    alignas(16) float driftIncrements[lanes] = {};
    alignas(16) float onsetLengths[lanes] = {}; // samples over which each slot fades in
    alignas(16) float drift[lanes] = {};
    alignas(16) double phases[lanes] = {};
    alignas(16) double increments[lanes] = {};
    float longestOnset = 0.0f;
    // Only the strand lanes are filled; the lanes past numPartials stay zero from the
    // initialisers.
    for (int j = 0; j < numPartials; ++j)
    {
        driftIncrements[j] = driftRates[j] / srf;
        // A non-negative warp fades slot 0 in first; a negative warp reverses the order.
        const int stagger = envWarp >= 0.0f ? j : (numPartials - 1) - j;
        // For example, warp 0.5, slot 3, attack 0.01 s at 48000 Hz gives (0.5 × 0.05 × 3 + 0.01) ×
        // 48000 = 4080 samples.
        onsetLengths[j] =
            (std::abs(envWarp) * onsetStaggerSecondsPerSlot * (float)stagger + staggerAttack) * srf;
        longestOnset = std::max(longestOnset, onsetLengths[j]);
        drift[j] = driftPhases[j];
        phases[j] = oscillators[j].getPhase();
        increments[j] = oscillators[j].getPhaseIncrement();
    }

    // Re-applying unchanged parameters gives the same rates and, within a block, never a
    // stage change the first application did not already make: once per block, before the
    // first sample, is the same as before every sample.
    if (numSamples > 0)
        applyEnvelopeParameters();

    // The post-saturation tanh(h y) / sqrt(h) runs inside the ladder pair, ahead of its steps.
    const float postDrive = overload > 0.0f ? 1.0f + 4.0f * std::min(overload, 1.0f) : 0.0f;
    ladders.setSettings(rB, sampleRate, postDrive);

    for (int i = 0; i < numSamples; ++i)
    {
        advanceOrder();
        const float P = tiltSmoothed.getNextValue();
        const float a = ampEnvelope.getNextSample();
        const float b = filterEnvelope.getNextSample();
        const float v = velocitySmoothed.getNextValue();
        ampLevel = v * a;

        // Once the amplitude envelope has finished mid-block, the output is zero and only some
        // ramps move; cutoff, pitch and the strand ramps stand still until the next active sample.
        if (!ampEnvelope.isActive())
        {
            depthSmoothed.getNextValue();
            girthSmoothed.getNextValue();
            overloadSmoothed.getNextValue();
            left[i] = 0.0f;
            right[i] = 0.0f;
            feedbackLeft = 0.0;
            feedbackRight = 0.0;
            continue;
        }

        const float c = cutoffSmoothed.getNextValue();
        const float f0 = frequencySmoothed.getNextValue();
        // For example, f0 = 880 Hz with kbTrack 1 tracks by 2, and with kbTrack 0.5 by √2 ≈ 1.41;
        // f0 ≤ 0 gives 1.
        if (f0 != cache.trackedFrequency || kbTrack != cache.trackAmount)
        {
            cache.trackedFrequency = f0;
            cache.trackAmount = kbTrack;
            cache.tracking = f0 > 0.0f ? std::pow(2.0f, std::log2(f0 / 440.0f) * kbTrack) : 1.0f;
        }
        const float t = cache.tracking;
        // For example, t = 1, c = 1000, b = 0.5 and egrAmount 1 give 1000 + 0.5 × 3500 = 2750 Hz.
        float F = t * c + b * egrAmount * filterEnvelopeRangeHz;
        F = F < minimumCutoff ? minimumCutoff : (F > maximumCutoff ? maximumCutoff : F);

        const float D = depthSmoothed.getNextValue();
        const float G = girthSmoothed.getNextValue();

        // For example, F = 2750 at girth 1 gives 2818.75 Hz left and 2681.25 Hz right.
        const float z = 1.0f + cutoffSpreadPerGirth * G;
        float cutL = F * z;
        float cutR = F * (2.0f - z);
        cutL = cutL < minimumCutoff ? minimumCutoff : std::min(maxCutoff, cutL);
        cutR = cutR < minimumCutoff ? minimumCutoff : std::min(maxCutoff, cutR);

        spreadLfoPhase += spreadLfoIncrement;
        if (spreadLfoPhase >= twoPi)
            spreadLfoPhase -= twoPi;
        // The two taps read the same LFO half a cycle apart, so one lengthens while the other
        // shortens.
        const int dL = spreadTapLeft(spreadLfoPhase, G * spreadTapSamplesPerGirth);
        const int dR = spreadTapRight(spreadLfoPhase + pi, G * spreadTapSamplesPerGirth);

        // The weights only change with the tilt or the voicing's harmonic numbers.
        if (P != cache.tilt || cache.tiltStale)
        {
            cache.tilt = P;
            cache.tiltStale = false;
            for (int j = 0; j < numPartials; ++j)
                cache.tiltWeights[j] = tiltWeight(P, partialHarmonics[j]);
            cache.normalisationStale = true;
        }
        const float* const weights = cache.tiltWeights;

        alignas(16) float gains[lanes];
        gainRamps.next(gains);
        // The normalisation only changes with the gains (bit for bit) or the weights.
        if (cache.normalisationStale || !sameLanes(gains, cache.normalisedGains))
        {
            cache.normalisationStale = false;
            copyLanes(gains, cache.normalisedGains);
            for (int l = 0; l < lanes; l += laneWidth)
                (loadLanes(weights, l) * loadLanes(gains, l)).store_aligned(cache.weightedGains + l);

            // Summed from slot 0 up, in order, as the scalar voice did.
            float weightedPower = 0.0f;
            float power = 0.0f;
            for (int j = 0; j < numPartials; ++j)
                weightedPower += cache.weightedGains[j] * cache.weightedGains[j];
            for (int j = 0; j < numPartials; ++j)
                power += gains[j] * gains[j];
            // N keeps the weighted strands at the unweighted power, sqrt(Σg² / Σ(wg)²); for
            // example, all weights 0.5 give N = 2. A near-zero weighted power gives 1.
            cache.normalisation = weightedPower > divisorFloor ? std::sqrt(power / weightedPower) : 1.0f;
        }
        const float* const weightedGains = cache.weightedGains;
        const float N = cache.normalisation;

        const float o = juce::jlimit(0.0f, 1.0f, overloadSmoothed.getNextValue());
        if (o != cache.overload)
        {
            cache.overload = o;
            // For example, o = 0.5 gives drive 1 + 2.5 × 0.125 = 1.3125 and mix 0.25.
            cache.drive = 1.0f + 2.5f * std::pow(o, 3.0f);
            cache.mix = std::pow(o, 2.0f);
        }
        const float drive = cache.drive;
        const float mix = cache.mix;

        // Last sample's output, times fb and 0.45, becomes a phase offset in radians for this
        // sample's read.
        const double eL =
            (double)fb * (std::isfinite(feedbackLeft) ? feedbackLeft : 0.0) * feedbackPhaseDepth;
        const double eR =
            (double)fb * (std::isfinite(feedbackRight) ? feedbackRight : 0.0) * feedbackPhaseDepth;

        alignas(16) float shapes[lanes], pansLeft[lanes], pansRight[lanes];
        shapeRamps.next(shapes);
        panLeftRamps.next(pansLeft);
        panRightRamps.next(pansRight);

        // Onset, drift, frequency and attenuation of every strand, four lanes at a time.
        alignas(16) float frequencies[lanes];
        alignas(16) float levels[lanes]; // k_j
        {
            const float elapsedSamples = (float)samplesSinceNoteStart;
            // After the longest onset every fade factor is 1, so the division is skipped.
            const bool onsetsComplete = elapsedSamples >= longestOnset; // then every m is 1
            const FloatBatch elapsed(elapsedSamples);
            const FloatBatch zero(0.0f), one(1.0f);
            const FloatBatch cutoff(F);
            for (int l = 0; l < lanes; l += laneWidth)
            {
                // Once a slot's onset is complete its factor is 1 (elapsed / len >= 1).
                FloatBatch m = one;
                if (!onsetsComplete)
                {
                    const FloatBatch len = loadLanes(onsetLengths, l);
                    FloatBatch fraction = elapsed / len;
                    fraction =
                        xsimd::select(fraction < zero, zero, xsimd::select(one < fraction, one, fraction));
                    // A lane with zero length (the idle lane included) is at full level; the
                    // select discards the NaN or infinity its division gives.
                    m = xsimd::select(len > zero, xsimd::select(elapsed >= len, one, fraction), one);
                }

                FloatBatch phase = loadLanes(drift, l) + loadLanes(driftIncrements, l);
                phase = xsimd::select(phase >= one, phase - one, phase);
                phase.store_aligned(drift + l);
                const auto inCycle = (phase >= zero) & (phase < one);
                // A phase outside [0, 1) is reduced by its floor; for example, 1.3 gives 0.3.
                const FloatBatch q =
                    xsimd::all(inCycle) ? phase : xsimd::select(inCycle, phase, phase - xsimd::floor(phase));
                // Triangle: q = 0 gives -1, 0.25 gives 0, 0.5 gives 1 and 0.75 gives 0.
                const FloatBatch d = xsimd::select(q < FloatBatch(0.5f), FloatBatch(4.0f) * q - one,
                                                   FloatBatch(3.0f) - FloatBatch(4.0f) * q);

                FloatBatch fj =
                    (FloatBatch(f0) * loadLanes(partialRatios, l)) * (one + FloatBatch(driftDepth) * d);
                const auto finite = xsimd::abs(fj) < FloatBatch(std::numeric_limits<float>::infinity());
                const FloatBatch lowest(minimumStrandHz), highest(maximumStrandHz);
                // With f0 at 0 (silence), every strand is clamped up to 8 Hz.
                fj = xsimd::select(
                    finite, xsimd::select(fj < lowest, lowest, xsimd::select(highest < fj, highest, fj)),
                    FloatBatch(fallbackHz));
                fj.store_aligned(frequencies + l);

                // The vector exp is the one step here that is not bit-exact (see the tests).
                const auto above = fj > cutoff;
                // The exp is skipped when no strand is above the cutoff, and the factor stays 1
                // for the strands below it.
                const FloatBatch att =
                    xsimd::any(above)
                        ? xsimd::select(
                              above, fastmath::exp(-(fj - cutoff) * FloatBatch(aboveCutoffRolloffPerHz)), one)
                        : one;
                ((m * (loadLanes(weightedGains, l) * FloatBatch(N))) * att).store_aligned(levels + l);
            }
        }
        WavetableOscillator::incrementLanes(frequencies, sampleRate, increments);

        alignas(16) float readLeft[lanes], readRight[lanes];
        // With feedback, each channel reads at its own phase offset; without it one read serves
        // both.
        if (fb > 0.0f)
            WavetableOscillator::readLanePair(shapes, phases, eL, eR, readLeft, readRight);
        else
        {
            WavetableOscillator::readLanes(shapes, phases, 0.0, readLeft);
            copyLanes(readLeft, readRight);
        }

        // Each strand's value is its delay tap (or its read) times its level and pan. With
        // girth the taps depend on each strand's own line: one strand at a time, in scalars
        // throughout (a vector load of lanes just written one by one would stall).
        BandSaturator::StrandValues strandLeft;
        BandSaturator::StrandValues strandRight;
        if (G > 0.0f)
        {
            // Each strand's tap distance at this girth, recomputed only when the girth moves.
            if (G != cache.tapGirth)
            {
                cache.tapGirth = G;
                for (int j = 0; j < numPartials; ++j)
                    cache.tapBases[j] = (int)((float)strands[j].baseDelaySamples * G);
            }
            for (int j = 0; j < numPartials; ++j)
            {
                auto& strand = strands[j];
                const float xL = readLeft[j];
                float tapL = xL;
                float tapR = readRight[j];
                // A delayed strand feeds only its left read into its line and starts its right
                // value from it too; strand 0 keeps its own left and right reads.
                if (strand.baseDelaySamples > 0)
                {
                    const int base = cache.tapBases[j];
                    const int tL = juce::jlimit(0, PartialStrand::delayMask, base + dL);
                    const int tR = juce::jlimit(0, PartialStrand::delayMask, base + dR);
                    tapR = xL;
                    // The line is only written on samples where a tap reaches back, so writeIndex
                    // advances only then. A tap of 0 returns the undelayed read.
                    if (tL > 0 || tR > 0)
                    {
                        const int w = strand.writeIndex;
                        strand.delayBuffer[w] = xL;
                        // Marks the line, so returnToSilence clears only the lines that were
                        // written.
                        delayLineDirty[j] = true;
                        if (tL > 0)
                            tapL = strand.delayBuffer[(w - tL) & PartialStrand::delayMask];
                        if (tR > 0)
                            tapR = strand.delayBuffer[(w - tR) & PartialStrand::delayMask];
                        strand.writeIndex = (w + 1) & PartialStrand::delayMask;
                    }
                }
                strandLeft[(size_t)j] = tapL * levels[j] * pansLeft[j];
                strandRight[(size_t)j] = tapR * levels[j] * pansRight[j];
            }
        }
        else
        {
            alignas(16) float valuesLeft[lanes], valuesRight[lanes];
            for (int l = 0; l < lanes; l += laneWidth)
            {
                const FloatBatch k = loadLanes(levels, l);
                (loadLanes(readLeft, l) * k * loadLanes(pansLeft, l)).store_aligned(valuesLeft + l);
                (loadLanes(readRight, l) * k * loadLanes(pansRight, l)).store_aligned(valuesRight + l);
            }
            std::memcpy(strandLeft.data(), valuesLeft, sizeof strandLeft);
            std::memcpy(strandRight.data(), valuesRight, sizeof strandRight);
        }

        // The phases advance after the read, so this sample is read at its own phase.
        WavetableOscillator::advanceLanes(phases, increments);

        for (auto* channel : {&strandLeft, &strandRight})
        {
            float sum = 0.0f;
            for (const float value : *channel)
                sum += value;
            const float y = fold(sum * drive);
            if (std::abs(sum) > divisorFloor)
            {
                // The strands are scaled so their sum lands between the plain sum and the folded
                // one by mix; for example, sum 1.2, drive 1.3125 and mix 0.25 give fold(1.575) =
                // 0.425, a target of 1.00625 and a scale of about 0.84.
                const float scale = ((y - sum) * mix + sum) / sum;
                for (float& value : *channel)
                    value *= scale;
            }
        }

        auto [yL, yR] = saturator.process(strandLeft, strandRight, v, D, G);

        yL *= ampLevel;
        yR *= ampLevel;

        if (samplesSinceNoteStart < (std::int64_t)deClickSamples)
        {
            // For example, with 48 de-click samples, sample 12 is scaled by 0.25.
            const float ramp = (float)samplesSinceNoteStart / deClickSamples;
            yL *= ramp;
            yR *= ramp;
        }

        const auto filtered = ladders.process(yL, yR, cutL, cutR);
        left[i] = filtered.left;
        right[i] = filtered.right;

        // Kept as the phase feedback source for the next sample; a non-finite output feeds back as
        // 0.
        feedbackLeft = std::isfinite(left[i]) ? (double)left[i] : 0.0;
        feedbackRight = std::isfinite(right[i]) ? (double)right[i] : 0.0;
        ++samplesSinceNoteStart;
    }

    // The lane copies go back to their owners, so the next block starts where this one ended.
    for (int j = 0; j < numPartials; ++j)
    {
        driftPhases[j] = drift[j];
        oscillators[j].setPhaseAndIncrement(phases[j], increments[j]);
    }

    // The allpass runs over the whole finished block after the per-sample loop.
    spread.process(left, right, numSamples);

    // Once the release has ended, the voice state is cleared so the next block can take the silent
    // path.
    if (!ampEnvelope.isActive())
        returnToSilence();
}

void SynthEngine::renderSilentBlock(float* left, float* right, int numSamples)
{
    // Per sample, a silent voice only steps its control ramps; a ramp that has
    // arrived no longer changes, so stepping stops there.
    int i = 0;
    // Each order change can re-voice, so the order is stepped sample by sample while it moves. One
    // more call after it has arrived settles the index, and further calls would return the same
    // value.
    while (i < numSamples && orderSmoothed.isSmoothing())
    {
        advanceOrder();
        ++i;
    }
    if (i < numSamples)
        advanceOrder();

    // A ramp stops being stepped once it arrives, and never more than once per sample of the
    // block.
    for (Smoother* ramp :
         {&tiltSmoothed, &velocitySmoothed, &depthSmoothed, &girthSmoothed, &overloadSmoothed})
        for (int n = 0; n < numSamples && ramp->isSmoothing(); ++n)
            ramp->getNextValue();

    if (numSamples > 0)
    {
        // Re-applying parameters to an idle envelope changes nothing but its rates,
        // which are the same for every sample of the block.
        applyEnvelopeParameters();
        // The envelopes advance one sample per silent block, not numSamples; ampLevel is taken
        // from the velocity's current value.
        ampLevel = velocitySmoothed.getCurrentValue() * ampEnvelope.getNextSample();
        filterEnvelope.getNextSample();
        std::fill(left, left + numSamples, 0.0f);
        std::fill(right, right + numSamples, 0.0f);
        feedbackLeft = 0.0;
        feedbackRight = 0.0;
    }
}

void SynthEngine::returnToSilence()
{
    // Velocity and pitch at 0 mark silence, so the next noteOn jumps to its values instead of
    // gliding.
    velocitySmoothed.setCurrentAndTargetValue(0.0f);
    samplesSinceNoteStart = 0;
    frequencySmoothed.setCurrentAndTargetValue(0.0f);
    noteStackSize = 0;
    // The whole stack is cleared, including any notes still marked as held.
    std::fill(std::begin(noteStack), std::end(noteStack), 0);

    for (int j = 0; j < numPartials; ++j)
    {
        auto& strand = strands[j];
        // Gains and shapes snap to 0 so the next note ramps up from silence; pans keep their
        // values.
        gainRamps.setCurrentAndTargetValue(j, 0.0f);
        shapeRamps.setCurrentAndTargetValue(j, 0.0f);
        // Only lines written since the last clear are filled with zeros.
        if (delayLineDirty[j])
        {
            std::fill(std::begin(strand.delayBuffer), std::end(strand.delayBuffer), 0.0f);
            delayLineDirty[j] = false;
        }
        strand.writeIndex = 0;
    }

    spread.reset();
    // The spread allpass has just been reset, so the silent fast path in render is allowed again.
    spreadAtRest = true;
    saturator.reset();
    ladders.reset();
    feedbackLeft = 0.0;
    feedbackRight = 0.0;
    filterEnvelope.reset();
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>

#include "compat/JuceCompat.h"
#include "engine/BandSaturator.h"
#include "engine/HarmonyVoicer.h"
#include "engine/LadderFilter.h"
#include "engine/SpreadAllpass.h"
#include "engine/WavetableOscillator.h"

// One of the seven partial strands of the voice: its stereo delay line. Its four ramps
// (gain, shape, left, right) live in the engine's StrandRamps, one lane per strand, so
// that all seven step together.
struct PartialStrand
{
    static constexpr int delayLength = 16384; // a power of two: the ring index is masked
    static constexpr int delayMask = delayLength - 1;

    float delayBuffer[delayLength] = {};
    int writeIndex = 0;
    int baseDelaySamples = 0;
};

// One linear ramp per strand, side by side: lane j behaves exactly like a
// compat::LinearSmoothedValue of strand j (same steps, same landing on the target, the
// same rule for ignoring a target approximately equal to the present one). All lanes
// share one step count. Lane 7 is idle padding, so the lanes fill two SIMD registers.
struct StrandRamps
{
    static constexpr int lanes = 8;

    alignas(16) float current[lanes] = {};
    alignas(16) float target[lanes] = {};
    alignas(16) float step[lanes] = {};
    alignas(16) std::int32_t countdown[lanes] = {};
    int stepsToTarget = 0;
    bool anyRamping = false; // false: every lane sits on its target, and next() only copies

    // Step count floor(sampleRate x seconds); every lane jumps to its target.
    void reset(double sampleRate, double seconds) noexcept;
    void setCurrentAndTargetValue(int lane, float value) noexcept;
    void setTargetValue(int lane, float value) noexcept;
    float getTargetValue(int lane) const noexcept { return target[lane]; }
    float getCurrentValue(int lane) const noexcept { return current[lane]; }
    bool isSmoothing(int lane) const noexcept { return countdown[lane] > 0; }

    // One getNextValue of every lane at once; writes the eight values to out (16-byte aligned).
    void next(float* out) noexcept;
};

// (int)(std::sin(phase) * scale), for a phase that moves slowly: the sine is taken only when the
// result could change. Between two phases the computed sine moves by at most their distance
// plus the library's rounding at both ends, so when the truncation is the same at both ends of
// that reach, it is the exact result.
class SlowSineTruncation
{
public:
    int operator()(float phase, float scale) noexcept;

    // Forgets the last sine: the next call takes it anew.
    void reset() noexcept { lastPhase = std::numeric_limits<double>::quiet_NaN(); }

private:
    double lastPhase = std::numeric_limits<double>::quiet_NaN();
    double lastSine = 0.0;
};

// The monophonic seven-partial voice. The processor pushes parameter values through
// the setters once per block, applies the block's notes, then renders at four times
// the host rate. Everything is fixed-size: the engine never allocates.
class SynthEngine
{
public:
    static constexpr int numPartials = 7;
    static constexpr int noteStackCapacity = 16;

    SynthEngine() = default;

    void prepare(double newSampleRate);

    void setDepth(float value);
    void setGirth(float value);
    void setHarmony(float value);
    void setHarmonyQuantize(bool value);
    void setCutoff(float value);
    void setAmpEnvelope(float attack, float decay, float sustain, float release);
    void setFilterEnvelope(float attack, float decay, float sustain, float release);
    void setEgrAmount(float value);
    void setEnvWarp(float value);
    void setGlideTime(float value);
    void setKbTrack(float value);
    void setTilt(float value);
    void setInversion(int value);
    void setFilterOverload(float value);
    void setResonance(float value);

    void noteOn(int noteNumber, float velocity);
    void noteOff(int noteNumber);

    // Fills both (distinct) buffers with numSamples samples of the voice.
    void render(float* left, float* right, int numSamples);

    // Whether the last render took the silent path: every sample it wrote was exact zero.
    bool renderedSilence() const noexcept { return lastBlockSilent; }

    void updateHarmonyTargets();

    // Snaps a harmony position to the nearest of the 13 harmony steps (lower on a tie).
    static float quantizeHarmony(float value);

    static float noteToFrequency(int noteNumber);

private:
    using Smoother = compat::LinearSmoothedValue;

    double sampleRate = 44100.0;
    float spreadLfoPhase = 0.0f;
    float spreadLfoIncrement = 0.0f;
    SlowSineTruncation spreadTapLeft, spreadTapRight;
    float deClickSamples = 44.1f;
    float driftPhases[numPartials] = {};
    Smoother cutoffSmoothed;
    Smoother frequencySmoothed;
    Smoother depthSmoothed;
    Smoother girthSmoothed;
    Smoother overloadSmoothed;
    float maxCutoff = 21000.0f;
    float depth = 0.0f;
    float girth = 0.0f;
    float harmony = 0.0f;
    bool harmonyQuantize = false;
    float envWarp = 0.0f;
    float egrAmount = 0.0f;
    float glideTime = 0.05f;
    float appliedGlideTime = 0.003f;
    int currentOrder = 0;
    Smoother tiltSmoothed;
    Smoother orderSmoothed;
    float kbTrack = 0.0f;
    float overload = 0.0f;
    float resonance = 1.0f;
    double feedbackLeft = 0.0;
    double feedbackRight = 0.0;
    juce::ADSR::Parameters ampParams{0.1f, 0.3f, 0.8f, 0.5f};
    float staggerAttack = 0.1f;
    juce::ADSR::Parameters filterParams{0.1f, 0.3f, 0.7f, 0.5f};
    // One lane per strand (lane 7 idle, 0), so the strand loop loads it as it stands.
    alignas(16) float partialRatios[StrandRamps::lanes] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 0.0f};
    float partialHarmonics[numPartials] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    Smoother velocitySmoothed;

public:
    // Velocity times amplitude envelope of the last rendered sample; 0 exactly once
    // the voice is silent. The processor reads it after each block.
    float ampLevel = 0.0f;

private:
    std::int64_t samplesSinceNoteStart = 0;
    juce::ADSR ampEnvelope;
    juce::ADSR filterEnvelope;
    int noteStack[noteStackCapacity] = {};
    int noteStackSize = 0;
    HarmonyVoicer voicer;
    BandSaturator saturator;
    SpreadAllpass spread;
    StereoLadder ladders;
    WavetableOscillator oscillators[numPartials];
    PartialStrand strands[numPartials];
    StrandRamps gainRamps;
    StrandRamps shapeRamps;
    StrandRamps panLeftRamps;
    StrandRamps panRightRamps;

    // Start phases of notes from silence. One generator per engine, seeded when it is
    // prepared: a per-thread generator would be created (and allocated) by the audio
    // thread inside a loaded module, and a shared one would race between instances.
    juce::Random startPhaseRandom;

    // Bookkeeping that lets a silent block skip work whose result is already known:
    // whether the spread all-pass holds only its reset state, and which delay lines
    // hold anything but zeros.
    bool spreadAtRest = true;
    bool lastBlockSilent = false;
    bool delayLineDirty[numPartials] = {};

    // Values the sample loop derives from inputs that mostly stand still; each is
    // recomputed only when its inputs change (NaN start values force the first).
    struct HotPathCache
    {
        float tilt = std::numeric_limits<float>::quiet_NaN();
        bool tiltStale = true;
        alignas(16) float tiltWeights[StrandRamps::lanes] = {}; // lane 7 stays 0
        // The gains' normalisation, kept with the gains and weights it was taken from.
        bool normalisationStale = true;
        alignas(16) float normalisedGains[StrandRamps::lanes] = {};
        alignas(16) float weightedGains[StrandRamps::lanes] = {}; // w_j g_j
        float normalisation = 1.0f;
        float overload = std::numeric_limits<float>::quiet_NaN();
        float drive = 1.0f, mix = 0.0f;
        float trackedFrequency = std::numeric_limits<float>::quiet_NaN();
        float trackAmount = std::numeric_limits<float>::quiet_NaN();
        float tracking = 1.0f;
        float tapGirth = std::numeric_limits<float>::quiet_NaN();
        int tapBases[numPartials] = {}; // (int)(baseDelaySamples x girth) per strand
    } cache;

    // Weight of a partial with harmonic number h at tilt p (before normalisation).
    static float tiltWeight(float p, float h);
    // The wavefolder: reflects x into [-1, 1].
    static float fold(float x);

    void renderSilentBlock(float* left, float* right, int numSamples);
    void applyEnvelopeParameters();
    void advanceOrder();
    void returnToSilence();

    friend struct SynthEngineTestAccess;
};

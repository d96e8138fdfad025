/*
 * Exposes read-only views of SynthEngine's private state: the held-note stack, the current and
 * target values of its smoothed frequency, velocity, cutoff and order, envelope activity, and
 * per-slot partial ratio, phase, strand delay and gain ramp. It also forwards the engine's static
 * tiltWeight and fold so tests can check those curves directly. seedStartPhases has to be called
 * after prepare, because prepare seeds the start phases randomly.
 */
#pragma once

#include <vector>

#include "engine/SynthEngine.h"

// Views into the engine's private state for tests, and a seed for its start phases.
struct SynthEngineTestAccess
{
    static std::vector<int> heldNotes(const SynthEngine& e)
    {
        // Only the first noteStackSize entries are copied, so stale slots beyond the count are not
        // reported.
        return std::vector<int>(e.noteStack, e.noteStack + e.noteStackSize);
    }
    // The current value shows where smoothing has reached, and the target value shows where it is
    // heading; comparing the two tells whether a glide is still in progress.
    static float frequency(const SynthEngine& e) { return e.frequencySmoothed.getCurrentValue(); }
    static float frequencyTarget(const SynthEngine& e) { return e.frequencySmoothed.getTargetValue(); }
    static float velocity(const SynthEngine& e) { return e.velocitySmoothed.getCurrentValue(); }
    static float velocityTarget(const SynthEngine& e) { return e.velocitySmoothed.getTargetValue(); }
    static float cutoffTarget(const SynthEngine& e) { return e.cutoffSmoothed.getTargetValue(); }
    static float orderTarget(const SynthEngine& e) { return e.orderSmoothed.getTargetValue(); }
    static int currentOrder(const SynthEngine& e) { return e.currentOrder; }
    static float ratio(const SynthEngine& e, int slot) { return e.partialRatios[slot]; }
    static bool ampActive(const SynthEngine& e) { return e.ampEnvelope.isActive(); }
    static bool filterActive(const SynthEngine& e) { return e.filterEnvelope.isActive(); }
    static juce::ADSR::Parameters ampParams(const SynthEngine& e) { return e.ampParams; }
    static float staggerAttack(const SynthEngine& e) { return e.staggerAttack; }
    static double phase(const SynthEngine& e, int slot) { return e.oscillators[slot].getPhase(); }
    static int baseDelay(const SynthEngine& e, int slot) { return e.strands[slot].baseDelaySamples; }
    static float gainTarget(const SynthEngine& e, int slot) { return e.gainRamps.getTargetValue(slot); }
    static float gain(const SynthEngine& e, int slot) { return e.gainRamps.getCurrentValue(slot); }
    static bool gainRamping(const SynthEngine& e, int slot) { return e.gainRamps.isSmoothing(slot); }
    static float maxCutoff(const SynthEngine& e) { return e.maxCutoff; }
    static float tiltWeight(float tilt, float harmonic) { return SynthEngine::tiltWeight(tilt, harmonic); }
    static float fold(float x) { return SynthEngine::fold(x); }

    // Prepare seeds the start phases randomly; call this after it for a repeatable voice.
    static void seedStartPhases(SynthEngine& e, juce::int64 seed) { e.startPhaseRandom.setSeed(seed); }
};

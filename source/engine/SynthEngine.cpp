#include "engine/SynthEngine.h"

#include <algorithm>

void SynthEngine::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
}

void SynthEngine::setDepth(float) {}
void SynthEngine::setGirth(float) {}
void SynthEngine::setHarmony(float) {}
void SynthEngine::setHarmonyQuantize(bool) {}
void SynthEngine::setCutoff(float) {}
void SynthEngine::setAmpEnvelope(float, float, float, float) {}
void SynthEngine::setFilterEnvelope(float, float, float, float) {}
void SynthEngine::setEgrAmount(float) {}
void SynthEngine::setEnvWarp(float) {}
void SynthEngine::setGlideTime(float) {}
void SynthEngine::setKbTrack(float) {}
void SynthEngine::setTilt(float) {}
void SynthEngine::setInversion(int) {}
void SynthEngine::setFilterOverload(float) {}
void SynthEngine::setResonance(float) {}

void SynthEngine::noteOn(int, float) {}
void SynthEngine::noteOff(int) {}

void SynthEngine::render(float* left, float* right, int numSamples)
{
    std::fill(left, left + numSamples, 0.0f);
    std::fill(right, right + numSamples, 0.0f);
    ampLevel = 0.0f;
}

#pragma once

// The monophonic seven-partial voice. This is its control interface; the voice
// itself is not built yet, so render() produces silence.
class SynthEngine
{
public:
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

    void render(float* left, float* right, int numSamples);

    // Snaps a harmony position to the nearest of the 13 harmony steps (lower on a tie).
    static float quantizeHarmony(float value);

    float ampLevel = 0.0f;

private:
    double sampleRate = 44100.0;
};

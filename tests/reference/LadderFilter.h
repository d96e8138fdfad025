#pragma once

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
// A four-stage tanh ladder low-pass with resonance feedback, input gain compensation
// and a cutoff that its own last output pushes up or down.
class LadderFilter
{
public:
    // cutoffHz is limited to min(sampleRate / 8, 21000); resonance to 0..4. A non-finite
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
} // namespace reference

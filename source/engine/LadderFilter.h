#pragma once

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

    // cutoffHz is limited to min(0.475 x sampleRate, 21000); resonance to 0..4. A non-finite
    // input counts as 0, a non-finite cutoff as 21000; a non-finite result is returned as 0.
    float processSample(float input, float cutoffHz, float resonance, double sampleRate) noexcept;

    // Steps a left and a right ladder one sample each, side by side in SIMD lanes: per channel
    // the same result as processSample. With inputDrive above 0 each input is first shaped to
    // tanh(inputDrive x) / sqrt(inputDrive) (the voice's post-saturation), in the lanes of the
    // ladders' feedback tanh, which does not depend on the input.
    static StereoSample processPair(LadderFilter& left, LadderFilter& right, float inputLeft,
                                    float inputRight, float cutoffLeft, float cutoffRight, float resonance,
                                    double sampleRate, float inputDrive = 0.0f) noexcept;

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

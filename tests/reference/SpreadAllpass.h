#pragma once

#include <array>

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
// Four first-order all-passes in series whose coefficients four very slow sine LFOs
// swing by +-0.015 around fixed centres; both channels share the coefficients.
class SpreadAllpass
{
public:
    static constexpr int numStages = 4;

    struct StageState
    {
        float previousInput;
        float previousOutput;
    };

    void prepare(double newSampleRate) noexcept;

    // Filters numSamples samples of both channels in place; nothing happens for numSamples <= 0.
    void process(float* left, float* right, int numSamples) noexcept;

    // Back to the start phases with cleared states; increments and sample rate stay.
    void reset() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    const std::array<float, numStages>& getPhases() const noexcept { return phases; }
    const std::array<float, numStages>& getIncrements() const noexcept { return increments; }
    const std::array<StageState, numStages>& getLeftState() const noexcept { return leftState; }
    const std::array<StageState, numStages>& getRightState() const noexcept { return rightState; }

private:
    double sampleRate = 44100.0;
    std::array<float, numStages> phases{};
    std::array<float, numStages> increments{};
    std::array<StageState, numStages> leftState{};
    std::array<StageState, numStages> rightState{};
};
} // namespace reference

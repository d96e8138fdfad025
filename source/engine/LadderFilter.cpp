#include "engine/LadderFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each stage steps its state by 2 tanh(in - s) g with the raw g = tan(pi fc / rate): past g = 1
// (a quarter of the rate) the state locks into a cycle at half the rate, bursting while it
// builds and then starving the signal. An eighth keeps g within tan(pi / 8) = 0.41, as the 4x
// voice at 44.1 kHz and above already has it; at 4x it is the host's Nyquist, so no audible
// cutoff is lost.
constexpr float maxCutoffOfRate = 0.125f;
constexpr float maxResonance = 4.0f;
} // namespace

ladder::Settings::Settings(float resonanceValue, double sampleRate, float inputDrive) noexcept
    : piOverRate(3.14159265358979323846 / sampleRate),
      top(std::min(static_cast<float>(sampleRate) * maxCutoffOfRate,
                   static_cast<float>(detail::maxCutoffHz))),
      // Not-a-number resonance counts as 0.
      resonance(resonanceValue > maxResonance ? maxResonance
                                              : (resonanceValue >= 0.0f ? resonanceValue : 0.0f)),
      inputGain(1.0 + 0.5 * resonance), drive(inputDrive),
      driveScale(inputDrive > 0.0f ? 1.0f / std::sqrt(inputDrive) : 0.0f)
{
}

float LadderFilter::processSample(float input, float cutoffHz, float resonance, double sampleRate) noexcept
{
    using ladder::DoublePair;
    ladder::Lanes lanes{DoublePair(s0), DoublePair(s1), DoublePair(s2), DoublePair(s3),
                        DoublePair(lastOutput)};
    ladder::step(lanes, DoublePair((double)input), DoublePair((double)cutoffHz),
                 ladder::Settings(resonance, sampleRate, 0.0f));
    s0 = lanes.s0.get(0);
    s1 = lanes.s1.get(0);
    s2 = lanes.s2.get(0);
    s3 = lanes.s3.get(0);
    lastOutput = lanes.lastOutput.get(0);
    return static_cast<float>(lastOutput);
}

LadderFilter StereoLadder::channel(int index) const noexcept
{
    const auto lane = static_cast<std::size_t>(index);
    return {lanes.s0.get(lane), lanes.s1.get(lane), lanes.s2.get(lane), lanes.s3.get(lane),
            lanes.lastOutput.get(lane)};
}

void LadderFilter::reset() noexcept
{
    s0 = 0.0;
    s1 = 0.0;
    s2 = 0.0;
    s3 = 0.0;
    lastOutput = 0.0;
}

double LadderFilter::getStage(int index) const noexcept
{
    switch (index)
    {
    case 0:
        return s0;
    case 1:
        return s1;
    case 2:
        return s2;
    case 3:
        return s3;
    default:
        return 0.0;
    }
}

#include "engine/LadderFilter.h"

#include <algorithm>
#include <cmath>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float maxCutoffOfRate = 0.475f;
constexpr float maxResonance = 4.0f;
} // namespace

ladder::Settings::Settings(float resonanceValue, double sampleRate, float inputDrive) noexcept
    : rate(static_cast<float>(sampleRate)), top(std::min(rate * maxCutoffOfRate, detail::maxCutoffHz)),
      // Not-a-number resonance counts as 0.
      resonance(resonanceValue > maxResonance ? maxResonance
                                              : (resonanceValue >= 0.0f ? resonanceValue : 0.0f)),
      drive(inputDrive), driveScale(inputDrive > 0.0f ? 1.0f / std::sqrt(inputDrive) : 0.0f)
{
}

float LadderFilter::processSample(float input, float cutoffHz, float resonance, double sampleRate) noexcept
{
    using ladder::FloatBatch;
    ladder::Lanes lanes{FloatBatch(s0), FloatBatch(s1), FloatBatch(s2), FloatBatch(s3),
                        FloatBatch(lastOutput)};
    const FloatBatch y = ladder::step(lanes, FloatBatch(input), FloatBatch(cutoffHz),
                                      ladder::Settings(resonance, sampleRate, 0.0f));
    s0 = lanes.s0.get(0);
    s1 = lanes.s1.get(0);
    s2 = lanes.s2.get(0);
    s3 = lanes.s3.get(0);
    lastOutput = y.get(0);
    return lastOutput;
}

LadderFilter StereoLadder::channel(int index) const noexcept
{
    const auto lane = static_cast<std::size_t>(index);
    return {lanes.s0.get(lane), lanes.s1.get(lane), lanes.s2.get(lane), lanes.s3.get(lane),
            lanes.lastOutput.get(lane)};
}

void LadderFilter::reset() noexcept
{
    s0 = 0.0f;
    s1 = 0.0f;
    s2 = 0.0f;
    s3 = 0.0f;
    lastOutput = 0.0f;
}

float LadderFilter::getStage(int index) const noexcept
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
        return 0.0f;
    }
}

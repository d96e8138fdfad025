#pragma once

#include <array>
#include <limits>

// Turns the seven left and seven right strand values of one sample into one stereo
// sample: slots 0-1 (low band) through an asymmetric cubic, slots 2-4 (mid band)
// through an asymmetric tanh, slots 5-6 (high band) through a clip blended with an
// all-pass coloured tanh, the mid and high bands cross-fed between the channels.
class BandSaturator
{
public:
    using StrandValues = std::array<float, 7>;
    using AllpassState = std::array<float, 6>; // per stage 1..3: previous input, previous output

    struct StereoSample
    {
        float left;
        float right;
    };

    // velocity, depth and girth are clamped to 0..1; not-a-number counts as 0.
    StereoSample process(const StrandValues& left, const StrandValues& right, float velocity, float depth,
                         float girth) noexcept;

    void reset() noexcept;

    static float saturateMidBand(float x, float velocity) noexcept;
    static float saturateHighBand(float x, float girth, AllpassState& allpass) noexcept;

    float getMidLeftPrev() const noexcept { return midLeftPrev; }
    float getMidRightPrev() const noexcept { return midRightPrev; }
    float getHighLeftPrev() const noexcept { return highLeftPrev; }
    float getHighRightPrev() const noexcept { return highRightPrev; }
    const AllpassState& getAllpassLeft() const noexcept { return allpassLeft; }
    const AllpassState& getAllpassRight() const noexcept { return allpassRight; }

private:
    float midLeftPrev = 0.0f;
    float midRightPrev = 0.0f;
    float highLeftPrev = 0.0f;
    float highRightPrev = 0.0f;
    AllpassState allpassLeft{};
    AllpassState allpassRight{};
    // tanh of the high band's bias, kept with the girth it was taken at: it moves only with it.
    float biasTanhGirth = std::numeric_limits<float>::quiet_NaN();
    float biasTanh = 0.0f;
};

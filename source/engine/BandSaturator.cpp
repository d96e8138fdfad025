#include "engine/BandSaturator.h"

#include "engine/FastMath.h"

#include <cmath>

namespace
{
constexpr float crossFeedScale = 0.08f;

// At velocity 1 the low band's negative half is driven by 1.08 (1.08 - 1 in float).
constexpr float lowNegativeDriveSpan = 0.08000004f;

// Mid band drive 1.4; at velocity 1 its negative half has drive 1.22 and gain 0.92
// (1.4 - 1.22 and 1 - 0.92 in float).
constexpr float midDrive = 1.4f;
constexpr float midNegativeDriveSpan = 0.17999995f;
constexpr float midNegativeGainSpan = 0.07999998f;

constexpr float highClip = 0.7f;
constexpr float highBias = 0.35f;
constexpr float allpassCoefficients[3]{0.91f, -0.77f, 0.84f};

// Clamps to 0..1; not-a-number counts as 0.
float unitClamp(float x) noexcept
{
    return x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
}

float saturateLowBand(float x, float velocity) noexcept
{
    const float y = x >= 0.0f ? x : (1.0f + lowNegativeDriveSpan * velocity) * x;
    return y - (y * y * y) / 3.0f;
}
} // namespace

namespace
{
float clipHighBand(float x) noexcept
{
    return x < -highClip ? -highClip : (x > highClip ? highClip : x);
}

// The three all-passes in series; returns the third one's output.
float colourHighBand(float x, BandSaturator::AllpassState& allpass) noexcept
{
    float a = x;
    for (size_t stage = 0; stage < 3; ++stage)
    {
        const float k = allpassCoefficients[stage];
        float& previousInput = allpass[2 * stage];
        float& previousOutput = allpass[2 * stage + 1];
        const float y = previousInput - k * a + k * previousOutput;
        previousInput = a;
        previousOutput = y;
        a = y;
    }
    return a;
}

// The mid band's tanh argument and the gain after it: the negative half is driven less
// and attenuated as velocity rises.
float midBandDrive(float x, float velocity) noexcept
{
    return x >= 0.0f ? midDrive : midDrive - midNegativeDriveSpan * velocity;
}

float midBandGain(float x, float velocity) noexcept
{
    return x >= 0.0f ? 1.0f : 1.0f - midNegativeGainSpan * velocity;
}

float blendHighBand(float clipped, float colouredTanh, float biasTanh, float girth) noexcept
{
    return clipped + (colouredTanh - biasTanh - clipped) * girth;
}
} // namespace

float BandSaturator::saturateMidBand(float x, float velocity) noexcept
{
    return fastmath::tanh(midBandDrive(x, velocity) * x) * midBandGain(x, velocity);
}

float BandSaturator::saturateHighBand(float x, float girth, AllpassState& allpass) noexcept
{
    const float c = clipHighBand(x);
    if (girth <= 0.0f)
        return c;
    const float a = colourHighBand(x, allpass);
    const float bias = highBias * girth;
    return blendHighBand(c, fastmath::tanh(bias + a), fastmath::tanh(bias), girth);
}

BandSaturator::StereoSample BandSaturator::process(const StrandValues& left, const StrandValues& right,
                                                   float velocity, float depth, float girth) noexcept
{
    const float v = unitClamp(velocity);
    const float d = unitClamp(depth);
    const float g = unitClamp(girth);

    const float f = g * d * crossFeedScale;

    const float lowInLeft = left[1] + left[0];
    const float lowInRight = right[1] + right[0];
    const float midInLeft = (left[3] + left[2] + left[4]) + f * midRightPrev;
    const float midInRight = (right[3] + right[2] + right[4]) + f * midLeftPrev;
    const float highInLeft = (left[6] + left[5]) + f * highRightPrev;
    const float highInRight = (right[6] + right[5]) + f * highLeftPrev;

    const float lowLeft = saturateLowBand(lowInLeft, v);
    const float lowRight = saturateLowBand(lowInRight, v);

    // The same arithmetic as saturateMidBand and saturateHighBand, with the four tanh that
    // depend on the inputs in the lanes of one call (the lanes agree bit for bit with the
    // scalar tanh). Without girth the high lanes carry 0 and go unused.
    const float bias = highBias * g;
    float colouredLeft = 0.0f;
    float colouredRight = 0.0f;
    if (g > 0.0f)
    {
        colouredLeft = bias + colourHighBand(highInLeft, allpassLeft);
        colouredRight = bias + colourHighBand(highInRight, allpassRight);
    }
    const fastmath::FloatBatch tanhs = fastmath::tanh(fastmath::FloatBatch(
        _mm_setr_ps(midBandDrive(midInLeft, v) * midInLeft, midBandDrive(midInRight, v) * midInRight,
                    colouredLeft, colouredRight)));

    const float midLeft = tanhs.get(0) * midBandGain(midInLeft, v);
    const float midRight = tanhs.get(1) * midBandGain(midInRight, v);

    float highLeft = clipHighBand(highInLeft);
    float highRight = clipHighBand(highInRight);
    if (g > 0.0f)
    {
        if (!(g == biasTanhGirth))
        {
            biasTanhGirth = g;
            biasTanh = fastmath::tanh(bias);
        }
        highLeft = blendHighBand(highLeft, tanhs.get(2), biasTanh, g);
        highRight = blendHighBand(highRight, tanhs.get(3), biasTanh, g);
    }

    midLeftPrev = midLeft;
    midRightPrev = midRight;
    highLeftPrev = highLeft;
    highRightPrev = highRight;

    return {lowLeft + midLeft + highLeft, lowRight + midRight + highRight};
}

void BandSaturator::reset() noexcept
{
    midLeftPrev = 0.0f;
    midRightPrev = 0.0f;
    highLeftPrev = 0.0f;
    highRightPrev = 0.0f;
    allpassLeft.fill(0.0f);
    allpassRight.fill(0.0f);
}

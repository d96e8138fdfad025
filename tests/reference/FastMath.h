#pragma once

#include <cmath>

// Frozen copy of the scalar voice, the yardstick for the SIMD engine in tests.
namespace reference
{
// Float functions for the voice's hot path. They agree with the C library to within a
// couple of units in the last place but cost a fraction of its general-purpose versions.
namespace fastmath
{
// Hyperbolic tangent. Near zero an odd polynomial (where 1 - 2 / (e^2x + 1) would
// cancel), further out the exponential form; beyond 9.1 the float result is +-1.
inline float tanh(float x) noexcept
{
    constexpr float polynomialLimit = 0.625f;
    constexpr float saturationLimit = 9.1f;

    const float z = std::abs(x);
    if (z < polynomialLimit)
    {
        // Evaluated in independent halves (Estrin) to shorten the chain of dependent
        // operations: the ladders call this in series, five times per sample.
        const float s = x * x;
        const float s2 = s * s;
        const float xs = x * s;
        const float low = 1.33314422036e-1f * s - 3.33332819422e-1f;
        const float high = (-5.70498872745e-3f * s + 2.06390887954e-2f) * s - 5.37397155531e-2f;
        return (high * s2 + low) * xs + x;
    }
    if (z >= saturationLimit)
        return std::copysign(1.0f, x);

    // Also reached by NaN, which the exponential passes on.
    const float r = 1.0f - 2.0f / (std::exp(2.0f * z) + 1.0f);
    return std::copysign(r, x);
}
} // namespace fastmath
} // namespace reference

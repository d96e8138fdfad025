#pragma once

#include <xsimd/xsimd.hpp>

// The engine's float math functions, one place for all of them. They run on SSE2 lanes (the
// x86-64 baseline, so no run-time dispatch) and each has a bound, in units in the last place
// against the exactly rounded result, over the range the voice feeds it; the math tests pin it.
namespace fastmath
{
using FloatBatch = xsimd::batch<float, xsimd::sse2>;

// Hyperbolic tangent, within 1.5 ulp for every float (measured 1.35; xsimd's own tanh, the same
// method evaluated by Horner's rule, is no more accurate). Near zero an odd polynomial (where
// 1 - 2 / (e^2x + 1) would cancel), further out the exponential form; each lane takes the one
// for its value, so lanes agree bit for bit with the scalar overload below.
inline FloatBatch tanh(FloatBatch x) noexcept
{
    constexpr float polynomialLimit = 0.625f;

    // Evaluated in independent halves (Estrin) to shorten the chain of dependent operations:
    // the ladders call this in series, five times per sample.
    const FloatBatch s = x * x;
    const FloatBatch s2 = s * s;
    const FloatBatch xs = x * s;
    const FloatBatch low = FloatBatch(1.33314422036e-1f) * s - FloatBatch(3.33332819422e-1f);
    const FloatBatch high = (FloatBatch(-5.70498872745e-3f) * s + FloatBatch(2.06390887954e-2f)) * s -
                            FloatBatch(5.37397155531e-2f);
    const FloatBatch polynomial = (high * s2 + low) * xs + x;

    const FloatBatch z = xsimd::abs(x);
    // The exponential form has about four times the latency of the polynomial, and the ladders
    // chain five of these per sample: skipping it when every lane is near zero pays even with
    // the occasional mispredicted branch (branch-free, the ladder pair ran 1.5 times slower).
    if (xsimd::all(z < FloatBatch(polynomialLimit)))
        return polynomial;
    // Far out the exponential overflows to infinity and the form gives exactly 1; not-a-number
    // passes through it.
    const FloatBatch exponential =
        FloatBatch(1.0f) - FloatBatch(2.0f) / (xsimd::exp(z + z) + FloatBatch(1.0f));
    return xsimd::select(z < FloatBatch(polynomialLimit), polynomial, xsimd::copysign(exponential, x));
}

inline float tanh(float x) noexcept
{
    return tanh(FloatBatch(x)).get(0);
}

// xsimd's tangent, within 2.5 ulp over the ladders' arguments [0, 0.475 pi] (measured 2.42).
inline FloatBatch tan(FloatBatch x) noexcept
{
    return xsimd::tan(x);
}

// xsimd's sine, within 1.6 ulp over [0, 3 pi]: LFO phases below 2 pi, also shifted by pi
// (measured 1.56).
inline FloatBatch sin(FloatBatch x) noexcept
{
    return xsimd::sin(x);
}

// xsimd's exponential, within 1.6 ulp over [-16.5, 0], the strands' attenuation above the
// cutoff (measured 1.51).
inline FloatBatch exp(FloatBatch x) noexcept
{
    return xsimd::exp(x);
}
} // namespace fastmath

#pragma once

#include <xsimd/xsimd.hpp>

// The engine's float math functions, one place for all of them. They run on SSE2 lanes (the
// x86-64 baseline, so no run-time dispatch) and each has a bound, in units in the last place
// against the exactly rounded result, over the range the voice feeds it; the math tests pin it.
namespace fastmath
{
using FloatBatch = xsimd::batch<float, xsimd::sse2>;

namespace detail
{
// e^y for y in [1.25, 20] (larger y are clamped to 20: tanh is then exactly 1 in float),
// not-a-number passed on. Cephes' float exponential, as xsimd's, but with the rounding done by
// a magic-number add and the polynomial by Estrin's scheme: about half of xsimd::exp's latency,
// which the ladders feel five times per sample.
inline FloatBatch exponentialForTanh(FloatBatch y) noexcept
{
    constexpr float largestArgument = 20.0f;
    constexpr float log2e = 1.44269504088896341f;
    constexpr float roundingMagic = 12582912.0f; // 1.5 x 2^23: adding it rounds to an integer
    constexpr float ln2High = 0.693359375f;      // few bits, so k x ln2High is exact
    constexpr float ln2Low = -2.12194440e-4f;

    // _mm_min_ps returns its second operand when either is not a number.
    const FloatBatch clamped = _mm_min_ps(FloatBatch(largestArgument), y);
    const FloatBatch k =
        (clamped * FloatBatch(log2e) + FloatBatch(roundingMagic)) - FloatBatch(roundingMagic);
    const FloatBatch r = (clamped - k * FloatBatch(ln2High)) - k * FloatBatch(ln2Low);

    const FloatBatch r2 = r * r;
    const FloatBatch near = FloatBatch(1.6666277e-1f) * r + FloatBatch(5.0e-1f);
    const FloatBatch far = FloatBatch(8.3955629e-3f) * r + FloatBatch(4.1665401e-2f);
    const FloatBatch tail = (FloatBatch(1.3997796e-3f) * r2 + far) * r2 + near;
    const FloatBatch mantissa = tail * r2 + (r + FloatBatch(1.0f));

    // Times 2^k by adding k to the exponent field (0 <= k <= 29 here).
    const __m128i exponent = _mm_slli_epi32(_mm_cvttps_epi32(k), 23);
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(mantissa), exponent));
}
} // namespace detail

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
    // the occasional mispredicted branch (branch-free, the ladder pair ran 1.3 times slower).
    if (xsimd::all(z < FloatBatch(polynomialLimit)))
        return polynomial;
    // Not-a-number passes through the exponential form.
    const FloatBatch exponential =
        FloatBatch(1.0f) - FloatBatch(2.0f) / (detail::exponentialForTanh(z + z) + FloatBatch(1.0f));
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

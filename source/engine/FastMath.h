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
// a + b t of two doubles.
inline __m128d linear(__m128d t, double a, double b) noexcept
{
    return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(_mm_set1_pd(b), t));
}

// tanh of two doubles as x P(x^2) / Q(x^2), a rational fitted to tanh over |x| <= 9.1 (relative
// error 4.3e-11); beyond that |x| is clamped to 9.1, where tanh already rounds to 1 in float.
// Worked in double, so that rounding the result to float is the only error that counts. One
// form for every value, so no branch between a polynomial near zero and an exponential form
// further out, and a shorter chain of dependent steps than the exponential form: the ladders
// chain five tanh per sample.
inline __m128d tanhRational(__m128d x) noexcept
{
    const __m128d limit = _mm_set1_pd(9.1);
    // min and max return their second operand when either is not a number: a NaN passes on.
    x = _mm_max_pd(_mm_set1_pd(-9.1), _mm_min_pd(limit, x));
    const __m128d t = _mm_mul_pd(x, x);
    const __m128d t2 = _mm_mul_pd(t, t);
    const __m128d t4 = _mm_mul_pd(t2, t2);
    // Estrin's scheme: independent pairs a + b t, joined by powers of t.
    const __m128d p =
        _mm_add_pd(_mm_add_pd(linear(t, 0.99999999995995926271, 0.14096235587488218169),
                              _mm_mul_pd(t2, linear(t, 0.0044219830463262798735, 4.2171315989865956045e-5))),
                   _mm_mul_pd(t4, linear(t, 1.1058592943744438694e-7, 3.6374429392117844743e-11)));
    const __m128d q =
        _mm_add_pd(_mm_add_pd(linear(t, 1.0, 0.47429568876457931293),
                              _mm_mul_pd(t2, linear(t, 0.029187213441353174939, 5.0007061791572366597e-4))),
                   _mm_mul_pd(t4, linear(t, 2.5943232915865577327e-6, 2.9292533550868347934e-9)));
    return _mm_div_pd(_mm_mul_pd(x, p), q);
}
} // namespace detail

// Hyperbolic tangent, within 0.501 ulp for every float (measured 0.5007: the rational's own
// error is far below the float rounding). Odd, exact at 0, 1 at and beyond 9.1, NaN passed on.
inline FloatBatch tanh(FloatBatch x) noexcept
{
    const __m128 low = _mm_cvtpd_ps(detail::tanhRational(_mm_cvtps_pd(x)));
    const __m128 high = _mm_cvtpd_ps(detail::tanhRational(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    return _mm_movelh_ps(low, high);
}

// tanh of lanes 0 and 1, repeated in lanes 2 and 3: half the work, for pairs held twice.
inline FloatBatch tanhOfPair(FloatBatch x) noexcept
{
    const __m128 low = _mm_cvtpd_ps(detail::tanhRational(_mm_cvtps_pd(x)));
    return _mm_movelh_ps(low, low);
}

inline float tanh(float x) noexcept
{
    return tanh(FloatBatch(x)).get(0);
}

namespace detail
{
// x P(x^2) and Q(x^2) of two doubles, whose quotient is a rational fitted to tan over
// |x| <= 1.4923, just past the ladders' largest argument 0.475 pi (relative error 3.9e-13).
inline void tanRational(__m128d x, __m128d& numerator, __m128d& denominator) noexcept
{
    const __m128d t = _mm_mul_pd(x, x);
    const __m128d t2 = _mm_mul_pd(t, t);
    numerator = _mm_mul_pd(
        x, _mm_add_pd(linear(t, 1.0000000000003682894, -0.12850649486063741812),
                      _mm_mul_pd(t2, linear(t, 0.0028308464734670391725, -7.7299913805222347617e-6))));
    denominator = _mm_add_pd(linear(t, 1.0, -0.46183982818141627778),
                             _mm_mul_pd(t2, linear(t, 0.023444122464787230148, -0.00021204755114417880542)));
}
} // namespace detail

// For lanes 0 and 1 (repeated in lanes 2 and 3) of x in [0, 0.475 pi]: tan x, and
// tan x / (1 + tan x) taken from the same rational, so that neither waits on the other.
// Each within 0.501 ulp (measured 0.500006 for both).
inline void tanAndRatioOfPair(FloatBatch x, FloatBatch& tangent, FloatBatch& ratio) noexcept
{
    __m128d numerator, denominator;
    detail::tanRational(_mm_cvtps_pd(x), numerator, denominator);
    const __m128 t = _mm_cvtpd_ps(_mm_div_pd(numerator, denominator));
    const __m128 r = _mm_cvtpd_ps(_mm_div_pd(numerator, _mm_add_pd(numerator, denominator)));
    tangent = _mm_movelh_ps(t, t);
    ratio = _mm_movelh_ps(r, r);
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

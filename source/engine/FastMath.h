#pragma once

#include <xsimd/xsimd.hpp>

// The engine's math functions, one place for all of them. They run on SSE2 lanes (the x86-64
// baseline, so no run-time dispatch) and each has a bound over the range the voice feeds it: the
// float ones in units in the last place against the exactly rounded result, the double ones
// (the ladders') as relative and absolute errors. The math tests pin them.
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

// c0 + c1 t + ... + c5 t^5 of two doubles by Estrin's scheme: independent pairs a + b t,
// joined by powers of t.
inline __m128d quintic(__m128d t, const double (&c)[6]) noexcept
{
    const __m128d t2 = _mm_mul_pd(t, t);
    const __m128d t4 = _mm_mul_pd(t2, t2);
    return _mm_add_pd(_mm_add_pd(linear(t, c[0], c[1]), _mm_mul_pd(t2, linear(t, c[2], c[3]))),
                      _mm_mul_pd(t4, linear(t, c[4], c[5])));
}

// The odd rational x P(x^2) / Q(x^2) fitted to tanh over |x| <= 9.1 (relative error 4.3e-11),
// as P and Q of t = x^2.
constexpr double tanhNumerator[6]{0.99999999995995926271,   0.14096235587488218169,
                                  0.0044219830463262798735, 4.2171315989865956045e-5,
                                  1.1058592943744438694e-7, 3.6374429392117844743e-11};
constexpr double tanhDenominator[6]{1.0,
                                    0.47429568876457931293,
                                    0.029187213441353174939,
                                    5.0007061791572366597e-4,
                                    2.5943232915865577327e-6,
                                    2.9292533550868347934e-9};

inline __m128d tanhP(__m128d t) noexcept
{
    return quintic(t, tanhNumerator);
}

inline __m128d tanhQ(__m128d t) noexcept
{
    return quintic(t, tanhDenominator);
}

constexpr double tanhRationalLimit = 9.1;

// tanh of two doubles from the rational, |x| clamped to 9.1 first, where tanh already rounds
// to 1 in float. Worked in double, so that rounding the result to float is the only error
// that counts. One form for every value, so no branch between a polynomial near zero and an
// exponential form further out.
inline __m128d tanhRational(__m128d x) noexcept
{
    const __m128d limit = _mm_set1_pd(tanhRationalLimit);
    // min and max return their second operand when either is not a number: a NaN passes on.
    x = _mm_max_pd(_mm_set1_pd(-tanhRationalLimit), _mm_min_pd(limit, x));
    const __m128d t = _mm_mul_pd(x, x);
    return _mm_div_pd(_mm_mul_pd(x, tanhP(t)), tanhQ(t));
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
// |x| <= 1.4923, just past 0.475 pi and well past the ladders' largest argument pi / 8
// (relative error 3.9e-13).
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

// Two doubles side by side: the ladder pair works in double from input to output.
using DoublePair = xsimd::batch<double, xsimd::sse2>;

// tanh(x) x scale of two doubles. For |x| <= 9.1 the rational with the scale folded into its
// numerator (relative error 4.4e-11); beyond that scale x sign(x), tanh(9.1) being 1 - 2.5e-8:
// so tanh is off by at most 2.5e-8 anywhere, under half a float step of 1. The limit is taken
// after the rational, not by clamping before it, so it stays off the chain of dependent steps;
// a NaN passes on.
inline DoublePair tanhTimes(DoublePair x, DoublePair scale) noexcept
{
    const __m128d t = _mm_mul_pd(x, x);
    const __m128d inside = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(x, scale), detail::tanhP(t)), detail::tanhQ(t));
    const __m128d beyond =
        _mm_cmpgt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x), _mm_set1_pd(detail::tanhRationalLimit));
    // Rarely taken: a branch, predicted past, keeps the choice off the chain as well.
    if (_mm_movemask_pd(beyond) == 0)
        return inside;
    const __m128d outside = _mm_or_pd(_mm_and_pd(x, _mm_set1_pd(-0.0)), scale);
    return _mm_or_pd(_mm_and_pd(beyond, outside), _mm_andnot_pd(beyond, inside));
}

inline DoublePair tanh(DoublePair x) noexcept
{
    return tanhTimes(x, DoublePair(1.0));
}

// For x in [0, 0.475 pi]: tan x, and tan x / (1 + tan x) taken from the same rational, so that
// neither waits on the other. Relative error within 4e-13 for both (the rational's 3.9e-13 and
// double rounding).
inline void tanAndRatio(DoublePair x, DoublePair& tangent, DoublePair& ratio) noexcept
{
    __m128d numerator, denominator;
    detail::tanRational(x, numerator, denominator);
    tangent = _mm_div_pd(numerator, denominator);
    ratio = _mm_div_pd(numerator, _mm_add_pd(numerator, denominator));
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

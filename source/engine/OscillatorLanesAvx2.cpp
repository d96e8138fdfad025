#include "engine/OscillatorLanes.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

// The AVX2 build: four doubles or eight floats per register, the same steps as the SSE2
// build. The file is compiled for the baseline and only the functions marked ORVEX_AVX2 use
// AVX2: built whole for AVX2, it could hand the linker an AVX2 copy of an inline function
// that the rest of the module shares, and CPUs without AVX2 would run it.
#define ORVEX_AVX2 __attribute__((target("avx2")))

namespace oscillatorlanes
{
namespace
{
constexpr int doubleWidth = 4;

// One wrap step each way, as one adjustment (see the SSE2 build); lanes still outside
// [0, 2 pi) afterwards are marked in outside.
ORVEX_AVX2 __m256d wrapOnce(__m256d p, __m256d& outside) noexcept
{
    const __m256d cycle = _mm256_set1_pd(twoPi);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d adjustment =
        _mm256_or_pd(_mm256_and_pd(_mm256_cmp_pd(p, cycle, _CMP_GE_OQ), cycle),
                     _mm256_and_pd(_mm256_cmp_pd(p, zero, _CMP_LT_OQ), _mm256_set1_pd(-twoPi)));
    const __m256d wrapped = _mm256_sub_pd(p, adjustment);
    outside = _mm256_or_pd(outside, _mm256_or_pd(_mm256_cmp_pd(wrapped, cycle, _CMP_NLT_UQ),
                                                 _mm256_cmp_pd(wrapped, zero, _CMP_NGE_UQ)));
    return wrapped;
}

// The two arrays must be distinct: the fallback starts again from the unwrapped value.
ORVEX_AVX2 void wrapLanes(const double* unwrapped, double* wrapped) noexcept
{
    __m256d outside = _mm256_setzero_pd();
    for (int l = 0; l < lanes; l += doubleWidth)
        _mm256_storeu_pd(wrapped + l, wrapOnce(_mm256_loadu_pd(unwrapped + l), outside));
    if (_mm256_movemask_pd(outside) != 0)
        for (int l = 0; l < lanes; ++l)
            if (!(wrapped[l] >= 0.0 && wrapped[l] < twoPi))
                wrapped[l] = wrapIntoCycle(unwrapped[l]);
}

ORVEX_AVX2 void offsetPhases(const double* phases, double phaseOffset, double* wrapped) noexcept
{
    const __m256d offset = _mm256_set1_pd(std::isfinite(phaseOffset) ? phaseOffset : 0.0);
    alignas(32) double unwrapped[lanes];
    for (int l = 0; l < lanes; l += doubleWidth)
        _mm256_storeu_pd(unwrapped + l, _mm256_add_pd(offset, _mm256_loadu_pd(phases + l)));
    wrapLanes(unwrapped, wrapped);
}

// x limited to [0, top] per lane as the scalar `x > top ? top : (x >= 0 ? x : 0)`, which
// also sends a not-a-number to 0.
ORVEX_AVX2 __m256 limitedLanes(__m256 x, float top) noexcept
{
    const __m256 zero = _mm256_setzero_ps(), limit = _mm256_set1_ps(top);
    const __m256 atLeastZero = _mm256_blendv_ps(zero, x, _mm256_cmp_ps(x, zero, _CMP_GE_OQ));
    return _mm256_blendv_ps(atLeastZero, limit, _mm256_cmp_ps(x, limit, _CMP_GT_OQ));
}

ORVEX_AVX2 bool allWithin(__m256 x, float top) noexcept
{
    const __m256 within = _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GE_OQ),
                                        _mm256_cmp_ps(x, _mm256_set1_ps(top), _CMP_LE_OQ));
    return _mm256_movemask_ps(within) == 0xff;
}

// Eight floats that the engine writes four at a time: two 16-byte loads take them straight
// from those stores, where one 32-byte load would stall until the stores have landed.
ORVEX_AVX2 __m256 loadHalves(const float* values) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(values)), _mm_loadu_ps(values + 4), 1);
}

struct Morph
{
    __m256 weight;
    __m256i firstEntry;
};

ORVEX_AVX2 Morph morphOf(const float* shapes) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 d = limitedLanes(loadHalves(shapes), 3.0f);
    const __m256 k = _mm256_add_ps(_mm256_and_ps(_mm256_cmp_ps(d, one, _CMP_GE_OQ), one),
                                   _mm256_and_ps(_mm256_cmp_ps(d, _mm256_set1_ps(2.0f), _CMP_GE_OQ), one));
    return {_mm256_sub_ps(d, k), _mm256_slli_epi32(_mm256_cvttps_epi32(k), tableSizeBits)};
}

// The morphed, interpolated values of all eight lanes at wrapped phases.
ORVEX_AVX2 __m256 readEight(const MorphQuad* flat, const Morph& morph, const double* wrapped) noexcept
{
    const __m256d cycles = _mm256_set1_pd(inverseTwoPi);
    const __m128 low4 = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(wrapped), cycles));
    const __m128 high4 = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(wrapped + doubleWidth), cycles));
    __m256 pos = _mm256_mul_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(low4), high4, 1),
                               _mm256_set1_ps(static_cast<float>(tableSize)));
    if (!allWithin(pos, lastEntry))
        pos = limitedLanes(pos, lastEntry);
    const __m256i index = _mm256_cvttps_epi32(pos);
    __m256 t = _mm256_sub_ps(pos, _mm256_cvtepi32_ps(index));
    if (!allWithin(t, 1.0f))
        t = limitedLanes(t, 1.0f);

    alignas(32) std::int32_t entry[lanes];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(entry), _mm256_add_epi32(morph.firstEntry, index));

    // Lane n's quad in the low half of row n % 4 (lanes 0 to 3) or its high half (4 to 7),
    // then transposed within each half: low[i], low[i + 1], high[i], high[i + 1] of eight lanes.
    __m256 rows[4];
    for (int n = 0; n < 4; ++n)
        rows[n] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(flat[entry[n]].values)),
                                       _mm_load_ps(flat[entry[n + 4]].values), 1);
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]), t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]), t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 la = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 lb = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 ha = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 hb = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));

    const __m256 low = _mm256_add_ps(la, _mm256_mul_ps(_mm256_sub_ps(lb, la), t));
    const __m256 high = _mm256_add_ps(ha, _mm256_mul_ps(_mm256_sub_ps(hb, ha), t));
    return _mm256_add_ps(low, _mm256_mul_ps(_mm256_sub_ps(high, low), morph.weight));
}

ORVEX_AVX2 void readLanes(const float* shapes, const double* phases, double phaseOffset, float* out) noexcept
{
    alignas(32) double wrapped[lanes];
    offsetPhases(phases, phaseOffset, wrapped);
    _mm256_storeu_ps(out, readEight(morphQuads(), morphOf(shapes), wrapped));
}

ORVEX_AVX2 void readLanePair(const float* shapes, const double* phases, double offsetLeft, double offsetRight,
                             float* outLeft, float* outRight) noexcept
{
    const MorphQuad* const flat = morphQuads();
    alignas(32) double wrappedLeft[lanes], wrappedRight[lanes];
    offsetPhases(phases, offsetLeft, wrappedLeft);
    offsetPhases(phases, offsetRight, wrappedRight);
    const Morph morph = morphOf(shapes);
    _mm256_storeu_ps(outLeft, readEight(flat, morph, wrappedLeft));
    _mm256_storeu_ps(outRight, readEight(flat, morph, wrappedRight));
}

ORVEX_AVX2 void incrementLanes(const float* hz, double sampleRate, double* increments) noexcept
{
    const __m256d radiansPerHz = _mm256_set1_pd(twoPi / sampleRate);
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    const __m256d signBit = _mm256_set1_pd(-0.0);
    // Four lanes at a time, as the engine writes them (see loadHalves).
    const __m256d halves[] = {_mm256_cvtps_pd(_mm_loadu_ps(hz)), _mm256_cvtps_pd(_mm_loadu_ps(hz + 4))};
    for (int h = 0; h < 2; ++h)
    {
        const __m256d increment = _mm256_mul_pd(halves[h], radiansPerHz);
        // False for NaN too; a lane that is not finite becomes +0.
        const __m256d finite = _mm256_cmp_pd(_mm256_andnot_pd(signBit, increment), infinity, _CMP_LT_OQ);
        _mm256_storeu_pd(increments + h * doubleWidth, _mm256_and_pd(finite, increment));
    }
}

ORVEX_AVX2 void advanceLanes(double* phases, const double* increments) noexcept
{
    alignas(32) double unwrapped[lanes];
    for (int l = 0; l < lanes; l += doubleWidth)
        _mm256_storeu_pd(unwrapped + l,
                         _mm256_add_pd(_mm256_loadu_pd(phases + l), _mm256_loadu_pd(increments + l)));
    wrapLanes(unwrapped, phases);
}
} // namespace

const Kernels* avx2Kernels() noexcept
{
    static const bool available = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    static constexpr Kernels kernels{readLanes, readLanePair, incrementLanes, advanceLanes};
    return available ? &kernels : nullptr;
}
} // namespace oscillatorlanes

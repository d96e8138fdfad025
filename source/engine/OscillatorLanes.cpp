#include "engine/OscillatorLanes.h"

#include <xsimd/xsimd.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace oscillatorlanes
{
namespace
{
using MorphQuadTable = std::array<MorphQuad, (size_t)morphPairs * tableSize>;

MorphQuadTable buildMorphQuads() noexcept
{
    const auto& tables = WavetableOscillator::sharedTables();
    const std::array<float, WavetableOscillator::tableLength>* rows[] = {&tables.sine, &tables.triangle,
                                                                         &tables.saw, &tables.steppedSaw};
    MorphQuadTable q{};
    for (int k = 0; k < morphPairs; ++k)
        for (size_t i = 0; i < (size_t)tableSize; ++i)
            q[(size_t)k * tableSize + i] = {
                {(*rows[k])[i], (*rows[k])[i + 1], (*rows[k + 1])[i], (*rows[k + 1])[i + 1]}};
    return q;
}
} // namespace

const MorphQuad* morphQuads() noexcept
{
    static const MorphQuadTable quads = buildMorphQuads();
    return quads.data();
}

//==============================================================================
// The SSE2 build: two doubles or four floats per register. The rare lane whose phase
// needs more than one wrap step is redone by the scalar wrap.
namespace
{
using FloatBatch = xsimd::batch<float, xsimd::sse2>;
using DoubleBatch = xsimd::batch<double, xsimd::sse2>;
constexpr int floatWidth = (int)FloatBatch::size;
constexpr int doubleWidth = (int)DoubleBatch::size;
static_assert(lanes % floatWidth == 0, "lanes fill whole registers");

// One wrap step each way, as one adjustment: 2 pi taken away from a phase at or above 2 pi,
// -2 pi from one below 0, +0 from any other (which leaves every value, -0 included, as it is).
// Lanes that are still outside [0, 2 pi) afterwards are marked in outside.
DoubleBatch wrapOnce(DoubleBatch p, __m128d& outside) noexcept
{
    const __m128d cycle = _mm_set1_pd(twoPi);
    const __m128d adjustment = _mm_or_pd(_mm_and_pd(_mm_cmpge_pd(p, cycle), cycle),
                                         _mm_and_pd(_mm_cmplt_pd(p, _mm_setzero_pd()), _mm_set1_pd(-twoPi)));
    const __m128d wrapped = _mm_sub_pd(p, adjustment);
    outside = _mm_or_pd(outside,
                        _mm_or_pd(_mm_cmpnlt_pd(wrapped, cycle), _mm_cmpnge_pd(wrapped, _mm_setzero_pd())));
    return wrapped;
}

// Every lane of unwrapped wrapped into [0, 2 pi) exactly as wrapIntoCycle does it: one step
// each way in the registers, the scalar loops for the rare lane that needs more. The two
// arrays must be distinct: that fallback starts again from the unwrapped value.
void wrapLanes(const double* unwrapped, double* wrapped) noexcept
{
    __m128d outside = _mm_setzero_pd();
    for (int l = 0; l < lanes; l += doubleWidth)
        wrapOnce(DoubleBatch::load_aligned(unwrapped + l), outside).store_aligned(wrapped + l);
    if (_mm_movemask_pd(outside) != 0)
        for (int l = 0; l < lanes; ++l)
            if (!(wrapped[l] >= 0.0 && wrapped[l] < twoPi))
                wrapped[l] = wrapIntoCycle(unwrapped[l]);
}

// Phases plus one offset, wrapped: the positions that a read at that offset takes.
void offsetPhases(const double* phases, double phaseOffset, double* wrapped) noexcept
{
    const double offset = std::isfinite(phaseOffset) ? phaseOffset : 0.0;
    alignas(16) double unwrapped[lanes];
    for (int l = 0; l < lanes; l += doubleWidth)
        (DoubleBatch(offset) + DoubleBatch::load_aligned(phases + l)).store_aligned(unwrapped + l);
    wrapLanes(unwrapped, wrapped);
}

// float(p / 2 pi) for four phases: two double registers narrowed into one float register.
FloatBatch cyclesAsFloat(DoubleBatch lo, DoubleBatch hi) noexcept
{
    const DoubleBatch cycles(inverseTwoPi);
    const __m128 a = _mm_cvtpd_ps(lo * cycles);
    const __m128 b = _mm_cvtpd_ps(hi * cycles);
    return FloatBatch(_mm_movelh_ps(a, b));
}

// x limited to [0, top] per lane as the scalar `x > top ? top : (x >= 0 ? x : 0)`, which
// also sends a not-a-number to 0.
FloatBatch limitedLanes(FloatBatch x, float top) noexcept
{
    return xsimd::select(x > FloatBatch(top), FloatBatch(top),
                         xsimd::select(x >= FloatBatch(0.0f), x, FloatBatch(0.0f)));
}

// What a read of four lanes takes from their shapes alone.
struct Morph
{
    // The morph's three cases as one: the pair of neighbouring tables starts at k = 0, 1
    // or 2 and is weighted by d - k (exact, and within [0, 1] for k = 2).
    FloatBatch weight;
    __m128i firstEntry; // k x tableSize: where the pair's quads start in the flattened table
};

Morph morphOf(const float* shapes) noexcept
{
    const FloatBatch d = limitedLanes(FloatBatch::load_aligned(shapes), 3.0f);
    const auto fromTriangle = d >= FloatBatch(1.0f), fromSaw = d >= FloatBatch(2.0f);
    const FloatBatch k = xsimd::select(fromTriangle, FloatBatch(1.0f), FloatBatch(0.0f)) +
                         xsimd::select(fromSaw, FloatBatch(1.0f), FloatBatch(0.0f));
    return {d - k, _mm_slli_epi32(_mm_cvttps_epi32(k), tableSizeBits)};
}

// The morphed, interpolated values of four lanes at wrapped phases.
FloatBatch readFour(const MorphQuad* flat, const Morph& morph, const double* wrapped) noexcept
{
    FloatBatch pos =
        cyclesAsFloat(DoubleBatch::load_aligned(wrapped), DoubleBatch::load_aligned(wrapped + doubleWidth)) *
        FloatBatch(static_cast<float>(tableSize));
    // The limits rarely act (a wrapped phase lands just below 2 pi): branches, predicted past,
    // keep them off the chain of dependent steps.
    if (!xsimd::all((pos >= FloatBatch(0.0f)) & (pos <= FloatBatch(lastEntry))))
        pos = limitedLanes(pos, lastEntry);
    const __m128i indexRegister = _mm_cvttps_epi32(pos); // truncation, as the scalar cast
    FloatBatch t = pos - FloatBatch(_mm_cvtepi32_ps(indexRegister));
    if (!xsimd::all((t >= FloatBatch(0.0f)) & (t <= FloatBatch(1.0f))))
        t = limitedLanes(t, 1.0f);

    alignas(16) std::int32_t entry[floatWidth];
    _mm_store_si128(reinterpret_cast<__m128i*>(entry), _mm_add_epi32(morph.firstEntry, indexRegister));

    __m128 entries[floatWidth];
    for (int n = 0; n < floatWidth; ++n)
        entries[n] = _mm_load_ps(flat[entry[n]].values);
    // Lane-major to value-major: low[i], low[i + 1], high[i], high[i + 1] of four lanes.
    _MM_TRANSPOSE4_PS(entries[0], entries[1], entries[2], entries[3]);
    const FloatBatch la(entries[0]), ha(entries[2]);
    const FloatBatch low = la + (FloatBatch(entries[1]) - la) * t;
    const FloatBatch high = ha + (FloatBatch(entries[3]) - ha) * t;
    return low + (high - low) * morph.weight;
}

void readLanes(const float* shapes, const double* phases, double phaseOffset, float* out) noexcept
{
    const MorphQuad* const flat = morphQuads();
    alignas(16) double wrapped[lanes];
    offsetPhases(phases, phaseOffset, wrapped);
    for (int l = 0; l < lanes; l += floatWidth)
        readFour(flat, morphOf(shapes + l), wrapped + l).store_aligned(out + l);
}

void readLanePair(const float* shapes, const double* phases, double offsetLeft, double offsetRight,
                  float* outLeft, float* outRight) noexcept
{
    const MorphQuad* const flat = morphQuads();
    alignas(16) double wrappedLeft[lanes], wrappedRight[lanes];
    offsetPhases(phases, offsetLeft, wrappedLeft);
    offsetPhases(phases, offsetRight, wrappedRight);
    for (int l = 0; l < lanes; l += floatWidth)
    {
        const Morph morph = morphOf(shapes + l);
        readFour(flat, morph, wrappedLeft + l).store_aligned(outLeft + l);
        readFour(flat, morph, wrappedRight + l).store_aligned(outRight + l);
    }
}

void incrementLanes(const float* hz, double sampleRate, double* increments) noexcept
{
    const DoubleBatch radiansPerHz(twoPi / sampleRate);
    const DoubleBatch infinity(std::numeric_limits<double>::infinity());
    for (int l = 0; l < lanes; l += floatWidth)
    {
        const __m128 f = FloatBatch::load_aligned(hz + l);
        const DoubleBatch halves[] = {DoubleBatch(_mm_cvtps_pd(f)),
                                      DoubleBatch(_mm_cvtps_pd(_mm_movehl_ps(f, f)))};
        for (int h = 0; h < 2; ++h)
        {
            const DoubleBatch increment = halves[h] * radiansPerHz;
            const auto finite = xsimd::abs(increment) < infinity; // false for NaN too
            xsimd::select(finite, increment, DoubleBatch(0.0))
                .store_aligned(increments + l + h * doubleWidth);
        }
    }
}

void advanceLanes(double* phases, const double* increments) noexcept
{
    alignas(16) double unwrapped[lanes];
    for (int l = 0; l < lanes; l += doubleWidth)
        (DoubleBatch::load_aligned(phases + l) + DoubleBatch::load_aligned(increments + l))
            .store_aligned(unwrapped + l);
    wrapLanes(unwrapped, phases);
}
} // namespace

const Kernels& sse2Kernels() noexcept
{
    static constexpr Kernels kernels{readLanes, readLanePair, incrementLanes, advanceLanes};
    return kernels;
}

const Kernels& activeKernels() noexcept
{
    static const Kernels& chosen = avx2Kernels() != nullptr ? *avx2Kernels() : sse2Kernels();
    return chosen;
}
} // namespace oscillatorlanes

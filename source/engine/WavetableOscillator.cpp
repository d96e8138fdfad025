#include "engine/WavetableOscillator.h"

#include <juce_core/juce_core.h>
#include <xsimd/xsimd.hpp>

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = WavetableOscillator::twoPi;
constexpr double inverseTableSize = 0.000244140625; // 1 / 4096, exact
// Phases become cycles by one multiplication, not a division: it leaves the read chain sooner.
constexpr double inverseTwoPi = 1.0 / twoPi;
constexpr float twoPiFloat = 6.2831855f;
constexpr float twoOverPi = 0.63661975f;
constexpr float lastEntry = static_cast<float>(WavetableOscillator::tableSize - 1);

// Start phases stay within the first twentieth of a cycle.
constexpr double startPhaseSpan = 0.3141592653589793;

// Beyond this many cycles a phase is reduced with fmod before the wrapping loops, which
// would otherwise spin for ages (or forever once 2 pi is below the value's resolution).
constexpr double largePhase = twoPi * 1048576.0;

std::atomic<int> buildCount{0};

WavetableOscillator::Tables buildTables() noexcept
{
    WavetableOscillator::Tables tables{};
    for (int i = 0; i < WavetableOscillator::tableLength; ++i)
    {
        const auto n = static_cast<size_t>(i);
        const double theta = static_cast<double>(i) * twoPi * inverseTableSize;
        tables.sine[n] = static_cast<float>(std::sin(theta));
        tables.triangle[n] = std::asin(tables.sine[n]) * twoOverPi;
        tables.saw[n] = 2.0f * (static_cast<float>(theta) / twoPiFloat) - 1.0f;
        tables.steppedSaw[n] = std::round(tables.saw[n] * 4.0f) * 0.25f;
    }

    constexpr auto guard = static_cast<size_t>(WavetableOscillator::tableSize);
    tables.sine[guard] = tables.sine[0];
    tables.triangle[guard] = tables.triangle[0];
    tables.saw[guard] = tables.saw[0];
    tables.steppedSaw[guard] = tables.steppedSaw[0];

    buildCount.fetch_add(1, std::memory_order_relaxed);
    return tables;
}

// Wraps a finite phase into [0, 2 pi) by whole cycles.
double wrapIntoCycle(double p) noexcept
{
    if (p >= largePhase || p <= -largePhase)
        p = std::fmod(p, twoPi);
    while (p >= twoPi)
        p -= twoPi;
    while (p < 0.0)
        p += twoPi;
    return p;
}

float readTable(const std::array<float, WavetableOscillator::tableLength>& table, size_t i, float t) noexcept
{
    return table[i] + (table[i + 1] - table[i]) * t;
}
} // namespace

const WavetableOscillator::Tables& WavetableOscillator::sharedTables() noexcept
{
    // A function-local static: exactly one thread builds, concurrent first callers wait.
    static const Tables tables = buildTables();
    return tables;
}

int WavetableOscillator::tableBuildCount() noexcept
{
    return buildCount.load(std::memory_order_relaxed);
}

namespace
{
// For the lanes: for each pair of neighbouring tables (sine and triangle, triangle and
// saw, saw and stepped saw) and each entry i, the four values that one interpolated morph
// reads (low[i], low[i + 1], high[i], high[i + 1]) side by side, one load per lane.
struct alignas(16) MorphQuad
{
    float values[4];
};
constexpr int morphPairs = 3;
constexpr int tableSizeBits = 12;
static_assert(1 << tableSizeBits == WavetableOscillator::tableSize, "k x tableSize is a shift");
using MorphQuads = std::array<std::array<MorphQuad, WavetableOscillator::tableSize>, morphPairs>;

const MorphQuads& morphQuads() noexcept
{
    static const MorphQuads quads = []
    {
        const auto& tables = WavetableOscillator::sharedTables();
        const std::array<float, WavetableOscillator::tableLength>* rows[] = {&tables.sine, &tables.triangle,
                                                                             &tables.saw, &tables.steppedSaw};
        MorphQuads q{};
        for (int k = 0; k < morphPairs; ++k)
            for (size_t i = 0; i < (size_t)WavetableOscillator::tableSize; ++i)
                q[(size_t)k][i] = {
                    {(*rows[k])[i], (*rows[k])[i + 1], (*rows[k + 1])[i], (*rows[k + 1])[i + 1]}};
        return q;
    }();
    return quads;
}
} // namespace

void WavetableOscillator::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // Build the shared tables here, on the set-up thread, so the first note's audio block
    // never waits for them.
    (void)sharedTables();
    (void)morphQuads();
}

void WavetableOscillator::setFrequency(double hz) noexcept
{
    const double increment = hz * (twoPi / sampleRate);
    phaseIncrement = std::isfinite(increment) ? increment : 0.0;
}

float WavetableOscillator::readSample(float shape, double phaseOffset) const noexcept
{
    const Tables& tables = sharedTables();

    const float d = shape > 3.0f ? 3.0f : (shape >= 0.0f ? shape : 0.0f);

    const double p = wrapIntoCycle(std::isfinite(phaseOffset) ? phaseOffset + phase : phase);

    float pos = static_cast<float>(p * inverseTwoPi) * static_cast<float>(tableSize);
    pos = pos > lastEntry ? lastEntry : (pos >= 0.0f ? pos : 0.0f);

    const int index = static_cast<int>(pos);
    float t = pos - static_cast<float>(index);
    t = t > 1.0f ? 1.0f : (t >= 0.0f ? t : 0.0f);
    const auto i = static_cast<size_t>(index);

    if (d < 1.0f)
    {
        const float sine = readTable(tables.sine, i, t);
        return sine + (readTable(tables.triangle, i, t) - sine) * d;
    }
    if (d < 2.0f)
    {
        const float triangle = readTable(tables.triangle, i, t);
        return triangle + (readTable(tables.saw, i, t) - triangle) * (d - 1.0f);
    }
    const float saw = readTable(tables.saw, i, t);
    float w = d - 2.0f;
    w = w > 1.0f ? 1.0f : (w >= 0.0f ? w : 0.0f);
    return saw + (readTable(tables.steppedSaw, i, t) - saw) * w;
}

void WavetableOscillator::advance() noexcept
{
    phase = wrapIntoCycle(phase + phaseIncrement);
}

void WavetableOscillator::randomisePhase(juce::Random& random) noexcept
{
    phase = static_cast<double>(random.nextFloat()) * startPhaseSpan;
}

void WavetableOscillator::setPhase(double newPhase) noexcept
{
    phase = std::isfinite(newPhase) ? wrapIntoCycle(newPhase) : 0.0;
}

//==============================================================================
// The lane versions. SSE2 only (the x86-64 baseline): two doubles or four floats per
// register. Each step is the scalar step's operation, in the same order, so the results
// are identical; the rare lane whose phase needs more than one wrap step is redone by
// the scalar wrap.
namespace
{
using FloatBatch = xsimd::batch<float, xsimd::sse2>;
using DoubleBatch = xsimd::batch<double, xsimd::sse2>;
constexpr int floatWidth = (int)FloatBatch::size;
constexpr int doubleWidth = (int)DoubleBatch::size;
static_assert(WavetableOscillator::lanes % floatWidth == 0, "lanes fill whole registers");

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
    for (int l = 0; l < WavetableOscillator::lanes; l += doubleWidth)
        wrapOnce(DoubleBatch::load_aligned(unwrapped + l), outside).store_aligned(wrapped + l);
    if (_mm_movemask_pd(outside) != 0)
        for (int l = 0; l < WavetableOscillator::lanes; ++l)
            if (!(wrapped[l] >= 0.0 && wrapped[l] < twoPi))
                wrapped[l] = wrapIntoCycle(unwrapped[l]);
}

// Phases plus one offset, wrapped: the positions that a read at that offset takes.
void offsetPhases(const double* phases, double phaseOffset, double* wrapped) noexcept
{
    const double offset = std::isfinite(phaseOffset) ? phaseOffset : 0.0;
    alignas(16) double unwrapped[WavetableOscillator::lanes];
    for (int l = 0; l < WavetableOscillator::lanes; l += doubleWidth)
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
        FloatBatch(static_cast<float>(WavetableOscillator::tableSize));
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
} // namespace

void WavetableOscillator::readLanes(const float* shapes, const double* phases, double phaseOffset,
                                    float* out) noexcept
{
    const MorphQuad* const flat = morphQuads()[0].data();
    alignas(16) double wrapped[lanes];
    offsetPhases(phases, phaseOffset, wrapped);
    for (int l = 0; l < lanes; l += floatWidth)
        readFour(flat, morphOf(shapes + l), wrapped + l).store_aligned(out + l);
}

void WavetableOscillator::readLanePair(const float* shapes, const double* phases, double offsetLeft,
                                       double offsetRight, float* outLeft, float* outRight) noexcept
{
    const MorphQuad* const flat = morphQuads()[0].data();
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

void WavetableOscillator::incrementLanes(const float* hz, double sampleRate, double* increments) noexcept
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

void WavetableOscillator::advanceLanes(double* phases, const double* increments) noexcept
{
    alignas(16) double unwrapped[lanes];
    for (int l = 0; l < lanes; l += doubleWidth)
        (DoubleBatch::load_aligned(phases + l) + DoubleBatch::load_aligned(increments + l))
            .store_aligned(unwrapped + l);
    wrapLanes(unwrapped, phases);
}

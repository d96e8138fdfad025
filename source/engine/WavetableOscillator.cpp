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
    const double increment = (hz * twoPi) / sampleRate;
    phaseIncrement = std::isfinite(increment) ? increment : 0.0;
}

float WavetableOscillator::readSample(float shape, double phaseOffset) const noexcept
{
    const Tables& tables = sharedTables();

    const float d = shape > 3.0f ? 3.0f : (shape >= 0.0f ? shape : 0.0f);

    const double p = wrapIntoCycle(std::isfinite(phaseOffset) ? phaseOffset + phase : phase);

    float pos = static_cast<float>(p / twoPi) * static_cast<float>(tableSize);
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

// One wrap step each way; lanes still outside [0, 2 pi) take the scalar loops.
DoubleBatch wrapOnce(DoubleBatch p) noexcept
{
    const DoubleBatch cycle(twoPi);
    p = xsimd::select(p >= cycle, p - cycle, p);
    return xsimd::select(p < DoubleBatch(0.0), p + cycle, p);
}

bool outsideCycle(DoubleBatch p) noexcept
{
    return xsimd::any(!((p >= DoubleBatch(0.0)) & (p < DoubleBatch(twoPi))));
}

// Every lane of unwrapped wrapped into [0, 2 pi) exactly as wrapIntoCycle does it: one step
// each way in the registers, the scalar loops for the rare lane that needs more. The two
// arrays must be distinct: that fallback starts again from the unwrapped value.
void wrapLanes(const double* unwrapped, double* wrapped) noexcept
{
    bool anyOutside = false;
    for (int l = 0; l < WavetableOscillator::lanes; l += doubleWidth)
    {
        const DoubleBatch p = wrapOnce(DoubleBatch::load_aligned(unwrapped + l));
        anyOutside = anyOutside || outsideCycle(p);
        p.store_aligned(wrapped + l);
    }
    if (anyOutside)
        for (int l = 0; l < WavetableOscillator::lanes; ++l)
            if (!(wrapped[l] >= 0.0 && wrapped[l] < twoPi))
                wrapped[l] = wrapIntoCycle(unwrapped[l]);
}

// float(p / 2 pi) for four phases: two double registers narrowed into one float register.
FloatBatch cyclesAsFloat(DoubleBatch lo, DoubleBatch hi) noexcept
{
    const DoubleBatch cycle(twoPi);
    const __m128 a = _mm_cvtpd_ps(lo / cycle);
    const __m128 b = _mm_cvtpd_ps(hi / cycle);
    return FloatBatch(_mm_movelh_ps(a, b));
}
} // namespace

void WavetableOscillator::readLanes(const float* shapes, const double* phases, double phaseOffset,
                                    float* out) noexcept
{
    const MorphQuads& quads = morphQuads();
    const double offset = std::isfinite(phaseOffset) ? phaseOffset : 0.0;

    alignas(16) double unwrapped[lanes], wrapped[lanes];
    for (int l = 0; l < lanes; l += doubleWidth)
        (DoubleBatch(offset) + DoubleBatch::load_aligned(phases + l)).store_aligned(unwrapped + l);
    wrapLanes(unwrapped, wrapped);

    for (int l = 0; l < lanes; l += floatWidth)
    {
        FloatBatch pos = cyclesAsFloat(DoubleBatch::load_aligned(wrapped + l),
                                       DoubleBatch::load_aligned(wrapped + l + doubleWidth)) *
                         FloatBatch(static_cast<float>(tableSize));
        pos = xsimd::select(pos > FloatBatch(lastEntry), FloatBatch(lastEntry),
                            xsimd::select(pos >= FloatBatch(0.0f), pos, FloatBatch(0.0f)));
        const __m128i indexRegister = _mm_cvttps_epi32(pos); // truncation, as the scalar cast
        FloatBatch t = pos - FloatBatch(_mm_cvtepi32_ps(indexRegister));
        t = xsimd::select(t > FloatBatch(1.0f), FloatBatch(1.0f),
                          xsimd::select(t >= FloatBatch(0.0f), t, FloatBatch(0.0f)));

        FloatBatch d = FloatBatch::load_aligned(shapes + l);
        d = xsimd::select(d > FloatBatch(3.0f), FloatBatch(3.0f),
                          xsimd::select(d >= FloatBatch(0.0f), d, FloatBatch(0.0f)));
        // The morph's three cases as one: the pair of neighbouring tables starts at
        // k = 0, 1 or 2 and is weighted by d - k (exact, and within [0, 1] for k = 2).
        const auto fromTriangle = d >= FloatBatch(1.0f), fromSaw = d >= FloatBatch(2.0f);
        const FloatBatch k = xsimd::select(fromTriangle, FloatBatch(1.0f), FloatBatch(0.0f)) +
                             xsimd::select(fromSaw, FloatBatch(1.0f), FloatBatch(0.0f));
        const FloatBatch w = d - k;

        // Entry of the flattened quad table: k x tableSize + i.
        alignas(16) std::int32_t entry[floatWidth];
        const __m128i pair = _mm_cvttps_epi32(k);
        _mm_store_si128(reinterpret_cast<__m128i*>(entry),
                        _mm_add_epi32(_mm_slli_epi32(pair, tableSizeBits), indexRegister));

        const MorphQuad* const flat = quads[0].data();
        __m128 entries[floatWidth];
        for (int n = 0; n < floatWidth; ++n)
            entries[n] = _mm_load_ps(flat[entry[n]].values);
        // Lane-major to value-major: low[i], low[i + 1], high[i], high[i + 1] of four lanes.
        _MM_TRANSPOSE4_PS(entries[0], entries[1], entries[2], entries[3]);
        const FloatBatch la(entries[0]), ha(entries[2]);
        const FloatBatch low = la + (FloatBatch(entries[1]) - la) * t;
        const FloatBatch high = ha + (FloatBatch(entries[3]) - ha) * t;
        (low + (high - low) * w).store_aligned(out + l);
    }
}

void WavetableOscillator::incrementLanes(const float* hz, double sampleRate, double* increments) noexcept
{
    const DoubleBatch rate(sampleRate);
    const DoubleBatch infinity(std::numeric_limits<double>::infinity());
    for (int l = 0; l < lanes; l += floatWidth)
    {
        const __m128 f = FloatBatch::load_aligned(hz + l);
        const DoubleBatch halves[] = {DoubleBatch(_mm_cvtps_pd(f)),
                                      DoubleBatch(_mm_cvtps_pd(_mm_movehl_ps(f, f)))};
        for (int h = 0; h < 2; ++h)
        {
            const DoubleBatch increment = (halves[h] * DoubleBatch(twoPi)) / rate;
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

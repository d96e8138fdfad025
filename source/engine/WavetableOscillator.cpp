/*
 * Builds four single-cycle tables once per process and reads them with linear interpolation,
 * crossfading sine to triangle to saw to stepped saw as shape goes from 0 to 3. Each oscillator
 * holds only its phase, increment and sample rate. prepare sets the rate and builds the shared
 * tables, so it must come before setFrequency, which turns hertz into radians per sample. advance
 * adds that increment and wraps. The static lane functions pass eight oscillators at once to
 * kernels picked when the module loads.
 */
#include "engine/WavetableOscillator.h"

#include "engine/OscillatorLanes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
using oscillatorlanes::inverseTwoPi;
using oscillatorlanes::lastEntry;
using oscillatorlanes::twoPi;
using oscillatorlanes::wrapIntoCycle;
constexpr double inverseTableSize = 0.000244140625; // 1 / 4096, exact
constexpr float twoPiFloat = 6.2831855f;
constexpr float twoOverPi = 0.63661975f;

// Start phases stay within the first twentieth of a cycle.
constexpr double startPhaseSpan = 0.3141592653589793;

// Incremented by each buildTables call and read by tableBuildCount. Relaxed ordering is used
// because no other data is published through it.
std::atomic<int> buildCount{0};

WavetableOscillator::Tables buildTables() noexcept
{
    WavetableOscillator::Tables tables{};
    for (int i = 0; i < WavetableOscillator::tableLength; ++i)
    {
        const auto n = static_cast<size_t>(i);
        // For i below 4096, theta covers [0, 2 pi). The last pass, i = 4096, gives 2 pi, and that
        // entry is overwritten by the guard copy below.
        const double theta = static_cast<double>(i) * twoPi * inverseTableSize;
        tables.sine[n] = static_cast<float>(std::sin(theta));
        // asin returns [-pi/2, pi/2], and times 2/pi that becomes [-1, 1], so the sine's curve
        // becomes straight ramps. For example, i = 1024 gives sine 1 and triangle 1.
        tables.triangle[n] = std::asin(tables.sine[n]) * twoOverPi;
        // Rises linearly from -1 at entry 0 toward 1. For example, i = 2048 gives 0.
        tables.saw[n] = 2.0f * (static_cast<float>(theta) / twoPiFloat) - 1.0f;
        // Rounds to the nearest quarter, giving nine levels from -1 to 1. For example, saw 0.3
        // becomes round(1.2) x 0.25 = 0.25.
        tables.steppedSaw[n] = std::round(tables.saw[n] * 4.0f) * 0.25f;
    }

    // Each guard entry equals entry 0, so interpolating from entry 4095 reads entry 4096 without
    // wrapping the index, and the saw falls back to -1 there.
    constexpr auto guard = static_cast<size_t>(WavetableOscillator::tableSize);
    tables.sine[guard] = tables.sine[0];
    tables.triangle[guard] = tables.triangle[0];
    tables.saw[guard] = tables.saw[0];
    tables.steppedSaw[guard] = tables.steppedSaw[0];

    buildCount.fetch_add(1, std::memory_order_relaxed);
    return tables;
}

float readTable(const std::array<float, WavetableOscillator::tableLength>& table, size_t i, float t) noexcept
{
    // Index i must be at most tableSize - 1 so that i + 1 stays in range. readSample clamps pos to
    // lastEntry before taking i.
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

void WavetableOscillator::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // Build the shared tables here, on the set-up thread, so the first note's audio block
    // never waits for them.
    (void)sharedTables();
    (void)oscillatorlanes::morphQuads();
}

void WavetableOscillator::setFrequency(double hz) noexcept
{
    // For example, 441 Hz at 44100 gives 2 pi / 100, about 0.0628 radians per sample. A zero
    // sample rate gives an infinite increment, which is stored as 0.
    const double increment = hz * (twoPi / sampleRate);
    phaseIncrement = std::isfinite(increment) ? increment : 0.0;
}

float WavetableOscillator::readSample(float shape, double phaseOffset) const noexcept
{
    const Tables& tables = sharedTables();

    // A NaN shape fails both comparisons and becomes 0.
    const float d = shape > 3.0f ? 3.0f : (shape >= 0.0f ? shape : 0.0f);

    const double p = wrapIntoCycle(std::isfinite(phaseOffset) ? phaseOffset + phase : phase);

    float pos = static_cast<float>(p * inverseTwoPi) * static_cast<float>(tableSize);
    // Rounding of p near 2 pi can push pos up to tableSize, and the clamp keeps index + 1 inside
    // the table.
    pos = pos > lastEntry ? lastEntry : (pos >= 0.0f ? pos : 0.0f);

    const int index = static_cast<int>(pos);
    float t = pos - static_cast<float>(index);
    t = t > 1.0f ? 1.0f : (t >= 0.0f ? t : 0.0f);
    const auto i = static_cast<size_t>(index);

    // Each unit of d crossfades one neighbouring pair. For example, d = 1.5 mixes triangle and saw
    // half and half.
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
    // nextFloat lies in [0, 1), so the phase lies in [0, pi/10).
    phase = static_cast<double>(random.nextFloat()) * startPhaseSpan;
}

void WavetableOscillator::setPhase(double newPhase) noexcept
{
    // A non-finite phase resets to 0 instead of being wrapped.
    phase = std::isfinite(newPhase) ? wrapIntoCycle(newPhase) : 0.0;
}

//==============================================================================
namespace
{
// Chosen once, when the module loads.
const oscillatorlanes::Kernels& laneKernels = oscillatorlanes::activeKernels();
} // namespace

void WavetableOscillator::readLanes(const float* shapes, const double* phases, double phaseOffset,
                                    float* out) noexcept
{
    laneKernels.readLanes(shapes, phases, phaseOffset, out);
}

void WavetableOscillator::readLanePair(const float* shapes, const double* phases, double offsetLeft,
                                       double offsetRight, float* outLeft, float* outRight) noexcept
{
    laneKernels.readLanePair(shapes, phases, offsetLeft, offsetRight, outLeft, outRight);
}

void WavetableOscillator::incrementLanes(const float* hz, double sampleRate, double* increments) noexcept
{
    laneKernels.incrementLanes(hz, sampleRate, increments);
}

void WavetableOscillator::advanceLanes(double* phases, const double* increments) noexcept
{
    laneKernels.advanceLanes(phases, increments);
}

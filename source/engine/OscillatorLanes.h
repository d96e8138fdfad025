#pragma once

#include "engine/WavetableOscillator.h"

#include <cmath>

// The oscillator's lane kernels behind WavetableOscillator's static lane members, in two
// builds of the same steps: SSE2 (the x86-64 baseline) and AVX2, which the process takes
// when the CPU has it. Each performs the scalar members' operations in the same order, so
// both give the same bits; the tests hold them to that.
namespace oscillatorlanes
{
constexpr int lanes = WavetableOscillator::lanes;
constexpr int tableSize = WavetableOscillator::tableSize;
constexpr int tableSizeBits = 12;
static_assert(1 << tableSizeBits == tableSize, "k x tableSize is a shift");
constexpr double twoPi = WavetableOscillator::twoPi;
// Phases become cycles by one multiplication, not a division: it leaves the read chain sooner.
constexpr double inverseTwoPi = 1.0 / twoPi;
constexpr float lastEntry = static_cast<float>(tableSize - 1);

// For each pair of neighbouring tables (sine and triangle, triangle and saw, saw and
// stepped saw) and each entry i, the four values that one interpolated morph reads
// (low[i], low[i + 1], high[i], high[i + 1]) side by side, one load per lane.
struct alignas(16) MorphQuad
{
    float values[4];
};
constexpr int morphPairs = 3;

// The three pairs' quads one after another (pair k starts at k x tableSize); built with
// the tables on first use.
const MorphQuad* morphQuads() noexcept;

// Beyond this many cycles a phase is reduced with fmod before the wrapping loops, which
// would otherwise spin for ages (or forever once 2 pi is below the value's resolution).
constexpr double largePhase = twoPi * 1048576.0;

// Wraps a finite phase into [0, 2 pi) by whole cycles: the scalar oscillator's wrap, and
// the lanes' fallback for the rare lane that needs more than one step. Inline: the scalar
// oscillator takes it twice per sample.
inline double wrapIntoCycle(double p) noexcept
{
    if (p >= largePhase || p <= -largePhase)
        p = std::fmod(p, twoPi);
    while (p >= twoPi)
        p -= twoPi;
    while (p < 0.0)
        p += twoPi;
    return p;
}

// One build of the four lane operations; arguments as WavetableOscillator's members.
struct Kernels
{
    void (*readLanes)(const float* shapes, const double* phases, double phaseOffset, float* out) noexcept;
    void (*readLanePair)(const float* shapes, const double* phases, double offsetLeft, double offsetRight,
                         float* outLeft, float* outRight) noexcept;
    void (*incrementLanes)(const float* hz, double sampleRate, double* increments) noexcept;
    void (*advanceLanes)(double* phases, const double* increments) noexcept;
};

const Kernels& sse2Kernels() noexcept;
// Null where the CPU (or the system) lacks AVX2.
const Kernels* avx2Kernels() noexcept;
// The build the oscillators use: AVX2 where there is one, SSE2 otherwise.
const Kernels& activeKernels() noexcept;
} // namespace oscillatorlanes

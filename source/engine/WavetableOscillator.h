#pragma once

#include <array>

namespace juce
{
class Random;
}

// One partial's oscillator: a phase in radians read through four shared single-cycle
// tables (sine, triangle, saw, stepped saw) morphed by a shape control from 0 to 3.
class WavetableOscillator
{
public:
    static constexpr int tableSize = 4096;            // entries per cycle
    static constexpr int tableLength = tableSize + 1; // plus the guard point, equal to entry 0
    static constexpr double twoPi = 6.283185307179586;

    // The process-wide table set, built once on first use and read-only afterwards.
    struct Tables
    {
        std::array<float, tableLength> sine;
        std::array<float, tableLength> triangle;
        std::array<float, tableLength> saw;
        std::array<float, tableLength> steppedSaw;
    };

    // Builds the tables on the first call in the process (thread-safe: one thread builds,
    // concurrent callers wait); later calls only return them.
    static const Tables& sharedTables() noexcept;

    // How many times the tables have been built in this process (0 before first use, then 1).
    static int tableBuildCount() noexcept;

    void prepare(double newSampleRate) noexcept;

    // Takes effect at the next advance(); a frequency giving a non-finite increment counts as 0 Hz.
    void setFrequency(double hz) noexcept;

    // The morphed, interpolated table value at phase + phaseOffset; leaves the oscillator unchanged.
    // A not-a-number shape counts as 0 and a non-finite offset as 0.
    float readSample(float shape, double phaseOffset) const noexcept;

    void advance() noexcept;

    // A start phase in [0, pi/10), drawn from the given generator.
    void randomisePhase(juce::Random& random) noexcept;

    double getPhase() const noexcept { return phase; }
    double getPhaseIncrement() const noexcept { return phaseIncrement; }
    double getSampleRate() const noexcept { return sampleRate; }

    // Puts the phase at a value, wrapped into [0, 2 pi); for tests and analysis.
    void setPhase(double newPhase) noexcept;

    // Eight oscillators side by side, for the voice's SIMD strand loop: the engine keeps
    // the lanes' phases and increments during a block and hands them back at its end.
    // Every lane gives, bit for bit, what the scalar member of the same name gives, in the
    // SSE2 build and in the AVX2 one that CPUs with AVX2 run. All arrays hold `lanes`
    // entries and are 16-byte aligned.
    static constexpr int lanes = 8;

    // out[l] = readSample(shapes[l], phaseOffset) of an oscillator whose phase is phases[l].
    static void readLanes(const float* shapes, const double* phases, double phaseOffset, float* out) noexcept;
    // readLanes at two offsets (the voice's left and right channel) in one pass over the shapes.
    static void readLanePair(const float* shapes, const double* phases, double offsetLeft, double offsetRight,
                             float* outLeft, float* outRight) noexcept;
    // increments[l] = the increment that setFrequency(hz[l]) gives at sampleRate.
    static void incrementLanes(const float* hz, double sampleRate, double* increments) noexcept;
    // phases[l] = the phase that advance() leaves with increments[l].
    static void advanceLanes(double* phases, const double* increments) noexcept;

    // Takes back a phase (already in [0, 2 pi)) and increment from the lanes.
    void setPhaseAndIncrement(double newPhase, double newIncrement) noexcept
    {
        phase = newPhase;
        phaseIncrement = newIncrement;
    }

private:
    double phase = 0.0;          // radians, in [0, 2 pi)
    double phaseIncrement = 0.0; // radians per sample
    double sampleRate = 44100.0;
};

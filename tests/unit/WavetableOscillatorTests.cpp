/*
 * Checks the wavetable oscillator and its SIMD lane kernels. Reference helpers rebuild the
 * 4096-entry sine, triangle, saw and stepped-saw tables both ideally in double and the way the
 * tables round in float. referenceRead mirrors the read: wrap phase plus offset into 0..2π, round
 * the position through float, interpolate between neighbouring entries, and crossfade between
 * adjacent tables by shape 0..3. Lane tests hold every kernel build this CPU runs to the scalar
 * members bit for bit. The scalar tests check table contents, reads, wrapping, non-finite input,
 * increments and advancing, start-phase randomisation, and that the shared tables are built
 * exactly once even when first used from many threads.
 */
#include <gtest/gtest.h>

#include "engine/OscillatorLanes.h"
#include "engine/WavetableOscillator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <set>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;
// There are 4096 entries per cycle; the tests below also read a guard entry at index 4096.
constexpr int size = 4096;

// Ideal single cycles at table entry i, in double.
double idealSine(int i)
{
    return std::sin(i * twoPi / size);
}
double idealTriangle(int i)
{
    // asin of the sine folds it into a triangle that reaches 1 at entry 1024 and -1 at entry 3072.
    return (2.0 / pi) * std::asin(std::sin(i * twoPi / size));
}
// The triangle entry in double: 2/pi x asin of the float sine entry. Near the peaks the
// float rounding of the sine moves the arcsine by up to about 2e-6 from the ideal triangle.
double tableTriangle(int i)
{
    return (2.0 / pi) * std::asin(double(float(std::sin(i * twoPi / size))));
}
double idealSaw(int i)
{
    // Entry 0 gives -1, 2048 gives 0, and 4095 gives about 0.9995; i % size sends index 4096 back
    // to -1, matching the guard entry.
    return (i % size) / 2048.0 - 1.0;
}
double idealSteppedSaw(int i)
{
    // Scaling by 4 quantises the saw to multiples of 0.25. For example, entry 2816 has an ideal
    // saw of 0.375, so x is 1.5, which rounds to 2 and gives 0.5.
    const double x = idealSaw(i) * 4.0; // round half away from zero
    return (x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)) * 0.25;
}
// The saw is defined in float arithmetic and steps that float saw, so its rounding decides
// the steps: at entry 2816 the float saw is 0.37499988, not 0.375, and steps to 0.25.
float tableSaw(int i)
{
    // 0.000244140625 is 1/4096, so theta is i / 4096 of a cycle, built in double and then rounded
    // to float.
    const double theta = (i % size) * 6.283185307179586 * 0.000244140625;
    return 2.0f * (float(theta) / 6.2831855f) - 1.0f;
}
double tableSteppedSaw(int i)
{
    // std::round also rounds halves away from zero, so only the float saw's own rounding separates
    // this from idealSteppedSaw.
    return std::round(tableSaw(i) * 4.0f) * 0.25f;
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

// The oscillator's read evaluated in double on the ideal tables; only the float rounding of the
// table position, which the design prescribes, is kept.
double referenceRead(double phase, float shape, double offset)
{
    // A NaN shape reads as 0; any other shape is clamped to the range 0..3.
    const double d = std::isnan(shape) ? 0.0 : std::min(3.0, std::max(0.0, double(shape)));
    double p = offset + phase;
    // Both loops step by whole cycles until p lies in [0, 2π); an offset of 20, for example, takes
    // three steps.
    while (p >= twoPi)
        p -= twoPi;
    while (p < 0)
        p += twoPi;
    // The position goes through float, as the oscillator does. For example, phase π gives 0.5,
    // which is position 2048.
    double pos = double(float(p / twoPi)) * size;
    // Clamping to 4095 keeps i + 1 at most 4096, the guard entry, so the last sliver of the cycle
    // reads entry 4095 exactly.
    pos = std::min(4095.0, std::max(0.0, pos));
    const int i = int(pos);
    const double t = pos - i;
    auto read = [&](double (*table)(int)) { return lerp(table(i), table(i + 1), t); };
    // Shape 0..1 fades sine into triangle, 1..2 triangle into saw, and 2..3 saw into stepped saw.
    // Shape 2.5, for example, is half saw and half stepped saw.
    if (d < 1)
        return lerp(read(idealSine), read(tableTriangle), d);
    if (d < 2)
        return lerp(read(tableTriangle), read(idealSaw), d - 1);
    return lerp(read(idealSaw), read(tableSteppedSaw), std::min(1.0, d - 2));
}

WavetableOscillator oscillatorAt(double phase)
{
    // Only the phase is set; the increment stays at its default of 0, so only readSample is
    // exercised.
    WavetableOscillator osc;
    osc.setPhase(phase);
    return osc;
}

//==============================================================================
// The lane versions must give the scalar members' results bit for bit, including the
// edges: shapes outside 0..3 and on the table boundaries, phases in the last sliver of the
// cycle, offsets that need several wrap steps or none.
bool sameBits(float a, float b)
{
    // Comparing bytes treats two NaNs with the same bits as equal and +0 and -0 as different,
    // which == does not.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every build of the lane kernels that this CPU can run, each held to the scalar members.
std::vector<std::pair<const char*, const oscillatorlanes::Kernels*>> laneBuilds()
{
    // SSE2 is always checked; AVX2 is added only when avx2Kernels returns a build.
    std::vector<std::pair<const char*, const oscillatorlanes::Kernels*>> builds{
        {"SSE2", &oscillatorlanes::sse2Kernels()}};
    if (const auto* avx2 = oscillatorlanes::avx2Kernels())
        builds.emplace_back("AVX2", avx2);
    else
        std::cout << "[ info     ] this CPU has no AVX2: only the SSE2 lanes are checked\n";
    return builds;
}

TEST(WavetableOscillatorLanes, OscillatorsUseTheWidestBuildTheCpuRuns)
{
    const auto* avx2 = oscillatorlanes::avx2Kernels();
    // The active kernels must be the AVX2 build whenever one exists, and the SSE2 build otherwise.
    EXPECT_EQ(&oscillatorlanes::activeKernels(), avx2 != nullptr ? avx2 : &oscillatorlanes::sse2Kernels());
}

TEST(WavetableOscillatorLanes, ReadsMatchTheScalarReadBitForBit)
{
    constexpr int lanes = WavetableOscillator::lanes;
    // The edge shapes include values below 0 and above 3, the float just under 1, the table
    // boundaries 1, 2 and 3, and NaN.
    const float edgeShapes[] = {-1.0f, 0.0f,  0.5f, 1.0f, std::nextafter(1.0f, 0.0f),
                                2.0f,  2.75f, 3.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()};
    // The edge phases are the middle of the last table sliver, the largest double below 2π, π, and
    // a tiny positive value.
    const double edgePhases[] = {0.0, twoPi * 4095.5 / 4096.0, std::nextafter(twoPi, 0.0), pi, 1e-300};
    // The offsets include ones needing no wrap, several wrap steps or millions of cycles (1e7),
    // exactly -2π, the value just above -2π, and infinity.
    const double offsets[] = {0.0,
                              0.3,
                              -0.3,
                              -20.0,
                              20.0,
                              1e7,
                              -twoPi,
                              std::nextafter(-twoPi, 0.0),
                              std::numeric_limits<double>::infinity()};
    for (const auto& [name, kernels] : laneBuilds())
    {
        SCOPED_TRACE(name);
        juce::Random random(7);
        for (int round = 0; round < 400; ++round)
        {
            alignas(16) float shapes[lanes], out[lanes];
            alignas(16) double phases[lanes];
            for (int l = 0; l < lanes; ++l)
            {
                // The first 40 rounds rotate the edge shapes across lanes by round number; after
                // that, shapes are random in -0.2..3.2, just beyond both ends.
                shapes[l] = round < 40 ? edgeShapes[(round + l) % std::size(edgeShapes)]
                                       : random.nextFloat() * 3.4f - 0.2f;
                // Every third round uses edge phases; the others use random phases within the
                // cycle.
                phases[l] = round % 3 == 0 ? edgePhases[(round + l) % std::size(edgePhases)]
                                           : random.nextDouble() * twoPi;
            }
            // Even rounds take the listed offsets in turn; odd rounds take a random offset in
            // -1..1.
            const double offset =
                round % 2 == 0 ? offsets[(round / 2) % std::size(offsets)] : random.nextDouble() * 2.0 - 1.0;
            // The pair reads the same lanes at a second offset too.
            const double secondOffset = offsets[(size_t)round % std::size(offsets)] - offset;
            alignas(16) float pairFirst[lanes], pairSecond[lanes];
            kernels->readLanes(shapes, phases, offset, out);
            kernels->readLanePair(shapes, phases, offset, secondOffset, pairFirst, pairSecond);
            for (int l = 0; l < lanes; ++l)
            {
                WavetableOscillator o;
                // A zero increment is enough, since only the read is compared here.
                o.setPhaseAndIncrement(phases[l], 0.0);
                const float expected = o.readSample(shapes[l], offset);
                ASSERT_TRUE(sameBits(out[l], expected))
                    << "lane " << l << " shape " << shapes[l] << " phase " << phases[l] << " offset "
                    << offset << ": " << out[l] << " vs " << expected;
                // The pair's first output must match the single read at the same offset, bit for
                // bit.
                ASSERT_TRUE(sameBits(pairFirst[l], expected)) << "pair, lane " << l;
                const float expectedSecond = o.readSample(shapes[l], secondOffset);
                ASSERT_TRUE(sameBits(pairSecond[l], expectedSecond))
                    << "pair, lane " << l << " shape " << shapes[l] << " phase " << phases[l] << " offset "
                    << secondOffset << ": " << pairSecond[l] << " vs " << expectedSecond;
            }
        }
    }
}

TEST(WavetableOscillatorLanes, IncrementsAndAdvanceMatchTheScalarMembers)
{
    constexpr int lanes = WavetableOscillator::lanes;
    constexpr double rate = 192000.0;
    for (const auto& [name, kernels] : laneBuilds())
    {
        SCOPED_TRACE(name);
        juce::Random random(11);
        for (int round = 0; round < 200; ++round)
        {
            alignas(16) float hz[lanes];
            alignas(16) double increments[lanes], phases[lanes];
            for (int l = 0; l < lanes; ++l)
            {
                // Round 0 feeds infinite frequencies to every lane; the other rounds use 8 to
                // 20000 Hz.
                hz[l] = round == 0 ? std::numeric_limits<float>::infinity()
                                   : 8.0f + random.nextFloat() * 19992.0f;
                // Large increments need more than one wrap step; negative ones wrap upwards.
                phases[l] = round % 4 == 1 ? std::nextafter(twoPi, 0.0) : random.nextDouble() * twoPi;
            }
            // At 192 kHz, 1e9 Hz is an increment of about 32725 radians, thousands of cycles in
            // one step; -5e6 Hz is a large negative step.
            if (round % 4 == 2)
                hz[3] = -5.0e6f;
            if (round % 4 == 3)
                hz[5] = 1.0e9f;
            kernels->incrementLanes(hz, rate, increments);
            // The phases are copied first because advanceLanes updates them in place.
            const std::vector<double> before(phases, phases + lanes);
            kernels->advanceLanes(phases, increments);
            for (int l = 0; l < lanes; ++l)
            {
                WavetableOscillator o;
                o.prepare(rate);
                // The lane's float frequency is widened to double so the scalar path sees exactly
                // the same value.
                o.setFrequency((double)hz[l]);
                ASSERT_TRUE(sameBits(increments[l], o.getPhaseIncrement()))
                    << "lane " << l << " at " << hz[l] << " Hz";
                // The scalar advance starts from the lane's starting phase and the lane's own
                // increment, so only the advance step itself is compared.
                o.setPhaseAndIncrement(before[(size_t)l], increments[l]);
                o.advance();
                ASSERT_TRUE(sameBits(phases[l], o.getPhase()))
                    << "lane " << l << " from " << before[(size_t)l];
            }
        }
    }
}
} // namespace

TEST(WavetableOscillator, TablesFollowTheirFormulas)
{
    const auto& t = WavetableOscillator::sharedTables();
    for (int i = 0; i < size; ++i)
    {
        // This is the same theta as in tableSaw: i / 4096 of 2π, computed in double.
        const double theta = i * 6.283185307179586 * 0.000244140625;
        ASSERT_EQ(t.sine[size_t(i)], float(std::sin(theta))) << i;
        // The triangle must match the float-sine construction to 2e-7 and the ideal triangle to
        // 1e-5.
        ASSERT_NEAR(t.triangle[size_t(i)], tableTriangle(i), 2e-7) << i;
        ASSERT_NEAR(t.triangle[size_t(i)], idealTriangle(i), 1e-5) << i;
        ASSERT_EQ(t.saw[size_t(i)], tableSaw(i)) << i;
        ASSERT_NEAR(t.saw[size_t(i)], idealSaw(i), 1e-6) << i;
        ASSERT_EQ(t.steppedSaw[size_t(i)], float(tableSteppedSaw(i))) << i;
        // Entry 2816 is skipped because the ideal stepped saw gives 0.5 there while the table
        // gives 0.25.
        if (i != 2816)
            ASSERT_EQ(t.steppedSaw[size_t(i)], float(idealSteppedSaw(i))) << i;
    }
    EXPECT_EQ(t.sine[0], 0.0f);
    EXPECT_EQ(t.triangle[0], 0.0f);
    EXPECT_EQ(t.saw[0], -1.0f);
    EXPECT_EQ(t.steppedSaw[0], -1.0f);
    EXPECT_EQ(t.triangle[1024], 1.0f);
    EXPECT_EQ(t.triangle[3072], -1.0f);
    // The last saw entry is 4095 / 2048 - 1, one step below 1.
    EXPECT_NEAR(t.saw[4095], 1.0 - 1.0 / 2048.0, 1e-7);
    // The saw at entry 4095 is 0.9995, which times 4 is 3.998; that rounds to 4, so the stepped
    // saw already reads 1 there.
    EXPECT_EQ(t.steppedSaw[4095], 1.0f);
    EXPECT_EQ(t.steppedSaw[2816], 0.25f);

    // The guard entries repeat entry 0.
    EXPECT_EQ(t.sine[4096], t.sine[0]);
    EXPECT_EQ(t.triangle[4096], t.triangle[0]);
    EXPECT_EQ(t.saw[4096], -1.0f);
    EXPECT_EQ(t.steppedSaw[4096], -1.0f);

    // The stepped saw has the nine levels -1, -0.75, ..., 1 and never falls within the cycle.
    std::set<float> levels(t.steppedSaw.begin(), t.steppedSaw.end() - 1);
    EXPECT_EQ(levels, (std::set<float>{-1, -0.75f, -0.5f, -0.25f, 0, 0.25f, 0.5f, 0.75f, 1}));
    for (int i = 1; i < size; ++i)
        EXPECT_GE(t.steppedSaw[size_t(i)], t.steppedSaw[size_t(i - 1)]);

    // Every earlier read in this process used the same tables, and they were built exactly once.
    EXPECT_EQ(WavetableOscillator::tableBuildCount(), 1);
}

TEST(WavetableOscillator, ReadMatchesDoublePrecisionReference)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The shapes sit on and just below each table boundary, beyond both ends, and at NaN.
    const std::vector<float> shapes{-1.0f, 0.0f, 0.25f, 0.5f,   0.999f, 1.0f, 1.3f, 1.999f,
                                    2.0f,  2.2f, 2.5f,  2.999f, 3.0f,   4.0f, nan};
    const std::vector<double> phases{0.0, 1e-6, 0.1, 1.0, 2.0, pi, 4.0, 5.5, twoPi - 0.002, twoPi - 1e-4};
    // The offsets range from none to -1234.5, which needs about 197 wrap steps.
    const std::vector<double> offsets{0.0, 0.5, -0.5, 3.0, -3.0, 7.0, -7.0, 20.0, -20.0, 100.0, -1234.5};
    for (float shape : shapes)
        for (double phase : phases)
            for (double offset : offsets)
            {
                const auto osc = oscillatorAt(phase);
                ASSERT_NEAR(osc.readSample(shape, offset), referenceRead(phase, shape, offset), 2e-6)
                    << "shape " << shape << " phase " << phase << " offset " << offset;
            }

    // A dense sweep over a whole cycle at each table and between them.
    for (float shape : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f})
        for (int n = 0; n < 20000; ++n)
        {
            // Adding 0.37 keeps the 20000 phases (about 4.9 per table entry) off exact entry
            // positions.
            const double phase = (n + 0.37) * twoPi / 20000.0;
            ASSERT_NEAR(oscillatorAt(phase).readSample(shape, 0.0), referenceRead(phase, shape, 0.0), 2e-6)
                << shape << " " << phase;
        }
}

TEST(WavetableOscillator, ShapeLimitsSelectTheTables)
{
    for (double phase : {0.3, 1.7, 4.4})
    {
        const auto osc = oscillatorAt(phase);
        // Shapes below 0 read like 0, and shapes above 3 read like 3.
        EXPECT_EQ(osc.readSample(-5.0f, 0.0), osc.readSample(0.0f, 0.0));
        EXPECT_EQ(osc.readSample(3.0f, 0.0), osc.readSample(7.0f, 0.0));
        EXPECT_NEAR(osc.readSample(0.0f, 0.0), std::sin(phase), 2e-6);
        EXPECT_NEAR(osc.readSample(1.0f, 0.0), (2 / pi) * std::asin(std::sin(phase)), 2e-6);
        // The saw rises linearly from -1 at phase 0 and passes 0 at phase π.
        EXPECT_NEAR(osc.readSample(2.0f, 0.0), phase / pi - 1.0, 2e-6);
    }
    const auto atZero = oscillatorAt(0.0);
    // At phase 0 each table gives its entry 0, with no interpolation.
    EXPECT_EQ(atZero.readSample(0.0f, 0.0), 0.0f);
    EXPECT_EQ(atZero.readSample(1.0f, 0.0), 0.0f);
    EXPECT_EQ(atZero.readSample(2.0f, 0.0), -1.0f);
    EXPECT_EQ(atZero.readSample(3.0f, 0.0), -1.0f);
}

TEST(WavetableOscillator, LastSliverOfTheCycleReadsEntry4095)
{
    const auto& t = WavetableOscillator::sharedTables();
    // The phases are just past 2π·4095/4096, where entry 4095's sliver starts, then 2π - 1e-4,
    // then 2π - 1e-12.
    for (double phase : {twoPi * 4095.0 / 4096.0 + 1e-9, twoPi - 1e-4, twoPi - 1e-12})
    {
        const auto osc = oscillatorAt(phase);
        EXPECT_EQ(osc.readSample(0.0f, 0.0), t.sine[4095]);
        EXPECT_EQ(osc.readSample(2.0f, 0.0), t.saw[4095]);
        // Shape 3 is the stepped saw, whose entry 4095 is 1.
        EXPECT_EQ(osc.readSample(3.0f, 0.0), 1.0f);
    }
    // The saw jumps to -1 only when the phase wraps.
    WavetableOscillator osc = oscillatorAt(twoPi - 1e-4);
    osc.prepare(1000.0);
    // This frequency makes the increment 2e-4 radians, so one advance moves the phase from 2π -
    // 1e-4 past 2π to about 1e-4.
    osc.setFrequency(1000.0 * 2e-4 / twoPi);
    osc.advance();
    EXPECT_LT(osc.getPhase(), 1e-3);
    // The saw at phase 1e-4 is about -1 + 1e-4/π, back near the bottom of the ramp.
    EXPECT_NEAR(osc.readSample(2.0f, 0.0), -1.0, 1e-4);
}

TEST(WavetableOscillator, OffsetsWrapAndLeaveThePhaseAlone)
{
    const auto osc = oscillatorAt(1.25);
    for (double offset : {-20.0, 20.0, -twoPi, twoPi, 3 * twoPi + 0.1, -1000.0})
    {
        // fmod followed by a correction for negative results wraps the reference into [0, 2π),
        // whatever the sign of the offset.
        double p = std::fmod(1.25 + offset, twoPi);
        if (p < 0)
            p += twoPi;
        EXPECT_NEAR(osc.readSample(0.7f, offset), referenceRead(p, 0.7f, 0.0), 1e-5) << offset;
        // Reading with any offset must leave the stored phase exactly as it was.
        EXPECT_EQ(osc.getPhase(), 1.25);
    }
    // Far outside the engine's range the wrap still ends.
    EXPECT_NEAR(osc.readSample(0.0f, 1e12), std::sin(std::fmod(1e12 + 1.25, twoPi)), 1e-3);
    // An offset of -1e300 is far beyond exact wrapping, but the read must still end and give a
    // value within ±1.
    const float far = osc.readSample(0.0f, -1e300);
    EXPECT_TRUE(std::isfinite(far) && std::abs(far) <= 1.0f);
}

TEST(WavetableOscillator, NonFiniteValuesFallBackToSafeDefaults)
{
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();
    const auto osc = oscillatorAt(2.0);
    const float plain = osc.readSample(0.0f, 0.0);
    // A NaN shape reads like shape 0, and non-finite offsets read like offset 0, all at the same
    // phase.
    EXPECT_EQ(osc.readSample(std::numeric_limits<float>::quiet_NaN(), 0.0), plain);
    EXPECT_EQ(osc.readSample(0.0f, dnan), plain);
    EXPECT_EQ(osc.readSample(0.0f, dinf), plain);
    EXPECT_EQ(osc.readSample(0.0f, -dinf), plain);
    // An infinite shape reads like shape 3.
    EXPECT_EQ(osc.readSample(std::numeric_limits<float>::infinity(), 0.0), osc.readSample(3.0f, 0.0));

    WavetableOscillator a;
    a.prepare(192000.0);
    for (double hz : {dnan, dinf, -dinf})
    {
        // Any non-finite frequency gives a zero increment.
        a.setFrequency(hz);
        EXPECT_EQ(a.getPhaseIncrement(), 0.0) << hz;
    }
    WavetableOscillator b;
    // With a sample rate of 0, the increment stays 0 and advancing leaves the phase at 0.
    b.prepare(0.0);
    b.setFrequency(440.0);
    EXPECT_EQ(b.getPhaseIncrement(), 0.0);
    b.advance();
    EXPECT_EQ(b.getPhase(), 0.0);

    // Setting a NaN phase stores 0.
    a.setPhase(dnan);
    EXPECT_EQ(a.getPhase(), 0.0);
}

TEST(WavetableOscillator, ConstructionAndPrepare)
{
    WavetableOscillator osc;
    EXPECT_EQ(osc.getPhase(), 0.0);
    EXPECT_EQ(osc.getPhaseIncrement(), 0.0);
    // The default sample rate is 44100, so 441 Hz gives an increment of 441 · 2π / 44100, which is
    // 2π/100.
    EXPECT_EQ(osc.getSampleRate(), 44100.0);
    osc.setFrequency(441.0);
    EXPECT_EQ(osc.getPhaseIncrement(), (441.0 * twoPi) / 44100.0);
    osc.prepare(176400.0);
    EXPECT_EQ(osc.getSampleRate(), 176400.0);
}

TEST(WavetableOscillator, FourHundredAdvancesOf441HzAt4x44100ComeBackToZero)
{
    WavetableOscillator osc;
    // At 176400 Hz, 441 Hz is exactly 400 samples per cycle.
    osc.prepare(4 * 44100.0);
    osc.setFrequency(441.0);
    EXPECT_NEAR(osc.getPhaseIncrement(), twoPi / 400.0, 1e-17);
    for (int n = 0; n < 400; ++n)
    {
        osc.advance();
        ASSERT_GE(osc.getPhase(), 0.0);
        ASSERT_LT(osc.getPhase(), twoPi);
    }
    // Rounding can leave the phase just under 2π instead of just above 0, so the closer of the two
    // distances is checked.
    EXPECT_LT(std::min(osc.getPhase(), twoPi - osc.getPhase()), 1e-9);
}

TEST(WavetableOscillator, AdvanceWrapsBothWays)
{
    struct Case
    {
        double sampleRate, hz;
    };
    // The cases are 20 kHz at 192 kHz; 99 Hz at 100 Hz (almost a full cycle per step); a negative
    // frequency, which must wrap upwards; and 1234.5 Hz at 10 Hz, about 123.45 cycles per step.
    for (const Case c : {Case{192000, 20000}, Case{100, 99}, Case{100, -37}, Case{10, 1234.5}})
    {
        WavetableOscillator osc;
        osc.prepare(c.sampleRate);
        osc.setFrequency(c.hz);
        double expected = 0;
        const double increment = (c.hz * twoPi) / c.sampleRate;
        for (int n = 0; n < 1000; ++n)
        {
            osc.advance();
            expected = std::fmod(expected + increment, twoPi);
            if (expected < 0)
                expected += twoPi;
            ASSERT_GE(osc.getPhase(), 0.0);
            ASSERT_LT(osc.getPhase(), twoPi);
            const double diff = std::abs(osc.getPhase() - expected);
            // The error is measured around the circle, so phases on either side of the wrap point
            // compare as close.
            ASSERT_LT(std::min(diff, twoPi - diff), 1e-7) << c.hz << " " << n;
        }
    }
}

TEST(WavetableOscillator, RandomisedStartPhasesStayWithinATwentiethOfACycle)
{
    WavetableOscillator osc;
    juce::Random random(42);
    double lowest = 1, highest = 0;
    for (int n = 0; n < 5000; ++n)
    {
        // Each randomised phase must stay in [0, π/10), a twentieth of the cycle; over 5000 draws,
        // both ends must be reached to within 1%.
        osc.randomisePhase(random);
        ASSERT_GE(osc.getPhase(), 0.0);
        ASSERT_LT(osc.getPhase(), pi / 10);
        lowest = std::min(lowest, osc.getPhase());
        highest = std::max(highest, osc.getPhase());
    }
    EXPECT_LT(lowest, 0.01 * pi / 10);
    EXPECT_GT(highest, 0.99 * pi / 10);
}

// Several threads make the first read in the process at the same moment. The race needs a
// process whose tables are still unbuilt, so it runs in a child process of its own. The child
// leaves with _exit: no static destructors run under the live JUCE environment, and a
// ThreadSanitizer build still turns any race it saw into exit status 66.
TEST(WavetableOscillatorDeathTest, FirstUseRacedFromManyThreadsBuildsOnce)
{
    // The threadsafe style re-runs the test program for the child, so the child starts without the
    // tables that earlier tests in the parent built.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (WavetableOscillator::tableBuildCount() != 0)
                _exit(2);

            constexpr int numThreads = 16;
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<const WavetableOscillator::Tables*> seen(numThreads, nullptr);
            std::vector<float> firstReads(numThreads, 0.0f);
            std::vector<std::thread> threads;
            for (int n = 0; n < numThreads; ++n)
                threads.emplace_back(
                    [&, n]
                    {
                        WavetableOscillator osc;
                        osc.setPhase(1.0);
                        // Each thread counts itself ready and then spins until `go` is released,
                        // so the first reads start as close together as possible.
                        ready.fetch_add(1);
                        while (!go.load(std::memory_order_acquire))
                            std::this_thread::yield();
                        firstReads[size_t(n)] = osc.readSample(float(n % 4), 0.25); // first use here
                        seen[size_t(n)] = &WavetableOscillator::sharedTables();
                    });
            while (ready.load() < numThreads)
                std::this_thread::yield();
            go.store(true, std::memory_order_release);
            for (auto& t : threads)
                t.join();

            if (WavetableOscillator::tableBuildCount() != 1)
                _exit(3);
            const auto* tables = seen[0];
            for (int n = 0; n < numThreads; ++n)
            {
                // Every thread must have seen the same table object; exit codes 2 to 6 name which
                // check failed.
                if (seen[size_t(n)] != tables)
                    _exit(4);
                // Each racing first read must equal a read of the same phase, shape and offset
                // made after the build.
                if (firstReads[size_t(n)] != oscillatorAt(1.0).readSample(float(n % 4), 0.25))
                    _exit(5);
            }
            for (int i = 0; i < size; ++i)
                if (tables->sine[size_t(i)] != float(std::sin(i * 6.283185307179586 * 0.000244140625)) ||
                    std::abs(tables->saw[size_t(i)] - idealSaw(i)) > 1e-6)
                    _exit(6);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Many oscillators reading the shared tables at once from many threads (tables built or not).
TEST(WavetableOscillator, ConcurrentReadsAgree)
{
    // Eight threads run identical oscillators, so their 20000-sample sums must match exactly.
    constexpr int numThreads = 8;
    std::vector<double> sums(numThreads, 0.0);
    std::vector<std::thread> threads;
    for (int n = 0; n < numThreads; ++n)
        threads.emplace_back(
            [&sums, n]
            {
                WavetableOscillator osc;
                osc.prepare(192000.0);
                osc.setFrequency(1000.0);
                double sum = 0;
                for (int i = 0; i < 20000; ++i)
                {
                    // Shape 1.5 blends the triangle and saw tables, so every read touches two
                    // shared tables.
                    sum += osc.readSample(1.5f, 0.0);
                    osc.advance();
                }
                sums[size_t(n)] = sum;
            });
    for (auto& t : threads)
        t.join();
    // Exact equality holds only if every thread read the same table values in the same order.
    for (int n = 1; n < numThreads; ++n)
        EXPECT_EQ(sums[size_t(n)], sums[0]);
}

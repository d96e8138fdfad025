// The DSP kernels at the engine's usage pattern: one block of a 48 kHz host (512 samples) rendered
// at 4x, i.e. 2048 samples at 192 kHz. "per_sample" is the time per oversampled sample (per call
// for the voicing and the harmony snap).

#include <benchmark/benchmark.h>

#include "engine/BandSaturator.h"
#include "engine/HarmonyVoicer.h"
#include "engine/LadderFilter.h"
#include "engine/OscillatorLanes.h"
#include "engine/SpreadAllpass.h"
#include "engine/SynthEngine.h"
#include "engine/WavetableOscillator.h"

#include <array>
#include <random>
#include <vector>

namespace
{
constexpr double oversampledRate = 192000.0;
constexpr int blockSize = 2048;
constexpr int numStrands = 7;

std::vector<float> randomValues(size_t count, float low, float high, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(low, high);
    std::vector<float> values(count);
    for (auto& v : values)
        v = dist(rng);
    return values;
}

void reportPerSample(benchmark::State& state, double samplesPerIteration)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * samplesPerIteration));
    // Seconds per sample, printed with an SI prefix ("3.2n" is 3.2 ns).
    state.counters["per_sample"] = benchmark::Counter(
        samplesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The engine refreshes the voicing at least five times per block.
void BM_HarmonyVoicing(benchmark::State& state)
{
    const HarmonyVoicer voicer;
    const auto depths = randomValues(1024, 0.0f, 1.0f, 1);
    const auto girths = randomValues(1024, 0.0f, 1.0f, 2);
    size_t n = 0;
    for (auto _ : state)
    {
        const auto v = voicer.computeHarmonyVoicing(depths[n], girths[n], 0.37f, int(n % 6));
        benchmark::DoNotOptimize(v);
        n = (n + 1) & 1023;
    }
    reportPerSample(state, 1.0);
}
BENCHMARK(BM_HarmonyVoicing);

void BM_QuantizeHarmony(benchmark::State& state)
{
    const auto values = randomValues(1024, -0.1f, 1.1f, 3);
    size_t n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SynthEngine::quantizeHarmony(values[n]));
        n = (n + 1) & 1023;
    }
    reportPerSample(state, 1.0);
}
BENCHMARK(BM_QuantizeHarmony);

// Seven strands per oversampled sample: setFrequency, one read (or two with the feedback phase
// modulation of resonance above 3.5), advance. Reported per strand sample.
void BM_WavetableOscillator(benchmark::State& state)
{
    const bool twoReads = state.range(0) != 0;
    std::array<WavetableOscillator, numStrands> oscillators;
    juce::Random random(1);
    for (auto& osc : oscillators)
    {
        osc.prepare(oversampledRate);
        osc.randomisePhase(random);
    }
    const auto shapes = randomValues(numStrands, 0.0f, 3.0f, 4);
    const auto offsets = randomValues(blockSize, -0.5f, 0.5f, 5);
    WavetableOscillator::sharedTables();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            for (size_t j = 0; j < numStrands; ++j)
            {
                auto& osc = oscillators[j];
                osc.setFrequency(110.0 * double(j + 1) * (1.0 + 1e-4 * double(i & 7)));
                if (twoReads)
                    sum += osc.readSample(shapes[j], offsets[size_t(i)]) -
                           osc.readSample(shapes[j], -offsets[size_t(i)]);
                else
                    sum += osc.readSample(shapes[j], 0.0);
                osc.advance();
            }
        benchmark::DoNotOptimize(sum);
    }
    reportPerSample(state, double(blockSize) * numStrands);
}
BENCHMARK(BM_WavetableOscillator)->Arg(0)->Arg(1)->ArgName("twoReads");

// The voice's strand lanes per oversampled sample: eight increments, a pair of reads at the
// feedback offsets, one advance; in the SSE2 build (0) and the AVX2 one (1).
void BM_OscillatorLanes(benchmark::State& state)
{
    const auto* kernels =
        state.range(0) == 0 ? &oscillatorlanes::sse2Kernels() : oscillatorlanes::avx2Kernels();
    if (kernels == nullptr)
    {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    constexpr int lanes = WavetableOscillator::lanes;
    alignas(16) float hz[lanes], shapes[lanes], outLeft[lanes], outRight[lanes];
    alignas(16) double phases[lanes], increments[lanes];
    const auto shapeValues = randomValues(lanes, 0.0f, 3.0f, 4);
    for (int l = 0; l < lanes; ++l)
    {
        hz[l] = 110.0f * float(l + 1);
        shapes[l] = shapeValues[size_t(l)];
        phases[l] = 0.1 * l;
    }
    const auto offsets = randomValues(blockSize, -0.5f, 0.5f, 5);
    (void)oscillatorlanes::morphQuads();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
        {
            kernels->incrementLanes(hz, oversampledRate, increments);
            const double offset = offsets[size_t(i)];
            kernels->readLanePair(shapes, phases, offset, -offset, outLeft, outRight);
            kernels->advanceLanes(phases, increments);
            sum += outLeft[i & 7] - outRight[i & 7];
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPerSample(state, double(blockSize));
}
BENCHMARK(BM_OscillatorLanes)->Arg(0)->Arg(1)->ArgName("avx2");

// One call per sounding oversampled sample; girth above 0 runs the high band's all-passes and tanh.
void BM_BandSaturator(benchmark::State& state)
{
    const float girth = float(state.range(0)) / 100.0f;
    BandSaturator saturator;
    const auto values = randomValues(size_t(blockSize) * 2 * numStrands, -0.4f, 0.4f, 6);
    std::vector<BandSaturator::StrandValues> left(blockSize), right(blockSize);
    for (size_t i = 0; i < size_t(blockSize); ++i)
        for (size_t j = 0; j < numStrands; ++j)
        {
            left[i][j] = values[(i * 2) * numStrands + j];
            right[i][j] = values[(i * 2 + 1) * numStrands + j];
        }
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t i = 0; i < size_t(blockSize); ++i)
        {
            const auto out = saturator.process(left[i], right[i], 0.8f, 0.7f, girth);
            sum += out.left + out.right;
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPerSample(state, double(blockSize));
}
BENCHMARK(BM_BandSaturator)->Arg(0)->Arg(70)->ArgName("girthPercent");

// The whole block in place, both channels; per sample pair.
void BM_SpreadAllpass(benchmark::State& state)
{
    SpreadAllpass spread;
    spread.prepare(oversampledRate);
    auto left = randomValues(blockSize, -1.0f, 1.0f, 7);
    auto right = randomValues(blockSize, -1.0f, 1.0f, 8);
    for (auto _ : state)
    {
        spread.process(left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    reportPerSample(state, double(blockSize));
}
BENCHMARK(BM_SpreadAllpass);

// The engine's two ladders, one per channel, with a moving cutoff; per sample pair.
void BM_LadderFilterPair(benchmark::State& state)
{
    const float resonance = float(state.range(0)) / 10.0f;
    StereoLadder ladders;
    ladders.setSettings(resonance, oversampledRate);
    const auto inputs = randomValues(size_t(blockSize) * 2, -0.8f, 0.8f, 9);
    const auto cutoffs = randomValues(blockSize, 200.0f, 18000.0f, 10);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (size_t i = 0; i < size_t(blockSize); ++i)
        {
            const auto out =
                ladders.process(inputs[2 * i], inputs[2 * i + 1], cutoffs[i] * 1.02f, cutoffs[i] * 0.98f);
            sum += out.left + out.right;
        }
        benchmark::DoNotOptimize(sum);
    }
    reportPerSample(state, double(blockSize));
}
BENCHMARK(BM_LadderFilterPair)->Arg(10)->Arg(40)->ArgName("resonanceTenths");
} // namespace

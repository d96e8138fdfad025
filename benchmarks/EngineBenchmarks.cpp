#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int noteIntervalSamples = 4800; // a new note every 100 ms

void setParameter(OrvexAudioProcessor& p, const char* id, float realValue)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
}

// Reports seconds of audio rendered per second of CPU time: the real-time factor.
void reportRealTimeFactor(benchmark::State& state)
{
    state.counters["realtime_x"] =
        benchmark::Counter(blockSize / hostRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Everything that costs the most at once: all seven strands, full spread with its
// delay taps, overload, the feedback phase modulation, key tracking and fast glides;
// a new note (legato, so a glide) every 100 ms.
class WorstCasePlayer
{
public:
    WorstCasePlayer()
    {
        setParameter(*processor, "depth", 1.0f);
        setParameter(*processor, "girth", 1.0f);
        setParameter(*processor, "filterOverload", 1.0f);
        setParameter(*processor, "res", 4.0f);
        setParameter(*processor, "kbTrack", 1.0f);
        setParameter(*processor, "glideTime", 0.01f);
        setParameter(*processor, "tilt", 0.5f);
        setParameter(*processor, "egrAmount", 0.5f);
        setParameter(*processor, "envWarp", 0.5f);
        processor->prepareToPlay(hostRate, blockSize);
        midi.ensureSize(256);
    }

    void playBlock()
    {
        midi.clear();
        if (samplesRendered + blockSize > nextNoteAt)
        {
            const int position = (int)(nextNoteAt - samplesRendered);
            const int note = notes[noteIndex++ % (int)std::size(notes)];
            midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), position);
            if (previousNote >= 0)
                midi.addEvent(juce::MidiMessage::noteOff(1, previousNote), position);
            previousNote = note;
            nextNoteAt += noteIntervalSamples;
        }
        processor->processBlock(buffer, midi);
        samplesRendered += blockSize;
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

private:
    static constexpr int notes[] = {48, 55, 60, 67, 72, 63};
    std::unique_ptr<OrvexAudioProcessor> processor = std::make_unique<OrvexAudioProcessor>();
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;
    int noteIndex = 0, previousNote = -1;
    int64_t samplesRendered = 0, nextNoteAt = 0;
};

void processBlockWorstCase(benchmark::State& state)
{
    WorstCasePlayer player;
    for (auto _ : state)
        player.playBlock();
    reportRealTimeFactor(state);
}

// The longest block of the worst case and where it falls. The run is deterministic, so
// every iteration plays the same first blocks from a fresh processor; each block's time
// is its fastest over the iterations, which leaves out what the machine's other work
// (and a virtual machine's stolen time) adds. Block 0 holds the first note, from silence;
// later notes fall in blocks 9, 18, 28, 37, ... (every 4800 samples).
void processBlockWorstCaseLongestBlock(benchmark::State& state)
{
    constexpr int blocksPerRun = 48; // half a second: five note changes
    std::vector<double> fastest(blocksPerRun, 1e9);
    for (auto _ : state)
    {
        state.PauseTiming();
        WorstCasePlayer player;
        state.ResumeTiming();
        for (int b = 0; b < blocksPerRun; ++b)
        {
            const auto started = std::chrono::steady_clock::now();
            player.playBlock();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            fastest[(size_t)b] = std::min(fastest[(size_t)b], seconds);
        }
    }
    const auto longest = std::max_element(fastest.begin(), fastest.end());
    std::vector<double> sorted(fastest);
    std::sort(sorted.begin(), sorted.end());
    state.counters["longest_block_us"] = *longest * 1e6;
    state.counters["longest_block_index"] = (double)(longest - fastest.begin());
    state.counters["median_block_us"] = sorted[sorted.size() / 2] * 1e6;
    state.counters["first_block_us"] = fastest.front() * 1e6;
}

void processBlockSilent(benchmark::State& state)
{
    auto processor = std::make_unique<OrvexAudioProcessor>();
    processor->prepareToPlay(hostRate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportRealTimeFactor(state);
}

// The processor's own 4x oversampler alone (its settings: two channels, two 2x stages,
// polyphase IIR half-band filters at maximum quality, no integer latency), up and down on
// the same blocks: the yardstick for the heavy patch's cost on any machine.
void oversamplerRoundTrip(benchmark::State& state)
{
    constexpr size_t factorExponent = 2;
    juce::dsp::Oversampling<float> oversampler(
        2, factorExponent, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler.initProcessing((size_t)blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, 0.5f * std::sin(0.05f * (float)i));

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        auto up = oversampler.processSamplesUp(block);
        benchmark::DoNotOptimize(up.getChannelPointer(0));
        oversampler.processSamplesDown(block);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportRealTimeFactor(state);
}
} // namespace

BENCHMARK(processBlockWorstCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlockWorstCaseLongestBlock)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(processBlockSilent)->Unit(benchmark::kMicrosecond);
BENCHMARK(oversamplerRoundTrip)->Unit(benchmark::kMicrosecond);

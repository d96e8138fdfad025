#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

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
// delay taps, overload, the feedback phase modulation, key tracking and fast glides.
void processBlockWorstCase(benchmark::State& state)
{
    auto processor = std::make_unique<OrvexAudioProcessor>();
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

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    const int notes[] = {48, 55, 60, 67, 72, 63};
    int noteIndex = 0, previousNote = -1;
    int64_t samplesRendered = 0, nextNoteAt = 0;

    for (auto _ : state)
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
    reportRealTimeFactor(state);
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
} // namespace

BENCHMARK(processBlockWorstCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlockSilent)->Unit(benchmark::kMicrosecond);

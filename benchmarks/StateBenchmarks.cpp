#include <benchmark/benchmark.h>

#include "presets/SettingsFile.h"
#include "presets/StateTree.h"
#include "processor/PluginProcessor.h"

#include <cstring>
#include <string>
#include <sys/resource.h>

// The largest stored trees that are still taken, one of each worst shape, through the three
// paths that handle them: the host's restore, the host's next save and a preset save; and the
// largest settings files, through the rewrite that choosing a folder makes.

namespace
{
std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

std::string attributes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text;
}

// A state as the product writes it, with foreign content in its root tag and before its end.
std::string storedState(const std::string& rootAttributes, const std::string& children)
{
    OrvexAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    std::string text(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
    text.insert(text.find("<PARAMETERS") + std::strlen("<PARAMETERS"), rootAttributes);
    text.insert(text.rfind("</"), children);
    return text;
}

juce::MemoryBlock stateBlock(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt((int)text.size());
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

constexpr int productElements = 24; // the root and its 23 entries
const std::string longValue(StateTree::maxNameOrValueBytes, 'v');
// Stored six times longer ("&quot;") than read.
const std::string growingValue(StateTree::maxNameOrValueBytes, '"');

juce::MemoryBlock worstShape(int shape)
{
    switch (shape)
    {
    case 0: // most elements, each with the most attributes
        return stateBlock(storedState(attributes(StateTree::maxAttributesPerElement - 1),
                                      repeated("<F" + attributes(StateTree::maxAttributesPerElement) + "/>",
                                               StateTree::maxElements - productElements)));
    case 1: // longest values, as many as the size bound takes
        return stateBlock(storedState({}, repeated("<F v=\"" + longValue + "\"/>", 250)));
    default: // longest values that grow the most when stored again
        return stateBlock(storedState({}, repeated("<F v='" + growingValue + "'/>", 41)));
    }
}

const char* const shapeNames[] = {"attributes", "values", "growingValues"};

void labelled(benchmark::State& state, const juce::MemoryBlock& block)
{
    state.SetLabel(std::string(shapeNames[state.range(0)]) + ", " + std::to_string(block.getSize() / 1024) +
                   " KiB");
}

// Restores the shape, then times the step on it. A refused shape is an error, so a bound that
// shrinks never leaves the cheap refusal timed instead.
template <typename Step>
void timeOnWorstShape(benchmark::State& state, Step step)
{
    const auto block = worstShape((int)state.range(0));
    OrvexAudioProcessor processor;
    processor.presetManager.setLoadedPresetName("Before");
    processor.setStateInformation(block.getData(), (int)block.getSize());
    if (processor.presetManager.currentPresetName == "Before")
        return state.SkipWithError("refused");

    for (auto _ : state)
        step(processor, block);
    labelled(state, block);
}
} // namespace

static void BM_StateRestoreWorstShape(benchmark::State& state)
{
    timeOnWorstShape(state, [](OrvexAudioProcessor& processor, const juce::MemoryBlock& block)
                     { processor.setStateInformation(block.getData(), (int)block.getSize()); });
}
BENCHMARK(BM_StateRestoreWorstShape)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void BM_StateSaveAfterWorstShape(benchmark::State& state)
{
    timeOnWorstShape(state,
                     [](OrvexAudioProcessor& processor, const juce::MemoryBlock&)
                     {
                         juce::MemoryBlock saved;
                         processor.getStateInformation(saved);
                         benchmark::DoNotOptimize(saved.getData());
                     });
}
BENCHMARK(BM_StateSaveAfterWorstShape)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void BM_PresetSaveAfterWorstShape(benchmark::State& state)
{
    timeOnWorstShape(state, [](OrvexAudioProcessor& processor, const juce::MemoryBlock&)
                     { benchmark::DoNotOptimize(processor.presetManager.savePreset("Worst")); });
}
BENCHMARK(BM_PresetSaveAfterWorstShape)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A settings file the reader takes, in one of the worst shapes for its rewrite: the most
// entries, the longest values, or values that grow the most when written again.
static void BM_SettingsRewriteWorstShape(benchmark::State& state)
{
    const auto entry = [](int i, const std::string& value, char quote)
    { return "<VALUE name=\"k" + std::to_string(i) + "\" val=" + quote + value + quote + "/>"; };
    std::string text = "<PROPERTIES>";
    for (int i = 0; i < (state.range(0) == 0   ? StateTree::maxElements - 1
                         : state.range(0) == 1 ? 250
                                               : 200);
         ++i)
        text += state.range(0) == 0 ? entry(i, "v", '"')
                                    : entry(i, state.range(0) == 1 ? longValue : growingValue, '\'');
    text += "</PROPERTIES>";

    const juce::TemporaryFile file(".settings");
    if (!file.getFile().replaceWithData(text.data(), text.size()))
        return state.SkipWithError("cannot write the settings file");

    for (auto _ : state)
    {
        state.PauseTiming();
        file.getFile().replaceWithData(text.data(), text.size());
        state.ResumeTiming();
        const auto settings = SettingsFile::open(file.getFile(), {"presetPath"});
        if (settings == nullptr)
            return state.SkipWithError("refused");
        settings->setValue("presetPath", "/home/user/Presets");
        benchmark::DoNotOptimize(settings->saveIfNeeded());
    }
    state.SetLabel(std::string(shapeNames[state.range(0)]) + ", " + std::to_string(text.size() / 1024) +
                   " KiB");
}
BENCHMARK(BM_SettingsRewriteWorstShape)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A state block whose root carries an attribute named as the framework's encoded binary data,
// with the given length claimed before the dot. Peak memory is the growth of the process's
// high-water mark over the run, so this is to be run on its own (--benchmark_filter).
static void BM_StateRestoreClaimedBinaryLength(benchmark::State& state)
{
    const auto block =
        stateBlock(storedState(" base64:blob=\"" + std::to_string(state.range(0)) + ".AAAA\"", {}));
    OrvexAudioProcessor processor;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);

    bool accepted = false;
    for (auto _ : state)
    {
        processor.presetManager.setLoadedPresetName("Before");
        processor.setStateInformation(block.getData(), (int)block.getSize());
        accepted = processor.presetManager.currentPresetName != "Before";
    }

    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    state.counters["peakGrowthMiB"] = (double)(after.ru_maxrss - before.ru_maxrss) / 1024.0;
    state.SetLabel(accepted ? "accepted" : "refused");
}
BENCHMARK(BM_StateRestoreClaimedBinaryLength)->Arg(64000000)->Arg(256000000)->Unit(benchmark::kMillisecond);

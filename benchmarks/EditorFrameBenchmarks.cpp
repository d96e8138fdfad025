#include <benchmark/benchmark.h>

#include "editor/PluginEditor.h"
#include "editor/look/BackgroundPainting.h"
#include "processor/PluginProcessor.h"

#include <cstdlib>

namespace
{
// One frame of the plug-in window as the 60 Hz timer repaints it: the whole editor,
// every child included, with the software renderer.
void editorFrame(benchmark::State& state)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    OrvexAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());

    juce::Image frame(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(frame);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(frame.getPixelData());
    }
    state.SetLabel(
        (juce::String(editor->getWidth()) + " x " + juce::String(editor->getHeight())).toStdString());
}
BENCHMARK(editorFrame)->Unit(benchmark::kMillisecond);

// The background at the editor's size, painted by `paint` once per iteration.
template <typename PaintFunction>
void paintBackgroundFrames(benchmark::State& state, PaintFunction paint)
{
    constexpr int width = 750, height = 703;
    const auto layout = EditorLayout::compute(width, height, false);
    BackgroundCache cache;
    cache.prepare(width, height);

    juce::Image frame(juce::Image::RGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g(frame);
        g.fillAll(juce::Colour(0xff0c0a09));
        paint(cache, g, layout, 0.4f, 0.6f, 0.5f);
        benchmark::DoNotOptimize(frame.getPixelData());
    }
}

// The background alone, to tell its share of a frame from the controls'.
void backgroundOnly(benchmark::State& state)
{
    paintBackgroundFrames(state, paintBackground);
}
BENCHMARK(backgroundOnly)->Unit(benchmark::kMillisecond);

// The same background with every layer drawn afresh, as while X changes.
void backgroundUncached(benchmark::State& state)
{
    paintBackgroundFrames(state, paintBackgroundUncached);
}
BENCHMARK(backgroundUncached)->Unit(benchmark::kMillisecond);

// What a size change costs: scaffold and grain rendered anew.
void cachePreparation(benchmark::State& state)
{
    for (auto _ : state)
    {
        BackgroundCache cache;
        cache.prepare(750, 703);
        benchmark::DoNotOptimize(cache.grainTile.getPixelData());
    }
}
BENCHMARK(cachePreparation)->Unit(benchmark::kMillisecond);
} // namespace

// Opening the view: every control, attachment and read-out built, the logo decoded.
static void BM_EditorWindowOpenAndClose(benchmark::State& state)
{
    OrvexAudioProcessor processor;
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        benchmark::DoNotOptimize(editor.get());
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
}
BENCHMARK(BM_EditorWindowOpenAndClose)->Unit(benchmark::kMillisecond);

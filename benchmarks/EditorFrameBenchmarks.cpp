#include <benchmark/benchmark.h>

#include "editor/PluginEditor.h"
#include "editor/look/BackgroundPainting.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Frames of the plug-in window as the 60 Hz timer repaints it: the whole editor, every
// child included, with the software renderer. beforeFrame runs ahead of each frame.
template <typename BeforeFrame>
void editorFrames(benchmark::State& state, BeforeFrame beforeFrame)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    OrvexAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());

    juce::Image frame(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    int frameIndex = 0;
    for (auto _ : state)
    {
        beforeFrame(processor, frameIndex++);
        juce::Graphics g(frame);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(frame.getPixelData());
    }
    state.SetLabel(
        (juce::String(editor->getWidth()) + " x " + juce::String(editor->getHeight())).toStdString());
}

void editorFrame(benchmark::State& state)
{
    editorFrames(state, [](OrvexAudioProcessor&, int) {});
}
BENCHMARK(editorFrame)->Unit(benchmark::kMillisecond);

void setDepth(OrvexAudioProcessor& processor, float value)
{
    if (auto* depth = processor.apvts.getParameter("depth"))
        depth->setValueNotifyingHost(value);
}

// The same while the pad is dragged sideways fast: "depth" jumps by half its range every
// frame, so each frame has a new copper wash and every layer under the panels is painted again.
void editorFrameWhileDepthMoves(benchmark::State& state)
{
    editorFrames(state, [](OrvexAudioProcessor& processor, int frameIndex)
                 { setDepth(processor, frameIndex % 2 == 0 ? 0.25f : 0.75f); });
}
BENCHMARK(editorFrameWhileDepthMoves)->Unit(benchmark::kMillisecond);

// A slower drag: across the whole pad and back in 200 frames, a new "depth" in every one.
void editorFrameWhileDepthSweeps(benchmark::State& state)
{
    constexpr int sweepFrames = 100;
    editorFrames(state,
                 [](OrvexAudioProcessor& processor, int frameIndex)
                 {
                     const int step = frameIndex % (2 * sweepFrames);
                     setDepth(processor, (float)std::min(step, 2 * sweepFrames - step) / (float)sweepFrames);
                 });
}
BENCHMARK(editorFrameWhileDepthSweeps)->Unit(benchmark::kMillisecond);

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

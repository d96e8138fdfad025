#include <benchmark/benchmark.h>

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Keeps the processor's settings and presets away from the user's real files.
void useScratchHome()
{
    static const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                 .getNonexistentChildFile("orvex-window-bench-home", "");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
}

void fillScope(OrvexAudioProcessor& processor)
{
    for (int i = 0; i < ScopeHistory::size; ++i)
    {
        const float s = 0.8f * std::sin(0.07f * (float)i);
        processor.scopeHistory.push(s, 0.9f * s);
    }
}

struct OpenWindow
{
    OrvexAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor{processor.createEditorIfNeeded()};

    ~OpenWindow()
    {
        processor.editorBeingDeleted(editor.get());
        editor.reset();
    }
};
} // namespace

// One frame of the 60 Hz repaint: the whole plug-in window with every child, as the
// timer requests it.
static void BM_EditorWindowPaint(benchmark::State& state)
{
    // Scoped to the benchmark: a framework left running into static destruction would
    // outlive the framework's own shutdown list.
    const juce::ScopedJuceInitialiser_GUI framework;
    useScratchHome();
    OpenWindow window;
    fillScope(window.processor);

    juce::Image image(juce::Image::ARGB, window.editor->getWidth(), window.editor->getHeight(), true,
                      juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        window.editor->paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EditorWindowPaint)->Unit(benchmark::kMillisecond);

// Opening the view: every control, attachment and read-out built, the logo decoded.
static void BM_EditorWindowOpenAndClose(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    useScratchHome();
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

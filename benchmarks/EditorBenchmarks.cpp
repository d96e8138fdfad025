#include <benchmark/benchmark.h>

#include "editor/widgets/XyExplorer.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>

namespace
{
// The framework must run for fonts and components; once for the whole program.
void ensureFrameworkRunning()
{
    static juce::ScopedJuceInitialiser_GUI framework;
}

// Keeps the processor's settings away from the user's real files.
void useTemporaryHome()
{
    static const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                 .getNonexistentChildFile("orvex-bench-home", "");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
}
} // namespace

// One paint of the XY pad at its editor size: 256 scope points, their filled copy,
// two strokes, the cross, the border, the captions and the puck.
static void BM_XyPadPaint(benchmark::State& state)
{
    ensureFrameworkRunning();
    useTemporaryHome();

    OrvexAudioProcessor processor;
    for (int i = 0; i < ScopeHistory::size; ++i)
    {
        const float s = 0.8f * std::sin(0.07f * (float)i);
        processor.scopeHistory.push(s, 0.9f * s);
    }

    XyExplorer pad(processor);
    pad.setBounds(0, 0, 284, 284);
    if (auto* depth = processor.apvts.getParameter("depth"))
        if (auto* girth = processor.apvts.getParameter("girth"))
            pad.setParameters(*depth, *girth);

    juce::Image image(juce::Image::ARGB, 284, 284, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        pad.paint(g);
        benchmark::DoNotOptimize(pad.level);
    }
}
BENCHMARK(BM_XyPadPaint)->Unit(benchmark::kMicrosecond);

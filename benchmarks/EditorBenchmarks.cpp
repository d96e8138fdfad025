#include <benchmark/benchmark.h>

#include "editor/widgets/XyExplorer.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>

// One paint of the XY pad at its editor size: 256 scope points, their filled copy,
// two strokes, the cross, the border, the captions and the puck.
static void BM_XyPadPaint(benchmark::State& state)
{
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

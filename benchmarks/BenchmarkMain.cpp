#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "TemporaryHome.h"

// One framework instance and one scratch home for the whole run: processors read and
// write their settings and presets under HOME, never the user's.
int main(int argc, char** argv)
{
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI framework;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

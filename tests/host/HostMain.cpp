/*
 * Defines the fixture helpers and the host test program's entry point. main reads --bundle= into
 * the shared modulePath before any test runs. Each fixture SetUp registers the VST3 format and
 * scans the bundle, and createInstance then builds instances from the first description found.
 */
#include "HostFixture.h"

#include "TemporaryHome.h"

namespace host
{
juce::File& modulePath()
{
    // A function-local static shared by main and every fixture. It stays empty until --bundle=
    // sets it.
    static juce::File path;
    return path;
}

juce::File bundlePath()
{
    // Going up three parents from Orvex.vst3/Contents/x86_64-linux/Orvex.so gives Orvex.vst3.
    return modulePath().getParentDirectory().getParentDirectory().getParentDirectory();
}

void HostFixture::SetUp()
{
    ASSERT_TRUE(modulePath().existsAsFile()) << "no module at " << modulePath().getFullPathName();
    formats.addFormat(new juce::VST3PluginFormat());
    formats.getFormat(0)->findAllTypesForFile(descriptions, bundlePath().getFullPathName());
    ASSERT_FALSE(descriptions.isEmpty());
}

std::unique_ptr<juce::AudioPluginInstance> HostFixture::createInstance(double sampleRate, int blockSize)
{
    juce::String error;
    auto instance = formats.createPluginInstance(*descriptions[0], sampleRate, blockSize, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

Rendered render(juce::AudioPluginInstance& instance, int numBlocks, int blockSize,
                const juce::MidiBuffer& events)
{
    Rendered out;
    // The buffer has at least two channels, so reading channel 1 below works even for a mono
    // instance.
    juce::AudioBuffer<float> buffer(juce::jmax(2, instance.getTotalNumOutputChannels()), blockSize);
    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi = events;
        // Cleared every block, so the instance gets silent input and the output holds only what it
        // produced.
        buffer.clear();
        instance.processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + blockSize);
    }
    return out;
}

bool allFinite(const Rendered& audio)
{
    auto finite = [](const std::vector<float>& v)
    { return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }); };
    return finite(audio.left) && finite(audio.right);
}

float peak(const std::vector<float>& samples, size_t begin, size_t end)
{
    float result = 0.0f;
    for (size_t i = begin; i < std::min(end, samples.size()); ++i)
        result = std::max(result, std::abs(samples[i]));
    return result;
}
} // namespace host

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    // When --bundle= appears more than once, the last one wins.
    for (int i = 1; i < argc; ++i)
        if (juce::String arg(argv[i]); arg.startsWith("--bundle="))
            host::modulePath() = juce::File(arg.fromFirstOccurrenceOf("=", false, false));

    // The plug-in keeps settings and presets under HOME: never the real user's.
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}

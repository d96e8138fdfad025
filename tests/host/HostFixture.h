#pragma once

// Loads the built Orvex.vst3 bundle through the framework's VST3 hosting, exactly
// as a host does, and gives the tests small helpers for driving instances.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace host
{
// Path of the bundle's module (Contents/x86_64-linux/Orvex.so), from the command line.
juce::File& modulePath();

// The bundle folder, Orvex.vst3.
juce::File bundlePath();

class HostFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    // A new instance of the plug-in's audio module, as the host's scan describes it.
    std::unique_ptr<juce::AudioPluginInstance> createInstance(double sampleRate = 48000.0,
                                                              int blockSize = 512);

    juce::AudioPluginFormatManager formats;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

// Runs `numBlocks` blocks; `events` are put into the first block's MIDI buffer.
// Returns the output of every block, channel by channel, appended.
struct Rendered
{
    std::vector<float> left, right;
};

Rendered render(juce::AudioPluginInstance& instance, int numBlocks, int blockSize,
                const juce::MidiBuffer& events = {});

bool allFinite(const Rendered& audio);
float peak(const std::vector<float>& samples, size_t begin = 0, size_t end = SIZE_MAX);
} // namespace host

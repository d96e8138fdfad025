#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Preset folder, preset list and settings file of one plug-in instance.
class PresetManager
{
public:
    PresetManager(juce::AudioProcessorValueTreeState& tree, const juce::String& productName,
                  const juce::String& companyName, const juce::String& presetExtension);

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::String product, company, extension;
};

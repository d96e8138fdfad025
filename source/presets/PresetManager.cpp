#include "presets/PresetManager.h"

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& tree, const juce::String& productName,
                             const juce::String& companyName, const juce::String& presetExtension)
    : apvts(tree), product(productName), company(companyName), extension(presetExtension)
{
}

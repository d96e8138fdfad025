#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The stored form of the parameter tree, shared by the plug-in state and the preset files.
namespace StateTree
{
inline constexpr const char* type = "PARAMETERS";
inline constexpr const char* presetNameProperty = "metaLoadedPresetName";

// A stored tree is taken whatever the letter case of its root tag. (The framework's own
// tag test agrees, but asserts on a case mismatch in debug builds.)
inline bool isStateTag(const juce::XmlElement& xml)
{
    return xml.getTagName().equalsIgnoreCase(type);
}

// Hands a stored tree to the parameter tree. A stored value that is not a finite number
// would reach the host and the engine as it stands, so that one parameter keeps its
// current value instead; everything else restores as stored.
void restore(juce::AudioProcessorValueTreeState& apvts, juce::ValueTree stored);
} // namespace StateTree

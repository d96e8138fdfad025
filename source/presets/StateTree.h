#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The stored form of the parameter tree, shared by the plug-in state and the preset files.
namespace StateTree
{
inline constexpr const char* type = "PARAMETERS";
inline constexpr const char* presetNameProperty = "metaLoadedPresetName";

// Parses stored XML text. The framework's reader can loop for ever on malformed UTF-8, on
// a processing instruction inside an element and on entities of a document type that expand
// into markup, and reads past its buffer on a hexadecimal character reference cut off by the
// end of the text. Stored trees hold none of these (they are ASCII, with the declaration as
// their only instruction, no document type and decimal references only), so such text is
// refused, as is text that is no well-formed document. The reader also recurses once per
// level of nesting, so text nested deeper than a stored tree ever is (found by a scan that
// does not recurse) is refused before it gets there.
std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text);

// Reads an XML file through parseXml: only a regular file of at most maxBytes.
std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file, size_t maxBytes);

// Reads the XML of a plug-in state block: the magic "VC2!", a little-endian 32-bit length
// (read as signed; 0 or negative refuses the block), the text (cut to the data that is
// there) and a zero byte. Nothing for a block of 8 bytes or less.
std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes);

// A stored tree is taken whatever the letter case of its root tag. (The framework's own
// tag test agrees, but asserts on a case mismatch in debug builds.)
inline bool isStateTag(const juce::XmlElement& xml)
{
    return xml.getTagName().equalsIgnoreCase(type);
}

// The tree to store: a copy of the current parameter tree with the preset name added.
juce::ValueTree capture(juce::AudioProcessorValueTreeState& apvts, const juce::String& presetName);

// The tree held by parsed stored XML; an invalid tree when there is no XML or it holds
// something other than a parameter tree.
juce::ValueTree storedTree(const juce::XmlElement* xml);

// Hands a stored tree to the parameter tree. Only PARAM entries set parameters; other
// children stay in the tree without effect. A stored value whose text is not entirely a
// decimal number, or that is not finite, would reach the host and the engine as the
// framework reads it, so that one parameter keeps its current value instead; everything
// else restores as stored.
void restore(juce::AudioProcessorValueTreeState& apvts, juce::ValueTree stored);
} // namespace StateTree

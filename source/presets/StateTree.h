#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

// The stored form of the parameter tree, shared by the plug-in state and the preset files.
namespace StateTree
{
inline constexpr const char* type = "PARAMETERS";
inline constexpr const char* presetNameProperty = "metaLoadedPresetName";

// What a stored text may hold. The product writes about 1 KB: a root with one attribute and
// 23 entries of two short attributes each. The bounds leave room for hand-edited and
// foreign content while keeping every read and every later save of it to milliseconds.
inline constexpr size_t maxTextBytes = 1024 * 1024;
inline constexpr int maxDepth = 16;
inline constexpr int maxElements = 1024;
inline constexpr int maxAttributesPerElement = 32;
inline constexpr size_t maxNameOrValueBytes = 4096; // one tag name, attribute name or value, in UTF-8

// Parses stored XML text with Expat, which refuses malformed encoding (overlong forms,
// surrogates, cut-off sequences) and keeps its nesting on the heap. Any document type is
// refused, so no entity is ever declared or expanded, and so is text past one of the bounds
// above. Character data is dropped: a stored tree keeps everything in attributes. Null for
// anything that is not one well-formed document within the bounds.
//
// State blocks are UTF-8 whatever they declare; files honour a byte-order mark and their
// declared encoding as any XML reader does.
enum class Encoding
{
    utf8,
    asDeclared
};
std::unique_ptr<juce::XmlElement> parseXml(const void* text, size_t numBytes,
                                           Encoding encoding = Encoding::utf8,
                                           size_t maxBytes = maxTextBytes);

// Reads an XML file through parseXml: only a regular file of at most maxTextBytes.
std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file);

// Reads the XML of a plug-in state block: the magic "VC2!", a little-endian 32-bit length
// (read as signed; 0 or negative refuses the block), the text (cut to the data that is
// there, and at its first zero byte) and a zero byte. Nothing for a block of 8 bytes or less.
std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes);

// A stored tree is taken whatever the letter case of its root tag. (The framework's own
// tag test agrees, but asserts on a case mismatch in debug builds.)
inline bool isStateTag(const juce::XmlElement& xml)
{
    return xml.getTagName().equalsIgnoreCase(type);
}

// The tree to store: a copy of the current parameter tree with the preset name added.
juce::ValueTree capture(juce::AudioProcessorValueTreeState& apvts, const juce::String& presetName);

// The tree held by parsed stored XML: its tags, and every attribute as a text property in
// its order; an invalid tree when there is no XML or it holds something other than a
// parameter tree.
juce::ValueTree storedTree(const juce::XmlElement* xml);

// Hands a stored tree to the parameter tree. Only PARAM entries set parameters; other
// children stay in the tree without effect. A stored value whose text is not entirely a
// decimal number, or that is not finite, would reach the host and the engine as the
// framework reads it, so that one parameter keeps its current value instead, as it does for
// an entry without a value; everything else restores as stored.
//
// The tree is refused, and nothing changes, when what it would be stored as (with the entries
// added for missing parameters and the given preset name) would not read back: a host must
// always be able to restore what it was handed.
bool restore(juce::AudioProcessorValueTreeState& apvts, juce::ValueTree stored,
             const juce::String& presetName);

// Text as a stored tree can hold it, decoded from bytes that may not be UTF-8 (a file name
// as the file system holds it): every byte that is not part of a sound UTF-8 sequence, and
// every character that XML cannot hold (control characters other than tab and line ends,
// U+FFFE, U+FFFF), becomes U+FFFD.
juce::String storableText(const char* bytes, size_t numBytes);
} // namespace StateTree

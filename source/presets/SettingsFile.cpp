#include "presets/SettingsFile.h"

#include "presets/ReplaceFile.h"
#include "presets/StateTree.h"

#include <optional>
#include <vector>

namespace
{
constexpr const char* rootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

juce::MemoryBlock textOf(const juce::XmlElement& xml)
{
    juce::MemoryOutputStream text;
    xml.writeTo(text, juce::XmlElement::TextFormat());
    return text.getMemoryBlock();
}

std::unique_ptr<juce::XmlElement> readBack(const juce::MemoryBlock& text)
{
    return StateTree::parseXml(text.getData(), text.getSize(), StateTree::Encoding::asDeclared);
}

// The text of a settings file that holds no entry.
size_t emptyFileBytes()
{
    static const size_t bytes = textOf(juce::XmlElement(rootTag)).getSize();
    return bytes;
}

void addEntry(juce::XmlElement& xml, const juce::String& key, const juce::String& value)
{
    auto* entry = xml.createNewChildElement(valueTag);
    entry->setAttribute(nameAttribute, key);
    entry->setAttribute(valueAttribute, value);
}

// What one entry adds to the file's text, or nothing when it does not read back as it is:
// the writer escapes some characters into several, and XML cannot hold others at all. Found
// by writing and reading a file that holds only the entry, less an empty file.
std::optional<size_t> storedBytes(const juce::String& key, const juce::String& value)
{
    juce::XmlElement xml(rootTag);
    addEntry(xml, key, value);
    const auto text = textOf(xml);
    const auto back = readBack(text);
    const auto* entry = back != nullptr ? back->getFirstChildElement() : nullptr;
    // Compared byte for byte: the framework's comparison decodes text that is not UTF-8 as
    // leniently as its writer does, and would find a garbled path equal to the original.
    const auto same = [](const juce::String& a, const juce::String& b)
    { return a.toStdString() == b.toStdString(); };
    if (entry == nullptr || !same(entry->getStringAttribute(nameAttribute), key) ||
        !same(entry->getStringAttribute(valueAttribute), value))
        return std::nullopt;
    return text.getSize() - emptyFileBytes();
}
} // namespace

std::unique_ptr<SettingsFile> SettingsFile::open(const juce::File& file, const juce::StringArray& ownKeys)
{
    std::unique_ptr<SettingsFile> settings(new SettingsFile(file, ownKeys));
    if (!file.exists())
        return settings;

    const auto xml = StateTree::readXmlFile(file);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(rootTag))
        return nullptr;

    // Read as the framework reads its settings: a value written as an element is kept as its text.
    for (const auto* entry : xml->getChildIterator())
    {
        if (!entry->getTagName().equalsIgnoreCase(valueTag))
            continue;
        const auto name = entry->getStringAttribute(nameAttribute);
        if (name.isEmpty())
            continue;
        const auto* element = entry->getFirstChildElement();
        settings->getAllProperties().set(
            name, element != nullptr
                      ? element->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                      : entry->getStringAttribute(valueAttribute));
    }
    return settings;
}

bool SettingsFile::canStore(const juce::String& key, const juce::String& value)
{
    return storedBytes(key, value).has_value();
}

SettingsFile::SettingsFile(const juce::File& f, const juce::StringArray& keys) : file(f), ownKeys(keys) {}

SettingsFile::~SettingsFile()
{
    saveIfNeeded();
}

void SettingsFile::propertyChanged()
{
    needsWriting = true;
}

bool SettingsFile::saveIfNeeded()
{
    if (!needsWriting)
        return true;

    // The entries that go in: the product's own first, then the foreign ones in their order
    // while the file stays within what the reader takes.
    const auto keys = getAllProperties().getAllKeys();
    const auto values = getAllProperties().getAllValues();
    std::vector<bool> kept((size_t)keys.size(), false);
    size_t textBytes = emptyFileBytes();
    int elements = 1;
    const auto take = [&](int i)
    {
        // An entry takes at least its own bytes: one that cannot fit is not written to find out.
        const auto leastBytes = keys[i].getNumBytesAsUTF8() + values[i].getNumBytesAsUTF8();
        if (elements >= StateTree::maxElements || textBytes + leastBytes > StateTree::maxTextBytes)
            return;
        const auto bytes = storedBytes(keys[i], values[i]);
        if (bytes && textBytes + *bytes <= StateTree::maxTextBytes)
        {
            kept[(size_t)i] = true;
            textBytes += *bytes;
            ++elements;
        }
    };
    for (int i = 0; i < keys.size(); ++i)
        if (ownKeys.contains(keys[i]))
            take(i);
    for (int i = 0; i < keys.size(); ++i)
        if (!ownKeys.contains(keys[i]))
            take(i);

    juce::XmlElement xml(rootTag);
    for (int i = 0; i < keys.size(); ++i)
        if (kept[(size_t)i])
            addEntry(xml, keys[i], values[i]);

    // What is written is exactly what was read back.
    const auto text = textOf(xml);
    if (readBack(text) == nullptr || !file.getParentDirectory().createDirectory() ||
        !replaceFileContent(file, text.getData(), text.getSize()))
        return false;
    needsWriting = false;
    return true;
}

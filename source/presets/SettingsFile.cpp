#include "presets/SettingsFile.h"

#include "presets/StateTree.h"

namespace
{
constexpr const char* rootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
} // namespace

std::unique_ptr<SettingsFile> SettingsFile::open(const juce::File& file)
{
    std::unique_ptr<SettingsFile> settings(new SettingsFile(file));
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

SettingsFile::SettingsFile(const juce::File& f) : file(f) {}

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

    juce::XmlElement xml(rootTag);
    const auto& values = getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* entry = xml.createNewChildElement(valueTag);
        entry->setAttribute(nameAttribute, values.getAllKeys()[i]);
        entry->setAttribute(valueAttribute, values.getAllValues()[i]);
    }

    // The framework's writer goes through a temporary file, so a failed write keeps the old one.
    if (!file.getParentDirectory().createDirectory() || !xml.writeTo(file))
        return false;
    needsWriting = false;
    return true;
}

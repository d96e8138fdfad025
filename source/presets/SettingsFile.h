#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The settings file, in the framework's settings format: a root "PROPERTIES" with one "VALUE"
// element per key, holding "name" and "val". It is read through the stored-tree reader: the
// framework's own settings object reads its file with a reader that recurses once per level
// and takes malformed UTF-8, so it never sees the file.
class SettingsFile : public juce::PropertySet
{
public:
    // The settings held in the file, or none yet when there is no file; null when something
    // stands there that is no settings file the reader takes. The own keys are the product's:
    // a rewrite keeps them whatever else the file held.
    static std::unique_ptr<SettingsFile> open(const juce::File& file, const juce::StringArray& ownKeys);

    // Whether the value, stored under the key, reads back from the file as it is.
    static bool canStore(const juce::String& key, const juce::String& value);

    // Writes what has changed, as the framework's settings object does when it goes.
    ~SettingsFile() override;

    // Writes the file when a value has changed since it was read or last written; the new
    // file replaces the old one whole, and always reads back. A foreign entry that would not
    // read back, or would take the file past the reader's bounds, is left out. False when
    // the write failed.
    bool saveIfNeeded();

private:
    SettingsFile(const juce::File& file, const juce::StringArray& ownKeys);
    void propertyChanged() override;

    const juce::File file;
    const juce::StringArray ownKeys;
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE(SettingsFile)
};

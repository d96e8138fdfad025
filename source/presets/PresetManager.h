#pragma once

#include "presets/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Preset folder, sorted preset list, current preset and settings file of one plug-in
// instance. Message thread only, but for the current name: a host may restore the state,
// and with it the name, on a thread of its own.
class PresetManager
{
public:
    PresetManager(juce::AudioProcessorValueTreeState& tree, const juce::String& productName,
                  const juce::String& companyName, const juce::String& presetExtension);
    ~PresetManager();

    // Lists the preset folder again (creating it when missing) and clamps the index into the list.
    void rescanPresets();

    // Each returns whether a preset was loaded; a failed load changes neither parameters nor name.
    bool loadPreset(int index);
    bool loadNextPreset();
    bool loadPreviousPreset();

    // Saves the current parameters into the preset folder under a cleaned-up name and
    // selects the file. False when the name keeps no allowed character or the file could
    // not be written; an older file of that name then stays as it was.
    bool savePreset(const juce::String& name);

    // The file savePreset would write for a name; the empty file when the name keeps no
    // allowed character.
    juce::File presetFileFor(const juce::String& name) const;

    // Makes a folder (or the folder of a file) the preset folder and stores it in the settings;
    // a settings file refused at start is replaced by a fresh one here.
    bool setPresetFolder(const juce::File& folderOrFile);

    // The name restored with the plug-in state; an empty name becomes "Init".
    void setLoadedPresetName(const juce::String& name);

    // The current name, also while a restore on another thread sets it.
    juce::String getCurrentPresetName() const;

private:
    juce::AudioProcessorValueTreeState& apvts;
    const juce::String productName;
    const juce::String companyName;
    const juce::String presetExtension;

public:
    // Read by the editor's preset bar and the plug-in state; written only here.
    juce::File presetFolder;

private:
    juce::Array<juce::File> presetFiles;

public:
    juce::StringArray presetNames;

private:
    int currentPresetIndex = -1;

public:
    juce::String currentPresetName{"Init"};

private:
    // Held for every change of the name and for each read that may meet a restore.
    mutable juce::SpinLock nameLock;
    void setCurrentPresetName(const juce::String& name);

    // Null while what stands at the settings file's place is no settings file the reader takes.
    std::unique_ptr<SettingsFile> settingsFile;

    juce::File defaultPresetFolder() const;
    bool savePresetToFile(juce::File file);

    friend struct PresetManagerTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManager)
};

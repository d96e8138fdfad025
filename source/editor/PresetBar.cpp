// The editor's preset bar: stepping, the save and folder dialogs, and the refresh that
// brings the buttons and the name up to date with the preset folder.

#include "compat/JuceCompat.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr const char* presetExtension = ".orvex";
constexpr const char* presetPattern = "*.orvex";
constexpr const char* nameForUnnamedPreset = "New Preset";
constexpr const char* saveDialogTitle = "Save The Orvex Preset";
constexpr const char* folderDialogTitle = "Select Preset Folder";

constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode |
                                juce::FileBrowserComponent::canSelectFiles |
                                juce::FileBrowserComponent::warnAboutOverwriting;
constexpr int folderDialogFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

// The name grows with the label's height but stays readable in a short one.
constexpr float nameFontShare = 0.46f;
constexpr float nameFontMinimum = 13.0f;
constexpr float nameFontWithoutHeight = 15.0f;
} // namespace

void OrvexAudioProcessorEditor::refreshPresetControls()
{
    auto& presets = audioProcessor.presetManager;
    presets.rescanPresets();

    const bool hasPresets = !presets.presetNames.isEmpty();
    previousPresetButton.setEnabled(hasPresets);
    nextPresetButton.setEnabled(hasPresets);

    const int h = presetNameLabel.getHeight();
    const float size = h <= 0 ? nameFontWithoutHeight : std::max(nameFontShare * (float)h, nameFontMinimum);
    presetNameLabel.setFont(compat::makeFont(size, juce::Font::bold));
    presetNameLabel.setText(presets.currentPresetName, juce::dontSendNotification);
}

juce::File OrvexAudioProcessorEditor::initialSaveFile() const
{
    const auto& presets = audioProcessor.presetManager;
    const auto name = presets.currentPresetName.isNotEmpty() ? presets.currentPresetName
                                                             : juce::String(nameForUnnamedPreset);
    return presets.presetFolder.getChildFile(name).withFileExtension(presetExtension);
}

void OrvexAudioProcessorEditor::promptSavePreset()
{
    // The new chooser exists before an older one still held is destroyed.
    auto chooser = std::make_unique<juce::FileChooser>(saveDialogTitle, initialSaveFile(), presetPattern,
                                                       true, false, nullptr);
    saveChooser = std::move(chooser);
    saveChooser->launchAsync(saveDialogFlags, [this](const juce::FileChooser& dialog)
                             { savePresetChosen(dialog.getResult()); });
}

void OrvexAudioProcessorEditor::savePresetChosen(const juce::File& chosen)
{
    // Only the name travels: the preset always goes into the current preset folder,
    // whatever folder and extension the dialog returned.
    if (chosen != juce::File())
    {
        audioProcessor.presetManager.savePreset(chosen.getFileNameWithoutExtension());
        refreshPresetControls();
    }
    saveChooser.reset();
}

void OrvexAudioProcessorEditor::promptSetPresetFolder()
{
    auto chooser = std::make_unique<juce::FileChooser>(
        folderDialogTitle, audioProcessor.presetManager.presetFolder, juce::String(), true, false, nullptr);
    folderChooser = std::move(chooser);
    folderChooser->launchAsync(folderDialogFlags, [this](const juce::FileChooser& dialog)
                               { presetFolderChosen(dialog.getResult()); });
}

void OrvexAudioProcessorEditor::presetFolderChosen(const juce::File& chosen)
{
    if (chosen != juce::File())
    {
        audioProcessor.presetManager.setPresetFolder(chosen);
        refreshPresetControls();
    }
    folderChooser.reset();
}

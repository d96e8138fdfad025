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
constexpr const char* replaceQuestionTitle = "Replace Preset?";
constexpr const char* replaceButtonText = "Replace";
constexpr const char* keepButtonText = "Cancel";

constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode |
                                juce::FileBrowserComponent::canSelectFiles |
                                juce::FileBrowserComponent::warnAboutOverwriting;
constexpr int folderDialogFlags =
    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

// The name grows with the label's height but stays readable in a short one.
constexpr float nameFontShare = 0.46f;
constexpr float nameFontMinimum = 13.0f;
constexpr float nameFontWithoutHeight = 15.0f;

// The name as typed: only the preset extension, in any letter case, is not part of it.
juce::String typedPresetName(const juce::File& chosen)
{
    const auto name = chosen.getFileName();
    const juce::String extension(presetExtension);
    return name.endsWithIgnoreCase(extension) ? name.dropLastCharacters(extension.length()) : name;
}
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
    presetNameLabel.setText(presets.getCurrentPresetName(), juce::dontSendNotification);
}

juce::File OrvexAudioProcessorEditor::initialSaveFile() const
{
    const auto& presets = audioProcessor.presetManager;
    const auto current = presets.getCurrentPresetName();
    const auto name = current.isNotEmpty() ? current : juce::String(nameForUnnamedPreset);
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
    // The preset always goes into the current preset folder, whatever folder the dialog
    // showed. The dialog asked only about the file it returned, so replacing any other
    // file is asked here.
    if (chosen != juce::File())
    {
        const auto name = typedPresetName(chosen);
        const auto target = audioProcessor.presetManager.presetFileFor(name);
        if (target.exists() && target != chosen)
            askToReplacePreset(target, name);
        else
            savePresetNamed(name);
    }
    saveChooser.reset();
}

void OrvexAudioProcessorEditor::askToReplacePreset(const juce::File& existing, const juce::String& name)
{
    replaceQuestion.deleteAndZero();

    auto* question = new juce::AlertWindow(replaceQuestionTitle,
                                           "The preset \"" + existing.getFileNameWithoutExtension() +
                                               "\" already exists. Do you want to replace it?",
                                           juce::MessageBoxIconType::WarningIcon, this);
    question->addButton(replaceButtonText, 1, juce::KeyPress(juce::KeyPress::returnKey));
    question->addButton(keepButtonText, 0, juce::KeyPress(juce::KeyPress::escapeKey));
    replaceQuestion = question;

    // The answer comes later, when the editor may already be closed.
    const juce::Component::SafePointer<OrvexAudioProcessorEditor> editor(this);
    question->enterModalState(true,
                              juce::ModalCallbackFunction::create(
                                  [editor, name](int result)
                                  {
                                      if (editor != nullptr && result != 0)
                                          editor->savePresetNamed(name);
                                  }),
                              true);
}

void OrvexAudioProcessorEditor::savePresetNamed(const juce::String& name)
{
    audioProcessor.presetManager.savePreset(name);
    refreshPresetControls();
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

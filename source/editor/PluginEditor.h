#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "editor/EditorLayout.h"
#include "editor/KnobReadouts.h"
#include "editor/Logos.h"
#include "editor/look/BackgroundCache.h"
#include "editor/look/ProceduralDarkLookAndFeel.h"
#include "editor/widgets/ChromeTextButton.h"
#include "editor/widgets/SnapToggleButton.h"
#include "editor/widgets/XyExplorer.h"

class OrvexAudioProcessor;

// The plug-in's window. It lives on the message thread, is rebuilt on every opening and
// keeps nothing of its own beyond its life: all state stays in the processor.
class OrvexAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    using KnobReadoutKind = KnobReadouts::Kind;

    static constexpr int windowWidth = 750;
    static constexpr int pluginHeight = 703;
    static constexpr int standaloneHeight = 773;

    explicit OrvexAudioProcessorEditor(OrvexAudioProcessor& owner);
    ~OrvexAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setUpKnob(juce::Slider& knob, juce::Label& caption, const juce::String& captionText,
                   KnobReadoutKind kind, const juce::String& suffix);
    void setUpPlainKnob(juce::Slider& knob, juce::Label& caption, const juce::String& captionText,
                        KnobReadoutKind kind);

    void refreshKnobReadouts();
    void selectVolumeEnvelope();
    void selectFilterEnvelope();
    void rebindEnvelopeKnobs();
    void snapHarmony();
    void updateInversionLabels();

    void computeLayout();
    void bringControlsToFront();

    void refreshPresetControls();
    void promptSavePreset();
    void promptSetPresetFolder();
    // What the dialogs do with the file the user chose (the empty file when cancelled).
    void savePresetChosen(const juce::File& chosen);
    void presetFolderChosen(const juce::File& chosen);
    juce::File initialSaveFile() const;
    void askToReplacePreset(const juce::File& existing, const juce::String& name);
    void savePresetNamed(const juce::String& name);

    std::unique_ptr<SliderAttachment> attach(const char* parameterID, juce::Slider& knob);

    OrvexAudioProcessor& audioProcessor;
    const bool isStandalone;

    // Declared before every knob so that it outlives them all.
    ProceduralDarkLookAndFeel darkLookAndFeel;
    BackgroundCache backgroundCache;
    EditorLayout layout;

    XyExplorer xyExplorer;
    SnapToggleButton volumeToggle;
    SnapToggleButton filterToggle;
    std::unique_ptr<EmbeddedImageLogo> imageLogo;
    std::unique_ptr<SolvarinBrandLogo> brandLogo;

    juce::Slider harmonyKnob;
    SnapToggleButton snapToggle;
    juce::Slider cutoffKnob, resonanceKnob, gainKnob;
    juce::Label harmonyCaption, cutoffCaption, resonanceCaption, gainCaption;

    // Each attachment is declared after its control, so it goes first on destruction.
    std::unique_ptr<SliderAttachment> harmonyAttachment;
    std::unique_ptr<ButtonAttachment> snapAttachment;
    std::unique_ptr<SliderAttachment> cutoffAttachment, resonanceAttachment, gainAttachment;

    juce::Slider envWarpKnob, egrAmountKnob, attackKnob, decayKnob, sustainKnob, releaseKnob, glideKnob,
        inversionKnob, tiltKnob, kbTrackKnob, hpCutoffKnob, overloadKnob;
    juce::Label envWarpCaption, egrAmountCaption, attackCaption, decayCaption, sustainCaption, releaseCaption,
        glideCaption, inversionCaption, inversionNameLabel, inversionOrderLabel, tiltCaption, kbTrackCaption,
        hpCutoffCaption, overloadCaption;
    std::unique_ptr<SliderAttachment> envWarpAttachment, egrAmountAttachment, attackAttachment,
        decayAttachment, sustainAttachment, releaseAttachment, glideAttachment, inversionAttachment,
        tiltAttachment, kbTrackAttachment, hpCutoffAttachment, overloadAttachment;

    juce::MidiKeyboardComponent keyboardComponent;

    ChromeTextButton previousPresetButton, nextPresetButton, savePresetButton, presetFolderButton;
    juce::Label presetNameLabel;
    std::unique_ptr<juce::FileChooser> saveChooser, folderChooser;
    // Open while the user is asked whether a save may replace a preset; it deletes itself
    // when answered.
    juce::Component::SafePointer<juce::AlertWindow> replaceQuestion;

    // The processor's count of state restores that the preset bar last showed.
    juce::uint32 shownStateRestores = 0;

    // Guards the nested value change that a snap itself causes.
    bool isSnappingHarmony = false;

    friend struct OrvexAudioProcessorEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvexAudioProcessorEditor)
};

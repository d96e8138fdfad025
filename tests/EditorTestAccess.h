/*
 * Gives tests a processor built the way a chosen plug-in wrapper builds it, an editor handle that
 * closes the window in the framework's order, direct access to the editor's private controls, and
 * a way to drain waiting messages. The test-access struct reaches the editor's members by name,
 * and its knob table maps the caption shown on screen to the knob and label member pointers, so
 * tests can find controls by the text a user sees. An EditorPtr calls back into its processor when
 * it is destroyed, so the processor must outlive every editor handle taken from it.
 */
#pragma once

// Test-only view of the editor's private children.

#include "MessageDispatch.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

// Closes the window as the framework's wrappers do: the processor lets go of it first.
struct CloseEditor
{
    void operator()(OrvexAudioProcessorEditor* editor) const
    {
        // The processor is told before the delete so that it drops its pointer to this editor and
        // does not keep referring to a destroyed window.
        editor->processor.editorBeingDeleted(editor);
        delete editor;
    }
};
using EditorPtr = std::unique_ptr<OrvexAudioProcessorEditor, CloseEditor>;

// A processor as the given wrapper creates it: the processor takes the wrapper type
// that the framework set for the next instance.
inline std::unique_ptr<OrvexAudioProcessor> makeProcessorFor(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto p = std::make_unique<OrvexAudioProcessor>();
    // Resetting to undefined keeps the chosen wrapper type from leaking into processors that later
    // code creates.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

inline EditorPtr openEditorOf(OrvexAudioProcessor& p)
{
    // If the processor's editor is not an OrvexAudioProcessorEditor, the cast gives null, and the
    // handle then holds nothing and runs no deleter.
    return EditorPtr(dynamic_cast<OrvexAudioProcessorEditor*>(p.createEditorIfNeeded()));
}

struct OrvexAudioProcessorEditorTestAccess
{
    using E = OrvexAudioProcessorEditor;

    static bool isStandalone(E& e) { return e.isStandalone; }
    static const EditorLayout& layout(E& e) { return e.layout; }
    static const BackgroundCache& backgroundCache(E& e) { return e.backgroundCache; }
    static ProceduralDarkLookAndFeel& lookAndFeel(E& e) { return e.darkLookAndFeel; }
    static XyExplorer& xyExplorer(E& e) { return e.xyExplorer; }
    static SnapToggleButton& volumeToggle(E& e) { return e.volumeToggle; }
    static SnapToggleButton& filterToggle(E& e) { return e.filterToggle; }
    static SnapToggleButton& snapToggle(E& e) { return e.snapToggle; }
    static EmbeddedImageLogo* imageLogo(E& e) { return e.imageLogo.get(); }
    static SolvarinBrandLogo* brandLogo(E& e) { return e.brandLogo.get(); }
    static juce::MidiKeyboardComponent& keyboard(E& e) { return e.keyboardComponent; }
    static juce::Label& inversionNameLabel(E& e) { return e.inversionNameLabel; }
    static juce::Label& inversionOrderLabel(E& e) { return e.inversionOrderLabel; }
    static juce::Label& presetNameLabel(E& e) { return e.presetNameLabel; }

    // Every knob with its caption, in the order of the window's control table.
    struct KnobEntry
    {
        const char* caption;
        juce::Slider E::*knob;
        juce::Label E::*label;
    };
    // Member pointers let a single table serve any editor instance; each entry is applied to a
    // given editor with `.*`.
    static constexpr KnobEntry knobs[] = {
        {"HARMONY", &E::harmonyKnob, &E::harmonyCaption},
        {"FILTER CUTOFF", &E::cutoffKnob, &E::cutoffCaption},
        {"RESONANCE", &E::resonanceKnob, &E::resonanceCaption},
        {"MASTER GAIN", &E::gainKnob, &E::gainCaption},
        {"GLIDE", &E::glideKnob, &E::glideCaption},
        {"INVERSION", &E::inversionKnob, &E::inversionCaption},
        {"HARMONIC TILT", &E::tiltKnob, &E::tiltCaption},
        {"KB TRACK", &E::kbTrackKnob, &E::kbTrackCaption},
        {"HP CUTOFF", &E::hpCutoffKnob, &E::hpCutoffCaption},
        {"OVERLOAD", &E::overloadKnob, &E::overloadCaption},
        {"ENV WARP", &E::envWarpKnob, &E::envWarpCaption},
        {"EGR AMOUNT", &E::egrAmountKnob, &E::egrAmountCaption},
        {"ATTACK", &E::attackKnob, &E::attackCaption},
        {"DECAY", &E::decayKnob, &E::decayCaption},
        {"SUSTAIN", &E::sustainKnob, &E::sustainCaption},
        {"RELEASE", &E::releaseKnob, &E::releaseCaption},
    };

    static juce::Slider& knob(E& e, const char* caption)
    {
        // This is a linear search by exact caption text, so "FILTER CUTOFF" matches but "Filter
        // Cutoff" does not.
        for (const auto& k : knobs)
            if (juce::String(k.caption) == caption)
                return e.*(k.knob);
        // An unknown caption throws with the caption as the message, so a mistyped name fails the
        // test instead of returning some other knob.
        throw std::invalid_argument(caption);
    }

    static juce::Label& caption(E& e, const char* caption)
    {
        // This uses the same lookup as knob() but returns the caption label instead of the slider.
        for (const auto& k : knobs)
            if (juce::String(k.caption) == caption)
                return e.*(k.label);
        throw std::invalid_argument(caption);
    }

    // 0 "<", 1 ">", 2 "SAVE", 3 "..."
    static juce::Button& presetButton(E& e, int index)
    {
        juce::Button* buttons[] = {&e.previousPresetButton, &e.nextPresetButton, &e.savePresetButton,
                                   &e.presetFolderButton};
        return *buttons[index];
    }
    static void refreshPresetControls(E& e) { e.refreshPresetControls(); }
    static juce::File initialSaveFile(E& e) { return e.initialSaveFile(); }
    static void savePresetChosen(E& e, const juce::File& f) { e.savePresetChosen(f); }
    static void presetFolderChosen(E& e, const juce::File& f) { e.presetFolderChosen(f); }

    // Preset bar: the buttons by name and the choosers that hold the open dialogs.
    static juce::Button& previousPresetButton(E& e) { return e.previousPresetButton; }
    static juce::Button& nextPresetButton(E& e) { return e.nextPresetButton; }
    static juce::Button& savePresetButton(E& e) { return e.savePresetButton; }
    static juce::Button& presetFolderButton(E& e) { return e.presetFolderButton; }
    // Returning a reference lets a test see whether a dialog is open and also reset the chooser it
    // holds.
    static std::unique_ptr<juce::FileChooser>& saveChooser(E& e) { return e.saveChooser; }
    static std::unique_ptr<juce::FileChooser>& folderChooser(E& e) { return e.folderChooser; }
    // The open question whether a save may replace a preset, or null.
    static juce::AlertWindow* replaceQuestion(E& e) { return e.replaceQuestion.getComponent(); }
};

// Delivers every message that is already waiting (bounded, since timers keep posting).
inline void dispatchPendingMessages()
{
    // The call returns false once the queue is empty, and the 10000 cap stops the loop when
    // repeating timers keep posting new messages.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

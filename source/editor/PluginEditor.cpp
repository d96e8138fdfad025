/*
 * Builds the plug-in window: rotary knobs with captions, the envelope and snap toggles, a preset
 * bar, the logos, the XY pad and, only in the standalone app, a keyboard. Knobs bind to the
 * processor's parameter tree through attachments. Each attachment replaces its knob's text
 * functions, so the readouts are applied again after the last attachment and after every envelope
 * switch. The four envelope knobs are shared: the VOLUME and FILTER toggles rebind them to one
 * parameter set or the other. resized places everything from EditorLayout plus fixed offsets. A 60
 * Hz timer repaints the cached background and refreshes the preset bar when the processor reports
 * a restored state.
 */
#include "editor/PluginEditor.h"

#include "compat/JuceCompat.h"
#include "editor/look/BackgroundPainting.h"
#include "editor/look/Palette.h"
#include "engine/HarmonyVoicer.h"
#include "engine/SynthEngine.h"
#include "processor/PluginProcessor.h"

#include <array>
#include <cmath>

namespace
{
const juce::Colour copper{Palette::copper};
const juce::Colour mutedText{Palette::mutedText};
const juce::Colour presetNameColour{Palette::copperPale};
const juce::Colour darkestGround{Palette::darkestGround};

constexpr int timerHz = 60;

// The width of the background cache is the window's; its height is the plug-in content's
// in both wrappers, so the plug-in never renders the cache twice.
constexpr int backgroundCacheHeight = 703;

// The order's harmonic sequence as the label under its name; the plain series reads as a range.
juce::String harmonySequenceLabel(const HarmonyOrder& order)
{
    // Only the first order's sequence prints as "(1-7)"; any other lists its harmonics, so {1, 3,
    // 5} reads "(1,3,5)".
    if (order.harmonics == harmonyOrders[0].harmonics)
        return "(1-7)";

    juce::StringArray numbers;
    for (const int harmonic : order.harmonics)
        numbers.add(juce::String(harmonic));
    return "(" + numbers.joinIntoString(",") + ")";
}

void applyKnobReadout(juce::Slider& slider, OrvexAudioProcessorEditor::KnobReadoutKind kind,
                      const juce::String& suffix)
{
    KnobReadouts::apply(slider, kind, suffix);
}

void styleCaptionLabel(juce::Label& label)
{
    label.setFont(compat::makeFont(11.0f, juce::Font::bold));
    label.setColour(juce::Label::textColourId, mutedText);
}

// The smaller 10-point font is for the sequence line under the order's name; the name uses 11.
void styleOrderLabel(juce::Label& label, bool small)
{
    label.setJustificationType(juce::Justification::centred);
    label.setInterceptsMouseClicks(false, false);
    label.setColour(juce::Label::textColourId, mutedText);
    label.setFont(compat::makeFont(small ? 10.0f : 11.0f, juce::Font::plain));
}
} // namespace

OrvexAudioProcessorEditor::OrvexAudioProcessorEditor(OrvexAudioProcessor& owner)
    : AudioProcessorEditor(owner), audioProcessor(owner),
      isStandalone(owner.wrapperType == juce::AudioProcessor::wrapperType_Standalone), xyExplorer(owner),
      keyboardComponent(owner.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    // The logos exist before the first layout pass, so that pass already places them.
    imageLogo = std::make_unique<EmbeddedImageLogo>();
    // A PNG that fails to decode leaves the image invalid, and the logo then paints nothing.
    imageLogo->image = decodeEmbeddedLogo();
    imageLogo->setInterceptsMouseClicks(false, false);
    imageLogo->setOpaque(false);
    brandLogo = std::make_unique<SolvarinBrandLogo>();
    brandLogo->setInterceptsMouseClicks(false, false);
    brandLogo->setOpaque(false);

    // The standalone window is taller to fit the keyboard. The plug-in window gets equal minimum
    // and maximum limits, so hosts cannot resize it.
    setSize(windowWidth, isStandalone ? standaloneHeight : pluginHeight);
    if (!isStandalone)
        setResizeLimits(windowWidth, pluginHeight, windowWidth, pluginHeight);

    keyboardComponent.setOpaque(false);
    keyboardComponent.setColour(juce::MidiKeyboardComponent::whiteNoteColourId, juce::Colour(0xff2e2a26));
    keyboardComponent.setColour(juce::MidiKeyboardComponent::blackNoteColourId, juce::Colour(0xff12100e));
    keyboardComponent.setColour(juce::MidiKeyboardComponent::keySeparatorLineColourId,
                                juce::Colour(Palette::border));
    keyboardComponent.setColour(juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
                                copper.withAlpha(0.35f));
    keyboardComponent.setColour(juce::MidiKeyboardComponent::keyDownOverlayColourId, copper.withAlpha(0.55f));
    // Added hidden and shown only in the standalone app; resized also places it only there.
    addChildComponent(keyboardComponent);
    keyboardComponent.setVisible(isStandalone);

    addAndMakeVisible(xyExplorer);

    volumeToggle.setButtonText("[ VOLUME ]");
    filterToggle.setButtonText("[ FILTER ]");
    addAndMakeVisible(volumeToggle);
    addAndMakeVisible(filterToggle);
    addAndMakeVisible(*imageLogo);
    addAndMakeVisible(*brandLogo);
    volumeToggle.onClick = [this] { selectVolumeEnvelope(); };
    filterToggle.onClick = [this] { selectFilterEnvelope(); };

    using Kind = KnobReadoutKind;
    setUpPlainKnob(harmonyKnob, harmonyCaption, "HARMONY", Kind::decimals3);
    snapToggle.setButtonText("SNAP");
    addAndMakeVisible(snapToggle);
    setUpKnob(cutoffKnob, cutoffCaption, "FILTER CUTOFF", Kind::decimals6, " Hz");
    setUpPlainKnob(resonanceKnob, resonanceCaption, "RESONANCE", Kind::decimals2);
    setUpPlainKnob(gainKnob, gainCaption, "MASTER GAIN", Kind::decimals3);
    setUpPlainKnob(glideKnob, glideCaption, "GLIDE", Kind::time);

    inversionKnob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    inversionKnob.setLookAndFeel(&darkLookAndFeel);
    addAndMakeVisible(inversionKnob);
    inversionCaption.setText("INVERSION", juce::dontSendNotification);
    inversionCaption.setJustificationType(juce::Justification::centred);
    inversionCaption.setInterceptsMouseClicks(false, false);
    styleCaptionLabel(inversionCaption);
    addAndMakeVisible(inversionCaption);
    inversionKnob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    styleOrderLabel(inversionNameLabel, false);
    styleOrderLabel(inversionOrderLabel, true);
    addAndMakeVisible(inversionNameLabel);
    addAndMakeVisible(inversionOrderLabel);

    setUpPlainKnob(tiltKnob, tiltCaption, "HARMONIC TILT", Kind::signedDecimals3);
    // Double-clicking the tilt knob sets it back to zero.
    tiltKnob.setDoubleClickReturnValue(true, 0.0);
    setUpPlainKnob(kbTrackKnob, kbTrackCaption, "KB TRACK", Kind::decimals2);
    setUpKnob(hpCutoffKnob, hpCutoffCaption, "HP CUTOFF", Kind::decimals6, " Hz");
    setUpPlainKnob(overloadKnob, overloadCaption, "OVERLOAD", Kind::decimals2);
    setUpPlainKnob(envWarpKnob, envWarpCaption, "ENV WARP", Kind::signedDecimals2);
    setUpPlainKnob(egrAmountKnob, egrAmountCaption, "EGR AMOUNT", Kind::signedDecimals2);
    setUpPlainKnob(attackKnob, attackCaption, "ATTACK", Kind::time);
    setUpPlainKnob(decayKnob, decayCaption, "DECAY", Kind::time);
    setUpPlainKnob(sustainKnob, sustainCaption, "SUSTAIN", Kind::decimals3);
    setUpPlainKnob(releaseKnob, releaseCaption, "RELEASE", Kind::time);

    auto& tree = audioProcessor.apvts;
    auto* depth = tree.getParameter(ParameterIDs::depth);
    // The pad is bound only when both of its parameters exist; otherwise it stays without
    // parameters.
    auto* girth = depth != nullptr ? tree.getParameter(ParameterIDs::girth) : nullptr;
    if (depth != nullptr && girth != nullptr)
        xyExplorer.setParameters(*depth, *girth);

    harmonyAttachment = attach(ParameterIDs::harmony, harmonyKnob);
    snapAttachment = std::make_unique<ButtonAttachment>(tree, ParameterIDs::harmonyQuantize, snapToggle);
    // isSnappingHarmony stops recursion. snapHarmony sets the parameter, the attachment then moves
    // the knob, and that would call this handler again.
    harmonyKnob.onValueChange = [this]
    {
        if (!isSnappingHarmony && snapToggle.getToggleState())
            snapHarmony();
    };
    snapToggle.onClick = [this]
    {
        if (snapToggle.getToggleState())
            snapHarmony();
    };
    // Neither handler existed when the attachments set the knob and the toggle.
    if (snapToggle.getToggleState())
        snapHarmony();

    cutoffAttachment = attach(ParameterIDs::cutoff, cutoffKnob);
    resonanceAttachment = attach(ParameterIDs::res, resonanceKnob);
    gainAttachment = attach(ParameterIDs::gain, gainKnob);
    envWarpAttachment = attach(ParameterIDs::envWarp, envWarpKnob);
    egrAmountAttachment = attach(ParameterIDs::egrAmount, egrAmountKnob);
    glideAttachment = attach(ParameterIDs::glideTime, glideKnob);

    // Binds the four envelope knobs to the volume envelope before the first layout.
    selectVolumeEnvelope();

    inversionKnob.setRange(0.0, 5.0, 1.0);
    // Installed before the attachment so its value updates refresh the labels; the direct call
    // below covers the case where the attachment sends no change.
    inversionKnob.onValueChange = [this] { updateInversionLabels(); };
    inversionAttachment = attach(ParameterIDs::inversion, inversionKnob);
    updateInversionLabels();

    tiltAttachment = attach(ParameterIDs::tilt, tiltKnob);
    kbTrackAttachment = attach(ParameterIDs::kbTrack, kbTrackKnob);
    hpCutoffAttachment = attach(ParameterIDs::hpCutoff, hpCutoffKnob);
    overloadAttachment = attach(ParameterIDs::filterOverload, overloadKnob);

    previousPresetButton.setButtonText("<");
    nextPresetButton.setButtonText(">");
    savePresetButton.setButtonText("SAVE");
    presetFolderButton.setButtonText("...");
    presetNameLabel.setJustificationType(juce::Justification::centred);
    presetNameLabel.setInterceptsMouseClicks(false, false);
    presetNameLabel.setColour(juce::Label::textColourId, presetNameColour);
    addAndMakeVisible(previousPresetButton);
    addAndMakeVisible(nextPresetButton);
    addAndMakeVisible(savePresetButton);
    addAndMakeVisible(presetFolderButton);
    addAndMakeVisible(presetNameLabel);
    previousPresetButton.onClick = [this]
    {
        audioProcessor.presetManager.loadPreviousPreset();
        // The name label and bar are refreshed only after the load has finished.
        refreshPresetControls();
    };
    nextPresetButton.onClick = [this]
    {
        audioProcessor.presetManager.loadNextPreset();
        refreshPresetControls();
    };
    savePresetButton.onClick = [this] { promptSavePreset(); };
    presetFolderButton.onClick = [this] { promptSetPresetFolder(); };

    // The attachments made after the envelope selection replaced their knobs' text functions.
    refreshKnobReadouts();
    // Records the current count, so the first timer tick does not refresh the preset bar again.
    shownStateRestores = audioProcessor.getStateRestoreCount();
    refreshPresetControls();
    computeLayout();
    // The cache's height is fixed here; resized prepares it again with the content height.
    backgroundCache.prepare(getWidth(), backgroundCacheHeight);
    startTimerHz(timerHz);
}

OrvexAudioProcessorEditor::~OrvexAudioProcessorEditor()
{
    // Stopped first, so no tick can run while the members are torn down.
    stopTimer();
    // An unanswered question goes with the window; its answer then finds no editor.
    replaceQuestion.deleteAndZero();
    // Clears every knob's pointer to the member look-and-feel, so no knob is left referring to it
    // while members are destroyed.
    for (auto* knob : {&harmonyKnob, &cutoffKnob, &resonanceKnob, &gainKnob, &envWarpKnob, &egrAmountKnob,
                       &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &glideKnob, &inversionKnob,
                       &tiltKnob, &kbTrackKnob, &hpCutoffKnob, &overloadKnob})
        knob->setLookAndFeel(nullptr);
}

std::unique_ptr<OrvexAudioProcessorEditor::SliderAttachment>
OrvexAudioProcessorEditor::attach(const char* parameterID, juce::Slider& knob)
{
    // An ID the tree does not hold leaves the knob unbound rather than asserting.
    if (audioProcessor.apvts.getParameter(parameterID) == nullptr)
        return nullptr;
    return std::make_unique<SliderAttachment>(audioProcessor.apvts, parameterID, knob);
}

void OrvexAudioProcessorEditor::timerCallback()
{
    // A host may restore a state while the window is open. The bar follows only when one
    // was restored, so the folder is not scanned on every tick.
    const auto restores = audioProcessor.getStateRestoreCount();
    // Compared for inequality, so several restores between two ticks still cause just one refresh.
    if (restores != shownStateRestores)
    {
        shownStateRestores = restores;
        refreshPresetControls();
    }
    // Repaints on every tick, so the background follows the pad's parameters and level even when
    // nothing in the editor changed.
    repaint();
}

void OrvexAudioProcessorEditor::setUpKnob(juce::Slider& knob, juce::Label& caption,
                                          const juce::String& captionText, KnobReadoutKind kind,
                                          const juce::String& suffix)
{
    knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    knob.setLookAndFeel(&darkLookAndFeel);
    // This readout lasts only until the knob's attachment is made; refreshKnobReadouts applies it
    // again afterwards.
    applyKnobReadout(knob, kind, suffix);
    addAndMakeVisible(knob);
    caption.setText(captionText, juce::dontSendNotification);
    caption.setJustificationType(juce::Justification::centred);
    caption.setInterceptsMouseClicks(false, false);
    styleCaptionLabel(caption);
    addAndMakeVisible(caption);
}

void OrvexAudioProcessorEditor::setUpPlainKnob(juce::Slider& knob, juce::Label& caption,
                                               const juce::String& captionText, KnobReadoutKind kind)
{
    setUpKnob(knob, caption, captionText, kind, {});
}

//==============================================================================
// Read-outs

void OrvexAudioProcessorEditor::refreshKnobReadouts()
{
    using Kind = KnobReadoutKind;
    // The kinds and suffixes here must match those given at construction, or a knob's format would
    // change after its first rebind.
    applyKnobReadout(harmonyKnob, Kind::decimals3, {});
    applyKnobReadout(cutoffKnob, Kind::decimals6, " Hz");
    applyKnobReadout(resonanceKnob, Kind::decimals2, {});
    applyKnobReadout(gainKnob, Kind::decimals3, {});
    applyKnobReadout(glideKnob, Kind::time, {});
    applyKnobReadout(tiltKnob, Kind::signedDecimals3, {});
    applyKnobReadout(kbTrackKnob, Kind::decimals2, {});
    applyKnobReadout(hpCutoffKnob, Kind::decimals6, " Hz");
    applyKnobReadout(overloadKnob, Kind::decimals2, {});
    applyKnobReadout(envWarpKnob, Kind::signedDecimals2, {});
    applyKnobReadout(egrAmountKnob, Kind::signedDecimals2, {});
    applyKnobReadout(attackKnob, Kind::time, {});
    applyKnobReadout(decayKnob, Kind::time, {});
    applyKnobReadout(sustainKnob, Kind::decimals3, {});
    applyKnobReadout(releaseKnob, Kind::time, {});
}

//==============================================================================
// Envelope target switch, harmony snapping, harmony order labels

void OrvexAudioProcessorEditor::selectVolumeEnvelope()
{
    volumeToggle.setToggleState(true, juce::dontSendNotification);
    filterToggle.setToggleState(false, juce::dontSendNotification);
    rebindEnvelopeKnobs();
}

void OrvexAudioProcessorEditor::selectFilterEnvelope()
{
    volumeToggle.setToggleState(false, juce::dontSendNotification);
    filterToggle.setToggleState(true, juce::dontSendNotification);
    rebindEnvelopeKnobs();
}

void OrvexAudioProcessorEditor::rebindEnvelopeKnobs()
{
    // The old attachments go first, so no knob is ever bound to two parameters at once.
    attackAttachment.reset();
    decayAttachment.reset();
    sustainAttachment.reset();
    releaseAttachment.reset();

    namespace id = ParameterIDs;
    // The volume toggle's state alone picks the set, so callers must set the toggles before
    // calling this.
    const bool amplitude = volumeToggle.getToggleState();
    attackAttachment = attach(amplitude ? id::attack : id::filterAttack, attackKnob);
    decayAttachment = attach(amplitude ? id::decay : id::filterDecay, decayKnob);
    sustainAttachment = attach(amplitude ? id::sustain : id::filterSustain, sustainKnob);
    releaseAttachment = attach(amplitude ? id::release : id::filterRelease, releaseKnob);

    // The new attachments replaced the envelope knobs' text functions, so every readout is applied
    // again.
    refreshKnobReadouts();
}

void OrvexAudioProcessorEditor::snapHarmony()
{
    auto* parameter = audioProcessor.apvts.getParameter(ParameterIDs::harmony);
    if (parameter == nullptr)
        return;

    constexpr float unchangedTolerance = 1e-5f;
    const auto& range = parameter->getNormalisableRange();
    // The clamped normalised value is converted to the real range, quantised by the engine, then
    // converted back to normalised for the host.
    const float normalised = juce::jlimit(0.0f, 1.0f, parameter->getValue());
    const float stepped = SynthEngine::quantizeHarmony(range.convertFrom0to1(normalised));
    const float target = range.convertTo0to1(stepped);

    // The flag is held across the set, so the knob's change handler skips snapping while the
    // attachment follows.
    isSnappingHarmony = true;
    // A value already on its step within the tolerance sends nothing to the host.
    if (std::abs(parameter->getValue() - target) > unchangedTolerance)
        parameter->setValueNotifyingHost(target);
    isSnappingHarmony = false;
}

void OrvexAudioProcessorEditor::updateInversionLabels()
{
    const auto& order = harmonyOrder(juce::roundToInt(inversionKnob.getValue()));
    inversionNameLabel.setText(order.name, juce::dontSendNotification);
    inversionOrderLabel.setText(harmonySequenceLabel(order), juce::dontSendNotification);
}

//==============================================================================
// Layout

void OrvexAudioProcessorEditor::computeLayout()
{
    layout = EditorLayout::compute(getWidth(), getHeight(), isStandalone);
}

void OrvexAudioProcessorEditor::bringControlsToFront()
{
    // toFront(false) raises each control without taking keyboard focus; a null logo pointer is
    // skipped.
    for (auto* child : std::initializer_list<juce::Component*>{
             &harmonyKnob,        &harmonyCaption,      &snapToggle,       &inversionKnob,  &inversionCaption,
             &inversionNameLabel, &inversionOrderLabel, &tiltKnob,         &tiltCaption,    &cutoffKnob,
             &cutoffCaption,      &resonanceKnob,       &resonanceCaption, &glideKnob,      &glideCaption,
             &overloadKnob,       &overloadCaption,     &gainKnob,         &gainCaption,    &volumeToggle,
             &filterToggle,       imageLogo.get(),      brandLogo.get(),   &attackKnob,     &attackCaption,
             &decayKnob,          &decayCaption,        &sustainKnob,      &sustainCaption, &releaseKnob,
             &releaseCaption})
        if (child != nullptr)
            child->toFront(false);
}

void OrvexAudioProcessorEditor::resized()
{
    computeLayout();
    // The keyboard is placed only when the strip has area; a window no taller than the header
    // bands leaves it where it was.
    if (isStandalone && layout.keyboardStrip.getWidth() > 0 && layout.keyboardStrip.getHeight() > 0)
        keyboardComponent.setBounds(layout.keyboardStrip);

    const int W = getWidth();
    const int R = layout.mainRow.getY();
    const int by = layout.body.getY();
    // B is the left edge of the centred pad column: a width of 900 gives (900 - 292) / 2 = 304, so
    // the pad sits at x 308.
    const int B = (W - EditorLayout::xyColumnWidth) / 2;

    xyExplorer.setBounds(B + 4, R + 8, EditorLayout::xyPadSize, EditorLayout::xyPadSize);
    // Sent back, so controls placed near the pad stay above it.
    xyExplorer.toBack();
    snapToggle.setBounds(B - 68, R + 7, 54, 22);

    // Left block: HARMONY over INVERSION and HARMONIC TILT.
    const int Lw = B - 24;
    // Centres the 98-wide harmony knob over the left block: with B 304, (304 - 122) / 2 + 14 =
    // 105.
    const int xh = (B - 122) / 2 + 14;
    harmonyCaption.setBounds(xh, R + 4, 98, 24);
    harmonyKnob.setBounds(xh, R + 34, 98, 116);
    // For a non-negative Lw this halves it, with the right column taking any odd pixel: Lw 280
    // gives 140 and 140.
    const int lw = std::min(Lw, Lw / 2);
    const int rw = Lw - lw;
    inversionCaption.setBounds(14, R + 162, lw, 24);
    inversionKnob.setBounds(14, R + 186, lw, 72);
    inversionNameLabel.setBounds(14, R + 262, lw, 14);
    inversionOrderLabel.setBounds(14, R + 276, lw, 14);
    tiltCaption.setBounds(14 + lw, R + 162, rw, 24);
    tiltKnob.setBounds(14 + lw, R + 186, rw, 90);

    // Right block: MASTER GAIN over GLIDE and OVERLOAD.
    const int rightX = B + 302;
    // The right block runs from B + 302 to 14 pixels short of the right edge: W 900 and B 304 give
    // a width of 280 starting at 606.
    const int Rw = W - B - 316;
    // Centres the 98-wide gain knob in that block: (900 - 304 - 414) / 2 = 91, so it starts at
    // 697.
    const int xg = rightX + (W - B - 414) / 2;
    gainCaption.setBounds(xg, R + 4, 98, 24);
    gainKnob.setBounds(xg, R + 34, 98, 116);
    const int lw2 = std::min(Rw, Rw / 2);
    glideCaption.setBounds(rightX, R + 162, lw2, 24);
    glideKnob.setBounds(rightX, R + 186, lw2, 90);
    overloadCaption.setBounds(rightX + lw2, R + 162, Rw - lw2, 24);
    overloadKnob.setBounds(rightX + lw2, R + 186, Rw - lw2, 90);

    // Raised after the pad has been sent back, so these controls draw above it.
    bringControlsToFront();

    // Filter row: six equal columns.
    const int c = (W - 2 * EditorLayout::sideMargin) / 6;
    const int cw = std::max(c, 0);
    const std::array<std::pair<juce::Label*, juce::Slider*>, 6> filterColumns{{
        {&cutoffCaption, &cutoffKnob},
        {&resonanceCaption, &resonanceKnob},
        {&kbTrackCaption, &kbTrackKnob},
        {&hpCutoffCaption, &hpCutoffKnob},
        {&egrAmountCaption, &egrAmountKnob},
        {&envWarpCaption, &envWarpKnob},
    }};
    for (int i = 0; i < 6; ++i)
    {
        const int x = 10 + i * c;
        filterColumns[(size_t)i].first->setBounds(x, by + 316, cw, 24);
        filterColumns[(size_t)i].second->setBounds(x, by + 340, cw, 90);
    }

    // Envelope row: logos in 108-pixel slots at both ends, toggles and knobs centred between.
    const auto row = layout.envelopeRow;
    const int X = row.getX(), Y = row.getY(), Wd = row.getWidth(), H = row.getHeight();
    constexpr float logoAspect = 1.1071428f;
    constexpr float logoScale = 0.68f;
    constexpr int logoSlot = 108;
    // The logo box follows the row height times the aspect, capped at the 108 slot, then scaled by
    // 0.68. Example: height 161 gives 178, capped to 108; logoH is round(97.6) = 98; the shown
    // size is 73 by 67.
    const int logoW = std::min((int)std::lround((float)H * logoAspect), logoSlot);
    const int logoH = (int)std::lround((float)logoW / logoAspect);
    const int sw = (int)std::lround((float)logoW * logoScale);
    const int sh = (int)std::lround((float)logoH * logoScale);
    if (imageLogo != nullptr)
    {
        imageLogo->setBounds(X + 12 + (logoSlot - sw) / 2, Y + (H - sh) / 2, sw, sh);
        imageLogo->setVisible(true);
    }
    if (brandLogo != nullptr)
    {
        // The brand logo takes the slot 120 pixels in from the row's right edge and shares the
        // image logo's height.
        brandLogo->setBounds(X + Wd - 120, Y + (H - sh) / 2, logoSlot, sh);
        brandLogo->setVisible(true);
    }

    // Reserves up to 120 pixels at each end for the logo slots, then centres a 4c-wide block
    // between them. Example: Wd 880 and c 146 give bx = X + 120 + 28.
    const int l1 = std::min(Wd, 120);
    const int l2 = std::min(Wd - l1, 120);
    const int bx = X + l1 + std::max(0, (Wd - l1 - l2 - 4 * c) / 2);

    // The toggles share 4c - 10 pixels with an 8-pixel gap: S 574 gives two buttons 283 wide.
    const int S = std::max(0, 4 * c - 10);
    const int w1 = (S - 8) / 2;
    const int gap = std::min(S - w1, 8);
    const int w2 = S - w1 - gap;
    volumeToggle.setBounds(bx + 5, Y + 6, std::max(0, w1), 30);
    filterToggle.setBounds(bx + 5 + w1 + gap, Y + 6, std::max(0, w2), 30);

    // remaining keeps the four envelope columns inside 4c; each takes c until it runs out.
    int remaining = std::max(0, 4 * c);
    int x = bx;
    for (auto [caption, knob] : std::array<std::pair<juce::Label*, juce::Slider*>, 4>{{
             {&attackCaption, &attackKnob},
             {&decayCaption, &decayKnob},
             {&sustainCaption, &sustainKnob},
             {&releaseCaption, &releaseKnob},
         }})
    {
        const int w = std::min(remaining, c);
        caption->setBounds(x, Y + 37, w, 24);
        knob->setBounds(x, Y + 61, w, 90);
        x += w;
        remaining -= w;
    }

    // Logos and the preset bar are raised last, above every earlier control.
    for (auto* child : std::initializer_list<juce::Component*>{
             imageLogo.get(), brandLogo.get(), &previousPresetButton, &nextPresetButton, &savePresetButton,
             &presetFolderButton, &presetNameLabel})
        if (child != nullptr)
            child->toFront(false);

    // Header: "<" and ">" span the pad's column; SAVE and "..." sit at the right end.
    const auto header = layout.header;
    const int h0 = std::max(0, header.getHeight());
    // Centres the 22-high button row inside the header less four pixels of padding top and bottom:
    // a 48-high header gives an offset of 4 + 9 = 13.
    const int rowY = header.getY() + 4 + (std::max(0, h0 - 8) - 22) / 2;
    const int rowX = header.getX() + 8;
    const int rowW = std::max(0, std::max(0, header.getWidth() - 8) - 8);
    // The right slot is at most 90 wide: "..." takes 30 at the far end, an 8-pixel gap follows,
    // and SAVE takes up to 52 of what is left.
    const int a = std::min(rowW, 90);
    const int ax = rowX + rowW - a;
    const int w3 = std::min(a, 30);
    presetFolderButton.setBounds(ax + a - w3, rowY, w3, 22);
    const int g2 = std::min(a - w3, 8);
    const int r = a - w3 - g2;
    const int ws = std::min(r, 52);
    savePresetButton.setBounds(ax + r - ws, rowY, ws, 22);
    // "<" and ">" sit at B and B + 266, so with their 26-pixel width they span exactly the
    // 292-pixel pad column.
    previousPresetButton.setBounds(B, rowY, 26, 22);
    nextPresetButton.setBounds(B + 266, rowY, 26, 22);
    const int nameX = previousPresetButton.getRight() + 4;
    // The name fills the space between the two arrows, less four pixels at each side.
    presetNameLabel.setBounds(nameX, header.getY() + 4, std::max(0, nextPresetButton.getX() - nameX - 4),
                              std::max(0, h0 - 8));

    // Refreshed on every resize, so the bar's label matches the new bounds.
    refreshPresetControls();
    // In the standalone app the content height excludes the keyboard strip, so the cache covers
    // only the area above it.
    backgroundCache.prepare(W, layout.content.getHeight());
}

//==============================================================================
// Painting

void OrvexAudioProcessorEditor::paint(juce::Graphics& g)
{
    // The darkest ground is filled first, under everything the background draws.
    g.fillAll(darkestGround);

    // A tree without the pad's parameters paints the glow from the middle.
    auto rawValue = [this](const char* id)
    {
        auto* value = audioProcessor.apvts.getRawParameterValue(id);
        return value != nullptr ? value->load() : 0.5f;
    };
    // The glow follows the pad's two raw parameter values and the pad's level, drawn from the
    // cache into the current layout.
    paintBackground(backgroundCache, g, layout, rawValue(ParameterIDs::depth), rawValue(ParameterIDs::girth),
                    xyExplorer.level);
}

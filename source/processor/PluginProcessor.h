#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include "compat/JuceCompat.h"
#include "engine/SynthEngine.h"
#include "presets/PresetManager.h"
#include "processor/ParameterIDs.h"
#include "processor/ScopeHistory.h"

class OrvexAudioProcessor : public juce::AudioProcessor
{
public:
    OrvexAudioProcessor();
    ~OrvexAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // How many state restores have taken, on whichever thread the host restored; an open
    // editor compares it to bring its preset bar up to date.
    juce::uint32 getStateRestoreCount() const noexcept
    {
        return stateRestores.load(std::memory_order_acquire);
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::MidiKeyboardState keyboardState;

private:
    SynthEngine engine;
    juce::dsp::StateVariableTPTFilter<float> hpFilterLeft;
    juce::dsp::StateVariableTPTFilter<float> hpFilterRight;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;

public:
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;

private:
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* girthParam = nullptr;
    std::atomic<float>* harmonyParam = nullptr;
    std::atomic<float>* gainParam = nullptr;
    std::atomic<float>* cutoffParam = nullptr;
    std::atomic<float>* resParam = nullptr;
    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* decayParam = nullptr;
    std::atomic<float>* sustainParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* filterAttackParam = nullptr;
    std::atomic<float>* filterDecayParam = nullptr;
    std::atomic<float>* filterSustainParam = nullptr;
    std::atomic<float>* filterReleaseParam = nullptr;
    std::atomic<float>* egrAmountParam = nullptr;
    std::atomic<float>* envWarpParam = nullptr;
    std::atomic<float>* glideTimeParam = nullptr;
    std::atomic<float>* tiltParam = nullptr;
    std::atomic<float>* inversionParam = nullptr;
    std::atomic<float>* hpCutoffParam = nullptr;
    std::atomic<float>* kbTrackParam = nullptr;
    std::atomic<float>* filterOverloadParam = nullptr;
    std::atomic<float>* harmonyQuantizeParam = nullptr;

    // Released after the restored preset name is stored, so a reader that sees the new count
    // also sees that name.
    std::atomic<juce::uint32> stateRestores{0};

    double oversampledRate = 44100.0;
    std::vector<float> monoScratch;

public:
    ScopeHistory scopeHistory;

private:
    compat::LinearSmoothedValue hpCutoffSmoothed;

    // Host-rate samples the oversampler was prepared for; 0 until the first prepare.
    // Longer host blocks are rendered in pieces of this size.
    int preparedBlockSize = 0;

    // The oversampler's last-stage storage, which its down-sampling reads. An instrument
    // has no input worth up-sampling: the engine writes this block directly.
    juce::dsp::AudioBlock<float> oversampledStorage;

    // True while both high-pass filters hold their reset state: a silent block then
    // leaves them so without running them.
    bool hpFiltersAtRest = true;

    // Steps the high-pass cutoff ramp over m samples without filtering, as filtering
    // silence from rest would leave it.
    void advanceHighPassAtRest(int m);

    static int getInversionIndex(juce::AudioProcessorValueTreeState& tree);

    void pushParametersToEngine();
    void applyNoteEvents(const juce::MidiBuffer& midiMessages);
    void renderOversampled(juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    friend struct OrvexAudioProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvexAudioProcessor)
};

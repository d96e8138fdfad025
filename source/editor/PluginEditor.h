#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OrvexAudioProcessor;

class OrvexAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OrvexAudioProcessorEditor(OrvexAudioProcessor& processor);
    ~OrvexAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    OrvexAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvexAudioProcessorEditor)
};

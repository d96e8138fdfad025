#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class OrvexAudioProcessor;

// The square pad that plays bloom depth (X) and spatial spread (Y) at once, with a
// live oscilloscope of the output behind the puck.
class XyExplorer : public juce::Component, public juce::Timer
{
public:
    explicit XyExplorer(OrvexAudioProcessor& processor);
    ~XyExplorer() override;

    // Binds X and Y to their parameters; the pad takes their current values.
    void setParameters(juce::RangedAudioParameter& xParameter, juce::RangedAudioParameter& yParameter);

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;

private:
    void setFromMouse(juce::Point<float> position);

    OrvexAudioProcessor& audioProcessor;
    std::unique_ptr<juce::ParameterAttachment> xAttachment;
    std::unique_ptr<juce::ParameterAttachment> yAttachment;
    float xValue = 0.2f;
    float yValue = 0.0f;

public:
    // Smoothed peak of the oscilloscope, updated by every paint; the editor's
    // background glow follows it.
    float level = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(XyExplorer)
};

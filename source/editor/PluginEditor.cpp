#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

OrvexAudioProcessorEditor::OrvexAudioProcessorEditor(OrvexAudioProcessor& processor)
    : AudioProcessorEditor(processor), audioProcessor(processor)
{
    setSize(750, 703);
    setResizeLimits(750, 703, 750, 703);
}

OrvexAudioProcessorEditor::~OrvexAudioProcessorEditor() = default;

void OrvexAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff0c0a09));
}

void OrvexAudioProcessorEditor::resized() {}

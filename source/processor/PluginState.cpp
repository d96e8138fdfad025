#include "processor/PluginProcessor.h"

void OrvexAudioProcessor::getStateInformation(juce::MemoryBlock&) {}

void OrvexAudioProcessor::setStateInformation(const void*, int) {}

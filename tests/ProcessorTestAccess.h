/*
 * Gives tests direct access to the processor's private members through static accessors that
 * return references, so a test can inspect or change that state in place.
 */
#pragma once

#include "processor/PluginProcessor.h"

// Tests look inside the processor through this one friend.
struct OrvexAudioProcessorTestAccess
{
    static double oversampledRate(OrvexAudioProcessor& p) { return p.oversampledRate; }
    static std::vector<float>& monoScratch(OrvexAudioProcessor& p) { return p.monoScratch; }
    static auto& hpCutoffSmoothed(OrvexAudioProcessor& p) { return p.hpCutoffSmoothed; }
    static SynthEngine& engine(OrvexAudioProcessor& p) { return p.engine; }
    static juce::dsp::StateVariableTPTFilter<float>& hpFilter(OrvexAudioProcessor& p, int channel)
    {
        // Any channel other than 0 selects the right filter.
        return channel == 0 ? p.hpFilterLeft : p.hpFilterRight;
    }
    static juce::dsp::Oversampling<float>& oversampler(OrvexAudioProcessor& p) { return *p.oversampler; }
    static juce::dsp::AudioBlock<float> oversampledStorage(OrvexAudioProcessor& p)
    {
        // The returned AudioBlock is a non-owning view, so it still refers to the processor's
        // storage.
        return p.oversampledStorage;
    }
};

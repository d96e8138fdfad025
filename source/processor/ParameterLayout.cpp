/*
 * Builds the parameter set that the processor's value-tree state is constructed with: twenty-one
 * continuous float ranges, one integer and one toggle. They are added in the order of
 * ParameterIDs::all, so hosts list them in that order.
 */
#include "processor/PluginProcessor.h"

namespace
{
// Every parameter ID carries this same hint.
constexpr int versionHint = 1;

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// An interval of 0 makes a range continuous, and a skew below 1 gives more of the normalised
// travel to the low end. For example, cutoff over 20..21000 with skew 0.2 places its 20000 default
// at ((20000-20)/20980)^0.2, about 0.99 of the travel.
void addFloat(Layout& layout, const char* id, const char* name, float minimum, float maximum, float interval,
              float skew, float defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, versionHint}, name,
        juce::NormalisableRange<float>(minimum, maximum, interval, skew, false), defaultValue));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout OrvexAudioProcessor::createParameterLayout()
{
    namespace id = ParameterIDs;
    Layout layout;

    addFloat(layout, id::depth, "Harmonic Bloom (X)", 0.0f, 1.0f, 0.0f, 1.0f, 0.2f);
    addFloat(layout, id::girth, "Spatial Spread (Y)", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    addFloat(layout, id::harmony, "Harmony", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    addFloat(layout, id::gain, "Master Gain", 0.0f, 1.0f, 0.0f, 1.0f, 0.5f);
    addFloat(layout, id::cutoff, "Filter Cutoff", 20.0f, 21000.0f, 0.0f, 0.2f, 20000.0f);
    addFloat(layout, id::res, "Resonance", 0.0f, 4.0f, 0.0f, 1.0f, 1.0f);
    addFloat(layout, id::attack, "Attack", 0.001f, 5.0f, 0.0f, 0.5f, 0.1f);
    addFloat(layout, id::decay, "Decay", 0.01f, 5.0f, 0.0f, 0.5f, 0.3f);
    addFloat(layout, id::sustain, "Sustain", 0.0f, 1.0f, 0.0f, 1.0f, 0.8f);
    addFloat(layout, id::release, "Release", 0.01f, 10.0f, 0.0f, 0.5f, 0.5f);
    addFloat(layout, id::filterAttack, "Filter Attack", 0.001f, 5.0f, 0.0f, 0.5f, 0.1f);
    addFloat(layout, id::filterDecay, "Filter Decay", 0.001f, 5.0f, 0.0f, 0.5f, 0.3f);
    addFloat(layout, id::filterSustain, "Filter Sustain", 0.0f, 1.0f, 0.0f, 1.0f, 0.7f);
    addFloat(layout, id::filterRelease, "Filter Release", 0.001f, 5.0f, 0.0f, 0.5f, 0.5f);
    addFloat(layout, id::egrAmount, "EGR Amount", -1.0f, 1.0f, 0.01f, 1.0f, 0.0f);
    addFloat(layout, id::envWarp, "Env Warp", -1.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    addFloat(layout, id::glideTime, "Glide Time", 0.0f, 2.0f, 0.001f, 1.0f, 0.05f);
    addFloat(layout, id::tilt, "Harmonic Tilt", -1.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    // Inversion is an integer 0..5; getInversionIndex reads it back through this type.
    layout.add(std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id::inversion, versionHint},
                                                         "Inversion", 0, 5, 0));
    // This range matches the processor's minimumHpCutoff and maximumHpCutoff, which clamp host
    // values to it.
    addFloat(layout, id::hpCutoff, "HP Cutoff", 20.0f, 2000.0f, 0.0f, 0.35f, 35.0f);
    addFloat(layout, id::kbTrack, "KB Tracking", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f);
    addFloat(layout, id::filterOverload, "Overload", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f);
    // A toggle whose raw value is 0 or 1; the processor tests it against 0.5.
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id::harmonyQuantize, versionHint},
                                                          "Harmony Stepped", false));
    return layout;
}

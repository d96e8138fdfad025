#include "processor/PluginProcessor.h"

#include "presets/StateTree.h"

void OrvexAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty(StateTree::presetNameProperty, presetManager.currentPresetName, nullptr);

    destData.reset();
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void OrvexAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = StateTree::readStateBlock(data, sizeInBytes);
    if (xml == nullptr || !StateTree::isStateTag(*xml))
        return;

    const auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;

    StateTree::restore(apvts, tree);

    if (tree.hasProperty(StateTree::presetNameProperty))
        presetManager.setLoadedPresetName(tree[StateTree::presetNameProperty].toString());
}

#include "processor/PluginProcessor.h"

#include "presets/StateTree.h"

void OrvexAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
    if (const auto xml = StateTree::capture(apvts, presetManager.currentPresetName).createXml())
        copyXmlToBinary(*xml, destData);
}

void OrvexAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto tree = StateTree::storedTree(StateTree::readStateBlock(data, sizeInBytes).get());
    if (!tree.isValid())
        return;

    StateTree::restore(apvts, tree);

    if (tree.hasProperty(StateTree::presetNameProperty))
        presetManager.setLoadedPresetName(tree[StateTree::presetNameProperty].toString());
}

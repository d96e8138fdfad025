/*
 * Saves the parameter tree, with the current preset name, as a host state block, and restores it
 * from one. A restore changes nothing unless the block yields a tree that StateTree::restore
 * accepts.
 */
#include "processor/PluginProcessor.h"

#include "presets/StateTree.h"

void OrvexAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    // A tree that cannot become XML leaves an empty block.
    destData.reset();
    if (const auto xml = StateTree::capture(apvts, presetManager.getCurrentPresetName()).createXml())
        copyXmlToBinary(*xml, destData);
}

void OrvexAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto tree = StateTree::storedTree(StateTree::readStateBlock(data, sizeInBytes).get());
    if (!tree.isValid())
        return;

    // The name that will be stored with the tree: its own, or the current one it leaves.
    if (!StateTree::restore(
            apvts, tree,
            tree.getProperty(StateTree::presetNameProperty, presetManager.getCurrentPresetName())))
        return;

    if (tree.hasProperty(StateTree::presetNameProperty))
        presetManager.setLoadedPresetName(tree[StateTree::presetNameProperty].toString());

    // Incremented last, so editors see the count change only after a complete restore.
    stateRestores.fetch_add(1, std::memory_order_release);
}

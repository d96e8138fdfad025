#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SmallStackThread.h"

#include <cstring>
#include <string>

// The host's state holds the component's state (base64, under "IComponent"); that starts
// with the processor's own block: "VC2!", the text length, the text and a zero byte.
struct ComponentState
{
    std::unique_ptr<juce::XmlElement> hostXml;
    juce::MemoryBlock component;

    explicit ComponentState(const juce::MemoryBlock& hostState)
        : hostXml(juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize()))
    {
        if (auto* element = hostXml != nullptr ? hostXml->getChildByName("IComponent") : nullptr)
            component.fromBase64Encoding(element->getAllSubText());
    }

    size_t textLength() const
    {
        if (component.getSize() < 9 || std::memcmp(component.getData(), "VC2!", 4) != 0)
            return 0;
        const auto length = juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(component.getData(), 4));
        return length <= component.getSize() - 9 ? length : 0;
    }

    std::string processorText() const
    {
        return std::string(static_cast<const char*>(component.getData()) + 8, textLength());
    }

    // The host state with the processor's text replaced, everything else kept.
    juce::MemoryBlock withProcessorText(const std::string& text) const
    {
        juce::MemoryOutputStream block;
        block.write("VC2!", 4);
        block.writeInt((int)text.size());
        block.write(text.data(), text.size());
        block.writeByte(0);
        const auto rest = 9 + textLength();
        block.write(juce::addBytesToPointer(component.getData(), rest), component.getSize() - rest);
        return withComponent(block.getMemoryBlock());
    }

    // The host state with the whole component state replaced, the controller's kept.
    juce::MemoryBlock withComponent(const juce::MemoryBlock& componentState) const
    {
        juce::XmlElement copy(*hostXml);
        auto* element = copy.getChildByName("IComponent");
        element->deleteAllChildElements();
        element->addTextElement(componentState.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary(copy, result);
        return result;
    }
};

// What a host stores for the instance.
inline juce::MemoryBlock hostState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation(state);
    return state;
}

// Hands the state over on a thread with a host main thread's stack. The hosting locks the
// message manager for a state call, so that thread is made the message thread for the call
// while the test thread waits for it. False when the thread could not be started or the call
// threw.
[[nodiscard]] inline bool setStateOnHostStack(juce::AudioPluginInstance& instance,
                                              const juce::MemoryBlock& state)
{
    auto* messages = juce::MessageManager::getInstance();
    const bool ran = runWithStackSize(windowsMainThreadStack,
                                      [&]
                                      {
                                          messages->setCurrentThreadAsMessageThread();
                                          instance.setStateInformation(state.getData(), (int)state.getSize());
                                      });
    messages->setCurrentThreadAsMessageThread();
    return ran;
}

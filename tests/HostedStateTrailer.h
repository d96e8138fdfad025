#pragma once

// The section the framework's VST3 client appends to the processor's block when it saves
// the component state: an int64 0, a stored tree holding "Bypass", the tree's size as an
// int64 and the 15 characters "JUCEPrivateData". The cases hand the client component
// streams ending in such sections, sound and damaged, and check what it takes from them.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedComponentState.h"
#include "SmallStackThread.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace trailer
{
inline constexpr char magic[] = "JUCEPrivateData";
inline constexpr size_t magicBytes = sizeof(magic) - 1;
// The magic, the tree's size and the int64 before the tree.
inline constexpr size_t sectionOverhead = magicBytes + 2 * sizeof(juce::int64);

// A component stream the client saved, split where its section starts.
struct SavedStream
{
    juce::MemoryBlock processorBlock, privateTree;

    explicit SavedStream(const juce::MemoryBlock& component)
    {
        const auto* bytes = static_cast<const char*>(component.getData());
        const auto size = component.getSize();
        if (size < sectionOverhead || std::memcmp(bytes + size - magicBytes, magic, magicBytes) != 0)
            return;
        const auto treeSize = (size_t)juce::ByteOrder::littleEndianInt64(bytes + size - magicBytes - 8);
        if (treeSize > size - sectionOverhead)
            return;
        const auto treeStart = size - magicBytes - 8 - treeSize;
        processorBlock.append(bytes, treeStart - 8);
        privateTree.append(bytes + treeStart, treeSize);
    }
};

inline juce::MemoryBlock section(const juce::MemoryBlock& tree, uint64_t sizeField)
{
    juce::MemoryOutputStream out;
    out.writeInt64(0);
    out << tree;
    out.writeInt64((juce::int64)sizeField);
    out.write(magic, magicBytes);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock section(const juce::MemoryBlock& tree)
{
    return section(tree, tree.getSize());
}

inline juce::MemoryBlock operator+(juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    first.append(second.getData(), second.getSize());
    return first;
}

// A stored tree as ValueTree::writeToStream lays it out, written field by field so that
// counts can claim more than the bytes hold.
struct Tree
{
    juce::MemoryOutputStream out;

    Tree& type(const char* name)
    {
        out.writeString(name);
        return *this;
    }
    Tree& count(int number)
    {
        out.writeCompressedInt(number);
        return *this;
    }
    Tree& property(const char* name, const juce::var& value)
    {
        out.writeString(name);
        value.writeToStream(out);
        return *this;
    }
    // A property whose value is only its byte count and kind marker, then `bytes`.
    Tree& rawProperty(const char* name, int numBytes, char marker, const juce::MemoryBlock& bytes = {})
    {
        out.writeString(name);
        out.writeCompressedInt(numBytes);
        out.writeByte(marker);
        out << bytes;
        return *this;
    }
    juce::MemoryBlock bytes() const { return out.getMemoryBlock(); }
};

inline juce::MemoryBlock compressedInt(int number)
{
    juce::MemoryOutputStream out;
    out.writeCompressedInt(number);
    return out.getMemoryBlock();
}

constexpr char arrayMarker = 7, falseMarker = 3;

// The streams the client saved after the same processor state, with its bypass on and off.
struct Saved
{
    juce::MemoryBlock bypassOn, bypassOff;
};

// What the client takes from a stream: the processor state saved with it or the one
// before, and the bypass the stream holds or the one before.
enum class Processor
{
    before,
    saved
};
enum class Bypass
{
    before,
    off,
    on
};

struct Case
{
    const char* name;
    std::function<juce::MemoryBlock(const Saved&)> stream;
    bool bypassedBefore;
    Processor processor;
    Bypass bypass;
};

inline void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

inline juce::MemoryBlock processorBlock(const Saved& saved)
{
    return SavedStream(saved.bypassOn).processorBlock;
}

inline juce::MemoryBlock treeWithBypassOn(const Saved& saved)
{
    return SavedStream(saved.bypassOn).privateTree;
}

// A tree nested 60,000 deep, about 300 KB.
inline juce::MemoryBlock deepTree()
{
    Tree tree;
    tree.type(magic).count(1).property("Bypass", true).count(1);
    for (int level = 0; level < 60000; ++level)
        tree.type("N").count(0).count(1);
    return tree.type("N").count(0).count(0).bytes();
}

// About 1 KB of properties under a count of 2^31-1.
inline juce::MemoryBlock hugePropertyCount()
{
    Tree tree;
    tree.type(magic).count(0x7fffffff).property("Bypass", true);
    while (tree.out.getDataSize() < 1000)
        tree.property("p", {});
    return tree.bytes();
}

// An array whose byte count holds nothing but its element count, before or after the bypass.
inline juce::MemoryBlock hugeArrayCount(int elements, bool arrayFirst)
{
    const auto count = compressedInt(elements);
    Tree tree;
    tree.type(magic).count(2);
    if (arrayFirst)
        tree.rawProperty("List", 1 + (int)count.getSize(), arrayMarker, count);
    tree.property("Bypass", true);
    if (!arrayFirst)
        tree.rawProperty("List", 1 + (int)count.getSize(), arrayMarker, count);
    return tree.count(0).bytes();
}

// A value whose byte count runs past the end of the tree.
inline juce::MemoryBlock valuePastTheTree()
{
    return Tree().type(magic).count(1).rawProperty("Bypass", 200, falseMarker).count(0).bytes();
}

inline juce::MemoryBlock bypassAs(const juce::var& value)
{
    return Tree().type(magic).count(1).property("Bypass", value).count(0).bytes();
}

// The size field and the magic fit, the int64 before the tree does not.
inline juce::MemoryBlock shorterThanASection()
{
    juce::MemoryOutputStream out;
    out.write("unknown", 7);
    out.writeInt64(7);
    out.write(magic, magicBytes);
    return out.getMemoryBlock();
}

inline std::vector<Case> cases()
{
    // A sound processor block, then the section with its size field replaced.
    const auto sizeField = [](uint64_t field)
    {
        return [=](const Saved& saved)
        { return processorBlock(saved) + section(treeWithBypassOn(saved), field); };
    };
    const auto oneBytePastTheBlock = [](const Saved& saved)
    {
        const auto block = processorBlock(saved);
        const auto tree = treeWithBypassOn(saved);
        return block + section(tree, block.getSize() + tree.getSize() + 1);
    };
    // The section alone, as the client saves an empty processor block: its size fills the room.
    const auto sectionAlone = [](const Saved& saved) { return section(treeWithBypassOn(saved)); };
    // A sound processor block, then a section holding `tree`.
    const auto withTree = [](juce::MemoryBlock tree)
    { return [=](const Saved& saved) { return processorBlock(saved) + section(tree); }; };
    const auto ownStream = [](bool on)
    { return [=](const Saved& saved) { return on ? saved.bypassOn : saved.bypassOff; }; };
    const auto alone = [](juce::MemoryBlock block) { return [=](const Saved&) { return block; }; };

    // Where the bypass is to stay, it starts where a wrong read would move it from: on where
    // a tree read from the wrong place would turn it off, off where the tree holds it on.
    using P = Processor;
    using B = Bypass;
    return {
        {"OwnSectionBypassOn", ownStream(true), false, P::saved, B::on},
        {"OwnSectionBypassOff", ownStream(false), true, P::saved, B::off},
        {"SizeFieldAllOnes", sizeField(~uint64_t{0}), true, P::saved, B::before},
        {"SizeFieldTopBit", sizeField(uint64_t{1} << 63), true, P::saved, B::before},
        {"SizeFieldTopBitAndATreeSize", sizeField((uint64_t{1} << 63) + 30), true, P::saved, B::before},
        {"SizeFieldNegative", sizeField((uint64_t)-16), true, P::saved, B::before},
        {"SizeFieldOneBytePastTheBlock", oneBytePastTheBlock, true, P::saved, B::before},
        {"SizeFieldFillingTheBlock", sectionAlone, false, P::before, B::on},
        {"ShorterThanASection", alone(shorterThanASection()), true, P::before, B::before},
        {"DeepTree", withTree(deepTree()), false, P::saved, B::before},
        {"HugePropertyCount", withTree(hugePropertyCount()), false, P::saved, B::before},
        {"HugeArrayCount", withTree(hugeArrayCount(1 << 27, false)), false, P::saved, B::on},
        {"HugestArrayCount", withTree(hugeArrayCount(0x7fffffff, true)), false, P::saved, B::on},
        {"ValuePastTheTree", withTree(valuePastTheTree()), true, P::saved, B::before},
        // Values the client does not write, taken as it always took them.
        {"BypassAsAnInt", withTree(bypassAs(1)), false, P::saved, B::on},
        {"BypassAsText", withTree(bypassAs("yes")), false, P::saved, B::on},
        {"BypassMissing", withTree(Tree().type(magic).count(0).count(0).bytes()), true, P::saved, B::off},
    };
}

inline std::vector<Case> cases(std::initializer_list<std::string> names)
{
    std::vector<Case> chosen;
    for (const auto& row : cases())
        if (std::find(names.begin(), names.end(), row.name) != names.end())
            chosen.push_back(row);
    return chosen;
}

inline void renderBlock(juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    buffer.clear();
    instance.processBlock(buffer, midi);
}

// The client's bypass as the host sets it; the processor takes it with the next block.
inline void setBypass(juce::AudioPluginInstance& instance, bool on)
{
    instance.getParameters().getLast()->setValueNotifyingHost(on ? 1.0f : 0.0f);
    renderBlock(instance);
}

// The bypass the client itself stores, read from the section of its saved stream.
inline std::optional<bool> storedBypass(juce::AudioPluginInstance& instance)
{
    const auto tree = SavedStream(ComponentState(hostState(instance)).component).privateTree;
    const auto privateData = juce::ValueTree::readFromData(tree.getData(), tree.getSize());
    if (!privateData.hasProperty("Bypass"))
        return {};
    return (bool)privateData.getProperty("Bypass");
}

// The processor's parameters as the host sees them: all but the client's bypass.
inline std::vector<float> processorValues(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    const auto& parameters = instance.getParameters();
    for (int i = 0; i < parameters.size() - 1; ++i)
        values.push_back(parameters[i]->getValue());
    return values;
}

// Gives the case's stream to the instance's component, as a host restoring its state does,
// and checks the processor state and the bypass it leaves.
inline void check(juce::AudioPluginInstance& instance, const Case& row)
{
    instance.prepareToPlay(48000.0, 512);
    auto* bypass = instance.getParameters().getLast();
    ASSERT_EQ(bypass->getName(64).toStdString(), "Bypass");

    // A processor state of its own, saved with the bypass on and off.
    const ComponentState fresh(hostState(instance));
    auto text = fresh.processorText();
    const std::string defaultGain = "id=\"gain\" value=\"0.5\"";
    ASSERT_NE(text.find(defaultGain), std::string::npos) << text;
    text.replace(text.find(defaultGain), defaultGain.size(), "id=\"gain\" value=\"0.25\"");
    const auto other = fresh.withProcessorText(text);
    instance.setStateInformation(other.getData(), (int)other.getSize());
    setBypass(instance, true);
    const ComponentState savedOn(hostState(instance));
    setBypass(instance, false);
    const ComponentState savedOff(hostState(instance));
    const auto otherValues = processorValues(instance);

    // Back to the fresh processor state, with the bypass the case starts from.
    const auto initial = fresh.withProcessorText(fresh.processorText());
    instance.setStateInformation(initial.getData(), (int)initial.getSize());
    setBypass(instance, row.bypassedBefore);
    const auto before = processorValues(instance);
    ASSERT_NE(before, otherValues);
    ASSERT_EQ(storedBypass(instance), row.bypassedBefore);

    const auto stream = row.stream({savedOn.component, savedOff.component});
    ASSERT_TRUE(setStateOnHostStack(instance, fresh.withComponent(stream)));
    renderBlock(instance);

    const auto saved = row.processor == Processor::saved;
    const auto expectedBypass = row.bypass == Bypass::before ? row.bypassedBefore : row.bypass == Bypass::on;
    EXPECT_EQ(processorValues(instance), saved ? otherValues : before);
    EXPECT_EQ(bypass->getValue(), expectedBypass ? 1.0f : 0.0f);
    EXPECT_EQ(storedBypass(instance), expectedBypass);
    EXPECT_EQ(ComponentState(hostState(instance)).processorText(), (saved ? savedOn : fresh).processorText());

    instance.releaseResources();
}
} // namespace trailer

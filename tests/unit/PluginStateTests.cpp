/*
 * Tests how OrvexAudioProcessor writes and reads its saved state block and preset files. A block
 * is four fixed bytes, a 32-bit length stored low byte first, the XML text, and a closing zero
 * byte. makeBlock builds blocks by hand so the length field and text can be forced to any value.
 * The tests cover the exact bytes a new processor writes, round trips, blocks that must change
 * nothing, accepted variants, number parsing, deep nesting on a small stack, and the StateTree
 * size bounds. Rejected input must leave the tree, every value and the preset name as they were.
 */
#include <gtest/gtest.h>

#include "SmallStackThread.h"
#include "TemporaryHome.h"
#include "presets/StateTree.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// A state block around an XML text; the length field can be forced to any value.
Bytes makeBlock(const std::string& text, std::optional<juce::uint32> lengthField = std::nullopt)
{
    // Without an override the length field is the text's byte count, not counting the closing
    // zero.
    const auto length = lengthField.value_or((juce::uint32)text.size());
    Bytes block{0x56, 0x43, 0x32, 0x21};
    // The length is written low byte first, so 122 becomes 7A 00 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back((unsigned char)((length >> shift) & 0xff));
    block.insert(block.end(), text.begin(), text.end());
    // The closing zero counts in the block's size but not in the length field, so a block is the
    // text length plus 9 bytes.
    block.push_back(0);
    return block;
}

std::string xmlText(const Bytes& block)
{
    // Drops the 8 header bytes and the closing zero, so the block must be at least 9 bytes long.
    return std::string(block.begin() + 8, block.end() - 1);
}

Bytes stateOf(OrvexAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* data = static_cast<const unsigned char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

void restore(OrvexAudioProcessor& processor, const Bytes& block)
{
    processor.setStateInformation(block.data(), (int)block.size());
}

float valueOf(OrvexAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

void setValue(OrvexAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.apvts.getParameter(id);
    // The real value is converted to 0..1 before setting, so the stored value is the one the range
    // maps back to.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
}

// The writer puts this declaration before the root, followed by a single space and no line break.
constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// The entries of a new processor: IDs in character-code order, the values as written,
// and the defaults of the parameter table the written values must stand for.
struct DefaultEntry
{
    const char* id;
    const char* written;
    double tableDefault;
};

// Written values can differ from the table in the last digits, because defaults are held as
// normalised floats. Compare attack's 0.1 with the written 0.09999997913837433.
constexpr DefaultEntry newProcessorEntries[] = {
    {"attack", "0.09999997913837433", 0.1},
    {"cutoff", "20000.0", 20000.0},
    {"decay", "0.2999999821186066", 0.3},
    {"depth", "0.2000000029802322", 0.2},
    {"egrAmount", "0.0", 0.0},
    {"envWarp", "0.0", 0.0},
    {"filterAttack", "0.09999997913837433", 0.1},
    {"filterDecay", "0.300000011920929", 0.3},
    {"filterOverload", "0.0", 0.0},
    {"filterRelease", "0.5", 0.5},
    {"filterSustain", "0.699999988079071", 0.7},
    {"gain", "0.5", 0.5},
    {"girth", "0.0", 0.0},
    {"glideTime", "0.05000000074505806", 0.05},
    {"harmony", "0.0", 0.0},
    {"harmonyQuantize", "0.0", 0.0},
    {"hpCutoff", "35.0", 35.0},
    {"inversion", "0.0", 0.0},
    {"kbTrack", "0.0", 0.0},
    {"release", "0.5000000596046448", 0.5},
    {"res", "1.0", 1.0},
    {"sustain", "0.800000011920929", 0.8},
    {"tilt", "0.0", 0.0},
};

class PluginStateTest : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F(PluginStateTest, NewProcessorWritesTheFullBlock)
{
    OrvexAudioProcessor processor;

    // A new processor writes the preset name Init on the root and every parameter in ID order, all
    // on one line.
    std::string expected = std::string(declaration) + "<PARAMETERS metaLoadedPresetName=\"Init\">";
    for (const auto& entry : newProcessorEntries)
        expected += std::string("<PARAM id=\"") + entry.id + "\" value=\"" + entry.written + "\"/>";
    expected += "</PARAMETERS>";

    juce::MemoryBlock block;
    // The block starts larger than the state and filled, so the final size shows that the writer
    // resizes it.
    block.setSize(4096);
    block.fillWith(0xaa); // earlier content must be replaced, not appended to
    processor.getStateInformation(block);
    const auto* data = static_cast<const unsigned char*>(block.getData());
    const Bytes bytes(data, data + block.getSize());

    // Nine bytes of framing: four fixed bytes, four of length, and the closing zero.
    ASSERT_EQ(bytes.size(), expected.size() + 9);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x56, 0x43, 0x32, 0x21}));
    const juce::uint32 length =
        bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((juce::uint32)bytes[7] << 24);
    EXPECT_EQ(length, bytes.size() - 9);
    EXPECT_EQ(xmlText(bytes), expected);
    EXPECT_EQ(bytes.back(), 0);
}

TEST_F(PluginStateTest, WrittenDefaultsAreTheTableDefaultsInIdOrder)
{
    // 23 entries, one per parameter.
    ASSERT_EQ(std::size(newProcessorEntries), 23u);
    for (size_t i = 0; i < std::size(newProcessorEntries); ++i)
    {
        const auto& entry = newProcessorEntries[i];
        if (i > 0)
            EXPECT_LT(std::strcmp(newProcessorEntries[i - 1].id, entry.id), 0) << entry.id;
        // A relative tolerance: 1e-6 for small defaults, and 0.02 for the cutoff's 20000.
        EXPECT_NEAR(std::stod(entry.written), entry.tableDefault, 1e-6 * std::max(1.0, entry.tableDefault))
            << entry.id;
    }
}

TEST_F(PluginStateTest, ReadsTheSmallestDocumentedBlock)
{
    // 56 43 32 21, 7A 00 00 00, the 122 bytes of text, 00.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS metaLoadedPresetName=\"Init\">"
        "<PARAM id=\"gain\" value=\"0.5\"/></PARAMETERS>";
    // 122 is 0x7A, so byte 4 of the block is 0x7a and the block is 131 bytes.
    ASSERT_EQ(text.size(), 122u);
    const auto block = makeBlock(text);
    ASSERT_EQ(block.size(), 131u);
    ASSERT_EQ(block[4], 0x7a);

    OrvexAudioProcessor processor;
    // gain, res and the name are changed first, so the test shows what the block replaces and what
    // it leaves alone.
    setValue(processor, "gain", 0.9f);
    setValue(processor, "res", 3.0f);
    processor.presetManager.setLoadedPresetName("Other");
    restore(processor, block);

    EXPECT_EQ(valueOf(processor, "gain"), 0.5f);
    EXPECT_EQ(valueOf(processor, "res"), 3.0f); // not in the block: kept
    // The block's name attribute replaces the earlier name.
    EXPECT_EQ(processor.presetManager.currentPresetName, "Init");
}

TEST_F(PluginStateTest, RoundTripThroughASecondProcessor)
{
    OrvexAudioProcessor source;
    // A fixed seed makes the random values the same on every run.
    juce::Random random(1234);
    for (auto* parameter : source.getParameters())
        parameter->setValueNotifyingHost(random.nextFloat());
    // The name holds an ampersand, a non-ASCII character and angle brackets, which must all be
    // escaped in the attribute.
    source.presetManager.setLoadedPresetName(juce::String::fromUTF8("Bass & Lead \xc3\xa9 <1>"));

    const auto saved = stateOf(source);
    const auto text = xmlText(saved);
    EXPECT_NE(text.find("metaLoadedPresetName=\"Bass &amp; Lead &#233; &lt;1&gt;\""), std::string::npos)
        << text;
    // The saved text must contain no line break anywhere.
    EXPECT_EQ(text.find('\n'), std::string::npos);

    OrvexAudioProcessor copy;
    restore(copy, saved);

    EXPECT_EQ(copy.presetManager.currentPresetName, source.presetManager.currentPresetName);
    for (const auto* id : ParameterIDs::all)
        EXPECT_FLOAT_EQ(valueOf(copy, id), valueOf(source, id)) << id;
    // The copy writes the same bytes again, so reading and writing is stable.
    EXPECT_EQ(stateOf(copy), saved);
}

TEST_F(PluginStateTest, BadBlocksChangeNothing)
{
    OrvexAudioProcessor source;
    setValue(source, "cutoff", 440.0f);
    const auto good = stateOf(source);

    // Copies the good block with one byte replaced.
    auto withByte = [&good](size_t index, unsigned char value)
    {
        auto block = good;
        block[index] = value;
        return block;
    };
    // The good text's length, used to build a length field that differs only in its top bit.
    const auto textLength = (juce::uint32)(good.size() - 9);
    const std::string goodText = xmlText(good);

    struct Case
    {
        const char* what;
        Bytes block;
        int sizeOverride; // < 0: the block's own size
        bool nullData;
    };
    // Each case must leave the tree, gain, cutoff and name as they were. They cover a null
    // pointer, counts of 0, -5 and just the 8 header bytes, a wrong magic byte, length fields of
    // zero, with the top bit set or all ones, and cut or broken text. They also cover other roots,
    // invalid or overlong UTF-8, entities from a document type, and a zero byte before the end.
    const Case cases[] = {
        {"null pointer", good, -1, true},
        {"count 0", good, 0, false},
        {"negative count", good, -5, false},
        {"8 bytes", good, 8, false},
        {"wrong magic", withByte(0, 0x57), -1, false},
        {"length 0", makeBlock(goodText, 0u), -1, false},
        {"length with top bit", makeBlock(goodText, 0x80000000u | textLength), -1, false},
        {"length -1", makeBlock(goodText, 0xffffffffu), -1, false},
        {"truncated text", Bytes(good.begin(), good.begin() + (long)good.size() / 2), -1, false},
        {"malformed XML", makeBlock(std::string(declaration) + "<PARAMETERS><PARAM id=\"gain\""), -1, false},
        {"not XML", makeBlock("hello"), -1, false},
        {"empty text", makeBlock("", 1u), -1, false},
        {"other root",
         makeBlock(std::string(declaration) + "<PRESET><PARAM id=\"gain\" value=\"0.1\"/></PRESET>"), -1,
         false},
        {"stray UTF-8 continuation bytes",
         makeBlock("<PARAMETERS><PARAM id=\"gain\" value=\"7\xa3\xa6\"/></PARAMETERS>"), -1, false},
        // Overlong forms of markup characters, which a lenient decoder turns into real markup.
        {"entry opened by a two-byte '<'",
         makeBlock("<PARAMETERS>\xc0\xbcPARAM id=\"gain\" value=\"0.1\"/\xc0\xbe</PARAMETERS>"), -1, false},
        {"entry opened by a three-byte '<'",
         makeBlock("<PARAMETERS>\xe0\x80\xbcPARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>"), -1, false},
        {"entry opened by a four-byte '<'",
         makeBlock("<PARAMETERS>\xf0\x80\x80\xbcPARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>"), -1, false},
        {"quote closed by a two-byte '\"'",
         makeBlock("<PARAMETERS><N v=\"\xc0\xa2/><PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>"), -1,
         false},
        {"surrogate", makeBlock("<PARAMETERS metaLoadedPresetName=\"\xed\xa0\x80\"/>"), -1, false},
        {"beyond U+10FFFF", makeBlock("<PARAMETERS metaLoadedPresetName=\"\xf4\x90\x80\x80\"/>"), -1, false},
        {"cut-off sequence", makeBlock("<PARAMETERS metaLoadedPresetName=\"\xe2\x82\"/>"), -1, false},
        {"entity unknown without a document type",
         makeBlock(
             "<PARAMETERS metaLoadedPresetName=\"&AMP;\"><PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>"),
         -1, false},
        {"entity expanding into markup",
         makeBlock("<!DOCTYPE PARAMETERS [<!ENTITY e \"&#60;B&#62;&#60;?x?&#62;t&#60;/B&#62;\">]>"
                   "<PARAMETERS><PARAM id=\"gain\" value=\"0.1\"/>&e;</PARAMETERS>"),
         -1, false},
        {"entity setting a parameter",
         makeBlock("<!DOCTYPE PARAMETERS [<!ENTITY e \"&#60;PARAM id='gain' value='0.1'/&#62;\">]>"
                   "<PARAMETERS>&e;</PARAMETERS>"),
         -1, false},
        {"document type without entities", makeBlock("<!DOCTYPE PARAMETERS><PARAMETERS/>"), -1, false},
        {"zero byte before the end", makeBlock(std::string("<PARAMETERS>\0</PARAMETERS>", 26)), -1, false},
        {"hexadecimal reference cut off", makeBlock("<PARAMETERS metaLoadedPresetName=\"\">&#x4"), -1, false},
        {"root with a prefix", makeBlock("<X:PARAMETERS><PARAM id=\"gain\" value=\"0.1\"/></X:PARAMETERS>"),
         -1, false},
    };

    for (const auto& c : cases)
    {
        OrvexAudioProcessor processor;
        // Gain at 0.25 and the name Keep are not defaults, so a partly applied restore would show.
        setValue(processor, "gain", 0.25f);
        processor.presetManager.setLoadedPresetName("Keep");
        const auto treeBefore = processor.apvts.copyState();

        // -1 means the block's own size. Other overrides, including 0 and -5, are passed as they
        // are.
        const int size = c.sizeOverride == -1 ? (int)c.block.size() : c.sizeOverride;
        processor.setStateInformation(c.nullData ? nullptr : c.block.data(), size);

        EXPECT_TRUE(processor.apvts.copyState().isEquivalentTo(treeBefore)) << c.what;
        EXPECT_EQ(valueOf(processor, "gain"), 0.25f) << c.what;
        // Cutoff must stay at its default 20000, since blocks built from the good state carry 440.
        EXPECT_EQ(valueOf(processor, "cutoff"), 20000.0f) << c.what;
        EXPECT_EQ(processor.presetManager.currentPresetName, "Keep") << c.what;
    }
}

TEST_F(PluginStateTest, AcceptedBlocks)
{
    struct Case
    {
        const char* what;
        std::string text;
        juce::uint32 lengthField; // 0: the text's length
        const char* expectedName;
        const char* id;
        float expectedValue;
    };
    // Each case names the parameter and value it sets and the name that follows. A missing name
    // attribute keeps the current name, and an empty one gives Init. Out-of-range values are
    // clamped, and IDs that differ in case set nothing.
    const Case cases[] = {
        {"lower-case root",
         "<parameters metaLoadedPresetName=\"Soft\"><PARAM id=\"gain\" value=\"0.1\"/></parameters>", 0,
         "Soft", "gain", 0.1f},
        {"no name attribute", "<PARAMETERS><PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>", 0, "Keep",
         "gain", 0.1f},
        {"empty name",
         "<PARAMETERS metaLoadedPresetName=\"\"><PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>", 0, "Init",
         "gain", 0.1f},
        {"length beyond the data", "<PARAMETERS><PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>", 100000,
         "Keep", "gain", 0.1f},
        {"above the maximum", "<PARAMETERS><PARAM id=\"cutoff\" value=\"99999\"/></PARAMETERS>", 0, "Keep",
         "cutoff", 21000.0f},
        {"far beyond float range", "<PARAMETERS><PARAM id=\"cutoff\" value=\"1e300\"/></PARAMETERS>", 0,
         "Keep", "cutoff", 21000.0f},
        {"below the minimum", "<PARAMETERS><PARAM id=\"cutoff\" value=\"-1e300\"/></PARAMETERS>", 0, "Keep",
         "cutoff", 20.0f},
        {"snapped to its step", "<PARAMETERS><PARAM id=\"kbTrack\" value=\"0.123\"/></PARAMETERS>", 0, "Keep",
         "kbTrack", 0.12f},
        {"integer rounded", "<PARAMETERS><PARAM id=\"inversion\" value=\"3.4\"/></PARAMETERS>", 0, "Keep",
         "inversion", 3.0f},
        {"entry without value: kept", "<PARAMETERS><PARAM id=\"gain\"/></PARAMETERS>", 0, "Keep", "gain",
         0.25f},
        {"id matched with its case", "<PARAMETERS><PARAM id=\"GAIN\" value=\"0.1\"/></PARAMETERS>", 0, "Keep",
         "gain", 0.25f},
        {"instruction inside the root",
         "<PARAMETERS><?x?>text<PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>", 0, "Keep", "gain", 0.1f},
        {"declared in another encoding, read as UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PARAMETERS metaLoadedPresetName=\"\xc3\xa9\">"
         "<PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>",
         0, "\xc3\xa9", "gain", 0.1f},
        {"later duplicate wins",
         "<PARAMETERS><PARAM id=\"gain\" value=\"0.1\"/><PARAM id=\"gain\" value=\"0.7\"/></PARAMETERS>", 0,
         "Keep", "gain", 0.7f},
    };

    for (const auto& c : cases)
    {
        OrvexAudioProcessor processor;
        setValue(processor, "gain", 0.25f);
        processor.presetManager.setLoadedPresetName("Keep");

        // Texts that bring their own declaration are used as they are. Others get the standard
        // declaration added in front.
        const bool declared = c.text.rfind("<?xml", 0) == 0;
        // A length field of 0 in a case means no override, so the text's own length is written.
        restore(processor,
                makeBlock(declared ? c.text : std::string(declaration) + c.text,
                          c.lengthField == 0 ? std::nullopt : std::optional<juce::uint32>(c.lengthField)));

        EXPECT_FLOAT_EQ(valueOf(processor, c.id), c.expectedValue) << c.what;
        EXPECT_EQ(processor.presetManager.currentPresetName, juce::String::fromUTF8(c.expectedName))
            << c.what;
    }
}

TEST_F(PluginStateTest, NonFiniteValueKeepsThatParameter)
{
    // Every text is NaN, infinity, or an overflow such as 1e999. Each must leave cutoff at its
    // earlier 880 while the later gain entry and the name still load.
    for (const char* bad :
         {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "1e99999", "2e3202363070"})
    {
        OrvexAudioProcessor processor;
        setValue(processor, "cutoff", 880.0f);
        const float cutoffBefore = valueOf(processor, "cutoff");

        restore(
            processor,
            makeBlock(std::string("<PARAMETERS metaLoadedPresetName=\"X\"><PARAM id=\"cutoff\" value=\"") +
                      bad + "\"/><PARAM id=\"gain\" value=\"0.125\"/></PARAMETERS>"));

        EXPECT_EQ(valueOf(processor, "cutoff"), cutoffBefore) << bad;
        const float normalised = processor.apvts.getParameter("cutoff")->getValue();
        // The normalised value must stay finite and within 0..1.
        EXPECT_TRUE(std::isfinite(normalised) && normalised >= 0.0f && normalised <= 1.0f) << bad;
        EXPECT_EQ(valueOf(processor, "gain"), 0.125f) << bad;
        EXPECT_EQ(processor.presetManager.currentPresetName, "X") << bad;

        // The next save writes the kept value, not the bad text.
        const auto text = xmlText(stateOf(processor));
        // The next save must not contain the bad text anywhere.
        EXPECT_EQ(text.find(bad), std::string::npos) << bad;
    }
}

TEST_F(PluginStateTest, RestoredTreeKeepsItsOrderAndForeignContent)
{
    OrvexAudioProcessor processor;
    restore(
        processor,
        makeBlock("<PARAMETERS metaLoadedPresetName=\"A\" colour=\"red\">"
                  "<PARAM id=\"tilt\" value=\"0.5\"/><NOTE text=\"hi\"/>"
                  "<PARAM id=\"unknown\" value=\"3\"/><PARAM id=\"attack\" value=\"1.0\"/></PARAMETERS>"));
    // The name is changed after the restore, so the saved root shows the new name beside the kept
    // colour attribute.
    processor.presetManager.setLoadedPresetName("B");

    const auto saved = juce::parseXML(juce::String(xmlText(stateOf(processor))));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getStringAttribute("metaLoadedPresetName"), "B");
    EXPECT_EQ(saved->getStringAttribute("colour"), "red");

    juce::StringArray order;
    for (auto* child : saved->getChildIterator())
        order.add(child->getTagName() + ":" + child->getStringAttribute("id"));

    // The expected order keeps the restored children as they came, the NOTE and the unknown PARAM
    // included. The parameters the block lacked follow in ID order.
    juce::StringArray expected{"PARAM:tilt", "NOTE:", "PARAM:unknown", "PARAM:attack"};
    for (const auto& entry : newProcessorEntries)
        if (juce::String(entry.id) != "tilt" && juce::String(entry.id) != "attack")
            expected.add(juce::String("PARAM:") + entry.id);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(valueOf(processor, "tilt"), 0.5f);
    EXPECT_EQ(valueOf(processor, "attack"), 1.0f);
}

namespace
{
// Joins piece the given number of times, reserving the full length first.
std::string repeated(const std::string& piece, int times)
{
    std::string result;
    result.reserve(piece.size() * (size_t)times);
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

// Each deep case repeats its nesting 200000 times.
constexpr int deepLevels = 200000;

// Deep nesting, plain and hidden where a careless scan would not count it.
std::vector<std::pair<const char*, std::string>> deeplyNestedTrees()
{
    // Every deep case opens a valid root with gain at 0.9, so accepting any of them would change
    // gain.
    const std::string open = std::string(declaration) + "<PARAMETERS metaLoadedPresetName=\"Deep\">"
                                                        "<PARAM id=\"gain\" value=\"0.9\"/>";
    const auto nest = repeated("<N>", deepLevels);
    const auto unnest = repeated("</N>", deepLevels) + "</PARAMETERS>";
    // The comment, CDATA and quoted cases place end tags where a scan that ignores context would
    // see the root close before the nesting begins.
    return {
        {"nested entries", open + repeated("<PARAM id=\"x\">", deepLevels) +
                               repeated("</PARAM>", deepLevels) + "</PARAMETERS>"},
        {"nested, never closed", open + nest},
        {"after a comment holding markup", open + "<!-- </PARAMETERS> -->" + nest + unnest},
        {"after CDATA holding markup", open + "<N><![CDATA[</N></PARAMETERS>]]>" + nest + unnest},
        {"after a quoted end tag", open + "<N v=\"&gt;</N></PARAMETERS>\">" + nest + unnest},
        // The framework's reader skips from an unknown reference to the next ';', past the
        // quote and the end tags, and then reads the nesting.
        {"behind an unknown reference", open + "<N v=\"&q\"/></PARAMETERS>;\">" + nest + unnest},
        {"behind a cut-off character reference", open + "<N v=\"&#1\"/></PARAMETERS>;\">" + nest + unnest},
        // A decoder that takes overlong forms reads these as nested elements.
        {"written with two-byte overlong markup", open + repeated("\xc0\xbcN\xc0\xbe", deepLevels)},
        {"written with three-byte overlong markup", open + repeated("\xe0\x80\xbcN\xe0\x80\xbe", deepLevels)},
        {"written with four-byte overlong markup",
         open + repeated("\xf0\x80\x80\xbcN\xf0\x80\x80\xbe", deepLevels)},
    };
}

// Preset files put two CRLF breaks after the declaration, where the state block has a single
// space.
constexpr const char* presetDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
} // namespace

TEST_F(PluginStateTest, DeeplyNestedBlocksChangeNothingOnASmallStack)
{
    OrvexAudioProcessor processor;
    setValue(processor, "gain", 0.25f);
    processor.presetManager.setLoadedPresetName("Keep");
    const auto treeBefore = processor.apvts.copyState();

    // One processor is reused across cases, so each case must leave it equal to treeBefore.
    for (const auto& [what, text] : deeplyNestedTrees())
    {
        const auto block = makeBlock(text);
        // A crash here is the framework's recursive reader running out of stack.
        ASSERT_TRUE(runWithStackSize(windowsMainThreadStack, [&] { restore(processor, block); })) << what;

        EXPECT_TRUE(processor.apvts.copyState().isEquivalentTo(treeBefore)) << what;
        EXPECT_EQ(valueOf(processor, "gain"), 0.25f) << what;
        EXPECT_EQ(processor.presetManager.currentPresetName, "Keep") << what;
    }
}

TEST_F(PluginStateTest, DeeplyNestedPresetIsRefusedOnASmallStack)
{
    OrvexAudioProcessor processor;
    auto& manager = processor.presetManager;
    setValue(processor, "gain", 0.25f);
    // Each deep text is written to this preset file and then loaded through loadPreset(0).
    const auto file = manager.presetFolder.getChildFile("Deep.orvex");

    for (const auto& [what, text] : deeplyNestedTrees())
    {
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
        const auto treeBefore = processor.apvts.copyState();

        bool loaded = true;
        ASSERT_TRUE(runWithStackSize(windowsMainThreadStack, [&] { loaded = manager.loadPreset(0); }))
            << what;

        // The load must report failure and leave the tree, gain and the Init name unchanged.
        EXPECT_FALSE(loaded) << what;
        EXPECT_TRUE(processor.apvts.copyState().isEquivalentTo(treeBefore)) << what;
        EXPECT_EQ(valueOf(processor, "gain"), 0.25f) << what;
        EXPECT_EQ(manager.currentPresetName, "Init") << what;
    }
}

TEST_F(PluginStateTest, MarkupAHandEditedFileMayHold)
{
    // Everything the product writes, and the usual things a hand-edited file holds.
    const std::string entry = "<PARAM id=\"gain\" value=\"0.1\"/>";
    struct Case
    {
        const char* what;
        std::string body; // inside the root
    };
    // Each body sits inside the root. Every case must still set gain to 0.1 and the name to A.
    const Case cases[] = {
        {"empty entry with blanks", "<PARAM id=\"gain\" value=\"0.1\" />"},
        {"single quotes", "<PARAM id='gain' value='0.1'/>"},
        {"blanks around '='", "<PARAM id = \"gain\"\r\n\tvalue= \"0.1\"/>"},
        {"references of every kind", "<NOTE t=\"&lt;&gt;&amp;&quot;&apos;&#233;&#x4E2d;\"/>" + entry},
        {"a literal '>' in a value", "<NOTE t=\"a > b\"/>" + entry},
        {"comments with markup", "<!-- <PARAM id=\"gain\" value=\"0.7\"/> & -->" + entry + "<!---->"},
        {"CDATA with markup", "<NOTE><![CDATA[<a><b>&]]></NOTE>" + entry},
        {"text with references", "some &amp; text" + entry + " &#10;"},
        {"foreign content a few levels deep", "<A><B><C><D x=\"1\">text</D></C></B></A>" + entry},
        {"entry written open and closed", "<PARAM id=\"gain\" value=\"0.1\"></PARAM>"},
    };

    for (const auto& c : cases)
    {
        // Each body is tried twice: in a one-line text like the writer's, and in a preset-style
        // text with CRLF breaks, a leading comment and indentation.
        for (const auto& text :
             {std::string(declaration) + "<PARAMETERS metaLoadedPresetName=\"A\">" + c.body + "</PARAMETERS>",
              std::string(presetDeclaration) +
                  "<!-- saved by hand -->\r\n<PARAMETERS metaLoadedPresetName=\"A\">\r\n  " + c.body +
                  "\r\n</PARAMETERS>\r\n"})
        {
            OrvexAudioProcessor processor;
            setValue(processor, "gain", 0.25f);
            restore(processor, makeBlock(text));
            EXPECT_FLOAT_EQ(valueOf(processor, "gain"), 0.1f) << c.what << "\n" << text;
            EXPECT_EQ(processor.presetManager.currentPresetName, "A") << c.what;
        }
    }
}

TEST_F(PluginStateTest, OnlyWholeDecimalNumbersAreRead)
{
    // "res" runs linearly from 0 to 4; it stands at 3 before every restore.
    constexpr float before = 3.0f;
    struct Case
    {
        const char* text;
        float expected;                  // `before` when the text is no number
        const char* attribute = "value"; // nullptr: the entry has no attribute besides its id
    };
    // Accepted texts are ASCII decimal numbers: optionally signed, possibly with leading zeros or
    // a bare leading or trailing point, an exponent, and surrounding spaces, tabs or line breaks.
    // They are then clamped to 0..4, so 007 gives 4. Hex, a repeated point or sign, trailing
    // characters, comma decimals, other scripts' digits, NaN, infinity and the huge exponents
    // shown leave res at 3.
    const Case cases[] = {
        // As the framework writes numbers, and what a hand-edited file may hold.
        {"0.5", 0.5f},
        {"2.0", 2.0f},
        {"-0.25", 0.0f},
        {"1e-05", 1e-05f},
        {"2.5e-1", 0.25f},
        {"1E+00", 1.0f},
        {"0.09999997913837433", 0.09999997913837433f},
        {"+1.5", 1.5f},
        {"007", 4.0f},
        {".5", 0.5f},
        {"2.", 2.0f},
        {" 1.5 ", 1.5f},
        {"\t1.5\r\n", 1.5f},
        {"1e00000000000000000000", 1.0f},
        // Finite but out of range: clamped.
        {"20000.0", 4.0f},
        {"1e39", 4.0f},
        {"-5", 0.0f},
        {"1e-400", 0.0f},
        // No number.
        {"", before},
        {" ", before},
        {"abc", before},
        {"0x10", before},
        {"1.5.3", before},
        {"--2", before},
        {"+-1", before},
        {"-", before},
        {".", before},
        {"e5", before},
        {"1e", before},
        {"1e+", before},
        {"1.5abc", before},
        {"1 5", before},
        {"0,5", before},
        {"2;", before},
        {"\xd9\xa1", before},  // a digit of another script
        {"1\xc2\xa0", before}, // followed by a no-break space
        {"nan", before},
        {"-inf", before},
        {"Infinity", before},
        {"1e99999", before}, // an exponent longer than any value needs
        {"1e-99999", before},
        // No value at all: the framework would give the default.
        {"", before, nullptr},
        {"3.0000", before, "base64:value"},
        {"-5.AAAA", before, "base64:value"},
    };

    for (const auto& c : cases)
    {
        // A null attribute gives an entry with only its id. The base64 cases store the text under
        // another attribute, so res has no plain value.
        const auto entry = c.attribute == nullptr
                               ? std::string("<PARAM id=\"res\"/>")
                               : std::string("<PARAM id=\"res\" ") + c.attribute + "=\"" + c.text + "\"/>";
        const std::string body = entry + "<PARAM id=\"gain\" value=\"0.125\"/>";

        OrvexAudioProcessor processor;
        setValue(processor, "res", before);
        restore(processor, makeBlock(std::string(declaration) + "<PARAMETERS>" + body + "</PARAMETERS>"));
        EXPECT_FLOAT_EQ(valueOf(processor, "res"), c.expected) << "state: [" << c.text << "]";
        EXPECT_EQ(valueOf(processor, "gain"), 0.125f) << "state: [" << c.text << "]";

        // The next save writes the value the parameter took.
        const auto saved = juce::parseXML(juce::String(xmlText(stateOf(processor))));
        ASSERT_NE(saved, nullptr) << entry;
        const auto* written = saved->getChildByAttribute("id", "res");
        ASSERT_NE(written, nullptr) << entry;
        EXPECT_TRUE(written->hasAttribute("value")) << entry;
        // The saved value must be the one the parameter took, whether the text was read or
        // ignored.
        EXPECT_FLOAT_EQ((float)written->getDoubleAttribute("value"), c.expected) << entry;

        // The same body is then loaded from a preset file and must give the same result. res and
        // gain are reset first, so the load is visible.
        setValue(processor, "res", before);
        setValue(processor, "gain", 0.5f);
        const auto file = processor.presetManager.presetFolder.getChildFile("Case.orvex");
        const auto preset =
            std::string(presetDeclaration) + "<PARAMETERS>\r\n  " + body + "\r\n</PARAMETERS>\r\n";
        ASSERT_TRUE(file.replaceWithData(preset.data(), preset.size()));
        EXPECT_TRUE(processor.presetManager.loadPreset(0)) << "preset: [" << c.text << "]";
        EXPECT_FLOAT_EQ(valueOf(processor, "res"), c.expected) << "preset: [" << c.text << "]";
        EXPECT_EQ(valueOf(processor, "gain"), 0.125f) << "preset: [" << c.text << "]";
    }
}

TEST_F(PluginStateTest, OnlyParamEntriesSetParameters)
{
    struct Case
    {
        const char* what;
        const char* children;
        float gain;
    };
    constexpr float before = 0.25f;
    // Only elements tagged exactly PARAM set parameters. A NOTE with the same id and value, or a
    // lower-case param, is ignored wherever it stands, even when its value is bad.
    const Case cases[] = {
        {"note before the entry", "<NOTE id=\"gain\" value=\"0.9\"/><PARAM id=\"gain\" value=\"0.5\"/>",
         0.5f},
        {"note after the entry", "<PARAM id=\"gain\" value=\"0.5\"/><NOTE id=\"gain\" value=\"0.9\"/>", 0.5f},
        {"note without an entry", "<NOTE id=\"gain\" value=\"0.9\"/>", before},
        {"note without a value", "<PARAM id=\"gain\" value=\"0.5\"/><NOTE id=\"gain\"/>", 0.5f},
        {"entry in lower case", "<param id=\"gain\" value=\"0.9\"/>", before},
        {"note with a bad value", "<NOTE id=\"gain\" value=\"nan\"/><PARAM id=\"gain\" value=\"0.5\"/>",
         0.5f},
    };

    for (const auto& c : cases)
    {
        const auto text = std::string(declaration) + "<PARAMETERS metaLoadedPresetName=\"A\">" + c.children +
                          "<PARAM id=\"tilt\" value=\"0.5\"/></PARAMETERS>";

        // The state restore and the preset load share the rule.
        for (const bool fromPreset : {false, true})
        {
            OrvexAudioProcessor processor;
            setValue(processor, "gain", before);
            if (fromPreset)
            {
                const auto file = processor.presetManager.presetFolder.getChildFile("A.orvex");
                ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
                ASSERT_TRUE(processor.presetManager.loadPreset(0)) << c.what;
            }
            else
            {
                restore(processor, makeBlock(text));
            }
            const auto where = std::string(c.what) + (fromPreset ? " (preset)" : " (state)");
            EXPECT_FLOAT_EQ(valueOf(processor, "gain"), c.gain) << where;
            EXPECT_FLOAT_EQ(valueOf(processor, "tilt"), 0.5f) << where;

            // Moving the parameter afterwards leaves the note alone, and the note is written
            // back as it was stored, in its place.
            setValue(processor, "gain", 0.75f);
            const auto saved = juce::parseXML(juce::String(xmlText(stateOf(processor))));
            ASSERT_NE(saved, nullptr) << where;
            const auto stored = juce::parseXML(juce::String(text));
            const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
            // Children are matched by index, so each non-PARAM child must keep its position in the
            // saved tree.
            for (int i = 0; i < stored->getNumChildElements(); ++i)
            {
                const auto* original = stored->getChildElement(i);
                if (original->getTagName() == "PARAM")
                    continue;
                const auto* written = saved->getChildElement(i);
                ASSERT_NE(written, nullptr) << where;
                EXPECT_EQ(written->toString(format), original->toString(format)) << where << ": child " << i;
            }

            // Exactly one PARAM entry for gain, holding the live value.
            int gainEntries = 0;
            for (auto* child : saved->getChildIterator())
                if (child->getTagName() == "PARAM" && child->getStringAttribute("id") == "gain")
                {
                    ++gainEntries;
                    EXPECT_FLOAT_EQ((float)child->getDoubleAttribute("value"), 0.75f) << where;
                }
            // Moving gain updates its single PARAM entry rather than adding one.
            EXPECT_EQ(gainEntries, 1) << where;
        }
    }
}

namespace
{
// A stored state with foreign content inserted: into the root's start tag (attributes) or
// before its end tag (children).
struct Shape
{
    std::string rootAttributes;
    std::string children;
};

// Builds a full stored state with gain at 0.1 and the other entries as a new processor writes
// them. The flags drop the name attribute or the cutoff entry, shrinking the tree by one attribute
// or one element.
std::string storedStateWith(const Shape& shape, bool withPresetName = true, bool withCutoff = true)
{
    std::string text = "<PARAMETERS";
    if (withPresetName)
        text += " metaLoadedPresetName=\"Shaped\"";
    text += shape.rootAttributes + ">";
    for (const auto& entry : newProcessorEntries)
        if (withCutoff || std::strcmp(entry.id, "cutoff") != 0)
            text += std::string("<PARAM id=\"") + entry.id + "\" value=\"" +
                    (std::strcmp(entry.id, "gain") == 0 ? "0.1" : entry.written) + "\"/>";
    return text + shape.children + "</PARAMETERS>";
}

// Makes count empty attributes named prefix plus an index, so 3 gives a0="" a1="" a2="", each with
// a leading space.
std::string attributes(int count, const std::string& prefix = " a")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += prefix + std::to_string(i) + "=\"\"";
    return text;
}

// The root and its 23 entries.
constexpr int productElements = 1 + (int)std::size(newProcessorEntries);
} // namespace

TEST_F(PluginStateTest, BoundsOfAStoredTree)
{
    using StateTree::maxAttributesPerElement;
    using StateTree::maxDepth;
    using StateTree::maxElements;
    using StateTree::maxNameOrValueBytes;
    using StateTree::maxTextBytes;

    // levels nested N elements, all opened and then all closed.
    const auto nested = [](int levels) { return repeated("<N>", levels) + repeated("</N>", levels); };
    const auto longValue = [](size_t bytes) { return "<F v=\"" + std::string(bytes, 'v') + "\"/>"; };
    const auto longName = [](size_t bytes)
    {
        const std::string name(bytes, 'n');
        return "<" + name + "></" + name + ">";
    };
    // A comment that brings the whole text, declaration included, to the given size.
    const auto paddedTo = [](size_t bytes)
    {
        const auto bare = std::string(declaration) + storedStateWith(Shape{});
        // The 7 subtracted bytes are the comment's own markup, "<!--" and "-->", so the whole text
        // comes to exactly bytes.
        return std::string(declaration) +
               storedStateWith(Shape{{}, "<!--" + std::string(bytes - bare.size() - 7, 'p') + "-->"});
    };
    // Values that the framework's writer stores six times longer ("&quot;"), in elements of
    // as many bytes as a value may hold.
    const auto quotes = [](int elements)
    { return repeated("<F v='" + std::string(maxNameOrValueBytes, '"') + "'/>", elements); };

    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    // The root and its 23 entries use productElements of maxElements. Nesting maxDepth - 1 under
    // the root reaches maxDepth. The name attribute takes one of the root's
    // maxAttributesPerElement. The last four cases fit when read but grow when written back,
    // because a missing entry or name is restored and each '"' becomes six bytes. So 60 such
    // values pass the text bound and 40 do not.
    const Case cases[] = {
        {"elements at the bound", storedStateWith(Shape{{}, repeated("<F/>", maxElements - productElements)}),
         true},
        {"one element more", storedStateWith(Shape{{}, repeated("<F/>", maxElements - productElements + 1)}),
         false},
        {"nesting at the bound", storedStateWith(Shape{{}, nested(maxDepth - 1)}), true},
        {"one level more", storedStateWith(Shape{{}, nested(maxDepth)}), false},
        {"root attributes at the bound", storedStateWith(Shape{attributes(maxAttributesPerElement - 1), {}}),
         true},
        {"one root attribute more", storedStateWith(Shape{attributes(maxAttributesPerElement), {}}), false},
        {"child attributes at the bound",
         storedStateWith(Shape{{}, "<F" + attributes(maxAttributesPerElement) + "/>"}), true},
        {"one child attribute more",
         storedStateWith(Shape{{}, "<F" + attributes(maxAttributesPerElement + 1) + "/>"}), false},
        {"value at the bound", storedStateWith(Shape{{}, longValue(maxNameOrValueBytes)}), true},
        {"value one byte longer", storedStateWith(Shape{{}, longValue(maxNameOrValueBytes + 1)}), false},
        {"name at the bound", storedStateWith(Shape{{}, longName(maxNameOrValueBytes)}), true},
        {"name one byte longer", storedStateWith(Shape{{}, longName(maxNameOrValueBytes + 1)}), false},
        {"text at the bound", paddedTo(maxTextBytes), true},
        {"text one byte longer", paddedTo(maxTextBytes + 1), false},
        // Within every bound as read, but not as it would be stored again.
        {"elements at the bound, one entry missing",
         storedStateWith(Shape{{}, repeated("<F/>", maxElements - productElements + 1)}, true, false), false},
        {"root attributes at the bound without a name",
         storedStateWith(Shape{attributes(maxAttributesPerElement), {}}, false), false},
        {"values that grow past the text bound when written", storedStateWith(Shape{{}, quotes(60)}), false},
        {"values that grow within it", storedStateWith(Shape{{}, quotes(40)}), true},
    };

    for (const auto& c : cases)
    {
        // Padded texts already start with the declaration. The others get it added.
        const auto text = c.text.rfind("<?xml", 0) == 0 ? c.text : std::string(declaration) + c.text;
        OrvexAudioProcessor processor;
        setValue(processor, "gain", 0.25f);
        processor.presetManager.setLoadedPresetName("Keep");
        const auto treeBefore = processor.apvts.copyState();

        restore(processor, makeBlock(text));

        if (!c.accepted)
        {
            // A rejected text leaves the tree, gain and the name unchanged.
            EXPECT_TRUE(processor.apvts.copyState().isEquivalentTo(treeBefore)) << c.what;
            EXPECT_EQ(valueOf(processor, "gain"), 0.25f) << c.what;
            EXPECT_EQ(processor.presetManager.currentPresetName, "Keep") << c.what;
            continue;
        }

        EXPECT_FLOAT_EQ(valueOf(processor, "gain"), 0.1f) << c.what;
        // What the host is handed back restores again, to the same state.
        const auto saved = stateOf(processor);
        OrvexAudioProcessor copy;
        restore(copy, saved);
        EXPECT_FLOAT_EQ(valueOf(copy, "gain"), 0.1f) << c.what;
        // The copy writes the same bytes, so an accepted tree at its bounds still saves within
        // them.
        EXPECT_EQ(stateOf(copy), saved) << c.what;
    }
}

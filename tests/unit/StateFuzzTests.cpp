#include <gtest/gtest.h>

#include "Sanitizers.h"
#include "SmallStackThread.h"
#include "TemporaryHome.h"
#include "presets/StateTree.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Random damage to a valid state block and a valid preset file: whatever arrives, the
// processor neither crashes nor hangs, and every parameter stays a finite value in range.

namespace
{
using Bytes = std::vector<unsigned char>;

// Fragments that reach the parser's and the value reader's less travelled paths.
const char* const fragments[] = {
    "nan",
    "inf",
    "-inf",
    "1e39",
    "-1e309",
    "1e-320",
    "&#0;",
    "&#xFFFFFFFF;",
    "&#55296;",
    "&amp",
    "&unknown;",
    "<!DOCTYPE PARAMETERS [<!ENTITY a \"&a;&a;\">]>",
    "<!ENTITY b \"&b;\">",
    "&a;",
    "<![CDATA[",
    "]]>",
    "<!--",
    "-->",
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
    "\xff\xfe",
    "\xef\xbb\xbf",
    "\xf0",
    "\xc3",
    "\x80",
    "\xf4\x90\x80\x80",
    "<",
    ">",
    "\"",
    "'",
    "/>",
    "=",
    "<PARAM id=\"gain\" value=\"nan\"/>",
    "<PARAM id=\"cutoff\" value=\"1e39\"/>",
    "<PARAM id=\"inversion\" value=\"-7\"/>",
    "<PARAM id=\"harmonyQuantize\" value=\"2\"/>",
    "<PARAM/>",
    "<PARAMETERS>",
    "</PARAMETERS>",
    "<parameters metaLoadedPresetName=\"\">",
    " metaLoadedPresetName=\"x\"",
    "<<<<<<<<<<<<<<<<",
    "<?",
    "?>",
    "<?x?>",
};

void insertFragment(Bytes& bytes, juce::Random& random)
{
    const std::string fragment = fragments[random.nextInt((int)std::size(fragments))];
    const auto at = bytes.begin() + random.nextInt((int)bytes.size() + 1);
    bytes.insert(at, fragment.begin(), fragment.end());
}

// Value texts that are no numbers, or numbers the reader must clamp.
const char* const values[] = {"",  " ",   "abc", "0x10", "1.5.3", "--2", "+-1",  "1e",      "1e+",  ".",
                              "-", "0,5", "1 5", "0.5x", "e5",    "nan", "-inf", "1e99999", "1e39", "-5"};

// Element openings that nest: a few levels, or enough to exhaust a 1 MiB stack in a
// recursive reader. Sometimes closed again, so the rest of the tree stays well-formed.
void insertNesting(Bytes& bytes, juce::Random& random)
{
    static const std::pair<const char*, const char*> tags[] = {
        {"<N>", "</N>"}, {"<PARAM id='gain'>", "</PARAM>"}, {"<a b='&gt;'>", "</a>"}};
    const auto& [open, close] = tags[random.nextInt((int)std::size(tags))];
    const int depth = random.nextInt(4) != 0 ? 1 + random.nextInt(20) : 2000 + random.nextInt(2000);

    std::string nesting;
    for (int i = 0; i < depth; ++i)
        nesting += open;
    if (random.nextBool())
        for (int i = 0; i < depth; ++i)
            nesting += close;
    bytes.insert(bytes.begin() + random.nextInt((int)bytes.size() + 1), nesting.begin(), nesting.end());
}

// Replaces the text of one stored value.
void replaceValue(Bytes& bytes, juce::Random& random)
{
    static const std::string marker = "value=\"";
    std::vector<size_t> starts;
    for (auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), marker.begin(), marker.end()))
        starts.push_back((size_t)(at - bytes.begin()) + marker.size());
    if (starts.empty())
        return;

    const auto start = bytes.begin() + (long)starts[(size_t)random.nextInt((int)starts.size())];
    const auto end = std::find(start, bytes.end(), '"');
    const std::string value = values[random.nextInt((int)std::size(values))];
    bytes.insert(bytes.erase(start, end), value.begin(), value.end());
}

void mutateOnce(Bytes& bytes, juce::Random& random)
{
    switch (random.nextInt(8))
    {
    case 0: // bit flips
        for (int i = 0, n = 1 + random.nextInt(8); i < n && !bytes.empty(); ++i)
            bytes[(size_t)random.nextInt((int)bytes.size())] ^= (unsigned char)(1 << random.nextInt(8));
        break;
    case 1: // truncation
        bytes.resize((size_t)random.nextInt((int)bytes.size() + 1));
        break;
    case 2: // a run of random bytes
        if (!bytes.empty())
        {
            const int start = random.nextInt((int)bytes.size());
            const int length = juce::jmin((int)bytes.size() - start, 1 + random.nextInt(32));
            for (int i = 0; i < length; ++i)
                bytes[(size_t)(start + i)] = (unsigned char)random.nextInt(256);
        }
        break;
    case 3: // a copied stretch of the text, doubled
        if (!bytes.empty())
        {
            const int start = random.nextInt((int)bytes.size());
            const int length = juce::jmin((int)bytes.size() - start, 1 + random.nextInt(200));
            const Bytes stretch(bytes.begin() + start, bytes.begin() + start + length);
            bytes.insert(bytes.begin() + random.nextInt((int)bytes.size() + 1), stretch.begin(),
                         stretch.end());
        }
        break;
    case 4: // a removed stretch
        if (!bytes.empty())
        {
            const int start = random.nextInt((int)bytes.size());
            const int length = juce::jmin((int)bytes.size() - start, 1 + random.nextInt(64));
            bytes.erase(bytes.begin() + start, bytes.begin() + start + length);
        }
        break;
    case 5:
        insertNesting(bytes, random);
        break;
    case 6:
        replaceValue(bytes, random);
        break;
    default:
        insertFragment(bytes, random);
        break;
    }
}

Bytes mutated(const Bytes& seed, juce::Random& random)
{
    Bytes bytes = seed;
    for (int i = 0, n = 1 + random.nextInt(3); i < n; ++i)
        mutateOnce(bytes, random);
    return bytes;
}

// A state block around damaged text: mostly with an honest length field, so the damage
// reaches the XML reader; otherwise with a length field that lies, or damage to the header.
Bytes damagedStateBlock(const Bytes& seedText, juce::Random& random)
{
    const auto text = mutated(seedText, random);
    const auto honest = (juce::uint32)text.size();
    const juce::uint32 lies[] = {0u,          1u,          honest + 1,  honest / 2,
                                 0x7fffffffu, 0x80000000u, 0xffffffffu, (juce::uint32)random.nextInt()};
    const auto length = random.nextInt(4) == 0 ? lies[random.nextInt((int)std::size(lies))] : honest;

    Bytes block{0x56, 0x43, 0x32, 0x21};
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back((unsigned char)((length >> shift) & 0xff));
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);

    if (random.nextInt(10) == 0)
        mutateOnce(block, random);
    return block;
}

::testing::AssertionResult parametersAreSane(OrvexAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const float normalised = ranged->getValue();
        const float value = processor.apvts.getRawParameterValue(ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        if (!(std::isfinite(normalised) && normalised >= 0.0f && normalised <= 1.0f && std::isfinite(value) &&
              value >= range.start && value <= range.end))
            return ::testing::AssertionFailure()
                   << ranged->paramID << " = " << value << " (" << normalised << ")";
    }

    if (processor.presetManager.currentPresetName.isEmpty())
        return ::testing::AssertionFailure() << "empty preset name";

    return ::testing::AssertionSuccess();
}

void setSomeValues(OrvexAudioProcessor& processor, juce::Random& random)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(random.nextFloat());
}
} // namespace

TEST(StateFuzz, DamagedStateBlocks)
{
    TemporaryHome home;
    juce::Random random(20261215);

    OrvexAudioProcessor source;
    setSomeValues(source, random);
    source.presetManager.setLoadedPresetName(juce::String::fromUTF8("Fuzz & \xc3\xa9"));
    juce::MemoryBlock state;
    source.getStateInformation(state);
    const auto* data = static_cast<const unsigned char*>(state.getData());
    const Bytes seedText(data + 8, data + state.getSize() - 1);

    OrvexAudioProcessor processor;
    int accepted = 0;
    // On a host's smallest main-thread stack, so that recursion too deep for it shows.
    ASSERT_TRUE(runWithStackSize(windowsMainThreadStack,
                                 [&]
                                 {
                                     for (int i = 0; i < iterationsForThisBuild(200000, 50000); ++i)
                                     {
                                         const auto block = damagedStateBlock(seedText, random);
                                         processor.presetManager.setLoadedPresetName("Before");
                                         // Sized exactly, so a read past the end shows under
                                         // AddressSanitizer.
                                         processor.setStateInformation(block.data(), (int)block.size());
                                         ASSERT_TRUE(parametersAreSane(processor)) << "iteration " << i;
                                         accepted +=
                                             processor.presetManager.currentPresetName != "Before" ? 1 : 0;
                                     }
                                 }));

    // Much of the damage leaves a readable tree: the restore path itself was exercised.
    EXPECT_GT(accepted, 100);
}

TEST(StateFuzz, DamagedPresetFiles)
{
    TemporaryHome home;
    juce::Random random(15122026);

    OrvexAudioProcessor processor;
    auto& manager = processor.presetManager;
    setSomeValues(processor, random);
    ASSERT_TRUE(manager.savePreset("Seed"));
    const auto seedFile = manager.presetFolder.getChildFile("Seed.orvex");
    juce::MemoryBlock seedData;
    ASSERT_TRUE(seedFile.loadFileAsData(seedData));
    ASSERT_TRUE(seedFile.deleteFile());
    const auto* data = static_cast<const unsigned char*>(seedData.getData());
    const Bytes seed(data, data + seedData.getSize());

    const auto fuzzFile = manager.presetFolder.getChildFile("Fuzz.orvex");
    int loaded = 0;
    ASSERT_TRUE(runWithStackSize(windowsMainThreadStack,
                                 [&]
                                 {
                                     for (int i = 0; i < 10000; ++i)
                                     {
                                         const auto bytes = mutated(seed, random);
                                         ASSERT_TRUE(fuzzFile.replaceWithData(bytes.data(), bytes.size()));

                                         manager.setLoadedPresetName("Before");
                                         const bool ok = manager.loadPreset(0);
                                         ASSERT_TRUE(parametersAreSane(processor)) << "iteration " << i;
                                         ASSERT_EQ(manager.currentPresetName, ok ? "Fuzz" : "Before")
                                             << "iteration " << i;
                                         loaded += ok ? 1 : 0;
                                     }
                                 }));

    EXPECT_GT(loaded, 100);
}

TEST(StateFuzz, NestingNeverOutrunsASmallStack)
{
    // Random markup built from the pieces that decide how deep the framework's reader
    // recurses, with bursts of nesting that would overflow the stack below. Whatever the
    // guarded reader lets through must stay shallow, so a scan that counts fewer levels than
    // the reader enters crashes this test.
    const char* const pieces[] = {"<N>", "</N>", "<N/>", "<!--", "-->",     "<![CDATA[", "]]>",  "\"",
                                  "'",   "&q",   ";",    "&#1",  "&amp;",   "=",         " v=",  ">",
                                  "<",   "/",    "x",    " ",    "<N v=\"", "<N v='",    "\">",  "'>",
                                  "&#x", "<!",   "</",   "<N ",  "/>",      "&lt;",      "\"/>", nullptr};
    constexpr size_t smallStack = 256 * 1024;
    constexpr int burstLevels = 2000;

    juce::Random random(4242);
    int parsed = 0;
    ASSERT_TRUE(runWithStackSize(
        smallStack,
        [&]
        {
            for (int i = 0; i < 30000; ++i)
            {
                std::string text = "<PARAMETERS>";
                for (int n = 1 + random.nextInt(60); --n >= 0;)
                {
                    const char* piece = pieces[random.nextInt((int)std::size(pieces))];
                    if (piece != nullptr)
                        text += piece;
                    else
                        for (int level = 0; level < burstLevels; ++level)
                            text += "<N>";
                }
                parsed +=
                    StateTree::parseXml(juce::String::fromUTF8(text.data(), (int)text.size())) != nullptr ? 1
                                                                                                          : 0;
            }
        }));

    // The texts reached the reader, not only the scan.
    EXPECT_GT(parsed, 1000);
}

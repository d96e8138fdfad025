/*
 * Feeds damaged input into the processor's stored-state paths in three ways: state blocks given to
 * setStateInformation, preset files loaded through the preset manager, and generated documents
 * given to StateTree's parser. Each runs on a thread with a small stack, so that deep recursion
 * overflows it. The byte mutators (fragments, nesting, overlong encodings, replaced values, and
 * plain bit, run and stretch damage) each edit a byte vector that mutated() copies from a seed.
 * After each load, parametersAreSane checks every ranged parameter and the preset name.
 * DocumentMaker instead knows whether each document it builds is sound, so the parser must accept
 * exactly those, and each accepted tree is checked for bounds, strict UTF-8 and a faithful
 * write-back.
 */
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
    "\xed\xa0\x80",
    "\xef\xbf\xbe",
    "\xe2\x82",
    "\xc0\xbc",
    "\xc0\xbe",
    "\xc0\xaf",
    "\xc0\xa2",
    "\xe0\x80\xbc",
    "\xf0\x80\x80\xbc",
    "\xc0\xbcPARAM id=\"gain\" value=\"0.1\"/\xc0\xbe",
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
    // Any position from the start to just past the last byte, so a fragment can also be appended.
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
    // Three element shapes: a bare tag, a parameter element with an id, and one whose attribute
    // holds an escaped '>'.
    static const std::pair<const char*, const char*> tags[] = {
        {"<N>", "</N>"}, {"<PARAM id='gain'>", "</PARAM>"}, {"<a b='&gt;'>", "</a>"}};
    const auto& [open, close] = tags[random.nextInt((int)std::size(tags))];
    // Three times in four a shallow 1 to 20 levels; otherwise 2000 to 3999 levels, deep enough to
    // matter on the small stacks the tests use.
    const int depth = random.nextInt(4) != 0 ? 1 + random.nextInt(20) : 2000 + random.nextInt(2000);

    std::string nesting;
    for (int i = 0; i < depth; ++i)
        nesting += open;
    // Half the time the levels are closed again, innermost first; otherwise they stay open.
    if (random.nextBool())
        for (int i = 0; i < depth; ++i)
            nesting += close;
    bytes.insert(bytes.begin() + random.nextInt((int)bytes.size() + 1), nesting.begin(), nesting.end());
}

// The overlong forms of an ASCII character, which a lenient decoder takes for the character.
std::string overlong(unsigned char c, int bytes)
{
    // The bits of c are spread over continuation bytes exactly as a longer sequence would carry
    // them, with the high bits zero: for '<' (0x3C), 0x3C >> 6 is 0 and 0x3C & 0x3F is 0x3C, so
    // the two-byte form is 0xC0 0xBC.
    switch (bytes)
    {
    case 2:
        return {(char)(0xc0 | (c >> 6)), (char)(0x80 | (c & 0x3f))};
    case 3:
        return {(char)0xe0, (char)(0x80 | (c >> 6)), (char)(0x80 | (c & 0x3f))};
    // Any count other than 2 or 3 gives the four-byte form.
    default:
        return {(char)0xf0, (char)0x80, (char)(0x80 | (c >> 6)), (char)(0x80 | (c & 0x3f))};
    }
}

// Writes one of the markup characters in the text in an overlong form.
void encodeOverlong(Bytes& bytes, juce::Random& random)
{
    static const std::string markup = "<>/\"'=&;!?-";
    // Offsets of every markup character present; with none, the text is left as it is.
    std::vector<size_t> places;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (markup.find((char)bytes[i]) != std::string::npos)
            places.push_back(i);
    if (places.empty())
        return;

    const auto at = places[(size_t)random.nextInt((int)places.size())];
    const auto form = overlong(bytes[at], 2 + random.nextInt(3));
    // erase returns the position of the removed byte and the overlong form is inserted there, so
    // the text grows by one to three bytes.
    bytes.insert(bytes.erase(bytes.begin() + (long)at), form.begin(), form.end());
}

// Replaces the text of one stored value.
void replaceValue(Bytes& bytes, juce::Random& random)
{
    static const std::string marker = "value=\"";
    std::vector<size_t> starts;
    // Each search resumes one byte after the last match, so every occurrence is found; the
    // recorded offset lies just after the opening quote.
    for (auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()); at != bytes.end();
         at = std::search(at + 1, bytes.end(), marker.begin(), marker.end()))
        starts.push_back((size_t)(at - bytes.begin()) + marker.size());
    if (starts.empty())
        return;

    const auto start = bytes.begin() + (long)starts[(size_t)random.nextInt((int)starts.size())];
    // The value runs to the next quote; if none is left, everything up to the end of the bytes is
    // replaced.
    const auto end = std::find(start, bytes.end(), '"');
    const std::string value = values[random.nextInt((int)std::size(values))];
    bytes.insert(bytes.erase(start, end), value.begin(), value.end());
}

void mutateOnce(Bytes& bytes, juce::Random& random)
{
    // Nine outcomes, each with one chance in nine; 8 falls to the default and inserts a fragment.
    switch (random.nextInt(9))
    {
    case 7:
        encodeOverlong(bytes, random);
        break;
    case 0: // bit flips
        // One to eight single-bit flips at random offsets, skipped when there are no bytes.
        for (int i = 0, n = 1 + random.nextInt(8); i < n && !bytes.empty(); ++i)
            bytes[(size_t)random.nextInt((int)bytes.size())] ^= (unsigned char)(1 << random.nextInt(8));
        break;
    case 1: // truncation
        // Truncates to any length from 0 to the full size, so an empty text is possible.
        bytes.resize((size_t)random.nextInt((int)bytes.size() + 1));
        break;
    case 2: // a run of random bytes
        if (!bytes.empty())
        {
            const int start = random.nextInt((int)bytes.size());
            // Clamped so that the run ends at the last byte at the latest.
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
            // Copied first, because inserting a range of the same vector into itself could
            // invalidate the iterators that delimit it.
            const Bytes stretch(bytes.begin() + start, bytes.begin() + start + length);
            bytes.insert(bytes.begin() + random.nextInt((int)bytes.size() + 1), stretch.begin(),
                         stretch.end());
        }
        break;
    case 4: // a removed stretch
        if (!bytes.empty())
        {
            const int start = random.nextInt((int)bytes.size());
            // Clamped like the other stretches, so the removal never runs past the end.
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
    // One to three mutations, applied to a copy so the seed stays intact.
    for (int i = 0, n = 1 + random.nextInt(3); i < n; ++i)
        mutateOnce(bytes, random);
    return bytes;
}

// A state block around damaged text: mostly with an honest length field, so the damage
// reaches the XML reader; otherwise with a length field that lies, or damage to the header.
Bytes damagedStateBlock(const Bytes& seedText, juce::Random& random)
{
    const auto text = mutated(seedText, random);
    // The honest length is the text's size without the terminating zero byte appended below.
    const auto honest = (juce::uint32)text.size();
    // Lengths that lie: zero, one, one too many, half, values around the sign bit, all ones, and a
    // random one.
    const juce::uint32 lies[] = {0u,          1u,          honest + 1,  honest / 2,
                                 0x7fffffffu, 0x80000000u, 0xffffffffu, (juce::uint32)random.nextInt()};
    // One block in four carries a lying length.
    const auto length = random.nextInt(4) == 0 ? lies[random.nextInt((int)std::size(lies))] : honest;

    // Four fixed header bytes, then the length with its lowest byte first, then the text and a
    // terminating zero byte.
    Bytes block{0x56, 0x43, 0x32, 0x21};
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back((unsigned char)((length >> shift) & 0xff));
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);

    // One block in ten gets a further mutation, which may land in the header or the length.
    if (random.nextInt(10) == 0)
        mutateOnce(block, random);
    return block;
}

::testing::AssertionResult parametersAreSane(OrvexAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // Parameters without a range are skipped.
        if (ranged == nullptr)
            continue;

        const float normalised = ranged->getValue();
        // The raw value must lie inside the parameter's range; a normalised value in [0, 1] alone
        // is not enough.
        const float value = processor.apvts.getRawParameterValue(ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        if (!(std::isfinite(normalised) && normalised >= 0.0f && normalised <= 1.0f && std::isfinite(value) &&
              value >= range.start && value <= range.end))
            return ::testing::AssertionFailure()
                   << ranged->paramID << " = " << value << " (" << normalised << ")";
    }

    // Even a rejected load must leave a name; callers set "Before" so that an unchanged name shows
    // the rejection.
    if (processor.presetManager.currentPresetName.isEmpty())
        return ::testing::AssertionFailure() << "empty preset name";

    return ::testing::AssertionSuccess();
}

void setSomeValues(OrvexAudioProcessor& processor, juce::Random& random)
{
    // Every parameter gets a random normalised value, so the seed state is not all defaults.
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
    // A name with '&' and a non-ASCII letter, so the seed text carries an escape and multi-byte
    // UTF-8.
    source.presetManager.setLoadedPresetName(juce::String::fromUTF8("Fuzz & \xc3\xa9"));
    juce::MemoryBlock state;
    source.getStateInformation(state);
    const auto* data = static_cast<const unsigned char*>(state.getData());
    // Drops the eight bytes before the text and the final byte, the same frame that
    // damagedStateBlock wraps around the damaged text.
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
                                         // Reset on every iteration, so each acceptance is counted
                                         // on its own.
                                         processor.presetManager.setLoadedPresetName("Before");
                                         // Sized exactly, so a read past the end shows under
                                         // AddressSanitizer.
                                         processor.setStateInformation(block.data(), (int)block.size());
                                         ASSERT_TRUE(parametersAreSane(processor)) << "iteration " << i;
                                         // A changed name means setStateInformation took the
                                         // block.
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
    // The saved seed preset is read back as bytes and then deleted; from then on, each iteration
    // writes a mutated copy into Fuzz.orvex.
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
                                         // Loads the first preset in the folder, and its result
                                         // decides which name is expected below.
                                         const bool ok = manager.loadPreset(0);
                                         ASSERT_TRUE(parametersAreSane(processor)) << "iteration " << i;
                                         // The name must follow the outcome exactly: the file's
                                         // name on success, the untouched "Before" on failure.
                                         ASSERT_EQ(manager.currentPresetName, ok ? "Fuzz" : "Before")
                                             << "iteration " << i;
                                         loaded += ok ? 1 : 0;
                                     }
                                 }));

    EXPECT_GT(loaded, 100);
}

namespace
{
// Written apart from the reader: shortest forms only, no surrogates, nothing past U+10FFFF,
// no sequence cut off.
bool isStrictUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end)
    {
        const unsigned c = *p++;
        int more = 0;
        unsigned codePoint = c, least = 0;
        // A byte below 0x80 is a whole character.
        if (c < 0x80)
            continue;
        // The lead byte fixes how many continuation bytes follow, which of its bits carry payload
        // and the smallest code point that needs this length; lead bytes from 0x80 to 0xBF and
        // from 0xF8 up are rejected.
        if (c >= 0xc0 && c < 0xe0)
            more = 1, codePoint = c & 0x1f, least = 0x80;
        else if (c >= 0xe0 && c < 0xf0)
            more = 2, codePoint = c & 0x0f, least = 0x800;
        else if (c >= 0xf0 && c < 0xf8)
            more = 3, codePoint = c & 0x07, least = 0x10000;
        else
            return false;
        for (; more > 0; --more, ++p)
        {
            // A sequence cut off by the end of the text, or followed by a byte that is not of the
            // form 10xxxxxx, is rejected.
            if (p == end || (*p & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (*p & 0x3f);
        }
        // Overlong forms fall below least: 0xC0 0xBC decodes to 0x3C, under 0x80, and is rejected;
        // surrogates and values above U+10FFFF are rejected as well.
        if (codePoint < least || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint < 0xe000))
            return false;
    }
    return true;
}

// Random well-formed documents of every kind of markup a stored tree may hold, each made
// invalid half the time by one kind of damage. Where the damage goes, it always breaks the
// document, so the reader must take exactly the undamaged ones.
class DocumentMaker
{
public:
    explicit DocumentMaker(juce::Random& r) : random(r) {}

    std::pair<std::string, bool> next()
    {
        // Each call starts a new document; the recorded places refer to this text only.
        text.clear();
        contentPlaces.clear();
        markupPlaces.clear();
        if (random.nextBool())
            text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // The root starts here, after the optional declaration, so an inserted document type lands
        // before the root.
        bodyStart = text.size();
        element("PARAMETERS", 1);

        const bool damage = random.nextBool();
        if (damage)
            spoil();
        // The flag is true only when the document was left undamaged.
        return {text, !damage};
    }

private:
    const char* pick(std::initializer_list<const char*> list)
    {
        return list.begin()[random.nextInt((int)list.size())];
    }

    std::string attributeValue()
    {
        std::string value;
        // Zero to three pieces; quotes appear only as entities, so a value never holds a raw quote
        // and fits either quoting style.
        for (int n = random.nextInt(4); --n >= 0;)
            value += pick({"0.1", "gain", "nan", "1e39", " ", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;",
                           "&#233;", "&#x4E2D;", "&#10;", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", ">",
                           "x y"});
        return value;
    }

    // What the framework would decode as binary data: a size, a dot and base64 text. The size
    // is what it would allocate.
    std::string encodedLooking()
    {
        // Size texts that are negative, zero, huge, beyond 32 bits or empty; half the time a
        // random integer is used instead.
        std::string size =
            pick({"-1", "-2147483648", "0", "3", "2000000000", "256000000", "99999999999", ""});
        if (random.nextBool())
            size = std::to_string(random.nextInt());
        return size + pick({".", ".AAAA", ".0000", "", ".////++++"});
    }

    void element(const std::string& name, int depth)
    {
        // Offset of this start tag's '<', a target for the overlong damage.
        markupPlaces.push_back(text.size());
        text += "<" + name;
        const char* names[] = {"id", "value", "v", "metaLoadedPresetName"};
        // Zero to three attributes, named in a fixed order, so no name repeats within an element.
        for (int i = 0, n = random.nextInt(4); i < n; ++i)
        {
            const char quote = random.nextBool() ? '"' : '\'';
            auto value = attributeValue();
            // The second attribute, named value, sometimes gets a plain number as its text.
            if (i == 1 && random.nextBool())
                value = juce::String(random.nextFloat()).toStdString();
            text += std::string(" ") + names[i] + "=" + quote + value + quote;
        }
        // One element in four also gets a base64-prefixed attribute with binary-looking content.
        if (random.nextInt(4) == 0)
            text += std::string(" base64:") + pick({"value", "v", "x"}) + "=\"" + encodedLooking() + "\"";
        // One element in three closes itself and has no content.
        if (random.nextInt(3) == 0)
        {
            text += "/>";
            return;
        }
        text += ">";

        // Up to five content items near the root, up to two from depth 3 down.
        for (int n = random.nextInt(depth < 3 ? 6 : 3); --n >= 0;)
        {
            // The offset before each item, and the one before the end tag, are places between
            // complete pieces of markup.
            contentPlaces.push_back(text.size());
            // A child element is possible only above StateTree::maxDepth, so a sound document
            // never nests deeper than the bound.
            switch (random.nextInt(depth < StateTree::maxDepth ? 6 : 5))
            {
            case 0:
                text += pick({"text", " &amp; ", "&#233;", "\xe4\xb8\xad", "\n  "});
                break;
            case 1:
                text += pick({"<!-- <PARAM id=\"gain\" value=\"0.7\"/> & -->", "<!---->"});
                break;
            case 2:
                text += pick({"<![CDATA[<a><b>&]]>", "<![CDATA[]]>"});
                break;
            case 3:
                text += pick({"<?x?>", "<?note <N/> ?>"});
                break;
            case 4:
                text +=
                    "<PARAM id=\"gain\" value=\"" + juce::String(random.nextFloat()).toStdString() + "\"/>";
                break;
            default:
                // Child names include a prefixed one and a non-ASCII one.
                element(pick({"N", "PARAM", "a", "x:y", "\xc3\xa9"}), depth + 1);
                break;
            }
        }
        contentPlaces.push_back(text.size());
        text += "</" + name + ">";
    }

    size_t anyAsciiPlace()
    {
        // Retries until it hits an ASCII byte, which always starts a character; the loop ends
        // because every tag's brackets are ASCII.
        for (;;)
        {
            const auto at = (size_t)random.nextInt((int)text.size());
            if ((unsigned char)text[at] < 0x80)
                return at;
        }
    }

    void spoil()
    {
        // When no content place was recorded, a place counted back from the end of the text is
        // used.
        const auto contentPlace = contentPlaces.empty()
                                      ? text.size() - std::strlen("</PARAMETERS>")
                                      : contentPlaces[(size_t)random.nextInt((int)contentPlaces.size())];
        switch (random.nextInt(5))
        {
        case 0: // a markup character in an overlong form
        {
            // Replaces one start tag's '<' with an overlong form of it.
            const auto at = markupPlaces[(size_t)random.nextInt((int)markupPlaces.size())];
            text.replace(at, 1, overlong('<', 2 + random.nextInt(3)));
            break;
        }
        case 1: // a malformed sequence before an ASCII character
            // Inserted before an ASCII byte, so a sequence cut short is followed by a byte that
            // cannot continue it.
            text.insert(anyAsciiPlace(), pick({"\x80", "\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                               "\xf8\x88\x80\x80\x80", "\xff", "\xc0\xa2", "\xe0\x80\xbe"}));
            break;
        case 2: // a document type
            // At bodyStart: after any declaration and before the root.
            text.insert(bodyStart,
                        pick({"<!DOCTYPE PARAMETERS>",
                              "<!DOCTYPE PARAMETERS [<!ENTITY e \"<PARAM id='gain' value='0.1'/>\">]>",
                              "<!DOCTYPE PARAMETERS SYSTEM \"/etc/hostname\">"}));
            break;
        case 3: // nesting past the bound, sometimes far past what a recursive reader survives
        {
            // Inserted at least inside the root, so even maxDepth extra levels exceed the bound by
            // one; the 2000-level form goes far deeper.
            const int levels = StateTree::maxDepth + (random.nextBool() ? random.nextInt(4) : 2000);
            std::string nesting;
            for (int i = 0; i < levels; ++i)
                nesting += "<N>";
            if (random.nextBool())
                for (int i = 0; i < levels; ++i)
                    nesting += "</N>";
            text.insert(contentPlace, nesting);
            break;
        }
        default: // an end tag too many
            // An extra end tag between complete items, closing an element that is not open.
            text.insert(contentPlace, "</N>");
            break;
        }
    }

    juce::Random& random;
    std::string text;
    size_t bodyStart = 0;
    std::vector<size_t> contentPlaces;
    std::vector<size_t> markupPlaces;
};

// Walks the tree without recursing.
::testing::AssertionResult withinBounds(const juce::XmlElement& root)
{
    // An explicit stack of element and depth, with the root at depth 1, so the check itself cannot
    // exhaust a small stack.
    std::vector<std::pair<const juce::XmlElement*, int>> pending{{&root, 1}};
    int elements = 0;
    while (!pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        // Checks depth, the running element count, attributes per element and tag-name size
        // against StateTree's limits.
        if (depth > StateTree::maxDepth || ++elements > StateTree::maxElements ||
            element->getNumAttributes() > StateTree::maxAttributesPerElement ||
            element->getTagName().getNumBytesAsUTF8() > StateTree::maxNameOrValueBytes)
            return ::testing::AssertionFailure()
                   << "element " << element->getTagName() << " at depth " << depth;
        for (int i = 0; i < element->getNumAttributes(); ++i)
            if (element->getAttributeValue(i).getNumBytesAsUTF8() > StateTree::maxNameOrValueBytes)
                return ::testing::AssertionFailure() << "attribute " << element->getAttributeName(i);
        for (const auto* child : element->getChildIterator())
            pending.push_back({child, depth + 1});
    }
    return ::testing::AssertionSuccess();
}

// The stored tree holds the document as it reads: every attribute as its text, in its order,
// so that it is written back the same.
::testing::AssertionResult holdsTheDocument(const juce::ValueTree& tree, const juce::XmlElement& xml)
{
    // Walks the stored tree and the parsed document side by side, one node paired with one
    // element.
    std::vector<std::pair<juce::ValueTree, const juce::XmlElement*>> pending{{tree, &xml}};
    while (!pending.empty())
    {
        const auto [node, element] = pending.back();
        pending.pop_back();
        // Every property must be stored as a string, never converted to a number.
        for (int i = 0; i < node.getNumProperties(); ++i)
            if (!node[node.getPropertyName(i)].isString())
                return ::testing::AssertionFailure() << node.getPropertyName(i).toString() << " is no text";
        // Child counts must match before children are paired by index.
        if (node.getNumChildren() != element->getNumChildElements())
            return ::testing::AssertionFailure() << element->getTagName() << ": children";
        for (int i = 0; i < node.getNumChildren(); ++i)
            pending.push_back({node.getChild(i), element->getChildElement(i)});
    }

    // Writes the tree back and compares it with the document, with attribute order taken into
    // account.
    const auto written = tree.createXml();
    if (written == nullptr || !written->isEquivalentTo(&xml, false))
        return ::testing::AssertionFailure()
               << "written back as " << (written != nullptr ? written->toString() : "nothing");
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(StateFuzz, ReaderTakesExactlyTheSoundDocuments)
{
    TemporaryHome home;
    OrvexAudioProcessor processor;
    juce::Random random(4242);
    DocumentMaker maker(random);
    // 256 KiB, smaller than the stack the other two tests use.
    constexpr size_t smallStack = 256 * 1024;

    int accepted = 0;
    ASSERT_TRUE(runWithStackSize(smallStack,
                                 [&]
                                 {
                                     for (int i = 0; i < 30000; ++i)
                                     {
                                         const auto [text, sound] = maker.next();
                                         const auto xml = StateTree::parseXml(text.data(), text.size());
                                         // The parser must accept a document exactly when the
                                         // maker left it sound.
                                         ASSERT_EQ(xml != nullptr, sound) << "iteration " << i << "\n"
                                                                          << text;
                                         if (xml == nullptr)
                                             continue;
                                         ++accepted;
                                         // An accepted text must be strict UTF-8, checked by the
                                         // independent decoder above.
                                         ASSERT_TRUE(isStrictUtf8(text)) << text;
                                         ASSERT_TRUE(withinBounds(*xml)) << text;

                                         const auto tree = StateTree::storedTree(xml.get());
                                         ASSERT_TRUE(holdsTheDocument(tree, *xml)) << text;
                                         // On iterations whose index is a multiple of 16, the
                                         // accepted tree is also restored into the processor.
                                         if (i % 16 == 0)
                                         {
                                             StateTree::restore(processor.apvts, tree, "Fuzz");
                                             ASSERT_TRUE(parametersAreSane(processor)) << text;
                                         }
                                     }
                                 }));

    // About half the documents are sound, so well over 10000 of the 30000 should be accepted.
    EXPECT_GT(accepted, 10000);
}

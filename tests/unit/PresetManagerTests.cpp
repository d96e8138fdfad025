/*
 * Tests the preset manager by building a real processor inside a temporary home folder and
 * checking its preset list, loads, saves, folder choice and stored settings against the files on
 * disk. Helpers produce preset text with a chosen gain, root tag and stored name, or produce
 * UTF-16 bytes, padding to an exact size, or encoded-looking attributes, so that each case can set
 * out its input byte for byte. The manager reads its folder when the processor is created, so
 * every test writes its files before calling makeProcessor. Looping cases delete and recreate the
 * folder before each new processor. The damaged-settings test builds and destroys processors on a
 * thread with a time limit, so that a hang or deep recursion fails the test.
 */
#include <gtest/gtest.h>

#include "PresetManagerTestAccess.h"
#include "SmallStackThread.h"
#include "TemporaryHome.h"
#include "presets/StateTree.h"
#include "processor/PluginProcessor.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace
{
// A preset file as a user or another version might have left it: only "gain" is set.
juce::String presetText(float gain, const juce::String& root = "PARAMETERS",
                        const juce::String& storedName = "stored")
{
    // Uses CRLF line endings and a two-space indent, with the gain formatted by
    // juce::String(float). The root tag can be varied to test tag matching. storedName fills
    // metaLoadedPresetName, which PresetNameIsTheFileName shows is not used as the shown name.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + root + " metaLoadedPresetName=\"" +
           storedName + "\">\r\n  <PARAM id=\"gain\" value=\"" + juce::String(gain) + "\"/>\r\n</" + root +
           ">\r\n";
}

// A preset with an attribute named as the framework's encoded binary data, whose text claims
// the data's size before its dot: on the root, on the gain entry in place of its value, or on
// a foreign child.
std::string withEncodedLooking(const std::string& where, const std::string& encoded)
{
    auto preset = presetText(0.3f).toStdString();
    // Builds only the `="..."` part, so the same text can follow any of the three attribute names
    // below.
    const auto attribute = "=\"" + encoded + "\"";
    if (where == "root")
    {
        // Inserting before " metaLoadedPresetName" puts the attribute inside the root's start tag,
        // for example `<PARAMETERS base64:blob="-5.AAAA" metaLoadedPresetName=...`.
        preset.insert(preset.find(" metaLoadedPresetName"), " base64:blob" + attribute);
    }
    else if (where == "entry")
    {
        const std::string value = "value=\"0.3\"";
        // Replacing the whole value attribute leaves the gain entry with no ordinary value, which
        // is why the matching cases expect the gain to stay at 0.9.
        preset.replace(preset.find(value), value.size(), "base64:value" + attribute);
    }
    else
    {
        // rfind finds the last "</", which is the root's closing tag, so the NOTE element becomes
        // the root's last child.
        preset.insert(preset.rfind("</"), "<NOTE base64:data" + attribute + "/>");
    }
    return preset;
}

// The preset as UTF-16, little-endian, behind its byte-order mark.
std::string utf16(const juce::String& text)
{
    // The two-byte mark comes first, so a reader can tell the byte order before any text.
    std::string bytes = "\xff\xfe";
    // Each character is written as its low byte and then its high byte; for example '<' (0x3C)
    // becomes 3C 00.
    for (auto p = text.toUTF16(); !p.isEmpty(); ++p)
    {
        bytes += (char)(*p & 0xff);
        bytes += (char)(*p >> 8);
    }
    return bytes;
}

// The preset brought to the given size by a comment behind its root.
std::string paddedPreset(size_t bytes)
{
    const auto text = presetText(0.3f).toStdString();
    // "<!--" and "-->" together add 7 bytes, so the filler is bytes minus the text size minus 7
    // and the result is exactly `bytes` long. `bytes` must be at least the text size plus 7, or
    // the size_t subtraction wraps around.
    return text + "<!--" + std::string(bytes - text.size() - 7, 'p') + "-->";
}

void writeFile(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // Passing false, false writes plain text with no Unicode header, and nullptr keeps the CRLF
    // endings that presetText puts in. A failure reports the path that could not be written.
    ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr)) << file.getFullPathName();
}

void writeSettings(const TemporaryHome& home, const juce::String& presetPath)
{
    // presetPath is pasted in unescaped, so callers must pass paths with no quote or angle
    // bracket.
    writeFile(
        home.settingsFile(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"presetPath\" val=\"" +
            presetPath + "\"/>\n</PROPERTIES>\n");
}

juce::String storedPresetPath(const TemporaryHome& home)
{
    // The returned marker strings differ for a missing file and a missing entry, so a failed
    // EXPECT_EQ shows which one was absent. The first matching VALUE wins.
    const auto xml = juce::parseXML(home.settingsFile());
    if (xml == nullptr)
        return "<no settings file>";
    for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
        if (value->getStringAttribute("name") == "presetPath")
            return value->getStringAttribute("val");
    return "<no presetPath>";
}

std::vector<std::string> names(const PresetManager& manager)
{
    // Converting to std::vector<std::string> lets gtest compare the list with a Names literal and
    // print both sides when they differ.
    std::vector<std::string> result;
    for (const auto& name : manager.presetNames)
        result.push_back(name.toStdString());
    return result;
}

std::vector<std::string> strings(const juce::StringArray& array)
{
    // Same conversion as names(), for arrays such as home.allFiles().
    std::vector<std::string> result;
    for (const auto& s : array)
        result.push_back(s.toStdString());
    return result;
}

using Names = std::vector<std::string>;

class PresetManagerTest : public ::testing::Test
{
protected:
    // Each test gets a fresh home. presets is initialised from it, and that works only because it
    // is declared after home.
    TemporaryHome home;
    juce::File presets = home.defaultPresetFolder();

    // Presets written before the processor (and its manager) is created, as on a real start.
    void addPresets(std::initializer_list<std::pair<const char*, float>> files)
    {
        // Each name includes its extension, so a test could also write other extensions with this
        // helper.
        for (const auto& [name, gain] : files)
            writeFile(presets.getChildFile(name), presetText(gain));
    }

    // Each call builds a new processor whose manager reads the current state of the folder and
    // settings.
    std::unique_ptr<OrvexAudioProcessor> makeProcessor() { return std::make_unique<OrvexAudioProcessor>(); }

    static float gainOf(OrvexAudioProcessor& processor)
    {
        // Reads the raw parameter value in plain gain units, not in the normalised 0..1 range.
        return processor.apvts.getRawParameterValue("gain")->load();
    }

    static void setGain(OrvexAudioProcessor& processor, float gain)
    {
        auto* parameter = processor.apvts.getParameter("gain");
        // Converts the plain gain to 0..1 before setting it, so setGain(p, 0.9f) makes gainOf(p)
        // return 0.9.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(gain));
    }
};
} // namespace

// With no presets the manager creates the default folder, shows "Init" and has index -1. Every way
// of loading fails and leaves the name unchanged.
TEST_F(PresetManagerTest, FreshManagerUsesTheDefaultFolder)
{
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;

    EXPECT_EQ(manager.presetFolder, presets);
    EXPECT_TRUE(presets.isDirectory());
    EXPECT_EQ(manager.currentPresetName, "Init");
    EXPECT_TRUE(manager.presetNames.isEmpty());
    EXPECT_EQ(PresetManagerTestAccess::index(manager), -1);
    EXPECT_FALSE(manager.loadNextPreset());
    EXPECT_FALSE(manager.loadPreviousPreset());
    EXPECT_FALSE(manager.loadPreset(0));
    EXPECT_EQ(manager.currentPresetName, "Init");
}

// The expected order puts ".hidden" first (hidden files are listed), ignores case (alpha before
// Beta), compares digit runs by value (Pad 2 before Pad 10) and places plain "Pad" after its
// numbered variants. A non-empty list starts at index 0.
TEST_F(PresetManagerTest, ListsPresetsInNaturalOrder)
{
    addPresets({{"Pad.orvex", 0.1f},
                {"Pad 10.orvex", 0.1f},
                {"Pad 2.orvex", 0.1f},
                {"alpha.orvex", 0.1f},
                {"Beta.orvex", 0.1f},
                {".hidden.orvex", 0.1f}});
    auto processor = makeProcessor();

    EXPECT_EQ(names(processor->presetManager), (Names{".hidden", "alpha", "Beta", "Pad 2", "Pad 10", "Pad"}));
    EXPECT_EQ(PresetManagerTestAccess::index(processor->presetManager), 0);
}

TEST_F(PresetManagerTest, ListsOnlyPresetFiles)
{
    // Of the six entries, only Keep.orvex and Pad.ORVEX are regular files directly in the folder
    // with the extension in any case. The .txt file, the .bak file, the directory named like a
    // preset and the file inside that directory are all left out.
    addPresets({{"Keep.orvex", 0.1f}});
    writeFile(presets.getChildFile("notes.txt"), "hello");
    writeFile(presets.getChildFile("Keep.orvex.bak"), presetText(0.3f));
    writeFile(presets.getChildFile("Pad.ORVEX"), presetText(0.3f)); // the extension is matched without case
    ASSERT_TRUE(presets.getChildFile("old.orvex").createDirectory());
    writeFile(presets.getChildFile("old.orvex/Inner.orvex"), presetText(0.3f));

    auto processor = makeProcessor();
    EXPECT_EQ(names(processor->presetManager), (Names{"Keep", "Pad"}));
}

TEST_F(PresetManagerTest, NextAndPreviousWrapAround)
{
    addPresets({{"Alpha.orvex", 0.1f}, {"Beta.orvex", 0.2f}, {"Gamma.orvex", 0.3f}});

    // next chooses the direction. name, gain and index are the values expected after the step.
    struct Step
    {
        bool next;
        const char* name;
        float gain;
        int index;
    };
    // Each walk starts at index 0 without a loaded preset. Going forward from 0 loads Beta at 1,
    // and going back from 0 wraps to Gamma at 2. The forward walk also wraps from Gamma back to
    // Alpha, and the backward walk wraps from Alpha to Gamma.
    const std::vector<std::vector<Step>> walks = {
        {{true, "Beta", 0.2f, 1}, {true, "Gamma", 0.3f, 2}, {true, "Alpha", 0.1f, 0}},
        {{false, "Gamma", 0.3f, 2},
         {false, "Beta", 0.2f, 1},
         {false, "Alpha", 0.1f, 0},
         {false, "Gamma", 0.3f, 2}},
    };

    for (const auto& walk : walks)
    {
        // A new processor for each walk makes the second walk start from index 0 again.
        auto processor = makeProcessor();
        auto& manager = processor->presetManager;
        for (const auto& step : walk)
        {
            EXPECT_TRUE(step.next ? manager.loadNextPreset() : manager.loadPreviousPreset());
            EXPECT_EQ(manager.currentPresetName, step.name);
            EXPECT_FLOAT_EQ(gainOf(*processor), step.gain);
            EXPECT_EQ(PresetManagerTestAccess::index(manager), step.index);
        }
    }
}

TEST_F(PresetManagerTest, SinglePresetIsReloadedEitherWay)
{
    addPresets({{"Only.orvex", 0.3f}});
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;

    // Setting the gain to 0.9 before each step proves the preset file is read again: the gain
    // returns to 0.3 in both directions, even though the index cannot change.
    for (const bool next : {true, false})
    {
        setGain(*processor, 0.9f);
        EXPECT_TRUE(next ? manager.loadNextPreset() : manager.loadPreviousPreset());
        EXPECT_EQ(manager.currentPresetName, "Only");
        EXPECT_FLOAT_EQ(gainOf(*processor), 0.3f);
    }
}

TEST_F(PresetManagerTest, BrokenPresetIsSteppedOver)
{
    addPresets({{"Alpha.orvex", 0.1f}, {"Gamma.orvex", 0.3f}});
    writeFile(presets.getChildFile("broken.orvex"), "this is not XML");
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;
    // Sorted without case, "broken" lands between Alpha and Gamma, at index 1.
    ASSERT_EQ(names(manager), (Names{"Alpha", "broken", "Gamma"}));

    setGain(*processor, 0.9f);
    // The first call tries broken at index 1 and fails. The name stays "Init" and the gain is not
    // touched.
    EXPECT_FALSE(manager.loadNextPreset());
    EXPECT_EQ(manager.currentPresetName, "Init");
    EXPECT_FLOAT_EQ(gainOf(*processor), 0.9f);

    // This call lands on Gamma, not on broken again, so the failed call still moved the position
    // past broken.
    EXPECT_TRUE(manager.loadNextPreset());
    EXPECT_EQ(manager.currentPresetName, "Gamma");
    EXPECT_FLOAT_EQ(gainOf(*processor), 0.3f);
}

TEST_F(PresetManagerTest, LoadsOnlyParameterTrees)
{
    struct Case
    {
        const char* what;
        // Written with std::ofstream, so these bytes reach the disk without any text conversion.
        std::string content; // bytes as they lie on disk
        bool loads;
        // 0.9 means "left as it was", because each case sets the gain to 0.9 just before loading.
        float gainAfter;
        // An empty text is found at position 0 of any string, so only cases that set this field
        // check the saved state.
        std::string stateHolds = {};         // a text the state saved after the load holds
        std::string fileName = "Case.orvex"; // bytes as the file system holds them
        const char* name = "Case";           // UTF-8
    };
    // A valid preset for the cases where only the file name varies.
    const auto sound = presetText(0.3f).toStdString();
    // A load can succeed without changing the gain: the "not-a-number value" case and the entry
    // cases with encoded-looking values expect true and 0.9. The size cases build files of exactly
    // StateTree::maxTextBytes bytes and one byte more.
    const Case cases[] = {
        {"upper-case root", presetText(0.3f).toStdString(), true, 0.3f},
        // Every sound preset loads, whatever its file is called; what a stored name cannot
        // hold is shown and stored as U+FFFD.
        {"UTF-8 name",
         sound,
         true,
         0.3f,
         {},
         "Caf\xc3\xa9 \xf0\x9f\x8e\xb9.orvex",
         "Caf\xc3\xa9 \xf0\x9f\x8e\xb9"},
        {"Latin-1 name", sound, true, 0.3f, {}, "Caf\xe9.orvex", "Caf\xef\xbf\xbd"},
        {"cut-off sequence", sound, true, 0.3f, {}, "Pad \xe2\x82.orvex", "Pad \xef\xbf\xbd\xef\xbf\xbd"},
        {"control character", sound, true, 0.3f, {}, "Bad\x01name.orvex", "Bad\xef\xbf\xbdname"},
        {"U+FFFE", sound, true, 0.3f, {}, "Non\xef\xbf\xbe.orvex", "Non\xef\xbf\xbd"},
        {"tab and quote", sound, true, 0.3f, {}, "A\tB \"C\".orvex", "A\tB \"C\""},
        {"lower-case root", presetText(0.3f, "parameters").toStdString(), true, 0.3f},
        {"other root", presetText(0.3f, "PRESET").toStdString(), false, 0.9f},
        {"empty file", "", false, 0.9f},
        {"cut short", presetText(0.3f).substring(0, 90).toStdString(), false, 0.9f},
        {"not-a-number value",
         "<PARAMETERS><PARAM id=\"gain\" value=\"nan\"/><PARAM id=\"res\" value=\"2\"/></PARAMETERS>", true,
         0.9f},
        {"byte-order mark", "\xef\xbb\xbf" + presetText(0.3f).toStdString(), true, 0.3f},
        // Text that is not what it declares, or no UTF-8 where nothing is declared, is refused.
        {"no UTF-8", "<PARAMETERS><PARAM id=\"gain\" value=\"7\xa3\xa6\"/></PARAMETERS>", false, 0.9f},
        {"overlong markup", "<PARAMETERS>\xc0\xbcPARAM id=\"gain\" value=\"0.1\"/\xc0\xbe</PARAMETERS>",
         false, 0.9f},
        {"declared Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
             presetText(0.3f).fromFirstOccurrenceOf("?>", false, false).toStdString(),
         true, 0.3f},
        {"UTF-16 with its byte-order mark", utf16(presetText(0.3f).replace("UTF-8", "UTF-16")), true, 0.3f},
        {"UTF-16 declared as UTF-8", utf16(presetText(0.3f)), false, 0.9f},
        {"instruction inside the root",
         "<PARAMETERS><?x?>text<PARAM id=\"gain\" value=\"0.1\"/></PARAMETERS>", true, 0.1f},
        {"at the size bound", paddedPreset(StateTree::maxTextBytes), true, 0.3f},
        {"one byte over it", paddedPreset(StateTree::maxTextBytes + 1), false, 0.9f},
        {"document type",
         "<!DOCTYPE PARAMETERS SYSTEM \"/etc/hostname\"><PARAMETERS><PARAM id=\"gain\" "
         "value=\"0.3\"/></PARAMETERS>",
         false, 0.9f},
        // Attributes the framework would decode into as many bytes as they claim stay text.
        {"encoded-looking root attribute, negative size", withEncodedLooking("root", "-5.AAAA"), true, 0.3f,
         "base64:blob=\"-5.AAAA\""},
        {"encoded-looking root attribute, size 0 with data", withEncodedLooking("root", "0.AAAA"), true, 0.3f,
         "base64:blob=\"0.AAAA\""},
        {"encoded-looking root attribute, huge size", withEncodedLooking("root", "2000000000.AAAA"), true,
         0.3f, "base64:blob=\"2000000000.AAAA\""},
        {"encoded-looking entry value, negative size", withEncodedLooking("entry", "-5.AAAA"), true, 0.9f,
         "id=\"gain\" base64:value=\"-5.AAAA\" value=\""},
        {"encoded-looking entry value, huge size", withEncodedLooking("entry", "256000000.AAAA"), true, 0.9f,
         "id=\"gain\" base64:value=\"256000000.AAAA\" value=\""},
        {"encoded-looking entry value, ordinary size", withEncodedLooking("entry", "3.0000"), true, 0.9f,
         "id=\"gain\" base64:value=\"3.0000\" value=\""},
        {"encoded-looking foreign child, negative size", withEncodedLooking("child", "-2147483648."), true,
         0.3f, "<NOTE base64:data=\"-2147483648.\"/>"},
        {"encoded-looking foreign child, huge size", withEncodedLooking("child", "2000000000.AAAA"), true,
         0.3f, "<NOTE base64:data=\"2000000000.AAAA\"/>"},
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty folder, so the list holds only this case's file, at index
        // 0.
        presets.deleteRecursively();
        ASSERT_TRUE(presets.createDirectory());
        {
            // The raw fileName bytes are joined to the folder path, so names that are not valid
            // UTF-8 reach the file system unchanged.
            std::ofstream out(presets.getFullPathName().toStdString() + "/" + c.fileName, std::ios::binary);
            out << c.content;
            ASSERT_TRUE(out.good()) << c.what;
        }
        auto processor = makeProcessor();
        auto& manager = processor->presetManager;
        setGain(*processor, 0.9f);
        const auto name = juce::String::fromUTF8(c.name);
        // Checks the shown name, including any replacement characters, before any load is tried.
        ASSERT_EQ(names(manager), Names{c.name}) << c.what;

        EXPECT_EQ(manager.loadPreset(0), c.loads) << c.what;
        // After a failed load the name stays "Init".
        EXPECT_EQ(manager.currentPresetName, c.loads ? name : "Init") << c.what;
        EXPECT_FLOAT_EQ(gainOf(*processor), c.gainAfter) << c.what;

        juce::MemoryBlock state;
        processor->getStateInformation(state);
        // The state is copied as raw bytes so that find() can search the saved text directly.
        const std::string saved(static_cast<const char*>(state.getData()), state.getSize());
        EXPECT_NE(saved.find(c.stateHolds), std::string::npos) << c.what << "\n" << saved;

        // The name travels with the state and reads back.
        auto restored = makeProcessor();
        // A second processor restores the saved state. The name it shows must match whatever the
        // first one showed, which is "Init" after a failed load.
        restored->setStateInformation(state.getData(), (int)state.getSize());
        EXPECT_EQ(restored->presetManager.currentPresetName, manager.currentPresetName) << c.what;
        EXPECT_FLOAT_EQ(gainOf(*restored), c.gainAfter) << c.what;
    }
}

TEST_F(PresetManagerTest, PipesAndDevicesAreNotRead)
{
    addPresets({{"Alpha.orvex", 0.1f}});
    // mkfifo makes a named pipe, and the symbolic link points at a device that never runs out of
    // data. Both carry the preset extension, so both are listed.
    ASSERT_EQ(mkfifo(presets.getChildFile("Pipe.orvex").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(presets.getChildFile("Zero.orvex"), false));
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;
    // The list starts at index 0, Alpha. The next two steps therefore try Pipe and then Zero, and
    // the third wraps back to Alpha.
    ASSERT_EQ(names(manager), (Names{"Alpha", "Pipe", "Zero"}));

    EXPECT_FALSE(manager.loadNextPreset()); // would wait for a writer for ever
    EXPECT_FALSE(manager.loadNextPreset()); // would never end
    EXPECT_TRUE(manager.loadNextPreset());
    EXPECT_EQ(manager.currentPresetName, "Alpha");
}

TEST_F(PresetManagerTest, PresetNameIsTheFileName)
{
    // The stored name inside the file differs from the file name on purpose.
    writeFile(presets.getChildFile("Warm Pad.orvex"), presetText(0.3f, "PARAMETERS", "Something Else"));
    auto processor = makeProcessor();
    ASSERT_TRUE(processor->presetManager.loadPreset(0));
    EXPECT_EQ(processor->presetManager.currentPresetName, "Warm Pad");
}

TEST_F(PresetManagerTest, LoadFailsForOutOfRangeAndVanishedFiles)
{
    addPresets({{"Alpha.orvex", 0.1f}});
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;

    // With one preset, both -1 and 1 are out of range.
    EXPECT_FALSE(manager.loadPreset(-1));
    EXPECT_FALSE(manager.loadPreset(1));
    presets.getChildFile("Alpha.orvex").deleteFile();
    // The file vanished after the list was built. The load fails, the index returns to -1 and the
    // name stays "Init".
    EXPECT_FALSE(manager.loadPreset(0));
    EXPECT_EQ(manager.currentPresetName, "Init");
    EXPECT_EQ(PresetManagerTestAccess::index(manager), -1);
}

TEST_F(PresetManagerTest, SaveCleansTheName)
{
    struct Case
    {
        const char* typed;
        const char* fileName; // nullptr: nothing may be written
    };
    // Expected cleaning, shown by these pairs: only the text after the last slash or backslash
    // counts; a trailing separator is ignored; colons are dropped; surrounding spaces are trimmed;
    // an extension already present is kept in any case; otherwise ".orvex" is appended, so ".."
    // becomes "...orvex". "Pad 1.5" still gets ".orvex". nullptr marks names that must write
    // nothing.
    const Case cases[] = {
        {"  My/Pad:1  ", "Pad1.orvex"},
        {"Lead", "Lead.orvex"},
        {"Lead.orvex", "Lead.orvex"},
        {"Lead.ORVEX", "Lead.ORVEX"},
        {"Pad 1.5", "Pad 1.5.orvex"},
        {"Bass/", "Bass.orvex"},
        {"../../evil", "evil.orvex"},
        {"/etc/passwd", "passwd.orvex"},
        {"a\\..\\..\\b", "b.orvex"},
        {"..", "...orvex"},
        {".", "..orvex"},
        {"....", ".....orvex"},
        {"..\\..", "...orvex"},
        {"~", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"../", "...orvex"},
        {"\xd0\x9a\xd0\xbb\xd1\x8e\xd1\x87", nullptr}, // no letter of the allowed set
    };

    for (const auto& c : cases)
    {
        presets.deleteRecursively();
        auto processor = makeProcessor();
        auto& manager = processor->presetManager;
        // A listing of the whole home folder, so a stray write anywhere in it is caught, not only
        // one in the preset folder.
        const auto filesBefore = home.allFiles();

        // The editor asks about this file before a save replaces it, so it must be the one written.
        const auto announced = manager.presetFileFor(juce::String::fromUTF8(c.typed));
        EXPECT_EQ(announced, c.fileName != nullptr ? presets.getChildFile(c.fileName) : juce::File())
            << c.typed;

        // Saves the same typed text that presetFileFor was asked about above.
        const bool saved = manager.savePreset(juce::String::fromUTF8(c.typed));

        juce::StringArray expectedFiles = filesBefore;
        if (c.fileName != nullptr)
        {
            const auto target = presets.getChildFile(c.fileName);
            expectedFiles.add(target.getRelativePathFrom(home.folder()));
            // The expected path is added and the list sorted again, so it can be compared in order
            // with a fresh listing.
            expectedFiles.sort(false);
            EXPECT_TRUE(saved) << c.typed;
            // The current name is the file name without its extension; "Lead.ORVEX" becomes
            // "Lead".
            EXPECT_EQ(manager.currentPresetName, target.getFileNameWithoutExtension()) << c.typed;
        }
        else
        {
            EXPECT_FALSE(saved) << c.typed;
            EXPECT_EQ(manager.currentPresetName, "Init") << c.typed;
        }
        EXPECT_EQ(strings(home.allFiles()), strings(expectedFiles)) << c.typed;
    }
}

TEST_F(PresetManagerTest, SavedFileLoadsBackAndBecomesCurrent)
{
    addPresets({{"Alpha.orvex", 0.1f}, {"Beta.orvex", 0.2f}, {"Gamma.orvex", 0.3f}});
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;

    setGain(*processor, 0.75f);
    // Saving over the existing Beta makes it current at index 1, its place in the sorted list.
    ASSERT_TRUE(manager.savePreset("Beta"));
    EXPECT_EQ(manager.currentPresetName, "Beta");
    EXPECT_EQ(PresetManagerTestAccess::index(manager), 1);

    const auto text = presets.getChildFile("Beta.orvex").loadFileAsString();
    // The saved file keeps the same layout as presetText: a UTF-8 declaration, CRLF line endings
    // and a two-space indent. The stored name is written into it.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE(text.contains("\r\n  <PARAM id=\"gain\" value=\"0.75\"/>\r\n")) << text;
    EXPECT_TRUE(text.contains("metaLoadedPresetName=\"Beta\"")) << text;
    // Still three files, so the save left no extra file behind.
    EXPECT_EQ(presets.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 3);

    setGain(*processor, 0.1f);
    // Moving away and back reads Beta from disk again. The gain was set to 0.1 in between, so 0.75
    // can only come from the file.
    ASSERT_TRUE(manager.loadPreviousPreset()); // Alpha
    ASSERT_TRUE(manager.loadNextPreset());     // Beta again, as saved
    EXPECT_FLOAT_EQ(gainOf(*processor), 0.75f);

    // Every parameter comes back in a second processor.
    OrvexAudioProcessor other;
    // Index 1 is Beta in this second processor's list as well.
    ASSERT_TRUE(other.presetManager.loadPreset(1));
    for (const auto* id : ParameterIDs::all)
        EXPECT_EQ(other.apvts.getRawParameterValue(id)->load(),
                  processor->apvts.getRawParameterValue(id)->load())
            << id;
}

TEST_F(PresetManagerTest, FailedSaveKeepsNameAndOlderFile)
{
    addPresets({{"Pad.orvex", 0.1f}, {"Zed.orvex", 0.2f}});
    // The old text of Pad.orvex, which each failed save must leave unchanged.
    const auto older = presets.getChildFile("Pad.orvex").loadFileAsString();

    auto processor = makeProcessor();
    auto& manager = processor->presetManager;
    // The list starts at Pad (index 0), so this step loads Zed.
    ASSERT_TRUE(manager.loadNextPreset()); // Zed, index 1
    setGain(*processor, 0.9f);

    // The file size limit makes the write fail part-way, even for root. The signal it
    // raises is ignored so the write reports the failure instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);

    // A limit of 0 stops the write at its first byte. A limit of 100 lets it start and then stops
    // it part-way.
    for (const rlim_t limit : {rlim_t(0), rlim_t(100)})
    {
        rlimit limited = previousLimit;
        limited.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool saved = manager.savePreset("Pad");
        // The limit is restored straight after the save and before any EXPECT, so the test's own
        // output and files are not cut short.
        setrlimit(RLIMIT_FSIZE, &previousLimit);

        EXPECT_FALSE(saved) << limit;
        EXPECT_EQ(manager.currentPresetName, "Zed") << limit;
        EXPECT_EQ(PresetManagerTestAccess::index(manager), 1) << limit;
        EXPECT_EQ(presets.getChildFile("Pad.orvex").loadFileAsString(), older) << limit;
        // The list is unchanged, and the child count of 2 shows that no partial file was left.
        EXPECT_EQ(names(manager), (Names{"Pad", "Zed"})) << limit;
        EXPECT_EQ(presets.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2) << limit;
    }
    std::signal(SIGXFSZ, previousHandler);

    // With the limit lifted and the signal handler restored, the same save succeeds.
    EXPECT_TRUE(manager.savePreset("Pad"));
    EXPECT_EQ(manager.currentPresetName, "Pad");
}

TEST_F(PresetManagerTest, SaveFailsWhenTheFolderCannotBeMade)
{
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;

    // The preset folder's place is taken by a regular file.
    ASSERT_TRUE(presets.deleteRecursively());
    // The processor already exists, so its manager was set up while the folder still existed.
    writeFile(presets, "not a folder");

    EXPECT_FALSE(manager.savePreset("Pad"));
    EXPECT_EQ(manager.currentPresetName, "Init");
    EXPECT_FALSE(manager.loadNextPreset());
    EXPECT_EQ(presets.loadFileAsString(), "not a folder");
    // Pad.orvex must not be written next to the blocking file either.
    EXPECT_FALSE(presets.getSiblingFile("Pad.orvex").exists());
}

TEST_F(PresetManagerTest, UnusableConfigFolderLeavesAnEmptyList)
{
    // A regular file sits where the config folder should be, so nothing can be created under it.
    writeFile(home.configFolder(), "not a folder");
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;

    EXPECT_TRUE(manager.presetNames.isEmpty());
    EXPECT_FALSE(manager.loadNextPreset());
    EXPECT_FALSE(manager.savePreset("Pad"));
    EXPECT_EQ(manager.currentPresetName, "Init");
}

TEST_F(PresetManagerTest, StoredPresetPath)
{
    const auto existing = home.folder().getChildFile("Existing");
    const auto missing = home.folder().getChildFile("Missing/Deeper");
    const auto aFile = home.folder().getChildFile("file.orvex");

    struct Case
    {
        const char* what;
        juce::String stored;
        juce::File expectedFolder;
    };
    // Only an absolute path to a folder is kept, and a missing folder is created even two levels
    // deep. A file, a relative path or an empty value falls back to the default folder.
    const Case cases[] = {
        {"existing folder", existing.getFullPathName(), existing},
        {"missing folder is created", missing.getFullPathName(), missing},
        {"a file", aFile.getFullPathName(), presets},
        {"relative path", "Relative/Presets", presets},
        {"empty", "", presets},
    };

    for (const auto& c : cases)
    {
        // Each case restores the starting layout: Existing exists, Missing (and so Deeper) does
        // not, and file.orvex is a regular file.
        existing.createDirectory();
        missing.getParentDirectory().deleteRecursively();
        writeFile(aFile, presetText(0.3f));
        writeSettings(home, c.stored);

        auto processor = makeProcessor();
        EXPECT_EQ(processor->presetManager.presetFolder, c.expectedFolder) << c.what;
        EXPECT_TRUE(c.expectedFolder.isDirectory()) << c.what;
    }
}

TEST_F(PresetManagerTest, SetPresetFolder)
{
    addPresets({{"Alpha.orvex", 0.1f}, {"Beta.orvex", 0.2f}, {"Gamma.orvex", 0.3f}});
    const auto other = home.folder().getChildFile("Other");
    writeFile(other.getChildFile("Solo.orvex"), presetText(0.6f));

    auto processor = makeProcessor();
    auto& manager = processor->presetManager;
    // Going back from index 0 wraps to Gamma at index 2.
    ASSERT_TRUE(manager.loadPreviousPreset()); // Gamma, index 2

    // A preset file stands for its folder; name and index stay, clamped into the new list.
    ASSERT_TRUE(manager.setPresetFolder(other.getChildFile("Solo.orvex")));
    EXPECT_EQ(manager.presetFolder, other);
    EXPECT_EQ(storedPresetPath(home), other.getFullPathName());
    EXPECT_EQ(manager.currentPresetName, "Gamma");
    // Index 2 is clamped into the one-entry list, giving 0. The name "Gamma" is kept even though
    // no such file is listed.
    EXPECT_EQ(PresetManagerTestAccess::index(manager), 0);
    EXPECT_EQ(names(manager), (Names{"Solo"}));

    // A folder that does not exist yet is created.
    const auto fresh = home.folder().getChildFile("New/Presets");
    ASSERT_TRUE(manager.setPresetFolder(fresh));
    EXPECT_TRUE(fresh.isDirectory());
    EXPECT_EQ(storedPresetPath(home), fresh.getFullPathName());
    // The new folder is empty, so the index becomes -1.
    EXPECT_EQ(PresetManagerTestAccess::index(manager), -1);

    // Refused: the empty file, and a folder whose parent is a regular file.
    const auto blocked = other.getChildFile("Solo.orvex").getChildFile("Inside");
    // Both attempts must leave the folder and the stored settings as they were.
    for (const auto& refused : {juce::File(), blocked})
    {
        EXPECT_FALSE(manager.setPresetFolder(refused));
        EXPECT_EQ(manager.presetFolder, fresh);
        EXPECT_EQ(storedPresetPath(home), fresh.getFullPathName());
    }

    // The folder outlives the processor.
    processor.reset();
    auto next = makeProcessor();
    EXPECT_EQ(next->presetManager.presetFolder, fresh);
}

TEST_F(PresetManagerTest, LoadedNameFromTheState)
{
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;

    manager.setLoadedPresetName("Restored");
    EXPECT_EQ(manager.currentPresetName, "Restored");
    // An empty name falls back to "Init".
    manager.setLoadedPresetName({});
    EXPECT_EQ(manager.currentPresetName, "Init");
}

namespace
{
// Runs the function on a thread of its own, with a host main thread's stack, and waits at
// most `limit`: a regression that hangs fails the test instead of stalling the run. A thread
// that does not finish is abandoned.
template <typename Function>
bool finishesWithin(std::chrono::seconds limit, Function function)
{
    // Lives on the heap, so an abandoned thread still has a valid function and promise after this
    // call returns.
    struct Job
    {
        Function function;
        std::promise<void> done;
    };
    auto* job = new Job{std::move(function), {}};
    auto finished = job->done.get_future();

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // pthread is used instead of std::thread because the stack size has to be set.
    pthread_attr_setstacksize(&attributes, windowsMainThreadStack);
    pthread_t worker;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create expects.
    const auto run = [](void* argument) -> void*
    {
        auto* j = static_cast<Job*>(argument);
        j->function();
        j->done.set_value();
        return nullptr;
    };
    const bool started = pthread_create(&worker, &attributes, run, job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
    {
        // The thread never started, so nothing else holds the job and it can be freed here.
        delete job;
        return false;
    }

    if (finished.wait_for(limit) != std::future_status::ready)
    {
        // A detached thread cleans up after itself if it ever ends. The job is not freed, because
        // that thread may still be using it.
        pthread_detach(worker);
        return false; // the job stays with the abandoned thread
    }
    // The promise is ready, so the thread has finished its work. Joining it before deleting the
    // job keeps the thread from touching freed memory.
    pthread_join(worker, nullptr);
    delete job;
    return true;
}

// Generous on purpose: a case that passes ends quickly, and this only limits a hang.
constexpr std::chrono::seconds hangLimit{60};

std::string repeated(const std::string& piece, int times)
{
    // repeated("<V>", 3) gives "<V><V><V>".
    std::string result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}
} // namespace

TEST_F(PresetManagerTest, DamagedSettingsFileCountsAsAbsent)
{
    const auto chosen = home.folder().getChildFile("Chosen");
    struct Case
    {
        const char* what;
        std::string content; // empty: a named pipe stands in the file's place
    };
    // Each case must make the processor ignore the settings file and use the default folder. The
    // two nesting cases open 200000 elements that are never closed.
    const Case cases[] = {
        // A reader that recurses runs out of stack on these...
        {"deep nesting",
         "<PROPERTIES><VALUE name=\"presetPath\" val=\"/tmp\"/>" + repeated("<V>", 200000) + "</PROPERTIES>"},
        {"deep nesting in overlong markup", "<PROPERTIES><VALUE name=\"presetPath\" val=\"/tmp\"/>" +
                                                repeated("\xc0\xbcV\xc0\xbe", 200000) + "</PROPERTIES>"},
        {"no settings", "<PRESET><VALUE name=\"presetPath\" val=\"/tmp\"/></PRESET>"},
        // ...and waits for a writer for ever on a pipe.
        {"named pipe", ""},
    };

    for (const auto& c : cases)
    {
        home.settingsFile().getParentDirectory().createDirectory();
        // The old file is removed each round, because mkfifo fails if something already exists at
        // the path.
        home.settingsFile().deleteFile();
        const bool pipe = c.content.empty();
        if (pipe)
            ASSERT_EQ(mkfifo(home.settingsFile().getFullPathName().toRawUTF8(), 0644), 0);
        else
            ASSERT_TRUE(home.settingsFile().replaceWithData(c.content.data(), c.content.size()));

        // Declared outside the lambda so the object made on the worker thread is handed back to
        // the test.
        std::unique_ptr<OrvexAudioProcessor> processor;
        ASSERT_TRUE(
            finishesWithin(hangLimit, [&processor] { processor = std::make_unique<OrvexAudioProcessor>(); }))
            << c.what << ": constructing the processor hangs";
        // Reached only if construction finished, since the ASSERT above returns from the test
        // otherwise.
        auto& manager = processor->presetManager;
        EXPECT_EQ(manager.presetFolder, presets) << c.what;

        // Nothing is written over the damaged file, not even when the processor goes.
        ASSERT_TRUE(finishesWithin(hangLimit, [&processor] { processor.reset(); })) << c.what;
        if (pipe)
        {
            struct stat info;
            // stat shows whether the path is still a pipe and was not replaced by a regular file.
            // Opening a pipe would block instead.
            EXPECT_TRUE(stat(home.settingsFile().getFullPathName().toRawUTF8(), &info) == 0 &&
                        S_ISFIFO(info.st_mode))
                << c.what;
        }
        else
        {
            juce::MemoryBlock after;
            ASSERT_TRUE(home.settingsFile().loadFileAsData(after)) << c.what;
            // The bytes must be identical: destroying the processor must not rewrite the damaged
            // file.
            EXPECT_EQ(after, juce::MemoryBlock(c.content.data(), c.content.size())) << c.what;
        }

        // Choosing a folder writes fresh settings in the damaged file's place...
        ASSERT_TRUE(
            finishesWithin(hangLimit, [&processor] { processor = std::make_unique<OrvexAudioProcessor>(); }))
            << c.what;
        // Choosing a folder replaces the damaged file with a new, readable settings file.
        ASSERT_TRUE(processor->presetManager.setPresetFolder(chosen)) << c.what;
        EXPECT_EQ(processor->presetManager.presetFolder, chosen) << c.what;
        EXPECT_TRUE(home.settingsFile().existsAsFile()) << c.what;
        EXPECT_EQ(storedPresetPath(home), chosen.getFullPathName()) << c.what;
        processor.reset();

        // ...which the next instance reads.
        ASSERT_TRUE(
            finishesWithin(hangLimit, [&processor] { processor = std::make_unique<OrvexAudioProcessor>(); }))
            << c.what;
        // Shows that the new file, and not the damaged one, is what the next processor reads.
        EXPECT_EQ(processor->presetManager.presetFolder, chosen) << c.what;
        processor.reset();
    }
}

TEST_F(PresetManagerTest, GoodSettingsFileIsKeptInItsFormat)
{
    const auto chosen = home.folder().getChildFile("Chosen");
    writeSettings(home, chosen.getFullPathName());
    const auto before = home.settingsFile().loadFileAsString();

    auto processor = makeProcessor();
    EXPECT_EQ(processor->presetManager.presetFolder, chosen);
    processor.reset();
    // Compared as text after the processor is destroyed, so any rewrite on exit would show up.
    EXPECT_EQ(home.settingsFile().loadFileAsString(), before); // read, not rewritten

    processor = makeProcessor();
    const auto other = home.folder().getChildFile("Other");
    ASSERT_TRUE(processor->presetManager.setPresetFolder(other));
    const auto written = juce::parseXML(home.settingsFile());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->getTagName(), "PROPERTIES");
    // The rewritten file has one child, the folder entry.
    EXPECT_EQ(written->getNumChildElements(), 1);
    EXPECT_EQ(storedPresetPath(home), other.getFullPathName());
}

TEST_F(PresetManagerTest, RewrittenSettingsReadBack)
{
    // Settings files the reader takes, whose rewrite in the writer's form would not be taken:
    // the writer escapes characters into several, and stores a value it read as an element
    // as one attribute. The small foreign entry in front always survives.
    const auto entry = [](const std::string& name, const std::string& value, char quote = '"')
    { return "<VALUE name=\"" + name + "\" val=" + quote + value + quote + "/>"; };
    const auto entries = [&](int count, const std::string& value, char quote = '"')
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += entry("k" + std::to_string(i), value, quote);
        return text;
    };
    // Two attributes of this length together exceed the limit for one value, so the "layout"
    // element cannot be rewritten as one attribute value.
    const std::string half(StateTree::maxNameOrValueBytes / 2, 'x');
    struct Case
    {
        const char* what;
        std::string entries;
    };
    // Each case is within what the reader accepts, but written out again in the writer's form it
    // would not be accepted. With the root and the "theme" entry, maxElements - 2 entries make
    // exactly maxElements elements. The second variant swaps one of those entries for presetPath.
    const Case cases[] = {
        {"a value written as an element, longer than one attribute value",
         "<VALUE name=\"layout\"><L a=\"" + half + "\" b=\"" + half + "\"/></VALUE>"},
        {"quotes that grow six times, past the size bound",
         entries(200, std::string(StateTree::maxNameOrValueBytes, '"'), '\'')},
        {"letters outside ASCII that grow to references, past the size bound",
         entries(240, repeated("\xc3\xa9", (int)StateTree::maxNameOrValueBytes / 2))},
        {"as many entries as the reader takes, without the folder", entries(StateTree::maxElements - 2, "v")},
        {"as many entries as the reader takes, the folder among them",
         entry("presetPath", "/old") + entries(StateTree::maxElements - 3, "v")},
    };

    // The folder name has a quote, a non-ASCII letter, an ampersand and angle brackets, so it must
    // be escaped when written and still read back the same.
    const auto chosen = home.folder().getChildFile("Chosen \"\xc3\xa9\" & <more>");
    for (const auto& c : cases)
    {
        const auto text = "<PROPERTIES>" + entry("theme", "dark") + c.entries + "</PROPERTIES>";
        ASSERT_TRUE(home.settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE(home.settingsFile().replaceWithData(text.data(), text.size()));
        // Checks that the prepared file is accepted first, so a later failure points at the
        // rewrite.
        ASSERT_NE(StateTree::readXmlFile(home.settingsFile()), nullptr) << c.what;

        auto processor = makeProcessor();
        ASSERT_TRUE(processor->presetManager.setPresetFolder(chosen)) << c.what;
        processor.reset();

        const auto written = StateTree::readXmlFile(home.settingsFile());
        ASSERT_NE(written, nullptr) << c.what;
        // The small foreign entry must survive the rewrite.
        EXPECT_NE(written->getChildByAttribute("name", "theme"), nullptr) << c.what;
        processor = makeProcessor();
        EXPECT_EQ(processor->presetManager.presetFolder.getFullPathName(), chosen.getFullPathName())
            << c.what;
    }
}

TEST_F(PresetManagerTest, FolderTheSettingsCannotHoldIsRefused)
{
    // Such a path would come back as another one, or make the file unreadable.
    const std::string refused[] = {"Caf\xe9", "Bad\x01", "Non\xef\xbf\xbe"};
    const auto previous = home.folder().getChildFile("Previous");
    auto processor = makeProcessor();
    auto& manager = processor->presetManager;
    ASSERT_TRUE(manager.setPresetFolder(previous));
    // The settings written for "Previous", which every refused choice must leave unchanged.
    const auto settingsBefore = home.settingsFile().loadFileAsString();

    for (const auto& name : refused)
    {
        const auto path = home.folder().getFullPathName().toStdString() + "/" + name;
        // mkdir gets the raw bytes, so the folder name on disk is exactly the test string.
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << name;
        // Held as the framework's folder listing holds it: the file system's bytes.
        const juce::File folder{juce::String(juce::CharPointer_UTF8(path.c_str()))};
        ASSERT_TRUE(folder.isDirectory()) << name;
        // The folder exists, and it is still refused.
        EXPECT_FALSE(manager.setPresetFolder(folder)) << name;
        EXPECT_EQ(manager.presetFolder.getFullPathName(), previous.getFullPathName()) << name;
        EXPECT_EQ(home.settingsFile().loadFileAsString(), settingsBefore) << name;
    }
}

/*
 * Tests the editor's preset bar against a real preset folder in a scratch HOME, covering stepping,
 * the name label's font, the save and folder dialogs, the replace question and restored host
 * state. The fixture builds a fresh VST3 processor in SetUp and opens an editor only on demand.
 * Tests that need a fresh start per case reset the editor and call SetUp again, so the step index
 * kept in the processor starts over. Dialog callbacks are driven directly through the test-access
 * class, with a never-launched chooser in the slot, and each callback is expected to release that
 * chooser.
 */
#include <gtest/gtest.h>

#include "EditorTestAccess.h"
#include "PresetManagerTestAccess.h"
#include "TemporaryHome.h"
#include "WindowManagerAtoms.h"

#include <map>
#include <memory>
#include <thread>

using Access = OrvexAudioProcessorEditorTestAccess;
using Editor = OrvexAudioProcessorEditor;

namespace
{
// The question about replacing a preset is a window of its own.
const WindowManagerAtoms windowManagerAtoms;

// A real preset folder in a scratch HOME, and an editor on a fresh processor.
class PresetBar : public ::testing::Test
{
protected:
    // Tests call this again after resetting the editor, so no editor is left pointing at the
    // processor it replaces.
    void SetUp() override { processor = makeProcessorFor(juce::AudioProcessor::wrapperType_VST3); }

    void TearDown() override
    {
        // The editor goes first because it was opened on the processor.
        editor.reset();
        processor.reset();
    }

    Editor& openEditor()
    {
        // Replaces any earlier editor, and the returned reference is valid only until the editor
        // is reset or reopened.
        editor = openEditorOf(*processor);
        return *editor;
    }

    PresetManager& presets() { return processor->presetManager; }
    juce::File folder() { return presets().presetFolder; }
    // Reads the gain in its own units, so cases compare it directly with the values written into
    // files.
    float gain() { return processor->apvts.getRawParameterValue("gain")->load(); }

    // A preset file as the plug-in writes it, differing from the others only in its gain.
    void writePreset(const juce::File& dir, const juce::String& name, float gainValue)
    {
        // The deep copy is what gets edited, so the live processor's gain stays as it is.
        auto state = processor->apvts.copyState().createCopy();
        state.getChildWithProperty("id", "gain").setProperty("value", gainValue, nullptr);
        // An ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(dir.createDirectory());
        ASSERT_TRUE(state.createXml()->writeTo(dir.getChildFile(name + ".orvex")));
    }

    bool steppingEnabled()
    {
        // Both stepping buttons must always share one enabled state, so the helper reports it once
        // and flags any mismatch.
        const bool previous = Access::previousPresetButton(*editor).isEnabled();
        EXPECT_EQ(previous, Access::nextPresetButton(*editor).isEnabled());
        return previous;
    }

    juce::String shownName() { return Access::presetNameLabel(*editor).getText(); }

    // Every file in the preset folder with the gain it stores (NaN when it stores none).
    std::map<juce::String, float> folderContent()
    {
        std::map<juce::String, float> content;
        // Directories are listed too, so a stray folder would show up as an entry with NaN.
        for (const auto& file : folder().findChildFiles(juce::File::findFilesAndDirectories, false))
        {
            const auto xml = juce::XmlDocument::parse(file);
            // Files that do not parse, or that have no child whose id is gain, map to NaN.
            const auto* entry = xml != nullptr ? xml->getChildByAttribute("id", "gain") : nullptr;
            content[file.getFileName()] =
                entry != nullptr ? (float)entry->getDoubleAttribute("value") : std::nanf("");
        }
        return content;
    }

    // The state a host holds for a processor whose preset has the given name.
    juce::MemoryBlock stateNamed(const juce::String& name)
    {
        // A separate processor, so the fixture's processor and its preset manager are untouched
        // and only the name differs from a fresh state.
        auto source = makeProcessorFor(juce::AudioProcessor::wrapperType_VST3);
        source->presetManager.currentPresetName = name;
        juce::MemoryBlock state;
        source->getStateInformation(state);
        return state;
    }

    // A chooser that is never launched stands in for the open dialog.
    static std::unique_ptr<juce::FileChooser> idleChooser()
    {
        // The test puts it in the editor's chooser slot so it can check that the dialog callback
        // releases it.
        return std::make_unique<juce::FileChooser>("test");
    }

    // Declared first among the members, so it is destroyed after the editor and processor.
    TemporaryHome home;
    std::unique_ptr<OrvexAudioProcessor> processor;
    EditorPtr editor;
};
} // namespace

// On an empty folder only stepping is off, while saving and choosing a folder stay available.
TEST_F(PresetBar, EmptyFolderDisablesSteppingUntilALayoutPassFindsAPreset)
{
    auto& e = openEditor();
    EXPECT_FALSE(steppingEnabled());
    EXPECT_TRUE(Access::savePresetButton(e).isEnabled());
    EXPECT_TRUE(Access::presetFolderButton(e).isEnabled());
    EXPECT_EQ(shownName(), "Init");

    // A step with nothing to step through leaves the bar as it is.
    Access::nextPresetButton(e).onClick();
    EXPECT_EQ(shownName(), "Init");

    writePreset(folder(), "Alpha", 0.1f);
    EXPECT_FALSE(steppingEnabled()); // nothing rescans on its own
    // A layout pass rescans the folder, so the file written above now enables stepping.
    e.resized();
    EXPECT_TRUE(steppingEnabled());
    EXPECT_TRUE(Access::savePresetButton(e).isEnabled());
}

// The expectations show a fresh index on Alpha even though Init is shown: '>' gives 0+1 = Beta,
// '<' wraps 0-1 to 2 = Gamma, '>>>' gives 3 mod 3 = Alpha, and '<<<>' gives -3+1 mod 3 = 1 = Beta.
TEST_F(PresetBar, StepsWrapAroundAndLoadEachPreset)
{
    writePreset(folder(), "Alpha", 0.1f);
    writePreset(folder(), "Beta", 0.2f);
    writePreset(folder(), "Gamma", 0.3f);

    struct Case
    {
        const char* clicks; // '>' next, '<' previous, from a freshly opened editor
        const char* name;
        float gain;
    };
    const Case cases[] = {
        {">", "Beta", 0.2f},    {"<", "Gamma", 0.3f}, {">>", "Gamma", 0.3f},
        {">>>", "Alpha", 0.1f}, {"<<", "Beta", 0.2f}, {"<<<>", "Beta", 0.2f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.clicks);
        // The step index lives in the processor, so every case starts from a new one.
        editor.reset();
        // A new processor brings a new step index.
        SetUp();
        auto& e = openEditor();
        EXPECT_TRUE(steppingEnabled());
        EXPECT_EQ(shownName(), "Init");

        for (const char* click = c.clicks; *click != 0; ++click)
            (*click == '>' ? Access::nextPresetButton(e) : Access::previousPresetButton(e)).onClick();

        EXPECT_EQ(shownName(), c.name);
        EXPECT_FLOAT_EQ(gain(), c.gain);
    }
}

// From the fresh index on Alpha, the first step lands on the unreadable Beta, so the label keeps
// Init and the gain is unchanged; the next step still advances from Beta to Gamma.
TEST_F(PresetBar, StepOntoABrokenFileKeepsTheNameAndTheNextStepGoesPastIt)
{
    writePreset(folder(), "Alpha", 0.1f);
    ASSERT_TRUE(folder().getChildFile("Beta.orvex").replaceWithText("not xml"));
    writePreset(folder(), "Gamma", 0.3f);
    auto& e = openEditor();

    Access::nextPresetButton(e).onClick();
    EXPECT_EQ(shownName(), "Init");
    Access::nextPresetButton(e).onClick();
    EXPECT_EQ(shownName(), "Gamma");
    EXPECT_FLOAT_EQ(gain(), 0.3f);
}

TEST_F(PresetBar, NameFontFollowsTheLabelHeight)
{
    auto& e = openEditor();
    auto& label = Access::presetNameLabel(e);
    EXPECT_FLOAT_EQ(label.getFont().getHeight(), 18.4f); // the layout's 40-pixel label
    EXPECT_TRUE(label.getFont().isBold());

    // The cases bound the scaling: 28 pixels expects 13.0 although 0.46 × 28 is 12.88, 29 expects
    // 0.46 × 29 = 13.34, and a zero-high label expects 15.
    const std::pair<int, float> cases[] = {{40, 0.46f * 40.0f}, {28, 13.0f}, {29, 0.46f * 29.0f}, {0, 15.0f}};
    for (const auto& [height, size] : cases)
    {
        SCOPED_TRACE(height);
        label.setSize(232, height);
        // The font is checked after the bar is refreshed for the new size.
        Access::refreshPresetControls(e);
        EXPECT_FLOAT_EQ(label.getFont().getHeight(), size);
        EXPECT_TRUE(label.getFont().isBold());
    }
}

TEST_F(PresetBar, SaveDialogOffersTheCurrentNameInThePresetFolder)
{
    auto& e = openEditor();
    const std::pair<const char*, const char*> cases[] = {
        {"Init", "Init.orvex"},
        {"Pad 1.5", "Pad 1.orvex"}, // the last dot part counts as an extension
        {"Bass", "Bass.orvex"},
        {"", "New Preset.orvex"},
    };
    for (const auto& [current, offered] : cases)
    {
        SCOPED_TRACE(current);
        presets().currentPresetName = current;
        EXPECT_EQ(Access::initialSaveFile(e), folder().getChildFile(offered));
    }
}

// Wherever the dialog points, the file lands in the preset folder, and the folder is rescanned so
// stepping turns on.
TEST_F(PresetBar, SavedPresetGoesIntoThePresetFolderUnderTheChosenName)
{
    const auto elsewhere = home.folder().getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());

    // Lead.txt keeps its .txt because only .orvex counts as the preset extension here.
    const std::pair<juce::File, const char*> cases[] = {
        {elsewhere.getChildFile("Bass"), "Bass"},
        {elsewhere.getChildFile("Lead.txt"), "Lead.txt"}, // only the preset extension is dropped
        {folder().getChildFile("Pad.orvex"), "Pad"},
    };
    auto& e = openEditor();
    for (const auto& [chosen, name] : cases)
    {
        SCOPED_TRACE(name);
        Access::saveChooser(e) = idleChooser();
        Access::savePresetChosen(e, chosen);

        EXPECT_TRUE(folder().getChildFile(juce::String(name) + ".orvex").existsAsFile());
        EXPECT_EQ(shownName(), name);
        EXPECT_TRUE(steppingEnabled());
        EXPECT_EQ(Access::saveChooser(e), nullptr);
    }
    // Nothing was ever written next to the chosen files.
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// A cancelled dialog hands its callback an empty File.
TEST_F(PresetBar, CancelledDialogsChangeNothingAndReleaseTheirChoosers)
{
    auto& e = openEditor();
    const auto originalFolder = folder();
    // A preset that appears while a dialog is open shows only once something refreshes the bar.
    writePreset(originalFolder, "Alpha", 0.1f);

    Access::saveChooser(e) = idleChooser();
    Access::savePresetChosen(e, juce::File());
    Access::folderChooser(e) = idleChooser();
    Access::presetFolderChosen(e, juce::File());

    EXPECT_EQ(Access::saveChooser(e), nullptr);
    EXPECT_EQ(Access::folderChooser(e), nullptr);
    EXPECT_EQ(folder(), originalFolder);
    // Only the file written directly by the test is there.
    EXPECT_EQ(originalFolder.getNumberOfChildFiles(juce::File::findFiles), 1);
    EXPECT_EQ(shownName(), "Init");
    // Neither cancelled callback rescanned the folder, so Alpha still does not enable stepping.
    EXPECT_FALSE(steppingEnabled());
}

// Each case chooses on top of the previous one, so switching between full and empty checks that
// stepping follows the latest folder.
TEST_F(PresetBar, ChosenFolderBecomesThePresetFolder)
{
    writePreset(folder(), "Alpha", 0.1f);
    const auto full = home.folder().getChildFile("full");
    writePreset(full, "Beta", 0.2f);
    writePreset(full, "Gamma", 0.3f);
    const auto empty = home.folder().getChildFile("empty");
    ASSERT_TRUE(empty.createDirectory());

    struct Case
    {
        juce::File chosen;
        juce::File expectedFolder;
        bool stepping;
    };
    // The last case names a folder that does not exist yet; it is expected to be created, and with
    // no presets in it stepping stays off.
    const Case cases[] = {
        {empty, empty, false},
        {full, full, true},
        {empty, empty, false},
        {full.getChildFile("Gamma.orvex"), full, true}, // a chosen file stands for its folder
        {home.folder().getChildFile("new/presets"), home.folder().getChildFile("new/presets"), false},
    };
    auto& e = openEditor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chosen.getFullPathName());
        Access::folderChooser(e) = idleChooser();
        Access::presetFolderChosen(e, c.chosen);

        EXPECT_EQ(folder(), c.expectedFolder);
        EXPECT_TRUE(c.expectedFolder.isDirectory());
        EXPECT_EQ(steppingEnabled(), c.stepping);
        EXPECT_EQ(shownName(), "Init"); // the name stays until a preset is loaded
        EXPECT_EQ(Access::folderChooser(e), nullptr);
    }

    // Stepping now works on the chosen folder.
    Access::presetFolderChosen(e, full);
    Access::nextPresetButton(e).onClick();
    // In the full folder Beta sits at index 0, so one step forward reaches Gamma.
    EXPECT_EQ(shownName(), "Gamma");
}

// Each case starts on Zeta with the gain changed to 0.9, a value no stored file holds, so the map
// comparison shows exactly which file received the edited sound.
TEST_F(PresetBar, SaveAsksBeforeReplacingAFileTheDialogDidNotAskAbout)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    const auto elsewhere = home.folder().getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());

    enum class Answer
    {
        notAsked,
        replace,
        keep
    };
    struct Case
    {
        const char* what;
        bool inPresetFolder; // where the dialog returned the file
        const char* typed;
        Answer answer;
        const char* written; // the file that then holds the edited sound, or nullptr
    };
    // A typed name without .orvex, in any letter case, or a file from another folder resolves to
    // the existing Bass v1.orvex in the preset folder and asks first; a dot followed by other text
    // stays part of the name.
    const Case cases[] = {
        {"the existing file, as the dialog asked", true, "Bass v1.orvex", Answer::notAsked, "Bass v1.orvex"},
        {"its name without the extension", true, "Bass v1", Answer::replace, "Bass v1.orvex"},
        {"its name without the extension, declined", true, "Bass v1", Answer::keep, nullptr},
        {"its name with the extension in capitals", true, "Bass v1.ORVEX", Answer::replace, "Bass v1.orvex"},
        {"a dot that is part of the name", true, "Bass v1.2", Answer::notAsked, "Bass v1.2.orvex"},
        {"its name in another folder", false, "Bass v1", Answer::replace, "Bass v1.orvex"},
        {"the file in another folder, declined", false, "Bass v1.orvex", Answer::keep, nullptr},
        {"a new name", true, "Lead", Answer::notAsked, "Lead.orvex"},
        {"a new name in another folder", false, "Pad.orvex", Answer::notAsked, "Pad.orvex"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        editor.reset();
        // Deleting the folder gives every case exactly the three files written below.
        folder().deleteRecursively();
        SetUp();
        writePreset(folder(), "Alpha", 0.1f);
        writePreset(folder(), "Bass v1", 0.2f);
        writePreset(folder(), "Zeta", 0.3f);
        auto& e = openEditor();
        // From the fresh index on Alpha, previous wraps to the last file, Zeta.
        Access::previousPresetButton(e).onClick();
        ASSERT_EQ(shownName(), "Zeta");
        auto* gainParameter = processor->apvts.getParameter("gain");
        // The parameter takes a normalised value, so 0.9 in gain units is converted first.
        gainParameter->setValueNotifyingHost(gainParameter->convertTo0to1(0.9f));
        const auto before = folderContent();

        Access::saveChooser(e) = idleChooser();
        Access::savePresetChosen(e, (c.inPresetFolder ? folder() : elsewhere).getChildFile(c.typed));
        EXPECT_EQ(Access::saveChooser(e), nullptr);

        auto* question = Access::replaceQuestion(e);
        // The question must appear exactly in the cases that expect an answer.
        ASSERT_EQ(question != nullptr, c.answer != Answer::notAsked);
        if (question != nullptr)
        {
            EXPECT_EQ(folderContent(), before); // nothing is written before the answer
            question->triggerButtonClick(c.answer == Answer::replace ? "Replace" : "Cancel");
            // Lets the answer's callback run before the folder and name are checked.
            dispatchPendingMessages();
            EXPECT_EQ(Access::replaceQuestion(e), nullptr);
        }

        // Declined cases expect the folder unchanged; otherwise one file holds the live gain, 0.9.
        auto expected = before;
        if (c.written != nullptr)
            expected[c.written] = gain();
        EXPECT_EQ(folderContent(), expected);

        // After a save the bar shows the written file's base name; after a decline it keeps Zeta.
        const auto current =
            c.written != nullptr ? juce::File(c.written).getFileNameWithoutExtension() : juce::String("Zeta");
        EXPECT_EQ(shownName(), current);
        EXPECT_EQ(presets().currentPresetName, current);
        // The step index must follow the current name, so the next step starts from it.
        EXPECT_EQ(PresetManagerTestAccess::index(presets()), presets().presetNames.indexOf(current));
        EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F(PresetBar, ClosingTheEditorTakesAnUnansweredQuestionWithIt)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    writePreset(folder(), "Bass", 0.2f);
    auto& e = openEditor();
    Access::saveChooser(e) = idleChooser();
    // Bass typed without the extension resolves to the existing Bass.orvex, so the question opens.
    Access::savePresetChosen(e, folder().getChildFile("Bass"));
    // The SafePointer becomes null once the window is deleted, so it can be checked after the
    // editor is gone.
    juce::Component::SafePointer<juce::AlertWindow> question(Access::replaceQuestion(e));
    ASSERT_NE(question, nullptr);
    const auto before = folderContent();

    editor.reset();
    dispatchPendingMessages();

    EXPECT_EQ(question, nullptr);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ(folderContent(), before);
    EXPECT_EQ(presets().currentPresetName, "Init");

    // A window opened later takes clicks again: nothing of the old one is left modal.
    auto& reopened = openEditor();
    // With one preset, the fresh index is 0, and a step forward wraps (0+1) mod 1 back to Bass.
    EXPECT_TRUE(Access::nextPresetButton(reopened).isEnabled());
    Access::nextPresetButton(reopened).onClick();
    EXPECT_EQ(shownName(), "Bass");
}

TEST_F(PresetBar, RestoredStateShowsItsNameAtTheNextTick)
{
    // Both states are taken before the editor opens, from processors that never touch the
    // fixture's.
    const auto bass = stateNamed("Bass");
    const auto init = stateNamed("Init");
    auto& e = openEditor();

    // The label repaints itself only when its text changes, and each change shows here.
    struct TextChanges : juce::Value::Listener
    {
        // Counts every change of the label's text value.
        void valueChanged(juce::Value&) override { ++count; }
        int count = 0;
    } changes;
    dispatchPendingMessages(); // the label's first text
    Access::presetNameLabel(e).getTextValue().addListener(&changes);

    // A tick with no restore leaves the folder unscanned.
    writePreset(folder(), "Alpha", 0.1f);
    e.timerCallback();
    dispatchPendingMessages();
    EXPECT_FALSE(steppingEnabled());
    EXPECT_EQ(changes.count, 0);

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& state;
        bool fromAnotherThread;
        const char* shown;
        int changesSoFar;
    };
    // Restoring the same name again must not change the label's text, so the count stays where the
    // first restore of that name left it.
    const Case cases[] = {
        {"another name", bass, false, "Bass", 1},
        {"the same name", bass, false, "Bass", 1},
        {"another name from another thread", init, true, "Init", 2},
        {"the same name from another thread", init, true, "Init", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto restore = [&]
        { processor->setStateInformation(c.state.getData(), (int)c.state.getSize()); };
        if (c.fromAnotherThread)
            std::thread(restore).join();
        else
            restore();

        e.timerCallback();
        dispatchPendingMessages();
        EXPECT_EQ(shownName(), c.shown);
        EXPECT_EQ(changes.count, c.changesSoFar);
        // A tick after a restore also rescans the folder, so the Alpha written above now enables
        // stepping.
        EXPECT_TRUE(steppingEnabled());
    }
    // The listener is a local of the test body and would be destroyed before TearDown releases the
    // editor, so it is detached here.
    Access::presetNameLabel(e).getTextValue().removeListener(&changes);
}

/*
 * Opens the real editor on a processor and checks it through a test-access class. The checks cover
 * window size and constraints per wrapper, child bounds and child order, knob styles and
 * read-outs, the envelope switch, harmony snapping, inversion labels, the preset bar, and opening
 * and closing while an audio thread runs. Each test gets a fresh processor inside a scratch home
 * folder, because the processor reads and writes preset folders. Parameters are changed through
 * the host-notifying path, and button clicks are completed by pumping the message queue, so the
 * editor reacts as it would in a host. Many expectations are exact pixel rectangles for the
 * default 750-wide window.
 */
#include <gtest/gtest.h>

#include "EditorTestAccess.h"
#include "TemporaryHome.h"
#include "engine/HarmonyVoicer.h"

#include <atomic>
#include <functional>
#include <thread>

using Access = OrvexAudioProcessorEditorTestAccess;
using Editor = OrvexAudioProcessorEditor;

namespace
{
using R = juce::Rectangle<int>;

// The processor reads and writes the user's folders: keep them in a scratch HOME.
class EditorTest : public ::testing::Test
{
protected:
    // Every test starts from a new VST3-wrapper processor, so no parameter or preset-folder state
    // carries over between tests.
    void SetUp() override { processor = makeProcessor(juce::AudioProcessor::wrapperType_VST3); }
    // The processor is destroyed before the fixture's members, home included.
    void TearDown() override { processor.reset(); }

    static std::unique_ptr<OrvexAudioProcessor> makeProcessor(juce::AudioProcessor::WrapperType type)
    {
        return makeProcessorFor(type);
    }

    EditorPtr openEditor() { return openEditor(*processor); }

    // A missing editor is recorded as a failure, but the pointer is still returned to the caller.
    static EditorPtr openEditor(OrvexAudioProcessor& p)
    {
        auto editor = openEditorOf(p);
        EXPECT_NE(editor, nullptr);
        return editor;
    }

    // The id must name an existing parameter, because the result of getParameter is dereferenced
    // directly.
    juce::RangedAudioParameter& param(const char* id) { return *processor->apvts.getParameter(id); }

    // Takes a plain value in the parameter's own units, converts it to the normalised range and
    // notifies the host, the same path that host automation takes.
    void set(const char* id, float value)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    // Converts the normalised value back to plain units. The round trip goes through the
    // parameter's range, which is why callers compare with small tolerances.
    float get(const char* id)
    {
        auto& p = param(id);
        return p.convertFrom0to1(p.getValue());
    }

    // Declared before processor, so the scratch home exists before the processor is built and
    // outlives it.
    TemporaryHome home;
    std::unique_ptr<OrvexAudioProcessor> processor;
};

//==============================================================================
// Window

TEST_F(EditorTest, PluginWindowIsFixedAt750x703WithoutKeyboard)
{
    auto editor = openEditor();
    EXPECT_FALSE(Access::isStandalone(*editor));
    EXPECT_EQ(editor->getWidth(), 750);
    EXPECT_EQ(editor->getHeight(), 703);

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 750);
    EXPECT_EQ(constrainer->getMaximumWidth(), 750);
    EXPECT_EQ(constrainer->getMinimumHeight(), 703);
    EXPECT_EQ(constrainer->getMaximumHeight(), 703);

    // A host asking for another size gets the fixed one.
    editor->setBoundsConstrained({0, 0, 900, 900});
    // A request for 900×900 is cut back to the fixed size, because the constrainer's minimum and
    // maximum are equal.
    EXPECT_EQ(editor->getBounds(), R(0, 0, 750, 703));

    EXPECT_FALSE(Access::keyboard(*editor).isVisible());
    EXPECT_EQ(Access::keyboard(*editor).getParentComponent(), editor.get());
    // The cached background covers the whole window when there is no keyboard strip.
    EXPECT_EQ(Access::backgroundCache(*editor).width, 750);
    EXPECT_EQ(Access::backgroundCache(*editor).height, 703);
    EXPECT_TRUE(editor->isTimerRunning());
}

TEST_F(EditorTest, StandaloneWindowShowsTheKeyboardStrip)
{
    auto standalone = makeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    auto editor = openEditor(*standalone);
    EXPECT_TRUE(Access::isStandalone(*editor));
    EXPECT_EQ(editor->getWidth(), 750);
    EXPECT_EQ(editor->getHeight(), 773);
    // No size limits: the standalone window may be resized.
    editor->setBoundsConstrained({0, 0, 800, 900});
    // The standalone window accepts any size, unlike the plugin window.
    EXPECT_EQ(editor->getBounds(), R(0, 0, 800, 900));
    // Puts back the default size so the keyboard bounds below match the default layout.
    editor->setSize(750, 773);

    auto& keyboard = Access::keyboard(*editor);
    EXPECT_TRUE(keyboard.isVisible());
    // The strip is the bottom 72 pixels: 773 − 72 = 701.
    EXPECT_EQ(keyboard.getBounds(), R(0, 701, 750, 72));
    EXPECT_EQ(keyboard.getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);

    using K = juce::MidiKeyboardComponent;
    const std::pair<int, juce::uint32> colours[] = {
        {K::whiteNoteColourId, 0xff2e2a26},        {K::blackNoteColourId, 0xff12100e},
        {K::keySeparatorLineColourId, 0xff322e2a}, {K::mouseOverKeyOverlayColourId, 0x59c4a574},
        {K::keyDownOverlayColourId, 0x8cc4a574},
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ(keyboard.findColour(id).getARGB(), argb) << std::hex << id;

    // The content area stops where the keyboard strip starts.
    EXPECT_EQ(Access::layout(*editor).content, R(0, 0, 750, 701));
}

//==============================================================================
// Layout

struct ChildBounds
{
    const char* name;
    std::function<juce::Component&(Editor&)> child;
    R bounds;
};

// Expected child bounds at the default width of 750. Both wrappers share these, because the
// keyboard only changes the content height, and every listed child sits in rows above that
// difference. The knob and caption helpers return accessor closures, so the table can be built
// before any editor exists.
std::vector<ChildBounds> childBoundsAt750()
{
    auto knob = [](const char* c)
    {
        return [c](Editor& e) -> juce::Component& { return Access::knob(e, c); };
    };
    auto caption = [](const char* c)
    {
        return [c](Editor& e) -> juce::Component& { return Access::caption(e, c); };
    };

    std::vector<ChildBounds> rows = {
        {"xy pad", [](Editor& e) -> juce::Component& { return Access::xyExplorer(e); }, {233, 72, 284, 284}},
        {"snap", [](Editor& e) -> juce::Component& { return Access::snapToggle(e); }, {161, 71, 54, 22}},
        {"harmony caption", caption("HARMONY"), {67, 68, 98, 24}},
        {"harmony knob", knob("HARMONY"), {67, 98, 98, 116}},
        {"inversion caption", caption("INVERSION"), {14, 226, 102, 24}},
        {"inversion knob", knob("INVERSION"), {14, 250, 102, 72}},
        {"order name",
         [](Editor& e) -> juce::Component& { return Access::inversionNameLabel(e); },
         {14, 326, 102, 14}},
        {"order sequence",
         [](Editor& e) -> juce::Component& { return Access::inversionOrderLabel(e); },
         {14, 340, 102, 14}},
        {"tilt caption", caption("HARMONIC TILT"), {116, 226, 103, 24}},
        {"tilt knob", knob("HARMONIC TILT"), {116, 250, 103, 90}},
        {"gain caption", caption("MASTER GAIN"), {584, 68, 98, 24}},
        {"gain knob", knob("MASTER GAIN"), {584, 98, 98, 116}},
        {"glide caption", caption("GLIDE"), {531, 226, 102, 24}},
        {"glide knob", knob("GLIDE"), {531, 250, 102, 90}},
        {"overload caption", caption("OVERLOAD"), {633, 226, 103, 24}},
        {"overload knob", knob("OVERLOAD"), {633, 250, 103, 90}},
        {"image logo",
         [](Editor& e) -> juce::Component& { return *Access::imageLogo(e); },
         {39, 559, 73, 67}},
        {"brand logo",
         [](Editor& e) -> juce::Component& { return *Access::brandLogo(e); },
         {620, 559, 108, 67}},
        {"volume toggle",
         [](Editor& e) -> juce::Component& { return Access::volumeToggle(e); },
         {138, 518, 233, 30}},
        {"filter toggle",
         [](Editor& e) -> juce::Component& { return Access::filterToggle(e); },
         {379, 518, 233, 30}},
        {"previous",
         [](Editor& e) -> juce::Component& { return Access::presetButton(e, 0); },
         {229, 21, 26, 22}},
        {"next", [](Editor& e) -> juce::Component& { return Access::presetButton(e, 1); }, {495, 21, 26, 22}},
        {"save", [](Editor& e) -> juce::Component& { return Access::presetButton(e, 2); }, {642, 21, 52, 22}},
        {"folder",
         [](Editor& e) -> juce::Component& { return Access::presetButton(e, 3); },
         {702, 21, 30, 22}},
        {"preset name",
         [](Editor& e) -> juce::Component& { return Access::presetNameLabel(e); },
         {259, 12, 232, 40}},
    };

    const char* filterColumns[] = {"FILTER CUTOFF", "RESONANCE",  "KB TRACK",
                                   "HP CUTOFF",     "EGR AMOUNT", "ENV WARP"};
    // Six equal filter columns, each 121 wide, from x = 10. The last one ends at 10 + 121·6 = 736.
    // Captions are 24 high at y = 380, and knobs start right below them at 404.
    for (int i = 0; i < 6; ++i)
    {
        rows.push_back({filterColumns[i], caption(filterColumns[i]), {10 + 121 * i, 380, 121, 24}});
        rows.push_back({filterColumns[i], knob(filterColumns[i]), {10 + 121 * i, 404, 121, 90}});
    }
    const char* envelopeColumns[] = {"ATTACK", "DECAY", "SUSTAIN", "RELEASE"};
    // Four envelope columns, each 121 wide, centred in 750: (750 − 4·121)/2 = 133.
    for (int j = 0; j < 4; ++j)
    {
        rows.push_back({envelopeColumns[j], caption(envelopeColumns[j]), {133 + 121 * j, 549, 121, 24}});
        rows.push_back({envelopeColumns[j], knob(envelopeColumns[j]), {133 + 121 * j, 573, 121, 90}});
    }
    return rows;
}

class EditorLayoutAtSize : public EditorTest,
                           public ::testing::WithParamInterface<juce::AudioProcessor::WrapperType>
{
};

// Runs once per wrapper. Each run builds its own processor of that type instead of using the
// fixture's VST3 one.
TEST_P(EditorLayoutAtSize, ChildrenSitWhereTheLayoutPutsThem)
{
    auto p = makeProcessor(GetParam());
    auto editor = openEditor(*p);
    for (const auto& row : childBoundsAt750())
        EXPECT_EQ(row.child(*editor).getBounds(), row.bounds) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Wrappers, EditorLayoutAtSize,
                         ::testing::Values(juce::AudioProcessor::wrapperType_VST3,
                                           juce::AudioProcessor::wrapperType_Standalone),
                         [](const auto& info) {
                             // Readable suffixes for the two parameterised runs.
                             return info.param == juce::AudioProcessor::wrapperType_Standalone ? "Standalone"
                                                                                               : "VST3";
                         });

TEST_F(EditorTest, ChildrenStayInTheOrderTheyWereAdded)
{
    auto editor = openEditor();
    // The only layout pass ran before any child was added, so no reordering took place.
    EXPECT_EQ(editor->getChildComponent(0), &Access::keyboard(*editor));
    // Child order is paint order, later children on top. Order right after opening therefore
    // decides what overlaps what.
    EXPECT_EQ(editor->getChildComponent(1), &Access::xyExplorer(*editor));
    EXPECT_EQ(editor->getChildComponent(2), &Access::volumeToggle(*editor));
    EXPECT_EQ(editor->getChildComponent(editor->getNumChildComponents() - 1),
              &Access::presetNameLabel(*editor));
    // The snap toggle is added after the HARMONY caption, so it paints above the caption where the
    // two overlap.
    EXPECT_LT(editor->getIndexOfChildComponent(&Access::caption(*editor, "HARMONY")),
              editor->getIndexOfChildComponent(&Access::snapToggle(*editor)));
}

TEST_F(EditorTest, StandaloneRelayoutSendsThePadToTheBack)
{
    auto standalone = makeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    auto editor = openEditor(*standalone);
    // A resize runs a second layout pass, which moves the xy pad to index 0, behind every other
    // child.
    editor->setSize(750, 800);
    EXPECT_EQ(editor->getChildComponent(0), &Access::xyExplorer(*editor));
    EXPECT_EQ(editor->getChildComponent(editor->getNumChildComponents() - 1),
              &Access::presetNameLabel(*editor));
    // 800 − 72 = 728 for both the strip's top and the cached background height. The cache covers
    // only the content, not the keyboard.
    EXPECT_EQ(Access::keyboard(*editor).getBounds(), R(0, 728, 750, 72));
    EXPECT_EQ(Access::backgroundCache(*editor).height, 728);
}

TEST_F(EditorTest, NarrowWindowGivesEmptyColumnsNotNegativeOnes)
{
    auto standalone = makeProcessor(juce::AudioProcessor::wrapperType_Standalone);
    auto editor = openEditor(*standalone);
    // Width 14 makes the layout's band widths negative (14 − 20 = −6). The asserted widths show
    // they become 0 on the children.
    editor->setSize(14, 773);
    for (const char* c : {"FILTER CUTOFF", "ENV WARP", "ATTACK", "RELEASE"})
        EXPECT_EQ(Access::knob(*editor, c).getWidth(), 0) << c;
    EXPECT_EQ(Access::volumeToggle(*editor).getWidth(), 0);
    EXPECT_EQ(Access::filterToggle(*editor).getWidth(), 0);
    // The preset name label keeps its fixed width of 232, whatever the window width.
    EXPECT_EQ(Access::presetNameLabel(*editor).getWidth(), 232);
}

//==============================================================================
// Knobs and read-outs

TEST_F(EditorTest, EveryKnobIsARotaryWithItsCaptionAndTheDarkLook)
{
    auto editor = openEditor();
    // Access::knobs holds member pointers to each knob and caption pair, and .* picks those
    // members out of the editor.
    for (const auto& k : Access::knobs)
    {
        auto& knob = (*editor).*(k.knob);
        auto& caption = (*editor).*(k.label);
        EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag) << k.caption;
        EXPECT_EQ(&knob.getLookAndFeel(), &Access::lookAndFeel(*editor)) << k.caption;
        EXPECT_TRUE(knob.isVisible()) << k.caption;
        EXPECT_EQ(caption.getText(), k.caption);
        bool clicks = true, childClicks = true;
        // Both flags must come back false, so clicks on a caption pass through to whatever lies
        // beneath it.
        caption.getInterceptsMouseClicks(clicks, childClicks);
        EXPECT_FALSE(clicks || childClicks) << k.caption;
        EXPECT_EQ(caption.findColour(juce::Label::textColourId), juce::Colour(0xff9a948c)) << k.caption;
    }
    // The envelope toggles do not share the knobs' look-and-feel.
    EXPECT_NE(&Access::volumeToggle(*editor).getLookAndFeel(), &Access::lookAndFeel(*editor));
}

struct ShownValue
{
    const char* knob;
    double value;
    const char* text;
};

// Each knob shows its own format, not the parameter's text, including the knobs
// attached after the envelope selection.
TEST_F(EditorTest, KnobsShowTheirReadoutFormatsOnceBound)
{
    auto editor = openEditor();
    // The formats differ per knob. Frequencies show six decimals with Hz. Times under a second
    // show whole ms (0.1 gives "100 ms") and longer ones show three decimals with s (1.5 gives
    // "1.500 s"). Signed knobs add a plus sign. ENV WARP shows −0.004 as "-0.00", so the minus
    // survives rounding to zero.
    const ShownValue cases[] = {
        {"HARMONY", 0.0, "0.000"},     {"FILTER CUTOFF", 20000.0, "20000.000000 Hz"},
        {"RESONANCE", 4.0, "4.00"},    {"MASTER GAIN", 0.5, "0.500"},
        {"GLIDE", 0.0, "0 ms"},        {"HARMONIC TILT", 0.25, "+0.250"},
        {"KB TRACK", 0.0, "0.00"},     {"HP CUTOFF", 35.0, "35.000000 Hz"},
        {"OVERLOAD", 0.35, "0.35"},    {"ENV WARP", -0.004, "-0.00"},
        {"EGR AMOUNT", 0.5, "+0.50"},  {"ATTACK", 0.1, "100 ms"},
        {"DECAY", 1.5, "1.500 s"},     {"SUSTAIN", 0.8, "0.800"},
        {"RELEASE", 10.0, "10.000 s"},
    };
    for (const auto& c : cases)
    {
        auto& knob = Access::knob(*editor, c.knob);
        EXPECT_EQ(knob.getTextFromValue(c.value), c.text) << c.knob;
        EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::TextBoxBelow) << c.knob;
        EXPECT_FALSE(knob.isTextBoxEditable()) << c.knob;
    }

    // INVERSION has no text box and steps through the integers 0 to 5, one step for each order
    // listed in the label test below.
    auto& inversion = Access::knob(*editor, "INVERSION");
    EXPECT_EQ(inversion.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ(inversion.getMinimum(), 0.0);
    EXPECT_EQ(inversion.getMaximum(), 5.0);
    EXPECT_EQ(inversion.getInterval(), 1.0);
}

TEST_F(EditorTest, DoubleClickReturnsKnobsToTheirDefaults)
{
    auto editor = openEditor();
    // The tolerance grows with the value: 0.02 for the 20000 Hz default and 1e-6 for zero.
    const std::pair<const char*, double> cases[] = {
        {"HARMONIC TILT", 0.0}, {"FILTER CUTOFF", 20000.0}, {"INVERSION", 0.0}};
    for (const auto& [name, value] : cases)
    {
        auto& knob = Access::knob(*editor, name);
        EXPECT_TRUE(knob.isDoubleClickReturnEnabled()) << name;
        EXPECT_NEAR(knob.getDoubleClickReturnValue(), value, 1e-6 * std::max(1.0, value)) << name;
    }
}

//==============================================================================
// Envelope target switch

void click(juce::Button& button)
{
    // triggerClick delivers the click through the message queue, so the queue is pumped before any
    // state is checked.
    button.triggerClick();
    dispatchPendingMessages();
}

TEST_F(EditorTest, EnvelopeSwitchRebindsTheFourKnobs)
{
    set("attack", 0.2f);
    set("release", 8.0f);
    set("filterAttack", 0.7f);
    set("filterRelease", 2.5f);

    // The four envelope parameters are set before opening, so the knobs must pick them up when
    // they first bind.
    auto editor = openEditor();
    auto& volume = Access::volumeToggle(*editor);
    auto& filter = Access::filterToggle(*editor);
    auto& attack = Access::knob(*editor, "ATTACK");
    auto& release = Access::knob(*editor, "RELEASE");
    EXPECT_TRUE(volume.getToggleState());
    EXPECT_FALSE(filter.getToggleState());
    EXPECT_NEAR(attack.getValue(), 0.2, 1e-5);

    // Switching to the filter envelope must rebind ATTACK, DECAY, SUSTAIN and RELEASE, with the
    // filter values and ranges.
    click(filter);
    EXPECT_FALSE(volume.getToggleState());
    EXPECT_TRUE(filter.getToggleState());
    // The knobs take the filter envelope's values and ranges at once, in the same formats.
    EXPECT_NEAR(attack.getValue(), 0.7, 1e-5);
    EXPECT_EQ(attack.getTextFromValue(attack.getValue()), "700 ms");
    EXPECT_NEAR(release.getValue(), 2.5, 1e-5);
    // The filter release range is 0.001 to 5, while the amplitude release goes to 10 (checked
    // after switching back).
    EXPECT_NEAR(release.getMaximum(), 5.0, 1e-6);
    EXPECT_NEAR(release.getMinimum(), 0.001, 1e-6);

    // A knob move now writes only the filter parameter. The amplitude attack keeps 0.2.
    attack.setValue(1.25, juce::sendNotificationSync);
    EXPECT_NEAR(get("filterAttack"), 1.25f, 1e-4f);
    EXPECT_NEAR(get("attack"), 0.2f, 1e-5f);

    // A click on the lit toggle keeps it lit.
    click(filter);
    EXPECT_TRUE(filter.getToggleState());
    EXPECT_FALSE(volume.getToggleState());

    click(volume);
    EXPECT_TRUE(volume.getToggleState());
    EXPECT_FALSE(filter.getToggleState());
    // Switching back restores the amplitude values, and the filter value written earlier stays at
    // 1.25.
    EXPECT_NEAR(attack.getValue(), 0.2, 1e-5);
    EXPECT_NEAR(release.getMaximum(), 10.0, 1e-6);
    attack.setValue(0.05, juce::sendNotificationSync);
    EXPECT_NEAR(get("attack"), 0.05f, 1e-5f);
    EXPECT_NEAR(get("filterAttack"), 1.25f, 1e-4f);
    EXPECT_EQ(attack.getTextFromValue(attack.getValue()), "50 ms");
}

TEST_F(EditorTest, ReopenedEditorStartsOnTheAmplitudeEnvelope)
{
    {
        // The inner scope closes the first editor before the second one opens. The toggle choice
        // is not kept across editors.
        auto editor = openEditor();
        click(Access::filterToggle(*editor));
        ASSERT_TRUE(Access::filterToggle(*editor).getToggleState());
    }
    auto editor = openEditor();
    EXPECT_TRUE(Access::volumeToggle(*editor).getToggleState());
    EXPECT_FALSE(Access::filterToggle(*editor).getToggleState());
    set("attack", 0.3f);
    EXPECT_NEAR(Access::knob(*editor, "ATTACK").getValue(), 0.3, 1e-5);
}

//==============================================================================
// Harmony snapping

struct SnapCase
{
    // Test name, the snap switch and harmony value set before opening, an optional action run on
    // the open editor, and the harmony value expected at the end.
    const char* name;
    bool snapOnAtOpening;
    float harmonyAtOpening;
    std::function<void(EditorTest&, Editor&)> action;
    float expected;
};

// Makes the fixture's protected set callable from the case lambdas, which cast the EditorTest they
// receive back to this class.
class HarmonySnap : public EditorTest, public ::testing::WithParamInterface<SnapCase>
{
public:
    using EditorTest::set;
};

void PrintTo(const SnapCase& c, std::ostream* os)
{
    *os << c.name;
}

// Both parameters are written before the editor opens. Any snapping seen without an action must
// therefore happen when the editor opens.
TEST_P(HarmonySnap, EndsOnTheExpectedValue)
{
    const auto& c = GetParam();
    set("harmony", c.harmonyAtOpening);
    set("harmonyQuantize", c.snapOnAtOpening ? 1.0f : 0.0f);
    auto editor = openEditor();
    // A null action means the case only checks what opening does.
    if (c.action)
        c.action(*this, *editor);
    EXPECT_FLOAT_EQ(get("harmony"), c.expected);
}

// A synchronous notification makes the knob's attachment write the parameter before this returns.
void moveHarmonyKnob(Editor& e, double value)
{
    Access::knob(e, "HARMONY").setValue(value, juce::sendNotificationSync);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HarmonySnap,
    ::testing::Values(
        SnapCase{"OpeningWithSnapOnSnaps", true, 0.7f, nullptr, 0.6667f},
        SnapCase{"OpeningWithSnapOffKeepsTheValue", false, 0.7f, nullptr, 0.7f},
        SnapCase{"KnobMovedWithSnapOn", true, 0.0f, [](EditorTest&, Editor& e) { moveHarmonyKnob(e, 0.3); },
                 0.3333f},
        SnapCase{"TieGoesToTheLowerStep", true, 0.0f,
                 [](EditorTest&, Editor& e) { moveHarmonyKnob(e, 0.0833f * 0.5f); }, 0.0f},
        SnapCase{"HostAutomationWithSnapOn", true, 0.0f,
                 [](EditorTest& t, Editor&) { static_cast<HarmonySnap&>(t).set("harmony", 0.55f); }, 0.5833f},
        SnapCase{"SnapSwitchedOnByTheHost", false, 0.7f,
                 [](EditorTest& t, Editor&) { static_cast<HarmonySnap&>(t).set("harmonyQuantize", 1.0f); },
                 0.6667f},
        SnapCase{"SnapSwitchedOnByAClick", false, 0.7f,
                 [](EditorTest&, Editor& e) { click(Access::snapToggle(e)); }, 0.6667f},
        SnapCase{"SnapSwitchedOffNoLongerSnaps", true, 0.0f,
                 [](EditorTest&, Editor& e)
                 {
                     // Turns snapping off with the toggle first, so the later knob move keeps 0.3.
                     click(Access::snapToggle(e));
                     moveHarmonyKnob(e, 0.3);
                 },
                 0.3f},
        SnapCase{"AutomationFromAnotherThread", true, 0.0f,
                 [](EditorTest& t, Editor&)
                 {
                     // The write comes from another thread, and the snap is applied only after the
                     // message queue has been pumped on this one.
                     std::thread([&t] { static_cast<HarmonySnap&>(t).set("harmony", 0.9f); }).join();
                     dispatchPendingMessages();
                 },
                 0.9167f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorTest, ValueAlreadyOnAStepIsNotWrittenAgain)
{
    // Counts change callbacks for the harmony parameter's index only.
    struct CountingListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
        {
            if (index == harmonyIndex)
                ++changes;
        }
        // Required override, not needed for this count.
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        int harmonyIndex = 0;
        int changes = 0;
    } listener;
    listener.harmonyIndex = param("harmony").getParameterIndex();

    set("harmonyQuantize", 1.0f);
    auto editor = openEditor();
    // Registered only after opening, so writes made while the editor opens are not counted.
    processor->addListener(&listener);

    set("harmony", 0.333305f); // within 1e-5 of the step 0.3333
    // One change: the host write alone. The value is already on a step, so the editor does not
    // write it again.
    EXPECT_EQ(listener.changes, 1);
    set("harmony", 0.3f); // snapped: a second notification
    // The count goes from 1 to 3: the host write of 0.3, then the editor's snapped write.
    EXPECT_EQ(listener.changes, 3);
    processor->removeListener(&listener);
}

//==============================================================================
// Harmony order labels

TEST_F(EditorTest, OrderLabelsFollowInversion)
{
    auto editor = openEditor();
    // The name and the harmonic sequence that each inversion index must display.
    const std::tuple<int, const char*, const char*> cases[] = {
        {0, "LINEAR", "(1-7)"},
        {1, "SHUFFLE", "(1,3,2,6,4,7,5)"},
        {2, "ODD/PRIME", "(1,3,5,7,2,4,6)"},
        {3, "UNDERTONE", "(1,7,5,3,6,4,2)"},
        {4, "OCTAVE", "(1,2,4,6,3,5,7)"},
        {5, "BELL", "(1,5,7,6,3,2,4)"},
    };
    for (const auto& [index, name, sequence] : cases)
    {
        set("inversion", (float)index);
        EXPECT_EQ(Access::inversionNameLabel(*editor).getText(), name) << index;
        EXPECT_EQ(Access::inversionOrderLabel(*editor).getText(), sequence) << index;

        // The labels name the orders the engine voices.
        const auto& order = harmonyOrders[(size_t)index];
        // The label text must match the order table used by HarmonyVoicer.
        EXPECT_EQ(Access::inversionNameLabel(*editor).getText(), order.name) << index;
        juce::StringArray harmonics;
        for (int h : order.harmonics)
            harmonics.add(juce::String(h));
        const auto listed = "(" + harmonics.joinIntoString(",") + ")";
        // Only order 0 abbreviates its sequence, as "(1-7)", while the table lists 1 through 7 in
        // full.
        EXPECT_TRUE(listed == sequence || (index == 0 && listed == "(1,2,3,4,5,6,7)")) << index;
    }
}

TEST_F(EditorTest, OrderLabelsShowTheCurrentOrderOnOpening)
{
    set("inversion", 2.0f);
    // The inversion is set before opening, so the labels must be filled when the editor is built.
    auto editor = openEditor();
    EXPECT_EQ(Access::inversionNameLabel(*editor).getText(), "ODD/PRIME");
    EXPECT_EQ(Access::inversionOrderLabel(*editor).getText(), "(1,3,5,7,2,4,6)");
}

//==============================================================================
// Preset bar

void writePreset(const juce::File& folder, const juce::String& name, float gain)
{
    ASSERT_TRUE(folder.createDirectory());
    // A minimal preset: a PARAMETERS root with the loaded-preset name attribute and one gain
    // PARAM, written to the folder under the preset extension.
    juce::XmlElement root("PARAMETERS");
    root.setAttribute("metaLoadedPresetName", name);
    auto* p = root.createNewChildElement("PARAM");
    p->setAttribute("id", "gain");
    p->setAttribute("value", gain);
    ASSERT_TRUE(root.writeTo(folder.getChildFile(name + ".orvex")));
}

TEST_F(EditorTest, EmptyPresetFolderDisablesOnlyPreviousAndNext)
{
    // With an empty folder, previous and next have nothing to step to. Save and folder stay
    // available, and the name shows "Init".
    auto editor = openEditor();
    EXPECT_FALSE(Access::presetButton(*editor, 0).isEnabled());
    EXPECT_FALSE(Access::presetButton(*editor, 1).isEnabled());
    EXPECT_TRUE(Access::presetButton(*editor, 2).isEnabled());
    EXPECT_TRUE(Access::presetButton(*editor, 3).isEnabled());
    EXPECT_EQ(Access::presetNameLabel(*editor).getText(), "Init");

    // A preset added while the window is open shows at the next refresh.
    writePreset(processor->presetManager.presetFolder, "Pad", 0.25f);
    // Calling resized refreshes the preset controls, so the new file is found.
    editor->resized();
    EXPECT_TRUE(Access::presetButton(*editor, 0).isEnabled());
    EXPECT_TRUE(Access::presetButton(*editor, 1).isEnabled());
}

TEST_F(EditorTest, NextAndPreviousLoadAndShowThePreset)
{
    const auto folder = processor->presetManager.presetFolder;
    writePreset(folder, "Alpha", 0.1f);
    writePreset(folder, "Beta", 0.9f);
    auto editor = openEditor();

    click(Access::presetButton(*editor, 1));
    const auto first = Access::presetNameLabel(*editor).getText();
    click(Access::presetButton(*editor, 1));
    const auto second = Access::presetNameLabel(*editor).getText();
    EXPECT_NE(first, second);
    // The test accepts either order, because it does not fix the order in which the two presets
    // are stepped through.
    EXPECT_TRUE((first == "Alpha" && second == "Beta") || (first == "Beta" && second == "Alpha"));
    EXPECT_NEAR(get("gain"), second == "Beta" ? 0.9f : 0.1f, 1e-6f);
    // The knob follows the loaded preset.
    EXPECT_NEAR(Access::knob(*editor, "MASTER GAIN").getValue(), get("gain"), 1e-6);

    // Previous steps back to the first preset loaded.
    click(Access::presetButton(*editor, 0));
    EXPECT_EQ(Access::presetNameLabel(*editor).getText(), first);
}

TEST_F(EditorTest, SaveDialogOffersTheCurrentNameInThePresetFolder)
{
    auto editor = openEditor();
    const auto folder = processor->presetManager.presetFolder;
    // For the offered file name, any text after the last dot is replaced by the preset extension:
    // "Pad 1.5" gives "Pad 1", while names without a dot just gain the extension.
    const std::pair<const char*, const char*> cases[] = {
        {"Init", "Init.orvex"}, {"Pad 1.5", "Pad 1.orvex"}, {"Bass", "Bass.orvex"}};
    for (const auto& [name, file] : cases)
    {
        processor->presetManager.setLoadedPresetName(name);
        EXPECT_EQ(Access::initialSaveFile(*editor), folder.getChildFile(file)) << name;
    }
}

TEST_F(EditorTest, SavedPresetGoesIntoThePresetFolderUnderTheChosenName)
{
    auto editor = openEditor();
    const auto folder = processor->presetManager.presetFolder;
    const auto elsewhere = home.folder().getChildFile("elsewhere");
    // A folder outside the preset folder, used to show that the folder part of the chosen path is
    // ignored.
    ASSERT_TRUE(elsewhere.createDirectory());

    // Only the preset extension is dropped from the typed name.
    Access::savePresetChosen(*editor, elsewhere.getChildFile("Bass.txt"));
    EXPECT_TRUE(folder.getChildFile("Bass.txt.orvex").existsAsFile());
    // Nothing is written where the dialog pointed.
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ(Access::presetNameLabel(*editor).getText(), "Bass.txt");
    // The folder now holds one preset, so next is enabled.
    EXPECT_TRUE(Access::presetButton(*editor, 1).isEnabled());

    // Cancelling saves nothing.
    Access::savePresetChosen(*editor, juce::File());
    // The earlier save is still the only preset file.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.orvex").size(), 1);
}

TEST_F(EditorTest, ChosenFolderBecomesThePresetFolder)
{
    auto editor = openEditor();
    const auto other = home.folder().getChildFile("other");
    writePreset(other, "Lead", 0.3f);
    ASSERT_FALSE(Access::presetButton(*editor, 0).isEnabled());

    // An empty File stands for a cancelled chooser and leaves the preset folder as it was.
    Access::presetFolderChosen(*editor, juce::File()); // cancelled
    EXPECT_NE(processor->presetManager.presetFolder, other);

    Access::presetFolderChosen(*editor, other);
    EXPECT_EQ(processor->presetManager.presetFolder, other);
    EXPECT_TRUE(Access::presetButton(*editor, 0).isEnabled());
    // Changing folders does not load a preset, so the name stays "Init".
    EXPECT_EQ(Access::presetNameLabel(*editor).getText(), "Init");
}

TEST_F(EditorTest, PresetNameFontFollowsTheLabelHeight)
{
    auto editor = openEditor();
    auto& label = Access::presetNameLabel(*editor);
    EXPECT_FLOAT_EQ(label.getFont().getHeight(), 0.46f * 40.0f); // the laid-out label is 40 high
    // Cases for other label heights: 28 gives 13 rather than 0.46·28 = 12.88, 0 gives 15, and 50
    // gives 0.46·50 = 23.
    const std::pair<int, float> cases[] = {{28, 13.0f}, {0, 15.0f}, {50, 0.46f * 50.0f}};
    for (const auto& [height, size] : cases)
    {
        label.setSize(232, height);
        // Recomputes the font from the label's current height. setSize alone is not relied on to
        // do that.
        Access::refreshPresetControls(*editor);
        EXPECT_FLOAT_EQ(label.getFont().getHeight(), size) << height;
        EXPECT_TRUE(label.getFont().isBold());
    }
}

//==============================================================================
// Lifecycle

// Opening and closing the window while the audio thread renders and automates every
// parameter must leave no listener behind: a dangling attachment would be called from
// the audio thread after its editor is gone (AddressSanitizer reports it).
TEST_F(EditorTest, OpenAndCloseRepeatedlyWhileAudioRuns)
{
    // The processor is prepared for 48 kHz and 256-sample blocks before the audio thread starts
    // calling processBlock.
    processor->setRateAndBufferSizeDetails(48000.0, 256);
    processor->prepareToPlay(48000.0, 256);

    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    // Stands in for a host's audio thread. It renders a block, starts a note on every eighth block
    // (pitch 48 + note % 24), and sets every parameter to a random value. Parameter listeners are
    // therefore called from this thread while editors open and close on the test thread.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::Random random(7);
            auto& parameters = processor->getParameters();
            int note = 0;
            while (running.load())
            {
                juce::MidiBuffer midi;
                if ((note++ % 8) == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48 + note % 24, 0.8f), 0);
                processor->processBlock(buffer, midi);
                for (auto* p : parameters)
                    p->setValueNotifyingHost(random.nextFloat());
                blocks.fetch_add(1);
            }
        });

    // 40 open-and-close rounds. On every third round, starting from round 1, the filter envelope
    // is selected, so those knob bindings are also created and torn down.
    for (int round = 0; round < 40; ++round)
    {
        auto editor = openEditor();
        ASSERT_EQ(processor->getActiveEditor(), editor.get());
        if (round % 3 == 1)
            click(Access::filterToggle(*editor));
        dispatchPendingMessages();
        // Closing the editor must detach all of its listeners. From here on the audio thread's
        // writes must reach nothing of it.
        editor.reset();
        EXPECT_EQ(processor->getActiveEditor(), nullptr);
        // Updates posted for the closed window must find nothing to call.
        dispatchPendingMessages();
    }

    // Keep the audio thread going a little after the last window closed.
    const int seen = blocks.load();
    // Waits for at least 20 more blocks, so parameter writes keep arriving after the last editor
    // has closed.
    while (blocks.load() < seen + 20)
        std::this_thread::yield();
    running = false;
    // The thread is stopped and joined before releaseResources, so processBlock never runs
    // alongside it.
    audio.join();
    processor->releaseResources();
}
} // namespace

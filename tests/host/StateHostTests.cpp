#include "HostFixture.h"
#include "HostedComponentState.h"
#include "SmallStackThread.h"
#include "TemporaryHome.h"

// The plug-in state as a host moves it: saved from one instance through the VST3
// interface and restored into another.

namespace
{
// Settings and presets of the instances go to a temporary home.
class StateHostTest : public host::HostFixture
{
protected:
    TemporaryHome home;
};

// A state of the instance's own with a gain and a preset name that are not the defaults, so
// that "unchanged" is more than the defaults. Returns the processor's text of it.
std::string giveNamedState(juce::AudioPluginInstance& instance)
{
    const ComponentState fresh(hostState(instance));
    auto text = fresh.processorText();
    text.replace(text.find("\"Init\""), 6, "\"Before\"");
    const std::string defaultGain = "id=\"gain\" value=\"0.5\"";
    text.replace(text.find(defaultGain), defaultGain.size(), "id=\"gain\" value=\"0.75\"");
    const auto named = fresh.withProcessorText(text);
    instance.setStateInformation(named.getData(), (int)named.getSize());
    host::render(instance, 1, 512); // the host's parameter values follow with the next block
    return text;
}

std::vector<float> valuesOf(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : instance.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// Hands the instance a state with the processor's text replaced, on a small stack. Every
// parameter must keep the value it had before, and the state saved next must hold `saved`.
void expectValuesKept(juce::AudioPluginInstance& instance, const std::string& processorText,
                      const std::vector<float>& before, const std::string& saved)
{
    EXPECT_TRUE(
        setStateOnHostStack(instance, ComponentState(hostState(instance)).withProcessorText(processorText)));
    host::render(instance, 1, 512);

    const auto parameters = instance.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ(parameters[i]->getValue(), before[(size_t)i]) << parameters[i]->getName(64);
    EXPECT_EQ(ComponentState(hostState(instance)).processorText(), saved);
}
} // namespace

TEST_F(StateHostTest, StateOfOneInstanceRestoresAnother)
{
    auto first = createInstance();
    auto second = createInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->prepareToPlay(48000.0, 512);
    second->prepareToPlay(48000.0, 512);

    // The 23 parameters of the processor; the client's bypass comes last.
    auto parameters = first->getParameters();
    ASSERT_EQ(parameters.size(), 24);
    juce::Random random(4711);
    for (int i = 0; i < 23; ++i)
        parameters[i]->setValueNotifyingHost(random.nextFloat());
    host::render(*first, 1, 512);

    // A preset name travels with the state; give the first instance one through its state.
    const ComponentState saved(hostState(*first));
    const auto text = saved.processorText();
    ASSERT_NE(text.find("metaLoadedPresetName=\"Init\""), std::string::npos) << text;
    auto named = text;
    named.replace(named.find("\"Init\""), 6, "\"Bass &amp; Lead\"");
    first->setStateInformation(saved.withProcessorText(named).getData(),
                               (int)saved.withProcessorText(named).getSize());

    const auto state = hostState(*first);
    second->setStateInformation(state.getData(), (int)state.getSize());
    host::render(*second, 1, 512);

    // A switch holds whatever the host sent (0.99 is on) until a restore snaps it to its
    // step; stepped parameters are compared by what they show, the others by value.
    const auto restoredParameters = second->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        if (parameters[i]->isDiscrete() || parameters[i]->isBoolean())
            EXPECT_EQ(restoredParameters[i]->getCurrentValueAsText(), parameters[i]->getCurrentValueAsText())
                << parameters[i]->getName(64);
        else
            EXPECT_NEAR(restoredParameters[i]->getValue(), parameters[i]->getValue(), 1e-6f)
                << parameters[i]->getName(64);
    }

    EXPECT_EQ(ComponentState(hostState(*second)).processorText(), named);
    EXPECT_EQ(hostState(*second), state);

    first->releaseResources();
    second->releaseResources();
}

TEST_F(StateHostTest, HostileStateLeavesTheInstanceAsItWas)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(48000.0, 512);

    const ComponentState fresh(hostState(*instance));
    const auto text = giveNamedState(*instance);
    const auto before = valuesOf(*instance);
    ASSERT_NE(std::find(before.begin(), before.end(), 0.75f), before.end());

    const auto repeated = [](const std::string& piece, int times)
    {
        std::string result;
        for (int i = 0; i < times; ++i)
            result += piece;
        return result;
    };
    const std::string open =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS metaLoadedPresetName=\"Bad\">"
        "<PARAM id=\"gain\" value=\"0.0\"/>";
    std::string manyAttributes;
    for (int i = 0; i < 40000; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"\"";
    const std::pair<const char*, std::string> cases[] = {
        {"deep nesting", open + repeated("<N>", 200000)},
        // Overlong forms of '<' and '>', which a lenient decoder reads as nesting...
        {"two-byte overlong nesting", open + repeated("\xc0\xbcN\xc0\xbe", 16000)},
        {"three-byte overlong nesting", open + repeated("\xe0\x80\xbcN\xe0\x80\xbe", 16000)},
        {"four-byte overlong nesting", open + repeated("\xf0\x80\x80\xbcN\xf0\x80\x80\xbe", 16000)},
        // ...or as an entry that sets a parameter.
        {"overlong entry", "<PARAMETERS>\xc0\xbcPARAM id=\"gain\" value=\"0.0\"/\xc0\xbe</PARAMETERS>"},
        {"entry behind an entity", "<!DOCTYPE PARAMETERS [<!ENTITY e \"&#60;PARAM id='gain' "
                                   "value='0.0'/&#62;\">]><PARAMETERS>&e;</PARAMETERS>"},
        {"more elements than a stored tree may hold", open + repeated("<F/>", 2000) + "</PARAMETERS>"},
        {"more attributes than an element may hold",
         "<PARAMETERS" + manyAttributes + "><PARAM id=\"gain\" value=\"0.0\"/></PARAMETERS>"},
    };

    for (const auto& [what, hostile] : cases)
    {
        SCOPED_TRACE(what);
        expectValuesKept(*instance, hostile, before, text);
    }

    // It still plays, and still takes a good state.
    juce::MidiBuffer note;
    note.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    const auto audio = host::render(*instance, 8, 512, note);
    EXPECT_TRUE(host::allFinite(audio));
    EXPECT_GT(host::peak(audio.left), 0.0f);

    const auto initial = fresh.withProcessorText(fresh.processorText());
    instance->setStateInformation(initial.getData(), (int)initial.getSize());
    EXPECT_EQ(ComponentState(hostState(*instance)).processorText(), fresh.processorText());

    instance->releaseResources();
}

TEST_F(StateHostTest, AttributesNamedAsEncodedDataStayText)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(48000.0, 512);
    const auto text = giveNamedState(*instance);
    const auto before = valuesOf(*instance);

    // The framework would read the number before the dot as the size of the data to decode.
    const char* const encoded[] = {"-5.AAAA",        "-2147483648.", "0.",     "0.AAAA", "2000000000.AAAA",
                                   "256000000.AAAA", "3.AAAA",       "3.0000", "no dot"};
    // Where the attribute goes, and how the state the instance saves next must read: the gain
    // entry carries it in place of its value and keeps its current value.
    const auto placed = [&text](int where,
                                const std::string& attribute) -> std::pair<std::string, std::string>
    {
        auto stored = text;
        auto saved = text;
        switch (where)
        {
        case 0:
        {
            const auto at = text.find("\"Before\"") + 8;
            stored.insert(at, " base64:blob=" + attribute);
            return {stored, stored};
        }
        case 1:
        {
            const std::string gain = "id=\"gain\" value=\"0.75\"";
            const auto at = text.find(gain);
            stored.replace(at, gain.size(), "id=\"gain\" base64:value=" + attribute);
            saved.replace(at, gain.size(), "id=\"gain\" base64:value=" + attribute + " value=\"0.75\"");
            return {stored, saved};
        }
        default:
            stored.insert(text.rfind("</"), "<NOTE base64:data=" + attribute + "/>");
            return {stored, stored};
        }
    };
    const char* const places[] = {"root", "gain entry", "foreign child"};

    for (int where = 0; where < 3; ++where)
        for (const auto* length : encoded)
        {
            SCOPED_TRACE(std::string(places[where]) + ": " + length);
            const auto [stored, saved] = placed(where, std::string("\"") + length + "\"");
            expectValuesKept(*instance, stored, before, saved);
        }

    instance->releaseResources();
}

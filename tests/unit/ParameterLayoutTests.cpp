/*
 * Pins the processor's host-facing parameters to a table: ID, name, class, range, interval, skew
 * and default for each, in host order. It then spot-checks how normalised values map to real
 * units, and how the saved state tree lists each parameter. Rows are matched to getParameters() by
 * index, so the table order is the host order. The state tree is searched by ID, so its order is
 * not checked here. Each test gets a fresh OrvexAudioProcessor from the fixture and reaches
 * parameters through its apvts.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

namespace
{
// Which parameter class a row must be: float, int or bool, checked by dynamic_cast.
enum class Kind
{
    floating,
    integer,
    boolean
};

// One expected parameter. An interval of 0 means continuous values, and a skew of 1 means a linear
// mapping.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, interval, skew, defaultValue;
};

// The parameter set as the host and stored state know it, in host order.
const ParameterRow expectedParameters[] = {
    {"depth", "Harmonic Bloom (X)", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.2f},
    {"girth", "Spatial Spread (Y)", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {"harmony", "Harmony", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {"gain", "Master Gain", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f},
    {"cutoff", "Filter Cutoff", Kind::floating, 20.0f, 21000.0f, 0.0f, 0.2f, 20000.0f},
    {"res", "Resonance", Kind::floating, 0.0f, 4.0f, 0.0f, 1.0f, 1.0f},
    {"attack", "Attack", Kind::floating, 0.001f, 5.0f, 0.0f, 0.5f, 0.1f},
    {"decay", "Decay", Kind::floating, 0.01f, 5.0f, 0.0f, 0.5f, 0.3f},
    {"sustain", "Sustain", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.8f},
    {"release", "Release", Kind::floating, 0.01f, 10.0f, 0.0f, 0.5f, 0.5f},
    {"filterAttack", "Filter Attack", Kind::floating, 0.001f, 5.0f, 0.0f, 0.5f, 0.1f},
    {"filterDecay", "Filter Decay", Kind::floating, 0.001f, 5.0f, 0.0f, 0.5f, 0.3f},
    {"filterSustain", "Filter Sustain", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.7f},
    {"filterRelease", "Filter Release", Kind::floating, 0.001f, 5.0f, 0.0f, 0.5f, 0.5f},
    {"egrAmount", "EGR Amount", Kind::floating, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f},
    {"envWarp", "Env Warp", Kind::floating, -1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {"glideTime", "Glide Time", Kind::floating, 0.0f, 2.0f, 0.001f, 1.0f, 0.05f},
    {"tilt", "Harmonic Tilt", Kind::floating, -1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {"inversion", "Inversion", Kind::integer, 0.0f, 5.0f, 1.0f, 1.0f, 0.0f},
    {"hpCutoff", "HP Cutoff", Kind::floating, 20.0f, 2000.0f, 0.0f, 0.35f, 35.0f},
    {"kbTrack", "KB Tracking", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f},
    {"filterOverload", "Overload", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f},
    {"harmonyQuantize", "Harmony Stepped", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f},
};

class ParameterSet : public ::testing::Test
{
protected:
    OrvexAudioProcessor processor;

    // Looks a parameter up by its ID through the processor's apvts.
    juce::RangedAudioParameter& parameter(const char* id) { return *processor.apvts.getParameter(id); }
};
} // namespace

TEST_F(ParameterSet, HasTheTwentyThreeParametersInOrder)
{
    const auto& parameters = processor.getParameters();
    // The counts must match before the table is indexed by the host's parameter index.
    ASSERT_EQ(parameters.size(), (int)std::size(expectedParameters));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = expectedParameters[i];
        SCOPED_TRACE(row.id);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameters[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), row.id);
        EXPECT_EQ(withId->getVersionHint(), 1);
        // A limit of 100 characters is longer than any name in the table, so the whole name must
        // come back.
        EXPECT_EQ(withId->getName(100), row.name);
        EXPECT_EQ(withId->getLabel(), "");
        EXPECT_TRUE(withId->isAutomatable());
        EXPECT_FALSE(withId->isMetaParameter());

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ(range.start, row.minimum);
        EXPECT_EQ(range.end, row.maximum);
        EXPECT_EQ(range.interval, row.interval);
        EXPECT_EQ(range.skew, row.skew);
        // Skew applies only from the start of the range, not mirrored around its centre.
        EXPECT_FALSE(range.symmetricSkew);
        // The framework keeps the default as a normalised value, so skewed ranges may
        // come back a rounding step away from it.
        const float tolerance = 1e-6f * std::max(1.0f, std::abs(row.defaultValue));
        EXPECT_NEAR(ranged->convertFrom0to1(ranged->getDefaultValue()), row.defaultValue, tolerance);
        // The raw atomic value the audio side reads must start at the same default.
        EXPECT_NEAR(processor.apvts.getRawParameterValue(row.id)->load(), row.defaultValue, tolerance);

        switch (row.kind)
        {
        case Kind::floating:
            EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
            break;
        case Kind::integer:
            EXPECT_NE(dynamic_cast<juce::AudioParameterInt*>(ranged), nullptr);
            break;
        case Kind::boolean:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
            break;
        }
    }
}

TEST_F(ParameterSet, NormalisedValuesMapToRealUnits)
{
    struct Case
    {
        const char* id;
        float normalised;
        double expected;
        double tolerance;
    };
    // Worked mappings. The cutoff with skew 0.2 at 0.5 is 20 + 20980 x 0.5^5 = 675.625. Attack
    // with skew 0.5 is 0.001 + 4.999 x 0.25 = 1.25075. Inversion at 0.62 of 0..5 is 3.1, which
    // rounds to 3. Quantize at 0.7 rounds to on. kbTrack at 0.123 snaps to its 0.01 step, 0.12.
    const Case cases[] = {
        {"cutoff", 0.5f, 20.0 + 20980.0 * std::pow(0.5, 5.0), 0.01},
        {"attack", 0.5f, 1.25075, 1e-5},
        {"release", 0.5f, 2.5075, 1e-5},
        {"hpCutoff", 0.5f, 20.0 + 1980.0 * std::pow(0.5, 1.0 / 0.35), 0.01},
        {"kbTrack", 0.123f, 0.12, 1e-6},
        {"filterOverload", 0.123f, 0.12, 1e-6},
        {"egrAmount", 0.5f, 0.0, 0.0},
        {"inversion", 0.62f, 3.0, 0.0},
        {"harmonyQuantize", 0.7f, 1.0, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_NEAR(parameter(c.id).convertFrom0to1(c.normalised), c.expected, c.tolerance);
    }

    // Host values written through the parameter are stored snapped to the interval.
    parameter("kbTrack").setValueNotifyingHost(0.123f);
    // A host write of 0.123 is stored as 0.12, the nearest 0.01 step.
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue("kbTrack")->load(), 0.12f);

    // The inverse mapping gives (19980 / 20980)^0.2 ≈ 0.990 for the cutoff default, and 0.05 / 2 =
    // 0.025 for the linear glide range.
    EXPECT_NEAR(parameter("cutoff").convertTo0to1(20000.0f), 0.990, 0.0005);
    EXPECT_NEAR(parameter("glideTime").convertTo0to1(0.05f), 0.025, 1e-6);
}

TEST_F(ParameterSet, StateTreeHoldsOneEntryPerParameterAtItsDefault)
{
    // The tree copy is what gets saved: a PARAMETERS root with one PARAM child per parameter, each
    // holding id and value.
    const auto state = processor.apvts.copyState();
    EXPECT_EQ(state.getType().toString(), "PARAMETERS");
    ASSERT_EQ(state.getNumChildren(), (int)std::size(expectedParameters));
    for (const auto& row : expectedParameters)
    {
        const auto child = state.getChildWithProperty("id", row.id);
        ASSERT_TRUE(child.isValid()) << row.id;
        EXPECT_EQ(child.getType().toString(), "PARAM");
        // Values are compared as floats, so defaults are checked to float precision.
        EXPECT_FLOAT_EQ((float)child.getProperty("value"), row.defaultValue) << row.id;
    }
}

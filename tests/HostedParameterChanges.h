#pragma once

// Parameter values handed to a hosted instance the two ways a VST3 host hands them over,
// and the value the plug-in then stores for a parameter.

#include "HostedComponentState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace hosted
{
using namespace Steinberg;

// One parameter change of one point, as a host's automation hands it to the processor.
class OneChange final : public Vst::IParameterChanges, public Vst::IParamValueQueue
{
public:
    OneChange(Vst::ParamID parameter, double normalised) : id(parameter), value(normalised) {}

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int32 PLUGIN_API getParameterCount() override { return 1; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index == 0 ? this : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32&) override
    {
        return nullptr;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& point) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        point = value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint(int32, Vst::ParamValue, int32&) override { return kResultFalse; }

private:
    const Vst::ParamID id;
    const double value;
};

enum class Route
{
    controller, // IEditController::setParamNormalized
    processing  // IAudioProcessor::process, in its input parameter changes
};

inline juce::HostedAudioProcessorParameter& parameterNamed(juce::AudioPluginInstance& instance,
                                                           const char* name)
{
    for (int i = 0; i < instance.getParameters().size(); ++i)
        if (auto* parameter = instance.getHostedParameter(i); parameter->getName(64) == name)
            return *parameter;
    throw std::invalid_argument(name);
}

inline void send(juce::AudioPluginInstance& instance, Route route, const char* name, double value)
{
    auto& parameter = parameterNamed(instance, name);
    if (route == Route::controller)
    {
        // On the message thread the framework's host hands this straight to the controller.
        parameter.setValue((float)value);
        return;
    }

    struct ComponentOf : juce::ExtensionsVisitor
    {
        Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    instance.getExtensions(visitor);
    ASSERT_NE(visitor.component, nullptr);

    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ(visitor.component->queryInterface(Vst::IAudioProcessor::iid, (void**)&processor), kResultOk);

    // A call without samples or buses is how a host flushes parameter changes.
    OneChange change((Vst::ParamID)parameter.getParameterID().getLargeIntValue(), value);
    Vst::ProcessData data;
    data.inputParameterChanges = &change;
    EXPECT_EQ(processor->process(data), kResultOk);
    processor->release();
}

inline std::string processorText(juce::AudioPluginInstance& instance)
{
    return ComponentState(hostState(instance)).processorText();
}

// The value the plug-in's own state stores for a parameter.
inline juce::String storedValue(juce::AudioPluginInstance& instance, const char* id)
{
    const auto xml = juce::parseXML(juce::String(processorText(instance)));
    const auto* entry = xml != nullptr ? xml->getChildByAttribute("id", id) : nullptr;
    return entry != nullptr ? entry->getStringAttribute("value") : "(missing)";
}

// Sends values outside 0..1 (non-finite and finite) to a knob, the toggle and the pad's two
// parameters through one route. A non-finite value must leave the parameter as it was, a
// finite one clamp it, and no state may hold a non-finite value. `whileHeld` runs after
// each value was sent, before what the plug-in stores is checked.
inline void expectValuesOutside0To1KeptOut(juce::AudioPluginInstance& instance, Route route,
                                           const std::function<void()>& whileHeld)
{
    struct Parameter
    {
        const char* id;
        const char* hostName;
    };
    const Parameter parameters[] = {
        {"res", "Resonance"},
        {"harmonyQuantize", "Harmony Stepped"},
        {"depth", "Harmonic Bloom (X)"},
        {"girth", "Spatial Spread (Y)"},
    };

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Value
    {
        const char* what;
        double sent;
        double before; // where a clamp would not leave it
        double after;  // what the parameter then holds
    };
    const Value values[] = {
        {"NaN", nan, 1.0, 1.0}, {"+inf", inf, 0.0, 0.0},  {"-inf", -inf, 1.0, 1.0},
        {"1.5", 1.5, 0.0, 1.0}, {"-0.5", -0.5, 1.0, 0.0},
    };

    for (const auto& parameter : parameters)
    {
        for (const auto& value : values)
        {
            SCOPED_TRACE(juce::String(route == Route::controller ? "controller, " : "processing, ") +
                         parameter.id + ", " + value.what);
            send(instance, route, parameter.hostName, value.after);
            const auto expected = storedValue(instance, parameter.id);
            send(instance, route, parameter.hostName, value.before);
            send(instance, route, parameter.hostName, value.sent);

            if (whileHeld)
                whileHeld();
            EXPECT_EQ(storedValue(instance, parameter.id), expected);
            const auto text = juce::String(processorText(instance));
            EXPECT_FALSE(text.containsIgnoreCase("nan") || text.containsIgnoreCase("inf")) << text;
        }
    }
}
} // namespace hosted

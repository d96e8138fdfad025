#include "presets/StateTree.h"

#include <algorithm>
#include <cmath>

namespace StateTree
{
namespace
{
const juce::Identifier parameterType{"PARAM"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};
} // namespace

void restore(juce::AudioProcessorValueTreeState& apvts, juce::ValueTree stored)
{
    // The framework connects every direct child whose id names a parameter, whatever
    // its type, so every such child is checked.
    for (auto child : stored)
    {
        if (!child.hasProperty(valueProperty))
            continue;

        const auto id = child[idProperty].toString();
        auto* parameter = apvts.getParameter(id);
        if (parameter == nullptr)
            continue;

        // The same text-to-number reading the framework applies to the property.
        const double value = child[valueProperty].toString().getDoubleValue();
        const auto& range = parameter->getNormalisableRange();

        if (!std::isfinite(value))
            child.setProperty(valueProperty, (double)apvts.getRawParameterValue(id)->load(), nullptr);
        else if (value < (double)range.start || value > (double)range.end)
            // The framework clamps as well; clamping here keeps huge numbers from
            // overflowing the conversion to float.
            child.setProperty(valueProperty, juce::jlimit((double)range.start, (double)range.end, value),
                              nullptr);
    }

    // A parameter the stored tree lacks keeps its current value: the framework would give
    // an entry it has to add the parameter's default, so the entry is added here, with the
    // current value, in the framework's own order (IDs by character code).
    juce::StringArray missing;
    for (auto* parameter : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (!stored.getChildWithProperty(idProperty, ranged->paramID).isValid())
                missing.add(ranged->paramID);

    std::sort(missing.begin(), missing.end(),
              [](const juce::String& a, const juce::String& b) { return a.compare(b) < 0; });

    for (const auto& id : missing)
    {
        juce::ValueTree entry{parameterType};
        entry.setProperty(idProperty, id, nullptr);
        entry.setProperty(valueProperty, (double)apvts.getRawParameterValue(id)->load(), nullptr);
        stored.appendChild(entry, nullptr);
    }

    apvts.replaceState(stored);
}
} // namespace StateTree

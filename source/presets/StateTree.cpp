#include "presets/StateTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace StateTree
{
namespace
{
const juce::Identifier parameterType{"PARAM"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};

// The framework's number reader overflows an int (undefined behaviour) on an exponent of
// ten or more digits. No parameter value needs more than a few, so a longer one marks the
// text as no readable number.
constexpr int maxExponentDigits = 4;

bool hasModestExponent(const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    if (*p == '+' || *p == '-')
        ++p;
    while (p.isDigit() || *p == '.')
        ++p;
    if (*p != 'e' && *p != 'E')
        return true;

    ++p;
    if (*p == '+' || *p == '-')
        ++p;
    while (*p == '0')
        ++p;

    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    return digits <= maxExponentDigits;
}

// A hexadecimal character reference that runs into the end of the text makes the
// framework's reader step past the end of its buffer.
bool hasUnterminatedHexReference(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        if (*p == '&' && p[1] == '#' && (p[2] == 'x' || p[2] == 'X'))
        {
            p += 3;
            while (juce::CharacterFunctions::getHexDigitValue(*p) >= 0)
                ++p;
            if (p.isEmpty())
                return true;
            continue;
        }
        ++p;
    }
    return false;
}

constexpr juce::uint32 stateBlockMagic = 0x21324356; // the bytes "VC2!" read little-endian
constexpr int stateBlockHeaderBytes = 8;
} // namespace

std::unique_ptr<juce::XmlElement> parseXml(const juce::String& text)
{
    // On malformed UTF-8 the framework's reader steps back further than it stepped forward
    // and can loop for ever; the trees written here are plain ASCII.
    if (!juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), std::numeric_limits<int>::max()))
        return nullptr;

    // A document type can define entities that expand into markup, which then meets the
    // same endless loops; stored trees never declare one.
    if (text.containsIgnoreCase("<!DOCTYPE"))
        return nullptr;

    if (hasUnterminatedHexReference(text))
        return nullptr;

    auto body = text.getCharPointer();
    body.incrementToEndOfWhitespace();
    if (body.compareUpTo(juce::CharPointer_ASCII("<?"), 2) == 0)
    {
        const int declarationEnd = body.indexOf(juce::CharPointer_ASCII("?>"));
        if (declarationEnd < 0)
            return nullptr;
        body += declarationEnd + 2;
    }

    if (body.indexOf(juce::CharPointer_ASCII("<?")) >= 0)
        return nullptr;

    return juce::parseXML(text);
}

std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes)
{
    // The framework's own block reader, with the text checked before it is parsed.
    if (data == nullptr || sizeInBytes <= stateBlockHeaderBytes ||
        juce::ByteOrder::littleEndianInt(data) != stateBlockMagic)
        return nullptr;

    const auto length = (int)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (length <= 0)
        return nullptr;

    return parseXml(juce::String::fromUTF8(static_cast<const char*>(data) + stateBlockHeaderBytes,
                                           juce::jmin(sizeInBytes - stateBlockHeaderBytes, length)));
}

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
        const auto text = child[valueProperty].toString();
        const double value =
            hasModestExponent(text) ? text.getDoubleValue() : std::numeric_limits<double>::quiet_NaN();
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
juce::ValueTree capture(juce::AudioProcessorValueTreeState& apvts, const juce::String& presetName)
{
    auto state = apvts.copyState();
    state.setProperty(presetNameProperty, presetName, nullptr);
    return state;
}

juce::ValueTree storedTree(const juce::XmlElement* xml)
{
    if (xml == nullptr || !isStateTag(*xml))
        return {};
    return juce::ValueTree::fromXml(*xml);
}
} // namespace StateTree

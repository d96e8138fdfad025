#include "presets/StateTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if !JUCE_WINDOWS
#include <sys/stat.h>
#endif

namespace StateTree
{
namespace
{
const juce::Identifier parameterType{"PARAM"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};

// A stored value is read only when its whole text is a decimal number: optional blanks,
// an optional sign, digits with an optional fraction (at least one digit in all), an
// optional exponent, optional blanks. The framework's reader would take a numeric prefix or
// else 0 ("", "0x10", "1.5.3"), which silently moves the parameter. It also overflows an
// int (undefined behaviour) on an exponent of ten or more digits; no parameter value needs
// more than a few, so a longer one marks the text as no number.
constexpr int maxExponentDigits = 4;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isDecimalNumber(const juce::String& text)
{
    const char* p = text.toRawUTF8();
    while (isBlank(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;

    int mantissaDigits = 0;
    for (; isDigit(*p); ++p)
        ++mantissaDigits;
    if (*p == '.')
        for (++p; isDigit(*p); ++p)
            ++mantissaDigits;
    if (mantissaDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!isDigit(*p))
            return false;
        while (*p == '0')
            ++p;
        int exponentDigits = 0;
        for (; isDigit(*p); ++p)
            ++exponentDigits;
        if (exponentDigits > maxExponentDigits)
            return false;
    }

    while (isBlank(*p))
        ++p;
    return *p == 0;
}

// The framework's XML reader recurses once per level of nesting, so a few thousand nested
// elements exhaust a host thread's stack. Stored trees are two levels deep; the bound leaves
// room for foreign content and stays far below what any stack needs.
constexpr int maxNestingDepth = 16;

bool isNameCharacter(char c)
{
    // A subset of what the framework's reader takes as a name, so that wherever this scan
    // sees a name the reader does too.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool isXmlBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether [p, end) starts with the ASCII word, letters compared without case.
bool startsWithIgnoringCase(const char* p, const char* end, const char* word)
{
    for (; *word != 0; ++p, ++word)
        if (p == end || juce::CharacterFunctions::toLowerCase((juce::juce_wchar)(unsigned char)*p) !=
                            (juce::juce_wchar)*word)
            return false;
    return true;
}

// The entities the framework's reader knows without a document type, as it matches them.
constexpr const char* predefinedEntities[] = {"amp;", "quot;", "apos;", "lt;", "gt;"};

// Whether every '&' in the span starts a reference the framework's reader consumes exactly:
// a predefined entity or a decimal or hexadecimal character reference. Any other one makes
// the reader skip ahead to the next ';', past quotes and markup alike.
bool referencesArePlain(const char* p, const char* end)
{
    for (p = std::find(p, end, '&'); p != end; p = std::find(p, end, '&'))
    {
        ++p;
        const auto* name =
            std::find_if(std::begin(predefinedEntities), std::end(predefinedEntities),
                         [p, end](const char* entity) { return startsWithIgnoringCase(p, end, entity); });
        if (name != std::end(predefinedEntities))
        {
            p += std::strlen(*name);
            continue;
        }

        if (p == end || *p != '#')
            return false;
        ++p;

        const bool hex = p != end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        const int maxDigits = hex ? 8 : 12; // as many as the reader takes
        int digits = 0;
        for (; p != end && (hex ? isHexDigit(*p) : isDigit(*p)); ++p)
            ++digits;
        if (digits == 0 || digits > maxDigits || p == end || *p != ';')
            return false;
        ++p;
    }
    return true;
}

// Walks the markup without recursing and tells whether the element nesting stays within
// the bound. It takes the framework reader's own steps (comments, CDATA sections and
// instructions skipped, attribute values quoted after '=', "/>" closing an empty element,
// any end tag closing one level) and refuses whatever it does not recognise, so it never
// counts fewer levels than the reader would enter. It stops where the reader stops: at the
// end of the root element.
bool nestingWithin(const juce::String& text, int maxDepth)
{
    const char* p = text.toRawUTF8();
    const char* const end = p + std::strlen(p);

    const auto startsWith = [&p, end](const char* prefix)
    {
        const auto length = (std::ptrdiff_t)std::strlen(prefix);
        return end - p >= length && std::memcmp(p, prefix, (size_t)length) == 0;
    };
    const auto skipPast = [&p, end](const char* terminator)
    {
        const auto length = std::strlen(terminator);
        const char* found = std::search(p, end, terminator, terminator + length);
        if (found == end)
            return false;
        p = found + length;
        return true;
    };
    const auto skipBlanks = [&p]
    {
        while (isXmlBlank(*p))
            ++p;
    };
    const auto skipName = [&p]
    {
        if (!isNameCharacter(*p))
            return false;
        while (isNameCharacter(*p))
            ++p;
        return true;
    };

    int depth = 0;
    for (;;)
    {
        const char* const markup = std::find(p, end, '<');
        if (!referencesArePlain(p, markup))
            return false;
        p = markup;
        if (p == end)
            return true; // the reader runs out of text and unwinds

        if (startsWith("<!--"))
        {
            p += 4;
            if (!skipPast("-->"))
                return false;
        }
        else if (startsWith("<![CDATA["))
        {
            p += 9;
            if (!skipPast("]]>"))
                return false;
        }
        else if (startsWith("<?"))
        {
            p += 2;
            if (!skipPast("?>"))
                return false;
        }
        else if (startsWith("</"))
        {
            if (depth == 0 || !skipPast(">"))
                return false;
            if (--depth == 0)
                return true;
        }
        else
        {
            ++p;
            if (!skipName())
                return false;

            for (;;)
            {
                skipBlanks();

                if (p[0] == '/' && p[1] == '>')
                {
                    p += 2;
                    if (depth == 0)
                        return true;
                    break;
                }

                if (*p == '>')
                {
                    ++p;
                    if (++depth > maxDepth)
                        return false;
                    break;
                }

                if (!skipName())
                    return false;
                skipBlanks();
                if (*p != '=')
                    return false;
                ++p;
                skipBlanks();

                const char quote = *p;
                if (quote != '"' && quote != '\'')
                    return false;
                const char* const valueEnd = std::find(p + 1, end, quote);
                if (valueEnd == end || !referencesArePlain(p + 1, valueEnd))
                    return false;
                p = valueEnd + 1;
            }
        }
    }
}

// Whether "<!DOCTYPE" occurs anywhere, in any letter case. (The framework's case-blind
// search costs a wide-character conversion per character and position.)
bool containsDocumentType(const juce::String& text)
{
    static constexpr char keyword[] = "DOCTYPE";
    for (const char* p = std::strstr(text.toRawUTF8(), "<!"); p != nullptr; p = std::strstr(p + 2, "<!"))
    {
        const char* c = p + 2;
        const char* k = keyword;
        while (*k != 0 && (*c == *k || *c == *k - 'A' + 'a'))
            ++c, ++k;
        if (*k == 0)
            return true;
    }
    return false;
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

    // Deep nesting is refused first: its scan stops early, where the checks below read on.
    if (!nestingWithin(text, maxNestingDepth))
        return nullptr;

    // A document type can define entities that expand into markup, which then meets the
    // same endless loops; stored trees never declare one.
    if (containsDocumentType(text))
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

std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file, size_t maxBytes)
{
#if !JUCE_WINDOWS
    // Opening a pipe waits for a writer that may never come, and a device may never end:
    // only regular files are read.
    struct stat info;
    if (stat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
#else
    if (!file.existsAsFile())
        return nullptr;
#endif

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return nullptr;

    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock(bytes, (ssize_t)(maxBytes + 1)) > maxBytes)
        return nullptr;

    // Decoded as the framework decodes files (byte-order marks honoured), and parsed from
    // memory, so the document cannot pull in other files.
    return parseXml(juce::String::createStringFromData(bytes.getData(), (int)bytes.getSize()));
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
    // The framework connects every direct child whose id names a parameter to it, whatever
    // the child's type. Only PARAM entries may set parameters, so children of other types
    // are taken out while the tree is handed over and put back at their places afterwards;
    // the framework connects children added later only when they are PARAM entries.
    struct Foreign
    {
        int index;
        juce::ValueTree child;
    };
    std::vector<Foreign> foreign;
    for (int i = 0; i < stored.getNumChildren(); ++i)
        if (!stored.getChild(i).hasType(parameterType))
            foreign.push_back({i, stored.getChild(i)});
    for (auto it = foreign.rbegin(); it != foreign.rend(); ++it)
        stored.removeChild(it->index, nullptr);

    for (auto child : stored)
    {
        if (!child.hasProperty(valueProperty))
            continue;

        const auto id = child[idProperty].toString();
        auto* parameter = apvts.getParameter(id);
        if (parameter == nullptr)
            continue;

        // A value is taken only when its whole text is a number, and then read as the
        // framework reads the property.
        const auto text = child[valueProperty].toString();
        const double value =
            isDecimalNumber(text) ? text.getDoubleValue() : std::numeric_limits<double>::quiet_NaN();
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

    // In ascending order of their old places, so each goes back exactly where it was.
    for (const auto& entry : foreign)
        stored.addChild(entry.child, entry.index, nullptr);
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

#include "presets/StateTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <expat.h>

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

// Names repeat from element to element; the framework's pool of names takes a lock and a
// search for each one it is asked for.
class Identifiers
{
public:
    const juce::Identifier& operator()(const char* utf8Name)
    {
        auto found = pool.find(utf8Name);
        if (found == pool.end())
            found = pool.emplace(utf8Name, juce::Identifier(juce::String::fromUTF8(utf8Name))).first;
        return found->second;
    }

private:
    std::unordered_map<std::string, juce::Identifier> pool;
};

// Builds the tree from Expat's events, with the bounds checked as the elements arrive. The
// open elements are kept in a vector, so nothing here recurses either. Each element's
// children are held until it closes and then put in front one by one, last first: the
// framework's own append walks the whole list of children every time.
class TreeBuilder
{
public:
    TreeBuilder(XML_Parser p) : parser(p)
    {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TreeBuilder::startElement, &TreeBuilder::endElement);
        XML_SetStartDoctypeDeclHandler(parser, &TreeBuilder::startDocumentType);
        open.reserve(maxDepth);
    }

    std::unique_ptr<juce::XmlElement> root;
    bool refused = false;

private:
    static void startElement(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*>(self)->start(name, attributes);
    }

    static void endElement(void* self, const XML_Char*)
    {
        auto& builder = *static_cast<TreeBuilder*>(self);
        if (!builder.refused)
            builder.close();
    }

    // A document type could declare entities; stored trees never carry one.
    static void startDocumentType(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*>(self)->refuse();
    }

    static bool fits(const XML_Char* text) { return std::strlen(text) <= maxNameOrValueBytes; }

    // Expat may still deliver an event or two after it was stopped; they are ignored.
    void refuse()
    {
        refused = true;
        XML_StopParser(parser, XML_FALSE);
    }

    void start(const XML_Char* name, const XML_Char** attributes)
    {
        if (refused)
            return;
        if ((int)open.size() >= maxDepth || ++elements > maxElements || !fits(name))
            return refuse();

        // Expat hands the attributes as name, value pairs and has already refused duplicates.
        int count = 0;
        for (auto** a = attributes; *a != nullptr; a += 2)
            if (++count > maxAttributesPerElement || !fits(a[0]) || !fits(a[1]))
                return refuse();

        auto element = std::make_unique<juce::XmlElement>(juce::String::fromUTF8(name));
        for (auto** a = attributes; *a != nullptr; a += 2)
            element->setAttribute(identifiers(a[0]), juce::String::fromUTF8(a[1]));

        open.push_back({std::move(element), {}});
    }

    void close()
    {
        auto closed = std::move(open.back());
        open.pop_back();
        for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
            closed.element->prependChildElement(child->release());

        if (open.empty())
            root = std::move(closed.element);
        else
            open.back().children.push_back(std::move(closed.element));
    }

    struct OpenElement
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    XML_Parser parser;
    std::vector<OpenElement> open;
    Identifiers identifiers;
    int elements = 0;
};

struct ParserDeleter
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

constexpr juce::uint32 stateBlockMagic = 0x21324356; // the bytes "VC2!" read little-endian
constexpr int stateBlockHeaderBytes = 8;
} // namespace

std::unique_ptr<juce::XmlElement> parseXml(const void* text, size_t numBytes, Encoding encoding,
                                           size_t maxBytes)
{
    if (text == nullptr || numBytes > maxBytes)
        return nullptr;

    // No namespace processing: a prefixed name stays the name it is written as.
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(
        XML_ParserCreate(encoding == Encoding::utf8 ? "UTF-8" : nullptr));
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder(parser.get());
    if (XML_Parse(parser.get(), static_cast<const char*>(text), (int)numBytes, XML_TRUE) != XML_STATUS_OK ||
        builder.refused)
        return nullptr;
    return std::move(builder.root);
}

std::unique_ptr<juce::XmlElement> readXmlFile(const juce::File& file)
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

    // Parsed from memory, so the document cannot pull in other files.
    juce::MemoryBlock bytes;
    if (in.readIntoMemoryBlock(bytes, (ssize_t)(maxTextBytes + 1)) > maxTextBytes)
        return nullptr;
    return parseXml(bytes.getData(), bytes.getSize(), Encoding::asDeclared);
}

std::unique_ptr<juce::XmlElement> readStateBlock(const void* data, int sizeInBytes)
{
    // The framework's own block layout.
    if (data == nullptr || sizeInBytes <= stateBlockHeaderBytes ||
        juce::ByteOrder::littleEndianInt(data) != stateBlockMagic)
        return nullptr;

    const auto length = (int)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
    if (length <= 0)
        return nullptr;

    // The text ends at its zero byte, as the framework reads it.
    const auto* text = static_cast<const char*>(data) + stateBlockHeaderBytes;
    const auto* end = text + juce::jmin(sizeInBytes - stateBlockHeaderBytes, length);
    return parseXml(text, (size_t)(std::find(text, end, '\0') - text));
}

namespace
{
// A later save may store a longer preset name (a file's name) and longer value texts than a
// tree was checked with: this much of the text bound is kept free for them.
constexpr size_t laterGrowthBytes = 8 * 1024;

// Whether the tree, stored with the name in the larger of the two forms the product writes
// (a preset file's indented lines; a state block is the same on one line), reads back.
bool readsBack(juce::XmlElement& xml, const juce::String& presetName)
{
    xml.setAttribute(presetNameProperty, presetName);
    juce::MemoryOutputStream text;
    xml.writeTo(text, juce::XmlElement::TextFormat());
    return parseXml(text.getData(), text.getDataSize(), Encoding::utf8, maxTextBytes - laterGrowthBytes) !=
           nullptr;
}
} // namespace

bool restore(juce::AudioProcessorValueTreeState& apvts, juce::ValueTree stored,
             const juce::String& presetName)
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
    const auto takeOutForeign = [&]
    {
        for (auto it = foreign.rbegin(); it != foreign.rend(); ++it)
            stored.removeChild(it->index, nullptr);
    };
    // In ascending order of their old places, so each goes back exactly where it was.
    const auto putBackForeign = [&]
    {
        for (const auto& entry : foreign)
            stored.addChild(entry.child, entry.index, nullptr);
    };
    takeOutForeign();

    for (auto child : stored)
    {
        const auto id = child[idProperty].toString();
        auto* parameter = apvts.getParameter(id);
        if (parameter == nullptr)
            continue;

        // A value is taken only when its whole text is a number, and then read as the
        // framework reads the property. An entry without one counts as no number: the
        // framework would give it the default.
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

    // The tree as it will be stored, foreign children at their places, must read back.
    putBackForeign();
    if (!readsBack(*stored.createXml(), presetName))
        return false;

    takeOutForeign();
    apvts.replaceState(stored);
    putBackForeign();
    return true;
}

namespace
{
// The characters of XML 1.0 (its production Char).
bool isXmlCharacter(juce::uint32 c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

// The length of the sound UTF-8 sequence at the start of the bytes and its character, or 0:
// no overlong forms, surrogates or code points past U+10FFFF.
int decodeUtf8(const unsigned char* bytes, size_t available, juce::uint32& character)
{
    const auto lead = bytes[0];
    if (lead < 0x80)
    {
        character = lead;
        return 1;
    }

    // The lead byte's pattern, its payload bits, and the smallest character of that length.
    struct Form
    {
        unsigned char mask, pattern;
        int length;
        juce::uint32 smallest;
    };
    constexpr Form forms[] = {{0xe0, 0xc0, 2, 0x80}, {0xf0, 0xe0, 3, 0x800}, {0xf8, 0xf0, 4, 0x10000}};
    const auto* form = std::find_if(std::begin(forms), std::end(forms),
                                    [lead](const Form& f) { return (lead & f.mask) == f.pattern; });
    if (form == std::end(forms))
        return 0;

    const int length = form->length;
    const auto smallest = form->smallest;
    character = lead & (juce::uint32)(unsigned char)~form->mask;

    if ((size_t)length > available)
        return 0;
    for (int i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;
        character = (character << 6) | (bytes[i] & 0x3fu);
    }
    if (character < smallest || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
        return 0;
    return length;
}
} // namespace

juce::String storableText(const char* bytes, size_t numBytes)
{
    constexpr juce::juce_wchar replacement = 0xfffd;
    std::u32string text;
    text.reserve(numBytes);

    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < numBytes;)
    {
        juce::uint32 character = 0;
        const int length = decodeUtf8(in + i, numBytes - i, character);
        text.push_back(length > 0 && isXmlCharacter(character) ? (char32_t)character : (char32_t)replacement);
        i += length > 0 ? (size_t)length : 1;
    }
    return juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(text.c_str())));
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

    // Built here rather than by the framework's fromXml, which turns an attribute named
    // "base64:..." into binary data of whatever size its text claims. Every attribute stays
    // the text it is, under its own name, so it is also written back as it came.
    Identifiers identifiers;
    const auto treeOf = [&identifiers](const juce::XmlElement& element)
    {
        juce::ValueTree tree(identifiers(element.getTagName().toRawUTF8()));
        for (int i = 0, n = element.getNumAttributes(); i < n; ++i)
            tree.setProperty(identifiers(element.getAttributeName(i).toRawUTF8()),
                             element.getAttributeValue(i), nullptr);
        return tree;
    };

    auto root = treeOf(*xml);
    std::vector<std::pair<const juce::XmlElement*, juce::ValueTree>> pending{{xml, root}};
    while (!pending.empty())
    {
        auto [element, tree] = pending.back();
        pending.pop_back();
        for (const auto* child : element->getChildIterator())
        {
            if (child->isTextElement())
                continue;
            auto childTree = treeOf(*child);
            tree.appendChild(childTree, nullptr);
            pending.push_back({child, childTree});
        }
    }
    return root;
}
} // namespace StateTree

// Loads the built Windows module the way a VST3 host does (run under Wine):
// the factory's classes, the host-visible parameters and buses, a played note,
// a state round trip into a second instance and damaged states.
//
//   OrvexWindowsHostTest.exe --module=<Orvex.vst3 bundle or DLL>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include "HostedComponentState.h"
#include "HostedParameterChanges.h"
#include "HostedParameterNames.h"
#include "HostedProgramLists.h"
#include "HostedStateTrailer.h"
#include "JuceTestEnvironment.h"

#include <cmath>
#include <cstring>

namespace
{
// Set once by main from --module= before any test runs. Every helper that loads the module reads
// it.
juce::String modulePath;

// The DLL inside a bundle folder, or the path itself when it names the DLL.
juce::String moduleBinaryPath()
{
    // Inside a bundle folder, the binary carries the bundle's own file name under
    // Contents/x86_64-win. For example, X.vst3 resolves to X.vst3/Contents/x86_64-win/X.vst3.
    const juce::File module(modulePath);
    return module.isDirectory() ? module.getChildFile("Contents/x86_64-win")
                                      .getChildFile(module.getFileName())
                                      .getFullPathName()
                                : modulePath;
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Packs the four characters big-endian, with the first character in the top byte. The five-element
// array type, which includes the terminator, means only four-character literals compile.
constexpr juce::uint32 fourCharCode(const char (&code)[5])
{
    return ((juce::uint32)(unsigned char)code[0] << 24) | ((juce::uint32)(unsigned char)code[1] << 16) |
           ((juce::uint32)(unsigned char)code[2] << 8) | (juce::uint32)(unsigned char)code[3];
}

// Words three and four of a class ID are stored big-endian in both the COM and
// the plain byte layout, so they can be read without the SDK's FUID helpers.
juce::uint32 classIdWord(const Steinberg::TUID cid, int word)
{
    // Word n covers bytes 4n to 4n+3, so word 2 is bytes 8–11 and word 3 is bytes 12–15, read most
    // significant byte first.
    juce::uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (juce::uint32)(unsigned char)cid[4 * word + i];
    return value;
}

// Loads the module directly through its exported entry points, without JUCE's hosting layer.
// ExitDll is called only when InitDll was found and succeeded. The library member is destroyed
// after the destructor body, so ExitDll runs while the module is still loaded.
struct ModuleLibrary
{
    using InitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory* (*)();

    juce::DynamicLibrary library;
    InitFunction exitDll = nullptr;
    bool initialised = false;

    bool open()
    {
        if (!library.open(moduleBinaryPath()))
            return false;
        auto initDll = (InitFunction)library.getFunction("InitDll");
        exitDll = (InitFunction)library.getFunction("ExitDll");
        // Missing either entry point leaves initialised false, so the destructor never calls an
        // exit function without a matching successful init.
        initialised = initDll != nullptr && exitDll != nullptr && initDll();
        return initialised;
    }

    Steinberg::IPluginFactory* factory()
    {
        auto getFactory = (FactoryFunction)library.getFunction("GetPluginFactory");
        return getFactory != nullptr ? getFactory() : nullptr;
    }

    ~ModuleLibrary()
    {
        if (initialised)
            exitDll();
    }
};

juce::PluginDescription describeModule()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // JUCE 7 on Windows opens the DLL inside the bundle, as its plug-in scanner finds it.
    format.findAllTypesForFile(types, moduleBinaryPath());
    // Anything other than exactly one type yields an empty description. createInstance then fails
    // and reports the format's error message.
    return types.size() == 1 ? *types[0] : juce::PluginDescription{};
}

std::unique_ptr<juce::AudioPluginInstance> createInstance()
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(describeModule(), sampleRate, blockSize, error);
    // ADD_FAILURE is used because a fatal assertion cannot return a value. Callers stop on a null
    // instance with ASSERT_NE.
    if (instance == nullptr)
        ADD_FAILURE() << "could not create the plug-in: " << error;
    return instance;
}

struct Rendered
{
    juce::AudioBuffer<float> audio;
    bool allFinite = true;
};

// Plays one note for `noteSeconds`, releases it and renders `releaseSeconds` more.
Rendered playNote(juce::AudioPluginInstance& instance, int note, double noteSeconds, double releaseSeconds)
{
    // At 48 kHz with 512-sample blocks, 1.0 s rounds up to 94 blocks and 0.5 s to 47, for 141 in
    // total. The note-off therefore lands at sample 48128, slightly after the requested second.
    const int noteBlocks = (int)std::ceil(noteSeconds * sampleRate / blockSize);
    const int totalBlocks = noteBlocks + (int)std::ceil(releaseSeconds * sampleRate / blockSize);

    Rendered result;
    result.audio.setSize(2, totalBlocks * blockSize);
    juce::AudioBuffer<float> block(2, blockSize);

    for (int b = 0; b < totalBlocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
        if (b == noteBlocks)
            midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);

        // The instrument has no input and the block buffer is reused, so clearing it keeps the
        // previous block's output out of the next call.
        block.clear();
        instance.processBlock(block, midi);

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* samples = block.getReadPointer(ch);
            for (int i = 0; i < blockSize; ++i)
                result.allFinite = result.allFinite && std::isfinite(samples[i]);
            result.audio.copyFrom(ch, b * blockSize, block, ch, 0, blockSize);
        }
    }
    return result;
}

double rms(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double)x[i] * x[i];
    // jmax keeps an empty range from dividing by zero; it returns 0.
    return std::sqrt(sum / juce::jmax(1, n));
}

// Fundamental from the normalised autocorrelation: the shortest lag whose peak
// comes close to the best one, refined by a parabola through its neighbours.
double estimateFundamental(const float* x, int n)
{
    // Lags run from 24 (2 kHz) to 1200 (40 Hz). The correlation is also computed one lag beyond
    // each end so every candidate has both neighbours for the parabola. The last index read is
    // length - 1 + maxLag + 1 = n - 1. When n is 1201 or less, length is not positive, every r
    // stays 0, and the function returns 0.
    const int minLag = (int)(sampleRate / 2000.0);
    const int maxLag = (int)(sampleRate / 40.0);
    const int length = n - maxLag - 1;
    std::vector<double> r((size_t)maxLag + 2, 0.0);

    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            xy += (double)x[i] * x[i + lag];
            xx += (double)x[i] * x[i];
            yy += (double)x[i + lag] * x[i + lag];
        }
        r[(size_t)lag] = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    }

    double best = 0.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max(best, r[(size_t)lag]);

    // Taking the shortest lag whose local peak exceeds 0.9 of the best avoids picking a multiple
    // of the period. For 440 Hz the period is about 109.09 samples, so the peak at lag 109 is
    // refined by the parabola.
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const double a = r[(size_t)lag - 1], b = r[(size_t)lag], c = r[(size_t)lag + 1];
        if (b >= a && b >= c && b > 0.9 * best)
        {
            const double curvature = a - 2.0 * b + c;
            // This is the vertex of the parabola through (lag-1, a), (lag, b) and (lag+1, c). A
            // flat neighbourhood leaves the whole-sample lag unchanged.
            const double offset = curvature != 0.0 ? 0.5 * (a - c) / curvature : 0.0;
            return sampleRate / ((double)lag + offset);
        }
    }
    return 0.0;
}

// The factory must expose exactly two classes, the audio module and its controller, with the same
// name and version and ID words 2 and 3 matching the expected codes. Sorting the categories makes
// the final check independent of class order.
TEST(WindowsModule, FactoryDescribesTheAudioModuleAndItsController)
{
    ModuleLibrary module;
    ASSERT_TRUE(module.open()) << "InitDll failed or entry points missing in " << modulePath;
    auto* factory = module.factory();
    ASSERT_NE(factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo{};
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Solvarin");

    ASSERT_EQ(factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(factory->queryInterface(Steinberg::IPluginFactory2::iid, (void**)&factory2),
              Steinberg::kResultOk);

    juce::StringArray categories;
    for (Steinberg::int32 i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 info{};
        ASSERT_EQ(factory2->getClassInfo2(i, &info), Steinberg::kResultOk);
        categories.add(info.category);
        EXPECT_STREQ(info.name, "Orvex");
        EXPECT_STREQ(info.version, "1.0.0");
        EXPECT_EQ(classIdWord(info.cid, 2), fourCharCode("SLVN")) << info.category;
        EXPECT_EQ(classIdWord(info.cid, 3), fourCharCode("ORVX")) << info.category;
        if (std::strcmp(info.category, "Audio Module Class") == 0)
            EXPECT_STREQ(info.subCategories, "Instrument|Synth");
    }
    // Both references, the one from queryInterface and the factory itself, are released before the
    // module is closed.
    factory2->release();
    factory->release();

    categories.sort(false);
    EXPECT_EQ(categories.joinIntoString(",").toStdString(), "Audio Module Class,Component Controller Class");
}

TEST(WindowsModule, HostSeesAStereoInstrument)
{
    const auto description = describeModule();
    EXPECT_EQ(description.name.toStdString(), "Orvex");
    EXPECT_EQ(description.manufacturerName.toStdString(), "Solvarin");
    EXPECT_EQ(description.version.toStdString(), "1.0.0");
    EXPECT_TRUE(description.isInstrument);

    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getBusCount(true), 0);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(false, 0)->getName().toStdString(), "Output");
    EXPECT_EQ(instance->getChannelLayoutOfBus(false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_TRUE(instance->hasEditor());

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    // The layout carries only a mono output bus, so a host asking for mono must be refused.
    EXPECT_FALSE(instance->checkBusesLayoutSupported(mono));

    instance->prepareToPlay(sampleRate, blockSize);
    EXPECT_EQ(instance->getLatencySamples(), 0);
    // The tail must be 10 s to within one sample period.
    EXPECT_NEAR(instance->getTailLengthSeconds(), 10.0, 1.0 / sampleRate);
    instance->releaseResources();
}

TEST(WindowsModule, HostSeesTheParametersInOrderThenBypass)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    const auto& parameters = instance->getParameters();
    ASSERT_EQ(parameters.size(), (int)std::size(expectedParameterNames));
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ(parameters[i]->getName(100).toStdString(), expectedParameterNames[i]) << "parameter " << i;

    EXPECT_EQ(instance->getBypassParameter(), parameters.getLast());
    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameters.getLast());
    ASSERT_NE(bypass, nullptr);
    // The expected ID is the four-character code formatted as a decimal number string.
    EXPECT_EQ(bypass->getParameterID().toStdString(), juce::String(fourCharCode("byps")).toStdString());
}

TEST(WindowsModule, TheOneProgramIsNamedDefault)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    expectOneProgramNamedDefault(*instance);
}

// MIDI note 69 sounds at 440 Hz. The check allows 1 %, which is 4.4 Hz, on each channel.
TEST(WindowsModule, PlayedNoteGivesFiniteAudioAtItsPitch)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(sampleRate, blockSize);

    const auto rendered = playNote(*instance, 69, 1.0, 0.5);
    EXPECT_TRUE(rendered.allFinite);

    instance->releaseResources();

    // A steady stretch well past the 0.1 s default attack.
    const int start = (int)(0.4 * sampleRate), length = (int)(0.4 * sampleRate);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* samples = rendered.audio.getReadPointer(ch) + start;
        EXPECT_GT(rms(samples, length), 1.0e-3) << "channel " << ch;
        EXPECT_NEAR(estimateFundamental(samples, length), 440.0, 440.0 * 0.01) << "channel " << ch;
    }
}

TEST(WindowsModule, StateRestoresIntoANewInstance)
{
    auto source = createInstance();
    auto target = createInstance();
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);

    const auto& sourceParameters = source->getParameters();
    const auto& targetParameters = target->getParameters();
    ASSERT_EQ(sourceParameters.size(), targetParameters.size());
    // The same count is used on both sides, and the last parameter is excluded.
    const int count = sourceParameters.size() - 1; // the bypass switch is the host's, not the state's

    std::vector<float> defaults;
    for (int i = 0; i < count; ++i)
        defaults.push_back(targetParameters[i]->getValue());

    // Upper-half values move every parameter off its default, switches included.
    for (int i = 0; i < count; ++i)
        sourceParameters[i]->setValueNotifyingHost(0.55f + 0.4f * (float)std::fmod(0.618034 * (i + 1), 1.0));

    juce::MemoryBlock state;
    source->getStateInformation(state);
    target->setStateInformation(state.getData(), (int)state.getSize());

    for (int i = 0; i < count; ++i)
    {
        // Compared as the plug-in shows them: the source's host side keeps the
        // unsnapped value it was sent, the restored one the stepped value.
        const auto* from = sourceParameters[i];
        const auto* to = targetParameters[i];
        EXPECT_EQ(to->getText(to->getValue(), 64).toStdString(),
                  from->getText(from->getValue(), 64).toStdString())
            << expectedParameterNames[i];
        // The restored value must differ from the target's own starting value by more than 1e-3,
        // so a restore that did nothing cannot pass through matching text.
        EXPECT_GT(std::abs(targetParameters[i]->getValue() - defaults[(size_t)i]), 1.0e-3f)
            << expectedParameterNames[i] << " still at its default";
    }
}

// Values outside 0..1 from the host, through the controller and through the processing
// queue: a non-finite one leaves the parameter as it was, a finite one is clamped.
TEST(WindowsModule, ValuesOutside0To1StayOutOfTheParameters)
{
    // Each route gets a fresh instance so changes made through one route cannot leak into the
    // other.
    for (const auto route : {hosted::Route::controller, hosted::Route::processing})
    {
        auto instance = createInstance();
        ASSERT_NE(instance, nullptr);
        hosted::expectValuesOutside0To1KeptOut(*instance, route, {});
    }
}

TEST(WindowsModule, GarbageStateIsIgnored)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    std::vector<float> before;
    for (auto* parameter : instance->getParameters())
        before.push_back(parameter->getValue());

    const char garbage[] = "not a state block \x01\x02\x03";
    // sizeof includes the terminating zero byte, so it is passed along too. Every parameter, the
    // last one included, must keep its value.
    instance->setStateInformation(garbage, (int)sizeof(garbage));

    const auto& parameters = instance->getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_FLOAT_EQ(parameters[i]->getValue(), before[(size_t)i]) << expectedParameterNames[i];
}

// The module's own XML reader, built for Windows without document-type support, refuses
// what the Linux module refuses.
TEST(WindowsModule, HostileStateIsIgnored)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    juce::MemoryBlock fresh;
    instance->getStateInformation(fresh);
    // The instance's own saved state is reused and only its processor text is swapped. That way
    // each case differs from a valid block only in that text.
    const ComponentState saved(fresh);
    const auto text = saved.processorText();
    ASSERT_FALSE(text.empty());

    std::string manyElements = "<PARAMETERS><PARAM id=\"gain\" value=\"0.0\"/>";
    for (int i = 0; i < 2000; ++i)
        manyElements += "<F/>";
    manyElements += "</PARAMETERS>";
    const std::pair<const char*, std::string> cases[] = {
        {"entry in overlong markup",
         "<PARAMETERS>\xc0\xbcPARAM id=\"gain\" value=\"0.0\"/\xc0\xbe</PARAMETERS>"},
        {"entry behind an entity", "<!DOCTYPE PARAMETERS [<!ENTITY e \"&#60;PARAM id='gain' "
                                   "value='0.0'/&#62;\">]><PARAMETERS>&e;</PARAMETERS>"},
        {"document type", "<!DOCTYPE PARAMETERS><PARAMETERS><PARAM id=\"gain\" value=\"0.0\"/></PARAMETERS>"},
        {"more elements than a stored tree may hold", manyElements},
    };

    std::vector<float> before;
    for (auto* parameter : instance->getParameters())
        before.push_back(parameter->getValue());

    for (const auto& [what, hostile] : cases)
    {
        const auto state = saved.withProcessorText(hostile);
        instance->setStateInformation(state.getData(), (int)state.getSize());

        const auto& parameters = instance->getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            EXPECT_FLOAT_EQ(parameters[i]->getValue(), before[(size_t)i])
                << what << ": " << expectedParameterNames[i];
        juce::MemoryBlock after;
        instance->getStateInformation(after);
        // Re-saving must reproduce the original processor text, so a rejected state leaves nothing
        // partially stored.
        EXPECT_EQ(ComponentState(after).processorText(), text) << what;
    }
}

// A few of the Linux host test's component streams with the section the framework's client
// appends, on a Windows host's stack.
class WindowsModuleSection : public ::testing::TestWithParam<trailer::Case>
{
};

TEST_P(WindowsModuleSection, ComponentStreamRestoresWhatItHolds)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);
    trailer::check(*instance, GetParam());
}

// Cases are named by their own names, so failures report which stream broke. Those names must be
// valid test names.
INSTANTIATE_TEST_SUITE_P(Sections, WindowsModuleSection,
                         ::testing::ValuesIn(trailer::cases({"OwnSectionBypassOn", "SizeFieldAllOnes",
                                                             "DeepTree", "HugePropertyCount"})),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument(argv[i]);
        if (argument.startsWith("--module="))
            modulePath = argument.fromFirstOccurrenceOf("=", false, false).unquoted();
    }

    // A missing or relative module path stops the run with exit code 2 before any test starts.
    if (modulePath.isEmpty() || !juce::File::isAbsolutePath(modulePath))
    {
        std::fprintf(stderr, "usage: %s --module=<absolute path of the Orvex.vst3 bundle or DLL>\n", argv[0]);
        return 2;
    }

    ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment());
    return RUN_ALL_TESTS();
}

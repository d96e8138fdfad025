/*
 * Checks the built bundle as a host would meet it: the scan's description, the module's exported
 * entry points and factory classes, the parameter list with bypass last, programs, buses, MIDI,
 * latency and tail, refused output layouts, and audio through prepare, process and release. Most
 * tests create their own instance through the fixture and assert it is not null before use.
 * Rendering goes through host::render, and the only audio check here is that every output sample
 * is finite.
 */
#include "HostFixture.h"
#include "HostedParameterNames.h"
#include "HostedProgramLists.h"

#include <dlfcn.h>
#include <pluginterfaces/base/ipluginbase.h>

using host::HostFixture;

namespace
{

// Velocity 100 on channel 1, with the note-on at sample 0; each caller here keeps offSample below
// its render's block size (300 of 512, 100 of 256, 50 of 128, 10 of 256, 900 of 1024).
juce::MidiBuffer noteOnAndOff(int note, int offSample)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::noteOff(1, note), offSample);
    return midi;
}
} // namespace

TEST_F(HostFixture, ScanDescribesOneInstrument)
{
    ASSERT_EQ(descriptions.size(), 1);
    const auto& d = *descriptions[0];
    EXPECT_EQ(d.name, "Orvex");
    EXPECT_EQ(d.manufacturerName, "Solvarin");
    EXPECT_EQ(d.category, "Instrument|Synth");
    EXPECT_EQ(d.version, "1.0.0");
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST_F(HostFixture, ModuleExportsEntryPointsAndTwoClasses)
{
    // RTLD_NOW resolves every symbol at once: an undefined one fails the load.
    void* handle = dlopen(host::modulePath().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    // dlsym yields null for a missing symbol, so the three assertions below stop the test before
    // any null pointer is called.
    auto moduleEntry = reinterpret_cast<EntryFn>(dlsym(handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ExitFn>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
    ASSERT_NE(moduleEntry, nullptr);
    ASSERT_NE(moduleExit, nullptr);
    ASSERT_NE(getFactory, nullptr);

    // The entry call comes before the factory is fetched, and the matching exit call comes last,
    // after the factory is released.
    ASSERT_TRUE(moduleEntry(handle));
    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Solvarin");

    // One class for the audio processor and one for the edit controller, both carrying the
    // instrument's name.
    ASSERT_EQ(factory->countClasses(), 2);
    std::vector<std::string> categories;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(i, &info), Steinberg::kResultOk);
        EXPECT_STREQ(info.name, "Orvex");
        categories.emplace_back(info.category);
    }
    EXPECT_EQ(categories, (std::vector<std::string>{"Audio Module Class", "Component Controller Class"}));

    // The factory is released before ModuleExit, so no factory reference is still held when the
    // module exits.
    factory->release();
    EXPECT_TRUE(moduleExit());
    dlclose(handle);
}

TEST_F(HostFixture, HostSeesTheParametersInOrderThenBypass)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    const auto& parameters = instance->getParameters();
    // The expected count includes the bypass parameter, which the check below requires to be the
    // last entry.
    ASSERT_EQ(parameters.size(), (int)std::size(expectedParameterNames));
    for (int i = 0; i < parameters.size(); ++i)
        EXPECT_EQ(parameters[i]->getName(100), expectedParameterNames[i]) << "parameter " << i;

    EXPECT_EQ(instance->getBypassParameter(), parameters.getLast());
    EXPECT_LE(instance->getNumPrograms(), 1);
}

TEST_F(HostFixture, TheOneProgramIsNamedDefault)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    // What a host's program menu and the validator's program scan read.
    expectOneProgramNamedDefault(*instance);

    // The framework's own hosting takes program names only from a program-change
    // parameter, which the framework's client adds for more than one program: it
    // lists none here.
    EXPECT_EQ(instance->getNumPrograms(), 0);
    // With zero programs, index 0 is out of range and the name comes back empty.
    EXPECT_EQ(instance->getProgramName(0), "");
}

TEST_F(HostFixture, BusesMidiLatencyAndTail)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    EXPECT_EQ(instance->getBusCount(true), 0);
    ASSERT_EQ(instance->getBusCount(false), 1);
    EXPECT_EQ(instance->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(instance->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_EQ(instance->getLatencySamples(), 0);
    EXPECT_DOUBLE_EQ(instance->getTailLengthSeconds(), 10.0);
}

TEST_F(HostFixture, NonStereoOutputLayoutsAreRefused)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    for (const auto& set : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1()})
    {
        auto layout = instance->getBusesLayout();
        layout.getChannelSet(false, 0) = set;
        // A refused request must leave the bus stereo, so a failed layout change leaves no partial
        // state behind.
        EXPECT_FALSE(instance->setBusesLayout(layout)) << set.getDescription();
        EXPECT_EQ(instance->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    }
}

TEST_F(HostFixture, PlaysNotesThroughPrepareProcessRelease)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    instance->prepareToPlay(48000.0, 512);
    // Eight blocks of 512 at 48 kHz are about 85 ms, with the note released 300 samples into the
    // first block.
    const auto audio = host::render(*instance, 8, 512, noteOnAndOff(60, 300));
    EXPECT_TRUE(host::allFinite(audio));
    instance->releaseResources();
}

TEST_F(HostFixture, TwoInstancesRunSideBySide)
{
    auto first = createInstance(44100.0, 256);
    auto second = createInstance(96000.0, 128);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    first->prepareToPlay(44100.0, 256);
    second->prepareToPlay(96000.0, 128);
    // The two instances render in turn, each round with different notes, so both instances' state
    // is live at the same time.
    for (int round = 0; round < 4; ++round)
    {
        EXPECT_TRUE(host::allFinite(host::render(*first, 2, 256, noteOnAndOff(48 + round, 100))));
        EXPECT_TRUE(host::allFinite(host::render(*second, 3, 128, noteOnAndOff(72 - round, 50))));
    }
    first->releaseResources();
    // Destroying the first instance while the second keeps rendering checks that the second does
    // not depend on the first still being alive.
    first.reset();
    EXPECT_TRUE(host::allFinite(host::render(*second, 4, 128)));
    second->releaseResources();
}

TEST_F(HostFixture, SurvivesAnyPrepareProcessReleaseSequence)
{
    auto instance = createInstance();
    ASSERT_NE(instance, nullptr);

    instance->prepareToPlay(44100.0, 256);
    EXPECT_TRUE(host::allFinite(host::render(*instance, 2, 256, noteOnAndOff(60, 10))));
    // A new rate and block size while the old ones are still in force.
    instance->prepareToPlay(96000.0, 1024);
    EXPECT_TRUE(host::allFinite(host::render(*instance, 2, 1024, noteOnAndOff(64, 900))));
    instance->releaseResources();
    // A second release with nothing prepared must be harmless.
    instance->releaseResources();
    instance->prepareToPlay(48000.0, 64);
    // Block sizes at, below and not dividing the prepared 64, with one as small as a single
    // sample.
    for (int size : {1, 17, 64, 33})
        EXPECT_TRUE(host::allFinite(host::render(*instance, 2, size)));
    instance->releaseResources();
}

/*
 * Unit tests for the synth's audio processor. They cover its fixed host-facing answers, which bus
 * layouts it accepts, how prepareToPlay sets up the 4x oversampled path, the high-pass cutoff
 * ramp, the scope ring buffer, and how MIDI from the host and the on-screen keyboard reaches the
 * engine. Private state is reached through the processor and engine test-access helpers. Most
 * tests build a fresh processor, prepare it, drive processBlock with buffers and MIDI, then
 * inspect the result through those helpers.
 */
#include <gtest/gtest.h>

#include "EngineTestAccess.h"
#include "ProcessorTestAccess.h"

using Access = OrvexAudioProcessorTestAccess;

namespace
{
// Takes the value in the parameter's own units and maps it through the parameter's range with
// convertTo0to1, because setValueNotifyingHost expects a normalized 0 to 1 value.
void setParameter(OrvexAudioProcessor& p, const char* id, float realValue)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
}

// Runs one block with no MIDI events, so the engine has no note to play.
void processSilence(OrvexAudioProcessor& p, int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}
} // namespace

TEST(Processor, FixedAnswers)
{
    OrvexAudioProcessor p;
    EXPECT_EQ(p.getName(), "Orvex");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    // The 10 second tail lets the host keep calling processBlock after input ends, so release
    // tails can finish.
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 10.0);
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");

    // The one program can be neither switched nor renamed.
    p.setCurrentProgram(3);
    // After switching to program 3 and renaming program 0, the checks below expect both calls to
    // have had no effect.
    p.changeProgramName(0, "Renamed");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getProgramName(0), "Default");

    // Only an output bus exists, so this synth takes no audio input from the host.
    EXPECT_EQ(p.getBusCount(true), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p.getBus(false, 0)->isEnabledByDefault());
}

TEST(Processor, AcceptsOnlyAStereoMainOutput)
{
    OrvexAudioProcessor p;
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* what;
        juce::Array<Set> inputs, outputs;
        bool accepted;
    };
    // Only stereo on the single output bus is accepted. The case with a mono input and a stereo
    // output still passes, so in these cases an input bus does not cause a rejection.
    const Case cases[] = {
        {"stereo out", {}, {Set::stereo()}, true},
        {"mono out", {}, {Set::mono()}, false},
        {"5.1 out", {}, {Set::create5point1()}, false},
        {"quadraphonic out", {}, {Set::quadraphonic()}, false},
        {"no output bus", {}, {}, false},
        {"disabled output", {}, {Set::disabled()}, false},
        {"mono in, stereo out", {Set::mono()}, {Set::stereo()}, true},
        {"stereo in, mono out", {Set::stereo()}, {Set::mono()}, false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        // Streaming the case name means a failure reports which layout was misjudged.
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.accepted) << c.what;
    }
}

TEST(Processor, PrepareAt48kSetsTheOversampledPath)
{
    OrvexAudioProcessor p;
    p.prepareToPlay(48000.0, 512);

    // 48000 Hz times the oversampling factor of 4 gives 192000 Hz.
    EXPECT_DOUBLE_EQ(Access::oversampledRate(p), 192000.0);
    EXPECT_EQ(Access::oversampler(p).getOversamplingFactor(), 4u);

    // The mono scratch holds one oversampled block: 4 × 512 = 2048 floats, all zero after prepare.
    const auto& scratch = Access::monoScratch(p);
    ASSERT_EQ(scratch.size(), 4u * 512u);
    EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](float x) { return x == 0.0f; }));

    // Right after a prepare the cutoff applies at once; a change then takes 20 ms of
    // oversampled samples: floor(0.02 * 192000) steps.
    auto& smoother = Access::hpCutoffSmoothed(p);
    EXPECT_FALSE(smoother.isSmoothing());
    EXPECT_FLOAT_EQ(smoother.getCurrentValue(), 35.0f);

    smoother.setTargetValue(500.0f);
    int steps = 0;
    // The cap of 100000 steps stops the loop from running forever if the smoother never settles.
    while (smoother.isSmoothing() && steps < 100000)
    {
        smoother.getNextValue();
        ++steps;
    }
    // 0.02 s × 192000 Hz = 3840 steps, an exact whole number here.
    EXPECT_EQ(steps, 3840);
    EXPECT_EQ(smoother.getCurrentValue(), 500.0f);
}

// The engine skips the up-sampling pass and writes straight into the storage that the
// oversampler's down-sampling reads: the storage must be what up-sampling hands out.
TEST(Processor, TheEngineWritesWhereTheDownSamplerReads)
{
    // One processor is re-prepared at each block size, so the storage must be resized every time.
    // For a block of 1000 it must hold 4000 samples per channel.
    OrvexAudioProcessor p;
    for (const int blockSize : {512, 64, 1000})
    {
        p.prepareToPlay(48000.0, blockSize);
        const auto storage = Access::oversampledStorage(p);
        ASSERT_EQ(storage.getNumChannels(), 2u);
        ASSERT_EQ(storage.getNumSamples(), 4u * (size_t)blockSize);

        juce::AudioBuffer<float> input(2, blockSize);
        input.clear();
        juce::dsp::AudioBlock<float> inputBlock(input);
        // processSamplesUp returns a block over the oversampler's own buffer. Matching pointers
        // show that the storage the engine writes into is that same buffer.
        const auto up = Access::oversampler(p).processSamplesUp(inputBlock);
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ(up.getChannelPointer(c), storage.getChannelPointer(c)) << blockSize;

        // A constant written into the storage comes back down as that constant once the
        // filters have settled.
        for (int b = 0; b < 200; ++b)
        {
            // The constant is written again before every down-sampling pass. After 200 passes the
            // filters have settled, and the last output sample should equal the constant.
            for (size_t c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(storage.getChannelPointer(c), 0.25f,
                                                  (int)storage.getNumSamples());
            Access::oversampler(p).processSamplesDown(inputBlock);
        }
        EXPECT_NEAR(input.getSample(0, blockSize - 1), 0.25f, 1e-4f) << blockSize;
        EXPECT_NEAR(input.getSample(1, blockSize - 1), 0.25f, 1e-4f) << blockSize;
    }
}

// A silent block leaves the resting high-pass filters unrun but steps their cutoff ramp
// exactly as filtering would have, on one channel or two.
TEST(Processor, SilenceStepsTheHighPassRampWithoutFiltering)
{
    for (const int channels : {2, 1})
    {
        OrvexAudioProcessor p;
        p.prepareToPlay(48000.0, 512);
        // A copy of the smoother, taken before the change, is stepped in parallel to predict the
        // processor's ramp.
        auto expected = Access::hpCutoffSmoothed(p);
        setParameter(p, "hpCutoff", 500.0f);
        expected.setTargetValue(p.apvts.getRawParameterValue("hpCutoff")->load());

        for (int block = 0; block < 3; ++block)
        {
            processSilence(p, channels, 512);
            // Each 512-sample block steps 4 × 512 = 2048 oversampled values. The 3840-step ramp
            // therefore ends during the second block, and the third block confirms it stays at 500
            // Hz.
            for (int i = 0; i < 4 * 512; ++i)
                expected.getNextValue();
            EXPECT_EQ(Access::hpCutoffSmoothed(p).getCurrentValue(), expected.getCurrentValue()) << channels;
            // Both filters are checked even for a mono block, so the second channel's cutoff must
            // also follow the ramp.
            for (int c = 0; c < 2; ++c)
            {
                auto& filter = Access::hpFilter(p, c);
                EXPECT_EQ(filter.getCutoffFrequency(), expected.getCurrentValue()) << channels;
                // A zero input giving zero output shows the filter state is still at rest after
                // the silent blocks.
                EXPECT_EQ(filter.processSample(0, 0.0f), 0.0f) << channels;
            }
        }
        EXPECT_FALSE(Access::hpCutoffSmoothed(p).isSmoothing());
        EXPECT_EQ(Access::hpFilter(p, 0).getCutoffFrequency(), 500.0f);
    }
}

TEST(Processor, PrepareSnapsTheHighPassToTheCurrentCutoff)
{
    OrvexAudioProcessor p;
    p.prepareToPlay(44100.0, 256);
    setParameter(p, "hpCutoff", 200.0f);
    processSilence(p, 2, 256);
    // One 256-sample block at 44100 Hz lasts about 5.8 ms, which is shorter than the 20 ms ramp,
    // so the ramp is still running.
    EXPECT_TRUE(Access::hpCutoffSmoothed(p).isSmoothing());

    p.prepareToPlay(48000.0, 128);
    // Preparing again ends the ramp and jumps straight to the 200 Hz target.
    EXPECT_FALSE(Access::hpCutoffSmoothed(p).isSmoothing());
    EXPECT_NEAR(Access::hpCutoffSmoothed(p).getCurrentValue(), 200.0f, 1e-3f);
}

TEST(Processor, ReleaseEmptiesScratchButKeepsItsStorageAndTheScope)
{
    OrvexAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    processSilence(p, 2, 300);
    const int indexBefore = p.scopeHistory.writeIndex.load();

    p.releaseResources();
    // The scratch is emptied, but its capacity of at least 2048 floats is kept.
    EXPECT_TRUE(Access::monoScratch(p).empty());
    EXPECT_GE(Access::monoScratch(p).capacity(), 4u * 512u);
    // The scope write position survives the release, so the scope does not restart.
    EXPECT_EQ(p.scopeHistory.writeIndex.load(), indexBefore);
}

TEST(Processor, ScopeKeepsTheNewest1024PairsAfter1500Samples)
{
    OrvexAudioProcessor p;
    // A 1 ms attack makes the note audible well inside the three blocks.
    setParameter(p, "attack", 0.001f);
    p.prepareToPlay(48000.0, 500);

    std::vector<float> left, right;
    for (int block = 0; block < 3; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 500);
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8)100), 0);
        p.processBlock(buffer, midi);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 500);
        right.insert(right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 500);
    }
    // This requires real sound near the end, so the slot comparisons below cannot pass on zeros
    // alone.
    ASSERT_GT(std::abs(left[1400]) + std::abs(right[1400]), 0.0f);

    // 1500 samples into a 1024-slot ring wrap once: 1500 − 1024 = 476.
    EXPECT_EQ(p.scopeHistory.writeIndex.load(), 476);
    // Slots below 476 were overwritten in the second lap; the rest still hold the first.
    for (int slot = 0; slot < ScopeHistory::size; ++slot)
    {
        // For example, slot 10 holds sample 1034 from the second lap, while slot 500 still holds
        // sample 500 from the first.
        const size_t sample = (size_t)(slot < 476 ? slot + 1024 : slot);
        ASSERT_EQ(p.scopeHistory.left[(size_t)slot].load(), left[sample]) << slot;
        ASSERT_EQ(p.scopeHistory.right[(size_t)slot].load(), right[sample]) << slot;
    }
}

TEST(Processor, ProcessBeforePrepareIsSilent)
{
    OrvexAudioProcessor p;
    juce::AudioBuffer<float> buffer(2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.75f, 256);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    p.processBlock(buffer, midi);

    // Even the 0.75 already in the buffer is gone, and the note-on produces nothing before
    // prepare.
    EXPECT_EQ(buffer.getMagnitude(0, 256), 0.0f);
}

TEST(Processor, BlocksLongerThanPreparedAndOddChannelCountsAreSafe)
{
    OrvexAudioProcessor p;
    p.prepareToPlay(44100.0, 64);

    // The cases cover blocks longer than the 64 prepared samples (1000 and 777), mono, a single
    // sample, zero channels and zero samples. Only finite output is required.
    for (const auto [channels, samples] : {std::pair{2, 1000}, {1, 777}, {1, 64}, {2, 1}, {0, 64}, {2, 0}})
    {
        juce::AudioBuffer<float> buffer(channels, samples);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
        p.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    }
}

TEST(Processor, MonoBlockFeedsBothScopeRingsTheSameSamples)
{
    OrvexAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(1, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)127), 0);
    for (int block = 0; block < 4; ++block)
        p.processBlock(buffer, midi);

    // A one-channel block sends the same samples to the left and right rings.
    for (int i = 0; i < ScopeHistory::size; ++i)
        ASSERT_EQ(p.scopeHistory.left[(size_t)i].load(), p.scopeHistory.right[(size_t)i].load()) << i;
}

namespace
{
using Engine = SynthEngineTestAccess;

// Events are placed 10 samples apart in list order (0, 10, 20, …). Seven events therefore end at
// sample 60, inside the 256-sample block.
std::vector<int> heldAfterBlock(OrvexAudioProcessor& p, const std::vector<juce::MidiMessage>& events)
{
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& e : events)
        midi.addEvent(e, position++ * 10);
    p.processBlock(buffer, midi);
    return Engine::heldNotes(Access::engine(p));
}
} // namespace

TEST(ProcessorNotes, EventsReachTheEngineInBufferOrder)
{
    using M = juce::MidiMessage;
    struct Case
    {
        const char* what;
        std::vector<M> events;
        std::vector<int> held;
    };
    // Expected results: a note-on with velocity 0 acts as a note-off, and the MIDI channel is
    // ignored (an off on channel 9 ends a note started on channel 5). An off that comes before its
    // on does not cancel the later on.
    const Case cases[] = {
        {"on, on, off in one block",
         {M::noteOn(1, 60, (juce::uint8)90), M::noteOn(1, 64, (juce::uint8)90), M::noteOff(1, 60)},
         {64}},
        {"velocity 0 ends the note",
         {M::noteOn(1, 60, (juce::uint8)90), M::noteOn(1, 60, (juce::uint8)0)},
         {}},
        {"channels are not looked at", {M::noteOn(5, 62, (juce::uint8)90), M::noteOff(9, 62)}, {}},
        {"off before on leaves the note held", {M::noteOff(1, 67), M::noteOn(1, 67, (juce::uint8)90)}, {67}},
        {"controllers, bend and all-notes-off are ignored",
         {M::noteOn(1, 48, (juce::uint8)90), M::controllerEvent(1, 7, 20), M::pitchWheel(1, 0),
          M::allNotesOff(1), M::allSoundOff(1), M::aftertouchChange(1, 48, 30), M::programChange(1, 3)},
         {48}},
    };
    for (const auto& c : cases)
    {
        OrvexAudioProcessor p;
        p.prepareToPlay(44100.0, 256);
        EXPECT_EQ(heldAfterBlock(p, c.events), c.held) << c.what;
    }
}

TEST(ProcessorNotes, VelocityIsTheFrameworksFloatVelocity)
{
    // The engine receives velocity divided by 127. For example, 64 becomes 64 / 127 ≈ 0.504.
    for (const auto [midiVelocity, expected] :
         {std::pair{127, 1.0f}, {64, 64.0f / 127.0f}, {1, 1.0f / 127.0f}})
    {
        OrvexAudioProcessor p;
        p.prepareToPlay(44100.0, 256);
        heldAfterBlock(p, {juce::MidiMessage::noteOn(1, 60, (juce::uint8)midiVelocity)});
        EXPECT_FLOAT_EQ(Engine::velocityTarget(Access::engine(p)), expected) << midiVelocity;
    }
}

TEST(ProcessorNotes, OnScreenKeyboardNotesAreMergedIntoTheBlock)
{
    OrvexAudioProcessor p;
    p.prepareToPlay(44100.0, 256);
    // A note held on the on-screen keyboard reaches the engine in a block that has no host events.
    p.keyboardState.noteOn(1, 71, 0.8f);
    EXPECT_EQ(heldAfterBlock(p, {}), std::vector<int>{71});

    // Host notes show on the keyboard the editor draws.
    heldAfterBlock(p, {juce::MidiMessage::noteOn(1, 50, (juce::uint8)90)});
    // Host notes are also written back into the keyboard state.
    EXPECT_TRUE(p.keyboardState.isNoteOn(1, 50));
}

TEST(ProcessorNotes, ANoteAtTheLastSampleSoundsFromTheFirst)
{
    OrvexAudioProcessor p;
    setParameter(p, "attack", 0.001f);
    p.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // The note-on sits at the last sample, yet the note is expected to sound from the start of the
    // block.
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)127), 511);
    p.processBlock(buffer, midi);

    // Past the oversampling filters' short delay, the whole block carries the note.
    EXPECT_GT(buffer.getMagnitude(0, 64, 192), 0.0f);
    EXPECT_GT(buffer.getMagnitude(1, 64, 192), 0.0f);
}

TEST(ProcessorNotes, BlocksWithoutAudioStillDeliverTheirNotes)
{
    // Hosts flush events with calls that carry no samples (or no channels).
    for (const auto [channels, samples] : {std::pair{2, 0}, {1, 0}, {0, 256}})
    {
        // Labels any failure with the channel and sample counts of the current case.
        SCOPED_TRACE(testing::Message() << channels << " channels, " << samples << " samples");
        OrvexAudioProcessor p;
        p.prepareToPlay(44100.0, 256);
        heldAfterBlock(p, {juce::MidiMessage::noteOn(1, 60, (juce::uint8)90)});

        juce::AudioBuffer<float> empty(channels, samples);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        // A block with no samples or no channels must still deliver its note-off to the engine and
        // to the keyboard state.
        p.processBlock(empty, midi);
        EXPECT_TRUE(Engine::heldNotes(Access::engine(p)).empty());
        EXPECT_FALSE(p.keyboardState.isNoteOn(1, 60));

        // The on-screen keyboard's notes are merged into such a call as well.
        p.keyboardState.noteOn(1, 71, 0.8f);
        juce::MidiBuffer none;
        p.processBlock(empty, none);
        EXPECT_EQ(Engine::heldNotes(Access::engine(p)), std::vector<int>{71});
    }
}

TEST(ProcessorNotes, ANoteOffInAnEmptyBlockReleasesTheVoiceToSilence)
{
    OrvexAudioProcessor p;
    setParameter(p, "release", 0.05f);
    p.prepareToPlay(48000.0, 512);
    heldAfterBlock(p, {juce::MidiMessage::noteOn(1, 57, (juce::uint8)100)});

    // The note-off arrives in a zero-length block, and the release starts from it.
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOff(1, 57), 0);
    p.processBlock(empty, midi);

    // 0.05 s of release and the filters' tails fit well inside 40 blocks.
    juce::AudioBuffer<float> buffer(2, 512);
    // 40 blocks × 512 samples = 20480 samples, about 0.43 s at 48 kHz, far longer than the 0.05 s
    // release.
    for (int block = 0; block < 40; ++block)
    {
        juce::MidiBuffer none;
        p.processBlock(buffer, none);
    }
    // The engine's amplitude must reach exactly zero, not just become small.
    EXPECT_EQ(Access::engine(p).ampLevel, 0.0f);
    EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f);
}

/*
 * Tests for SynthEngine. They drive a fixture that owns a heap-allocated engine and renders into
 * left/right buffers. Each call refills the buffers with 1.0, so a sample the engine leaves
 * unwritten can't pass for silence. Private state is read through SynthEngineTestAccess. The tests
 * cover the held-note stack, pitch mapping, glide, oscillator start phases, envelope timing,
 * setter limits, values derived in prepare, and robustness against non-finite controls. Standalone
 * tests check the tilt weights, the wavefolder, StrandRamps against compat::LinearSmoothedValue,
 * and SlowSineTruncation. Most cases build a fresh engine and call prepare before any note, so
 * state can't leak between cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "EngineTestAccess.h"

namespace
{
using Access = SynthEngineTestAccess;

// Default rate for prepare(), also used to turn seconds into sample counts (0.2 s is 9600
// samples).
constexpr double testRate = 48000.0;
// Upper bound for start phases: pi/10 is a twentieth of a 2*pi cycle.
constexpr double piOver10 = 0.3141592653589793;

// Reference pitch mapping computed in double: equal temperament with note 69 at 440 Hz, clamped to
// [8, 20000] Hz.
double expectedNoteHz(int note)
{
    const double f = 440.0 * std::pow(2.0, ((double)note - 69.0) / 12.0);
    // For INT_MAX the exponent is about 1.8e8, so pow overflows past float's range and the
    // reference is 440 Hz rather than the 20000 Hz clamp.
    if (f > std::numeric_limits<float>::max())
        return 440.0; // beyond float range: the reference pitch
    // Examples: note 81 gives 880 Hz. Note 136 gives about 21087 Hz and is clamped to 20000. Note
    // -1000 (and INT_MIN) fall below 8 Hz and give 8.
    return std::min(20000.0, std::max(8.0, f));
}

class EngineTest : public ::testing::Test
{
protected:
    // The engine carries seven long delay lines; keep it off the stack.
    std::unique_ptr<SynthEngine> engine = std::make_unique<SynthEngine>();
    // Resized on every render() call, so their size always equals the last block length.
    std::vector<float> left, right;

    void prepare(double rate = testRate) { engine->prepare(rate); }

    // Buffers are sized max(n, 0) and prefilled with 1.0 before the engine writes into them.
    void render(int n)
    {
        left.assign((size_t)std::max(n, 0), 1.0f);
        right.assign((size_t)std::max(n, 0), 1.0f);
        engine->render(left.data(), right.data(), n);
    }

    // Renders one sample at a time until the amplitude level satisfies the
    // predicate; returns the number of samples rendered, or -1 past the limit.
    template <typename Predicate>
    int samplesUntil(Predicate done, int limit)
    {
        // Counting from 1 makes the result the number of samples rendered, including the one after
        // which the predicate first held.
        for (int n = 1; n <= limit; ++n)
        {
            render(1);
            // ampLevel is read after each single-sample block, so the count resolves to one
            // sample.
            if (done(engine->ampLevel))
                return n;
        }
        return -1;
    }

    // Renders 256-sample blocks while the amp envelope is active, up to 2000 blocks (about 10.7 s
    // at 48 kHz), then asserts the voice went quiet.
    void renderUntilSilent()
    {
        for (int block = 0; block < 2000 && Access::ampActive(*engine); ++block)
            render(256);
        // One more block runs on the silent voice before the check. The callers then inspect state
        // that is reset once silence is reached (frequency 0, filter inactive).
        render(1);
        ASSERT_FALSE(Access::ampActive(*engine));
    }
};

//==============================================================================
struct NoteEvent
{
    bool on;
    int note;
};

// One note-stack scenario: events are applied in order, expectedStack is the held-note order
// afterwards, and soundingNote is the note whose pitch must be the frequency target.
struct StackCase
{
    const char* name;
    std::vector<NoteEvent> events;
    std::vector<int> expectedStack;
    int soundingNote;
};

// Consecutive note-ons upward from first; pressAll(40, 17) presses 40 through 56.
std::vector<NoteEvent> pressAll(int first, int count)
{
    std::vector<NoteEvent> events;
    for (int i = 0; i < count; ++i)
        events.push_back({true, first + i});
    return events;
}

// Ascending note list; range(40, 16) is 40 through 55.
std::vector<int> range(int first, int count)
{
    std::vector<int> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back(first + i);
    return notes;
}

// The cases show the stack keeps press order, ignores a repeated note-on, and plays the most
// recent held note. It records at most 16 notes: the 17th press (note 56) is dropped, so pitch
// stays at note 55, and releasing 56 finds nothing to remove.
TEST_F(EngineTest, NoteStackKeepsPressOrderWithLastNotePriority)
{
    auto seventeen = pressAll(40, 17);
    auto seventeenThenOff = seventeen;
    seventeenThenOff.push_back({false, 56});

    const StackCase cases[] = {
        {"pushes in press order", {{true, 60}, {true, 64}, {true, 67}}, {60, 64, 67}, 67},
        {"repeated note keeps its place", {{true, 60}, {true, 64}, {true, 60}}, {60, 64}, 64},
        {"releasing the top returns to the previous", {{true, 60}, {true, 64}, {false, 64}}, {60}, 60},
        {"releasing below the top", {{true, 60}, {true, 64}, {false, 60}}, {64}, 64},
        {"removal keeps the order",
         {{true, 60}, {true, 62}, {true, 64}, {true, 65}, {false, 62}},
         {60, 64, 65},
         65},
        {"note-off of an unheld note", {{true, 60}, {false, 61}}, {60}, 60},
        {"seventeenth note is not recorded", seventeen, range(40, 16), 55},
        {"its note-off changes nothing", seventeenThenOff, range(40, 16), 55},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new engine per case, so every scenario starts from an empty stack.
        engine = std::make_unique<SynthEngine>();
        prepare();
        for (const auto& e : c.events)
            e.on ? engine->noteOn(e.note, 1.0f) : engine->noteOff(e.note);

        EXPECT_EQ(Access::heldNotes(*engine), c.expectedStack);
        // Compared as float, because the engine's target is a float and the reference is double.
        EXPECT_FLOAT_EQ(Access::frequencyTarget(*engine), (float)expectedNoteHz(c.soundingNote));
    }
}

// After both held notes are released the stack is empty but the amp is still in its release. Only
// once silence is reached are the filter deactivated and the frequency reset to 0.
TEST_F(EngineTest, ReleasingTheLastNoteReleasesAndEmptyingTheVoiceClearsTheStack)
{
    prepare();
    // Sustain 1 with a 10 ms release, so the voice falls silent within about 480 samples at 48
    // kHz.
    engine->setAmpEnvelope(0.001f, 0.01f, 1.0f, 0.01f);
    engine->noteOn(60, 1.0f);
    engine->noteOn(64, 1.0f);
    // Renders before the releases so the envelope has risen and the release has a level to fall
    // from.
    render(100);
    engine->noteOff(60);
    engine->noteOff(64);
    EXPECT_TRUE(Access::heldNotes(*engine).empty());
    EXPECT_TRUE(Access::ampActive(*engine)); // releasing, not yet silent

    renderUntilSilent();
    EXPECT_FALSE(Access::filterActive(*engine));
    EXPECT_EQ(Access::frequency(*engine), 0.0f);
}

// Checks the static mapping against the double reference to a relative 1e-6. The list includes
// notes outside MIDI range and the int extremes, where the exponent underflows or overflows.
TEST(NoteToFrequency, EqualTemperamentLimitedToAudibleRange)
{
    // The reference pitch itself must come out exact, not just near.
    EXPECT_EQ(SynthEngine::noteToFrequency(69), 440.0f);
    const int notes[] = {57,
                         81,
                         60,
                         0,
                         127,
                         -1,
                         136,
                         1000,
                         -1000,
                         std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max()};
    for (int note : notes)
    {
        SCOPED_TRACE(note);
        const double expected = expectedNoteHz(note);
        EXPECT_NEAR(SynthEngine::noteToFrequency(note), expected, expected * 1e-6);
    }
}

//==============================================================================
TEST_F(EngineTest, NoteFromSilenceSnapsPitchAndVelocity)
{
    prepare();
    engine->noteOn(60, 0.5f);
    render(1);
    EXPECT_EQ(Access::frequency(*engine), SynthEngine::noteToFrequency(60));
    EXPECT_EQ(Access::velocity(*engine), 0.5f);
}

// expectedSteps is the exact number of samples the glide ramp takes at that rate and glide time.
struct GlideCase
{
    double rate;
    float glideTime;
    int expectedSteps;
};

// Worked counts: 176400 x 0.05 = 8820. A 0.001 s glide is raised to the 3 ms floor, so 176400 x
// 0.003 = 529.2 floors to 529.
TEST_F(EngineTest, LegatoGlidesLinearlyInHzOverTheGlideSteps)
{
    // Step counts: floor(rate x max(glide, 3 ms)), the float glide time widened to
    // double: 0.01f is a little below 0.01, so at 48 kHz it gives 479 steps.
    const GlideCase cases[] = {{176400.0, 0.05f, 8820}, {176400.0, 0.001f, 529}, {48000.0, 0.01f, 479}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expectedSteps);
        engine = std::make_unique<SynthEngine>();
        engine->setGlideTime(c.glideTime);
        prepare(c.rate);
        // The first note comes from silence and snaps, so the glide below starts exactly at note
        // 60's pitch.
        engine->noteOn(60, 1.0f);
        render(64);

        const float from = SynthEngine::noteToFrequency(60);
        const float to = SynthEngine::noteToFrequency(64);
        // A note-on while another is held is legato: pitch and velocity keep their values and only
        // their targets move.
        engine->noteOn(64, 0.25f);
        EXPECT_EQ(Access::frequency(*engine), from);
        EXPECT_EQ(Access::velocityTarget(*engine), 0.25f);
        EXPECT_EQ(Access::velocity(*engine), 1.0f); // ramps, does not jump

        const int half = c.expectedSteps / 2;
        render(half);
        // Linear in Hz. At 48 kHz, half = 239, so the pitch should be 239/479 of the way from note
        // 60 to note 64.
        const double expectedMid = from + (to - from) * (double)half / c.expectedSteps;
        EXPECT_NEAR(Access::frequency(*engine), expectedMid, 0.1); // float accumulation over the ramp

        // After all but the last step the target is not yet reached; the final step lands on it
        // exactly, fixing the ramp length at expectedSteps.
        render(c.expectedSteps - half - 1);
        EXPECT_NE(Access::frequency(*engine), to);
        render(1);
        EXPECT_EQ(Access::frequency(*engine), to);
    }
}

// A note during the release still glides from the old pitch. Once the voice is silent its
// frequency is reset, so the next note snaps to its own pitch.
TEST_F(EngineTest, NoteDuringReleaseGlidesButAfterSilenceStartsAtItsOwnPitch)
{
    engine->setGlideTime(0.1f);
    prepare();
    engine->setAmpEnvelope(0.001f, 0.01f, 1.0f, 0.05f);
    engine->noteOn(60, 1.0f);
    render(500);
    engine->noteOff(60);
    // 100 samples into a 50 ms release at sustain 1 leaves the level well above zero, so the voice
    // is still sounding.
    render(100);
    ASSERT_TRUE(Access::ampActive(*engine));

    engine->noteOn(64, 1.0f);
    EXPECT_EQ(Access::frequency(*engine), SynthEngine::noteToFrequency(60));
    EXPECT_EQ(Access::frequencyTarget(*engine), SynthEngine::noteToFrequency(64));

    engine->noteOff(64);
    renderUntilSilent();
    engine->noteOn(67, 1.0f);
    EXPECT_EQ(Access::frequency(*engine), SynthEngine::noteToFrequency(67));
}

// Changing the glide time cuts a running glide to its target at the next block. A new value that
// floors to the same 3 ms leaves the ramp settings alone.
TEST_F(EngineTest, ChangingTheGlideTimeEndsAGlideAtTheNextBlock)
{
    engine->setGlideTime(0.5f);
    prepare();
    engine->noteOn(60, 1.0f);
    render(64);
    engine->noteOn(72, 1.0f);
    render(64);
    // 64 samples into a 0.5 s glide the pitch is still far below note 72.
    ASSERT_LT(Access::frequency(*engine), SynthEngine::noteToFrequency(72));

    engine->setGlideTime(0.001f); // counts as 3 ms
    render(1);
    // A single one-sample block is enough to land exactly on the target.
    EXPECT_EQ(Access::frequency(*engine), SynthEngine::noteToFrequency(72));

    // 0.001 s and 0.002 s both count as 3 ms: no change, the next glide runs its full length.
    engine->setGlideTime(0.002f);
    // At the 3 ms floor this glide lasts 144 samples at 48 kHz, so after one sample it is still
    // below note 74.
    engine->noteOn(74, 1.0f);
    render(1);
    EXPECT_LT(Access::frequency(*engine), SynthEngine::noteToFrequency(74));
}

//==============================================================================
TEST_F(EngineTest, StartPhasesAreFreshAndWithinATwentiethOfACycle)
{
    prepare();
    // Sustain 0 makes note-off silence the voice at once, so each loop pass starts from silence
    // and draws new phases.
    engine->setAmpEnvelope(0.001f, 0.01f, 0.0f, 0.001f);
    std::vector<double> firstSlotPhases;

    // The loop variable only counts repetitions; the pitch is always note 60.
    for (int note = 0; note < 20; ++note)
    {
        engine->noteOn(60, 1.0f);
        for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
        {
            const double phase = Access::phase(*engine, slot);
            EXPECT_GE(phase, 0.0);
            EXPECT_LT(phase, piOver10);
        }
        firstSlotPhases.push_back(Access::phase(*engine, 0));
        render(64);
        engine->noteOff(60);
        render(64); // sustain 0: silent at once
        ASSERT_FALSE(Access::ampActive(*engine));
    }

    std::sort(firstSlotPhases.begin(), firstSlotPhases.end());
    // After sorting, std::unique's end marks the count of distinct phases. Requiring more than 15
    // of 20 allows a few coincident draws.
    EXPECT_GT(std::unique(firstSlotPhases.begin(), firstSlotPhases.end()) - firstSlotPhases.begin(), 15);
}

// Each engine draws from a generator of its own: two instances prepared together
// must not play their notes in phase.
TEST(EngineStartPhases, TwoEnginesPreparedTogetherDrawDifferentPhases)
{
    auto first = std::make_unique<SynthEngine>();
    auto second = std::make_unique<SynthEngine>();
    // Same rate and same order of calls, so any difference can only come from each engine's own
    // generator.
    first->prepare(192000.0);
    second->prepare(192000.0);
    first->noteOn(60, 1.0f);
    second->noteOn(60, 1.0f);

    int differing = 0;
    for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
        differing +=
            SynthEngineTestAccess::phase(*first, slot) != SynthEngineTestAccess::phase(*second, slot);
    // Every slot must differ, not just some.
    EXPECT_EQ(differing, SynthEngine::numPartials);
}

// A legato note must leave every slot's oscillator phase bit-identical, so the waveform runs on
// without a restart.
TEST_F(EngineTest, LegatoNoteKeepsTheOscillatorPhases)
{
    prepare();
    engine->noteOn(60, 1.0f);
    // 333 samples moves the phases away from their start values before they are captured.
    render(333);
    std::vector<double> before;
    for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
        before.push_back(Access::phase(*engine, slot));

    engine->noteOn(64, 1.0f);
    for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
        EXPECT_EQ(Access::phase(*engine, slot), before[(size_t)slot]);
}

//==============================================================================
struct ReleaseCase
{
    const char* name;
    float attack, sustain, release;
    double noteOffAfterSeconds;
};

// The release slope is sustain/release per second, so it reaches zero after level x release /
// sustain seconds. Case 1: 0.8 x 0.5 / 0.8 = 0.5 s = 24000 samples. Case 2: the 1 s attack is at
// 0.4 at 0.4 s, giving 0.4 x 0.5 / 0.8 = 0.25 s. Case 3: 0.5 x 0.2 / 0.5 = 0.2 s.
TEST_F(EngineTest, ReleaseFallsAtSustainOverReleasePerSecondFromAnyLevel)
{
    const ReleaseCase cases[] = {
        {"from sustain 0.8", 0.001f, 0.8f, 0.5f, 0.2},
        {"from level 0.4 during the attack", 1.0f, 0.8f, 0.5f, 0.4},
        {"from sustain 0.5", 0.001f, 0.5f, 0.2f, 0.2},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine = std::make_unique<SynthEngine>();
        prepare();
        engine->setAmpEnvelope(c.attack, 0.01f, c.sustain, c.release);
        engine->noteOn(60, 1.0f);
        render((int)(c.noteOffAfterSeconds * testRate));
        // The level is read just before note-off, so the expected time uses the actual level
        // rather than the nominal sustain.
        const double level = engine->ampLevel;
        engine->noteOff(60);

        const double expectedSamples = level * c.release / c.sustain * testRate;
        const int samples = samplesUntil([](float a) { return a == 0.0f; }, 10 * (int)testRate);
        // The tolerance is 2 samples plus 0.1 % of the expected length.
        EXPECT_NEAR(samples, expectedSamples, 2.0 + expectedSamples * 1e-3);
    }
}

// With sustain 0 the slope formula above would give zero. The engine must instead silence the
// voice on the first sample after note-off and end that block with the silent reset.
TEST_F(EngineTest, ZeroSustainSilencesAtTheFirstSampleAfterNoteOff)
{
    prepare();
    // With a 0.5 s attack, 2000 samples is about 42 ms in, so the level is above zero but far from
    // 1.
    engine->setAmpEnvelope(0.5f, 0.5f, 0.0f, 2.0f);
    engine->noteOn(60, 1.0f);
    render(2000);
    ASSERT_GT(engine->ampLevel, 0.0f);

    engine->noteOff(60);
    render(1);
    EXPECT_EQ(engine->ampLevel, 0.0f);
    EXPECT_FALSE(Access::ampActive(*engine));
    EXPECT_EQ(Access::frequency(*engine), 0.0f); // the block ended with the silent reset

    // The following block must be all exact zeros, with nothing left over from the note.
    render(64);
    for (float x : left)
        ASSERT_EQ(x, 0.0f);
}

// expectedSeconds is the time the attack takes to reach full level.
struct AttackCase
{
    float attack, envWarp;
    double expectedSeconds;
};

TEST_F(EngineTest, EnvelopeWarpScalesTheAttackWithAOneMillisecondFloor)
{
    const AttackCase cases[] = {
        {0.01f, 0.0f, 0.01}, {0.01f, 1.0f, 0.02}, {0.01f, -1.0f, 0.001}, {0.01f, -0.5f, 0.005}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.envWarp);
        engine = std::make_unique<SynthEngine>();
        prepare();
        // Decay 1 s to sustain 0.5, so the attack's end is seen as the level first reaching 1.
        engine->setAmpEnvelope(c.attack, 1.0f, 0.5f, 1.0f);
        engine->setEnvWarp(c.envWarp);
        engine->noteOn(60, 1.0f);
        const int samples = samplesUntil([](float a) { return a >= 1.0f; }, (int)testRate);
        EXPECT_NEAR(samples, c.expectedSeconds * testRate, 1.0);
    }
}

// Raising the sustain above a decay that is still running holds the new sustain exactly, instead
// of decaying further toward it.
TEST_F(EngineTest, RaisingTheSustainAboveARunningDecayHoldsTheNewLevel)
{
    prepare();
    engine->setAmpEnvelope(0.001f, 1.0f, 0.2f, 1.0f);
    engine->noteOn(60, 1.0f);
    render((int)(0.3 * testRate));
    // These bounds confirm the decay is mid-way, below 0.9 and still above the old 0.2 sustain.
    ASSERT_GT(engine->ampLevel, 0.6f);
    ASSERT_LT(engine->ampLevel, 0.9f);

    engine->setAmpEnvelope(0.001f, 1.0f, 0.9f, 1.0f);
    render(10);
    EXPECT_EQ(engine->ampLevel, 0.9f);
}

TEST_F(EngineTest, ReleaseTimeChangedDuringTheReleaseActsAtOnce)
{
    prepare();
    engine->setAmpEnvelope(0.001f, 0.01f, 1.0f, 10.0f);
    engine->noteOn(60, 1.0f);
    render(1000);
    engine->noteOff(60);
    // 100 samples into a 10 s release, the level is still close to sustain.
    render(100);

    // A release of 0.01 s at sustain 1 falls 1 / 480 per sample from wherever it is.
    const double level = engine->ampLevel;
    engine->setAmpEnvelope(0.001f, 0.01f, 1.0f, 0.01f);
    const int samples = samplesUntil([](float a) { return a == 0.0f; }, (int)testRate);
    // A starting level near 1 gives about 480 samples; the tolerance is two samples.
    EXPECT_NEAR(samples, level * 0.01 * testRate, 2.0);
}

//==============================================================================
TEST_F(EngineTest, SettersLimitTheirValuesAndIgnoreNaN)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    prepare();

    // At 48 kHz the cutoff is limited to [20, 21000] Hz. NaN leaves the prior 440 Hz target in
    // place.
    const std::pair<float, float> cutoffs[] = {
        {5.0f, 20.0f}, {30000.0f, 21000.0f}, {440.0f, 440.0f}, {nan, 440.0f}};
    for (auto [value, expected] : cutoffs)
    {
        engine->setCutoff(value);
        EXPECT_EQ(Access::cutoffTarget(*engine), expected);
    }

    // Inversion is clamped to [0, 5] and stored as a float target for the smoother.
    const std::pair<int, float> orders[] = {{7, 5.0f}, {-2, 0.0f}, {3, 3.0f}};
    for (auto [value, expected] : orders)
    {
        engine->setInversion(value);
        EXPECT_EQ(Access::orderTarget(*engine), expected);
    }

    // Every envelope time is raised to 1 ms and sustain is capped at 1. The stagger attack follows
    // the clamped attack.
    engine->setAmpEnvelope(0.0f, 0.0f, 1.5f, 0.0f);
    auto p = Access::ampParams(*engine);
    EXPECT_EQ(p.attack, 0.001f);
    EXPECT_EQ(p.decay, 0.001f);
    EXPECT_EQ(p.sustain, 1.0f);
    EXPECT_EQ(p.release, 0.001f);
    EXPECT_EQ(Access::staggerAttack(*engine), 0.001f);

    engine->setAmpEnvelope(0.2f, 0.3f, 0.4f, 0.5f);
    // All-NaN input changes no field, so the earlier 0.2/0.4/0.5 settings remain.
    engine->setAmpEnvelope(nan, nan, nan, nan);
    p = Access::ampParams(*engine);
    EXPECT_EQ(p.attack, 0.2f);
    EXPECT_EQ(p.sustain, 0.4f);
    EXPECT_EQ(p.release, 0.5f);
}

// maxCutoff and one base delay per partial slot, all expected after prepare at rate.
struct PrepareCase
{
    double rate;
    float maxCutoff;
    int delays[SynthEngine::numPartials];
};

TEST_F(EngineTest, PrepareDerivesDelaysAndCutoffCeilingFromTheRate)
{
    // The delays scale with the rate (slot 1 is 92 at 44.1 kHz and 370 at 176.4 kHz) and saturate
    // at 16383 for the highest slots at 1.536 MHz. The 44.1 kHz cutoff ceiling of 20947.5 is 0.475
    // x rate, which is below the 21000 cap.
    const PrepareCase cases[] = {
        {176400.0, 21000.0f, {0, 370, 776, 1199, 1640, 2099, 2557}},
        {44100.0, 20947.5f, {0, 92, 194, 299, 410, 524, 639}},
        {1536000.0, 21000.0f, {0, 3225, 6758, 10444, 14284, 16383, 16383}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        prepare(c.rate);
        EXPECT_EQ(Access::maxCutoff(*engine), c.maxCutoff);
        for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
            EXPECT_EQ(Access::baseDelay(*engine, slot), c.delays[slot]) << "slot " << slot;
    }
}

// Nothing derived at the old rate survives a prepare: two engines that play the same note with
// full spread, at different rates, and are then prepared at one rate play the next note alike.
TEST_F(EngineTest, APreparedEnginePlaysAsAFreshOneAtTheNewRate)
{
    // Plays one note at full girth and depth with resonance 4. It holds for 8 blocks of 512,
    // releases, and renders until silent, appending each left block then right block to out.
    auto play = [](SynthEngine& e, std::vector<float>& out)
    {
        e.setGirth(1.0f);
        e.setDepth(1.0f);
        e.setResonance(4.0f);
        e.noteOn(60, 0.9f);
        std::vector<float> l(512), r(512);
        for (int block = 0; block < 2000 && (block < 8 || Access::ampActive(e)); ++block)
        {
            if (block == 8)
                e.noteOff(60);
            e.render(l.data(), r.data(), 512);
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
        ASSERT_FALSE(Access::ampActive(e));
    };
    // firstRun only collects the warm-up playing of both engines and is never compared.
    std::vector<float> firstRun, reprepared, fresh;
    prepare(192000.0);
    play(*engine, firstRun);
    engine->prepare(176400.0);
    // Both engines get the same seed, so their next note starts from the same phases and any
    // difference must come from state left over from the old rate.
    Access::seedStartPhases(*engine, 99);
    play(*engine, reprepared);

    auto other = std::make_unique<SynthEngine>();
    other->prepare(176400.0);
    play(*other, firstRun);
    other->prepare(176400.0);
    Access::seedStartPhases(*other, 99);
    play(*other, fresh);

    ASSERT_EQ(reprepared.size(), fresh.size());
    // Compared bit for bit, sample by sample.
    for (size_t i = 0; i < fresh.size(); ++i)
        ASSERT_EQ(reprepared[i], fresh[i]) << i;
}

TEST_F(EngineTest, OrderSwitchesWhenTheSmoothedIndexRoundsToTheNextOne)
{
    prepare();
    engine->setInversion(2);
    // Enough time for the smoothed order index to settle at 2 before the change.
    render(2000);
    ASSERT_EQ(Access::currentOrder(*engine), 2);

    // 20 ms at 48 kHz is 960 steps: 2.5 is reached at step 480, which still rounds
    // to 2 (ties to even); step 481 rounds to 3.
    engine->setInversion(3);
    render(480);
    EXPECT_EQ(Access::currentOrder(*engine), 2);
    render(1);
    EXPECT_EQ(Access::currentOrder(*engine), 3);
}

// A harmony change sets the partial ratios immediately and starts no gain ramp. Only a depth value
// that actually differs restarts ramps.
TEST_F(EngineTest, HarmonyChangeMovesRatiosAtOnceAndLeavesGainRampsAlone)
{
    prepare();
    engine->setDepth(1.0f);
    engine->noteOn(60, 1.0f);
    // The note settles so that no gain ramp is running when the checks below begin.
    render(2000);
    for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
        ASSERT_FALSE(Access::gainRamping(*engine, slot));

    engine->setHarmony(0.75f); // odd harmonics row: slot 1 (harmonic 2) plays 3
    EXPECT_EQ(Access::ratio(*engine, 1), 3.0f);
    // Slot 6 plays 13, the seventh odd harmonic.
    EXPECT_EQ(Access::ratio(*engine, 6), 13.0f);
    for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
        EXPECT_FALSE(Access::gainRamping(*engine, slot));

    // An unchanged depth recomputes the voicing but restarts no ramp.
    engine->setDepth(1.0f);
    for (int slot = 0; slot < SynthEngine::numPartials; ++slot)
        EXPECT_FALSE(Access::gainRamping(*engine, slot));

    engine->setDepth(0.5f);
    EXPECT_TRUE(Access::gainRamping(*engine, 6));
}

//==============================================================================
TEST_F(EngineTest, SilentVoiceGivesExactZeros)
{
    prepare();
    render(512);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ(left[i], 0.0f);
        ASSERT_EQ(right[i], 0.0f);
    }
    EXPECT_EQ(engine->ampLevel, 0.0f);
}

// The first sample of a note from silence must be exactly zero. Within 4096 samples the peak on
// either channel must pass 0.01, proving the note sounds.
TEST_F(EngineTest, NoteFromSilenceStartsAtExactlyZeroAndThenSounds)
{
    prepare();
    engine->setGirth(1.0f);
    engine->setDepth(1.0f);
    engine->noteOn(60, 1.0f);
    render(4096);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(right[0], 0.0f);

    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    EXPECT_GT(peak, 0.01f);
}

// Every bad value is applied through each setter alone, then through all at once, on a loud,
// resonant, sounding voice. Output must stay finite with |L| + |R| below 20, and the level must
// stay finite.
TEST_F(EngineTest, NonFiniteAndOutOfRangeControlsKeepTheOutputFinite)
{
    const float badValues[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    using Apply = void (*)(SynthEngine&, float);
    // Plain function pointers from capture-less lambdas. The sixth entry varies only sustain, and
    // the last passes the bad value as a velocity.
    const Apply setters[] = {
        [](SynthEngine& e, float v) { e.setDepth(v); },
        [](SynthEngine& e, float v) { e.setGirth(v); },
        [](SynthEngine& e, float v) { e.setHarmony(v); },
        [](SynthEngine& e, float v) { e.setCutoff(v); },
        [](SynthEngine& e, float v) { e.setAmpEnvelope(v, v, v, v); },
        [](SynthEngine& e, float v) { e.setAmpEnvelope(0.01f, 0.1f, v, 0.1f); },
        [](SynthEngine& e, float v) { e.setFilterEnvelope(v, v, v, v); },
        [](SynthEngine& e, float v) { e.setEgrAmount(v); },
        [](SynthEngine& e, float v) { e.setEnvWarp(v); },
        [](SynthEngine& e, float v) { e.setGlideTime(v); },
        [](SynthEngine& e, float v) { e.setKbTrack(v); },
        [](SynthEngine& e, float v) { e.setTilt(v); },
        [](SynthEngine& e, float v) { e.setFilterOverload(v); },
        [](SynthEngine& e, float v) { e.setResonance(v); },
        [](SynthEngine& e, float v) { e.noteOn(64, v); },
    };

    for (float bad : badValues)
    {
        // s runs one past the last setter; that extra round stands for all setters at once.
        for (size_t s = 0; s <= std::size(setters); ++s)
        {
            SCOPED_TRACE(testing::Message() << "value " << bad << " setter " << s);
            engine = std::make_unique<SynthEngine>();
            prepare(4 * 44100.0);
            engine->setDepth(1.0f);
            engine->setGirth(1.0f);
            engine->setResonance(4.0f);
            engine->noteOn(60, 1.0f);
            // The note sounds for a block before the bad values arrive, so they hit a running
            // voice rather than a silent one.
            render(256);
            // The last round applies every bad value at once.
            for (size_t k = 0; k < std::size(setters); ++k)
                if (k == s || s == std::size(setters))
                    setters[k](*engine, bad);
            render(2048);
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "sample " << i;
                ASSERT_LT(std::abs(left[i]) + std::abs(right[i]), 20.0f);
            }
            ASSERT_TRUE(std::isfinite(engine->ampLevel));
        }
    }
}

//==============================================================================
TEST(TiltWeights, MatchTheTabulatedWeights)
{
    const float tilts[] = {1.0f, 0.5f, -0.5f, -1.0f};
    const double expected[4][7] = {
        {0.1, 0.6333, 0.8167, 1.4253, 1.5054, 1.1834, 0.5756},
        {0.55, 0.8167, 0.9083, 1.2127, 1.2527, 1.1278, 0.8926},
        {1, 0.827, 0.6839, 0.5655, 0.4677, 0.3867, 0.3198},
        {1, 0.6839, 0.4677, 0.3198, 0.2187, 0.1496, 0.1023},
    };
    for (int t = 0; t < 4; ++t)
        for (int h = 1; h <= 7; ++h)
            EXPECT_NEAR(Access::tiltWeight(tilts[t], (float)h), expected[t][h - 1], 5.1e-5)
                << "tilt " << tilts[t] << " harmonic " << h;

    for (int h = 1; h <= 7; ++h)
        EXPECT_EQ(Access::tiltWeight(0.0f, (float)h), 1.0f);
}

// Values past a rail at plus or minus 1 reflect back. 3.2 folds to 2 - 3.2 = -1.2, then to -2 +
// 1.2 = -0.8. Inputs 9 and -7 differ from 1 by multiples of 4 and give 1.
TEST(Wavefolder, ReflectsAtTheRailsAndSurvivesAnyInput)
{
    const std::pair<float, float> cases[] = {{1.5f, 0.5f},   {3.2f, -0.8f},  {-2.5f, 0.5f}, {1.0f, 1.0f},
                                             {-1.0f, -1.0f}, {0.25f, 0.25f}, {9.0f, 1.0f},  {-7.0f, 1.0f}};
    for (auto [x, expected] : cases)
        EXPECT_NEAR(Access::fold(x), expected, 1e-6f) << x;

    // Huge, infinite and NaN inputs must still give a finite result within [-1, 1].
    const float extremes[] = {1e30f,
                              -1e30f,
                              3.0e9f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    for (float x : extremes)
    {
        const float y = Access::fold(x);
        EXPECT_TRUE(std::isfinite(y)) << x;
        EXPECT_LE(std::abs(y), 1.0f) << x;
    }
}

//==============================================================================
// The strands' ramps as lanes behave exactly like one compat::LinearSmoothedValue per
// lane: random targets (repeats, near-repeats within the approximate-equality rule,
// NaN), steps, jumps and step-count changes, compared bit for bit after every step.
TEST(StrandRamps, EveryLaneStepsExactlyLikeTheFrameworkSmoother)
{
    constexpr int lanes = StrandRamps::lanes;
    StrandRamps ramps;
    compat::LinearSmoothedValue single[lanes];
    // A fixed seed makes the random sequence, and any failure, repeat on every run.
    juce::Random random(3);

    // Compares bit patterns, so NaN matches NaN and +0 does not match -0.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Step counts include 0, where a new target is taken at once, and 1, a single-step ramp.
    const int stepCounts[] = {0, 1, 5, 480};
    for (int round = 0; round < 6000; ++round)
    {
        // Of 20 actions: 0 resets the ramp length, 1 to 3 set a target, 4 snaps current and
        // target, and the rest take a step.
        const int action = random.nextInt(20);
        const int lane = random.nextInt(lanes);
        if (action == 0)
        {
            const int steps = stepCounts[random.nextInt(4)];
            ramps.reset(48000.0, steps / 48000.0);
            for (auto& s : single)
                s.reset(48000.0, steps / 48000.0);
        }
        else if (action < 4)
        {
            const float old = single[lane].getTargetValue();
            // Candidates cover a random value, a repeat, the next float up, a near-repeat offset
            // by 0.01, and NaN.
            const float choices[] = {random.nextFloat(), old, std::nextafter(old, 2.0f), old + 0.01f,
                                     std::numeric_limits<float>::quiet_NaN()};
            // NaN, the fifth choice, is offered only when action is 3.
            const float value = choices[random.nextInt(action == 3 ? 5 : 4)];
            ramps.setTargetValue(lane, value);
            single[lane].setTargetValue(value);
        }
        else if (action == 4)
        {
            const float value = random.nextFloat();
            ramps.setCurrentAndTargetValue(lane, value);
            single[lane].setCurrentAndTargetValue(value);
        }
        else
        {
            // All lanes come out of one next() call; each is compared with one step of its single
            // smoother.
            alignas(16) float out[lanes];
            ramps.next(out);
            for (int l = 0; l < lanes; ++l)
                ASSERT_TRUE(same(out[l], single[l].getNextValue())) << "round " << round << " lane " << l;
        }
        // After every action, not only after steps, current value, target and smoothing flag must
        // agree in each lane.
        for (int l = 0; l < lanes; ++l)
        {
            ASSERT_TRUE(same(ramps.getCurrentValue(l), single[l].getCurrentValue())) << "round " << round;
            ASSERT_TRUE(same(ramps.getTargetValue(l), single[l].getTargetValue())) << "round " << round;
            ASSERT_EQ(ramps.isSmoothing(l), single[l].isSmoothing()) << "round " << round;
        }
    }
}
} // namespace

// The spread's tap offsets skip the sine while the truncated result cannot change; every
// result must still be exactly the direct one. Phases move as the spread LFO's do (and faster,
// and by jumps and wraps), with the scale swept as girth moves it.
TEST(SlowSineTruncation, AlwaysGivesTheDirectResult)
{
    struct Case
    {
        const char* name;
        float increment;
        float scaleFrom, scaleTo;
    };
    // Increments and scales for each case; the first two increments are the spread LFO's
    // per-sample step at 192 kHz and 44.1 kHz.
    const Case cases[]{{"spread LFO at 192 kHz", 0.31415927f / 192000.0f, 5.0f, 5.0f},
                       {"girth moving", 0.31415927f / 44100.0f, 0.0f, 5.0f},
                       {"fast phase", 1e-3f, 5.0f, 0.5f},
                       {"large scale", 3e-5f, 400.0f, 400.0f},
                       {"negative scale", 2e-5f, -5.0f, -1.0f}};
    for (const auto& c : cases)
    {
        SlowSineTruncation slow;
        float phase = 0.0f;
        constexpr int steps = 400000;
        for (int n = 0; n < steps; ++n)
        {
            phase += c.increment;
            // Wraps the phase at 2*pi.
            if (phase >= 6.2831855f)
                phase -= 6.2831855f;
            // Reflects the phase every 100003 steps, starting at step 0, so the cached result
            // meets discontinuities.
            if (n % 100003 == 0)
                phase = 6.0f - phase; // a jump
            // The scale sweeps linearly from scaleFrom to scaleTo across the run.
            const float scale = c.scaleFrom + (c.scaleTo - c.scaleFrom) * float(n) / float(steps);
            // The direct result: the sine times scale, truncated toward zero by the int cast.
            const int expected = (int)(std::sin(phase) * scale);
            ASSERT_EQ(slow(phase, scale), expected) << c.name << " step " << n << " phase " << phase;
        }
        // After a reset the next result is taken directly, whatever came before.
        slow.reset();
        ASSERT_EQ(slow(1.0f, 5.0f), (int)(std::sin(1.0f) * 5.0f)) << c.name;
    }
}

/*
 * Plays the whole processor through processBlock at 48 kHz in 512-sample blocks and checks what
 * comes out. The checks cover the pitch of a lone strand, which multiples of the fundamental sound
 * under several depth, harmony and inversion settings, and exact silence after a release. They
 * also cover finite, bounded output when raw parameter values are NaN, infinite or huge, a
 * one-channel buffer carrying the average of the two channels, and two instances playing on
 * separate threads. Tests that change settings build a new processor, set its parameters and only
 * then call prepareToPlay. The helpers run and noteOn feed MIDI into the first block and collect
 * samples, and Spectrum turns the collected left channel into magnitudes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "ProcessorTestAccess.h"

using Access = OrvexAudioProcessorTestAccess;

namespace
{
// With Spectrum::size of 32768, each FFT bin spans 48000 / 32768, about 1.465 Hz.
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;

// Takes the parameter's real value, such as an inversion index or a release time, and maps it with
// convertTo0to1 to the normalised 0..1 value that setValueNotifyingHost expects.
void setParameter(OrvexAudioProcessor& p, const char* id, float realValue)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
}

// Processes `numBlocks` blocks, `midi` going into the first; returns the left channel.
std::vector<float> run(OrvexAudioProcessor& p, int numBlocks, juce::MidiBuffer midi = {},
                       std::vector<float>* rightOut = nullptr)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer(2, blockSize);
    // The same buffer is handed to processBlock for every block, so the output length is numBlocks
    // * blockSize; for example, 80 blocks give 40960 samples.
    for (int b = 0; b < numBlocks; ++b)
    {
        juce::MidiBuffer events;
        // MIDI goes only into block 0, so a note started there keeps sounding through the later
        // blocks, which carry no events.
        if (b == 0)
            events = midi;
        p.processBlock(buffer, events);
        left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        if (rightOut != nullptr)
            rightOut->insert(rightOut->end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + blockSize);
    }
    return left;
}

juce::MidiBuffer noteOn(int note, int velocity)
{
    juce::MidiBuffer midi;
    // The note-on goes on MIDI channel 1 at sample offset 0 of the block.
    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)velocity), 0);
    return midi;
}

// Magnitude spectrum of the last 2^order samples, Hann windowed.
class Spectrum
{
public:
    // An order of 15 gives 32768 samples, so the signal must hold at least that many. The 80
    // blocks (40960 samples) and 90 blocks (46080 samples) used below both do.
    static constexpr int order = 15;
    static constexpr int size = 1 << order;

    explicit Spectrum(const std::vector<float>& signal)
    {
        // performFrequencyOnlyForwardTransform works in place and needs room for twice the FFT
        // size; only the first half is filled with input.
        std::vector<float> data(2 * size, 0.0f);
        // Only the last `size` samples are analysed, which leaves the note's onset out of the
        // spectrum.
        const size_t start = signal.size() - size;
        for (int i = 0; i < size; ++i)
        {
            // The Hann window falls to 0 at both ends, which keeps leakage from a strong partial
            // from masking weaker ones a few bins away.
            const double window =
                0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (size - 1));
            data[(size_t)i] = (float)(signal[start + (size_t)i] * window);
        }
        juce::dsp::FFT(order).performFrequencyOnlyForwardTransform(data.data());
        // Bins 0 to size/2 - 1 are kept, covering 0 Hz up to just below 24 kHz.
        magnitudes.assign(data.begin(), data.begin() + size / 2);
    }

    double binHz() const { return hostRate / size; }

    // Strongest magnitude within two bins of a frequency.
    float around(double hz) const
    {
        // For note 48, 130.81 / 1.465 is about 89.3, so the centre is bin 89 and bins 87 to 91 are
        // searched, roughly ±2.9 Hz.
        const int centre = (int)std::lround(hz / binHz());
        float best = 0.0f;
        // Starting at 1 skips the DC bin; the upper end is clamped to the last bin.
        for (int k = std::max(1, centre - 2); k <= std::min((int)magnitudes.size() - 1, centre + 2); ++k)
            best = std::max(best, magnitudes[(size_t)k]);
        return best;
    }

    // Frequency of the strongest peak, refined by a parabola through its neighbours.
    double peakHz() const
    {
        // The search never picks the DC bin or the last bin, so both k - 1 and k + 1 exist for the
        // parabola.
        size_t k = 1;
        for (size_t i = 2; i + 1 < magnitudes.size(); ++i)
            if (magnitudes[i] > magnitudes[k])
                k = i;
        const double a = magnitudes[k - 1], b = magnitudes[k], c = magnitudes[k + 1];
        // This is the vertex of the parabola through the three magnitudes. Because b is at least
        // as large as both neighbours, the offset stays within half a bin either side of k.
        const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        return ((double)k + offset) * binHz();
    }

private:
    std::vector<float> magnitudes;
};

double noteHz(int note)
{
    // Uses equal temperament with note 69 at 440 Hz; for example, note 60 gives about 261.63 Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

class VoiceThroughProcessor : public ::testing::Test
{
protected:
    // Each test starts with a fresh processor. Tests that need other settings replace it and
    // prepare the new one themselves.
    std::unique_ptr<OrvexAudioProcessor> processor = std::make_unique<OrvexAudioProcessor>();

    void SetUp() override { processor->prepareToPlay(hostRate, blockSize); }
};

TEST_F(VoiceThroughProcessor, SingleStrandSoundsAtTheNotesFundamental)
{
    // These notes are 110, 261.63, 659.26 and 1760 Hz. The tolerance below is max(0.5, 0.2%),
    // which is 0.5 Hz for note 45 and 3.52 Hz for note 93.
    for (int note : {45, 60, 76, 93})
    {
        SCOPED_TRACE(note);
        processor = std::make_unique<OrvexAudioProcessor>();
        setParameter(*processor, "depth", 0.0f); // the fundamental strand alone
        // Preparing comes after the parameter is set, on the new instance.
        processor->prepareToPlay(hostRate, blockSize);

        const auto out = run(*processor, 80, noteOn(note, 100));
        const double expected = noteHz(note);
        EXPECT_NEAR(Spectrum(out).peakHz(), expected, std::max(0.5, expected * 2e-3));
    }
}

struct HarmonyCase
{
    const char* name;
    float depth, harmony;
    int inversion;
    std::vector<int> present, absent; // multiples of the fundamental
};

TEST_F(VoiceThroughProcessor, HarmonySettingsPlaceThePartialsOnTheirRatios)
{
    // Velocity 1 keeps the saturator's asymmetric halves (which add even harmonics)
    // out of the way: the strands' ratios alone decide which multiples sound.
    const HarmonyCase cases[] = {
        {"full bloom, harmonic series", 1.0f, 0.0f, 0, {1, 2, 3, 4, 5, 6, 7}, {}},
        {"full bloom, odd row", 1.0f, 0.75f, 0, {1, 3, 5, 7, 9, 11, 13}, {2, 4, 6, 8}},
        {"low bloom, linear order", 0.2f, 0.0f, 0, {1, 2}, {}},
        {"low bloom, odd/prime order", 0.2f, 0.0f, 2, {1, 3}, {2, 4}},
    };
    constexpr int note = 48;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor = std::make_unique<OrvexAudioProcessor>();
        setParameter(*processor, "depth", c.depth);
        setParameter(*processor, "harmony", c.harmony);
        setParameter(*processor, "inversion", (float)c.inversion);
        processor->prepareToPlay(hostRate, blockSize);

        // The note is held for 90 blocks (46080 samples), so the analysed last 32768 samples lie
        // well past the onset.
        const Spectrum spectrum(run(*processor, 90, noteOn(note, 1)));
        const double f0 = noteHz(note);
        const float fundamental = spectrum.around(f0);
        // Every ratio below is divided by this magnitude, so a silent fundamental stops the case
        // here instead.
        ASSERT_GT(fundamental, 0.0f);
        // Each listed multiple must reach at least 20% of the fundamental's magnitude; each absent
        // one must stay under 5%.
        for (int k : c.present)
            EXPECT_GT(spectrum.around(k * f0) / fundamental, 0.2f) << "multiple " << k;
        for (int k : c.absent)
            EXPECT_LT(spectrum.around(k * f0) / fundamental, 0.05f) << "multiple " << k;
    }
}

TEST_F(VoiceThroughProcessor, SilenceIsExactAndClearsTheHighPassFilters)
{
    // Before any note is played, the largest left-channel sample over the first four blocks must
    // be exactly zero.
    EXPECT_EQ(juce::FloatVectorOperations::findMaximum(run(*processor, 4).data(), 4 * blockSize), 0.0f);

    // A short release lets the envelope reach zero well inside the 100-block polling limit below.
    setParameter(*processor, "release", 0.05f);
    run(*processor, 20, noteOn(60, 100));
    juce::MidiBuffer off;
    off.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    run(*processor, 1, off);

    int blocks = 0;
    // Polls one block at a time, up to 100 blocks (about 1.07 s at 48 kHz), until the engine's
    // ampLevel is exactly 0.
    while (Access::engine(*processor).ampLevel != 0.0f && blocks++ < 100)
        run(*processor, 1);
    ASSERT_EQ(Access::engine(*processor).ampLevel, 0.0f);

    // A filter with any state left would answer silence with its decaying tail.
    for (int channel = 0; channel < 2; ++channel)
    {
        // `auto` drops any reference, so this is a copy; feeding it zeros leaves the processor's
        // own filter untouched.
        auto filter = Access::hpFilter(*processor, channel);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(filter.processSample(0, 0.0f), 0.0f) << "channel " << channel;
    }

    // Once the down-sampler's short tail has gone, the output is exact zeros.
    run(*processor, 4);
    std::vector<float> right;
    // Eight blocks of both channels must now be exactly 0.0f, with no denormals or residue.
    const auto left = run(*processor, 8, {}, &right);
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_EQ(left[i], 0.0f) << i;
        ASSERT_EQ(right[i], 0.0f) << i;
    }
}

TEST_F(VoiceThroughProcessor, NonFiniteOrOutOfRangeParameterValuesKeepTheOutputFinite)
{
    // The bad values are NaN, both infinities, and ±1e30, far outside any parameter's range.
    const float badValues[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};

    // Every parameter on its own, then all at once (index count).
    for (float bad : badValues)
    {
        // `target` runs one step past the last index; that extra value, equal to count, poisons
        // every parameter at once.
        for (int target = 0; target <= ParameterIDs::count; ++target)
        {
            SCOPED_TRACE(testing::Message()
                         << "value " << bad << " parameter "
                         << (target < ParameterIDs::count ? ParameterIDs::all[target] : "all"));
            processor = std::make_unique<OrvexAudioProcessor>();
            processor->prepareToPlay(hostRate, blockSize);
            setParameter(*processor, "depth", 1.0f);
            setParameter(*processor, "girth", 1.0f);
            // Two blocks of a note make sure a voice is already sounding when the bad values
            // arrive.
            run(*processor, 2, noteOn(60, 100));

            for (int k = 0; k < ParameterIDs::count; ++k)
                if (k == target || target == ParameterIDs::count)
                    processor->apvts.getRawParameterValue(ParameterIDs::all[k])->store(bad);

            std::vector<float> right;
            // A second note is played while the bad values are in place, so the new voice starts
            // with them.
            const auto left = run(*processor, 4, noteOn(64, 100), &right);
            for (size_t i = 0; i < left.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "sample " << i;
                // Besides being finite, every sample of both channels must stay within ±4.
                ASSERT_LE(std::abs(left[i]), 4.0f);
                ASSERT_LE(std::abs(right[i]), 4.0f);
            }
        }
    }
}

TEST_F(VoiceThroughProcessor, OneChannelBlocksCarryTheAverageOfTheVoicesTwoChannels)
{
    // Wide stereo: the two channels differ by a lot, so carrying one of them shows.
    auto mono = std::make_unique<OrvexAudioProcessor>();
    // Both processors get the widest settings; mono is prepared only after its parameters are set.
    for (auto* p : {processor.get(), mono.get()})
    {
        setParameter(*p, "depth", 1.0f);
        setParameter(*p, "girth", 1.0f);
    }
    mono->prepareToPlay(hostRate, blockSize);

    // The same voice in both: one note with the same start phases.
    Access::engine(*mono).noteOn(57, 0.8f);
    // The assignment comes after noteOn, so the sounding note and its start phases end up in both
    // engines.
    Access::engine(*processor) = Access::engine(*mono);

    // The high-pass, the down-sampler and the gain are linear and run with the same
    // settings, so the mono output is the average of the stereo output.
    constexpr int numBlocks = 24;
    std::vector<float> right;
    const auto left = run(*processor, numBlocks, {}, &right);

    std::vector<float> single;
    // A one-channel buffer makes the processor fold the voice's two channels into one.
    juce::AudioBuffer<float> buffer(1, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        juce::MidiBuffer none;
        mono->processBlock(buffer, none);
        single.insert(single.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }

    float widest = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < single.size(); ++i)
    {
        const float average = 0.5f * (left[i] + right[i]);
        // `widest` measures how far the left channel strays from the average; above 0.05 shows the
        // stereo really differs.
        widest = std::max(widest, std::abs(left[i] - average));
        // `worst` is the largest gap between the mono output and the stereo average, which must
        // stay under 1e-5.
        worst = std::max(worst, std::abs(single[i] - average));
    }
    ASSERT_GT(widest, 0.05f);
    EXPECT_LT(worst, 1.0e-5f);
}
} // namespace

namespace
{
// Two instances on two audio threads share nothing but the read-only wavetables; their
// start phases come from per-thread generators. (Run under ThreadSanitizer to see races.)
TEST(VoiceThreads, TwoInstancesPlayOnTwoThreadsAtOnce)
{
    // Each thread builds its own processor with 256-sample blocks. It plays notes at blocks 0, 10,
    // 20, and so on (48 + block % 24, such as 48, 58, 68, 54) and sends all-notes-off at blocks 5,
    // 15, and so on.
    auto play = [](bool& finite)
    {
        auto p = std::make_unique<OrvexAudioProcessor>();
        p->prepareToPlay(hostRate, 256);
        juce::AudioBuffer<float> buffer(2, 256);
        // Each thread writes only its own flag, and the flags are read only after both threads are
        // joined.
        finite = true;
        for (int block = 0; block < 200; ++block)
        {
            juce::MidiBuffer midi;
            if (block % 10 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + block % 24, (juce::uint8)100), 0);
            if (block % 10 == 5)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
            p->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    finite = finite && std::isfinite(buffer.getSample(c, i));
        }
    };

    bool firstFinite = false, secondFinite = false;
    // std::thread copies its arguments, so std::ref is needed for the lambda to write the caller's
    // bool.
    std::thread first(play, std::ref(firstFinite));
    std::thread second(play, std::ref(secondFinite));
    first.join();
    second.join();
    EXPECT_TRUE(firstFinite);
    EXPECT_TRUE(secondFinite);
}
} // namespace

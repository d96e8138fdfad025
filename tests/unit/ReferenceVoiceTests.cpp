// The engine against the frozen scalar voice (tests/reference). The strand lanes take the
// scalar steps in the scalar order; the math layer's functions (the rolloff's exponential,
// the ladders' tan and tanh, the saturator's tanh, the spread's sines) differ from the C
// library's by their stated ulp bounds. Where the ladder is not chaotic, the two voices
// stay within a small bound over seconds of playing; where it is chaotic, tiny
// differences grow, and only finiteness, level and spectrum can be compared.

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EngineTestAccess.h"
#include "reference/SynthEngine.h"

namespace
{
constexpr double voiceRate = 192000.0; // the engine runs at four times a 48 kHz host
constexpr int blockSize = 2048;        // one 512-sample host block, oversampled
constexpr juce::int64 phaseSeed = 20231;

struct Patch
{
    const char* name;
    float depth, girth, harmony, overload, resonance, cutoff, tilt, kbTrack, egrAmount, envWarp, glide;
    int firstOrder, secondOrder; // the inversion switches half-way
    double seconds;
};

// The processor's order of calls within a block: controls, then notes, then resonance.
template <typename Engine>
void applyControls(Engine& e, const Patch& p, double t)
{
    const bool secondHalf = t >= 0.5 * p.seconds;
    // Spread and overload move during the run, so their ramps and the voicing's pans do too.
    const float girth = secondHalf ? p.girth * 0.5f : p.girth;
    e.setDepth(p.depth);
    e.setGirth(girth);
    e.setHarmony(p.harmony);
    e.setHarmonyQuantize(false);
    e.setCutoff(p.cutoff);
    e.setAmpEnvelope(0.02f, 0.2f, 0.7f, 0.15f);
    e.setFilterEnvelope(0.05f, 0.3f, 0.4f, 0.2f);
    e.setEgrAmount(p.egrAmount);
    e.setEnvWarp(p.envWarp);
    e.setGlideTime(p.glide);
    e.setKbTrack(p.kbTrack);
    e.setTilt(secondHalf ? -p.tilt : p.tilt);
    e.setInversion(secondHalf ? p.secondOrder : p.firstOrder);
    e.setFilterOverload(secondHalf ? p.overload * 0.6f : p.overload);
}

// A phrase that repeats every 1.2 s: legato notes (glides), a release into silence and a
// new note from silence (fresh start phases, onset stagger, de-click).
template <typename Engine>
void applyNotes(Engine& e, double t0, double t1)
{
    struct Event
    {
        double at;
        int note; // negative: note-off of -note
    };
    // High enough that the upper partials lie above the cutoffs below.
    static constexpr Event phrase[] = {{0.0, 72},  {0.25, 79}, {0.25, -72}, {0.5, 76},
                                       {0.5, -79}, {0.7, -76}, {0.95, 60}};
    constexpr double period = 1.2;
    for (double base = std::floor(t0 / period) * period; base < t1; base += period)
        for (const auto& event : phrase)
        {
            const double at = base + event.at;
            if (at >= t0 && at < t1)
            {
                if (event.note >= 0)
                    e.noteOn(event.note, 0.8f);
                else
                    e.noteOff(-event.note);
            }
        }
    if (t0 < 1.15 && 1.15 <= t1)
        e.noteOff(60);
}

struct Comparison
{
    double maxDifference = 0.0;
    bool finite = true;
    std::vector<float> engineOut, referenceOut; // left channel, when kept
};

Comparison runBoth(const Patch& p, bool keepOutput, bool phrase = true, juce::int64 seed = phaseSeed)
{
    auto engine = std::make_unique<SynthEngine>();
    auto frozen = std::make_unique<reference::SynthEngine>();
    applyControls(*engine, p, 0.0);
    applyControls(*frozen, p, 0.0);
    engine->prepare(voiceRate);
    frozen->prepare(voiceRate);
    SynthEngineTestAccess::seedStartPhases(*engine, seed);
    frozen->seedStartPhases(seed);

    Comparison result;
    std::vector<float> l1(blockSize), r1(blockSize), l2(blockSize), r2(blockSize);
    const int blocks = (int)std::ceil(p.seconds * voiceRate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        const double t0 = b * blockSize / voiceRate, t1 = (b + 1) * blockSize / voiceRate;
        applyControls(*engine, p, t0);
        applyControls(*frozen, p, t0);
        if (phrase)
        {
            applyNotes(*engine, t0, t1);
            applyNotes(*frozen, t0, t1);
        }
        else if (b == 0)
        {
            engine->noteOn(72, 0.8f);
            frozen->noteOn(72, 0.8f);
        }
        engine->setResonance(p.resonance);
        frozen->setResonance(p.resonance);
        engine->render(l1.data(), r1.data(), blockSize);
        frozen->render(l2.data(), r2.data(), blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            result.finite = result.finite && std::isfinite(l1[(size_t)i]) && std::isfinite(r1[(size_t)i]);
            result.maxDifference =
                std::max({result.maxDifference, std::abs((double)l1[(size_t)i] - l2[(size_t)i]),
                          std::abs((double)r1[(size_t)i] - r2[(size_t)i])});
        }
        if (keepOutput)
        {
            result.engineOut.insert(result.engineOut.end(), l1.begin(), l1.end());
            result.referenceOut.insert(result.referenceOut.end(), l2.begin(), l2.end());
        }
    }
    return result;
}

std::ostream& operator<<(std::ostream& os, const Patch& p)
{
    return os << p.name;
}

//==============================================================================
// Ladders that are not chaotic. Up to resonance 2.5 the voices stay within 1e-5 over ten
// seconds. At resonance 3 the ladder rings long enough for float rounding to add up: about
// 2e-5 after a few seconds, the same whether the ladder's tan comes from the C library or
// the lanes, so that case has a bound of its own.
struct BoundedCase
{
    Patch patch;
    double bound;
};

std::ostream& operator<<(std::ostream& os, const BoundedCase& c)
{
    return os << c.patch.name;
}

class BoundedVoice : public ::testing::TestWithParam<BoundedCase>
{
};

TEST_P(BoundedVoice, StaysWithinTheBoundOfTheScalarVoice)
{
    const Comparison c = runBoth(GetParam().patch, false);
    EXPECT_TRUE(c.finite);
    EXPECT_LE(c.maxDifference, GetParam().bound);
}

// name, depth, girth, harmony, overload, resonance, cutoff, tilt, kb, egr, warp, glide, orders, seconds
INSTANTIATE_TEST_SUITE_P(
    Lanes, BoundedVoice,
    ::testing::Values(
        // 10 s of glides, releases, new notes, order and spread changes, strands above the cutoff.
        BoundedCase{
            {"tenSeconds", 1.0f, 1.0f, 0.4f, 1.0f, 2.0f, 3000.0f, 0.5f, 0.3f, 0.3f, 0.5f, 0.01f, 0, 5, 10.0},
            1e-5},
        // Nothing above the cutoff: no rolloff at all.
        BoundedCase{
            {"openFilter", 0.6f, 0.0f, 0.3f, 0.0f, 1.0f, 21000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 0, 3, 10.0},
            1e-5},
        BoundedCase{
            {"lowCutoff", 0.7f, 0.5f, 0.2f, 0.0f, 2.0f, 2000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 1, 2, 2.4},
            1e-5},
        BoundedCase{
            {"highCutoff", 0.9f, 0.3f, 0.9f, 0.0f, 2.5f, 4500.0f, -0.5f, 0.0f, -0.2f, -0.5f, 0.1f, 3, 4, 4.8},
            1e-5},
        BoundedCase{
            {"ringing", 0.9f, 0.3f, 0.9f, 0.0f, 3.0f, 4500.0f, -0.5f, 0.0f, -0.2f, -0.5f, 0.1f, 3, 4, 4.8},
            5e-5}),
    [](const auto& info) { return std::string(info.param.patch.name); });

//==============================================================================
// Chaotic ladders (resonance 4, or a low cutoff with resonance 2 and up): tiny differences
// grow, so compare what can be heard: the level and spectrum of a held note. One run is one
// trajectory among many: its level alone wanders by a few per cent with the start phases,
// and the strongest bin can jump to another partial. So each voice is heard from several
// start phases and the runs are pooled.
struct Heard
{
    static constexpr int order = 14;
    static constexpr int size = 1 << order;
    double sumOfSquares = 0.0;
    size_t samples = 0;
    std::vector<double> spectrum = std::vector<double>(size / 2, 0.0);

    void add(const std::vector<float>& x, size_t begin)
    {
        for (size_t i = begin; i < x.size(); ++i)
            sumOfSquares += (double)x[i] * x[i];
        samples += x.size() - begin;

        juce::dsp::FFT fft(order);
        std::vector<float> frame(2 * size);
        for (size_t start = begin; start + size <= x.size(); start += size)
        {
            std::fill(frame.begin(), frame.end(), 0.0f);
            for (int i = 0; i < size; ++i)
            {
                const double hann = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / size);
                frame[(size_t)i] = (float)(x[start + (size_t)i] * hann);
            }
            fft.performFrequencyOnlyForwardTransform(frame.data());
            for (int k = 0; k < size / 2; ++k)
                spectrum[(size_t)k] += (double)frame[(size_t)k] * frame[(size_t)k];
        }
    }

    double rms() const { return std::sqrt(sumOfSquares / (double)samples); }
    int peakBin() const
    {
        return (int)(std::max_element(spectrum.begin() + 1, spectrum.end()) - spectrum.begin());
    }
    // Octave bands from 46.875 Hz (bin 4) up to the top.
    std::vector<double> bands() const
    {
        std::vector<double> result;
        for (int lo = 4; lo < size / 2; lo *= 2)
        {
            double e = 0.0;
            for (int k = lo; k < std::min(2 * lo, size / 2); ++k)
                e += spectrum[(size_t)k];
            result.push_back(e);
        }
        return result;
    }
};

class ChaoticVoice : public ::testing::TestWithParam<Patch>
{
};

TEST_P(ChaoticVoice, KeepsLevelAndSpectrumOfTheScalarVoice)
{
    constexpr int runs = 4;
    Heard engine, reference;
    for (int run = 0; run < runs; ++run)
    {
        const Comparison c = runBoth(GetParam(), true, false, phaseSeed + run);
        ASSERT_TRUE(c.finite) << "run " << run;
        // One held note, from 0.2 s on.
        const auto begin = (size_t)(0.2 * voiceRate);
        engine.add(c.engineOut, begin);
        reference.add(c.referenceOut, begin);
    }

    ASSERT_GT(reference.rms(), 1e-3);
    EXPECT_NEAR(engine.rms() / reference.rms(), 1.0, 0.03);
    EXPECT_EQ(engine.peakBin(), reference.peakBin());

    const auto bandsEngine = engine.bands();
    const auto bandsReference = reference.bands();
    double total = 0.0;
    for (double e : bandsReference)
        total += e;
    for (size_t k = 0; k < bandsReference.size(); ++k)
        if (bandsReference[k] > 1e-4 * total) // bands that carry the sound
            EXPECT_NEAR(10.0 * std::log10(bandsEngine[k] / bandsReference[k]), 0.0, 1.0)
                << "octave band " << k;
}

INSTANTIATE_TEST_SUITE_P(Lanes, ChaoticVoice,
                         ::testing::Values(Patch{"fullResonance", 1.0f, 1.0f, 0.5f, 1.0f, 4.0f, 1500.0f, 0.5f,
                                                 0.0f, 0.0f, 0.5f, 0.01f, 0, 0, 2.5},
                                           // The feedback phase modulation, with nothing above the cutoff.
                                           Patch{"spreadFeedback", 1.0f, 1.0f, 0.8f, 1.0f, 4.0f, 21000.0f,
                                                 0.5f, 0.0f, 0.0f, 0.5f, 0.01f, 2, 5, 2.5},
                                           Patch{"tiltedWarped", 0.8f, 0.7f, 0.55f, 0.4f, 3.8f, 21000.0f,
                                                 -0.7f, 0.0f, 0.0f, -1.0f, 0.2f, 4, 1, 2.5},
                                           // Overload drives resonance 3.5 into the chaotic region.
                                           Patch{"overloadedResonant", 0.8f, 0.7f, 0.55f, 0.4f, 3.5f, 6000.0f,
                                                 -0.7f, 0.0f, 0.0f, -1.0f, 0.2f, 4, 1, 2.5},
                                           Patch{"lowCutoffResonant", 0.8f, 0.6f, 0.3f, 0.3f, 2.5f, 200.0f,
                                                 0.0f, 0.0f, 0.0f, 0.0f, 0.05f, 3, 3, 2.5}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

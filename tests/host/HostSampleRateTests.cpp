#include "HostFixture.h"

#include <cmath>

using host::HostFixture;

namespace
{
constexpr int blockSize = 512;
constexpr int noteA4 = 69;

struct HeldNote
{
    float peak;    // over the whole second, both channels
    float lateRms; // of the last 200 ms, both channels
    bool finite;
};

float rms(const std::vector<float>& samples, size_t begin)
{
    double sum = 0.0;
    for (size_t i = begin; i < samples.size(); ++i)
        sum += (double)samples[i] * samples[i];
    return (float)std::sqrt(sum / (double)(samples.size() - begin));
}

// The default patch with A4 held for a second at the given host rate.
HeldNote holdA4ForASecond(juce::AudioPluginInstance& instance, double rate)
{
    instance.prepareToPlay(rate, blockSize);
    juce::MidiBuffer noteOn;
    noteOn.addEvent(juce::MidiMessage::noteOn(1, noteA4, (juce::uint8)100), 0);
    const auto held = host::render(instance, (int)std::ceil(rate / blockSize), blockSize, noteOn);
    instance.releaseResources();

    const size_t last200ms = held.left.size() - (size_t)(0.2 * rate);
    const float rmsLeft = rms(held.left, last200ms), rmsRight = rms(held.right, last200ms);
    return {std::max(host::peak(held.left), host::peak(held.right)),
            std::sqrt(0.5f * (rmsLeft * rmsLeft + rmsRight * rmsRight)), host::allFinite(held)};
}
} // namespace

// A host may run the plug-in at any rate; at each the held note must sound about as it does
// at 48 kHz: no burst while it starts, and still sounding while held.
TEST_F(HostFixture, HeldNoteSoundsAlikeAtEveryHostRate)
{
    auto instance = createInstance(48000.0, blockSize);
    ASSERT_NE(instance, nullptr);
    const HeldNote at48k = holdA4ForASecond(*instance, 48000.0);
    ASSERT_TRUE(at48k.finite);
    ASSERT_GT(at48k.lateRms, 0.01f);

    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0})
    {
        SCOPED_TRACE(juce::String(rate) + " Hz");
        auto atRate = createInstance(rate, blockSize);
        ASSERT_NE(atRate, nullptr);
        const HeldNote note = holdA4ForASecond(*atRate, rate);

        EXPECT_TRUE(note.finite);
        // 48 kHz's peak stays well under full scale; a burst goes far past it.
        EXPECT_LE(note.peak, 1.5f * at48k.peak) << "48 kHz peaks at " << at48k.peak;
        // Within 3 dB of 48 kHz's level late in the held note.
        EXPECT_GE(note.lateRms, at48k.lateRms / std::sqrt(2.0f)) << "48 kHz: " << at48k.lateRms;
        EXPECT_LE(note.lateRms, at48k.lateRms * std::sqrt(2.0f)) << "48 kHz: " << at48k.lateRms;
    }
}

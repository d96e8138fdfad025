#include "HostFixture.h"

using host::HostFixture;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;

int blocksFor(double seconds)
{
    return (int)std::ceil(seconds * hostRate / blockSize);
}
// Still sounding just after the note-off, exact zeros on both channels in the last second.
void expectReleaseRingsThenFallsSilent(const host::Rendered& released)
{
    ASSERT_TRUE(host::allFinite(released));
    EXPECT_GT(host::peak(released.left, 0, 2048), 0.001f);
    const size_t lastSecond = released.left.size() - (size_t)hostRate;
    EXPECT_EQ(host::peak(released.left, lastSecond), 0.0f);
    EXPECT_EQ(host::peak(released.right, lastSecond), 0.0f);
}
} // namespace

TEST_F(HostFixture, NoteSoundsInStereoAndFallsSilentAfterItsRelease)
{
    auto instance = createInstance(hostRate, blockSize);
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(hostRate, blockSize);

    juce::MidiBuffer noteOn;
    noteOn.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8)110), 100);
    const auto held = host::render(*instance, blocksFor(0.5), blockSize, noteOn);

    juce::MidiBuffer noteOff;
    noteOff.addEvent(juce::MidiMessage::noteOff(1, 57), 0);
    // The default release falls from the sustain level in 0.5 s; leave room for the
    // output filters' tails.
    const auto released = host::render(*instance, blocksFor(2.0), blockSize, noteOff);
    instance->releaseResources();

    ASSERT_TRUE(host::allFinite(held));
    ASSERT_TRUE(host::allFinite(released));

    // Audible on both channels while held (the second half, past the attack).
    const size_t half = held.left.size() / 2;
    EXPECT_GT(host::peak(held.left, half), 0.01f);
    EXPECT_GT(host::peak(held.right, half), 0.01f);
    EXPECT_LE(host::peak(held.left), 1.0f);
    EXPECT_LE(host::peak(held.right), 1.0f);

    expectReleaseRingsThenFallsSilent(released);
}

TEST_F(HostFixture, NoteOffInABlockWithoutSamplesEndsTheNote)
{
    // Hosts flush events with process calls of no samples; a note-off sent that way
    // must release the note just as it does in an audio block.
    auto instance = createInstance(hostRate, blockSize);
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(hostRate, blockSize);

    juce::MidiBuffer noteOn;
    noteOn.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8)110), 0);
    const auto held = host::render(*instance, blocksFor(0.3), blockSize, noteOn);
    ASSERT_GT(host::peak(held.left, held.left.size() / 2), 0.01f);

    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer noteOff;
    noteOff.addEvent(juce::MidiMessage::noteOff(1, 57), 0);
    instance->processBlock(empty, noteOff);

    // As after a note-off in an audio block: the default 0.5 s release, then exact zeros.
    const auto released = host::render(*instance, blocksFor(2.0), blockSize);
    instance->releaseResources();

    expectReleaseRingsThenFallsSilent(released);
}

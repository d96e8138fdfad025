#include "HeapUse.h"
#include "HostFixture.h"

#include <functional>
#include <thread>

using host::HostFixture;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
const std::string moduleFileName = "/Orvex.so";

// Runs `work` on a thread of its own, counting that thread's allocations inside it.
long allocationsOnANewThread(const std::function<void()>& work)
{
    host::heap::reset();
    std::thread thread(work);
    thread.join();
    return host::heap::count();
}
} // namespace

TEST_F(HostFixture, HeapCounterSeesAllocationsMadeInsideTheModule)
{
    auto instance = createInstance(hostRate, blockSize);
    ASSERT_NE(instance, nullptr);

    // Saving the state builds XML inside the module: allocations the counter must see.
    // (The framework's hosting saves on the message thread, this one.)
    juce::MemoryBlock state;
    state.ensureSize(1 << 16);
    host::heap::reset();
    {
        host::heap::Counting counting;
        instance->getStateInformation(state);
    }
    const long allocations = host::heap::count();
    EXPECT_GT(allocations, 0);
    EXPECT_TRUE(host::heap::recordedStackPassesThrough(moduleFileName)) << host::heap::describe();
}

TEST_F(HostFixture, FirstNoteOnANewAudioThreadAllocatesNothing)
{
    auto instance = createInstance(hostRate, blockSize);
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(hostRate, blockSize);

    // The framework's hosting grows its own channel list and event list in its first
    // process call that carries an event (three allocations in the host, none in the
    // plug-in): let that happen here, with a note-off that sounds nothing.
    juce::MidiBuffer warmUp;
    warmUp.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
    host::render(*instance, 1, blockSize, warmUp);

    // Everything the measured calls are handed is made beforehand.
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent(juce::MidiMessage::noteOn(1, 57, (juce::uint8)100), 0);
    float loudest = 0.0f;

    // The audio thread is created after the prepare, as hosts do.
    const long allocations = allocationsOnANewThread(
        [&]
        {
            for (int block = 0; block < 8; ++block)
            {
                {
                    host::heap::Counting counting;
                    instance->processBlock(buffer, block == 0 ? noteOn : none);
                }
                loudest = std::max(loudest, buffer.getMagnitude(0, blockSize));
            }
        });
    instance->releaseResources();

    EXPECT_GT(loudest, 0.0f); // the note did start
    EXPECT_EQ(allocations, 0) << host::heap::describe();
}

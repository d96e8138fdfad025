/*
 * Replaces every global allocation and release operator with counting versions, then drives the
 * processor with random blocks, parameter changes and notes. Each case checks that the output
 * stays finite and bounded and that processBlock itself touches the heap zero times. Counting is
 * per thread: CountHeapUse raises a thread_local flag for its scope, so only calls made on that
 * thread inside the scope reach the shared atomic total. The first test checks the counter itself
 * before the soak relies on it reading zero.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ProcessorTestAccess.h"

// Every heap allocation and release in the program goes through these. While the
// current thread's flag is up, each one is counted: the audio thread must do none.
namespace
{
thread_local bool countHeapUse = false;
// Allocations and releases are counted together; relaxed order is enough because the tests read
// the total on the same thread after the counted call has returned.
std::atomic<long> heapUses{0};

void* allocate(std::size_t size)
{
    if (countHeapUse)
        heapUses.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request is served as one byte, so a distinct non-null pointer comes back; a
    // failed malloc becomes bad_alloc.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (countHeapUse)
        heapUses.fetch_add(1, std::memory_order_relaxed);
    // The alignment is at least sizeof(void*), whatever was requested.
    const auto a = std::max((std::size_t)alignment, sizeof(void*));
    // aligned_alloc takes a size that is a whole multiple of the alignment, so the size is rounded
    // up: 10 bytes at alignment 16 become 16, and 0 stays 0 and is then served as one alignment
    // unit.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    // Deleting null releases nothing and is not counted, so a new/delete pair always counts
    // exactly two.
    if (countHeapUse && p != nullptr)
        heapUses.fetch_add(1, std::memory_order_relaxed);
    // Plain blocks come from malloc and aligned ones from aligned_alloc, so free releases either
    // kind.
    std::free(p);
}

// Raises the flag for exactly its lifetime; scopes must not nest, because the destructor lowers
// the flag without checking.
struct CountHeapUse
{
    CountHeapUse() { countHeapUse = true; }
    ~CountHeapUse() { countHeapUse = false; }
};
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc from allocate into a null result.
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
// Every delete form, sized or aligned, ends in release; free needs neither the size nor the
// alignment.
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

namespace
{
TEST(Soak, HeapCounterSeesAllocations)
{
    long before = heapUses.load();
    {
        CountHeapUse counting;
        // One allocation and one release, hence the expected count of two.
        delete new int(7);
    }
    EXPECT_EQ(heapUses.load() - before, 2);
}

struct SoakCase
{
    double rate;
    int preparedBlockSize; // blocks up to 4096 arrive whatever was announced
};

TEST(Soak, RandomAutomationAndNotesStayFiniteBoundedAndAllocationFree)
{
    // Three rates, each prepared with a different announced block size, one of them smaller than
    // blocks that later arrive.
    const SoakCase cases[] = {{44100.0, 4096}, {48000.0, 512}, {96000.0, 1024}};
    constexpr int blocksPerRate = 300;
    constexpr int maxBlock = 4096;
    constexpr float bound = 4.0f; // far above any sound the voice makes at gain 1

    // A fixed seed, so a failing block repeats from run to run.
    juce::Random random(0x5eed);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto processor = std::make_unique<OrvexAudioProcessor>();
        processor->prepareToPlay(c.rate, c.preparedBlockSize);

        // Allocated once at the largest size, before any counting starts.
        juce::AudioBuffer<float> buffer(2, maxBlock);
        juce::MidiBuffer midi;
        // Room for the few events each block adds, reserved before any counting.
        midi.ensureSize(4096);
        float loudest = 0.0f;
        long heapUsesInBlocks = 0;

        for (int block = 0; block < blocksPerRate; ++block)
        {
            // Mostly short stereo blocks, now and then a long one, a mono one, or one
            // without samples that only carries events.
            const int n = random.nextInt(16) == 0  ? 0
                          : random.nextInt(4) == 0 ? 1 + random.nextInt(maxBlock)
                                                   : 1 + random.nextInt(256);
            const int channels = random.nextInt(4) == 0 ? 1 : 2;
            // The last argument keeps the existing storage when it is large enough, so resizing
            // between blocks needs no new memory.
            buffer.setSize(channels, n, false, false, true);

            // Each parameter has one chance in three of getting a new random normalised value in
            // each block.
            for (auto* parameter : processor->getParameters())
                if (random.nextInt(3) == 0)
                    parameter->setValueNotifyingHost(random.nextFloat());

            midi.clear();
            for (int e = random.nextInt(4); e > 0; --e)
            {
                const int note = random.nextInt(128);
                // jmax keeps the range at least one, so an empty block still places its events at
                // position 0.
                const int position = random.nextInt(juce::jmax(1, n));
                if (random.nextBool())
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)random.nextInt(128)),
                                  position);
                else
                    midi.addEvent(juce::MidiMessage::noteOff(1, note), position);
            }

            // Only processBlock runs inside the counted scope; building the buffer and the events
            // above may allocate freely.
            const long before = heapUses.load();
            {
                CountHeapUse counting;
                processor->processBlock(buffer, midi);
            }
            heapUsesInBlocks += heapUses.load() - before;

            // Only the channels and samples the block actually carried are checked.
            for (int channel = 0; channel < channels; ++channel)
            {
                const float* samples = buffer.getReadPointer(channel);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE(std::isfinite(samples[i])) << "block " << block << " sample " << i;
                    loudest = std::max(loudest, std::abs(samples[i]));
                }
            }
        }

        EXPECT_GT(loudest, 0.01f); // the voice did sound
        EXPECT_LE(loudest, bound);
        // Summed over all blocks at this rate, so a single allocation in any block fails the case.
        EXPECT_EQ(heapUsesInBlocks, 0);
    }
}
} // namespace

#pragma once

#include <array>
#include <atomic>

// The last output sample pairs, written by the audio thread and read by the editor's
// oscilloscope without a lock: every slot is atomic and the write index is published
// with release order after the pair is stored.
struct ScopeHistory
{
    static constexpr int size = 1024;

    std::array<std::atomic<float>, size> left{};
    std::array<std::atomic<float>, size> right{};
    std::atomic<int> writeIndex{0};

    // Audio thread: store one pair and publish it.
    void push(float leftSample, float rightSample) noexcept
    {
        const int i = writeIndex.load(std::memory_order_relaxed);
        left[(size_t)i].store(leftSample, std::memory_order_relaxed);
        right[(size_t)i].store(rightSample, std::memory_order_relaxed);
        writeIndex.store((i + 1) % size, std::memory_order_release);
    }
};

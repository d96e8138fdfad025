#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Runs a function on a thread with a stack of the given size and waits for it to end. A
// Windows host's main thread has 1 MiB; the test thread and std::thread have 8 MiB on
// Linux, which hides recursion that would overflow a host's stack. False when the thread
// could not be started, or when an exception left the function: the framework's thread
// swallows it, where a host's main thread would end the program.
[[nodiscard]] inline bool runWithStackSize(size_t stackBytes, std::function<void()> function)
{
    struct Runner : juce::Thread
    {
        Runner(size_t bytes, std::function<void()> f) : juce::Thread("small stack", bytes), body(std::move(f))
        {
        }
        void run() override
        {
            try
            {
                body();
            }
            catch (...)
            {
                threw = true;
            }
        }
        std::function<void()> body;
        bool threw = false;
    };

    Runner runner(stackBytes, std::move(function));
    if (!runner.startThread())
        return false;
    runner.waitForThreadToExit(-1);
    return !runner.threw;
}

inline constexpr size_t windowsMainThreadStack = 1024 * 1024;

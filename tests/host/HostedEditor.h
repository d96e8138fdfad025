#pragma once

// The hosted plug-in's editor in a real window, and the message loop that both the host's
// and the plug-in's messages go through.

#include "MessageDispatch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace host
{
// Delivers messages until none waits; false when messages still keep coming at the
// deadline, as they do when something on the message thread feeds itself.
inline bool dispatchUntilIdle(double deadlineMs)
{
    while (juce::Time::getMillisecondCounterHiRes() < deadlineMs)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            return true;
    return false;
}

// Ends the program when the message thread is still stuck in one call long after a bound:
// such a call never returns, so no assertion after it would ever run.
class StuckMessageThreadGuard
{
public:
    StuckMessageThreadGuard(double boundMs, const char* what)
        : watcher(
              [this, boundMs, what]
              {
                  std::unique_lock<std::mutex> lock(mutex);
                  const auto limit = std::chrono::milliseconds((long long)(boundMs * stuckFactor));
                  if (!finished.wait_for(lock, limit, [this] { return done; }))
                  {
                      std::fprintf(stderr, "FAILED: %s did not return long after %.0f ms\n", what, boundMs);
                      std::fflush(stderr);
                      std::_Exit(1);
                  }
              })
    {
    }

    ~StuckMessageThreadGuard()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        watcher.join();
    }

private:
    static constexpr double stuckFactor = 10.0;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watcher;
};

// Opens the editor in a window on the desktop, lets it settle, closes it and lets that
// settle too; false when any of it does not finish within the bound.
inline bool editorOpensAndCloses(juce::AudioPluginInstance& instance, double boundMs)
{
    const StuckMessageThreadGuard guard(boundMs, "opening and closing the editor");
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + boundMs;
    std::unique_ptr<juce::AudioProcessorEditor> view(instance.createEditorIfNeeded());
    if (view == nullptr)
        return false;
    view->addToDesktop(0);
    view->setVisible(true);
    const bool opened = dispatchUntilIdle(deadline);
    view.reset();
    return opened && dispatchUntilIdle(deadline) && instance.getActiveEditor() == nullptr;
}
} // namespace host

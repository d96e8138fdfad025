#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own message dispatch (Linux), used to deliver asynchronous clicks and
// parameter updates without a modal loop: one message, or false when none waits.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

#pragma once

// The few places where the framework version we build on differs from the one the
// product is designed for are bridged here, and only here.

#include <juce_core/juce_core.h>

namespace compat
{
// A random generator of this thread's own, seeded once per thread, so the audio
// threads of several instances never share one generator.
inline juce::Random& threadRandom()
{
    thread_local juce::Random generator;
    return generator;
}
} // namespace compat

#pragma once

#include <juce_core/juce_core.h>

// Writes the bytes beside the target and then moves them into its place, so a write that
// fails part-way leaves the older file as it was. False when the target was not replaced.
bool replaceFileContent(const juce::File& target, const void* data, size_t numBytes);

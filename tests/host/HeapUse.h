#pragma once

// Counts the heap allocations one thread makes, in the test program and in every
// module it loads: the allocation functions are replaced in the executable, and a
// loaded module's calls bind to them before the C library's. Under AddressSanitizer or
// ThreadSanitizer, whose allocator must stay, the sanitizer's allocation hook counts.

#include <string>

namespace host::heap
{
// While a Counting lives on a thread, that thread's allocations are counted, with
// the call stacks of the first few.
class Counting
{
public:
    Counting();
    ~Counting();
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
};

// Forgets what was counted so far.
void reset();

// Allocations counted since the last reset.
long count();

// The recorded call stacks, one frame a line: object file, offset, symbol if known.
std::string describe();

// Whether a recorded call stack passes through the object file whose name ends so.
bool recordedStackPassesThrough(const std::string& objectFileName);
} // namespace host::heap

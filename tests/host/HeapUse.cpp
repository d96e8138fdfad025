/*
 * Sends every allocation through noteAllocation, either by replacing the C allocation functions in
 * the executable or by installing the sanitizer's hook. A Counting object turns counting on for
 * its own thread. The count itself is shared and read by count(). The first allocations after a
 * reset keep their size and a backtrace in records. describe turns those backtraces into lines
 * through dladdr and demangling, and recordedStackPassesThrough searches them for an object file.
 */
#include "HeapUse.h"

#include "Sanitizers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>

namespace
{
// Only the first eight allocations after a reset keep a stack; later ones are just counted.
constexpr int maxRecords = 8;
constexpr int maxFrames = 40;

struct Record
{
    void* frames[maxFrames];
    int depth;
    std::size_t size;
};

// Executable thread-locals live in static TLS: reading them never allocates.
thread_local bool counting = false;
// Set while the hook runs, so any allocation made by backtrace inside it is neither counted nor
// recorded.
thread_local bool insideHook = false;

// Shared by all threads: the index that fetch_add hands out is unique, so two threads that count
// at once never write the same record.
std::atomic<long> counted{0};
Record records[maxRecords];

void noteAllocation(std::size_t size) noexcept
{
    if (!counting || insideHook)
        return;
    insideHook = true;
    const long index = counted.fetch_add(1, std::memory_order_relaxed);
    // The tenth allocation gets index 9, for example, so it raises the count but stores nothing.
    if (index < maxRecords)
    {
        auto& r = records[index];
        r.size = size;
        r.depth = backtrace(r.frames, maxFrames);
    }
    insideHook = false;
}

// The first backtrace loads the unwinder, which allocates: done before any counting.
const bool unwinderLoaded = []
{
    void* frame[1];
    return backtrace(frame, 1) >= 0;
}();
} // namespace

#if ORVEX_SANITIZER_ALLOCATOR
// The sanitizer's allocator must stay in place, so its hook does the counting.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's runtimes provide the function without shipping the header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

namespace
{
void onAllocation(const volatile void*, std::size_t size)
{
    noteAllocation(size);
}

void onFree(const volatile void*) {}

// Installed before main, while this is the only thread, as the runtime requires.
const bool hooksInstalled = []
{ return __sanitizer_install_malloc_and_free_hooks(onAllocation, onFree) != 0; }();
} // namespace
#else
// The C library's own allocator, under its internal names.
extern "C"
{
    void* __libc_malloc(std::size_t) noexcept;
    void* __libc_calloc(std::size_t, std::size_t) noexcept;
    void* __libc_realloc(void*, std::size_t) noexcept;
    void* __libc_memalign(std::size_t, std::size_t) noexcept;
    void* __libc_valloc(std::size_t) noexcept;
    void* __libc_pvalloc(std::size_t) noexcept;
}

extern "C"
{
    // Each replacement counts first and then forwards to the C library's internal entry point, so
    // an allocation that fails is still counted.
    void* malloc(std::size_t size) noexcept
    {
        noteAllocation(size);
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        noteAllocation(count * size);
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size) noexcept
    {
        // A realloc counts as one allocation of the new size, even when it shrinks the block.
        noteAllocation(size);
        return __libc_realloc(p, size);
    }

    void* reallocarray(void* p, std::size_t count, std::size_t size) noexcept
    {
        std::size_t total = 0;
        // An overflowing product fails with ENOMEM before anything is counted or allocated.
        if (__builtin_mul_overflow(count, size, &total))
        {
            errno = ENOMEM;
            return nullptr;
        }
        noteAllocation(total);
        return __libc_realloc(p, total);
    }

    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation(size);
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation(size);
        // aligned_alloc uses the same internal memalign entry point.
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation(size);
        // Rejects zero, alignments that are not a multiple of the pointer size, and alignments
        // that are not a power of two: 24 fails because 24 & 23 is 16.
        if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }

    void* valloc(std::size_t size) noexcept
    {
        noteAllocation(size);
        return __libc_valloc(size);
    }

    void* pvalloc(std::size_t size) noexcept
    {
        noteAllocation(size);
        return __libc_pvalloc(size);
    }
}

namespace
{
// The replacements are linked into the executable, so describe has no hook failure to report.
constexpr bool hooksInstalled = true;
}
#endif

namespace host::heap
{
// Only the calling thread starts counting, since counting is thread_local. Nothing is reset here,
// so callers call reset first.
Counting::Counting()
{
    (void)unwinderLoaded;
    counting = true;
}

Counting::~Counting()
{
    counting = false;
}

void reset()
{
    // The records are not cleared. count() limits which ones are read, so stale entries beyond it
    // are ignored.
    counted.store(0);
}

long count()
{
    return counted.load();
}

namespace
{
std::string describeFrame(void* address)
{
    Dl_info info{};
    // An address outside any loaded object, or one with no file name, prints as "?".
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return "?";

    std::string file = info.dli_fname;
    // Keeps only the base name. With no slash, npos plus 1 wraps to 0 and the whole name stays.
    file = file.substr(file.find_last_of('/') + 1);
    char offset[32];
    // The offset is taken from the object's load base: an address 0x2345 past that base prints as
    // +0x2345.
    std::snprintf(offset, sizeof(offset), "+0x%zx",
                  (std::size_t)((std::uintptr_t)address - (std::uintptr_t)info.dli_fbase));
    std::string line = file + offset;

    if (info.dli_sname != nullptr)
    {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
        line += " ";
        // Falls back to the raw symbol when demangling fails, as it does for C names.
        line += status == 0 && name != nullptr ? name.get() : info.dli_sname;
    }
    return line;
}
} // namespace

std::string describe()
{
    std::string text =
        hooksInstalled ? "" : "the sanitizer refused the allocation hook: nothing is counted\n";
    // At most eight stacks are printed, however large the count.
    const long n = std::min<long>(count(), maxRecords);
    for (long i = 0; i < n; ++i)
    {
        text +=
            "allocation " + std::to_string(i + 1) + " of " + std::to_string(records[i].size) + " bytes:\n";
        // Frame 0 is the hook itself; under a sanitizer the runtime's own frames follow.
        for (int f = 1; f < records[i].depth; ++f)
            text += "    " + describeFrame(records[i].frames[f]) + "\n";
    }
    return text;
}

bool recordedStackPassesThrough(const std::string& objectFileName)
{
    const long n = std::min<long>(count(), maxRecords);
    for (long i = 0; i < n; ++i)
        for (int f = 1; f < records[i].depth; ++f)
        {
            Dl_info info{};
            if (dladdr(records[i].frames[f], &info) != 0 && info.dli_fname != nullptr)
            {
                const std::string file = info.dli_fname;
                // Compares the end of the full path, so "/Orvex.so" matches
                // ".../Contents/x86_64-linux/Orvex.so" but not ".../MyOrvex.so".
                if (file.size() >= objectFileName.size() &&
                    file.compare(file.size() - objectFileName.size(), objectFileName.size(),
                                 objectFileName) == 0)
                    return true;
            }
        }
    return false;
}
} // namespace host::heap

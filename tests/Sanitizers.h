#pragma once

// Whether the tests are built with a sanitizer that brings its own allocator (and slows
// everything down several times over). GCC defines __SANITIZE_*__, Clang has __has_feature.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEX_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEX_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifndef ORVEX_SANITIZER_ALLOCATOR
#define ORVEX_SANITIZER_ALLOCATOR 0
#endif

inline constexpr bool builtWithSanitizer = ORVEX_SANITIZER_ALLOCATOR != 0;

// An iteration count for a long randomised test: the full one normally, a smaller one
// under a sanitizer, where the full run would outlast the test's time limit.
constexpr int iterationsForThisBuild(int normal, int underSanitizer)
{
    return builtWithSanitizer ? underSanitizer : normal;
}

// Counts every heap allocation of a benchmark's process through the global
// operator new, so that a benchmark can report the allocations of its timed
// loop (the difference of two readings; the benchmark library's own count
// too). Include it in one file of a program only: it replaces the global
// operator new and delete.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<int64_t> g_benchAllocations{0};

void* operator new(size_t n)
{
    g_benchAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // both sides are malloc and free
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// The audio library's allocate hook, counted the same way.
inline void* BenchCountingAlloc(size_t n)
{
    g_benchAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(1, n ? n : 1);
}

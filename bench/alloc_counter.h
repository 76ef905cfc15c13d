// Counts every heap allocation of a benchmark executable (the benchmark's own
// too, so only a timed loop's difference is reported) and of the audio
// library's allocator hook. Include in exactly one file per executable.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<int64_t>& BenchAllocCount()
{
    static std::atomic<int64_t> n{0};
    return n;
}

void* operator new(size_t n)
{
    BenchAllocCount().fetch_add(1, std::memory_order_relaxed);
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
    BenchAllocCount().fetch_add(1, std::memory_order_relaxed);
    return std::calloc(1, n ? n : 1);
}

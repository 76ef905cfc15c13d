/*
 * Replaces the global operator new and delete with versions that keep running totals in shared
 * atomics, which the probe functions read and reset. Memory comes from malloc: Held adds a block
 * to the live total and raises the peak, and LetGo subtracts it before freeing. A separate hook,
 * installed by the first AllocationProbe_SeesMalloc call where the sanitizer offers it, tracks the
 * largest malloc.
 */
#include "allocation_probe.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

// The sanitizer build's hook on every malloc (what the libraries allocate too).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {
std::atomic<size_t> s_largestMalloc{0};
void MallocSeen(const volatile void*, size_t size)
{
    size_t seen = s_largestMalloc.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a size at
    // least as large.
    while (size > seen && !s_largestMalloc.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
void FreeSeen(const volatile void*) {}

std::atomic<int64_t> s_allocations{0};
std::atomic<size_t> s_largest{0};
thread_local size_t t_largest = 0;
std::atomic<size_t> s_live{0};
std::atomic<size_t> s_peakLive{0};

// Counts the usable size, which may exceed the request, because LetGo can read the same figure
// back from the pointer alone.
void* Held(void* p)
{
    const size_t now = s_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    size_t seen = s_peakLive.load(std::memory_order_relaxed);
    while (now > seen && !s_peakLive.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
    return p;
}
void LetGo(void* p)
{
    // Deleting null is allowed and counts nothing; the size must be read while the block is still
    // allocated.
    if (p) s_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void* operator new(size_t size)
{
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    size_t seen = s_largest.load(std::memory_order_relaxed);
    while (size > seen && !s_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    t_largest = std::max(t_largest, size);
    // malloc(0) may return null, which would be taken for a failure here, so zero bytes become
    // one.
    if (void* p = std::malloc(size ? size : 1)) return Held(p);
    throw std::bad_alloc();
}
// The no-throw form (the standard library's temporary buffers, as in a stable
// sort) through the one above, as the library's own does: under the address
// sanitizer, whose own would otherwise be taken, the delete below frees it
// from the same heap.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { LetGo(p); }
void operator delete(void* p, size_t) noexcept { LetGo(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { LetGo(p); }

int64_t AllocationProbe_Count() { return s_allocations.load(); }
size_t AllocationProbe_Largest() { return s_largest.load(); }
void AllocationProbe_ResetLargest() { s_largest.store(0); }
size_t AllocationProbe_LargestOnThisThread() { return t_largest; }
void AllocationProbe_ResetLargestOnThisThread() { t_largest = 0; }

size_t AllocationProbe_Live() { return s_live.load(); }
size_t AllocationProbe_PeakLive() { return s_peakLive.load(); }
// Restarts from the bytes still held, not zero: with 100 live, a further 40 give a peak of 140.
void AllocationProbe_ResetPeakLive() { s_peakLive.store(s_live.load()); }

bool AllocationProbe_SeesMalloc()
{
    // The weak symbol is null without the sanitizer, so its address is tested before the call.
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(&MallocSeen, &FreeSeen);
    return hooked;
}
size_t AllocationProbe_LargestMalloc() { return s_largestMalloc.load(); }
void AllocationProbe_ResetLargestMalloc() { s_largestMalloc.store(0); }

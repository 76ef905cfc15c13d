// The gfx tests' operator new counts allocations and keeps the largest size
// asked for, so that tests can see what a frame or a load allocates; apart,
// the largest asked for on the calling thread (what a main-thread step
// allocates while workers decode). In the sanitizer build every malloc is
// seen as well, the image libraries' own included.
#pragma once

#include <cstddef>
#include <cstdint>

int64_t AllocationProbe_Count();
// The largest single allocation since the last reset.
size_t AllocationProbe_Largest();
void AllocationProbe_ResetLargest();
size_t AllocationProbe_LargestOnThisThread();
// The bytes operator new holds now, and the most it held at once since the
// last reset (what a step's copies cost together).
size_t AllocationProbe_Live();
size_t AllocationProbe_PeakLive();
void AllocationProbe_ResetPeakLive();
void AllocationProbe_ResetLargestOnThisThread();
// Whether mallocs are seen (the sanitizer build); the largest since the last reset.
bool AllocationProbe_SeesMalloc();
size_t AllocationProbe_LargestMalloc();
void AllocationProbe_ResetLargestMalloc();

// The gfx tests' operator new counts allocations and keeps the largest size
// asked for, so that tests can see what a frame or a load allocates.
#pragma once

#include <cstddef>
#include <cstdint>

int64_t AllocationProbe_Count();
// The largest single allocation since the last reset.
size_t AllocationProbe_Largest();
void AllocationProbe_ResetLargest();

// How much more memory this process can expect to get from the system, so a
// request that cannot be met is refused at once instead of being built page
// by page until the system kills the process (Linux hands out address space
// it cannot back).
#pragma once

#include <cstdint>

// Bytes the process can still take: the least of the system's available
// memory and swap, the cgroup's headroom and the address-space limit's
// headroom. UINT64_MAX when none of them can be read.
uint64_t SystemMemory_Available();

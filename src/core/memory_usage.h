// Memory usage as the debugger and the memory reports see it.
#pragma once

#include <cstdint>

// used: the bytes of all used blocks of the C library heap, the pool pages'
// arena and the object table, less the bytes
// lying free in the pools and in the member-cell store; free: those bytes;
// peak: the memory manager's peak, first raised to used when used is higher.
void GetMemoryUsage(int64_t* used, int64_t* freeBytes, int64_t* peak);

// The runtime clock: microseconds from a monotonic counter since Timing_Init.
#pragma once

#include <cstdint>

// Takes the start reading. Safe to call again; later calls restart the clock.
void Timing_Init();
// Microseconds since Timing_Init (initialises on first use).
int64_t Timing_Microseconds();
// The raw counter value (nanoseconds) taken by Timing_Init.
int64_t Timing_StartReading();
// Sleeps the calling thread for the given microseconds.
void Timing_Sleep(int64_t microseconds, int flag = 0);

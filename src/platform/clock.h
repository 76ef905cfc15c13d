// The runtime clock: microseconds from a monotonic counter since Timing_Init,
// and the runtime's sleep. A manual clock can stand in for the real one
// (headless runs under test): then time moves only when told to.
#pragma once

#include <cstdint>

// Takes the start reading. Safe to call again; later calls restart the clock.
void Timing_Init();
// Microseconds since Timing_Init (initialises on first use). Any thread.
int64_t Timing_Microseconds();
// The raw counter value (nanoseconds) taken by Timing_Init; 0 on the manual
// clock, so that what is derived from it (randomize's seed) repeats in every
// process that runs the same frames.
int64_t Timing_StartReading();

// A cheap monotonic counter for timing short stretches many times a frame
// (the profiler's markers): the processor's time-stamp counter where it runs
// at a constant rate across cores and power states, else nanoseconds of the
// monotonic clock. Any thread.
int64_t Timing_Cycles();
// Counter ticks per microsecond, measured once against the monotonic clock
// at the first call (about 2 ms; 1000 without the time-stamp counter).
double Timing_CyclesPerMicrosecond();

// Sleeps the calling thread. Nothing for microseconds <= 0; at most 3 s.
// With pump, the last sleep-margin milliseconds are spent pumping messages:
// the thread waits for a message (through the message wait) until
// shortly before the deadline, then sleeps to the deadline itself, so the
// wake-up is precise without keeping a core busy. On the manual clock a pumping
// sleep moves the clock to its deadline instead of waiting; a plain sleep (a
// worker's throttle) still waits real time and leaves the clock alone.
void Timing_Sleep(int64_t microseconds, int flag = 0);
constexpr int64_t kTimingSleepMax = 3000000;

// The part of a pumping sleep (ms) spent pumping rather than waiting. Default 10.
int Timing_GetSleepMargin();
void Timing_SetSleepMargin(int milliseconds);

// Runs the message pump (the platform callbacks' pumpMessages) once: code
// below the runner that must see pending window messages first (the input
// clears). A pumping sleep runs it too, and between pumps waits on the
// platform callbacks' waitForMessage.
void Timing_PumpMessages();
// How long before a pumping sleep's deadline the message wait stops (µs):
// the rest is a plain sleep to the deadline, which the message wait's
// coarser timer could overshoot.
constexpr int64_t kTimingPreciseTail = 2000;

// The manual clock. While on, Timing_Microseconds answers its reading.
void Timing_UseManualClock(bool on, int64_t startMicroseconds = 0);
bool Timing_IsManualClock();
void Timing_AdvanceManualClock(int64_t microseconds);

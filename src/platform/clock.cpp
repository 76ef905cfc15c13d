#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<int64_t> s_startReading{-1};

int64_t RawNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

void Timing_Init() { s_startReading.store(RawNanoseconds()); }

int64_t Timing_StartReading()
{
    if (s_startReading.load() < 0) Timing_Init();
    return s_startReading.load();
}

int64_t Timing_Microseconds() { return (RawNanoseconds() - Timing_StartReading()) / 1000; }

void Timing_Sleep(int64_t microseconds, int /*flag*/)
{
    if (microseconds <= 0) return;
    timespec ts{time_t(microseconds / 1000000), long((microseconds % 1000000) * 1000)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "platform/platform_callbacks.h"

namespace {
std::atomic<int64_t> s_startReading{-1};
std::atomic<int> s_sleepMargin{10};
std::atomic<bool> s_manual{false};
std::atomic<int64_t> s_manualNow{0};

int64_t RawNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Real-time wait; resumes after signals so the full time passes.
void WaitMicroseconds(int64_t microseconds)
{
    timespec ts{time_t(microseconds / 1000000), long((microseconds % 1000000) * 1000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

// Real-time wait until a reading of the monotonic clock (nanoseconds).
void WaitUntilNanoseconds(int64_t when)
{
    timespec ts{time_t(when / 1000000000), long(when % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void Pump() { PlatformCallbacks_Get().pumpMessages(); }
} // namespace

void Timing_Init() { s_startReading.store(RawNanoseconds()); }

namespace {
// The time-stamp counter only where the processor says it is invariant.
bool InvariantTsc()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000007u, &a, &b, &c, &d) && (d & (1u << 8)) != 0;
#else
    return false;
#endif
}
const bool s_tsc = InvariantTsc();
} // namespace

int64_t Timing_Cycles()
{
#if defined(__x86_64__) || defined(__i386__)
    if (s_tsc) return int64_t(__rdtsc());
#endif
    return RawNanoseconds();
}

double Timing_CyclesPerMicrosecond()
{
    static const double rate = [] {
        if (!s_tsc) return 1000.0;
        const int64_t n0 = RawNanoseconds(), c0 = Timing_Cycles();
        int64_t n1 = n0;
        while (n1 - n0 < 2000000) n1 = RawNanoseconds();
        const int64_t c1 = Timing_Cycles();
        return double(c1 - c0) * 1000.0 / double(n1 - n0);
    }();
    return rate;
}

namespace {
// The start reading, taken on first use. Two threads arriving first agree on
// one reading: the one that lost the race keeps the winner's.
int64_t StartReading()
{
    int64_t start = s_startReading.load();
    if (start < 0) {
        const int64_t now = RawNanoseconds();
        start = s_startReading.compare_exchange_strong(start, now) ? now : start;
    }
    return start;
}
} // namespace

int64_t Timing_StartReading()
{
    if (s_manual.load(std::memory_order_relaxed)) return 0;
    return StartReading();
}

// Nanoseconds are kept whole, so the reading cannot overflow for centuries.
// The start is read before the counter: a start taken (or restarted) between
// the two reads would otherwise lie after "now" and give a negative time.
int64_t Timing_Microseconds()
{
    if (s_manual.load(std::memory_order_relaxed)) return s_manualNow.load();
    const int64_t start = StartReading();
    return (RawNanoseconds() - start) / 1000;
}

int Timing_GetSleepMargin() { return s_sleepMargin.load(); }
void Timing_SetSleepMargin(int milliseconds) { s_sleepMargin.store(milliseconds); }
void Timing_PumpMessages() { Pump(); }

void Timing_UseManualClock(bool on, int64_t startMicroseconds)
{
    s_manualNow.store(startMicroseconds);
    s_manual.store(on);
}

bool Timing_IsManualClock() { return s_manual.load(); }
void Timing_AdvanceManualClock(int64_t microseconds) { s_manualNow.fetch_add(microseconds); }

void Timing_Sleep(int64_t microseconds, int flag)
{
    if (microseconds <= 0) return;
    if (microseconds > kTimingSleepMax) microseconds = kTimingSleepMax;
    if (flag == 0) {
        WaitMicroseconds(microseconds);
        return;
    }

    const int64_t start = Timing_Microseconds();
    const int64_t deadline = start + microseconds;
    if (s_manual.load()) {
        Pump();
        const int64_t now = Timing_Microseconds();
        if (now < deadline && now >= start) Timing_AdvanceManualClock(deadline - now);
        return;
    }
    const int64_t coarseMs = (microseconds - int64_t(Timing_GetSleepMargin()) * 1000) / 1000;
    if (coarseMs > 0) WaitMicroseconds(coarseMs * 1000);
    // The margin: pump, then wait for the next message until the precise
    // tail, then sleep to the deadline (and pump once more there).
    const int64_t deadlineReading = Timing_StartReading() + deadline * 1000;
    for (;;) {
        Pump();
        const int64_t now = Timing_Microseconds();
        if (now >= deadline || now < start) break;
        if (deadline - now > kTimingPreciseTail)
            PlatformCallbacks_Get().waitForMessage(deadline - now - kTimingPreciseTail);
        else WaitUntilNanoseconds(deadlineReading);
    }
}

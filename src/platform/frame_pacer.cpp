/*
 * Keeps the game-time stamp in process-wide atomics. SetTargetFPS starts the stamp afresh, and
 * each Step then moves it and records the frame length that GetFPS falls back on. Each value is
 * atomic by itself but the group is not, so another thread may see a new length beside an old
 * stamp.
 */
#include "platform/frame_pacer.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/support.h"

namespace {
std::atomic<int64_t> s_lastStepTime{0};
std::atomic<double> s_targetRate{0.0};
std::atomic<int64_t> s_lastFrameLength{0};
} // namespace

int64_t FramePacer::SetTargetFPS(double rate)
{
    s_targetRate.exchange(rate);
    s_lastFrameLength.exchange(0);
    return s_lastStepTime.exchange(rate > 0.0 ? Timing_Microseconds() : 0);
}

int64_t FramePacer::Reset() { return SetTargetFPS(s_targetRate.load()); }

int64_t FramePacer::PeriodOf(double rate)
{
    return Saturate_Int64(1000000.0 / rate);
}

void FramePacer::Step()
{
    const double rate = s_targetRate.load();
    const int64_t last = s_lastStepTime.load();
    int64_t stamp = Timing_Microseconds();
    if (rate > 0.0) {
        const int64_t period = PeriodOf(rate);
        // At rate 60 the period is 16666, so a stamp of 1000000 becomes 1016666 whatever the clock
        // says. The test comes before the addition because signed overflow is undefined.
        stamp = last <= INT64_MAX - period ? last + period : INT64_MAX;
    }
    s_lastFrameLength.exchange(stamp - last);
    s_lastStepTime.exchange(stamp);
}

double FramePacer::GetFPS()
{
    const double rate = s_targetRate.load();
    if (rate > 0.0) return rate;
    const int64_t length = s_lastFrameLength.load();
    // The length is 0 between SetTargetFPS and the next Step, hence the fixed answer.
    return length >= 1 ? 1000000.0 / double(length) : 30.0;
}

int32_t FramePacer::GetWholeFPS() { return Saturate_Int32(GetFPS()); }

double FramePacer::GetTargetFPS() { return s_targetRate.load(); }
int64_t FramePacer::GetLastStepTime() { return s_lastStepTime.load(); }
int64_t FramePacer::GetLastFrameLength() { return s_lastFrameLength.load(); }

// The frame pacer: one process-wide game-time stamp that advances by exactly
// one frame period per step while a target rate is set, else follows the
// clock. Only the main thread steps or sets it; any thread may read the rate.
// Any rate may be set (scripts and data files choose it): every conversion of
// it to an integer saturates instead of overflowing.
#pragma once

#include <cstdint>

class FramePacer {
public:
    // Stores the rate; the frame length becomes 0 and the stamp now (or 0 when
    // the rate is 0 or less). Answers the previous stamp.
    static int64_t SetTargetFPS(double rate);
    // SetTargetFPS with the current target.
    static int64_t Reset();
    // One frame: stamp += truncate(1,000,000 / rate), or the clock without a rate.
    static void Step();
    // The target when above 0; else 1,000,000 / last frame length when that is
    // at least 1 µs; else 30.
    static double GetFPS();
    // GetFPS truncated to a whole number, saturating at INT32_MAX: what the
    // frame tick, the collector thread and the physics step count with.
    static int32_t GetWholeFPS();
    // The period a step adds with a target: truncate(1,000,000 / rate) µs,
    // saturating at INT64_MAX µs for a rate too small to give one (the stamp
    // then stays at INT64_MAX).
    static int64_t PeriodOf(double rate);

    static double GetTargetFPS();
    static int64_t GetLastStepTime();
    static int64_t GetLastFrameLength();
};

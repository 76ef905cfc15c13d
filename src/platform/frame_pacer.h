// The frame pacer: one process-wide game-time stamp that advances by exactly
// one frame period per step while a target rate is set, else follows the
// clock. Only the main thread steps or sets it; any thread may read the rate.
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

    static double GetTargetFPS();
    static int64_t GetLastStepTime();
    static int64_t GetLastFrameLength();
};

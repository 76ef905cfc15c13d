// The frame profiler: per-frame and per-step timing with an optional dump
// file (-profiledump). Recording is not built yet: every entry does nothing
// and Profiling() answers false, so the frame tick runs as unprofiled.
#pragma once

#include <cstdint>

class Profiler {
public:
    static void FrameStart();
    static void FrameEnd();
    static void StepBegin();
    static void StepEnd();
    // Whether this frame is profiled, and the profiler's own time in it (us).
    static bool Profiling();
    static int64_t OwnTime();
    static void Start(const char* dumpFile, int32_t periodSeconds);
    static void Free();
};

// What the builtin library reads of the runner: the game's configuration,
// the asynchronous request counter, release mode, the time sources, the
// counts of its tables and whether the game keeps its messages from the
// debugger.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by runner (Runner_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct RunnerService {
    // The data file's configuration name (null: none).
    const char* (*configName)();
    // The id the next asynchronous request will take.
    int32_t (*asyncRequestCounter)();
    // Release mode (debug checks; the runner passes it on to graphics).
    void (*setReleaseMode)(bool release);
    // Whether a time source has the id (reference checks).
    bool (*timeSourceExists)(int32_t id);
    // The game header's debugger-disabled flag: messages are then not queued
    // for the debugger.
    bool (*debuggerDisabled)();
    // The counts of the runner's tables for debug_event "ResourceCounts".
    SeamResourceCount countMotionGrids;
    SeamResourceCount countTimeSources;
    SeamResourceCount countPaths;
    SeamResourceCount countTimelines;
};
HV_SERVICE_DECLARE(RunnerService);

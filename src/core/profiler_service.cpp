/*
 * Defines the profiling service with begin and end hooks that do nothing by default, and lists
 * both as the entries of its replaceable table.
 */
#include "core/profiler_service.h"

bool g_ProfilingThisFrame = false;

namespace {

// Without the runner's profiler nothing is measured.
constexpr ProfilerService kProfilerServiceDefaults{
    .begin = [](int32_t, int32_t) {},
    .end = [] {},
};

constexpr SeamEntry kProfilerServiceEntries[] = {
    HV_SEAM_ENTRY(ProfilerService, begin),
    HV_SEAM_ENTRY(ProfilerService, end),
};

} // namespace

HV_SERVICE_DEFINE(ProfilerService, "Profiler", kProfilerServiceDefaults, kProfilerServiceEntries)

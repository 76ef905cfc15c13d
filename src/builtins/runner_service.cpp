#include "builtins/runner_service.h"

namespace {

// The least each entry does until runner (Runner_Register) installs the service.
constexpr RunnerService kRunnerServiceDefaults{
    .configName = []() -> const char* { return nullptr; },
    .asyncRequestCounter = []() -> int32_t { return 0; },
    .setReleaseMode = [](bool) {},
    .timeSourceExists = [](int32_t) { return false; },
    .debuggerDisabled = [] { return false; },
    .countMotionGrids = &Seams_CountNothing,
    .countTimeSources = &Seams_CountNothing,
    .countPaths = &Seams_CountNothing,
    .countTimelines = &Seams_CountNothing,
};

// A new RunnerService member belongs both here and in the defaults, where a forgotten one still
// compiles but stays a null pointer.
constexpr SeamEntry kRunnerServiceEntries[] = {
    HV_SEAM_ENTRY(RunnerService, configName),
    HV_SEAM_ENTRY(RunnerService, asyncRequestCounter),
    HV_SEAM_ENTRY(RunnerService, setReleaseMode),
    HV_SEAM_ENTRY(RunnerService, timeSourceExists),
    HV_SEAM_ENTRY(RunnerService, debuggerDisabled),
    HV_SEAM_ENTRY(RunnerService, countMotionGrids),
    HV_SEAM_ENTRY(RunnerService, countTimeSources),
    HV_SEAM_ENTRY(RunnerService, countPaths),
    HV_SEAM_ENTRY(RunnerService, countTimelines),
};

} // namespace

// Placed outside the unnamed namespace to match the header's global declaration, while both tables
// stay private.
HV_SERVICE_DEFINE(RunnerService, "Runner", kRunnerServiceDefaults, kRunnerServiceEntries)

#include "builtins/runner_service.h"

namespace {

// The least each entry does until runner (Runner_Register) installs the service.
constexpr RunnerService kRunnerServiceDefaults{
    .configName = []() -> const char* { return nullptr; },
    .asyncRequestCounter = []() -> int32_t { return 0; },
    .setReleaseMode = [](bool) {},
    .timeSourceExists = [](int32_t) { return false; },
};

constexpr SeamEntry kRunnerServiceEntries[] = {
    HV_SEAM_ENTRY(RunnerService, configName),
    HV_SEAM_ENTRY(RunnerService, asyncRequestCounter),
    HV_SEAM_ENTRY(RunnerService, setReleaseMode),
    HV_SEAM_ENTRY(RunnerService, timeSourceExists),
};

} // namespace

HV_SERVICE_DEFINE(RunnerService, "Runner", kRunnerServiceDefaults, kRunnerServiceEntries)

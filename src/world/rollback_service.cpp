#include "world/rollback_service.h"

namespace {

// The least each entry does until the rollback subsystem (not built yet) installs the service.
constexpr RollbackService kRollbackServiceDefaults{
    .referenceFrame = []() -> int64_t { return -1; },
    .currentFrame = []() -> int64_t { return -1; },
    .forbidsCreation = [](const char** status) {
                           if (status) *status = "No error";
                           return false;
                       },
};

constexpr SeamEntry kRollbackServiceEntries[] = {
    HV_SEAM_ENTRY(RollbackService, referenceFrame),
    HV_SEAM_ENTRY(RollbackService, currentFrame),
    HV_SEAM_ENTRY(RollbackService, forbidsCreation),
};

} // namespace

HV_SERVICE_DEFINE(RollbackService, "Rollback", kRollbackServiceDefaults, kRollbackServiceEntries)

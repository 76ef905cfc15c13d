#include "core/rollback_service.h"

namespace
{

// The least each entry does until the rollback area installs the service: no
// session, nothing managed, nothing locked, the runner's own frame step.
constexpr RollbackService kRollbackServiceDefaults{
    .referenceFrame = []() -> int64_t { return -1; },
    .currentFrame = []() -> int64_t { return -1; },
    .forbidsCreation =
        [](const char** status) {
            if (status) *status = "No error";
            return false;
        },
    .isManaged = [](const CInstance*) { return false; },
    .writesForbidden = [] { return false; },
    .writeForbiddenReason = [] { return "No error"; },
    .stepFrame = [] { return false; },
};

constexpr SeamEntry kRollbackServiceEntries[] = {
    HV_SEAM_ENTRY(RollbackService, referenceFrame),  HV_SEAM_ENTRY(RollbackService, currentFrame),
    HV_SEAM_ENTRY(RollbackService, forbidsCreation), HV_SEAM_ENTRY(RollbackService, isManaged),
    HV_SEAM_ENTRY(RollbackService, writesForbidden), HV_SEAM_ENTRY(RollbackService, writeForbiddenReason),
    HV_SEAM_ENTRY(RollbackService, stepFrame),
};

} // namespace

HV_SERVICE_DEFINE(RollbackService, "Rollback", kRollbackServiceDefaults, kRollbackServiceEntries)

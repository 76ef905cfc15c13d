// A rollback session as the room model asks about it.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the rollback subsystem (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct RollbackService {
    // The session's reference frame and current frame (-1 without a session).
    int64_t (*referenceFrame)();
    int64_t (*currentFrame)();
    // Whether managed instances may not be made now, with the session's status text.
    bool (*forbidsCreation)(const char** status);
};
HV_SERVICE_DECLARE(RollbackService);

// A rollback session as the core, the room model and the frame loop ask about
// it: the session's frames, the managed instances with their write lock, and
// the session's frame step in place of the runner's.
//
// Declared here because core is the lowest area that calls it (variable
// writes ask about managed instances); installed whole by the rollback area
// (Rollback_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CInstance;

struct RollbackService {
    // The session's reference frame and current frame (-1 without a session).
    int64_t (*referenceFrame)();
    int64_t (*currentFrame)();
    // Whether managed instances may not be made now, with the session's status text.
    bool (*forbidsCreation)(const char** status);
    // An instance of a rollback-managed object while a rollback game exists.
    bool (*isManaged)(const CInstance* inst);
    // Whether managed instances are read-only now, and the reason given.
    bool (*writesForbidden)();
    const char* (*writeForbiddenReason)();
    // Runs the session's frame in place of the runner's frame step while a
    // session drives the frames (from its creation until the frame that
    // resets it); false otherwise, and the runner steps the frame itself.
    bool (*stepFrame)();
};
HV_SERVICE_DECLARE(RollbackService);

// The objects' event handlers as the world reaches them.
//
// Declared here because world is the lowest area that calls it; installed
// whole by runner (Runner_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct EventService {
    // The event on every active instance of the room (PerformEventAll).
    void (*performAll)(int32_t type, int32_t subtype);
};
HV_SERVICE_DECLARE(EventService);

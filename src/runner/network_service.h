// Sockets in the frame.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the networking subsystem (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct NetworkService {
    void (*socketTick)();
};
HV_SERVICE_DECLARE(NetworkService);

// Sockets in the frame.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the networking area (`Net_Register`).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct NetworkService {
    void (*socketTick)();   // once per frame, after Begin Step
    void (*freeAll)();      // shut-down: every socket and server goes
};
HV_SERVICE_DECLARE(NetworkService);

// Sprites and skeletons: start-up errors and broadcast messages.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the sprite subsystem (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct SpriteService {
    int32_t (*spineErrorCount)();
    const char* (*spineLastError)();
    void (*deliverBroadcastMessages)();
};
HV_SERVICE_DECLARE(SpriteService);

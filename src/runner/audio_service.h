// The audio front: whether sound is available, its ticks and stopping every sound.
//
// Declared here because runner is the lowest area that calls it; installed
// whole by the audio front (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct AudioService {
    bool (*isAvailable)();
    void (*tick)();
    void (*subTick)();
    void (*stopAll)();
};
HV_SERVICE_DECLARE(AudioService);

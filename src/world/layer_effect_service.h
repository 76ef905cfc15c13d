// Layer effects: their step, their room events and what a layer's fx holds.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the layer-effect subsystem (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CRoom;
struct RValue;

struct LayerEffectService {
    void (*stepHook)();
    void (*broadcastEvent)(CRoom* room, const char* event);
    // Whether a layer's fx value is an effect instance.
    bool (*isEffectInstance)(const RValue* fx);
};
HV_SERVICE_DECLARE(LayerEffectService);

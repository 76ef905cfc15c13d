// Layer effects: their step, their room events and what a layer's fx holds.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the graphics layer (Effects_Register, from GFX_Register).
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
    // Before the first room: the effects of every room's layers are made.
    void (*init)();
    // At game end: every layer lets go of its effect, the pooled surfaces go.
    void (*clear)();
};
HV_SERVICE_DECLARE(LayerEffectService);

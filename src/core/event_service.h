// The runner's events as the areas below it reach them: the display name of
// an event in error reports (core), an event performed on an instance of the
// room and the room change a script asks for (world).
//
// Declared here because core is the lowest area that calls it; installed
// whole by runner (Runner_Register).
//
// Invariant: until the runner connects its rooms (game preparation) and
// after it lets them go (the game state freed), rooms send no events and a
// room change is only stored as g_NewRoomRequest.
#pragma once

#include <cstdint>

#include "core/seams.h"

class CInstance;

struct EventService {
    // The display text of an event for messages; without the runner a plain
    // "<kind> Event<subtype>".
    const char* (*displayName)(int32_t type, int32_t subtype);
    // Performs the event on one instance of the room (self = other).
    void (*roomEvent)(CInstance* inst, int32_t type, int32_t subtype);
    // The room change a script asks for (the `room` setter).
    void (*gotoRoom)(int32_t room, int32_t transitionKind);
};
HV_SERVICE_DECLARE(EventService);

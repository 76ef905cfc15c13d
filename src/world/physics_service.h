// The physics world: its step and the bodies of instances.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the physics area (Physics_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CInstance;
class CRoom;

struct PhysicsService {
    void (*worldStep)(int32_t frameRate, bool anyPath);
    void (*freeBody)(CInstance* inst);
    void (*rebuildBody)(CInstance* inst, CRoom* room);
    void (*createBody)(CInstance* inst, CRoom* room);
    // The room's world (bodies, joints, particles) goes with the room record.
    void (*freeWorld)(CRoom* room);
    // A copied room record gets a fresh world with the source world's
    // settings (no bodies, joints, contacts or particles).
    void (*copyWorld)(CRoom* to, const CRoom* from);
};
HV_SERVICE_DECLARE(PhysicsService);

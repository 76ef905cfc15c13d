#include "world/physics_service.h"

namespace {

// The least each entry does when no physics area is installed.
constexpr PhysicsService kPhysicsServiceDefaults{
    .worldStep = [](int32_t, bool) {},
    .freeBody = [](CInstance*) {},
    .rebuildBody = [](CInstance*, CRoom*) {},
    .createBody = [](CInstance*, CRoom*) {},
    .freeWorld = [](CRoom*) {},
    .copyWorld = [](CRoom*, const CRoom*) {},
};

constexpr SeamEntry kPhysicsServiceEntries[] = {
    HV_SEAM_ENTRY(PhysicsService, worldStep),
    HV_SEAM_ENTRY(PhysicsService, freeBody),
    HV_SEAM_ENTRY(PhysicsService, rebuildBody),
    HV_SEAM_ENTRY(PhysicsService, createBody),
    HV_SEAM_ENTRY(PhysicsService, freeWorld),
    HV_SEAM_ENTRY(PhysicsService, copyWorld),
};

} // namespace

HV_SERVICE_DEFINE(PhysicsService, "Physics", kPhysicsServiceDefaults, kPhysicsServiceEntries)

#include "world/physics_service.h"

namespace {

// The least each entry does until the physics subsystem (not built yet) installs the service.
constexpr PhysicsService kPhysicsServiceDefaults{
    .worldStep = [](int32_t, bool) {},
    .freeBody = [](CInstance*) {},
    .rebuildBody = [](CInstance*, CRoom*) {},
    .createBody = [](CInstance*, CRoom*) {},
};

constexpr SeamEntry kPhysicsServiceEntries[] = {
    HV_SEAM_ENTRY(PhysicsService, worldStep),
    HV_SEAM_ENTRY(PhysicsService, freeBody),
    HV_SEAM_ENTRY(PhysicsService, rebuildBody),
    HV_SEAM_ENTRY(PhysicsService, createBody),
};

} // namespace

HV_SERVICE_DEFINE(PhysicsService, "Physics", kPhysicsServiceDefaults, kPhysicsServiceEntries)

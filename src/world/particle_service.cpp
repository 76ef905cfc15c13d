#include "world/particle_service.h"

namespace {

// The least each entry does until the particle subsystem (not built yet) installs the service.
constexpr ParticleService kParticleServiceDefaults{
    .createTextures = [] {},
    .updateAll = [] {},
    .destroyPending = [] {},
    .clearRoom = [] {},
    .prepareRoom = [] {},
    .effectsClear = [] {},
    .createSystem = [](int32_t, int32_t, CParticleSystemElement*) { return -1; },
    .systemCount = [] { return int32_t{0}; },
    .typeCount = [] { return int32_t{0}; },
};

constexpr SeamEntry kParticleServiceEntries[] = {
    HV_SEAM_ENTRY(ParticleService, createTextures),
    HV_SEAM_ENTRY(ParticleService, updateAll),
    HV_SEAM_ENTRY(ParticleService, destroyPending),
    HV_SEAM_ENTRY(ParticleService, clearRoom),
    HV_SEAM_ENTRY(ParticleService, prepareRoom),
    HV_SEAM_ENTRY(ParticleService, effectsClear),
    HV_SEAM_ENTRY(ParticleService, createSystem),
    HV_SEAM_ENTRY(ParticleService, systemCount),
    HV_SEAM_ENTRY(ParticleService, typeCount),
};

} // namespace

HV_SERVICE_DEFINE(ParticleService, "Particles", kParticleServiceDefaults, kParticleServiceEntries)

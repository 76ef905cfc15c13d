#include "world/particle_service.h"

namespace {

// The least each entry does while the particle subsystem (Particles_Register) has not installed the service.
constexpr ParticleService kParticleServiceDefaults{
    .createTextures = [] {},
    .updateAll = [] {},
    .destroyPending = [] {},
    .clearRoom = [] {},
    .prepareRoom = [] {},
    .effectsClear = [] {},
    .createSystem = [](int32_t, int32_t, CParticleSystemElement*) { return -1; },
    .stepTrackSystem = [](int32_t, const float*, bool) {},
    .drawSystem = [](int32_t, uint32_t, float) {},
    .drawElement = [](const float*, CLayer*, CLayerElement*) {},
    .destroySystem = [](int32_t) {},
    .systemCount = [] { return int32_t{0}; },
    .typeCount = [] { return int32_t{0}; },
    .systemExists = [](int32_t) { return false; },
    .typeExists = [](int32_t) { return false; },
    .countSystems = &Seams_CountNothing,
    .countEmitters = &Seams_CountNothing,
    .countTypes = &Seams_CountNothing,
    .shutdown = [] {},
    .bindShapeImages = [] {},
};

constexpr SeamEntry kParticleServiceEntries[] = {
    HV_SEAM_ENTRY(ParticleService, createTextures),
    HV_SEAM_ENTRY(ParticleService, updateAll),
    HV_SEAM_ENTRY(ParticleService, destroyPending),
    HV_SEAM_ENTRY(ParticleService, clearRoom),
    HV_SEAM_ENTRY(ParticleService, prepareRoom),
    HV_SEAM_ENTRY(ParticleService, effectsClear),
    HV_SEAM_ENTRY(ParticleService, createSystem),
    HV_SEAM_ENTRY(ParticleService, stepTrackSystem),
    HV_SEAM_ENTRY(ParticleService, drawSystem),
    HV_SEAM_ENTRY(ParticleService, drawElement),
    HV_SEAM_ENTRY(ParticleService, destroySystem),
    HV_SEAM_ENTRY(ParticleService, systemCount),
    HV_SEAM_ENTRY(ParticleService, typeCount),
    HV_SEAM_ENTRY(ParticleService, systemExists),
    HV_SEAM_ENTRY(ParticleService, typeExists),
    HV_SEAM_ENTRY(ParticleService, countSystems),
    HV_SEAM_ENTRY(ParticleService, countEmitters),
    HV_SEAM_ENTRY(ParticleService, countTypes),
    HV_SEAM_ENTRY(ParticleService, shutdown),
    HV_SEAM_ENTRY(ParticleService, bindShapeImages),
};

} // namespace

HV_SERVICE_DEFINE(ParticleService, "Particles", kParticleServiceDefaults, kParticleServiceEntries)

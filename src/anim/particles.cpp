#include "anim/particles.h"

#include "anim/particle_asset.h"
#include "anim/particle_builtins.h"
#include "anim/particle_draw.h"
#include "anim/particle_effects.h"
#include "anim/particle_system.h"
#include "anim/particle_type.h"
#include "anim/particle_update.h"
#include "runner/area_chunks.h"
#include "runner/data_file.h"
#include "runner/startup.h"
#include "world/particle_service.h"

namespace
{

// A room's element gets a system that ends with the room; without an element
// (a sequence's particle track) the system is persistent, on depth 0 or the
// layer, and only its track steps and draws it.
int32_t CreateElementSystem(int32_t asset, int32_t layerId, CParticleSystemElement* element)
{
    const int32_t id = ParticleSystemResource_CreateInstance(asset, layerId, element == nullptr, element);
    if (!element && id >= 0) {
        ParticleSystem_SetAutoUpdate(id, false);
        ParticleSystem_SetAutoDraw(id, false);
    }
    return id;
}

void StepTrackSystem(int32_t id, const float* world, bool restart)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (!s || !world) return;
    ParticleSystem_SetTransform(id, world);
    // The track started again: every emitter draws its delay again (slots not
    // in use too, so the random draws follow the slots), and its burst
    // emitters fire as when the system was made.
    for (int32_t em = 0; restart && em < s->EmitterCount(); ++em) {
        CParticleEmitter* e = s->Emitter(em);
        ParticleEmitter_RedrawDelay(*e);
        if (e->exists && e->enabled && e->mode == 1 && e->delay <= 0) ParticleEmitter_Burst(id, em, e->type, e->number);
    }
    ParticleSystem_Update(id);
}

} // namespace

void Particles_Register()
{
    Particle_RegisterBuiltinImages();
    ParticleService service{
        .createTextures = Particle_CreateShapeTextures,
        .updateAll = ParticleSystem_UpdateAll,
        .destroyPending = ParticleSystem_ApplyPendingDepths,
        .clearRoom = ParticleSystem_RoomEnd,
        .prepareRoom = ParticleSystem_RoomStart,
        .effectsClear = Effect_Clear,
        .createSystem = CreateElementSystem,
        .stepTrackSystem = StepTrackSystem,
        .drawSystem = ParticleSystem_Draw,
        .drawElement = Particle_DrawElement,
        .destroySystem = ParticleSystem_Destroy,
        .systemCount = ParticleSystem_Count,
        .typeCount = ParticleType_Count,
        .systemExists = ParticleSystem_Exists,
        .typeExists = ParticleType_Exists,
        .countSystems = ParticleSystem_Census,
        .countEmitters = [](int32_t*, int32_t*) { return ParticleEmitter_GlobalCount(); },
        .countTypes = ParticleType_Census,
        .shutdown = Particle_Shutdown,
        .bindShapeImages = Particle_BindShapeImages,
    };
    ParticleService_Install(service);
    LoadGame_AddChunkReader(DataFile_Tag("PSEM"), ParticleEmitterChunk_Load, ParticleEmitterChunk_Reset);
    LoadGame_AddChunkReader(DataFile_Tag("PSYS"), ParticleSystemChunk_Load, ParticleSystemChunk_Reset);
    Runner_AddToBuiltinFamily("Particle..", &Particle_RegisterBuiltins);
}

void Particle_Shutdown()
{
    ParticleEmitterChunk_Reset();
    ParticleSystemChunk_Reset();
    Particle_ReleaseShapeTextures();
}

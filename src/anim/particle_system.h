// Particle systems and emitters: the system and emitter records and the
// system table, creation and destruction, placement on the current room's
// layers (by layer, by depth, pending depth moves, across rooms), the
// settings, the spawn rule that turns a number and a region into particles,
// and particles made without a script emitter.
//
// Invariants:
// - A system's id is its table slot; a system's element, when not -1, is the
//   id of a particle-system element of the current room whose system index
//   is the system's id.
// - An emitter's id is its slot in its system's emitter array; every slot
//   holds a record; a slot is reused only when neither exists nor dying.
// - Operations on ids that name nothing do nothing (or answer -1, 0, false).
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/particle_type.h"

struct CParticleEmitter {
    ParticleList particles;
    bool exists, dying;
    const char* name; // not owned (an asset emitter's name, or null)
    bool enabled;
    int32_t mode; // -1 none, 0 stream, 1 burst
    float number;
    bool relative;
    double delayMin, delayMax, delay;
    int32_t delayUnit; // 0 seconds, 1 frames
    double intervalMin, intervalMax, interval;
    int32_t intervalUnit;
    float xmin, xmax, ymin, ymax;
    int32_t distribution, shape;
    int32_t type;
    std::string ownedName; // asset emitters only: the name the systems' emitters point at
};

struct CParticleSystem {
    int32_t asset;
    std::vector<std::unique_ptr<CParticleEmitter>> emitters;
    bool oldtonew;
    float depth, x, y;
    bool automaticUpdate, automaticDraw;
    int32_t colour;
    float alpha, angle;
    bool globalSpace;
    float transform[16];
    int32_t element;
    bool endsWithRoom;

    int32_t EmitterCount() const { return static_cast<int32_t>(emitters.size()); }
    CParticleEmitter* Emitter(int32_t id) const
    {
        return id >= 0 && id < EmitterCount() ? emitters[static_cast<size_t>(id)].get() : nullptr;
    }
};

// ---- systems -----------------------------------------------------------------------------------

struct CParticleSystemElement;

int32_t ParticleSystem_CreateOnLayer(int32_t layerId, bool persistent);
// A system on an element already placed (its layer's depth when layerId is not -1).
int32_t ParticleSystem_Create(int32_t layerId, bool persistent, CParticleSystemElement* element);
void ParticleSystem_Reset(int32_t id, bool replace);
void ParticleSystem_Destroy(int32_t id);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t id);
CParticleSystem* ParticleSystem_Get(int32_t id);
int32_t ParticleSystem_Count();
int32_t ParticleSystem_Census(int32_t* maxIndex, int32_t* length);
// The global count of existing emitters.
int32_t ParticleEmitter_GlobalCount();

void ParticleSystem_SetDepth(int32_t id, float depth);
// The pending depth moves (the deferred-work flush).
void ParticleSystem_ApplyPendingDepths();
void ParticleSystem_ApplyDepth(int32_t id);
void ParticleSystem_SetLayer(int32_t id, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t id);
void ParticleSystem_SetPosition(int32_t id, float x, float y);
void ParticleSystem_SetAngle(int32_t id, float angle);
void ParticleSystem_SetColour(int32_t id, int32_t colour, float alpha);
void ParticleSystem_SetAutoUpdate(int32_t id, bool on);
void ParticleSystem_SetAutoDraw(int32_t id, bool on);
void ParticleSystem_SetDrawOrder(int32_t id, bool oldtonew);
void ParticleSystem_SetGlobalSpace(int32_t id, bool on);
void ParticleSystem_SetTransform(int32_t id, const float m[16]);
void ParticleSystem_RoomEnd();
void ParticleSystem_RoomStart();

// ---- emitters ----------------------------------------------------------------------------------

int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Reset(int32_t system, int32_t emitter);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Enable(int32_t system, int32_t emitter, bool on);
void ParticleEmitter_SetRelative(int32_t system, int32_t emitter, bool on);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, float number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, float number);
void ParticleEmitter_SetDelay(int32_t system, int32_t emitter, float min, float max, int32_t unit);
void ParticleEmitter_SetInterval(int32_t system, int32_t emitter, float min, float max, int32_t unit);
void ParticleEmitter_RedrawDelay(CParticleEmitter& e);
void ParticleEmitter_RedrawInterval(CParticleEmitter& e);

// ---- particles without a script emitter --------------------------------------------------------

void Particles_Emit(int32_t system, CParticleEmitter& e, float xmin, float ymin, float w, float h, int32_t shape,
                    int32_t distribution, int32_t type, float number);
// Particles_Create: count particles of the type into the emitter's list
// (turned by the system's transform in global space).
void Particles_Create(int32_t system, CParticleEmitter& e, float x, float y, int32_t type, int64_t count,
                      bool setColour, int32_t colour);
void Particles_CreateAt(int32_t system, float x, float y, int32_t type, int64_t count);
void Particles_CreateColoured(int32_t system, float x, float y, int32_t type, int32_t colour, int64_t count);
void Particles_Clear(int32_t system);
int64_t Particles_Count(int32_t system);

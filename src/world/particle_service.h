// Particle systems: textures at start-up, their update and destruction in
// the frame, the room's systems, systems of particle-system elements, and the
// counts of systems and types that reference checks read.
//
// Declared here because world is the lowest area that calls it; installed
// whole by the particle subsystem (anim: Anim_Register through Particles_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct CLayer;
struct CLayerElement;
struct CParticleSystemElement;

struct ParticleService {
    void (*createTextures)();
    void (*updateAll)();
    void (*destroyPending)();
    void (*clearRoom)();
    void (*prepareRoom)();
    void (*effectsClear)();
    // The particle system of a particle-system element on a layer of the
    // current room; its id, or -1 (also for an asset outside the table).
    // Without an element (a sequence's particle track) the system is kept
    // across rooms with its automatic update and drawing off: the track
    // steps and draws it through the entries below.
    int32_t (*createSystem)(int32_t asset, int32_t layerId, CParticleSystemElement* element);
    // One step of a track's system under the track's world matrix; `restart`
    // (the head wrapped or finished) redraws each emitter's delay and fires
    // the burst emitters that are due.
    void (*stepTrackSystem)(int32_t system, const float* world, bool restart);
    // Draws a system under the current world matrix with a colour and alpha.
    void (*drawSystem)(int32_t system, uint32_t colour, float alpha);
    // Draws a particle-system element of a layer (the layer walk).
    void (*drawElement)(const float rect[4], CLayer* layer, CLayerElement* element);
    void (*destroySystem)(int32_t system);
    // Particle system and particle type ids handed out so far: a reference
    // below the count is valid.
    int32_t (*systemCount)();
    int32_t (*typeCount)();
    // Whether the id names a particle system or type now (a destroyed one does not).
    bool (*systemExists)(int32_t id);
    bool (*typeExists)(int32_t id);
    // The counts of systems, emitters and types for debug_event "ResourceCounts".
    SeamResourceCount countSystems;
    SeamResourceCount countEmitters;
    SeamResourceCount countTypes;
    // At the runtime's shut-down, before the graphics go: every system and
    // type freed and the shape textures released.
    void (*shutdown)();
    // After the texture chunks of a data file are read (or failed): the
    // shape images are taken from its embedded images, none kept from before.
    void (*bindShapeImages)();
};
HV_SERVICE_DECLARE(ParticleService);

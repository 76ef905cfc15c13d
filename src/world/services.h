// What the room model needs of the areas above it (graphics, collision,
// sequences, particles, effects, rollback, physics): each area installs its
// routines in g_WorldServices when the program registers it; until one does,
// the default does the least a room needs (usually nothing, or "there is
// none").
//
// Invariants:
// - The world reaches an area above it only through this table.
// - Defaults touch no instance and allocate nothing.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
struct CSequenceElement;
struct CParticleSystemElement;
struct RValue;
class CBackground;
struct CLayer;
struct CTilemapElement;

struct WorldServices {
    // ---- graphics ----
    // A camera becomes current for drawing: the view matrix and the projection
    // (second column already negated), the world matrix unchanged, then the
    // visible room area derived from view, projection and their inverses.
    void (*applyCameraMatrices)(const float* view, const float* projection, const float* inverseView,
                                const float* inverseViewProjection);
    // The surface target stack forgets a destroyed camera.
    void (*surfaceForgetCamera)(int32_t cameraId);

    // ---- tile sets and tile drawing ----
    void (*textureUnload)(int32_t id); // Texture_Unload
    // Graphics start-up of one background record (its texture and page entry).
    void (*backgroundCreateTexture)(CBackground* background);
    // One tile word of a tile set at (x, y) and depth (GR_DrawTile).
    void (*drawTile)(const CBackground* set, uint32_t word, int32_t frame, float x, float y, float depth);
    // A tilemap: with a layer at its place plus the layer offset and the
    // current depth, else at (x, y) and depth (GR_DrawTilemap).
    void (*drawTilemap)(CLayer* layer, CTilemapElement* map, float x, float y, float depth);
    // The tile set's texture as scripts hold it: its page entry's handle, else
    // its texture id (-1 none).
    double (*tilesetTexture)(const CBackground* set);
    // The eight uv values of the tile set's page entry ([0, 0, 1, 1, 0, 0, 1, 1]
    // when its page cannot be fetched).
    void (*tilesetUVs)(const CBackground* set, double out[8]);
    float (*drawingDepth)(); // Draw_CurrentDepth

    // ---- collision trees ----
    void (*collisionDestroyTrees)();
    void (*collisionRebuildTrees)(bool full);

    // ---- sequences ----
    bool (*sequenceExists)(int32_t sequence);
    // Makes the sequence instance of a realised sequence element (its head,
    // speed and create event); its id, or -1 when none can be made.
    int32_t (*sequenceCreateInstance)(CRoom* room, CSequenceElement* element);
    // Clean-up event, then the sequence instance goes.
    void (*sequenceDestroyInstance)(int32_t instanceId);
    // The ROOM record's sequence list (record version 3 and above).
    void (*addRoomSequences)(CRoom* room, const int32_t* sequences, int32_t count);

    // ---- particles ----
    // Makes the particle system of a particle-system element on a layer of
    // the current room; its id, or -1 (also for an asset outside the table).
    int32_t (*particleSystemCreate)(int32_t asset, int32_t layerId, CParticleSystemElement* element);

    // ---- effects ----
    // Whether a layer's fx value is an effect instance.
    bool (*isEffectInstance)(const RValue* fx);

    // ---- rollback ----
    // The session's reference frame and current frame (-1 without a session).
    int64_t (*rollbackReferenceFrame)();
    int64_t (*rollbackCurrentFrame)();
    // Whether managed instances may not be made now, with the session's status text.
    bool (*rollbackForbidsCreation)(const char** status);

    // ---- physics ----
    void (*createPhysicsBody)(CInstance* inst, CRoom* room);
};

extern WorldServices g_WorldServices;

// Puts every field back to its default (tests).
void WorldServices_Reset();

/*
 * Builds the table of routines through which the room model calls graphics, collision and other
 * areas, filled with harmless answers at first. An area replaces single fields of the global
 * table, and later calls go straight through whatever pointer is there.
 */
#include "world/services.h"

#include "world/background.h"

namespace {

// ---- defaults: the least a room needs until the owning area registers ----

WorldServices Defaults()
{
    // Value initialisation makes every pointer null, so a field added to the struct without an
    // assignment below would crash when called.
    WorldServices s{};
    s.applyCameraMatrices = [](const float*, const float*, const float*, const float*) {};
    s.surfaceForgetCamera = [](int32_t) {};
    s.textureUnload = [](int32_t) {};
    s.backgroundCreateTexture = [](CBackground*) {};
    s.drawTile = [](const CBackground*, uint32_t, int32_t, float, float, float) {};
    s.drawTilemap = [](CLayer*, CTilemapElement*, float, float, float) {};
    s.tilesetTexture = [](const CBackground* set) { return set ? double(set->texturePage) : -1.0; };
    s.tilesetUVs = [](const CBackground*, double out[8]) {
        static const double kWhole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
        for (int i = 0; i < 8; ++i) out[i] = kWhole[i];
    };
    s.drawingDepth = [] { return 0.0f; };
    s.collisionDestroyTrees = [] {};
    s.collisionRebuildTrees = [](bool) {};
    s.sequenceExists = [](int32_t) { return false; };
    s.sequenceCreateInstance = [](CRoom*, CSequenceElement*) { return -1; };
    s.sequenceDestroyInstance = [](int32_t) {};
    s.addRoomSequences = [](CRoom*, const int32_t*, int32_t) {};
    s.particleSystemCreate = [](int32_t, int32_t, CParticleSystemElement*) { return -1; };
    s.isEffectInstance = [](const RValue*) { return false; };
    s.rollbackReferenceFrame = []() -> int64_t { return -1; };
    s.rollbackCurrentFrame = []() -> int64_t { return -1; };
    s.rollbackForbidsCreation = [](const char** status) {
        if (status) *status = "No error";
        return false;
    };
    s.createPhysicsBody = [](CInstance*, CRoom*) {};
    return s;
}

} // namespace

// Filled during static initialisation, whose order across source files is unspecified; an area
// should therefore install its routines after that, or they may be overwritten.
WorldServices g_WorldServices = Defaults();

// Drops installed routines as well, so areas must register again afterwards.
void WorldServices_Reset() { g_WorldServices = Defaults(); }

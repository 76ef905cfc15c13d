// The effects manager: the one record of layer effects and filters. It owns
// the effect descriptions (the FEDS chunk's, those found in "_info" globals,
// and defaults made from names), makes FX objects, attaches the effects of
// room data to their layers before the first room, steps them once per frame,
// broadcasts room events to them, and keeps the pool of temporary surfaces
// that filters draw through.
//
// Invariants:
// - Descriptions are never removed while the run lasts; a new game's FEDS
//   chunk replaces those of the same name. FX objects share theirs.
// - A pooled surface is handed to one filter at a time (in use), and the
//   sweep frees those out of use for more than one frame or whose surface
//   went; a display reset frees them all with the other surfaces.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/effect_description.h"

class ChunkReader;
class CInstance;
class CRoom;
struct CLayer;
class EffectInstance;

// The longest info text that is parsed; a longer one fails as a text that is not JSON does.
constexpr uint32_t kFedsMaxTextBytes = 1u << 20;

struct TempSurface {
    int32_t width = 0, height = 0;
    int32_t surfaceId = -1;
    int32_t releasedFrame = -1;
    bool inUse = false;
};

class EffectsManager {
public:
    // The FEDS chunk; false (with the chunk's failure) when its tables are damaged.
    bool Load(ChunkReader& chunk);
    // Forgets the FEDS descriptions of a previous game (FX objects keep theirs).
    void ResetDescriptions();
    std::shared_ptr<const EffectDescription> GetDescription(const char* name);
    // A new FX object for the name, or null when its shader or script does not exist.
    EffectInstance* CreateInstance(const char* name);

    void Init();
    void Clear();
    void Step(CRoom* room);
    void SetupLayerEffect(CRoom* room, CLayer* layer);
    bool Initialised() const { return m_initialised; }
    CInstance* DummyInstance() const { return m_dummy; }
    int32_t FrameCounter() const { return m_frame; }

    int32_t AcquireTempSurface(int32_t width, int32_t height);
    void ReleaseTempSurface(int32_t surfaceId);
    void SweepTempSurfaces();
    // Every pooled surface freed (game end, display reset).
    void FreeTempSurfaces();
    const std::vector<TempSurface>& TempSurfaces() const { return m_temp; }

private:
    void EnsureDummy();
    void DropDummy();

    std::unordered_map<std::string, std::shared_ptr<const EffectDescription>> m_descriptions;
    CInstance* m_dummy = nullptr;
    int32_t m_frame = 0;
    std::vector<TempSurface> m_temp;
    std::vector<int32_t> m_stepIds;
    bool m_initialised = false;
};

EffectsManager& Effects_Manager();

// Calls the method of that name (no arguments) on the effect of every layer
// in the room's effect-layer list (the current room for null), skipping
// invisible layers when onlyVisible is set.
void Room_BroadcastEffectEvent(const char* event, CRoom* room, bool onlyVisible);

// Registers the FEDS reader, the "fx_" builtins and installs the layer-effect service.
void Effects_Register();

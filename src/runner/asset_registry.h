// Assets by name and kind across every table that holds them: the lookup
// that turns names into asset references and back (asset_get_index, the
// tag builtins, JSON's "@ref" texts and reference checks through
// AssetService).
//
// Invariants:
// - The runner answers for the kinds whose tables live in it or below it
//   (objects, sprites, rooms, paths, scripts, timelines, tile sets); an area
//   above hands its kind's table over with Asset_RegisterKind at its
//   registration. A kind nobody registered answers as absent.
// - Names are compared as texts, never by hash alone.
// - Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct RValue;

enum AssetKind : int32_t {
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_PATH = 4,
    ASSET_SCRIPT = 5,
    ASSET_FONT = 6,
    ASSET_TIMELINE = 7,
    ASSET_SHADER = 8,
    ASSET_SEQUENCE = 9,
    ASSET_ANIMCURVE = 10,
    ASSET_PARTICLE_SYSTEM = 11,
    ASSET_TILEMAP = 12,
    ASSET_TILESET = 13,
    ASSET_KIND_COUNT = 14,
};

// The reference tag of an asset kind.
constexpr uint32_t kAssetRefTagBase = 0x1000000;

// One kind's table, as its owner answers for it.
struct AssetKindTable {
    // The index of the first asset with the name, or -1.
    int32_t (*find)(const char* name);
    // Whether the index names an asset.
    bool (*exists)(int32_t index);
    // The asset's name (only asked when it exists).
    const char* (*name)(int32_t index);
    // Appends the index of every existing asset, in the order asset_get_ids lists them.
    void (*collect)(std::vector<int32_t>& out);
};

// Hands a kind's table to the registry (kinds 0 to 13 but 12); another
// kind is refused with a report.
void Asset_RegisterKind(int32_t kind, const AssetKindTable& table);

// The index of the first asset with that name in the fixed kind order
// (objects, sprites, sounds, tile sets, paths, fonts, timelines, scripts,
// rooms, shaders, sequences, curves, particle systems), its kind stored;
// -1 (kind untouched) when none.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The asset's name, or null when the kind is unknown or the index names none.
const char* Asset_GetName(int32_t index, int32_t kind);
// The number -1 into out, or the asset reference when the name is found (true).
bool Asset_GetReferenceByName(const char* name, RValue* out);
// The ids of the existing assets of a kind (script ids from 100000); empty
// for the tilemap kind and numbers outside 0 to 13.
std::vector<int32_t> Asset_CollectIds(int32_t kind);

// Installs the AssetService from these lookups (Runner_Register).
void Asset_InstallService();

// Backgrounds: images that double as tile sets (tilemap elements name one as
// their tile set), in one table by background index with their names, filled
// from the BGND chunk (runner/background_chunk). The record holds what the
// rooms read until the sprite and drawing subsystem owns it.
//
// Invariants:
// - The table and the name list have one length; an empty slot has neither.
// - The tile id table lives in the loaded data file (checked against it at load).
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/memory.h"

class CBackground
{
  public:
    HV_MEMORY_MANAGED;
    bool transparent = false, smooth = false, preload = false;
    int32_t width = 0, height = 0;
    int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0;
    int32_t framesPerTile = 0, tileCount = 0;
    int64_t frameTime = 0;            // microseconds per animation frame
    const uint8_t* tileTable = nullptr; // framesPerTile x tileCount 32-bit ids, in the data file
};
// The tile id table's entry for a tile and an animation frame (0 outside the table).
uint32_t Background_TileId(const CBackground* background, int32_t tile, int32_t frame);

// The table becomes `count` empty slots (what it held is deleted).
void Background_Resize(int32_t count);
// Stores a background (owned) and a copy of its name at an index of the table.
void Background_Set(int32_t index, CBackground* background, const char* name);
// The background, or null for an index outside the table or an empty slot.
CBackground* Background_Get(int32_t index);
bool Background_Exists(int32_t index);
int32_t Background_Count();
// The name, "<undefined>" when the background does not exist.
const char* Background_Name(int32_t index);
// Deletes the table and the names.
void Background_FreeAll();

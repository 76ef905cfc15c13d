// Backgrounds: images that double as tile sets (tilemap elements name one as
// their tile set), in one table by background index with their names, filled
// from the BGND chunk (runner/background_chunk). The record holds what rooms,
// tilemap collisions and tile drawing read; its texture work (making a texture,
// releasing it, drawing) is the drawing layer's, reached through the world's
// services.
//
// Invariants:
// - The table and the name list have one length; an empty slot has neither.
// - The tile id table lives in the loaded data file (checked against it at load).
// - A record without a page entry or texture (texturePage -1) draws nothing.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"
#include "core/memory.h"

// Where the image lies on its texture page: eleven 16-bit fields as the data
// file stores them (x, y, width, height on the page; x and y offset of the
// trimmed image in the frame; drawn width and height; frame width and height;
// the page's index among the file's pages).
struct BackgroundPageEntry {
    int16_t x, y, width, height;
    int16_t xOffset, yOffset, cropWidth, cropHeight;
    int16_t frameWidth, frameHeight;
    int16_t page;
};

class CBackground
{
  public:
    HV_MEMORY_MANAGED;
    bool transparent = false, smooth = false, preload = false;
    int32_t width = 0, height = 0;
    int32_t texturePage = -1;          // a texture of its own, -1 none
    bool hasPageEntry = false;         // pageEntry is valid
    bool ownsPageEntry = false;        // never set for records from the data file
    BackgroundPageEntry pageEntry{};
    int32_t tileWidth = 0, tileHeight = 0, borderX = 0, borderY = 0, columns = 0;
    int32_t framesPerTile = 0, tileCount = 0;
    int32_t collisionSprite = -1;      // the sprite whose frame-0 mask covers the tile set image
    int64_t frameTime = 0;             // microseconds per animation frame
    const uint8_t* tileTable = nullptr; // framesPerTile x tileCount 32-bit ids, in the data file

    // Everything back to the new record's values (no entry, texture -1).
    void Init();
    // Releases the texture (when it has one) and resets the record.
    void Free();
    // Free, then the record itself goes.
    static void Delete(CBackground* background);
    // Unloads the record's own texture; texturePage := -1.
    void ReleaseTexture();
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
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
// The first index whose record exists and whose name equals the text byte for
// byte; -1 when none.
int32_t Background_Find(const char* name);
// Appends every index that holds a record, in increasing order.
void Background_GetIndices(ManagedVector<int32_t>& out);
// Graphics start-up: every record's texture and page entry are made through
// the drawing layer's service (records from the data file need neither).
void Background_CreateTextures();
// Deletes every record and both arrays (before a chunk pass).
void Background_Clear();
// Shut-down: names, then each record's texture, then the records.
void Background_FreeAll();

// The levels' wall tile set (`Tset::ts_walls`): its image, drawn here, and
// its BGND record.
#pragma once

#include "datafile/texture.h"
#include "datafile/writer.h"

namespace ZindleData {

// The tiles of ts_walls as the room files' keys name them: 0 is empty.
inline constexpr int32_t kTileSize = 32;
enum WallTile : int32_t { kTileNone = 0, kTileOuter = 1, kTileBlock = 2, kTileCollision = 3, kWallTileCount = 4 };

// The tile set's image as a texture page of its own: one row of the four
// tiles (the same bytes on every build).
DataFile::TextureDesc WallTilesPage();

// Writes the BGND chunk with every tile set of the manifest; ts_walls' image
// is the whole of texture page `page` (a negative page: no image, the walls
// collide without being drawn).
void AddTileSets(DataFile::Writer& w, int16_t page);

} // namespace ZindleData

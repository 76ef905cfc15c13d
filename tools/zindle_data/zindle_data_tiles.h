// The levels' wall tile set (`Tset::ts_walls`): its BGND record.
#pragma once

#include "datafile/writer.h"

namespace ZindleData {

// The tiles of ts_walls as the room files' keys name them: 0 is empty.
inline constexpr int32_t kTileSize = 32;
enum WallTile : int32_t { kTileNone = 0, kTileOuter = 1, kTileBlock = 2, kTileCollision = 3, kWallTileCount = 4 };

// Writes the BGND chunk with every tile set of the manifest.
void AddTileSets(DataFile::Writer& w);

} // namespace ZindleData

#include "zindle_data_tiles.h"

#include <optional>
#include <vector>

#include "datafile/backgrounds.h"
#include "game/assets.h"

namespace ZindleData {

void AddTileSets(DataFile::Writer& w)
{
    std::vector<std::optional<DataFile::BackgroundDesc>> sets(zindle::Tset::count);
    DataFile::BackgroundDesc walls;
    walls.name = "ts_walls";
    // One row of four 32 x 32 tiles. The tile image lands with the texture
    // pages; until then the set has no page entry and the walls collide
    // without being drawn.
    walls.hasEntry = false;
    walls.width = kTileSize * kWallTileCount;
    walls.height = kTileSize;
    walls.tileWidth = kTileSize;
    walls.tileHeight = kTileSize;
    walls.columns = kWallTileCount;
    walls.tileCount = kWallTileCount;
    for (int32_t t = 0; t < kWallTileCount; ++t) walls.tileIds.push_back(static_cast<uint32_t>(t));
    sets[zindle::Tset::ts_walls] = walls;
    DataFile::AddBgnd(w, sets);
}

} // namespace ZindleData

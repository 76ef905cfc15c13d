/*
 * Draws the wall tiles in code and writes the matching tile-set record. TilePixel decides the
 * colour of one pixel, WallTilesPage lays the tiles side by side as a PNG page, and AddTileSets
 * describes that same layout. Both take the tile size and count from the shared constants, so the
 * image and the record change together.
 */
#include "zindle_data_tiles.h"

#include <optional>
#include <vector>

#include "datafile/backgrounds.h"
#include "datafile/texture_blobs.h"
#include "game/assets.h"

namespace ZindleData {

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// A tile's pixel at (x, y) inside its 32 x 32 cell.
Rgba TilePixel(int32_t tile, int32_t x, int32_t y)
{
    // A rim two pixels wide: 0, 1, 30 and 31 on either axis.
    const bool edge = x < 2 || y < 2 || x >= kTileSize - 2 || y >= kTileSize - 2;
    switch (tile) {
    case kTileOuter: // stone grey, a darker rim
        return edge ? Rgba{58, 60, 72, 255} : Rgba{104, 108, 124, 255};
    case kTileBlock: // a warm block, lit along its top
        // Tested before the rim, so the lit strip covers the full width, corners included.
        if (y < 3) return Rgba{196, 150, 98, 255};
        return edge ? Rgba{92, 62, 40, 255} : Rgba{150, 108, 66, 255};
    case kTileCollision: // never shown in play: a faint red for the editor's eye
        return Rgba{200, 40, 40, 96};
    default: return Rgba{0, 0, 0, 0};
    }
}

} // namespace

DataFile::TextureDesc WallTilesPage()
{
    const int32_t width = kTileSize * kWallTileCount, height = kTileSize;
    DataFile::Pixels rgba;
    rgba.reserve(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Column 70 falls in tile 70 / 32 = 2, at x = 70 % 32 = 6 inside it.
            const Rgba p = TilePixel(x / kTileSize, x % kTileSize, y);
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
    DataFile::TextureDesc page;
    page.width = uint32_t(width);
    page.height = uint32_t(height);
    page.blob = DataFile::PngBlob(page.width, page.height, rgba);
    return page;
}

void AddTileSets(DataFile::Writer& w, int16_t page)
{
    // One slot per manifest tile set, so ts_walls keeps its index; the other slots stay empty.
    std::vector<std::optional<DataFile::BackgroundDesc>> sets(zindle::Tset::count);
    DataFile::BackgroundDesc walls;
    walls.name = "ts_walls";
    walls.hasEntry = page >= 0;
    walls.entryPage = page;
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

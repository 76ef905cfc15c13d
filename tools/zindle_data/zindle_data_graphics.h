// The game's graphics in its data file: the generated texture pages (TXTR),
// their entries (TPAG), the sprites of data/zindle/sprites.txt (SPRT), the
// manifest's fonts (FONT) and the tile sets of data/zindle/tilesets.txt
// (BGND), checked against the manifest's sprite and tile-set names.
#pragma once

#include <optional>
#include <string>

#include "datafile/writer.h"
#include "zindle_assets/graphics_assets.h"

namespace ZindleData {

// The graphics the build makes from the lists in the data folder and the
// installed DejaVu faces; nothing, with `error` set, when a sprite's index or
// name disagrees with the manifest or a generator fails.
std::optional<ZindleAssets::GraphicsSet> MakeGraphics(const std::string& dataDir, std::string& error);

// Adds the five chunks for these graphics.
void AddGraphics(DataFile::Writer& w, const ZindleAssets::GraphicsSet& graphics);

} // namespace ZindleData

// Builder of the background chunk BGND: a count, one record offset per
// background (0 for an empty slot); each record {name, three flags, the
// offset of its texture page entry (written after it, 22 bytes: x, y, the
// size, offset 0, the drawn size, the frame size, and the page),
// version}, and from version 2 the tile-set fields (the eighth is the
// collision sprite), the 64-bit frame time and the tile id table.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

struct BackgroundDesc {
    OptText name{};
    bool transparent = false, smooth = false, preload = false;
    bool hasEntry = true; // false: the entry offset 0 (width and height 0)
    uint16_t width = 64, height = 64;
    int32_t version = 2;
    int32_t tileWidth = 16, tileHeight = 16, borderX = 0, borderY = 0, columns = 4;
    int32_t framesPerTile = 1, tileCount = 1, collisionSprite = -1;
    int16_t entryX = 0, entryY = 0, entryPage = 0; // where the image lies on its page
    uint64_t frameTime = 0; // microseconds
    std::vector<uint32_t> tileIds{}; // written as they are (framesPerTile x tileCount of them in a sound file)
};

struct BgndLabels {
    Label body{};
    std::vector<Label> records{}; // invalid for empty slots
};

BgndLabels AddBgnd(Writer& w, const std::vector<std::optional<BackgroundDesc>>& backgrounds);

} // namespace DataFile

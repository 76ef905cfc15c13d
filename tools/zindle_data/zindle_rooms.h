// The game's rooms as text (data/zindle/rooms/<room>.txt), one directive a
// line; a line whose first word begins with '#' is a comment:
//
//   size W H                      room size (required)
//   colour RRGGBB                 the background colour
//   persistent
//   creation FUNCTION             room creation code (a compiled name)
//   view X Y W H PX PY PW PH [follow OBJECT BX BY]
//                                 the next view: camera rectangle and port
//   layer NAME DEPTH instances    instance layer; `instance` lines go onto the last one
//   layer NAME DEPTH background RRGGBB [sprite SPRITE] [htiled] [vtiled] [stretch]
//   layer NAME DEPTH tiles TILESET  tile layer; its cells are the `row` lines that follow
//   key C TILE                    in a tile layer: character C stands for tile TILE ('.' is empty)
//   row CHARACTERS                in a tile layer: one row of cells
//   layer NAME DEPTH assets       asset layer; `sprite` and `sequence` lines go onto it
//   sprite SPRITE X Y
//   sequence SEQUENCE X Y
//   instance OBJECT X Y [code FUNCTION] [precode FUNCTION] [scale SX SY] [angle A]
//
// Names are resolved through the caller's lookups, so a misspelt object,
// asset or function stops the build with the file's line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "datafile/rooms.h"

namespace ZindleData {

struct RoomLookups {
    // Each answers the index of a name, or -1.
    std::function<int32_t(std::string_view)> object, sprite, sequence, tileset, function;
};

// Rooms bigger than this, or tile layers with more cells, are refused: a room
// file is a build input and a typo should not make a gigabyte tile layer.
inline constexpr int32_t kMaxRoomSide = 1 << 15;
inline constexpr int64_t kMaxTileCells = 1 << 20;

// Parses one room file into `room` (its name already set). Instance ids are
// taken from `nextInstanceId`, which advances. On failure, `error` says the
// line and the fault.
bool ParseRoom(std::string_view text, const RoomLookups& lookups, int32_t& nextInstanceId,
               DataFile::RoomDesc& room, std::string& error);

} // namespace ZindleData

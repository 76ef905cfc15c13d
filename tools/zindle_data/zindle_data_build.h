// The game's data file from its asset manifest (src/game/assets.h): the
// header with the room order, the compiled-code tables of this executable,
// the objects with their events bound by compiled name, the rooms, and the
// graphics generated from data/zindle (zindle_data_graphics.h).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "datafile/writer.h"
#include "game/assets.h"

namespace ZindleData {

// The data file of these objects and the manifest's rooms; nothing, with
// `error` naming it, when an event names a function the compiled-code table
// lacks (code indices are positions in that table, so the file must be built
// by an executable that links the same code as the program).
std::optional<DataFile::Image> Build(std::span<const zindle::ObjectEntry> objects, std::string& error);

} // namespace ZindleData

// The game's data file from its asset manifest (src/game/assets.h): the
// header with the room order, the compiled-code tables of this executable,
// the objects with their events bound by compiled name, the rooms (laid out
// by the room files, whose format is in zindle_rooms.h), and the graphics
// generated from data/zindle (zindle_data_graphics.h).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "datafile/writer.h"
#include "game/assets.h"

namespace ZindleData {

// The game's data sources in the repository (data/zindle).
inline const std::string kSourceDataDir = HV_ZINDLE_DATA_DIR;

// The data file of these objects and the manifest's rooms, laid out by the
// room files under `dataDir`; nothing, with `error` naming it, when an event
// or a room names a function the compiled-code table lacks (code indices are
// positions in that table, so the file must be built by an executable that
// links the same code as the program) or a room file is missing or wrong.
// `moreChunks`, when given, adds chunks of its own (a test's stand-ins for
// assets the file does not hold yet).
std::optional<DataFile::Image> Build(std::span<const zindle::ObjectEntry> objects, const std::string& dataDir,
                                     std::string& error,
                                     const std::function<void(DataFile::Writer&)>& moreChunks = nullptr);

} // namespace ZindleData

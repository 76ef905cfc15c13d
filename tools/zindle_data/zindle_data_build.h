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
#include <vector>

#include "datafile/objects.h"
#include "datafile/writer.h"
#include "game/assets.h"
#include "zindle_rooms.h"

namespace ZindleData {

// The game's data sources in the repository (data/zindle).
inline const std::string kSourceDataDir = HV_ZINDLE_DATA_DIR;

// The records of these objects with every event bound by compiled name;
// nothing, with `error` naming it, when no function answers a name.
std::optional<std::vector<std::optional<DataFile::ObjectDesc>>> ObjectRecords(std::span<const zindle::ObjectEntry> objects,
                                                                             std::string& error);
// The names a room file may use: the manifest's objects, sprites, sequences
// and tile sets, and the functions of this executable's compiled-code table.
RoomLookups ManifestLookups();

// The data file of these objects and the manifest's rooms, laid out by the
// room files under `dataDir`; nothing, with `error` naming it, when an event
// or a room names a function the compiled-code table lacks (code indices are
// positions in that table, so the file must be built by an executable that
// links the same code as the program) or a room file is missing or wrong.
// `moreChunks`, when given, adds chunks of its own (a test's stand-ins).
std::optional<DataFile::Image> Build(std::span<const zindle::ObjectEntry> objects, const std::string& dataDir,
                                     std::string& error,
                                     const std::function<void(DataFile::Writer&)>& moreChunks = nullptr);

} // namespace ZindleData

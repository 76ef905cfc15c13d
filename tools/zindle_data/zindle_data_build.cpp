#include "zindle_data_build.h"

#include <vector>

#include "core/compiled.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/extensions.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "zindle_data_audio.h"

namespace ZindleData {

namespace {

DataFile::RoomDesc RoomOf(const zindle::RoomEntry& entry)
{
    DataFile::RoomDesc room;
    room.name = std::string(entry.name);
    room.speed = zindle::kRoomSpeed;
    room.colour = 0x000000;
    if (!entry.frontEnd) {
        // Laid out with the levels' own units; until then the size of the window.
        room.width = zindle::kWindowWidth;
        room.height = zindle::kWindowHeight;
        return room;
    }
    room.width = zindle::kFrontEndWidth;
    room.height = zindle::kFrontEndHeight;
    room.flags = 1; // views on: view 0 shows the room at twice its size
    DataFile::RoomViewDesc view;
    view.visible = true;
    view.width = zindle::kFrontEndWidth;
    view.height = zindle::kFrontEndHeight;
    view.portWidth = zindle::kWindowWidth;
    view.portHeight = zindle::kWindowHeight;
    room.views = {view};
    return room;
}

} // namespace

std::optional<DataFile::Image> Build(std::span<const zindle::ObjectEntry> objects, std::string& error)
{
    using namespace DataFile;
    std::vector<std::optional<ObjectDesc>> objectDescs;
    for (const zindle::ObjectEntry& o : objects) {
        ObjectDesc d;
        d.name = std::string(o.name);
        d.sprite = o.sprite;
        d.mask = o.mask;
        d.parent = o.parent;
        d.depth = o.depth;
        d.visible = o.visible;
        d.solid = o.solid;
        d.persistent = o.persistent;
        for (const zindle::EventEntry& e : o.events) {
            const std::string function(e.function);
            const int32_t code = hvl::CodeIndexOf(function.c_str());
            if (code < 0) {
                error = "no compiled function answers " + function + " (object " + std::string(o.name) + ")";
                return std::nullopt;
            }
            d.events.push_back({static_cast<uint32_t>(e.type), e.subtype, code});
        }
        objectDescs.push_back(std::move(d));
    }

    Writer w;
    Gen8Desc header;
    header.projectName = "Zindle";
    header.windowWidth = zindle::kWindowWidth;
    header.windowHeight = zindle::kWindowHeight;
    header.gameSpeed = static_cast<float>(zindle::kRoomSpeed);
    header.roomOrder.assign(std::begin(zindle::kRoomOrder), std::end(zindle::kRoomOrder));
    AddGen8(w, header);
    AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    AddObjt(w, objectDescs);
    // The game's compiled code calls the child-process library's functions.
    AddExtn(w, {ProcessLibraryPackage()});
    std::vector<std::optional<RoomDesc>> rooms;
    for (const zindle::RoomEntry& r : zindle::kRooms) rooms.push_back(RoomOf(r));
    AddRoom(w, rooms);
    if (!AddAudioChunks(w, AudioSources{}, error)) return std::nullopt;
    return w.Build();
}

} // namespace ZindleData

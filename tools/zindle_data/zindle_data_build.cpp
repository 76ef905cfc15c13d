/*
 * Assembles the complete data file in memory from the manifest tables, the room texts, and the
 * graphics and audio sources. Object records and rooms are prepared first, then chunks are added
 * to one Writer, whose image is the result. Names become indices through lookups that give a
 * negative number for an unknown name, and the caller turns that into an error. The first fault
 * sets `error` and ends the build with no image. One instance id counter runs through the rooms,
 * and its last value goes into the header.
 */
#include "zindle_data_build.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/compiled.h"
#include "core/script_table.h"
#include "datafile/code.h"
#include "datafile/extensions.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "zindle_rooms.h"
#include "zindle_data_graphics.h"
#include "zindle_data_audio.h"

namespace ZindleData {

namespace {

// Linear search where the first match wins. The -1 for an unknown name matters to the room parser,
// which treats any negative index as a failed lookup.
int32_t IndexOf(std::span<const zindle::AssetEntry> table, std::string_view name)
{
    for (const zindle::AssetEntry& e : table)
        if (e.name == name) return e.index;
    return -1;
}

int32_t SpriteIndexOf(std::string_view name)
{
    if (const int32_t named = IndexOf(zindle::kNamedSprites, name); named >= 0) return named;
    // Sprites without a role are "spr_<n>".
    int32_t n = -1;
    // "spr_12" gives 12, while "spr_12x" is refused because parsing stops before the end of the
    // word. A bare "spr_" skips this block and leaves n at -1 for the range check below.
    if (name.substr(0, 4) == "spr_" && name.size() > 4) {
        const auto r = std::from_chars(name.data() + 4, name.data() + name.size(), n);
        if (r.ec != std::errc() || r.ptr != name.data() + name.size()) return -1;
    }
    if (n < 0 || n >= zindle::Spr::count) return -1;
    for (const zindle::AssetEntry& e : zindle::kNamedSprites)
        if (e.index == n) return -1; // a named sprite is only reached by its name
    return n;
}

} // namespace

// Each lookup returns a negative number for an unknown name, as the parser's Resolve expects. None
// captures anything, so the result may be copied and kept freely.
RoomLookups ManifestLookups()
{
    RoomLookups l;
    l.object = [](std::string_view name) {
        for (const zindle::ObjectEntry& o : zindle::kObjects)
            if (o.name == name) return o.index;
        return -1;
    };
    l.sprite = SpriteIndexOf;
    l.sequence = [](std::string_view name) { return IndexOf(zindle::kSequences, name); };
    l.tileset = [](std::string_view name) { return IndexOf(zindle::kTileSets, name); };
    // The string copy supplies the terminating null that a string_view into the room text does not
    // have.
    l.function = [](std::string_view name) { return hvl::CodeIndexOf(std::string(name).c_str()); };
    return l;
}

namespace {

// Reads the bytes unchanged, so carriage returns stay in the text and the room parser skips them
// as blanks. An empty file still counts as read, and the parser then refuses it for having no size
// line.
bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// Room instance ids begin here, as the runtime numbers placed instances.
constexpr int32_t kFirstInstanceId = 100001;

// The rooms; `lastId` becomes the highest instance id they place.
bool ReadRooms(const std::string& dataDir, std::vector<std::optional<DataFile::RoomDesc>>& rooms, int32_t& lastId,
               std::string& error)
{
    const RoomLookups lookups = ManifestLookups();
    int32_t nextId = kFirstInstanceId;
    // nextId is not reset between rooms, so ids stay unique over the whole file: if the first room
    // places three instances they get 100001 to 100003, and the next room starts at 100004.
    for (const zindle::RoomEntry& r : zindle::kRooms) {
        const std::string path = dataDir + "/rooms/" + std::string(r.name) + ".txt";
        std::string text;
        if (!ReadFile(path, text)) {
            error = "cannot read " + path;
            return false;
        }
        DataFile::RoomDesc room;
        room.name = std::string(r.name);
        room.speed = zindle::kRoomSpeed;
        room.colour = 0x000000;
        if (!ParseRoom(text, lookups, nextId, room, error)) {
            // The parser's message already holds the line number, so only the path is put in
            // front.
            error = path + ": " + error;
            return false;
        }
        rooms.push_back(std::move(room));
    }
    // nextId is the next free id, hence the step back by one. With no instances at all this gives
    // 100000.
    lastId = nextId - 1;
    return true;
}

} // namespace

// Records keep the order of `objects`, so a record's position is the object's place in the span.
std::optional<std::vector<std::optional<DataFile::ObjectDesc>>> ObjectRecords(std::span<const zindle::ObjectEntry> objects,
                                                                             std::string& error)
{
    std::vector<std::optional<DataFile::ObjectDesc>> descs;
    for (const zindle::ObjectEntry& o : objects) {
        DataFile::ObjectDesc d;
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
            // A negative code index must not reach the record, so a single unmatched event gives
            // up the whole list.
            if (code < 0) {
                error = "no compiled function answers " + function + " (object " + std::string(o.name) + ")";
                return std::nullopt;
            }
            d.events.push_back({static_cast<uint32_t>(e.type), e.subtype, code});
        }
        descs.push_back(std::move(d));
    }
    return descs;
}

std::optional<DataFile::Image> Build(std::span<const zindle::ObjectEntry> objects, const std::string& dataDir,
                                     std::string& error, const std::function<void(DataFile::Writer&)>& moreChunks)
{
    using namespace DataFile;
    // Objects and rooms are resolved before the Writer exists, because the header needs the last
    // instance id that the rooms placed.
    std::optional<std::vector<std::optional<ObjectDesc>>> objectDescs = ObjectRecords(objects, error);
    if (!objectDescs) return std::nullopt;

    std::vector<std::optional<RoomDesc>> rooms;
    int32_t lastId = 0;
    if (!ReadRooms(dataDir, rooms, lastId, error)) return std::nullopt;

    Writer w;
    Gen8Desc header;
    // Instances made at run time take ids above every placed one (a persistent
    // one made early must not take the id of an instance of a later room).
    header.lastInstanceId = static_cast<uint32_t>(lastId);
    header.projectName = "Zindle";
    header.windowWidth = zindle::kWindowWidth;
    header.windowHeight = zindle::kWindowHeight;
    // Vertical sync, and the picture keeps its aspect in a window of another
    // shape (full screen): letterboxed rather than stretched.
    header.infoFlags = 0x2 | 0x10;
    header.gameSpeed = static_cast<float>(zindle::kRoomSpeed);
    header.roomOrder.assign(std::begin(zindle::kRoomOrder), std::end(zindle::kRoomOrder));
    AddGen8(w, header);
    // Writes the names in the order of the descriptor's function table, the table whose positions
    // the object events and rooms store as code indices.
    AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    AddObjt(w, *objectDescs);
    // The game's compiled code calls the child-process library's functions.
    AddExtn(w, {ProcessLibraryPackage()});
    AddRoom(w, rooms);
    const std::optional<ZindleAssets::GraphicsSet> graphics = MakeGraphics(dataDir, error);
    if (!graphics) return std::nullopt;
    AddGraphics(w, *graphics);
    // Only the data folder follows the caller; the encoder's output folder keeps its default.
    AudioSources audio;
    audio.dataDir = dataDir;
    if (!AddAudioChunks(w, audio, error)) return std::nullopt;
    // Runs after the built-in chunks and just before the image is built; an empty function is
    // skipped.
    if (moreChunks) moreChunks(w);
    return w.Build();
}

} // namespace ZindleData

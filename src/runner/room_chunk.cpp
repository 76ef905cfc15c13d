#include "runner/room_chunk.h"

#include <cmath>

#include "core/code_unit.h"
#include "world/room.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "runner/game_header.h"

namespace
{

constexpr uint32_t kViewRecordSize = 56;
constexpr uint32_t kInstanceRecordSize = 48;
// Fields read from the room record: up to the legacy tile list, and with the
// physics fields from format version 6 on.
constexpr uint32_t kRecordSize = 56;
constexpr uint32_t kRecordSizeWithPhysics = 88;
// With the layer list (record version 2 and above).
constexpr uint32_t kRecordSizeWithLayers = 92;
constexpr uint32_t kLayerHeaderSize = 48;
constexpr int32_t kInstanceLayer = 2;

// A list field: 0 is an empty list; otherwise the count and its offsets must
// lie in the file. The count is 0 after a failure.
uint32_t ListCount(ChunkReader& chunk, uint32_t list)
{
    if (list == 0) return 0;
    const uint32_t count = chunk.U32(list);
    if (!chunk.Ok() || !chunk.Table(uint64_t(list) + 4, count, 4)) return 0;
    return count;
}

uint32_t ListEntry(ChunkReader& chunk, uint32_t list, uint32_t i)
{
    return chunk.U32(uint64_t(list) + 4 + 4ull * i);
}

// A float truncated toward zero (0 for what no int32 holds).
int32_t Truncate(float v)
{
    if (!std::isfinite(v) || v >= 2147483648.0f || v < -2147483648.0f) return 0;
    return static_cast<int32_t>(v);
}

// A code id of the data file as a code-table position (-1 stays none).
int32_t CodePosition(int32_t codeId)
{
    return codeId == -1 ? -1 : Code_AddUnit(codeId, CODE_KIND_EVENT);
}

// Layer names, ids, depths and the instances of instance layers; the other
// layer kinds' elements are not kept yet.
bool ReadLayers(ChunkReader& chunk, uint32_t list, CRoom& room)
{
    const uint32_t count = ListCount(chunk, list);
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t at = ListEntry(chunk, list, i);
        if (!chunk.Table(at, 1, kLayerHeaderSize)) return false;
        const char* name = chunk.Text(chunk.U32(at));
        const int32_t id = chunk.I32(at + 4);
        const int32_t type = chunk.I32(at + 8);
        const int32_t depth = chunk.I32(at + 12);
        const uint32_t parameters = chunk.U32(at + 44);
        if (!chunk.Table(uint64_t(at) + kLayerHeaderSize, parameters, 12)) return false;
        CLayer* layer = CLayerManager::AddLayer(&room, depth, name ? name : "", id);
        if (type != kInstanceLayer) continue;
        const uint64_t ids = uint64_t(at) + kLayerHeaderSize + 12ull * parameters;
        const uint32_t instances = chunk.U32(ids);
        if (!chunk.Ok() || !chunk.Table(ids + 4, instances, 4)) return false;
        for (uint32_t k = 0; k < instances; ++k)
            CLayerManager::AddInstanceElement(layer, chunk.I32(ids + 4 + 4ull * k));
    }
    return chunk.Ok();
}

bool ReadViews(ChunkReader& chunk, uint32_t list, CRoom& room)
{
    const uint32_t count = ListCount(chunk, list);
    // A room has eight views; entries past them are not read.
    for (uint32_t i = 0; i < count && i < ROOM_VIEW_COUNT && chunk.Ok(); ++i) {
        const uint32_t at = ListEntry(chunk, list, i);
        if (!chunk.Table(at, 1, kViewRecordSize)) break;
        CRoomView& v = room.views[i];
        v.visible = chunk.U32(at) != 0;
        v.x = static_cast<float>(chunk.I32(at + 4));
        v.y = static_cast<float>(chunk.I32(at + 8));
        v.width = static_cast<float>(chunk.I32(at + 12));
        v.height = static_cast<float>(chunk.I32(at + 16));
        v.portX = chunk.I32(at + 20);
        v.portY = chunk.I32(at + 24);
        v.portWidth = chunk.I32(at + 28);
        v.portHeight = chunk.I32(at + 32);
        v.hborder = chunk.I32(at + 36);
        v.vborder = chunk.I32(at + 40);
        v.hspeed = chunk.I32(at + 44);
        v.vspeed = chunk.I32(at + 48);
        v.object = chunk.I32(at + 52);
        v.angle = 0;
        v.cameraId = -1; // no cameras yet
    }
    return chunk.Ok();
}

bool ReadInstances(ChunkReader& chunk, uint32_t list, CRoom& room)
{
    const uint32_t count = ListCount(chunk, list);
    if (!chunk.Ok() || count == 0) return chunk.Ok();
    room.definitions =
        static_cast<RoomInstanceDefinition*>(MEM_ALLOC(sizeof(RoomInstanceDefinition) * uint64_t(count)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ListEntry(chunk, list, i);
        if (!chunk.Table(at, 1, kInstanceRecordSize)) return false;
        RoomInstanceDefinition& d = room.definitions[room.definitionCount];
        d.x = chunk.I32(at);
        d.y = chunk.I32(at + 4);
        d.objectIndex = chunk.I32(at + 8);
        d.id = chunk.I32(at + 12);
        d.creationCode = CodePosition(chunk.I32(at + 16));
        d.scaleX = chunk.F32(at + 20);
        d.scaleY = chunk.F32(at + 24);
        d.imageSpeed = chunk.F32(at + 28);
        d.imageIndex = chunk.I32(at + 32);
        d.colour = chunk.U32(at + 36);
        d.angle = chunk.F32(at + 40);
        d.preCreationCode = CodePosition(chunk.I32(at + 44));
        ++room.definitionCount;
    }
    return chunk.Ok();
}

// One room record into a template; false (with the chunk's failure) when damaged.
bool ReadRoom(ChunkReader& chunk, uint32_t at, CRoom& room, const char*& name)
{
    const bool physics = g_GameHeader.version > 5;
    if (!chunk.Table(at, 1, physics ? kRecordSizeWithPhysics : kRecordSize)) return false;
    name = chunk.Text(chunk.U32(at));
    const char* caption = chunk.Text(chunk.U32(at + 4));
    room.width = chunk.I32(at + 8);
    room.height = chunk.I32(at + 12);
    room.speed = chunk.I32(at + 16);
    room.persistent = chunk.U32(at + 20) != 0;
    room.colour = chunk.U32(at + 24);
    room.showColour = chunk.U32(at + 28) != 0;
    const int32_t creationCode = chunk.I32(at + 32);
    const uint32_t flags = chunk.U32(at + 36);
    const int16_t recordVersion = static_cast<int16_t>(flags >> 16);
    room.viewsEnabled = (flags & 1) != 0;
    room.clearViewportBackground = (flags & 2) != 0;
    room.clearDisplayBuffer = (flags & 4) == 0;
    if (!chunk.Ok()) return false;
    if (caption) room.caption = RefString_New(caption);

    if (ListCount(chunk, chunk.U32(at + 40)) != 0) g_DebugConsole.Output("Background found\n");
    if (!ReadViews(chunk, chunk.U32(at + 44), room)) return false;
    if (!ReadInstances(chunk, chunk.U32(at + 48), room)) return false;
    if (ListCount(chunk, chunk.U32(at + 52)) != 0) g_DebugConsole.Output("Room tiles found\n");
    if (physics) {
        room.hasPhysicsWorld = chunk.U32(at + 56) != 0;
        room.gravityX = Truncate(chunk.F32(at + 76));
        room.gravityY = Truncate(chunk.F32(at + 80));
        room.pixelToMetre = chunk.F32(at + 84);
    }
    // Layers from record version 2; the sequence list of version 3 is not read yet.
    if (recordVersion >= 2) {
        if (!chunk.Table(at, 1, kRecordSizeWithLayers)) return false;
        if (!ReadLayers(chunk, chunk.U32(at + 88), room)) return false;
    }
    if (!chunk.Ok()) return false;
    room.creationCode = CodePosition(creationCode);
    return true;
}

} // namespace

bool Room_LoadChunk(ChunkReader& chunk)
{
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.Ok() || !chunk.BodyHas(4 + 4ull * count)) return false;
    Room_ResizeList(0);
    Room_ResizeList(static_cast<int32_t>(count));
    // The header read before this chunk gave the order (the game preparation takes it again).
    Room_SetOrder(g_GameHeader.roomOrder.data(), static_cast<int32_t>(g_GameHeader.roomOrder.size()));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.U32(body + 4 + 4ull * i);
        if (at == 0) continue; // an empty slot
        auto* room = new CRoom();
        const char* name = nullptr;
        if (!ReadRoom(chunk, at, *room, name)) {
            delete room;
            LoadGame_Error("ROOM: room %u is damaged", i);
            return false;
        }
        Room_SetTemplate(static_cast<int32_t>(i), room, name);
    }
    return chunk.Ok();
}

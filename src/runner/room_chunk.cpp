#include "runner/room_chunk.h"

#include <cmath>

#include "core/code_unit.h"
#include "core/error.h"
#include "core/managed_vector.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "runner/game_header.h"
#include "world/camera.h"
#include "world/layer.h"
#include "world/layer_build.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sequence_service.h"

namespace
{

constexpr uint32_t kViewRecordSize = 56;
constexpr uint32_t kInstanceRecordSize = 48;
// Fields read from the room record: up to the legacy tile list, and with the
// physics fields from format version 6 on.
constexpr uint32_t kRecordSize = 56;
constexpr uint32_t kRecordSizeWithPhysics = 88;
// With the layer list (record version 2) and the sequence count (version 3).
constexpr uint32_t kRecordSizeWithLayers = 92;
constexpr uint32_t kRecordSizeWithSequences = 96;
constexpr uint32_t kLayerHeaderSize = 48;
constexpr uint32_t kBackgroundDataSize = 40;
constexpr uint32_t kTileRecordSize = 48;
constexpr uint32_t kSpriteRecordSize = 44;
constexpr uint32_t kSequenceRecordSize = 44;
constexpr uint32_t kParticleRecordSize = 32;
constexpr uint32_t kTextRecordSize = 68;
// The most cells one byte of a run-length-encoded stream can stand for (a
// five-byte run of 128).
constexpr uint64_t kCellsPerByte = 26;

// A list the record should not hold: reported as a script error is, but the
// load goes on (the list is simply not read). The report is shown, not
// thrown, and as an aborting report it ends the run once loading is done.
void ReportUnreadList(const char* text)
{
    if (g_bSuppressErrors) {
        g_bErrorPending = true;
        return;
    }
    Error_Raise(text, true, true);
}

// What one file may make the reader build. Records can be shared by many
// list entries, so the sums are kept over the whole chunk: every view,
// layer, element and definition takes a list entry of 4 bytes of its own in
// a sound file, and every tilemap cell at least 1/26 of an encoded byte.
struct Budget {
    uint64_t fileSize;
    uint64_t entries = 0;
    uint64_t cells = 0;

    bool Take(ChunkReader& chunk, uint64_t n, uint64_t at)
    {
        entries += n;
        if (entries <= fileSize / 4) return true;
        return chunk.Fail("more views, layers and elements than the file can hold", at);
    }
    bool TakeCells(ChunkReader& chunk, uint64_t n, uint64_t at)
    {
        cells += n;
        if (cells <= fileSize * kCellsPerByte) return true;
        return chunk.Fail("more tilemap cells than the file can hold", at);
    }
};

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

// Every real of a room record places, scales, turns or moves something:
// infinities and NaN (which reach the rasterizer) are refused.
float Finite(ChunkReader& c, uint64_t at)
{
    const float v = c.F32(at);
    if (std::isfinite(v)) return v;
    c.Fail("a room record holds a number that is not finite", at);
    return 0.0f;
}

uint32_t Blend(uint32_t colour) { return colour & 0xFFFFFF; }
float Alpha(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

// The fields sprite, sequence and particle-system records begin with: name,
// asset index, x, y, x scale, y scale, colour.
struct AssetPlacement {
    const char* name;
    int32_t asset;
    float x, y, xscale, yscale;
    uint32_t blend;
    float alpha;
};
AssetPlacement ReadPlacement(ChunkReader& c, uint64_t r)
{
    const uint32_t colour = c.U32(r + 24);
    return {c.Text(c.U32(r)), c.I32(r + 4), static_cast<float>(c.I32(r + 8)), static_cast<float>(c.I32(r + 12)),
            Finite(c, r + 16), Finite(c, r + 20), Blend(colour), Alpha(colour)};
}
// Gives an element the placement read at r; answers the asset index.
template <typename Element>
int32_t PlaceElement(Element* e, ChunkReader& c, uint64_t r)
{
    const AssetPlacement a = ReadPlacement(c, r);
    e->name = a.name;
    e->x = a.x;
    e->y = a.y;
    e->xscale = a.xscale;
    e->yscale = a.yscale;
    e->blend = a.blend;
    e->alpha = a.alpha;
    return a.asset;
}

class RoomReader
{
  public:
    RoomReader(ChunkReader& chunk, Budget& budget) : m_chunk(chunk), m_budget(budget) {}

    bool ReadRoom(uint32_t at, CRoom& room, const char*& name);

  private:
    bool ReadViews(uint32_t list, CRoom& room, const char* name);
    bool ReadInstances(uint32_t list, CRoom& room);
    bool ReadLayers(uint32_t list, CRoom& room);
    bool ReadLayer(uint32_t at, CRoom& room);
    bool ReadTypeData(int32_t type, uint64_t at, CRoom& room, CLayer* layer);
    bool ReadAssets(uint64_t at, CRoom& room, CLayer* layer);
    bool ReadTilemap(uint64_t at, CRoom& room, CLayer* layer);
    // The records of one asset list; `make` builds the element of the record at an offset.
    template <typename Make>
    bool ReadAssetList(uint32_t list, uint32_t recordSize, CRoom& room, CLayer* layer, Make&& make);

    ChunkReader& m_chunk;
    Budget& m_budget;
};

bool RoomReader::ReadViews(uint32_t list, CRoom& room, const char* name)
{
    ChunkReader& c = m_chunk;
    const uint32_t count = ListCount(c, list);
    if (!c.Ok()) return false;
    if (count > ROOM_VIEW_COUNT)
        g_DebugConsole.Output("Room %s lists %u views; only the first %d are read\n", name ? name : "",
                              static_cast<unsigned>(count), ROOM_VIEW_COUNT);
    const uint32_t read = count < ROOM_VIEW_COUNT ? count : ROOM_VIEW_COUNT;
    if (!m_budget.Take(c, read, list)) return false;
    for (uint32_t i = 0; i < read; ++i) {
        const uint32_t at = ListEntry(c, list, i);
        if (!c.Table(at, 1, kViewRecordSize)) return false;
        CRoomView& v = room.views[i];
        v.visible = c.U32(at) != 0;
        v.x = static_cast<float>(c.I32(at + 4));
        v.y = static_cast<float>(c.I32(at + 8));
        v.width = static_cast<float>(c.I32(at + 12));
        v.height = static_cast<float>(c.I32(at + 16));
        v.portX = c.I32(at + 20);
        v.portY = c.I32(at + 24);
        v.portWidth = c.I32(at + 28);
        v.portHeight = c.I32(at + 32);
        v.hborder = c.I32(at + 36);
        v.vborder = c.I32(at + 40);
        v.hspeed = c.I32(at + 44);
        v.vspeed = c.I32(at + 48);
        v.object = c.I32(at + 52);
        v.angle = 0;
        v.cameraId = CCameraManager::CreateCameraFromView(&v)->GetID();
    }
    return c.Ok();
}

bool RoomReader::ReadInstances(uint32_t list, CRoom& room)
{
    ChunkReader& c = m_chunk;
    const uint32_t count = ListCount(c, list);
    if (!c.Ok() || count == 0) return c.Ok();
    if (!m_budget.Take(c, count, list)) return false;
    room.definitions =
        static_cast<RoomInstanceDefinition*>(MEM_ALLOC(sizeof(RoomInstanceDefinition) * uint64_t(count)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ListEntry(c, list, i);
        if (!c.Table(at, 1, kInstanceRecordSize)) return false;
        RoomInstanceDefinition& d = room.definitions[room.definitionCount];
        d.x = c.I32(at);
        d.y = c.I32(at + 4);
        d.objectIndex = c.I32(at + 8);
        d.id = c.I32(at + 12);
        d.creationCode = CodePosition(c.I32(at + 16));
        d.scaleX = Finite(c, at + 20);
        d.scaleY = Finite(c, at + 24);
        d.imageSpeed = Finite(c, at + 28);
        d.imageIndex = c.I32(at + 32);
        d.colour = c.U32(at + 36);
        d.angle = Finite(c, at + 40);
        d.preCreationCode = CodePosition(c.I32(at + 44));
        ++room.definitionCount;
    }
    return c.Ok();
}

template <typename Make>
bool RoomReader::ReadAssetList(uint32_t list, uint32_t recordSize, CRoom& room, CLayer* layer, Make&& make)
{
    ChunkReader& c = m_chunk;
    const uint32_t count = ListCount(c, list);
    if (!c.Ok() || !m_budget.Take(c, count, list)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = ListEntry(c, list, i);
        if (!c.Table(at, 1, recordSize)) return false;
        CLayerElement* e = make(uint64_t(at));
        if (!c.Ok()) {
            LayerElement_Give(e);
            return false;
        }
        CLayerManager::AddBuiltElement(&room, layer, e);
    }
    return true;
}

bool RoomReader::ReadAssets(uint64_t at, CRoom& room, CLayer* layer)
{
    ChunkReader& c = m_chunk;
    if (!c.Table(at, 5, 4)) return false;
    const uint32_t tiles = c.U32(at), sprites = c.U32(at + 4), sequences = c.U32(at + 8);
    const uint32_t particles = c.U32(at + 12), texts = c.U32(at + 16);
    return ReadAssetList(tiles, kTileRecordSize, room, layer, [&](uint64_t r) {
               auto* t = LayerElement_TakeAs<CTileElement>(LAYER_ELEMENT_TILE);
               t->visible = true;
               t->x = static_cast<float>(c.I32(r));
               t->y = static_cast<float>(c.I32(r + 4));
               t->spriteIndex = c.I32(r + 8);
               t->left = c.I32(r + 12);
               t->top = c.I32(r + 16);
               t->width = c.I32(r + 20);
               t->height = c.I32(r + 24);
               t->xscale = Finite(c, r + 36);
               t->yscale = Finite(c, r + 40);
               const uint32_t colour = c.U32(r + 44);
               t->blend = Blend(colour);
               t->alpha = Alpha(colour);
               return static_cast<CLayerElement*>(t);
           }) &&
           ReadAssetList(sprites, kSpriteRecordSize, room, layer, [&](uint64_t r) {
               auto* s = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
               s->spriteIndex = PlaceElement(s, c, r);
               s->imageSpeed = Finite(c, r + 28);
               s->speedType = c.I32(r + 32);
               s->imageIndex = s->headPosition = Finite(c, r + 36);
               s->angle = Finite(c, r + 40);
               return static_cast<CLayerElement*>(s);
           }) &&
           ReadAssetList(sequences, kSequenceRecordSize, room, layer, [&](uint64_t r) {
               auto* s = LayerElement_TakeAs<CSequenceElement>(LAYER_ELEMENT_SEQUENCE);
               s->sequence = PlaceElement(s, c, r);
               s->speed = Finite(c, r + 28);
               s->speedType = c.I32(r + 32);
               s->headPosition = Finite(c, r + 36);
               s->angle = Finite(c, r + 40);
               return static_cast<CLayerElement*>(s);
           }) &&
           ReadAssetList(particles, kParticleRecordSize, room, layer, [&](uint64_t r) {
               auto* p = LayerElement_TakeAs<CParticleSystemElement>(LAYER_ELEMENT_PARTICLE_SYSTEM);
               p->asset = PlaceElement(p, c, r);
               p->angle = Finite(c, r + 28);
               return static_cast<CLayerElement*>(p);
           }) &&
           ReadAssetList(texts, kTextRecordSize, room, layer, [&](uint64_t r) {
               auto* t = LayerElement_TakeAs<CTextElement>(LAYER_ELEMENT_TEXT);
               t->name = c.Text(c.U32(r));
               t->x = static_cast<float>(c.I32(r + 4));
               t->y = static_cast<float>(c.I32(r + 8));
               t->font = c.I32(r + 12);
               t->xscale = Finite(c, r + 16);
               t->yscale = Finite(c, r + 20);
               t->angle = Finite(c, r + 24);
               const uint32_t colour = c.U32(r + 28);
               t->blend = Blend(colour);
               t->alpha = Alpha(colour);
               t->xorigin = Finite(c, r + 32);
               t->yorigin = Finite(c, r + 36);
               t->text = c.Text(c.U32(r + 40));
               t->alignment = c.I32(r + 44);
               t->charSpacing = Finite(c, r + 48);
               t->lineSpacing = Finite(c, r + 52);
               t->frameWidth = Finite(c, r + 56);
               t->frameHeight = Finite(c, r + 60);
               t->wrap = c.U32(r + 64) != 0;
               return static_cast<CLayerElement*>(t);
           });
}

bool RoomReader::ReadTilemap(uint64_t at, CRoom& room, CLayer* layer)
{
    ChunkReader& c = m_chunk;
    if (!c.Table(at, 3, 4)) return false;
    const int32_t tileset = c.I32(at), width = c.I32(at + 4), height = c.I32(at + 8);
    if (tileset < 0) return true; // a tilemap layer without a tilemap
    if (width < 0 || height < 0) return c.Fail("a tilemap has a negative size", at + 4);
    const uint64_t cells = uint64_t(width) * uint64_t(height);
    if (!m_budget.Take(c, 1, at) || !m_budget.TakeCells(c, cells, at)) return false;
    // The encoded cells must stand for the whole map inside the file: each
    // run is checked here, so decoding later reads only checked bytes.
    const uint64_t start = at + 12;
    uint64_t pos = start, produced = 0;
    while (produced < cells) {
        const uint8_t control = c.U8(pos);
        if (!c.Ok()) return false;
        ++pos;
        const uint64_t words = (control & 0x80) ? 1 : (control & 0x7F);
        if (!c.Table(pos, words, 4)) return false;
        pos += 4 * words;
        produced += (control & 0x80) ? (control & 0x7F) + 1u : words;
    }
    auto* t = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
    t->name = layer->name;
    t->tileset = tileset;
    t->width = width;
    t->height = height;
    t->encoded = c.File().Base() + start;
    t->encodedBytes = static_cast<uint32_t>(pos - start);
    CLayerManager::AddBuiltElement(&room, layer, t);
    return true;
}

bool RoomReader::ReadTypeData(int32_t type, uint64_t at, CRoom& room, CLayer* layer)
{
    ChunkReader& c = m_chunk;
    switch (type) {
    case ROOM_LAYER_BACKGROUND: {
        if (!c.Table(at, 1, kBackgroundDataSize) || !m_budget.Take(c, 1, at)) return false;
        auto* b = LayerElement_TakeAs<CBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
        b->name = layer->name;
        b->data = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
        BackgroundLayerData& d = *b->data;
        const uint32_t colour = c.U32(at + 24);
        d = BackgroundLayerData{c.U32(at) != 0,     c.U32(at + 4) != 0, c.I32(at + 8),       c.U32(at + 12) != 0,
                                c.U32(at + 16) != 0, 1.0f,              1.0f,                c.U32(at + 20) != 0,
                                Blend(colour),       Alpha(colour),     Finite(c, at + 28),      Finite(c, at + 32),
                                c.I32(at + 36)};
        CLayerManager::AddBuiltElement(&room, layer, b);
        return true;
    }
    case ROOM_LAYER_INSTANCES: {
        const uint32_t count = c.U32(at);
        if (!c.Ok() || !c.Table(at + 4, count, 4) || !m_budget.Take(c, count, at)) return false;
        for (uint32_t k = 0; k < count; ++k) {
            auto* e = LayerElement_TakeAs<CInstanceElement>(LAYER_ELEMENT_INSTANCE);
            e->instanceId = c.I32(at + 4 + 4ull * k);
            CLayerManager::AddBuiltElement(&room, layer, e);
        }
        return true;
    }
    case ROOM_LAYER_ASSETS: return ReadAssets(at, room, layer);
    case ROOM_LAYER_TILEMAP: return ReadTilemap(at, room, layer);
    default: return true; // effect layers and unknown types have no elements
    }
}

bool RoomReader::ReadLayer(uint32_t at, CRoom& room)
{
    ChunkReader& c = m_chunk;
    if (!c.Table(at, 1, kLayerHeaderSize)) return false;
    RoomLayerHeader h;
    h.name = c.Text(c.U32(at));
    h.id = c.I32(at + 4);
    h.type = c.I32(at + 8);
    h.depth = c.I32(at + 12);
    h.x = Finite(c, at + 16);
    h.y = Finite(c, at + 20);
    h.hspeed = Finite(c, at + 24);
    h.vspeed = Finite(c, at + 28);
    h.visible = c.U32(at + 32) != 0;
    h.effectEnabled = c.U32(at + 36) != 0;
    h.effectType = c.Text(c.U32(at + 40));
    const uint32_t count = c.U32(at + 44);
    if (!c.Ok() || !c.Table(uint64_t(at) + kLayerHeaderSize, count, 12)) return false;
    ManagedVector<RoomEffectParam> params;
    params.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t p = uint64_t(at) + kLayerHeaderSize + 12ull * k;
        RoomEffectParam param{c.I32(p), c.Text(c.U32(p + 4)), c.Text(c.U32(p + 8))};
        if (!c.Ok()) return false;
        params.push_back(param);
    }
    // A number parameter whose text is no number raises the typed-argument
    // error here, before the layer is made.
    CLayer* layer = CLayerManager::BuildLayer(&room, h, params.data(), static_cast<int32_t>(count));
    const bool ok = ReadTypeData(h.type, uint64_t(at) + kLayerHeaderSize + 12ull * count, room, layer);
    // Linked even when damaged, so the room frees what was built.
    CLayerManager::FinishBuiltLayer(&room, layer);
    return ok && c.Ok();
}

bool RoomReader::ReadLayers(uint32_t list, CRoom& room)
{
    ChunkReader& c = m_chunk;
    const uint32_t count = ListCount(c, list);
    if (!c.Ok() || !m_budget.Take(c, count, list)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadLayer(ListEntry(c, list, i), room)) return false;
    return c.Ok();
}

// One room record into a template; false (with the chunk's failure) when damaged.
bool RoomReader::ReadRoom(uint32_t at, CRoom& room, const char*& name)
{
    ChunkReader& c = m_chunk;
    const bool physics = g_GameHeader.version > 5;
    if (!c.Table(at, 1, physics ? kRecordSizeWithPhysics : kRecordSize)) return false;
    name = c.Text(c.U32(at));
    const char* caption = c.Text(c.U32(at + 4));
    room.width = c.I32(at + 8);
    room.height = c.I32(at + 12);
    room.speed = c.I32(at + 16);
    room.persistent = c.U32(at + 20) != 0;
    room.colour = c.U32(at + 24);
    room.showColour = c.U32(at + 28) != 0;
    const int32_t creationCode = c.I32(at + 32);
    const uint32_t flags = c.U32(at + 36);
    const int16_t recordVersion = static_cast<int16_t>(flags >> 16);
    room.viewsEnabled = (flags & 1) != 0;
    room.clearViewportBackground = (flags & 2) != 0;
    room.clearDisplayBuffer = (flags & 4) == 0;
    room.hasRecord = true;
    room.recordSpeed = room.speed;
    if (!c.Ok()) return false;
    if (caption) room.caption = RefString_New(caption);

    // Lists no room of this format holds: reported, and the load goes on.
    if (ListCount(c, c.U32(at + 40)) != 0) ReportUnreadList("Background found");
    if (!ReadViews(c.U32(at + 44), room, name)) return false;
    if (!ReadInstances(c.U32(at + 48), room)) return false;
    if (ListCount(c, c.U32(at + 52)) != 0) ReportUnreadList("Room tiles found\n");
    if (physics) {
        room.hasPhysicsWorld = c.U32(at + 56) != 0;
        room.gravityX = Truncate(Finite(c, at + 76));
        room.gravityY = Truncate(Finite(c, at + 80));
        room.pixelToMetre = Finite(c, at + 84);
    }
    if (recordVersion >= 2) {
        if (!c.Table(at, 1, kRecordSizeWithLayers)) return false;
        if (!ReadLayers(c.U32(at + 88), room)) return false;
    }
    if (recordVersion >= 3) {
        if (!c.Table(at, 1, kRecordSizeWithSequences)) return false;
        const uint32_t count = c.U32(uint64_t(at) + 92);
        if (!c.Ok() || !c.Table(uint64_t(at) + 96, count, 4) || !m_budget.Take(c, count, at)) return false;
        if (count > 0) {
            ManagedVector<int32_t> list(count);
            for (uint32_t k = 0; k < count; ++k) list[k] = c.I32(uint64_t(at) + 96 + 4ull * k);
            SequenceService_Get().addRoomSequences(&room, list.data(), static_cast<int32_t>(count));
        }
    }
    if (!c.Ok()) return false;
    room.creationCode = CodePosition(creationCode);
    return true;
}

// The cameras a room that failed to load made for its views.
void DropViewCameras(CRoom& room)
{
    for (CRoomView& v : room.views) {
        CCameraManager::DestroyCamera(v.cameraId);
        v.cameraId = -1;
    }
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
    Budget budget{chunk.File().Size()};
    RoomReader reader(chunk, budget);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = chunk.U32(body + 4 + 4ull * i);
        if (at == 0) continue; // an empty slot
        if (!budget.Take(chunk, 1, body + 4 + 4ull * i)) break;
        auto* room = new CRoom();
        const char* name = nullptr;
        bool read = false;
        try {
            read = reader.ReadRoom(at, *room, name);
        } catch (...) { // a reported script error ends the load: the room goes
            DropViewCameras(*room);
            delete room;
            throw;
        }
        if (!read) {
            DropViewCameras(*room);
            delete room;
            LoadGame_Error("ROOM: room %u is damaged", i);
            return false;
        }
        Room_SetTemplate(static_cast<int32_t>(i), room, name);
    }
    CCameraManager::SettleAfterLoad();
    return chunk.Ok();
}

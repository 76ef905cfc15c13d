// Where a room's layers come from: the layer records of the ROOM chunk (read
// and checked by the runner's chunk reader, built here), the layer records of
// a saved game, and another room (a room copy).
//
// Invariants:
// - A room built from data holds its elements in the reverse order of the
//   data, the asset kinds as texts, particle systems, sequences, sprites,
//   tiles; nothing of it is realised; its names, texts and encoded tilemap
//   cells stay inside the data file.
// - A copy keeps the source's layer and element ids and shares only texts
//   that live in the data file; every other text and cell array is its own.
// - Main thread only.
#pragma once

#include <cstdint>

class CRoom;
class IBuffer;
struct CLayer;
struct CLayerElement;

// One layer record's header as the data file gives it (texts inside the file).
struct RoomLayerHeader {
    const char* name;
    int32_t id;
    int32_t type; // 1 background, 2 instances, 3 assets, 4 tilemap, 6 effect
    int32_t depth;
    float x, y, hspeed, vspeed;
    bool visible;
    bool effectEnabled;
    const char* effectType; // null: no effect
};
// One effect parameter: value type 0 number, 1 colour, 2 texture; the value as text.
struct RoomEffectParam {
    int32_t type;
    const char* name;
    const char* value;
};
// Layer record types.
constexpr int32_t ROOM_LAYER_BACKGROUND = 1;
constexpr int32_t ROOM_LAYER_INSTANCES = 2;
constexpr int32_t ROOM_LAYER_ASSETS = 3;
constexpr int32_t ROOM_LAYER_TILEMAP = 4;
constexpr int32_t ROOM_LAYER_EFFECT = 6;

namespace CLayerManager
{
// Building from room data (the pools are set up first): a layer from its
// header and effect parameters (not linked yet); each element of its type
// data, filled by the reader, is added with the next element id in front of
// the earlier ones; then the layer is linked in depth order and mapped, and
// the highest loaded layer id rises to its id.
CLayer* BuildLayer(CRoom* room, const RoomLayerHeader& header, const RoomEffectParam* params, int32_t count);
void AddBuiltElement(CRoom* room, CLayer* layer, CLayerElement* element);
void FinishBuiltLayer(CRoom* room, CLayer* layer);

// Reads one saved layer record and adds the layer (to the room when given);
// false when the record is cut short or impossible (what was read so far stays).
bool ReadLayerFromBuffer(CRoom* room, IBuffer* buffer);
// Replaces every layer of the destination by a copy of the source's layers.
void CopyLayers(CRoom* destination, const CRoom* source);
} // namespace CLayerManager

// Writes a layer's saved record (see CLayerManager::ReadLayerFromBuffer).
void Layer_Save(const CLayer* layer, IBuffer* buffer);

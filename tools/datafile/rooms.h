// Builder of the room chunk ROOM: a list of room records, each with its view
// list, its instance list (the 48-byte instance records), from record version
// 2 its layer list (every layer type: backgrounds, instances, assets,
// tilemaps with run-length-encoded cells, effects with their parameters) and
// from version 3 its sequence list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

// A view record (56 bytes).
struct RoomViewDesc {
    bool visible = false;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t borderX = 32, borderY = 32, speedX = -1, speedY = -1;
    int32_t object = -1;
};

// An instance the room places (48 bytes). Code fields are code ids, -1 none.
struct RoomInstanceDesc {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 0;
    int32_t creationCode = -1;
    float scaleX = 1, scaleY = 1, imageSpeed = 1;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
    int32_t preCreationCode = -1;
};

// An effect parameter: type 0 number, 1 colour, 2 texture; the value as text.
struct RoomEffectParamDesc {
    int32_t type = 0;
    OptText name{};
    OptText value{};
};

// The type data of a background layer (40 bytes).
struct RoomBackgroundDesc {
    bool visible = true, foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false, stretch = false;
    uint32_t colour = 0xFFFFFFFF; // blend low 24 bits, alpha top byte
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
};

// Asset records of an asset layer.
struct RoomTileDesc { // 48 bytes
    int32_t x = 0, y = 0, sprite = -1, left = 0, top = 0, width = 16, height = 16, depth = 0, tileId = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
};
struct RoomSpriteDesc { // 44 bytes
    OptText name{};
    int32_t sprite = -1, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float imageSpeed = 1;
    int32_t speedType = 0;
    float imageIndex = 0, angle = 0;
};
struct RoomSequenceDesc { // 44 bytes
    OptText name{};
    int32_t sequence = -1, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float speed = 1;
    int32_t speedType = 0;
    float head = 0, angle = 0;
};
struct RoomParticleDesc { // 32 bytes
    OptText name{};
    int32_t asset = -1, x = 0, y = 0;
    float xscale = 1, yscale = 1;
    uint32_t colour = 0xFFFFFFFF;
    float angle = 0;
};
struct RoomTextDesc { // 68 bytes
    OptText name{};
    int32_t x = 0, y = 0, font = -1;
    float xscale = 1, yscale = 1, angle = 0;
    uint32_t colour = 0xFFFFFFFF;
    float xorigin = 0, yorigin = 0;
    OptText text{};
    int32_t alignment = 0;
    float charSpacing = 0, lineSpacing = 0, frameWidth = -1, frameHeight = -1;
    bool wrap = false;
};

// The type data of a tilemap layer: its size and its cells, encoded.
struct RoomTilemapDesc {
    int32_t tileset = -1;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> encoded{}; // see Tilemap_Encode
};

// A layer record (record version 2 and above).
struct RoomLayerDesc {
    OptText name{};
    int32_t id = 0;
    int32_t type = 2; // 1 background, 2 instances, 3 assets, 4 tilemap, 6 effect
    int32_t depth = 0;
    std::vector<int32_t> instances{}; // an instance layer's instance ids
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool effectEnabled = true;
    OptText effectType{};
    std::vector<RoomEffectParamDesc> params{};
    RoomBackgroundDesc background{};
    std::vector<RoomTileDesc> tiles{};
    std::vector<RoomSpriteDesc> sprites{};
    std::vector<RoomSequenceDesc> sequences{};
    std::vector<RoomParticleDesc> particles{};
    std::vector<RoomTextDesc> texts{};
    RoomTilemapDesc tilemap{};
};

struct RoomDesc {
    OptText name{};
    OptText caption{};
    int32_t width = 640, height = 480, speed = 30;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    int32_t creationCode = -1;      // code id, -1 none
    uint32_t flags = 0;             // bit 0 views, bit 1 clear viewport, bit 2 keep the display buffer
    int16_t recordVersion = 1;      // the upper 16 bits of the flags word
    std::vector<RoomViewDesc> views{};
    std::vector<RoomInstanceDesc> instances{};
    std::vector<RoomLayerDesc> layers{}; // written from record version 2
    std::vector<int32_t> sequences{};    // written from record version 3
    uint32_t backgrounds = 0;       // entries of the background list (each a 0 offset)
    uint32_t tiles = 0;             // entries of the legacy tile list (each a 0 offset)
    bool physicsWorld = false;      // the physics fields (read from format version 6)
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
};

struct RoomLabels {
    Label body{};
    std::vector<Label> records{};   // invalid for absent rooms
    std::vector<Label> instanceLists{}; // each room's instance list (count word)
    std::vector<std::vector<Label>> layers{}; // each room's layer records
    std::vector<std::vector<Label>> typeData{}; // each layer's type data
};

// Absent rooms write the offset 0.
RoomLabels AddRoom(Writer& w, const std::vector<std::optional<RoomDesc>>& rooms);

// Run-length encodes tilemap cells: a run of 2 or more equal words as a
// control byte 0x80 | (n - 1) and the word, other words as literal runs (a
// control byte n, then n words).
std::vector<uint8_t> Tilemap_Encode(const std::vector<uint32_t>& cells);

} // namespace DataFile

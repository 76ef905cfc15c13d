// Builder of the room chunk ROOM: a list of room records, each with its view
// list and its instance list (the 48-byte instance records).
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

// A layer record (record version 2 and above): the header with no effect
// parameters; an instance layer (type 2) lists the ids of its instances.
struct RoomLayerDesc {
    OptText name{};
    int32_t id = 0;
    int32_t type = 2;
    int32_t depth = 0;
    std::vector<int32_t> instances{};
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
    uint32_t backgrounds = 0;       // entries of the background list (each a 0 offset)
    uint32_t tiles = 0;             // entries of the legacy tile list (each a 0 offset)
    bool physicsWorld = false;      // the physics fields (read from format version 6)
    float gravityX = 0, gravityY = 10, pixelsToMetres = 0.1f;
};

struct RoomLabels {
    Label body{};
    std::vector<Label> records{};   // invalid for absent rooms
    std::vector<Label> instanceLists{}; // each room's instance list (count word)
};

// Absent rooms write the offset 0.
RoomLabels AddRoom(Writer& w, const std::vector<std::optional<RoomDesc>>& rooms);

} // namespace DataFile

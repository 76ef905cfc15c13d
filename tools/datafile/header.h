// Builders of the game header (GEN8, also under the tags GEN7 and GENL) and of
// the feature list FEAT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"

namespace DataFile {

// The game header. Fields that the layout of `version` lacks are not written.
struct Gen8Desc {
    std::string tag = "GEN8";
    uint8_t debug = 0;                // byte 0
    uint8_t version = 17;             // byte 1: the format version V
    OptText overlayName{};              // 4: shown after the version by the overlay
    OptText configName{};               // 8: absent means "Default"
    uint32_t lastInstanceId = 100000; // 12
    uint32_t lastTileId = 10000000;   // 16
    uint32_t gameId = 0;              // 20
    OptText projectName = "Game";     // 40
    uint32_t windowWidth = 800;       // 60, V >= 8
    uint32_t windowHeight = 480;      // 64, V >= 8
    uint32_t infoFlags = 2;           // 68, V >= 8
    OptText displayName{};              // 100, V >= 10
    uint64_t optionFlags = ~0ull;     // 112, V >= 12
    std::vector<int32_t> roomOrder{};   // count + indices at RoomOrderOffset(V)
    float gameSpeed = 60.0f;          // V >= 14: 40 bytes after the room order
};

struct Gen8Labels {
    Label body{};
    Label roomOrder{}; // the room-order count
    Label gameSpeed{}; // invalid below V 14
};

// Body offset of the room-order count for format version `version`.
uint32_t Gen8_RoomOrderOffset(uint8_t version);
// Appends the header chunk and sets the writer's version to desc.version.
Gen8Labels AddGen8(Writer& w, const Gen8Desc& desc = {});

// FEAT: a count, then one string reference per feature name.
Label AddFeat(Writer& w, const std::vector<std::string>& features);

} // namespace DataFile

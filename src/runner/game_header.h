// The game header (GEN8, also GEN7 and GENL for the header pass), the string
// table STRG and the feature list FEAT.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"

class ChunkReader;

// What the header says, for the parts of the runtime that read it.
// Invariant: texts are owned copies, or point into the game data block
// (string table, features) and live as long as it.
struct GameHeader {
    uint32_t headerOffset = 0; // file offset of the header body; 0 before a header was read
    uint8_t debug = 0;
    uint8_t version = 0;
    bool newLayouts = false; // version 15 and above: the newer FUNC, VARI and CODE layouts
    char* configName = nullptr;  // "Default" when the file has none
    char* projectName = nullptr;
    char* displayName = nullptr; // version 10 and above; null when none
    uint32_t gameId = 0;
    uint8_t gameIdExtra[16] = {};
    bool infoFlag16 = false;
    uint64_t optionFlags = ~0ull; // every bit set below version 12
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t infoFlags = 2;
    int32_t initialWindowWidth = 800;
    int32_t initialWindowHeight = 480;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    ManagedVector<int32_t> roomOrder;
    float gameSpeed = 0.0f; // version 14 and above; 0 when not given
    ManagedVector<const char*> strings;  // STRG, by index
    ManagedVector<const char*> features; // FEAT
};
extern GameHeader g_GameHeader;

// The game speeds a header may set: whole frame periods from one second down
// to one microsecond.
constexpr float kMinGameSpeed = 1.0f;
constexpr float kMaxGameSpeed = 1000000.0f;
// A header's game speed brought into that range (NaN and negative speeds to
// 0, no target), reporting on the debug console when it changed.
float GEN8_ClampGameSpeed(float speed);
// Body offset of the room-order count for a format version.
uint32_t GEN8_RoomOrderOffset(uint8_t version);
// The header pass's reading of the header.
bool GEN8_ReadHeader(ChunkReader& chunk);
// The room order of a GEN8 record: a count and that many room indices at the
// place its format version gives. False, nothing changed, when it is not whole.
bool Room_LoadOrder(ChunkReader& chunk);
// The chunk pass's reading: ids, window, room order, game speed.
bool GEN8_Load(ChunkReader& chunk);
// STRG: a count, then the offsets of the string constants.
bool STRG_Load(ChunkReader& chunk);
// FEAT: a count, then string references to feature names.
bool FEAT_Load(ChunkReader& chunk);
// Back to the state before any header was read.
void GameHeader_Reset();

// Header values read by start-up and the platform shell.
int32_t Game_WindowWidth();
int32_t Game_WindowHeight();
// The project and display names of the header ("" until a header gave one).
const char* Game_ProjectName();
const char* Game_DisplayName();
void Game_ClearProjectName();

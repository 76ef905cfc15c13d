// Rollback players: who each player of a session is (a record made when the
// game is created, its status changed by session events) and the struct
// rollback_get_info gives scripts.
//
// Invariant: main thread only; the records live in the front and go with its reset.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/value.h"
#include "rollback/backend.h"

struct CLayer;

struct RollbackPlayerInfo {
    std::string name;
    std::string avatarUrl;
    // The avatar's sprite: a default one made through the sprite service (-1 without sprites).
    int32_t avatarSprite = -1;
    std::string status;
    bool guest = false;
    std::string userId;
};

// A player's preferences: one value in the stand-alone value encoding of the
// save-state format, at most kRollbackPrefsMaxBytes; not valid holds nothing.
struct RollbackPrefs {
    uint32_t size = 0;
    bool valid = false;
    std::array<uint8_t, kRollbackPrefsMaxBytes> data{};
};

// Encodes a value into prefs; false, with "Player preferences take %d bytes;
// at most 800 fit." reported and prefs unchanged, when it does not fit.
bool Rollback_EncodePrefs(const RValue* value, RollbackPrefs& prefs);
// The value a valid record holds into out (undefined when it holds none or is malformed).
void Rollback_DecodePrefs(const RollbackPrefs& prefs, RValue* out);

// The record of a player taking part: "player <n>", "JOINED", empty url and user id.
void Rollback_AddPlayerInfo(int32_t player, bool guest);
// Sets the status of an existing record (a player without one is left alone).
void Rollback_SetPlayerStatus(int32_t player, const char* status);
// A new struct of the player's identity into out (reports a player out of range).
void Rollback_GetPlayerInfo(int32_t player, RValue* out);
// The player object of every player taking part, on the player layer
// ("Instances" when none is named) of the current room; a room without that
// layer is reported, player object or not.
void Rollback_CreatePlayerObjects();
// One player's object at (0, 0) on the layer, its identity variables set
// before its PreCreate and Create events; an object that is not managed is
// reported as soon as it is made.
void Rollback_CreatePlayerObject(CLayer* layer, int32_t player);

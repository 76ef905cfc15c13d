/*
 * Keeps the identity and preferences of a session's players and turns them into script values and
 * player objects. Records are added to the front when a game is created; Rollback_GetPlayerInfo
 * and Rollback_CreatePlayerObject read them through the same two helpers, so a struct and an
 * instance carry the same identity members. Preferences travel as encoded bytes and are decoded
 * again whenever a script needs the value. Creating objects needs entries in the front's
 * playerInstances, which say who takes part.
 */
#include "rollback/rollback_player.h"

#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/ibuffer.h"
#include "core/object.h"
#include "platform/console.h"
#include "rollback/rollback_session.h"
#include "rollback/state_reader.h"
#include "rollback/state_writer.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/object_table.h"
#include "runner/sprite_service.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// The name of a player: its record's, else a local session's "local player <n>"
// (false, reported, for a networked session without a record).
bool PlayerName(int32_t player, std::string& name)
{
    const RollbackFront& front = Rollback_Front();
    const auto it = front.playerInfos.find(player);
    if (it != front.playerInfos.end()) {
        name = it->second.name;
        return true;
    }
    // Only a networked session can lack a record; a local one names the player.
    if (front.playerCount != 1 && front.sessionType != kSessionSyncTest) {
        Runtime_ReportError("Failed to get user info for player_id %d.", player);
        return false;
    }
    name = "local player " + std::to_string(player);
    return true;
}

// The identity members of a record (none without a record).
void AddIdentity(VVObjectBase* s, int32_t player)
{
    const RollbackFront& front = Rollback_Front();
    const auto it = front.playerInfos.find(player);
    if (it == front.playerInfos.end()) return;
    const RollbackPlayerInfo& info = it->second;
    s->AddString("player_avatar_url", info.avatarUrl.c_str());
    s->AddInt("player_avatar_sprite", info.avatarSprite);
    s->AddString("player_type", info.guest ? "Guest" : "User");
    s->AddString("player_user_id", info.userId.c_str());
}

} // namespace

bool Rollback_EncodePrefs(const RValue* value, RollbackPrefs& prefs)
{
    // The buffer grows, so a value of any length can be written and its true size reported. The
    // limit is tested only afterwards, and prefs is touched only once the value is known to fit.
    IBuffer buffer(0, BUFFER_GROW, 1);
    RollbackStateWriter writer(nullptr, 0);
    writer.WriteValue(&buffer, nullptr, value);
    const int64_t size = buffer.position;
    if (size > kRollbackPrefsMaxBytes) {
        Runtime_ReportError("Player preferences take %d bytes; at most %d fit.", static_cast<int32_t>(size),
                            kRollbackPrefsMaxBytes);
        return false;
    }
    prefs.size = static_cast<uint32_t>(size);
    prefs.valid = true;
    // Clearing the whole array first leaves no bytes of an earlier, longer value behind the new
    // one.
    prefs.data.fill(0);
    if (size > 0) std::memcpy(prefs.data.data(), buffer.data, static_cast<size_t>(size));
    return true;
}

void Rollback_DecodePrefs(const RollbackPrefs& prefs, RValue* out)
{
    // Set before any check, so an early return still hands the caller a defined value to read and
    // free.
    RValue_InitUndefined(out);
    if (!prefs.valid || prefs.size == 0 || prefs.size > prefs.data.size()) return;
    // A copy: the buffer reads through a non-const pointer.
    std::array<uint8_t, kRollbackPrefsMaxBytes> copy = prefs.data;
    IBuffer buffer(copy.data(), static_cast<int32_t>(prefs.size), BUFFER_FIXED, 1, false);
    // The bytes were in place before the buffer was laid over them, so all of them are marked as
    // used for the reader.
    buffer.usedSize = buffer.size;
    RollbackStateReader reader(nullptr, 0);
    reader.ReadValue(&buffer, nullptr, nullptr, out); // undefined (reported) when malformed
}

void Rollback_AddPlayerInfo(int32_t player, bool guest)
{
    RollbackPlayerInfo& info = Rollback_Front().playerInfos[player];
    // The map hands back an existing record if there is one; this assignment clears it, so no url,
    // user id or status of an earlier use survives.
    info = RollbackPlayerInfo{};
    info.name = "player " + std::to_string(player);
    info.status = "JOINED";
    info.guest = guest;
    info.avatarSprite = SpriteService_Get().makeDefaultAvatar();
}

void Rollback_SetPlayerStatus(int32_t player, const char* status)
{
    auto& infos = Rollback_Front().playerInfos;
    auto it = infos.find(player);
    // A null status is stored as empty text, because a std::string cannot be assigned a null
    // pointer.
    if (it != infos.end()) it->second.status = status ? status : "";
}

void Rollback_GetPlayerInfo(int32_t player, RValue* out)
{
    RValue_NewStruct(out);
    const RollbackFront& front = Rollback_Front();
    // Valid ids run from 0 to playerCount - 1: with two players 2 is refused, and with a count of
    // 0 every id is. The caller then keeps the empty struct made above.
    if (player < 0 || player >= front.playerCount) {
        Runtime_ReportError("Info player_id %d is out of range.", player);
        return;
    }
    // A name that cannot be found is reported; the rest goes on without it.
    std::string name;
    if (PlayerName(player, name)) out->obj->AddString("player_name", name.c_str());
    AddIdentity(out->obj, player);
}

void Rollback_CreatePlayerObjects()
{
    RollbackFront& front = Rollback_Front();
    g_DebugConsole.Output("Creating %d player objects in room.\n", static_cast<int32_t>(front.playerInstances.size()));
    const char* name = front.playerLayer.empty() ? "Instances" : front.playerLayer.c_str();
    CRoom* room = Room_Current();
    CLayer* layer = room ? CLayerManager::GetLayerFromName(room, name) : nullptr;
    if (!layer) {
        Runtime_ReportError("Could not get the layer to create players. You should pass layer name to the "
                            "rollback_define_player function or create Instances layer.");
        return;
    }
    // Keys first: creating an object writes its entry.
    std::vector<int32_t> players;
    for (const auto& [player, id] : front.playerInstances) players.push_back(player);
    for (int32_t player : players) Rollback_CreatePlayerObject(layer, player);
}

void Rollback_CreatePlayerObject(CLayer* layer, int32_t player)
{
    RollbackFront& front = Rollback_Front();
    g_DebugConsole.Output("Creating player object for player %d.\n", player);
    // -1 means that no player object was defined, so the game is left to make its own; the
    // player's entry in playerInstances stays as it is.
    if (front.playerObject == -1) {
        g_DebugConsole.Output("If player objects are created manually, make sure they are managed or multiplayer "
                              "may not work correctly.\n");
        return;
    }
    if (!Object_Exists(front.playerObject)) {
        g_DebugConsole.Output("Could not find the provided player object: %d.\n", front.playerObject);
        return;
    }
    CRoom* room = Room_Current();
    CInstance* inst = room && layer ? room->CreateInstanceOnLayer(0, 0, layer, front.playerObject) : nullptr;
    // Without a room, a layer or a new instance, the entry keeps its old value, which is -1 for a
    // player whose object was never made.
    if (!inst) return;
    // The object is made, then refused: the report ends the creation here.
    if (!(inst->instanceFlags & INSTANCE_FLAG_MANAGED))
        Runtime_ReportError("Player objects must be managed when running multiplayer games.");
    // Recorded before the events below run, so that code in them, and a later disconnect, can find
    // the instance by its player.
    front.playerInstances[player] = inst->id;
    std::string name;
    if (PlayerName(player, name)) inst->AddString("player_name", name.c_str());
    inst->AddInt("player_id", player);
    inst->AddBool("player_local", player == front.localPlayer);
    AddIdentity(inst, player);
    RValue prefs{};
    RValue_InitUndefined(&prefs);
    // A player without stored preferences still gets the player_prefs variable, holding undefined,
    // so scripts can read it without testing that it exists.
    if (const auto it = front.playerPrefs.find(player); it != front.playerPrefs.end())
        Rollback_DecodePrefs(it->second, &prefs);
    inst->AddRValue("player_prefs", &prefs);
    RValue_FreeIfRef(&prefs);
    PerformEventSafe(inst, inst, EVENT_PRECREATE, 0);
    // The active flag is set between the two events, so Create code runs on an instance that is
    // already active.
    inst->instanceFlags |= INSTANCE_FLAG_ACTIVE;
    PerformEventSafe(inst, inst, EVENT_CREATE, 0);
}

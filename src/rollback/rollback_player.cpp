#include "rollback/rollback_player.h"

#include "core/error.h"
#include "core/object.h"
#include "rollback/rollback_session.h"

void Rollback_AddPlayerInfo(int32_t player, bool guest)
{
    RollbackPlayerInfo& info = Rollback_Front().playerInfos[player];
    info = RollbackPlayerInfo{};
    info.name = "player " + std::to_string(player);
    info.status = "JOINED";
    info.guest = guest;
}

void Rollback_SetPlayerStatus(int32_t player, const char* status)
{
    auto& infos = Rollback_Front().playerInfos;
    auto it = infos.find(player);
    if (it != infos.end()) it->second.status = status ? status : "";
}

void Rollback_GetPlayerInfo(int32_t player, RValue* out)
{
    RValue_NewStruct(out);
    const RollbackFront& front = Rollback_Front();
    if (player < 0 || player >= front.playerCount) {
        Runtime_ReportError("Info player_id %d is out of range.", player);
        return;
    }
    VVObjectBase* s = out->obj;
    const auto it = front.playerInfos.find(player);
    if (it == front.playerInfos.end()) {
        // Only a networked session can lack a record; a local one names the player.
        if (front.playerCount != 1 && front.sessionType != kSessionSyncTest) {
            Runtime_ReportError("Failed to get user info for player_id %d.", player);
            return;
        }
        s->AddString("player_name", ("local player " + std::to_string(player)).c_str());
        return;
    }
    const RollbackPlayerInfo& info = it->second;
    s->AddString("player_name", info.name.c_str());
    s->AddString("player_avatar_url", info.avatarUrl.c_str());
    s->AddInt("player_avatar_sprite", info.avatarSprite);
    s->AddString("player_type", info.guest ? "Guest" : "User");
    s->AddString("player_user_id", info.userId.c_str());
}

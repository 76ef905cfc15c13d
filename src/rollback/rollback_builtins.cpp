#include "rollback/rollback_builtins.h"

#include "builtins/argpad.h"
#include "builtins/random.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/console.h"
#include "rollback/managed_mode.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_player.h"
#include "rollback/rollback_session.h"
#include "world/instance.h"

namespace
{

// The refusal of a definition once a game is created; true when refused.
bool RefusedOnceCreated(const char* name)
{
    if (!Rollback_Front().gameCreated) return false;
    Runtime_ReportError("%s must be called before rollback_create_game and rollback_join_game.", name);
    return true;
}

void Created(CInstance* self)
{
    Rollback_SetGameManaged(true);
    Rollback_Front().gameCreated = true;
    Random_SeedReadOnly = true;
    if (self && !(self->instanceFlags & INSTANCE_FLAG_MANAGED))
        g_DebugConsole.Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
}

// rollback_get_input and rollback_get_info: once running, the struct of the
// player named by the argument, else by the calling instance's player_id.
void PlayerStruct(RValue& result, CInstance* self, int argc, RValue* args, const char* what,
                  void (*read)(int32_t player, RValue* out))
{
    if (!Rollback_Front().running)
        return Runtime_ReportError("Do not read player %s before the game has started. Call to rollback_get_%s().",
                                   what, what);
    int32_t player = 0;
    RValue* id = self ? self->FindMemberByName("player_id") : nullptr;
    if (argc > 0) {
        player = Arg_GetInt32(args, 0);
    } else if (id && RValue_Kind(id) != RV_UNSET) {
        const double d = RValue_AsReal(id);
        player = d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : 0;
    } else {
        Runtime_ReportError("Could not find player_id on this instance, you need to pass it in to rollback_get_%s().",
                            what);
    }
    RValue_FreeIfRef(&result);
    read(player, &result);
}

bool GetCurrentFrame(CInstance*, int32_t, RValue* out)
{
    RValue_InitInt64(out, Rollback_Front().currentFrame);
    return true;
}
bool GetConfirmedFrame(CInstance*, int32_t, RValue* out)
{
    const RollbackFront& front = Rollback_Front();
    RValue_InitInt64(out, front.session && front.session->backend ? front.session->backend->GetConfirmedFrame() : -1);
    return true;
}
bool GetEventId(CInstance*, int32_t, RValue* out)
{
    RValue_InitInt64(out, Rollback_Front().eventId);
    return true;
}
bool GetGameRunning(CInstance*, int32_t, RValue* out)
{
    RValue_InitBool(out, Rollback_Front().running);
    return true;
}

} // namespace

void F_RollbackCreateGame(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    (void)result;
    RollbackFront& front = Rollback_Front();
    Created(self);
    const int32_t players = Arg_GetInt32(a.get(), 0);
    front.playerCount = players;
    if (players < 1 || players > 4)
        return Runtime_ReportError("rollback_create_game, number of players set to %d but must be in the range 1 to 4.",
                                   players);
    const bool syncTest = argc < 2 || Arg_GetBool(a.get(), 1);
    if (!syncTest && players != 1) {
        front.sessionType = kSessionMultiplayer;
        return Runtime_ReportError("Multiplayer rollback is only supported in the tarniqu target.");
    }
    Rollback_CreateSession(syncTest ? kSessionSyncTest : kSessionSinglePlayer, players);
}

void F_RollbackJoinGame(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    RValue_InitBool(&result, false);
    Created(self);
    g_DebugConsole.Output("Warning: You can only join multiplayer games in the tarniqu target.\n");
}

void F_RollbackLeaveGame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Rollback_SetGameManaged(false);
    Rollback_EndGame();
}

void F_RollbackStartGame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    RollbackFront& front = Rollback_Front();
    if (front.session && front.session->backend && !front.running) front.session->backend->StartGame();
}

void F_RollbackSyncOnFrame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RollbackFront& front = Rollback_Front();
    RValue_InitBool(&result, front.session && front.session->backend &&
                                 front.session->backend->SyncOnFrame(0) == kRollbackOk);
}

void F_RollbackUseManualStart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (!RefusedOnceCreated("rollback_use_manual_start")) Rollback_Front().manualStart = true;
}

void F_RollbackUseRandomInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RollbackFront& front = Rollback_Front();
    front.randomInput = Arg_GetBool(a.get(), 0);
    if (front.session && front.session->backend) front.session->backend->SetRandomInput(front.randomInput);
}

void F_RollbackDefineInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    if (RefusedOnceCreated("rollback_define_input")) return;
    const RValue* v = a.get();
    if (RValue_Kind(v) == RV_OBJECT && v->obj) Rollback_DefineInputs(v->obj);
}

void F_RollbackGetInput(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlayerStruct(result, self, argc, args, "input", &Rollback_GetInputStruct);
}

void F_RollbackDefinePlayer(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RollbackFront& front = Rollback_Front();
    const int32_t object = Arg_GetInt32(a.get(), 0);
    // Once created, only the same object may be named again (its layer may change).
    if (object != front.playerObject && RefusedOnceCreated("rollback_define_player")) return;
    front.playerObject = object;
    if (argc > 1 && RValue_Kind(&a.get()[1]) == RV_STRING) front.playerLayer = Arg_GetString(a.get(), 1);
}

void F_RollbackGetInfo(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlayerStruct(result, self, argc, args, "info", &Rollback_GetPlayerInfo);
}

void Rollback_RegisterFunctions()
{
    Code_Function_Add("rollback_use_manual_start", F_RollbackUseManualStart, 0);
    Code_Function_Add("rollback_use_random_input", F_RollbackUseRandomInput, 1);
    Code_Function_Add("rollback_create_game", F_RollbackCreateGame, 1);
    Code_Function_Add("rollback_join_game", F_RollbackJoinGame, 1);
    Code_Function_Add("rollback_start_game", F_RollbackStartGame, 1);
    Code_Function_Add("rollback_leave_game", F_RollbackLeaveGame, 1);
    Code_Function_Add("rollback_sync_on_frame", F_RollbackSyncOnFrame, 1);
    Code_Function_Add("rollback_define_input", F_RollbackDefineInput, 1);
    Code_Function_Add("rollback_get_input", F_RollbackGetInput, -1);
    Code_Function_Add("rollback_define_player", F_RollbackDefinePlayer, -1);
    Code_Function_Add("rollback_get_info", F_RollbackGetInfo, -1);
    Variable_BuiltIn_Register("rollback_current_frame", &GetCurrentFrame, nullptr);
    Variable_BuiltIn_Register("rollback_confirmed_frame", &GetConfirmedFrame, nullptr);
    Variable_BuiltIn_Register("rollback_event_id", &GetEventId, nullptr);
    Variable_BuiltIn_Register("rollback_game_running", &GetGameRunning, nullptr);
}

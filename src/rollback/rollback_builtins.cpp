/*
 * Turns script calls into changes of the one shared RollbackFront and into calls on its session.
 * Definitions and switches are stored in the front, creating a game marks it as created, chooses a
 * session type, makes sure inputs are defined and builds the session, and starting hands over to
 * that session. Several definitions are refused from creation on, and the player structs are
 * refused until the game runs. Settings such as the input delay are stored and also passed to a
 * live session. The builtin variables are getters over the same front.
 */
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
    // Created sets this flag before the creating call checks its arguments, so a creation that
    // ends in an error closes the definitions too.
    if (!Rollback_Front().gameCreated) return false;
    Runtime_ReportError("%s must be called before rollback_create_game and rollback_join_game.", name);
    return true;
}

// The managed mode, the created flag and the refused seeding that creating
// and joining share.
void Created()
{
    Rollback_ManageGame(true);
    Rollback_Front().gameCreated = true;
    Random_SeedReadOnly = true;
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
    // The calling instance may be null, which leaves an explicit argument as the sole way to name
    // the player.
    RValue* id = self ? self->FindMemberByName("player_id") : nullptr;
    if (argc > 0) {
        player = Arg_GetInt32(args, 0);
    } else if (id && RValue_Kind(id) != RV_UNSET) {
        // The cast truncates toward zero, so the open bounds accept 2147483647.9 as 2147483647.
        // NaN fails both comparisons and gives player 0, as do values out of range, which could
        // not be cast with a defined result.
        const double d = RValue_AsReal(id);
        player = d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : 0;
    } else {
        Runtime_ReportError("Could not find player_id on this instance, you need to pass it in to rollback_get_%s().",
                            what);
    }
    // The old value is released first because the reader overwrites the result without freeing it;
    // Rollback_GetInputStruct, for one, begins by making a new struct there.
    RValue_FreeIfRef(&result);
    read(player, &result);
}

// The getters ignore the instance and the integer they are passed, so a variable reads the same
// from whichever instance asks.
bool GetCurrentFrame(CInstance*, int32_t, RValue* out)
{
    RValue_InitInt64(out, Rollback_Front().currentFrame);
    return true;
}
bool GetConfirmedFrame(CInstance*, int32_t, RValue* out)
{
    const RollbackFront& front = Rollback_Front();
    // Without a session there is no confirmed frame, and -1 stands for that.
    RValue_InitInt64(out, front.session ? front.session->GetConfirmedFrame() : -1);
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

// Marks the game as created before it looks at the arguments, so the managed mode and the refusal
// of later definitions hold even when the player count or the session type is then refused.
void F_RollbackCreateGame(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    (void)result;
    RollbackFront& front = Rollback_Front();
    Created();
    // This is a warning only; creation goes on from an unmanaged instance or with no instance at
    // all.
    if (self && !(self->instanceFlags & INSTANCE_FLAG_MANAGED))
        g_DebugConsole.Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    // A non-empty command line value replaces the stored host; an empty one leaves it alone.
    if (const std::string host = Rollback_GetCommandLineValue("api_env"); !host.empty()) front.apiHost = host;
    const int32_t players = Arg_GetInt32(a.get(), 0);
    front.playerCount = players;
    if (players < 1 || players > 4)
        return Runtime_ReportError("rollback_create_game, number of players set to %d but must be in the range 1 to 4.",
                                   players);
    // Leaving out the second argument means a sync test. With it, (2, true) is a sync test, (1,
    // false) a single-player session and (2, false) a multiplayer one.
    const bool syncTest = argc < 2 || Arg_GetBool(a.get(), 1);
    const RollbackSessionType type =
        syncTest ? kSessionSyncTest : players == 1 ? kSessionSinglePlayer : kSessionMultiplayer;
    front.sessionType = type;
    // The third argument is read as a text (a wrong kind is the usual
    // argument error) and has no further use.
    if (argc > 2) (void)Arg_GetString(a.get(), 2);
    // A refused multiplayer game keeps the default inputs it installed.
    Rollback_DefaultInputs();
    // The session type already says multiplayer here although no session is built. The preference
    // and chat functions test that type together with the connected flag, so they treat this state
    // as a game not yet connected.
    if (type == kSessionMultiplayer)
        return Runtime_ReportError("Multiplayer rollback is only supported in the tarniqu target.");
    Rollback_CreateSession(type, players);
}

// Answers false, yet passes through Created, so seeding and later definitions are refused just as
// after creating a game.
void F_RollbackJoinGame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_InitBool(&result, false);
    Created();
    g_DebugConsole.Output("Warning: You can only join multiplayer games in the tarniqu target.\n");
}

void F_RollbackLeaveGame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Managed mode goes off first, so ending the game runs with instances that no longer count as
    // managed.
    Rollback_ManageGame(false);
    Rollback_EndGame();
}

void F_RollbackStartGame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    RollbackFront& front = Rollback_Front();
    // Without a session, or once running, the call does nothing, so repeating it cannot start the
    // game twice.
    if (front.session && !front.running) front.session->StartGame();
}

void F_RollbackSyncOnFrame(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RollbackFront& front = Rollback_Front();
    // The session test comes first so that a null session is never called; the result is then
    // false.
    RValue_InitBool(&result, front.session && front.session->SyncOnFrame(0) == kRollbackOk);
}

void F_RollbackUseManualStart(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // This switch can be turned on but not off from here, and only before creation.
    if (!RefusedOnceCreated("rollback_use_manual_start")) Rollback_Front().manualStart = true;
}

void F_RollbackUseRandomInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RollbackFront& front = Rollback_Front();
    // Stored in the front and passed on at once when a session exists, so the call is accepted
    // before and after creation. The input frame delay and the extra latency follow the same
    // pattern.
    front.randomInput = Arg_GetBool(a.get(), 0);
    if (front.session) front.session->SetRandomInput(front.randomInput);
}

void F_RollbackDefineInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    // The refusal comes before the argument is resolved. When nothing resolves below, the earlier
    // definitions stay in force.
    if (RefusedOnceCreated("rollback_define_input")) return;
    // A struct, or an instance named by reference or id, as instance arguments are taken.
    if (VVObjectBase* definitions = RValue_ToInstance(a.get())) Rollback_DefineInputs(definitions);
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
    // A missing second argument, or one that is not a string, keeps the layer set before.
    if (argc > 1 && RValue_Kind(&a.get()[1]) == RV_STRING) front.playerLayer = Arg_GetString(a.get(), 1);
}

void F_RollbackGetInfo(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlayerStruct(result, self, argc, args, "info", &Rollback_GetPlayerInfo);
}

void F_RollbackDefineMockInput(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    if (RefusedOnceCreated("rollback_define_mock_input")) return;
    VVObjectBase* definitions = RValue_ToInstance(&a.get()[1]);
    if (!definitions) return;
    const double player = RValue_AsReal(a.get());
    // The player number is not checked against the player count. A mock for a player who does not
    // exist is stored but has no effect, because Rollback_GetInputStruct refuses that number
    // before it looks at the mocks.
    Rollback_DefineMockInputs(player > -2147483649.0 && player < 2147483648.0 ? static_cast<int32_t>(player) : 0,
                              definitions);
}

void F_RollbackDefineInputFrameDelay(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RollbackFront& front = Rollback_Front();
    front.inputFrameDelay = Arg_GetInt32(a.get(), 0);
    if (front.session) front.session->SetInputFrameDelay(front.inputFrameDelay);
}

void F_RollbackDefineExtraNetworkLatency(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RollbackFront& front = Rollback_Front();
    front.extraLatency = Arg_GetInt32(a.get(), 0);
    if (front.session) front.session->SetExtraLatency(front.extraLatency);
}

void F_RollbackUseLateJoin(RValue&, CInstance*, CInstance*, int, RValue*)
{
    if (!RefusedOnceCreated("rollback_use_late_join")) Rollback_Front().useLateJoin = true;
}

void F_RollbackUsePlayerPrefs(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (RefusedOnceCreated("rollback_use_player_prefs")) return;
    RollbackFront& front = Rollback_Front();
    // A value too long to encode is refused whole: the switch stays as it was.
    if (argc > 0 && !Rollback_EncodePrefs(&args[0], front.defaultPrefs)) return;
    // Both preference functions below refuse to work until this switch is on. Without an argument
    // only the switch changes and the stored defaults stay as they are.
    front.usePlayerPrefs = true;
}

void F_RollbackDisplayEvents(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Calling it without an argument turns the display on.
    Rollback_Front().displayEvents = argc < 1 || Arg_GetBool(args, 0);
}

void F_RollbackSetPlayerPrefs(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    RollbackFront& front = Rollback_Front();
    if (!front.usePlayerPrefs)
        return Runtime_ReportError("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    if (front.running)
        return Runtime_ReportError("rollback_set_player_prefs has to be called before rollback_start_game.");
    // Encoded into a local first, so a value that is refused leaves the stored preferences
    // untouched.
    RollbackPrefs prefs;
    if (!Rollback_EncodePrefs(a.get(), prefs)) return;
    // With no session, or with multiplayer not yet connected, nobody can take the preferences, so
    // they wait as the defaults. A sync test or single-player session takes them directly.
    if ((front.sessionType == kSessionMultiplayer && !front.connected) || !front.session) {
        front.defaultPrefs = prefs;
        return;
    }
    if (front.session->SetPlayerPrefs(prefs.data.data(), static_cast<int32_t>(prefs.size)) != kRollbackOk)
        Runtime_ReportError("rollback_set_player_prefs failed to set the preferences.");
}

void F_RollbackGetPlayerPrefs(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RollbackFront& front = Rollback_Front();
    if (!front.usePlayerPrefs)
        return Runtime_ReportError("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    // Without an argument the local player is meant.
    const int32_t player = argc > 0 ? Arg_GetInt32(args, 0) : front.localPlayer;
    RValue_FreeIfRef(&result);
    // Before a multiplayer game connects, the local player's preferences exist only as the
    // defaults, so they are answered from there. Otherwise the per-player table decides, and a
    // player missing from it, or with an invalid entry, gives undefined.
    if (front.sessionType == kSessionMultiplayer && !front.connected && player == front.localPlayer &&
        front.defaultPrefs.valid) {
        Rollback_DecodePrefs(front.defaultPrefs, &result);
        return;
    }
    const auto it = front.playerPrefs.find(player);
    if (it != front.playerPrefs.end() && it->second.valid) Rollback_DecodePrefs(it->second, &result);
    else RValue_InitUndefined(&result);
}

void F_RollbackChat(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    RollbackFront& front = Rollback_Front();
    // Only multiplayer has to be connected; the other session types pass whatever the flag says.
    if (front.sessionType == kSessionMultiplayer && !front.connected)
        return Runtime_ReportError("Could not call rollback_chat before fully connected to the game. Try waiting for "
                                   "the rollback_game_info event.");
    const char* text = Arg_GetString(a.get(), 0);
    // An omitted target is sent as -1.
    const int32_t target = argc > 1 ? Arg_GetInt32(a.get(), 1) : -1;
    // Forwarded, so that the chat event reaches scripts as a networked session's would.
    if (front.session && front.session->backend) front.session->backend->SendChat(text ? text : "", target);
}

namespace
{

bool GetEventParam(CInstance*, int32_t, RValue* out)
{
    // While there is no parameter, each read makes a new struct, so a member written into one is
    // not seen by the next read.
    VVObjectBase* param = Rollback_Front().eventParam;
    if (param) {
        RValue_InitObject(out, param);
    } else {
        RValue_NewStruct(out); // before any event: an empty parameter
    }
    return true;
}

bool GetApiServer(CInstance*, int32_t, RValue* out)
{
    // The command line is asked on each read and wins over the stored host, so it already counts
    // before a game is created.
    std::string host = Rollback_GetCommandLineValue("api_env");
    if (host.empty()) host = Rollback_Front().apiHost;
    // The scheme is added here, so the stored host and the command line value must come without
    // one.
    RValue_InitString(out, ("https://" + host).c_str());
    return true;
}

} // namespace

// Reached through the pointer that Rollback_Register hands to the builtin family. The error
// messages above repeat several of these names as text, so renaming an entry means changing its
// messages too.
void Rollback_RegisterFunctions()
{
    Code_Function_Add("rollback_define_input", F_RollbackDefineInput, 1);
    Code_Function_Add("rollback_define_mock_input", F_RollbackDefineMockInput, 1);
    Code_Function_Add("rollback_define_player", F_RollbackDefinePlayer, 1);
    Code_Function_Add("rollback_define_input_frame_delay", F_RollbackDefineInputFrameDelay, 1);
    Code_Function_Add("rollback_define_extra_network_latency", F_RollbackDefineExtraNetworkLatency, 1);
    Code_Function_Add("rollback_use_manual_start", F_RollbackUseManualStart, 0);
    Code_Function_Add("rollback_use_late_join", F_RollbackUseLateJoin, 0);
    Code_Function_Add("rollback_use_player_prefs", F_RollbackUsePlayerPrefs, 1);
    Code_Function_Add("rollback_use_random_input", F_RollbackUseRandomInput, 1);
    Code_Function_Add("rollback_display_events", F_RollbackDisplayEvents, 1);
    Code_Function_Add("rollback_create_game", F_RollbackCreateGame, 1);
    Code_Function_Add("rollback_join_game", F_RollbackJoinGame, 1);
    Code_Function_Add("rollback_start_game", F_RollbackStartGame, 1);
    Code_Function_Add("rollback_leave_game", F_RollbackLeaveGame, 1);
    Code_Function_Add("rollback_sync_on_frame", F_RollbackSyncOnFrame, 1);
    Code_Function_Add("rollback_get_input", F_RollbackGetInput, 1);
    Code_Function_Add("rollback_get_info", F_RollbackGetInfo, 1);
    Code_Function_Add("rollback_set_player_prefs", F_RollbackSetPlayerPrefs, 1);
    Code_Function_Add("rollback_get_player_prefs", F_RollbackGetPlayerPrefs, 1);
    Code_Function_Add("rollback_chat", F_RollbackChat, 2);
    Variable_BuiltIn_Register("rollback_current_frame", &GetCurrentFrame, nullptr);
    Variable_BuiltIn_Register("rollback_confirmed_frame", &GetConfirmedFrame, nullptr);
    Variable_BuiltIn_Register("rollback_event_id", &GetEventId, nullptr);
    Variable_BuiltIn_Register("rollback_event_param", &GetEventParam, nullptr);
    Variable_BuiltIn_Register("rollback_game_running", &GetGameRunning, nullptr);
    Variable_BuiltIn_Register("rollback_api_server", &GetApiServer, nullptr);
}

/*
 * Gives scripts their room, game and timing functions. The F_ wrappers unpack script arguments and
 * pass the request to the runner's commands or to the platform layer, and Function_Game_Init
 * enters them in the builtin table. The Direct_ functions hold bodies that the wrappers call too,
 * so a request has the same effect by either way.
 */
#include "io/game_builtins.h"

#include <cmath>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/event_context.h"
#include "core/value.h"
#include "io/game_change.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "runner/program_entry.h"
#include "runner/room_commands.h"
#include "world/room.h"
#include "world/room_list.h"
#include "runner/game_state.h"

namespace {

constexpr double kSleepMaxMilliseconds = 3000.0;

// Releases what the result held before overwriting it. A negative room becomes the plain number -1
// instead of a room reference.
void RoomResult(RValue& result, int32_t room)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    if (room < 0) RValue_InitReal(&result, -1);
    else RValue_InitRefTag(&result, REFKIND_ROOM, room);
}

void F_RoomGoto(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t room = Arg_GetRef(a.get(), 0, REFKIND_ROOM, Room_Count(), nullptr, false);
    Command_GotoRoom(room, Game_State().transitionKind);
}

void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { Direct_room_goto_next(); }

void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*)
{
    Command_GotoPreviousRoom(Game_State().transitionKind);
}

void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Command_RestartRoom(Game_State().transitionKind); }

// One body serves both directions; Next picks the end of the order and the step at compile time.
template <bool Next>
void F_RoomNeighbour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t room = Arg_GetRefIndex(a.get(), 0, REFKIND_ROOM);
    // An unknown room and the end of the order both answer -1. The test comes first, so the step
    // is not asked to go beyond the first or last room.
    if (!Room_Exists(room) || room == (Next ? Room_Last() : Room_First())) {
        RoomResult(result, -1);
        return;
    }
    RoomResult(result, Next ? Room_Next(room) : Room_Previous(room));
}

// Passes the arguments on unpadded, because Direct_game_end goes by their real count.
void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) { Direct_game_end(argc, args); }
void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Direct_game_restart(); }

// The stand-ins that the file layer's save and load routines replace at its
// registration; alone, they say saved games are missing and leave their
// result as it was.
void F_NoSavedGames(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_DebugConsole.Output("Saved games are not available in this runtime yet\n");
}

void F_GameChange(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    const char* folder = Arg_GetString(a.get(), 0);
    const char* parameters = Arg_GetString(a.get(), 1);
    Platform_ChangeGame(folder, parameters);
}

void F_Sleep(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const double ms = Arg_GetReal(a.get(), 0);
    // Written as a negation so that NaN returns here too, along with zero and negative times.
    if (!(ms > 0)) return;
    // The cap comes before the cast, so an infinite time becomes 3000000 and fits the integer;
    // 16.5 becomes 16500.
    Timing_Sleep(static_cast<int64_t>(std::fmin(ms, kSleepMaxMilliseconds) * 1000.0), 0);
}

void F_SchedulerResolutionSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Platform_SetSchedulerResolution(Arg_GetInt32(a.get(), 0));
}

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, Platform_GetSchedulerResolution());
}

} // namespace

void Direct_game_end(int32_t argc, RValue* args)
{
    // Stored before the test below, so a later call can still change the exit code while the game
    // is ending, without a second request or message. With no argument the code keeps its value.
    if (argc > 0) g_GameExitCode = Arg_GetInt32(args, 0);
    if (g_GameEnding) return;
    Command_EndGame();
    g_ReleaseConsole.Output("###game_end###%d\n", g_GameExitCode);
}

void Direct_game_restart() { Command_RestartGame(); }

void Direct_room_goto_next() { Command_GotoNextRoom(Game_State().transitionKind); }

void Function_Game_Init()
{
    Code_Function_Add("room_goto", F_RoomGoto, 1);
    Code_Function_Add("room_goto_previous", F_RoomGotoPrevious, 0);
    Code_Function_Add("room_goto_next", F_RoomGotoNext, 0);
    Code_Function_Add("room_previous", F_RoomNeighbour<false>, 1);
    Code_Function_Add("room_next", F_RoomNeighbour<true>, 1);
    Code_Function_Add("room_restart", F_RoomRestart, 0);
    // The count of -1 goes with an optional exit code; the body checks argc itself.
    Code_Function_Add("game_end", F_GameEnd, -1);
    Code_Function_Add("game_restart", F_GameRestart, 0);
    // These four names share one body.
    Code_Function_Add("game_load", F_NoSavedGames, 1);
    Code_Function_Add("game_save", F_NoSavedGames, 1);
    Code_Function_Add("game_save_buffer", F_NoSavedGames, 1);
    Code_Function_Add("game_load_buffer", F_NoSavedGames, 1);
    Code_Function_Add("game_change", F_GameChange, 2);
    Code_Function_Add("sleep", F_Sleep, 1);
    Code_Function_Add("scheduler_resolution_set", F_SchedulerResolutionSet, 1);
    Code_Function_Add("scheduler_resolution_get", F_SchedulerResolutionGet, 0);
}

/*
 * Funnels the restart, next and previous room commands into Command_GotoRoom, which refuses while
 * an ending request is pending and turns an unknown room into an error plus -400. A room index,
 * -200 for a game restart and the ending values share g_NewRoomRequest, so the latest accepted
 * write wins. Command_EndGame runs the end code synchronously before it writes -100, and
 * s_endCodeDone keeps that list from running twice until RoomCommands_Reset.
 */
#include "runner/room_commands.h"

#include <memory>

#include "runner/game_state.h"
#include "core/code_unit.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "world/room.h"
#include "world/room_list.h"
#include "platform/console.h"
#include "runner/code_chunk.h"
#include "runner/game_header.h"

bool g_GameEnding = false;
bool g_DebuggerRestartPending = false;

namespace
{

bool s_endCodeDone = false; // the game-end list has run (its count is -1)

bool EndingRequest(int32_t request)
{
    // A pending restart (-200) does not count as ending, so a later room change still replaces it.
    return request == -100 || request == -400;
}

} // namespace

void Command_GotoRoom(int32_t room, int32_t)
{
    if (EndingRequest(g_NewRoomRequest)) {
        g_DebugConsole.Output("Unable to change room when exiting the game\n");
        return;
    }
    Game_State().transitionKind = 0;
    g_NewRoomRequest = room;
    // The index is stored first and replaced by -400 on failure, so a bad room number becomes an
    // ending request that blocks later room changes.
    if (!Room_Exists(room)) {
        Runtime_ReportError("Unexisting room number: %d", room);
        g_NewRoomRequest = -400;
    }
}

void Command_RestartRoom(int32_t transitionKind)
{
    Command_GotoRoom(g_CurrentRoomIndex, transitionKind);
}

void Command_GotoNextRoom(int32_t transitionKind)
{
    if (g_CurrentRoomIndex == Room_Last()) {
        Runtime_ReportError("Moving to next room after the last room.");
        g_NewRoomRequest = -400;
        return;
    }
    Command_GotoRoom(Room_Next(g_CurrentRoomIndex), transitionKind);
}

void Command_GotoPreviousRoom(int32_t transitionKind)
{
    if (g_CurrentRoomIndex == Room_First()) {
        Runtime_ReportError("Moving to previous room before the first room.");
        g_NewRoomRequest = -400;
        return;
    }
    Command_GotoRoom(Room_Previous(g_CurrentRoomIndex), transitionKind);
}

void Command_RestartGame()
{
    g_NewRoomRequest = -200;
    if (g_GameHeader.debug == 0) DebuggerService_Get().addMessage(2, "Game restarted");
}

void Command_EndGame()
{
    if (g_DebuggerRestartPending) return;
    g_GameEnding = true;
    if (!s_endCodeDone) {
        // The global object is self and other; the code indices come from the HVEN chunk.
        const int32_t count = CodeLists_GameEndCount();
        const int32_t* codes = CodeLists_GameEnd();
        auto* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
        s_endCodeDone = true; // once, also when the end code asks for the end again
        for (int32_t i = 0; i < count; ++i) {
            const std::unique_ptr<CCode> unit(Code_NewCompiledUnit(codes[i], CODE_KIND_EVENT));
            if (unit) Code_ExecuteForEffect(global, global, unit.get());
        }
    }
    g_GameEnding = false;
    // Written after the loop, so a room change or restart requested by the end code is overridden.
    g_NewRoomRequest = -100;
}

void RoomCommands_Reset()
{
    s_endCodeDone = false;
    g_GameEnding = false;
    g_DebuggerRestartPending = false;
}

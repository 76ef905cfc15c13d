// The command layer for rooms and game control: a script's wish to change
// room, restart the room or the game, or end the game becomes the single
// pending request g_NewRoomRequest that the end of the frame acts on.
// Ending the game also runs the game's end code (the HVEN list) at once.
//
// Invariants:
// - A request to end the game (-100, -400) is never replaced by a room change.
// - The end code runs at most once per run of a game.
// - Main thread only.
#pragma once

#include <cstdint>

// Requests a change to `room` (the kind is not used; transition_kind becomes 0).
void Command_GotoRoom(int32_t room, int32_t transitionKind = 0);
void Command_RestartRoom(int32_t transitionKind = 0);
void Command_GotoNextRoom(int32_t transitionKind = 0);
void Command_GotoPreviousRoom(int32_t transitionKind = 0);
void Command_RestartGame();
void Command_EndGame();

// Set while the game-end code runs.
extern bool g_GameEnding;
// Set by the debugger link's restart command until that restart is carried out.
extern bool g_DebuggerRestartPending;
// The end code may run again (a new run of a game).
void RoomCommands_Reset();

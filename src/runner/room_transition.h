// Room requests and room transitions: the start of the first room, the end
// and start of a room with their event order, the carrying of persistent
// instances from room to room, the end-of-frame request and the game end.
//
// Scripts never change rooms directly: they store a request in
// g_NewRoomRequest (core/event_context.h; -1 none, a room index, -100 end,
// -200 restart, -400 end after a failed request) through the command layer,
// and Run_EndOfFrame applies it once the frame is over.
//
// Invariants:
// - Main thread only, inside the frame lock or during start-up.
// - The live room of an index exists from its first start until it ends
//   without being persistent (or the game ends); the current room is one of them.
// - The carry list is empty between a room's start and the next room end.
#pragma once

#include <cstdint>

class CInstance;

// The room's creation finished and its Room Start went out.
extern bool g_RoomStarted;

// Connects the rooms to the runner (game preparation): from then on they send
// their events and the `room` setter asks for a room change.
void RoomTransition_Install();
// Disconnects them again (the game state freed).
void RoomTransition_Disconnect();
// EventService.roomEvent and .gotoRoom: the event performed on the instance
// (self = other), the room change asked for; while the rooms are not
// connected, no event and a stored request.
void RoomTransition_RoomEvent(CInstance* inst, int32_t type, int32_t subtype);
void RoomTransition_GotoRoom(int32_t room, int32_t transitionKind);
// The last start-up step: the first room, then the main loop may run.
void Run_Start();
// Prepares the first room; false when extension initialisation failed.
bool Run_FirstRoom();
// Applies the room request; true when the game ends.
bool Run_EndOfFrame();
// Ends the current room (Room End; with gameEnding also Game End and the
// persistent instances' Clean Up) and fills the carry list.
void Room_End(bool gameEnding);
// Starts a room: its instances' creation (new rooms only), Game Start on the
// first room, the room's creation code, Room Start.
void Room_Start(int32_t index, bool first);
// Room_End (false), then Room_Start (index, false).
void Room_Switch(int32_t index);
// The game-end path: room end with Game End, every room freed, the per-game resets.
void Run_GameEnd();
// Frees the instances still carried and both carry lists (shut-down).
void Run_FreePersistentCarry();

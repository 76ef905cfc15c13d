// The room list (one template per room index, with its name), the room
// order, the rooms added, assigned and duplicated at run time, the live rooms
// made from the templates, the current room, the two id counters of the game
// header and saved games, and the carry list of persistent instances between
// two rooms.
//
// Invariants:
// - The template list and the name list have one length; an empty slot has
//   neither a room nor a name.
// - The runtime's active instance list (Instance_ActiveList) is the current
//   room's active list; with no current room it is the default list.
// - A room is freed once: a replaced template, a live room at its end (when
//   not persistent) or at a load, and everything at Room_FreeAll.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/managed_vector.h"

class CRoom;
class CInstance;

// ---- the room list -------------------------------------------------------------------------------

// Deletes every template and empties the list, the names and the order.
void Room_Init();
// Makes the list `count` slots long (templates past it are deleted).
void Room_ResizeList(int32_t count);
// Stores a template (owned; may be null) and a copy of its name at an index
// of the list; the template it replaces is freed.
void Room_SetTemplate(int32_t index, CRoom* room, const char* name);
// The template, or null for an index outside the list or an empty slot.
CRoom* Room_Data(int32_t index);
bool Room_Exists(int32_t index);
// The list's count, empty slots included, and the slots that hold a room.
int32_t Room_Count();
int32_t Room_CountExisting();
// The name, "<undefined>" when the room does not exist.
const char* Room_Name(int32_t index);
// The first existing room whose name is exactly `name`, or -1.
int32_t Room_Find(const char* name);
// Appends the index of every existing room.
void Room_ListIndices(ManagedVector<int32_t>& out);

// ---- rooms made at run time ----------------------------------------------------------------------

// Appends an empty room named "__newroom<index>"; answers its index.
int32_t Room_Add();
// The room at `index` becomes a copy of the room at `source` (its instances
// are made from the definitions when the room is next built); false unless
// both exist. A room assigned onto itself changes nothing; the replaced room
// is freed once.
bool Room_Assign(int32_t index, int32_t source);
// Appends a run-time copy (no instances) of a room; its index, or -1.
int32_t Room_Duplicate(int32_t index);

// ---- the order and the counters --------------------------------------------------------------------

// The room order (replaced by a copy).
void Room_SetOrder(const int32_t* order, int32_t count);
int32_t Room_OrderCount();
// First and last entry of the order (-1 when it is empty).
int32_t Room_First();
int32_t Room_Last();
// The room after / before a room in the order (-1 when none); the scan for
// Next runs from the end, the one for Previous from the start.
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
// The last instance id given out: new ids follow it.
void Room_SetLastInstanceId(int32_t id);
int32_t Room_LastInstanceId();
// The header's second counter, stored and restored with saved games.
void Room_SetSecondIdCounter(int32_t value);
int32_t Room_SecondIdCounter();
// The rooms' step of the game preparation: nothing to do.
bool Room_Prepare();

// ---- live rooms and the current room ---------------------------------------------------------------

// The live room of an index (null when none), and its replacement (the old one is not freed).
CRoom* Room_Live(int32_t index);
void Room_SetLive(int32_t index, CRoom* room);
// Grows the live-room list to at least `count` slots.
void Room_ReserveLive(int32_t count);
int32_t Room_LiveCount();
// Frees every live room (CRoom::Free, then deleted) and empties the list.
void Room_FreeLive();
// Frees the live rooms, the templates, the names and the order.
void Room_FreeAll();
// The current room (null between rooms); setting it makes its lists the runtime's.
CRoom* Room_Current();
void Room_SetCurrent(CRoom* room);

// ---- the persistent carry list -------------------------------------------------------------------

// The instances carried from the room that ended into the next one, with a
// copy of each one's layer name (null when none); a slot may be emptied.
struct RoomCarryList {
    CInstance** instances = nullptr;
    char** layerNames = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
RoomCarryList& Room_Carry();
// Capacity 10, count 0 (names still held are freed).
void Room_CarryReset();
void Room_CarryAppend(CInstance* inst, const char* layerName);
// Frees both arrays and the names (the instances are not touched).
void Room_CarryFree();
// Whether an instance is in the carry list.
bool Room_IsCarried(const CInstance* inst);

// ---- the runner's side -----------------------------------------------------------------------------

// Rooms perform their events and ask for room changes through the runner's
// EventService (core/event_service.h).
// The room change a script asks for (the `room` setter).
void Room_RequestChange(int32_t room, int32_t transitionKind);
// The pending room request (g_NewRoomRequest).
int32_t Room_PendingChange();

// ---- views, layers and rooms as the builtin variables see them -----------------------------------

// Refreshes the views' cameras after a view write (position, size, angle).
void Room_RefreshViewCameras();
int32_t Room_CameraRefreshCount();
// The view being drawn (0 to 7).
extern int32_t g_ViewCurrent;
// The live instance count of the room (-1 without a room) and instance i.
int32_t Room_InstanceCount();
CInstance* Room_InstanceAt(int32_t i);
// Whether a layer id names a layer of the current room (or one defined by a test).
bool Layer_Exists(int32_t layerId);
// Moving an instance between layers by id: off its layer (layer id -1) / onto
// the layer (the current room's layer rules when it has that layer).
void CLayerManager_RemoveInstance(CInstance* inst);
void CLayerManager_AddInstanceToLayer(int32_t layerId, CInstance* inst);

// Tests: a current room of the given size that takes over the default
// instance list (views zeroed, camera ids 0) / leaving it hands the list back.
CRoom* Room_StandInEnter(int32_t width, int32_t height);
void Room_StandInLeave();
// The room order becomes (first, last); known layer ids; everything back to empty.
void Room_StandInSetOrder(int32_t first, int32_t last);
void Layer_StandInDefine(int32_t layerId);
void Room_StandInReset();

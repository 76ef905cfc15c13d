// The runner's current event context and the names that error reports print.
// The runner sets the context around every event it performs.
#pragma once

#include <cstdint>

constexpr int32_t EVENT_TYPE_NONE = -1;
constexpr int32_t EVENT_TYPE_ROOM_CREATION = -2;
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;

extern int32_t g_CurrentEventType;    // EVENT_TYPE_NONE when no event runs
extern int32_t g_CurrentEventSubtype; // the time step for time lines
extern int32_t g_CurrentObjectIndex;  // -1 at start
// The instance whose Draw event a layer walk or an instance track runs, else null.
class CInstance;
extern CInstance* g_CurrentDrawInstance;
extern int32_t g_CurrentRoomIndex;
// The room request: -400 ends the game after a failure, -100 is game end.
extern int32_t g_NewRoomRequest;
// The process exit code (also set by game_end).
extern int32_t g_GameExitCode;

// An object's name, "<undefined>" when there is none (defined with the instances).
const char* Object_GetName(int32_t objectIndex);
// The display text of an event for messages (EventService.displayName).
const char* EventContext_DisplayName(int32_t type, int32_t subtype);
const char* EventContext_RoomName(int32_t roomIndex);
// A timeline's name (InstanceService.timelineName: the table is the world's).
const char* EventContext_TimelineName(int32_t index);
// The shader being compiled, and whether it is at its fragment stage.

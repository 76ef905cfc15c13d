// Room, object and timeline names come from the world (InstanceService),
// event names from the runner (EventService).
#include "core/event_context.h"

#include "core/event_service.h"
#include "core/instance_service.h"

int32_t g_CurrentEventType = EVENT_TYPE_NONE;
int32_t g_CurrentEventSubtype = 0;
int32_t g_CurrentObjectIndex = -1;
CInstance* g_CurrentDrawInstance = nullptr;
int32_t g_CurrentRoomIndex = -1;
int32_t g_NewRoomRequest = 0;
int32_t g_GameExitCode = 0;

const char* EventContext_RoomName(int32_t roomIndex) { return InstanceService_Get().roomName(roomIndex); }
const char* EventContext_TimelineName(int32_t index) { return InstanceService_Get().timelineName(index); }

const char* EventContext_DisplayName(int32_t type, int32_t subtype) { return EventService_Get().displayName(type, subtype); }

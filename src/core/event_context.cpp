// Room names come from the world's rooms, timeline names through the runner's
// hook; shaders' through the host. Object names come from the world's
// object records (instance_service.cpp).
#include "core/event_context.h"

#include <cstdio>

#include "core/instance_service.h"

int32_t g_CurrentEventType = EVENT_TYPE_NONE;
int32_t g_CurrentEventSubtype = 0;
int32_t g_CurrentObjectIndex = -1;
CInstance* g_CurrentDrawInstance = nullptr;
int32_t g_CurrentRoomIndex = -1;
int32_t g_NewRoomRequest = 0;
int32_t g_GameExitCode = 0;

const char* Room_GetName(int32_t roomIndex) { return InstanceService_Get().roomName(roomIndex); }
const char* (*g_TimelineNameHook)(int32_t index) = nullptr;
const char* Timeline_GetName(int32_t index) { return g_TimelineNameHook ? g_TimelineNameHook(index) : "<undefined>"; }

const char* (*g_EventNameFormatter)(int32_t type, int32_t subtype) = nullptr;

const char* Event_GetDisplayName(int32_t type, int32_t subtype)
{
    if (g_EventNameFormatter) return g_EventNameFormatter(type, subtype);
    static const char* const kNames[] = {"Create",      "Destroy",  "Alarm", "Step",        "Collision",
                                         "Keyboard",    "Mouse",    "Other", "Draw",        "Key Press",
                                         "Key Release", "Unknown",  "Clean Up", "Gesture",  "PreCreate"};
    static char text[64];
    const char* name = (type >= 0 && type < 15) ? kNames[type] : "Unknown";
    std::snprintf(text, sizeof text, "%s Event%d", name, subtype);
    return text;
}

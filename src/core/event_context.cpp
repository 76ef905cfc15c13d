// Until rooms, time lines and shaders exist, none of them has a name; object
// names come from the instance module's object records.
#include "core/event_context.h"

#include <cstdio>

int32_t g_CurrentEventType = EVENT_TYPE_NONE;
int32_t g_CurrentEventSubtype = 0;
int32_t g_CurrentObjectIndex = -1;
int32_t g_CurrentRoomIndex = -1;
int32_t g_NewRoomRequest = 0;
int32_t g_GameExitCode = 0;

const char* Room_GetName(int32_t) { return "<undefined>"; }
const char* Timeline_GetName(int32_t) { return "<undefined>"; }
const char* Shader_GetCompilingName() { return "<undefined>"; }
bool Shader_IsFragmentStage() { return false; }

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

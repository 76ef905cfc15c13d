/*
 * Supplies the event service's fallbacks: display names come from a fixed table, room events are
 * dropped, and a room change is only recorded in g_NewRoomRequest.
 */
#include "core/event_service.h"

#include <cstdio>

#include "core/event_context.h"

namespace {

// Type 2 with subtype 3 gives "Alarm Event3"; types below 0 or above 14 read "Unknown".
const char* PlainEventName(int32_t type, int32_t subtype)
{
    static const char* const kNames[] = {"Create",      "Destroy",  "Alarm", "Step",        "Collision",
                                         "Keyboard",    "Mouse",    "Other", "Draw",        "Key Press",
                                         "Key Release", "Unknown",  "Clean Up", "Gesture",  "PreCreate"};
    // One buffer serves each call, so a returned text lasts only until the next one. The longest
    // result, "Key Release" with an 11-character number, takes 28 characters.
    static char text[64];
    const char* name = (type >= 0 && type < 15) ? kNames[type] : "Unknown";
    std::snprintf(text, sizeof text, "%s Event%d", name, subtype);
    return text;
}

// No runner: no events; a room change is only stored.
constexpr EventService kEventServiceDefaults{
    .displayName = &PlainEventName,
    .roomEvent = [](CInstance*, int32_t, int32_t) {},
    .gotoRoom = [](int32_t room, int32_t) { g_NewRoomRequest = room; },
};

constexpr SeamEntry kEventServiceEntries[] = {
    HV_SEAM_ENTRY(EventService, displayName),
    HV_SEAM_ENTRY(EventService, roomEvent),
    HV_SEAM_ENTRY(EventService, gotoRoom),
};

} // namespace

HV_SERVICE_DEFINE(EventService, "Events", kEventServiceDefaults, kEventServiceEntries)

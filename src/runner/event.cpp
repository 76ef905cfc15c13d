/*
 * Turns event and key numbers into readable text. Event_GetName chooses a wording by event type
 * and has the subtype named by a helper, by Key_GetName or by the object table. Results are
 * written to static buffers, so a caller that needs two names at once must copy the first.
 */
#include "runner/event.h"

#include <cstdio>

#include "world/instance.h"
#include "runner/object_table.h"

namespace {

char g_EventName[512];
// Kept apart from g_EventName because a key name is an input while the event text is being
// written; one buffer for both would make snprintf read and write the same memory.
char g_KeyName[64];

// Returns either a literal or scratch, so the result is good only as long as the caller's scratch.
// Taking the array by reference keeps sizeof at 32.
const char* MouseName(int32_t subtype, char (&scratch)[32])
{
    static const char* const kButtons[] = {"Left Button",    "Right Button",   "Middle Button",  "No Button",
                                           "Left Pressed",   "Right Pressed",  "Middle Pressed", "Left Released",
                                           "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave"};
    static const char* const kDirections[] = {"Left", "Right", "Up", "Down"};
    static const char* const kGlobal[] = {"Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
                                          "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
                                          "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
    // The bound must follow the table, which has twelve names.
    if (subtype >= 0 && subtype <= 11) return kButtons[subtype];
    for (int pad = 1; pad <= 2; ++pad) {
        // Each pad has a block of 15 codes, from 16 and from 31. Offsets 0 to 3 are directions and
        // 5 to 12 are buttons 1 to 8. Code 38 is offset 7 of the second block, so it reads
        // "Joystick 2 Button 3"; code 20 is offset 4 and stays unknown.
        const int32_t base = pad == 1 ? 16 : 31;
        if (subtype >= base && subtype < base + 4) {
            std::snprintf(scratch, sizeof scratch, "Joystick %d %s", pad, kDirections[subtype - base]);
            return scratch;
        }
        if (subtype >= base + 5 && subtype <= base + 12) {
            std::snprintf(scratch, sizeof scratch, "Joystick %d Button %d", pad, subtype - base - 4);
            return scratch;
        }
    }
    if (subtype >= 50 && subtype <= 58) return kGlobal[subtype - 50];
    if (subtype == 60) return "Mouse Wheel Up";
    if (subtype == 61) return "Mouse Wheel Down";
    return "<unknown>";
}

// Names the subtypes below 60; Event_GetName sends the rest to AsyncName. As in MouseName, the
// result may point into scratch.
const char* OtherName(int32_t subtype, char (&scratch)[32])
{
    static const char* const kFirst[] = {"Outside Room",  "Intersect Boundary", "Game Start",    "Game End",
                                         "Room Start",    "Room End",           "No More Lives", "Animation End",
                                         "End Of Path",   "No More Health"};
    if (subtype >= 0 && subtype <= 9) return kFirst[subtype];
    // User events are shown counting from 0, so subtype 12 reads "User Defined 2", the same number
    // a script passes to event_user.
    if (subtype >= 10 && subtype <= 25) {
        std::snprintf(scratch, sizeof scratch, "User Defined %d", subtype - 10);
        return scratch;
    }
    if (subtype == 30) return "Close Button";
    if (subtype >= 40 && subtype <= 47) {
        std::snprintf(scratch, sizeof scratch, "Outside View %d", subtype - 40);
        return scratch;
    }
    if (subtype >= 50 && subtype <= 57) {
        std::snprintf(scratch, sizeof scratch, "Boundary View %d", subtype - 50);
        return scratch;
    }
    if (subtype == 58) return "Animation Update";
    return "<unknown>";
}

// Returns literals only, so it needs no scratch. The numbering has gaps, such as 64 to 66, which
// fall to the default.
const char* AsyncName(int32_t subtype)
{
    switch (subtype) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    case 80: return "Audio Playback Ended";
    default: return "<unknown>";
    }
}

} // namespace

// Even a fixed name is copied into g_KeyName, so every call returns the same pointer and changes
// the text an earlier caller still holds.
const char* Key_GetName(int32_t key)
{
    const char* fixed = nullptr;
    switch (key) {
    case 0: fixed = "<no key>"; break;
    case 1: fixed = "<any key>"; break;
    case 8: fixed = "<Backspace>"; break;
    case 9: fixed = "<Tab>"; break;
    case 13: fixed = "<Enter>"; break;
    case 16: fixed = "<Shift>"; break;
    case 17: fixed = "<Ctrl>"; break;
    case 18: fixed = "<Alt>"; break;
    case 27: fixed = "<Escape>"; break;
    case 32: fixed = "<Space>"; break;
    case 33: fixed = "<Page Up>"; break;
    case 34: fixed = "<Page Down>"; break;
    case 35: fixed = "<End>"; break;
    case 36: fixed = "<Home>"; break;
    case 37: fixed = "<Left>"; break;
    case 38: fixed = "<Up>"; break;
    case 39: fixed = "<Right>"; break;
    case 40: fixed = "<Down>"; break;
    case 45: fixed = "<Insert>"; break;
    case 46: fixed = "<Delete>"; break;
    case 106: fixed = "Keypad *"; break;
    case 107: fixed = "Keypad +"; break;
    case 109: fixed = "Keypad -"; break;
    case 110: fixed = "Keypad ."; break;
    case 111: fixed = "Keypad /"; break;
    default: break;
    }
    // Keys without a fixed name are worked out from their range. Digit and capital letter codes
    // equal their ASCII characters, so 65 prints as "A-key"; 98 gives "Keypad-2" and 116 gives
    // "F5".
    if (fixed != nullptr) std::snprintf(g_KeyName, sizeof g_KeyName, "%s", fixed);
    else if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) std::snprintf(g_KeyName, sizeof g_KeyName, "%c-key", key);
    else if (key >= 96 && key <= 105) std::snprintf(g_KeyName, sizeof g_KeyName, "Keypad-%d", key - 96);
    else if (key >= 112 && key <= 123) std::snprintf(g_KeyName, sizeof g_KeyName, "F%d", key - 111);
    else std::snprintf(g_KeyName, sizeof g_KeyName, "<unknown>");
    return g_KeyName;
}

const char* Event_GetName(int32_t type, int32_t subtype)
{
    // Must outlive the switch, since the helpers may return a pointer into it that snprintf still
    // has to read.
    char scratch[32];
    char* out = g_EventName;
    // Passed to every snprintf, so a long object name is cut off at the buffer's end and does not
    // run past it.
    const size_t size = sizeof g_EventName;
    switch (type) {
    case EVENT_CREATE: std::snprintf(out, size, "Create Event"); break;
    case EVENT_DESTROY: std::snprintf(out, size, "Destroy Event"); break;
    case EVENT_ALARM: std::snprintf(out, size, "Alarm Event for alarm %d", subtype); break;
    case EVENT_STEP: std::snprintf(out, size, " Step Event%d", subtype); break;
    // The subtype of a collision is the index of the other object, hence the lookup in the object
    // table.
    case EVENT_COLLISION: std::snprintf(out, size, " Step Event%s", Object_GetName(subtype)); break;
    case EVENT_KEYBOARD: std::snprintf(out, size, "Keyboard Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_MOUSE: std::snprintf(out, size, "Mouse Event for %s", MouseName(subtype, scratch)); break;
    case EVENT_OTHER:
        // One event type covers two families, split at 60: subtype 62 gives "Async Event: HTTP",
        // while 12 gives "Other Event: User Defined 2".
        if (subtype >= 60) std::snprintf(out, size, "Async Event: %s", AsyncName(subtype));
        else std::snprintf(out, size, "Other Event: %s", OtherName(subtype, scratch));
        break;
    // The subtype is left out, so all draw stages share this text.
    case EVENT_DRAW: std::snprintf(out, size, "Draw Event"); break;
    case EVENT_KEYPRESS: std::snprintf(out, size, "Key Press Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_KEYRELEASE: std::snprintf(out, size, "Key Release Event for %s Key", Key_GetName(subtype)); break;
    case EVENT_PRECREATE: std::snprintf(out, size, "PreCreate Event"); break;
    // Types without a case end here, among them EVENT_CLEANUP, EVENT_GESTURE and
    // EVENT_TIMELINE_MOMENT.
    default: std::snprintf(out, size, "<Unknown Event>"); break;
    }
    return g_EventName;
}

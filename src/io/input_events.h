// The keyboard, mouse and gesture event passes of the frame's update: the
// frame side of the input state becomes Keyboard (5), Key Press (9), Key
// Release (10), Mouse (6) and Gesture (13) events, each delivered with the
// receiving instance as self and other.
//
// Invariants:
// - Every sending step takes its own stamp from the event-pass counter and
//   skips instances created during it, marked for deletion, deactivated or
//   awaiting a rollback destroy.
// - Per-key events come before the any-key and no-key ones; pressed before
//   held before released; buttons 4 and 5 and devices 1 to 9 send no Mouse events.
// - Main thread only, inside the frame step; nothing here allocates.
#pragma once

#include <cstdint>

class CInstance;

void Keyboard_Events();
// The gesture update (which delivers its events), then the Mouse events.
void Mouse_Events();

// (type 5, 9, 10, 6, 6) with the subtype to every instance of every object that has it.
void Input_SendKeyboardEvent(int32_t subtype);
void Input_SendKeyPressEvent(int32_t subtype);
void Input_SendKeyReleaseEvent(int32_t subtype);
void Input_SendMouseEvent(int32_t subtype);
void Input_SendJoystickEvent(int32_t subtype);

// Whether a point lies on the instance: the room point, or for an instance
// on a GUI layer the window point in GUI coordinates.
bool IO_InstanceUnderPointer(CInstance* inst, int32_t roomX, int32_t roomY, int32_t windowX, int32_t windowY);

// One queued gesture event: its kind (0..12), its ds_map and the ids of the
// instances under the gesture's point.
struct GestureEventRecord {
    int32_t kind;
    int32_t map;
    const int32_t* targets;
    int32_t targetCount;
};
// Kind for a local event, kind + 64 for a global one; -1 above kind 12.
int32_t Gesture_EventSubtype(int32_t kind, bool global);
// Delivers the frame's gesture events in their order, each map as event_data.
void Gesture_DeliverEvents(const GestureEventRecord* records, int32_t count);

// The hooks through which the world reaches the areas above it until they
// become service interfaces: the event performed on every instance (the
// runner's dispatch) and the mapping of a device pointer into the room (the
// input layer's).
//
// Invariant: main thread only.
#pragma once

#include <cstdint>

// ---- input ------------------------------------------------------------------------------------
// Keyboard and mouse state are the platform's (platform/input_state.h). A
// device pointer in room coordinates needs the window, the application
// surface and the views: the input layer installs that mapping; without it a
// device's window position is its room position.
double IO_DeviceMouseRoomX(int32_t device);
double IO_DeviceMouseRoomY(int32_t device);
using DeviceMouseRoomMapping = void (*)(int32_t device, double* x, double* y);
// null: back to the window position.
void IO_SetDeviceMouseRoomMapping(DeviceMouseRoomMapping mapping);

// ---- events -----------------------------------------------------------------------------------

// The event performed on every active instance of the room, dispatched
// through the hook the runner installs (nothing without one).
void PerformEventAll(int32_t type, int32_t subtype);
extern void (*g_PerformEventAllHook)(int32_t type, int32_t subtype);

// Window positions to room positions: the letterbox of the application
// surface in the window, the views the renderer published, and each view's
// camera. Device pointers 0..9 in room coordinates come from here (the
// world's mouse_x and device_mouse_x read them through the mapping this area
// installs).
//
// Invariants:
// - A size of 0 (a minimised window, a surface not made yet, a view port of
//   no size) never divides: that mapping then falls back to the plain one.
// - Every real turned into an integer is truncated with saturation (NaN as 0).
// - Main thread only.
#pragma once

#include <cstdint>

// Where the application surface lies in the window: its offsets (both 0
// without letterboxing) and its rectangle (left, top, right, bottom).
void Window_GetLetterbox(int32_t* offsetX, int32_t* offsetY);
void Window_GetDrawRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// A window position in the room coordinates of one view; false when the
// view is not published or its port has no size.
bool Window_ToViewCoords(int32_t view, int32_t x, int32_t y, int32_t* outX, int32_t* outY);
// The view under a window position (views 0..7 drawn to the screen, the
// highest first), -1 for none or with no room running.
int32_t Window_ViewAt(int32_t x, int32_t y);
// A window position in room coordinates: through the view under it, else by
// plain scaling to the room's size (with no room, the position on the drawn
// area: less the letterbox offsets, unscaled).
void Window_ToRoomCoords(int32_t x, int32_t y, int32_t* outX, int32_t* outY);
// Device 0..9's pointer in room coordinates (its window position while no
// room runs); 0 for another device.
void IO_DeviceMouseRoom(int32_t device, double* x, double* y);
// One coordinate of device 0..9's pointer in room coordinates.
double IO_DeviceMouseRoomX(int32_t device);
double IO_DeviceMouseRoomY(int32_t device);

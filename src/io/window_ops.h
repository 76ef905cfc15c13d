// Operations on the main window and the displays: client size and position,
// caption, border, full screen (exclusive through the graphics layer's
// display reset, or at once as a borderless window), cursor shape, mouse lock
// and pointer position, the size limits, the list of displays and keeping the
// window on one of them. The window's lasting settings are the hand-over
// block's; the graphics layer applies sizes (GraphicsService).
//
// Invariants:
// - Sizes of 0 or less are never applied; nothing here divides by a size.
// - Every operation is safe without a window (it then changes the record only).
// - Main thread only.
#pragma once

#include <cstdint>

// Script cursor kinds (cr_*) as window_set_cursor takes them.
constexpr int32_t kCursorDefault = 0, kCursorNone = -1, kCursorHandPoint = -21;

int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetX();
int32_t Window_GetY();
void Window_SetPosition(int32_t x, int32_t y);
void Window_SetSize(int32_t width, int32_t height);
// The position, then the size, then the window marked as changed (whatever the size).
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void Window_Center();
// The client size the window was made with.
int32_t Window_GetInitialWidth();
int32_t Window_GetInitialHeight();

bool Window_IsFullscreen();
void Window_SetFullscreen(bool on);
void Window_EnableBorderlessFullscreen(bool on);
bool Window_GetBorderlessFullscreen();
bool Window_GetShowBorder();
void Window_SetShowBorder(bool on);
void Window_Minimise();
void Window_Restore();
// The client limits of the user's resizing (0 or less: none).
void Window_SetMinWidth(int32_t n);
void Window_SetMaxWidth(int32_t n);
void Window_SetMinHeight(int32_t n);
void Window_SetMaxHeight(int32_t n);
// Hands the block's limits to the window.
void Window_ApplySizeLimits();

const char* Window_GetCaption();
void Window_SetCaption(const char* text);
// 0xBBGGRR; the alpha is kept at 0xFF inside.
uint32_t Window_GetColour();
void Window_SetColour(uint32_t colour);

int32_t Window_GetCursor();
// Keeps the kind (any number); the cursor changes only for a kind that has one.
void Window_SetCursor(int32_t kind);
// Shows the current cursor again (the window's cursor setting changed).
void Window_ApplyCursor();

// Device 0's pointer in window coordinates; the lock state and its deltas.
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
void Window_SetMousePosition(int32_t x, int32_t y); // only while the window has the focus
bool Window_GetMouseLocked();
void Window_SetMouseLocked(bool on);
int32_t Window_GetMouseDeltaX();
int32_t Window_GetMouseDeltaY();

// Display rectangles: 8 doubles per attached display (the part of the
// rectangle x1, y1, x2, y2 inside it or zeros, then its left, top, right,
// bottom), written into out up to capacity displays. Answers the count.
int32_t Display_GetVisibleRects(double x1, double y1, double x2, double y2, double* out, int32_t capacity);
int32_t IO_DisplayCount();
// The display a window rectangle overlaps most (first on ties); without any
// overlap the nearest one when asked, else -1.
int32_t Display_Find(int32_t x, int32_t y, int32_t width, int32_t height, bool nearest);
// Moves the window onto the nearest display when it is on none.
void Window_KeepOnScreen();
// The refresh rate of the current display mode in hertz, 0 when unknown.
float Display_GetFrequency();

// Caption, colour and cursor back to their start (a new run, tests).
void Window_ResetOperations();

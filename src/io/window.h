// The main window and its events: creation from the game's header (or, after
// a game change, from the hand-over block) and the window procedure, which
// decodes each event the platform backend reports (platform/input_event.h)
// once, into input-state changes and window bookkeeping.
//
// Invariants:
// - The window's lasting state (sizes, styles, focus, full screen, limits)
//   lives in the hand-over block; the record here holds only what no other
//   process needs.
// - A minimised window schedules no resize; a restored one whose client
//   area is 0 wide or high schedules one that keeps the display's size.
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputEvent;

// Window styles as the hand-over block stores them.
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000u;

// Header info flags the window reads.
constexpr uint32_t kInfoFullScreen = 1u << 0;
constexpr uint32_t kInfoKeepAspect = 1u << 4;
constexpr uint32_t kInfoShowCursor = 1u << 5;
constexpr uint32_t kInfoSizeable = 1u << 6;
constexpr uint32_t kInfoBorderless = 1u << 14;

// Frames of the resize countdown a size or mode change starts.
constexpr int32_t kWindowResizeFrames = 10;

struct WindowRecord {
    bool created = false;
    uint32_t currentStyle = 0;
    bool windowChanged = false;    // a resize or mode change was scheduled
    int32_t captureCount = 0;      // buttons held inside the window (none counted for a live wallpaper)
    bool inSizeMove = false;
    int32_t screenWidth = 0, screenHeight = 0; // the primary display when the window was made
    int32_t initialWidth = 0, initialHeight = 0;
    bool cursorShown = true;       // the game shows the cursor at all
};
WindowRecord& Window_Record();
// Back to no window (a new run, tests).
void Window_ResetRecord();

// Places and creates the main window for a client area of width x height
// (the runner's "Create Window" step); false when no window could be made.
bool Platform_CreateWindow(int32_t width, int32_t height);
// The window procedure: one event, decoded into the input state and the
// window's bookkeeping.
void Platform_WndProc(const InputEvent& event);
// What the window procedure hands on (the runtime's own messages, in the
// form the backends report them): the focus's pause event and input clears,
// the close, a typed character, the pointer's movement, the wheel, a game
// controller that came or went, and a size change (one outside a drag of the
// border, or the drag's end). Keys, buttons and touches are the window
// procedure's alone.
void Platform_HandleThreadMessage(const InputEvent& event);
// An event as the pump hands it over: to the window procedure, unless it
// waits for the next input poll. A key that goes down and up again between
// two polls, or a key pressed after another typed a character, would reach
// the frame released only or lose the frame's last key and character to the
// next one; so from such an event on, the events wait in order until the
// poll has taken the window side, and every key press is the frame's held
// key for at least one frame.
void Window_DispatchEvent(const InputEvent& event);
// The input poll has taken the window side: the waiting events go on (as
// far as the rule lets them). Also drops everything held (a new run, tests)
// when `discard` is set.
void Window_ReleaseHeldEvents(bool discard = false);
// Whether the window has the focus (headless: as the backend says).
bool Window_IsActive();
// Posts the quit message (the error dialog's abort).
void Window_PostQuit();
// Shows the window and raises it above other programs' windows.
void Window_BringToFront();

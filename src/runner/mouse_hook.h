// The live-wallpaper mode's desktop mouse hook and frame timer. While the
// live-wallpaper link asks for the desktop mouse, a watch on the whole
// desktop's pointer (platform/desktop_mouse) feeds the window's mouse
// handling, and a one-shot frame timer instead of the tick's sleep drives the
// frames: the main loop waits for it (at most kFrameTimerWaitMs), runs one
// tick at its expiry and arms it again.
//
// Invariants:
// - Main thread only. The hook-mode flag (g_FrameTimerMode) is set exactly
//   while the frame timer exists; the tick's sleep is off for that time and
//   comes back as it was when the hook goes.
// - Without a window system, X11 or XInput2 the watch stays off (one line on
//   the debug console a process); the timer still paces the frames.
// - The desktop's pointer reaches the window only while the main window
//   exists and the wallpaper is not occluded; otherwise it is dropped.
#pragma once

#include <cstdint>

// The longest the main loop waits for the frame timer, in milliseconds.
constexpr int32_t kFrameTimerWaitMs = 33;

// On, when no hook exists: "#######!!!!!####### Hooking Mouse Input\n" on the
// release console, the watch started, the hook-mode flag set, the tick's
// sleep off, the frame timer made and armed. Off: the watch stopped, the timer
// closed, the flag cleared, the sleep as it was.
void Platform_SetMouseHook(bool on);
// Whether the hook is on.
bool Runner_MouseHookInstalled();
// Whether the desktop's pointer is being watched (the hook is on and the watch started).
bool Runner_DesktopMouseWatching();
// Arms the frame timer once, due in one frame of the pacer's whole rate
// (FrameTimer_DueTimeOf); nothing without a timer. A failure prints
// "Unable to setup timer %08x\n" with the system's error number.
void Platform_ArmFrameTimer();
// The timer's completion: one Run_Tick, then the timer armed again.
void Platform_FrameTimerAPC();

// The main loop's wait in hook mode: until the frame timer expires (its
// completion runs there), the desktop's pointer moves, or kFrameTimerWaitMs
// pass. A timer whose arming failed lets the wait's end run the frame.
void Runner_WaitForFrameTimer();
// The pump's part: what the watch saw, handed to the window's events.
void Runner_PumpDesktopMouse();

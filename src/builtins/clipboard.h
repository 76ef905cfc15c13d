// Clipboard builtins, the window pointers given to scripts, and the focus
// test behind window_has_focus; all through the platform backend (the
// headless backend keeps a clipboard of its own), but for the graphics
// device, which the graphics service answers.
//
// Invariants:
// - The clipboard builtins never raise a script error: a clipboard that
//   cannot be read gives the empty text.
// - Main thread only.
#pragma once

// Whether the game window is the system's foreground window.
bool Window_HasFocus();

// Registers clipboard_get_text, clipboard_has_text, clipboard_set_text,
// window_handle and window_device.
void Clipboard_RegisterBuiltins();

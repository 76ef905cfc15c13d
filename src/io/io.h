// The window and input area: the main window and its messages, the window
// and display operations, the input poll with recording and playback, the
// keyboard, mouse and gesture event passes, the pointer mapping, the input
// state, the game change, and the builtins of these (keyboard_, mouse_,
// device_, virtual_key_, gesture_, and the room and game builtins of the
// game family).
#pragma once

// Installs the window service (builtins/window_service.h) and the input
// service (core/input_service.h: the poll, the event passes, the pointer
// mapping behind mouse_x and device_mouse_x, recording and playback, the
// input state for the areas below io), the quit hook in the core's host, and
// adds its builtins to the "Game..", "Interaction.." (keyboard and mouse,
// gestures), "Vuvo.." (devices) and "Gamepad.." families. Call once at start-up, before
// the program runs (a second install of a service is refused).
void IO_Register();

// The window and input area: the main window and its messages, the window
// and display operations, the input poll with recording and playback, the
// keyboard, mouse and gesture event passes, the pointer mapping, the game
// change, and the builtins of these (window_, display_, gesture_, and the
// room and game builtins of the game family).
#pragma once

// Installs the area's routines in the runner's services, the core's host and
// the builtin library's platform services, hands the world the pointer
// mapping behind mouse_x and device_mouse_x, and adds its builtins to the
// "Game..", "Graphic.." and "Interaction.." families. Call once at start-up,
// before the program runs (again is harmless).
void IO_Register();

// The keyboard and mouse builtins over the input state (io/input_state.h):
// keyboard and mouse tests, the keyboard map, the input clears, the lock key
// and simulated key presses, the virtual keyboard switch, and the device
// pointers and virtual keys. Their rows keep their places in the builtin
// families: the interaction family's "keyboard and mouse" part and the
// platform family's "devices" part.
//
// Invariants:
// - Key codes outside 0..255 and buttons outside the tables are answered as
//   not set, never used as indices.
// - Main thread only.
// - On an X11 desktop the synthesized keys, the direct key state and the Num
//   Lock are the desktop session's (platform/desktop_keys.h); elsewhere the
//   keys go into the game's own queue and the state is what the window saw.
#pragma once

#include <cstdint>

// The keyboard test of compiled scripts: key 0 no key held, 1 any key, else that key.
bool Keyboard_CheckAnyKey(int32_t key);
// The mouse tests for one device: button 0 none of 1..5, -1 any, 1..5 that
// button, anything else false.
bool Mouse_CheckButton(int32_t button, int32_t device);
bool Mouse_CheckButtonPressed(int32_t button, int32_t device);
bool Mouse_CheckButtonReleased(int32_t button, int32_t device);

// Sends a key-up to the system for every key that keyboard_key_press left
// down, and clears their marks (the end of a run).
void IO_ReleaseSimulatedKeys();

// Adds the two parts to their families (IO_Register).
void InputBuiltins_Register();

// Interaction builtins: keyboard and mouse tests over the input layer's
// tables, the keyboard map, the input clears, the lock keys and simulated key
// presses, modal and asynchronous dialogs, file dialogs and the highscore
// builtins.
//
// Invariants:
// - Key codes outside 0..255 and buttons outside the tables are answered as
//   not set, never used as indices.
// - Every modal dialog and file dialog (and show_message_async,
//   show_question_async) clears the input afterwards, so no key or button
//   pressed for the dialog reaches the game.
// - Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The keyboard test of compiled scripts: key 0 no key held, 1 any key, else that key.
bool Keyboard_CheckAnyKey(int32_t key);
// The mouse tests for one device: button 0 none of 1..5, -1 any, 1..5 that
// button, anything else false.
bool Mouse_CheckButton(int32_t button, int32_t device);
bool Mouse_CheckButtonPressed(int32_t button, int32_t device);
bool Mouse_CheckButtonReleased(int32_t button, int32_t device);

// Registers the 46 interaction builtins in their order. The highscore table is
// loaded by whoever knows the save area (start-up).
void Function_Interaction_Register();

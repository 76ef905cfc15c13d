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

// The dialogs of the asynchronous-request layer. Each answer routine gives
// false / -1 when no dialog could be shown. Defaults until that layer exists:
// questions answer no, text dialogs give no text, asynchronous dialogs give
// -1, the open-file dialog goes through the platform backend.
struct DialogHooks {
    bool (*question)(const char* text);
    bool (*getString)(const char* prompt, const char* defaultText, std::string* out);
    int32_t (*messageAsync)(const char* text);
    int32_t (*questionAsync)(const char* text);
    int32_t (*getStringAsync)(const char* prompt, const char* defaultText);
    int32_t (*loginAsync)(const char* user, const char* password);
    // folder and caption may be null.
    bool (*openFile)(const char* filter, const char* name, const char* folder, const char* caption, std::string* out);
    bool (*saveFile)(const char* filter, const char* name, const char* folder, const char* caption, std::string* out);
    // A chosen path the file sandbox then lets the game read / write.
    void (*grantRead)(const char* path);
    void (*grantWrite)(const char* path);
};
// Installs the dialog layer's routines (null: back to the defaults).
void Dialog_InstallHooks(const DialogHooks* hooks);
// The defaults, for a layer that replaces only some of the routines.
const DialogHooks& Dialog_DefaultHooks();

// Registers the 46 interaction builtins in their order. The highscore table is
// loaded by whoever knows the save area (start-up).
void Function_Interaction_Register();

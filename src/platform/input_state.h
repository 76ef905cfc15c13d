// Keyboard and mouse state as scripts read it: the per-frame key tables
// (held, pressed this frame, released this frame), the keyboard map, the
// per-device mouse button tables and wheel flags, the device pointer
// positions, the simulated-key table, the lock-key and double-click settings
// and the virtual-key table. The window's message handling feeds it; the
// interaction and platform builtins read it.
//
// Invariants:
// - Every index is checked before use: key codes outside 0..255, buttons
//   outside 1..5 and devices outside 0..9 read as not set and are never written.
// - A virtual-key entry is free exactly when its whole flags word is 0.
// - Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kInputKeys = 256;
constexpr int32_t kInputDevices = 10;
constexpr int32_t kInputMouseButtons = 5; // buttons 1..5
constexpr int32_t kVirtualKeyCount = 128;

// ---- keys --------------------------------------------------------------------------------------
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
// Sets the frame tables of one key (the window's message handling, tests).
void IO_SetKeyState(int32_t key, bool down, bool pressed, bool released);
// Clears the key's held, pressed and released flags.
void IO_ClearKey(int32_t key);
// The keyboard map: the code key `key` is read as (a key above 255 gives itself).
int32_t IO_GetKeyMap(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t code);
// Every entry back to its own key.
void IO_ResetKeyMap();

// ---- mouse -------------------------------------------------------------------------------------
bool IO_MouseButtonDownTable(int32_t button, int32_t device);
bool IO_MouseButtonPressedTable(int32_t button, int32_t device);
bool IO_MouseButtonReleasedTable(int32_t button, int32_t device);
void IO_SetMouseButtonState(int32_t button, int32_t device, bool down, bool pressed, bool released);
// Clears that button's held, pressed and released flags.
void IO_ClearMouseButton(int32_t button, int32_t device);
bool IO_MouseWheelUp(int32_t device);
bool IO_MouseWheelDown(int32_t device);
void IO_SetMouseWheel(int32_t device, bool up, bool down);
// The device pointer's window position; 0 for a device outside 0..9.
int32_t Input_GetDeviceX(int32_t device);
int32_t Input_GetDeviceY(int32_t device);
void Input_SetDevicePosition(int32_t device, int32_t x, int32_t y);
void IO_SetDoubleClickEnabled(bool on);
bool IO_DoubleClickEnabled();

// Clears every key and button table and the wheel flags (the map stays).
void IO_ClearInputTables();

// ---- what the system reports -------------------------------------------------------------------
// Keys sent to the system by the runtime itself (keyboard_key_press), virtual keys 1..254.
void IO_SetSimulatedKey(int32_t key, bool down);
// The system's view of a virtual key: held in the frame tables or simulated.
bool IO_SystemKeyDown(int32_t key);
// Num Lock's toggle state.
bool IO_NumLockOn();
void IO_SetNumLockOn(bool on);
// The on-screen keyboard's status (no on-screen keyboard here: only the flag).
bool IO_VirtualKeyboardShown();
void IO_SetVirtualKeyboardShown(bool shown);

// ---- virtual keys ------------------------------------------------------------------------------
struct VirtualKey {
    uint16_t flags; // bit 0 in use, bit 1 shown
    uint16_t index; // own index, set when the table is made
    int32_t x, y, right, bottom, width, height;
    uint8_t state[8];
    int32_t key;
    int32_t state2;
};
constexpr uint16_t kVirtualKeyInUse = 0x1;
constexpr uint16_t kVirtualKeyShown = 0x2;
// Entry i (0..127), or null outside the table.
VirtualKey* VirtualKey_At(int32_t index);
// The first entry whose flags are 0, or -1.
int32_t VirtualKey_FindFree();
// Sets the entry's flags to 0 (an index outside the table does nothing).
void VirtualKey_Delete(int32_t index);
// Every entry free again, own indices kept (start of a run, tests).
void VirtualKey_Reset();

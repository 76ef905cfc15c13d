/*
 * Keeps one process-wide set of key, mouse and virtual-key tables behind range-checked accessors.
 * Setters store the flags exactly as given: pressed and released are not derived from down, nor do
 * they expire, so whoever feeds the tables must also clear them between frames. The simulated keys
 * form a separate table that only IO_SystemKeyDown merges with the held keys.
 */
#include "platform/input_state.h"

#include <cstring>

namespace {

struct KeyTables {
    bool down[kInputKeys];
    bool pressed[kInputKeys];
    bool released[kInputKeys];
    bool simulated[kInputKeys];
    int32_t map[kInputKeys];
};

struct MouseTables {
    bool down[kInputDevices][kInputMouseButtons];
    bool pressed[kInputDevices][kInputMouseButtons];
    bool released[kInputDevices][kInputMouseButtons];
    bool wheelUp[kInputDevices];
    bool wheelDown[kInputDevices];
    int32_t x[kInputDevices];
    int32_t y[kInputDevices];
};

struct InputState {
    InputState()
    {
        std::memset(&keys, 0, sizeof keys);
        std::memset(&mouse, 0, sizeof mouse);
        // The map starts as identity, since an all-zero map would read every key as code 0.
        for (int32_t k = 0; k < kInputKeys; ++k) keys.map[k] = k;
        std::memset(virtualKeys, 0, sizeof virtualKeys);
        for (int32_t i = 0; i < kVirtualKeyCount; ++i) virtualKeys[i].index = static_cast<uint16_t>(i);
    }
    KeyTables keys;
    MouseTables mouse;
    VirtualKey virtualKeys[kVirtualKeyCount];
    bool numLock = false;
    bool doubleClick = false;
    bool virtualKeyboard = false;
};

// Built on the first call, so the tables are ready even for code that runs during static
// initialisation. Only that construction is synchronised by the language; later access takes no
// lock.
InputState& State()
{
    static InputState s_state;
    return s_state;
}

bool KeyInRange(int32_t key) { return key >= 0 && key < kInputKeys; }
// Buttons count from 1 while the tables count from 0, hence the button - 1 in the accessors:
// button 5 of device 9 is [9][4], the last entry.
bool ButtonInRange(int32_t button, int32_t device)
{
    return button >= 1 && button <= kInputMouseButtons && device >= 0 && device < kInputDevices;
}
bool DeviceInRange(int32_t device) { return device >= 0 && device < kInputDevices; }

} // namespace

bool IO_KeyDown(int32_t key) { return KeyInRange(key) && State().keys.down[key]; }
bool IO_KeyPressed(int32_t key) { return KeyInRange(key) && State().keys.pressed[key]; }
bool IO_KeyReleased(int32_t key) { return KeyInRange(key) && State().keys.released[key]; }

void IO_SetKeyState(int32_t key, bool down, bool pressed, bool released)
{
    if (!KeyInRange(key)) return;
    KeyTables& k = State().keys;
    k.down[key] = down;
    k.pressed[key] = pressed;
    k.released[key] = released;
}

void IO_ClearKey(int32_t key) { IO_SetKeyState(key, false, false, false); }

int32_t IO_GetKeyMap(int32_t key) { return KeyInRange(key) ? State().keys.map[key] : key; }

void IO_SetKeyMap(int32_t key, int32_t code)
{
    // Only the key is checked. The code is stored as given and may lie outside 0..255, so it must
    // not index a table unchecked.
    if (KeyInRange(key)) State().keys.map[key] = code;
}

void IO_ResetKeyMap()
{
    for (int32_t k = 0; k < kInputKeys; ++k) State().keys.map[k] = k;
}

bool IO_MouseButtonDownTable(int32_t button, int32_t device)
{
    return ButtonInRange(button, device) && State().mouse.down[device][button - 1];
}

bool IO_MouseButtonPressedTable(int32_t button, int32_t device)
{
    return ButtonInRange(button, device) && State().mouse.pressed[device][button - 1];
}

bool IO_MouseButtonReleasedTable(int32_t button, int32_t device)
{
    return ButtonInRange(button, device) && State().mouse.released[device][button - 1];
}

void IO_SetMouseButtonState(int32_t button, int32_t device, bool down, bool pressed, bool released)
{
    if (!ButtonInRange(button, device)) return;
    MouseTables& m = State().mouse;
    m.down[device][button - 1] = down;
    m.pressed[device][button - 1] = pressed;
    m.released[device][button - 1] = released;
}

void IO_ClearMouseButton(int32_t button, int32_t device) { IO_SetMouseButtonState(button, device, false, false, false); }

bool IO_MouseWheelUp(int32_t device) { return DeviceInRange(device) && State().mouse.wheelUp[device]; }
bool IO_MouseWheelDown(int32_t device) { return DeviceInRange(device) && State().mouse.wheelDown[device]; }

void IO_SetMouseWheel(int32_t device, bool up, bool down)
{
    if (!DeviceInRange(device)) return;
    State().mouse.wheelUp[device] = up;
    State().mouse.wheelDown[device] = down;
}

// A device out of range gives 0, which is also a valid coordinate, so the result alone cannot tell
// the two apart.
int32_t Input_GetDeviceX(int32_t device) { return DeviceInRange(device) ? State().mouse.x[device] : 0; }
int32_t Input_GetDeviceY(int32_t device) { return DeviceInRange(device) ? State().mouse.y[device] : 0; }

void Input_SetDevicePosition(int32_t device, int32_t x, int32_t y)
{
    if (!DeviceInRange(device)) return;
    State().mouse.x[device] = x;
    State().mouse.y[device] = y;
}

void IO_SetDoubleClickEnabled(bool on) { State().doubleClick = on; }
bool IO_DoubleClickEnabled() { return State().doubleClick; }

// Leaves the simulated keys, pointer positions and settings alone as well as the map. A key still
// simulated therefore reads as down in IO_SystemKeyDown after this call.
void IO_ClearInputTables()
{
    KeyTables& k = State().keys;
    std::memset(k.down, 0, sizeof k.down);
    std::memset(k.pressed, 0, sizeof k.pressed);
    std::memset(k.released, 0, sizeof k.released);
    MouseTables& m = State().mouse;
    std::memset(m.down, 0, sizeof m.down);
    std::memset(m.pressed, 0, sizeof m.pressed);
    std::memset(m.released, 0, sizeof m.released);
    std::memset(m.wheelUp, 0, sizeof m.wheelUp);
    std::memset(m.wheelDown, 0, sizeof m.wheelDown);
}

void IO_SetSimulatedKey(int32_t key, bool down)
{
    // Narrower than KeyInRange: codes 0 and 255 have a slot in the table but are ignored here, so
    // their simulated flag stays false.
    if (key >= 1 && key <= 254) State().keys.simulated[key] = down;
}

bool IO_SystemKeyDown(int32_t key) { return KeyInRange(key) && (State().keys.down[key] || State().keys.simulated[key]); }

bool IO_NumLockOn() { return State().numLock; }
void IO_SetNumLockOn(bool on) { State().numLock = on; }
bool IO_VirtualKeyboardShown() { return State().virtualKeyboard; }
void IO_SetVirtualKeyboardShown(bool shown) { State().virtualKeyboard = shown; }

VirtualKey* VirtualKey_At(int32_t index)
{
    // The pointer goes straight into the static table and stays valid for the life of the table,
    // but the entry behind it can be deleted and reused.
    return index >= 0 && index < kVirtualKeyCount ? &State().virtualKeys[index] : nullptr;
}

// Reserves nothing: two calls in a row return the same index unless the caller sets a flag in
// between.
int32_t VirtualKey_FindFree()
{
    for (int32_t i = 0; i < kVirtualKeyCount; ++i)
        if (State().virtualKeys[i].flags == 0) return i;
    return -1;
}

void VirtualKey_Delete(int32_t index)
{
    // Only flags change; position, size and state keep their old values, so code that reuses the
    // entry must set them itself.
    if (VirtualKey* key = VirtualKey_At(index)) key->flags = 0;
}

void VirtualKey_Reset()
{
    for (int32_t i = 0; i < kVirtualKeyCount; ++i) {
        VirtualKey& key = State().virtualKeys[i];
        std::memset(&key, 0, sizeof key);
        // The memset has just wiped the index too, so it is written back.
        key.index = static_cast<uint16_t>(i);
    }
}

// The input layer: its start-up, poll and shut-down, the keyboard, mouse and
// joystick event passes, a device's pointer in room coordinates, the frame's
// keyboard and mouse state for the areas below io, the shown virtual keys,
// input recording and playback, and the virtual keys' section of a saved game.
//
// Declared here because core is the lowest area that calls it (an error
// shown clears the input); installed whole by io (IO_Register), which owns
// the input state (io/input_state.h).
#pragma once

#include <cstdint>

#include "core/seams.h"

class IBuffer;

enum class GamepadButtonState : int32_t { Held, Pressed, Released };

struct InputService {
    // IO_Init, IO_Update, IO_Finish
    void (*init)();
    void (*update)();
    void (*finish)();
    void (*clearVirtualKeys)();
    void (*keyboardEvents)();
    void (*mouseEvents)();
    void (*joystickEvents)();
    // Gamepad_AnnounceConnected (game restart)
    void (*gamepadAnnounce)();
    // A window point in room coordinates, through the view under it (needs
    // the window, the application surface and the views); without the input
    // layer the point itself.
    void (*windowToRoom)(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
    // The gamepads by the runtime's gamepad constants (gp_face1 ...): the
    // slot count, a button's held, pressed or released state, a trigger's
    // value from 0 to 1 and an axis's value with its dead zone applied.
    int32_t (*gamepadCount)();
    bool (*gamepadButton)(int32_t pad, int32_t constant, GamepadButtonState state);
    double (*gamepadButtonValue)(int32_t pad, int32_t constant);
    double (*gamepadAxis)(int32_t pad, int32_t constant);
    void (*playbackLoad)(const char* file);
    void (*recordStart)(int32_t flags);
    void (*recordSave)(const char* file);
    // IO_Clear: keyboard, text and the mouse of device 0 (after an error is shown).
    void (*clear)();
    // The main loop's per-turn copy of the touch pointer slots.
    void (*keepPointerSlots)();
    // The frame's state of a key (0..255; others are never set) and of a
    // mouse button (1..5) of a device (0..9), held, pressed or released.
    bool (*key)(int32_t key, GamepadButtonState state);
    bool (*mouseButton)(int32_t button, int32_t device, GamepadButtonState state);
    // The wheel of a device turned up (or down) this frame.
    bool (*mouseWheel)(int32_t device, bool up);
    // The mouse's window position this frame, client pixels.
    void (*mouseWindow)(int32_t* x, int32_t* y);
    // A virtual key (0..127) that is shown, as its GUI rectangle; false for
    // a key that is free or hidden.
    bool (*shownVirtualKey)(int32_t index, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    // The virtual keys' section of a saved game, written and read back;
    // false when the buffer cannot take it or holds no valid section.
    // Without the input layer the section is the tag and no slot.
    bool (*saveVirtualKeys)(IBuffer* buffer);
    bool (*loadVirtualKeys)(IBuffer* buffer);
};
HV_SERVICE_DECLARE(InputService);

// The virtual keys' table size (the shown-key entry's indices).
constexpr int32_t kInputServiceVirtualKeys = 128;

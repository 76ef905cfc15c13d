// The input layer: its start-up, poll and shut-down, the keyboard, mouse and
// joystick event passes, a device's pointer in room coordinates, input
// recording and playback, and the virtual keys' section of a saved game.
//
// Declared here because world is the lowest area that calls it; installed
// whole by io (IO_Register).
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
    // A device's pointer in room coordinates (needs the window, the
    // application surface and the views); without the input layer its window
    // position.
    void (*deviceMouseRoom)(int32_t device, double* x, double* y);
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
    // The virtual keys' section of a saved game, written and read back;
    // false when the buffer cannot take it or holds no valid section.
    // Without the input layer the section is the tag and no slot.
    bool (*saveVirtualKeys)(IBuffer* buffer);
    bool (*loadVirtualKeys)(IBuffer* buffer);
};
HV_SERVICE_DECLARE(InputService);

// A device pointer (0 to 9) in room coordinates through the input service;
// its window position when no input layer is installed.
double IO_DeviceMouseRoomX(int32_t device);
double IO_DeviceMouseRoomY(int32_t device);

// The main window: its creation, whether it is active, its events (the
// backend's, platform/input_event.h), the application surface's rectangle in it.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by io (IO_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct InputEvent;

struct WindowService {
    bool (*create)(int32_t width, int32_t height);
    // Window_IsActive (headless: always)
    bool (*isActive)();
    // One event from the message pump (runner/program_entry.h), Quit excepted.
    void (*handleEvent)(const InputEvent& event);
    // The application surface's rectangle in the window.
    void (*drawRect)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    // The system cursor back to the default arrow (the game has ended).
    void (*resetCursor)();
    // The system cursor shown as the default arrow or hidden: the game's
    // show-cursor option when the game is prepared.
    void (*showCursor)(bool shown);
};
HV_SERVICE_DECLARE(WindowService);

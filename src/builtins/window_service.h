// The main window: its creation, whether it is active, its messages, the
// application surface's rectangle in it.
//
// Declared here because builtins is the lowest area that calls it; installed
// whole by io (IO_Register).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct PlatformMessage;

struct WindowService {
    bool (*create)(int32_t width, int32_t height);
    // Window_IsActive (headless: always)
    bool (*isActive)();
    void (*handleMessage)(const PlatformMessage& message);
    void (*handleThreadMessage)(const PlatformMessage& message);
    // The application surface's rectangle in the window.
    void (*drawRect)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
};
HV_SERVICE_DECLARE(WindowService);

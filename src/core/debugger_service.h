// The debugger link and the debug overlay.
//
// Declared here because core is the lowest area that calls it; installed
// whole by the debugger link (not built yet).
#pragma once

#include <cstdint>

#include "core/seams.h"

struct DebuggerService {
    // Whether a debugger is connected; it then receives error texts instead of a dialog.
    bool (*isConnected)();
    void (*showError)(const char* text);
    void (*networkTick)();
    void (*addMessage)(int32_t kind, const char* text);
    // The debug overlay: its start of frame, its drawing at the end of the
    // scene and its display defaults at start-up.
    void (*overlayBeginFrame)();
    void (*overlayRender)();
    void (*overlayInitDisplay)();
    // Debug references handed out so far: a debug reference below it is valid.
    int32_t (*referenceCount)();
};
HV_SERVICE_DECLARE(DebuggerService);

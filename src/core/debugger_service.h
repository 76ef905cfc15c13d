// The debugger link and the debug overlay.
//
// Declared here because core is the lowest area that calls it; installed
// by the debugging area (`Debug_Register`).
#pragma once

#include <cstdint>

#include "core/seams.h"

class CCode;

struct DebuggerService {
    // Whether a debugger is connected; it then receives error texts instead of a dialog.
    bool (*isConnected)();
    void (*showError)(const char* text);
    void (*networkTick)();
    // Whether the link's server runs; byte code then counts its instructions
    // and calls serviceFromCode every VM_SERVICE_INTERVAL of them (never
    // inside a watch), which does nothing once the server has stopped.
    bool (*serverRunning)();
    void (*serviceFromCode)();
    void (*addMessage)(int32_t kind, const char* text);
    // A break taken in byte code (a breakpoint or the end of a step): the
    // unit, the instruction's offset, its line and the call depth. The link
    // runs its paused loop while its server runs.
    void (*pause)(CCode* unit, int32_t offset, int32_t line, int32_t depth);
    // The debug overlay: its start of frame, its drawing at the end of the
    // scene and its display defaults at start-up.
    void (*overlayBeginFrame)();
    void (*overlayRender)();
    void (*overlayInitDisplay)();
    // The overlay's questions and hooks from below: whether it takes the
    // keyboard or the mouse from the game's event passes, the window's
    // characters, and the frame-section timing markers.
    bool (*overlayWantsKeyboard)();
    bool (*overlayWantsMouse)();
    void (*overlayOnChar)(uint32_t code);
    void (*overlayBeginTiming)(uint32_t colour, const char* name);
    void (*overlayEndTiming)();
    // The overlay's visibility word (which windows show), set from below
    // (audio_debug).
    void (*overlaySetVisibility)(uint32_t word);
    // Debug references handed out so far: a debug reference below it is valid.
    int32_t (*referenceCount)();
    // Start-up: the link's server when the command line asks for one, then
    // (at the global initialisation) the wait for the debugger's breakpoints.
    void (*initRemote)();
    void (*waitForDebugger)();
    // Around a modal dialog that blocks the main thread: the debugger's
    // thread keeps the link alive and keeps its packets for afterwards.
    void (*startThread)();
    void (*stopThread)();
};
HV_SERVICE_DECLARE(DebuggerService);

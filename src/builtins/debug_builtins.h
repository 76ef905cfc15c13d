// Debug output and developer builtins: show_debug_message and its _ext form,
// the debug-overlay switches, and the developer commands of debug_event
// (memory report, trace and thread switches, resource counts, instance dump).
//
// Invariants:
// - Texts that scripts pass are printed and queued as they stand, never used
//   as a format.
// - A debug_event command is matched by its fixed prefix length only; a text
//   that matches nothing does nothing and still answers a new struct.
// - Main thread only.
#pragma once

#include <cstdint>

// The overlay's switches, which the overlay (src/debug) reads: flag word
// (0x40000000 shown, the window bits), window-state (collapsed) word, scale
// 0.5..4 and the windows' background alpha 0..1.
struct DebugOverlayState {
    uint32_t flags = 0;
    uint32_t windowState = 0;
    double scale = 1.0;
    double alpha = 0.8;
};
DebugOverlayState& DebugBuiltins_OverlayState();

// Whether bytecode errors on bad references are ignored (debug_event
// "VMBadRefsIgnore" / "VMBadRefsCrash").
bool DebugBuiltins_BadRefsIgnored();

// Messages for the debugger (category 1: interaction), through its service;
// without a debugger, or while the game header's debugger-disabled flag is
// set, nothing is queued.
void DebugBuiltins_AddMessage(const char* text, int32_t category);

// Prints one value as show_debug_message does: its text on the output
// console, over-long texts in pieces of 1023 bytes.
void DebugBuiltins_PrintText(const char* text);

// Registers show_debug_message, show_debug_message_ext, show_debug_log,
// show_debug_overlay, is_debug_overlay_open and debug_event.
void DebugBuiltins_Register();

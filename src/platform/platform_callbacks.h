// The platform's callbacks: the one table of routines of the areas above that
// the platform calls. The seams' registry sits in core, above platform, so the
// platform cannot declare a service; this table stands in for one: each
// entry's owner installs its entries at its registration, core registers the
// table with the seams ("PlatformCallbacks"), and the start-up check names an
// entry nobody installed.
//
// Invariants:
// - Every field is a function pointer, and none is ever null in the live
//   table: an entry nobody installed holds its default, which does the least.
//   In a table handed to an install a null entry is one it does not give.
// - An entry is installed once; an install that gives an entry another
//   routine than the one installed is refused whole, with a report, until
//   Reset (tests). Installing the same routine again changes nothing (an
//   owner's registration run twice).
// - The table is filled at registration, before any thread or the crash
//   handler starts, and not changed afterwards (tests aside), so any thread
//   and the crash handler read it without a lock.
#pragma once

#include <cstdint>

struct CrashScriptFrame;
enum class AudioDeviceEvent : uint8_t;

struct PlatformCallbacks {
    // The window messages pending on the main thread: a pumping sleep and
    // Timing_PumpMessages run it (runner). Default: nothing.
    void (*pumpMessages)() = nullptr;
    // What a pumping sleep waits on between pumps: blocks until a message is
    // pending or about the given time (µs) has passed, never much longer;
    // answers whether a message is pending (runner). Default: the time passes
    // on the clock alone.
    bool (*waitForMessage)(int64_t microseconds) = nullptr;
    // Every console line's finished text, for the debugger while one is
    // connected (debug). Default: nothing.
    void (*sendToDebugger)(const char* text) = nullptr;
    // Every console line's finished text, for the overlay's log window once
    // the overlay is made (debug). Default: nothing.
    void (*appendToOverlayLog)(const char* text) = nullptr;
    // The crash handler's script frames: fills out[0..max) innermost first
    // without allocating and answers how many (core). Default: none.
    int32_t (*walkScriptFrames)(CrashScriptFrame* out, int32_t max) = nullptr;
    // The backend's audio device events, on the thread that reads the
    // messages (audio). Default: nothing.
    void (*audioDeviceChanged)(AudioDeviceEvent event) = nullptr;
};

const PlatformCallbacks& PlatformCallbacks_Get();
const PlatformCallbacks& PlatformCallbacks_Defaults();
// Installs the entries `part` gives (those neither null nor at their
// defaults); false (reported on the debug console) when one of them already
// holds another routine, and then nothing changes.
bool PlatformCallbacks_Install(const PlatformCallbacks& part);
// Whether any install has been made since the last reset (the seams' record).
const bool* PlatformCallbacks_Installed();
// Tests: puts a whole table in place of whatever is there (a null entry
// takes its default) and answers the table it replaced.
PlatformCallbacks PlatformCallbacks_ReplaceForTest(const PlatformCallbacks& table);
// Every entry back to its default, none installed (tests).
void PlatformCallbacks_Reset();

// Crash reports: with the handler on (-minidump, -fullminidump or -headless),
// a fatal signal prints what the script runtime was doing, writes a report
// named by a fresh UUID into the dump folder and ends the process with exit
// code 1.
//
// Invariants:
// - Until the first report is written, the handler does only async-signal-safe
//   work: it runs on its own stack, allocates nothing, takes no lock, writes
//   with write() and collects raw return addresses with the C library's
//   backtrace() (through the compiler's unwinder, loaded at install). Names and
//   lines for those addresses are looked up afterwards in a forked child, so a
//   heap broken by the crash cannot stop the report.
// - A second fault while the handler runs on the same thread ends the process
//   at once with exit code 1; a fault on another thread meanwhile waits for
//   the first report to finish.
// - The dump folder is published whole (a folder change never shows a
//   half-written path to the handler). The script frames come from the
//   platform callbacks' walkScriptFrames, filled before the handler is
//   installed.
#pragma once

#include <cstdint>

// One frame of the script call stack as the handler prints it.
struct CrashScriptFrame {
    const char* name; // null for a frame without a name
    int32_t line;     // source line from 0, or -1 for a builtin
};

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack of the calling thread. fullDump adds the whole memory map
// and the thread list to each report. Installing again only changes the flag.
void Crash_Install(bool fullDump);
bool Crash_IsInstalled();
// The folder reports go to: the -minidumpdir value, else the game's save
// folder. Empty or too long: the report goes to the standard output.
void Crash_SetDumpFolder(const char* folder);
// Puts the signals' earlier handlers back (tests, shut-down).
void Crash_Uninstall();

// The report file's name for a folder and a UUID text: exactly one separator
// between them, whether or not the folder ends in one. False when it does not
// fit the buffer.
bool Crash_ReportPath(const char* folder, const char* uuid, char* out, uint32_t size);
// A fresh version-4 UUID in its 36-character text form (out holds 37 bytes);
// async-signal-safe.
void Crash_NewUuid(char* out);

// Start-up and shut-down of one run: early process-level set-up, the start-up
// sequence that loads the game and starts the first room (each step named on
// the start-up console), and the fixed order in which a run is taken down.
//
// Invariants:
// - Main thread only, once per pass of the restart loop, in the order
//   Runner_EarlyInit, Runner_Startup, (main loop), Runner_Finish, Runner_Shutdown.
// - Runner_Startup marks its thread as the main thread before anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The runtime build shown in the banner.
constexpr int32_t kRunnerVersionMajor = 2024;
constexpr int32_t kRunnerVersionMinor = 11;
constexpr int32_t kRunnerVersionBuild = 0;
constexpr int32_t kRunnerVersionRevision = 226;

// Process-level set-up that does not depend on the game; answers true.
// Installs what the runner serves the areas below it: the runner service
// (builtins/runner_service.h).
// The program calls it once, with the other areas' registrations.
void Runner_Register();
bool Runner_EarlyInit();
// The "Init Graphics" step: the graphics device on the main window, then the
// tilesets' and sprites' textures; false when the device does not start.
bool Runner_InitGraphics();
// The start-up sequence. Stops early when the game is missing (see
// Runner_EndRequested), when graphics fail, or when loading fails.
void Runner_Startup();
// Registers every builtin family, each after its label on the start-up
// console, part by part in the fixed order that gives the builtins their ids.
void InitHVLFunctions();
// Adds to a builtin family (by its start-up label, such as "Graphic..") a
// routine that registers builtins of it. With a part name it fills that named
// part of the family (such as "Resource.." "sprites"): the area that owns the
// part's rows registers them, each row beside its routine, at the part's
// place in the family. Without one it goes to the family's open part. A part
// takes any number of routines, run in the order they were added; adding a
// routine again changes nothing. An unknown label or part is a wiring fault:
// it is printed on the standard error and thrown as std::invalid_argument.
void Runner_AddToBuiltinFamily(const char* label, void (*init)());
void Runner_AddToBuiltinFamily(const char* label, const char* part, void (*init)());
// One part of a builtin family and the builtin ids the last InitHVLFunctions
// gave it: part is the named part's name, or null for the runner's own rows
// and the family's open part; filled says whether it has a routine.
struct BuiltinFamilyPart {
    const char* family;
    const char* part;
    bool filled;
    int32_t first, count;
};
// Every family's parts in registration order.
std::vector<BuiltinFamilyPart> Runner_BuiltinFamilyParts();
// What the registrations got wrong: builtins registered twice by two areas
// and builtin variables bound twice or unknown, one line each ("" when none).
std::string Runner_RegistrationProblems();
// In development builds (NDEBUG not defined) ends the program with the
// problems on the standard error when there are any; nothing otherwise.
void Runner_CheckRegistrations();
// Checked or unchecked forms of the grid and vertex-builder builtins.
void Runner_SetReleaseMode(bool release);
bool Runner_ReleaseMode();
// Closes input recording and writes a due profile dump.
void Runner_Finish();
// Frees the run in its fixed order.
void Runner_Shutdown();
// The calendar time (whole seconds) at which this run started.
int64_t Runner_StartTime();
// printf to the standard output.
void Console_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

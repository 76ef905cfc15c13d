// The program entry: prepares the process, tidies the working directory,
// then runs one game per pass of the restart loop (start-up, main loop, game
// end, shut-down), repeating a pass when an -exit hand-off asks for another
// run. Beside it: the main-thread message pump, the timer resolution, the
// program path, the data-file folder, the save prefix and the game globals.
//
// Invariants:
// - Everything here runs on the main thread; the pump does nothing elsewhere.
// - Owned texts are memory-manager blocks (VM_StrDup / VM_Free).
// - The data-file path is absolute once a pass has parsed its command line.
#pragma once

#include <cstdint>

struct RefString;

// ---- process state ----------------------------------------------------------------------
extern bool g_Running;        // a game runs; the main loop's condition
extern bool g_QuitReceived;   // the pump met the quit event
extern bool g_Restart;        // another pass follows this one
extern bool g_FrameTimerMode; // the frame timer drives the ticks (the desktop mouse hook, runner/mouse_hook.h)
// The data-file path of this pass, or null.
const char* Runner_GetDataFilePath();
void Runner_SetDataFilePath(const char* path);
// The command-line text of this pass (replaced by an -exit hand-off).
const char* Runner_GetCommandLineText();
void Runner_SetCommandLineText(const char* text);

// The process entry: the exit code.
int WinMain(int argc, char** argv);
// Records the calling thread as the one the pump serves (WinMain does this;
// hosts that drive start-up themselves call it). false forgets it.
void Runner_RecordMainThread(bool on);

// Ends the process after this pass with the exit code: start-up stops, the
// main loop does not run, shut-down runs and no relaunch follows.
void Runner_EndProcess(int32_t exitCode);
bool Runner_EndRequested();

// Drains the backend's events (main thread only): a quit clears the running
// flag, sets the quit-received flag and ends the drain; every other event goes
// to the window code (WindowService.handleEvent). The clock's pump (the
// platform callbacks' pumpMessages, installed by Runner_Register) from the
// game's early start on (Runner_EarlyInit).
void Platform_ProcessMessages();
// The pumping sleep's wait (the platform callbacks' waitForMessage, from the
// game's early start on): on the main thread until the window has a message
// or about the time (µs) has passed; elsewhere the time simply passes.
// Answers whether a message is pending.
bool Runner_WaitForMessage(int64_t microseconds);

// Undoes an active resolution; for ms > 0 sets the clamped period and lowers
// the sleep margin to it. -1 from the getter when none is active.
void Platform_SetSchedulerResolution(int32_t milliseconds);
int32_t Platform_GetSchedulerResolution();

// The executable's full path, made once per process.
const char* Platform_GetProgramPath();
// The data file's folder with a trailing separator, made once per pass.
const char* Platform_GetDataDirectory();
// The game's save folder with a trailing separator ("" without a project name).
const char* Platform_GetSavePrefix();

// Moves every plain file of the folder whose name contains "@" to the path
// made by reading each "@" as a folder separator, creating the folders on the
// way. A name whose parts would leave the folder (empty, "." or ".." parts,
// drive names, separators) is left alone, as is a target that exists or a
// folder on the way that is not a plain folder. Answers the number moved.
int32_t Runner_RelocateAtFiles(const char* folder);

// Early per-process shell set-up (part of early initialisation).
void Platform_InitShell();

// The game globals behind builtin variables.
struct GameGlobals {
    int32_t transitionKind;
    double score;
    bool showScore;
    bool showScoreSetByScript;
    RefString* captionScore;
    double lives;
    bool showLives;
    RefString* captionLives;
    double health;
    bool showHealth;
    RefString* captionHealth;
    int32_t currentView;
    int32_t cursorSprite;
    bool drawEventEnabled;
    int64_t drawnFrames;
    int32_t gameId;
    uint32_t applicationSurface; // 0xFEEEDEAD: none yet
};
extern GameGlobals g_GameGlobals;
constexpr uint32_t kNoApplicationSurface = 0xFEEEDEAD;
void GameGlobals_Init();
void GameGlobals_Reset();

// The start of a pass: the default data file, the command-line text parsed,
// its paths anchored to the starting folder and its process switches applied.
void Runner_PreparePass();
// After a pass: with an -exit text pending, the next pass runs that file.
void Runner_PrepareRelaunch();

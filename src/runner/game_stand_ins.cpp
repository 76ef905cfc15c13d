/*
 * Takes a game from preparation through its first room and the end of each frame to the freeing of
 * its state, steered by the shared g_NewRoomRequest. PrepareGame clears the request to -1 and must
 * succeed before Run_Start, which raises g_Running, enters the first room and resets the timing.
 * Run_EndOfFrame then reads the request: -100 and -400 stop the run, -200 ends the game and starts
 * it over.
 */
#include "runner/game_stand_ins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error.h"
#include "core/event_context.h"
#include "core/instance.h"
#include "core/memory.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/frame_pacer.h"
#include "platform/folders.h"
#include "runner/async_events.h"
#include "runner/compiled_code.h"
#include "runner/event_lists.h"
#include "runner/frame_step.h"
#include "runner/frame_tick.h"
#include "runner/object_table.h"
#include "runner/program_entry.h"
#include "runner/service_stand_ins.h"
#include "runner/startup.h"
#include "runner/time_source.h"

namespace {
// The frame rate until a header gives the game speed.
constexpr double kDefaultGameSpeed = 60.0;
} // namespace

// Failing scripts return false with no message from here, while failing objects show one first.
bool PrepareGame()
{
    g_ReleaseConsole.Output("Audio_Init()\n");
    g_ReleaseConsole.Output("Game_Prepare()\n");
    // Cleared before the scripts are prepared, so a request made from that point on is still there
    // when Run_FirstRoom looks.
    g_NewRoomRequest = -1;
    // A header speed of 0 or below falls back to 60, while a speed of 30 is used as it is.
    FramePacer::SetTargetFPS(g_GameHeader.gameSpeed > 0.0f ? g_GameHeader.gameSpeed : kDefaultGameSpeed);
    g_ReleaseConsole.Output("Script_Prepare() \n");
    if (!LoadGame_PrepareScripts()) return false;
    g_ReleaseConsole.Output("TimeLine_Prepare() \n");
    g_ReleaseConsole.Output("Object_Prepare() \n");
    if (!Object_Prepare()) {
        ShowMessageBox("Failed to compile the actions in the objects.");
        return false;
    }
    g_ReleaseConsole.Output("Room_Prepare() \n");
    g_ReleaseConsole.Output("Finished PrepareGame() \n");
    return true;
}

void Run_Start()
{
    if (!g_Running) {
        // Raised before Run_FirstRoom because that call lowers it again when an end of the game is
        // already requested.
        g_Running = true;
        Run_FirstRoom();
    }
    g_FrameTiming.debuggerPause = false;
    Run_ResetFpsWindow();
    Platform_ProcessMessages();
    g_ReleaseConsole.Output("**********************************.\n");
    g_ReleaseConsole.Output("Entering main loop.\n");
    g_ReleaseConsole.Output("**********************************.\n");
    Run_ResetStepClock();
    const CommandLineSettings& c = g_CommandLine;
    Profiler::Start(c.profileDumpSet ? c.profileDumpFile.c_str() : nullptr, c.profileDumpSet ? c.profileDumpSeconds : 0);
}

bool Run_FirstRoom()
{
    const int32_t request = g_NewRoomRequest;
    // Both outcomes return true, so a caller learns from g_Running whether the game goes on.
    if (request == -100 || request == -400) {
        g_DebugConsole.Output("Game ended before loading first room\n");
        g_Running = false;
        return true;
    }
    ObjectLists_Build(); // the passes walk these lists from the first room on
    g_ReleaseConsole.Output("About to startroom\n");
    // No rooms yet: starting the first room leaves no request behind.
    g_NewRoomRequest = -1;
    return true;
}

bool Run_EndOfFrame()
{
    const int32_t request = g_NewRoomRequest;
    if (request == -100 || request == -400) {
        g_Running = false;
        return true;
    }
    // Run_FirstRoom leaves the request at -1, which keeps the next frame from restarting again.
    if (request == -200) {
        Run_GameEnd();
        Run_FirstRoom();
    } else if (request >= 0) {
        g_NewRoomRequest = -1; // the room switch
    }
    return false;
}

void Run_GameEnd()
{
    // Pending call_later calls do not outlive the game.
    TimeSource_CancelCallLater();
}

void Run_FreeGameState()
{
    Async_FreeAll();
    Instance_Reset();
    ObjectLists_Free();
}

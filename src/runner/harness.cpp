/*
 * Drives a whole game run inside the calling process: a start function installs a backend and
 * passes a made-up command line through the normal start-up, Harness_RunFrames ticks the game, and
 * Harness_Stop takes everything down again. The flag s_started links them, so starting twice first
 * stops the earlier run.
 */
#include "runner/data_file.h"
#include "runner/frame_step.h"
#include "runner/game_header.h"
#include "runner/harness.h"

#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/command_line.h"
#include "core/input_service.h"
#include "platform/console.h"
#include "platform/main_thread.h"
#include "runner/frame_tick.h"
#include "runner/program_entry.h"
#include "runner/room_transition.h"
#include "runner/startup.h"

namespace {
HeadlessBackend* s_backend = nullptr; // owned by the platform's backend slot
bool s_started = false;
} // namespace

namespace {
bool StartRun(const char* dataFile, const char* extraArguments)
{
    // Set before anything can fail, so Harness_Stop also cleans up after a start that returned
    // false.
    s_started = true;
    Runner_RecordMainThread(true);

    // These globals outlive a run, so without fresh values the options and timing of the previous
    // game would carry over.
    g_CommandLine = CommandLineSettings{};
    g_FrameTiming = FrameTiming{};
    // The first word takes the program name's place, and the quotes keep a path with spaces in one
    // piece: /tmp/my game.win becomes harness -game "/tmp/my game.win" plus the extra arguments.
    // Null texts count as empty.
    std::string text = "harness -game \"";
    text += dataFile ? dataFile : "";
    text += "\" ";
    text += extraArguments ? extraArguments : "";
    Runner_SetCommandLineText(text.c_str());
    Runner_PreparePass();

    if (!Runner_EarlyInit()) return false;
    Runner_Startup();
    if (Platform_Backend().HasWindow()) Platform_Backend().TakeFocus();
    return !Runner_EndRequested() && g_Running;
}
} // namespace

bool Harness_Start(const char* dataFile, const char* extraArguments)
{
    if (s_started) Harness_Stop();
    s_backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(true)));
    return StartRun(dataFile, extraArguments);
}

bool Harness_StartOnDisplay(const char* dataFile, const char* extraArguments)
{
    if (s_started) Harness_Stop();
    Backend_Init(BackendChoice::Sdl);
    s_backend = nullptr;
    return StartRun(dataFile, extraArguments);
}

int32_t Harness_RunFrames(int32_t count)
{
    int32_t ran = 0;
    // A tick that stops the game still counts: if the third of ten clears g_Running, the answer is
    // 3.
    while (ran < count && g_Running) {
        InputService_Get().keepPointerSlots();
        Run_Tick();
        Platform_ProcessMessages();
        ++ran;
    }
    return ran;
}

void Harness_Stop()
{
    if (!s_started) return;
    // Runs only for a game that stopped by itself; one still running, or with an end already
    // requested, goes straight to the finish.
    if (!Runner_EndRequested() && !g_Running) Run_GameEnd();
    Runner_Finish();
    Runner_Shutdown();
    GameGlobals_Reset();
    g_Running = false;
    Thread_ClearMainThreadMark();
    Runner_RecordMainThread(false);
    Console_EnableStartupOutput(false);
    Backend_Shutdown(); // the real clock comes back with the backend
    s_backend = nullptr;
    s_started = false;
}

HeadlessBackend& Harness_Backend() { return *s_backend; }

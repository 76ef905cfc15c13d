#include "runner/data_file.h"
#include "runner/frame_step.h"
#include "runner/game_prepare.h"
#include "runner/room_transition.h"
#include "runner/startup.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "builtins/csv.h"
#include "builtins/debug_builtins.h"
#include "builtins/ds_registry.h"
#include "builtins/gif.h"
#include "builtins/hash.h"
#include "builtins/highscore.h"
#include "builtins/interaction.h"
#include "builtins/math.h"
#include "builtins/misc_builtins.h"
#include "builtins/other_platforms.h"
#include "builtins/platform_builtins.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/event_service.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/job_manager.h"
#include "platform/main_thread.h"
#include "platform/platform_callbacks.h"
#include "runner/asset_registry.h"
#include "runner/async_events.h"
#include "runner/compiled_code.h"
#include "runner/event_builtins.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"
#include "runner/instance_builtins.h"
#include "runner/motion_grid.h"
#include "runner/mouse_hook.h"
#include "runner/network_service.h"
#include "runner/path.h"
#include "runner/resource_builtins.h"
#include "runner/resource_groups.h"
#include "runner/program_entry.h"
#include "runner/profiler.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "world/background.h"
#include "world/drawing_service.h"
#include "runner/time_source.h"
#include "runner/time_source_builtins.h"
#include "world/camera_builtins.h"
#include "world/flexpanel_builtins.h"
#include "world/layer_builtins.h"
#include "world/sprites.h"
#include "builtins/sandbox.h"
#include "world/timeline.h"
#include "world/view_ports.h"
#include "world/world.h"
#include "builtins/runner_service.h"
#include "builtins/window_service.h"
#include "core/graphics_service.h"
#include "builtins/audio_service.h"
#include "builtins/file_service.h"
#include "runner/sprite_service.h"
#include "core/input_service.h"
#include "world/particle_service.h"

namespace {
bool s_releaseMode = false;
int64_t s_startTime = 0;

// The job manager lives for the process and is never shut down: its workers
// end with the process. Destroyed at exit it would join every worker, and the
// exit would wait for a job still running.
JobManager& ProcessJobManager()
{
    static JobManager* const manager = [] {
        JobManager* m = std::make_unique<JobManager>().release();
        m->Init();
        return m;
    }();
    return *manager;
}

void Step(const char* name) { g_pStartupConsole->Output("%s\n", name); }

// A start-up that cannot go on ends the run with status 1 and says why on
// standard error: the step and, when the data file is to blame, its name and
// what was wrong with it. The dialog, when one is named, tells a window's
// user the same (the headless backend only logs it); a failed preparation
// has shown its own.
void StartupFailed(const char* what, const char* dialog = nullptr)
{
    const std::string problem = LoadGame_FileProblem();
    g_ErrorConsole.Output("%s%s%s\n", what, problem.empty() ? "" : ": ", problem.c_str());
    if (dialog) ShowMessageBox(LoadGame_FailureDialog(dialog));
    Runner_EndProcess(1);
}

// The part of start-up after the game file is in memory; returns at the first
// step that fails.
void StartupAfterLoad()
{
    Step("Get Resolution");
    LoadGame_HeaderPass(Game_Data(), Game_DataSize());

    Step("Create Window");
    WindowService_Get().create(Game_WindowWidth(), Game_WindowHeight());

    Step("Init Graphics");
    if (!Runner_InitGraphics()) return StartupFailed("Failed to initialise the graphics");

    Step("IO Init");
    InputService_Get().init();

    Step("Process Messages");
    Platform_ProcessMessages();

    Step("Splash!");
    if (!g_CommandLine.noSplash && GraphicsService_Get().splashAvailable()) {
        for (int32_t frame = 0; frame < 5; ++frame) {
            GraphicsService_Get().beginFrame();
            GraphicsService_Get().splashDraw(frame);
            GraphicsService_Get().endFrame(true);
            Platform_ProcessMessages();
        }
        GraphicsService_Get().splashDraw(-1);
    }

    Step("Start Frame");
    GraphicsService_Get().beginFrame();
    Step("Part Create Textures");
    ParticleService_Get().createTextures();
    Step("Debug Init Remote Interface");
    DebuggerService_Get().initRemote();
    Step("VM Init");
    VM_InitFunctionIdMap();
    if (g_CommandLine.wallpaper) {
        Step("Wallpaper Network");
        NetworkService_Get().wallpaperStart();
    }
    Step("Create Load Form");
    Step("Do The Work");
    std::srand(unsigned(std::time(nullptr)));
    InitCRC32Table();

    if (!LoadGameData()) {
        g_DebugConsole.Output("Failed to load the game\n");
        StartupFailed("Failed to load the game", "Failed to load the game");
    } else {
        g_ReleaseConsole.Output("Variable_Global_Init()\n");
        Variable_Global_Init();
        g_ReleaseConsole.Output("PrepareGame()\n");
        if (PrepareGame()) {
            g_ReleaseConsole.Output("Run_Start\n");
            Run_Start();
            // Without the audio front the scripts still hear that there is no sound.
            if (AudioService_IsInstalled()) AudioService_Get().postStatusEvent();
            else Runner_QueueAudioStatusEvent(false);
        } else {
            StartupFailed("Failed to prepare the game");
        }
    }

    if (SpriteService_Get().spineErrorCount() > 0) {
        char text[1536];
        std::snprintf(text, sizeof text,
                      "Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further errors",
                      SpriteService_Get().spineErrorCount(), SpriteService_Get().spineLastError());
        Error_Show(text, true);
    }
}

// The misc block, then its event builtins, which read the runner's dispatch.
void InitMiscFamily()
{
    Function_Misc_Register();
    EventBuiltins_Register();
    FlexPanel_RegisterBuiltins();
}

// The highscore table, read from the save area when its file holds one.
void LoadHighscoreTable() { HighscoreTable_Load(Platform_GetSavePrefix()); }

// The platform block, then the Windows store names.
int32_t CountTimeSources(int32_t* maxIndex, int32_t* allocated)
{
    *maxIndex = *allocated = TimeSource_Count();
    return TimeSource_Count();
}

int32_t CountTimelines(int32_t* maxIndex, int32_t* allocated)
{
    *maxIndex = *allocated = TimeLine_Count();
    return TimeLine_CountExisting();
}

int32_t CountPaths(int32_t* maxIndex, int32_t* allocated)
{
    *maxIndex = *allocated = Path_Number();
    return Path_Number();
}

// The clock's pump and wait (the platform callbacks') reach the window
// messages from the game's early start on; before it a pumping sleep only
// sleeps, and the backend's queue stays with whoever reads it (a test that
// drives the frames itself).
std::atomic<bool> s_clockPumps{false};

void PumpForTheClock()
{
    if (s_clockPumps.load(std::memory_order_relaxed)) Platform_ProcessMessages();
}

bool WaitForTheClock(int64_t microseconds)
{
    if (s_clockPumps.load(std::memory_order_relaxed)) return Runner_WaitForMessage(microseconds);
    return PlatformCallbacks_Defaults().waitForMessage(microseconds);
}

} // namespace

void Runner_Register()
{
    RunnerService_Install(RunnerService{
        .configName = [] { return static_cast<const char*>(g_GameHeader.configName); },
        .asyncRequestCounter = &Async_NextRequestId,
        .setReleaseMode = &Runner_SetReleaseMode,
        .timeSourceExists = &TimeSource_Exists,
        .debuggerDisabled = [] { return g_GameHeader.debug != 0; },
        .countMotionGrids = &Grid_Stats,
        .countTimeSources = &CountTimeSources,
        .countPaths = &CountPaths,
        .countTimelines = &CountTimelines,
    });
    EventService_Install(EventService{
        .displayName = &Event_GetName, // error reports name the event
        .roomEvent = &RoomTransition_RoomEvent,
        .gotoRoom = &RoomTransition_GotoRoom,
    });
    Asset_InstallService();
    Profiler::InstallService();
    PlatformCallbacks_Install(PlatformCallbacks{
        .pumpMessages = &PumpForTheClock,
        .waitForMessage = &WaitForTheClock,
    });
    ScriptFrame_RegisterCrashWalker();
}

bool Runner_InitGraphics()
{
    if (!GraphicsService_Get().initDevice()) return false;
    g_pStartupConsole->Output("Tileset_InitTextures()\n");
    Background_CreateTextures();
    g_pStartupConsole->Output("Sprite_InitTextures()\n");
    return true;
}

bool Runner_EarlyInit()
{
    try {
        // The clock starts with the process's first run and then never stops:
        // restarting it for a relaunched game would hand the frame timing and
        // the clock-driven time sources a negative step.
        static bool clockStarted = false;
        if (!clockStarted) {
            Timing_Init();
            clockStarted = true;
        }
        s_clockPumps.store(true, std::memory_order_relaxed);
        InitCRC32Table();
        Platform_InitShell();
        TempDirectory_Create(Game_ProjectName());
        // Scripts read and write in this run's temporary directory.
        if (const char* temp = TempDirectory_Get()) {
            GrantedPaths_Add(GRANT_READ, temp, true);
            GrantedPaths_Add(GRANT_WRITE, temp, true);
        }
        std::setlocale(LC_CTYPE, "C.UTF-8");
        std::setlocale(LC_NUMERIC, "C");
        std::setlocale(LC_TIME, "");
        // A relaunched game starts with no view port of the last one published.
        ViewPorts_ClearAll();
        GameGlobals_Init();
        HighscoreTable_Reset();
        Loader_InitVariables();
        Platform_ProcessMessages();
    } catch (const VVHVLException& e) {
        VM_ReportUnhandledException(e);
    }
    return true;
}

void Runner_Startup()
{
    // The world answers the core's questions about instances from the start.
    World_Install();
    try {
        Thread_MarkMainThread();

        Step("Create Error Form");
        ErrorForm_Init();
        g_pJobManager = &ProcessJobManager();
        // The platform start switched the pools on already; a start-up
        // reached another way uses them from here on too.
        MemoryManager::EnablePools();

        g_pStartupConsole->Output("\n***************************************\n*     Vuvo Games Runner v%d.%d(%d)[r%d]    "
                                  "*\n***************************************\t \n",
                                  kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionBuild,
                                  kRunnerVersionRevision);

        MemoryManager::CreateMutex();
        if (!RunnerLoadGame()) return; // no game: the process ends after this pass
        s_startTime = int64_t(std::time(nullptr));

        StartupAfterLoad();
    } catch (const VVHVLException& e) {
        VM_ReportUnhandledException(e);
    }
}

namespace {

// The builtin families in their registration order; a family registers part
// by part, in the order listed, and the builtin ids follow that order. A part
// is the runner's own rows (Own), a named part that the area owning its rows
// fills at its registration (Part), or the family's open part (Open), which
// takes the routines areas add to the family by its label alone, run in the
// order they were added.
struct BuiltinPart {
    const char* name = nullptr;
    bool own = false;
    std::vector<void (*)()> init;
    // As the last registration of the families left it.
    int32_t first = 0, count = 0;
};
struct BuiltinFamily {
    const char* label;
    std::vector<BuiltinPart> parts;
};
BuiltinPart Own(void (*init)()) { return {nullptr, true, {init}}; }
BuiltinPart Part(const char* name) { return {name, false, {}}; }
BuiltinPart Open() { return {}; }

BuiltinFamily s_families[] = {
    {"HighScore..", {Own(&LoadHighscoreTable), Open()}},
    // The window area's room and game rows lie between the runner's two runs.
    {"Game..",
     {Own(&InstanceBuiltins_RegisterBeforeRooms), Part("rooms and game"), Own(&InstanceBuiltins_RegisterAfterRooms),
      Open()}},
    {"Math..", {Own(&Function_Math_Init), Open()}},
    // The graphics layer's matrices and gpu state in the open part.
    {"Graphic..", {Open(), Part("drawing"), Part("debug overlay")}},
    {"File..", {Own(&CSV_RegisterBuiltins), Open()}},
    {"Resource..",
     {Part("sprites"), Part("textures"), Part("fonts"),
      Own(&Function_Resource_Init), // scripts, paths, timelines, objects, rooms, assets
      Part("curves and sequences"), Part("effects"), Own(&TagBuiltins_Register), Open()}},
    {"Interaction..", {Own(&Function_Interaction_Register), Part("keyboard and mouse"), Open()}},
    {"3D..", {Open()}},
    {"Particle..", {Open()}},
    {"Misc..", {Own(&InitMiscFamily), Open()}},
    {"Time..", {Own(&Function_Time_Init), Open()}},
    {"DS..", {Own(&Function_Data_Structures_Init), Open()}},
    {"Sound..", {Open()}},
    {"Physics..", {Open()}},
    {"Gamepad..", {Open()}},
    {"Buffers..", {Open()}},
    {"Networking..", {Open()}},
    {"Shaders..", {Open()}},
    {"Vuvo..",
     {Own(&Vuvo_Functions_Init), Part("devices"), Own(&Vuvo_Functions_InitSystem), Part("video"), Own(&OtherPlatforms_Register), Own(&WinStore_Functions_Init),
      Own(&Layers_RegisterBuiltins), Part("sequence elements"), Own(&Layers_RegisterTextBuiltins), Open()}},
    {"Multiplayer..", {Open()}},
};

// The part a label (and a part name, null for the open part) names, or null.
BuiltinPart* FindPart(const char* label, const char* part)
{
    if (!label) return nullptr;
    for (BuiltinFamily& family : s_families) {
        if (std::strcmp(family.label, label) != 0) continue;
        for (BuiltinPart& p : family.parts)
            if (part ? p.name && std::strcmp(p.name, part) == 0 : !p.name && !p.own) return &p;
        return nullptr;
    }
    return nullptr;
}

} // namespace

void Runner_AddToBuiltinFamily(const char* label, void (*init)()) { Runner_AddToBuiltinFamily(label, nullptr, init); }

void Runner_AddToBuiltinFamily(const char* label, const char* part, void (*init)())
{
    if (BuiltinPart* p = init ? FindPart(label, part) : nullptr) {
        if (std::find(p->init.begin(), p->init.end(), init) == p->init.end()) p->init.push_back(init);
        return;
    }
    // A misspelt label or part would lose the area's builtins without a word.
    const std::string shown = std::string(label ? label : "(none)") + (part ? std::string(" ") + part : "");
    std::fprintf(stderr, "%s builtin family \"%s\"\n", init ? "Unknown" : "No routine for", shown.c_str());
    throw std::invalid_argument(shown);
}

std::vector<BuiltinFamilyPart> Runner_BuiltinFamilyParts()
{
    std::vector<BuiltinFamilyPart> parts;
    for (const BuiltinFamily& family : s_families)
        for (const BuiltinPart& p : family.parts)
            parts.push_back({family.label, p.name, !p.init.empty(), p.first, p.count});
    return parts;
}

void InitHVLFunctions()
{
    // Each family prints its label, then registers part by part; a part no
    // area filled registers nothing.
    // The file sandbox maps script names into the save area from here on.
    Sandbox_Paths().savePrefix = Platform_GetSavePrefix();
    // Temporaries of saves a killed run left behind go before anything is read.
    Sandbox_SweepTemporaries(Sandbox_SaveArea());
    for (BuiltinFamily& family : s_families) {
        g_pStartupConsole->Output("%s\n", family.label);
        for (BuiltinPart& part : family.parts) {
            part.first = Code_Function_Count();
            for (void (*init)() : part.init) init();
            part.count = Code_Function_Count() - part.first;
        }
    }
    // The world's cameras and views.
    CameraBuiltins_Register();
    g_pStartupConsole->Output("Fini\n");
}

std::string Runner_RegistrationProblems()
{
    return std::string(Code_Function_Duplicates()) + Variable_BuiltIn_BindProblems();
}

void Runner_CheckRegistrations()
{
#ifndef NDEBUG
    const std::string problems = Runner_RegistrationProblems();
    if (problems.empty()) return;
    std::fprintf(stderr, "Start-up check failed: two areas registered the same name\n%s", problems.c_str());
    std::exit(EXIT_FAILURE);
#endif
}

void Runner_SetReleaseMode(bool release)
{
    // hvl_release_mode switches the grid routines itself (their family owns
    // them); the runner keeps the flag and passes it on.
    s_releaseMode = release;
    // Then the graphics layer's vertex builders.
    GraphicsService_Get().setReleaseMode(release);
}

bool Runner_ReleaseMode() { return s_releaseMode; }

void Runner_Finish()
{
    try {
        InputService_Get().finish();
        Profiler::DumpIfWanted();
    } catch (const VVHVLException& e) {
        VM_ReportUnhandledException(e);
    }
}

void Runner_Shutdown()
{
    try {
        HighscoreTable_SaveIfChanged(Platform_GetSavePrefix());
        GIF_CloseAll();
        Code_Function_Free();
        Run_FreeGameState();
        // Sprites read their stored masks in place and fonts keep textures:
        // both go before the game data and the graphics device.
        Sprite_FreeAll();
        DrawingService_Get().freeFonts();
        TempDirectory_Remove();
        TimeSource_DestroyAll();
        NetworkService_Get().freeAll();
        AudioService_Get().quit();
        // The draw colour and alpha end as the game started them.
        GraphicsService_Get().resetRenderStates();
        RunnerFreeGame();
        Profiler::Free();
        ParticleService_Get().shutdown(); // its shape textures go before the graphics
        GraphicsService_Get().shutdown();
        FileService_Get().shutdown();
        Script_Free();
        Variable_BuiltIn_Free();
        PlatformBackend& backend = Platform_Backend();
        // The window goes with the desktop mouse hook and its frame timer.
        Platform_SetMouseHook(false);
        if (backend.HasWindow()) backend.DestroyMainWindow();
        PendingDelete_FreeAll();
        // Structures first (their proxies leave the collector), then the
        // collector stops its thread and frees everything.
        DS_FreeAll();
        GC_Shutdown();
        GC_CollectAll();
        GC_ResetGenerations();
    } catch (const VVHVLException& e) {
        VM_ReportUnhandledException(e);
    }
}

int64_t Runner_StartTime() { return s_startTime; }

void Console_Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

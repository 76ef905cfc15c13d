#include "runner/data_file.h"
#include "runner/frame_step.h"
#include "runner/game_header.h"
#include "runner/game_state.h"
#include "runner/program_entry.h"

#include <cctype>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "builtins/sandbox.h"
#include "core/memory.h"
#include "core/code_unit.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/run_flags.h"
#include "core/value.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "core/input_service.h"
#include "platform/console.h"
#include "platform/crash_report.h"
#include "platform/folders.h"
#include "platform/shared_block.h"
#include "platform/support.h"
#include "runner/frame_tick.h"
#include "runner/mouse_hook.h"
#include "runner/profiler.h"
#include "runner/room_transition.h"
#include "runner/startup.h"
#include "builtins/window_service.h"

bool g_Running = false;
bool g_QuitReceived = false;
bool g_Restart = false;
bool g_FrameTimerMode = false;
GameGlobals g_GameGlobals{};

namespace {

// Owned memory-manager texts of the process and of the current pass.
char* s_commandLine = nullptr;
char* s_dataFilePath = nullptr;
char* s_programPath = nullptr;
char* s_dataDirectory = nullptr;
char* s_savePrefix = nullptr;

bool s_endRequested = false;
pthread_t s_mainThread{};
bool s_mainThreadKnown = false;

// The timer resolution this program set, and the sleep margin it displaced.
struct SchedulerResolution {
    bool active = false;
    uint32_t period = 0;
    int32_t savedSleepMargin = 10;
} s_resolution;
// Periods this platform's timers accept, in milliseconds.
constexpr uint32_t kMinTimerPeriod = 1;
constexpr uint32_t kMaxTimerPeriod = 1000000;

constexpr size_t kRelaunchTextMax = 4096;

void ReplaceText(char*& slot, const char* text)
{
    char* copy = text ? VM_StrDup(text) : nullptr;
    VM_Free(slot);
    slot = copy;
}

bool OnMainThread() { return s_mainThreadKnown && pthread_equal(pthread_self(), s_mainThread); }

// The command-line text of the process: every argument quoted when it holds
// a byte the parser takes for a separator outside quotes (space, a control
// byte, any byte of a non-ASCII character), so the parser sees the arguments
// as they were given. The
// parser has no escape for a double quote: quotes inside an argument are
// dropped rather than let one argument turn into several.
std::string JoinArguments(int argc, char** argv)
{
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) text += ' ';
        std::string a;
        for (const char* p = argv[i] ? argv[i] : ""; *p; ++p)
            if (*p != '"') a += *p;
        bool quote = a.empty();
        for (char c : a)
            if (static_cast<signed char>(c) <= 0x20) quote = true;
        if (quote) text += '"';
        text += a;
        if (quote) text += '"';
    }
    return text;
}

// A path of the command line made absolute against the folder the program
// was started in, so a later change of working directory cannot move it.
void MakeAbsolute(std::string& path, const std::string& cwd)
{
    if (path.empty() || path[0] == '/' || cwd.empty()) return;
    path = cwd + "/" + path;
}

void AnchorCommandLinePaths()
{
    const std::string cwd = Platform_GetCurrentDirectory();
    CommandLineSettings& c = g_CommandLine;
    if (c.dataFilePathSet) MakeAbsolute(c.dataFilePath, cwd);
    if (c.exitTextSet) MakeAbsolute(c.exitText, cwd);
    if (c.outputFileSet) MakeAbsolute(c.outputFile, cwd);
    if (c.debugOutputFileSet) MakeAbsolute(c.debugOutputFile, cwd);
    // A bare profile-dump name is the profiler's to place in the save area.
    if (c.profileDumpSet && !Path_GetDirectory(c.profileDumpFile, false).empty()) MakeAbsolute(c.profileDumpFile, cwd);
    MakeAbsolute(c.inputFile, cwd);
    if (c.minidumpDirSet) MakeAbsolute(c.minidumpDir, cwd);
    g_ConsoleSettings.outputFile = c.outputFile;
    g_ConsoleSettings.debugOutputFile = c.debugOutputFile;
}

void ApplyProcessSwitches()
{
    const CommandLineSettings& c = g_CommandLine;
    g_CommandLineHeadless = c.headless;
    g_CommandLineNoErrors = !c.errorDialogs;
    g_CodeRunEnabled = c.newCodeExecution;
    // A headless run collects only when a script asks (gc_collect).
    GC_SetAutomatic(!c.headless);
    if (c.sleepMarginFromCommandLine) Timing_SetSleepMargin(c.sleepMargin);
}

// The default data file: "data.win" beside the program, when it can be read.
void ChooseDefaultDataFile()
{
    Runner_SetDataFilePath(nullptr);
    std::string path = Path_GetDirectory(Platform_GetProgramPath(), true) + "data.win";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            Runner_SetDataFilePath(path.c_str());
        }
    }
}

// ---- "@" relocation ---------------------------------------------------------------------------

bool IsDriveName(const std::string& part)
{
    return part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

// Every part must name something inside the folder: no empty, "." or ".."
// part, no separator of either kind, no drive name.
bool SplitAtName(const std::string& name, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    for (;;) {
        const size_t at = name.find('@', start);
        parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    for (const std::string& p : parts) {
        if (p.empty() || p == "." || p == ".." || IsDriveName(p)) return false;
        if (p.find('/') != std::string::npos || p.find('\\') != std::string::npos) return false;
    }
    return parts.size() >= 2;
}

// Moves without replacing an existing file.
bool MoveNoReplace(int dirFd, const char* from, const char* to)
{
    if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // Filesystems without the no-replace rename: a hard link also refuses an
    // existing target.
    if (linkat(dirFd, from, dirFd, to, 0) != 0) return false;
    unlinkat(dirFd, from, 0);
    return true;
}

} // namespace

// ---- process state ---------------------------------------------------------------------------

const char* Runner_GetDataFilePath() { return s_dataFilePath; }
void Runner_SetDataFilePath(const char* path)
{
    ReplaceText(s_dataFilePath, path);
    VM_Free(s_dataDirectory);
    s_dataDirectory = nullptr;
}
const char* Runner_GetCommandLineText() { return s_commandLine; }
void Runner_SetCommandLineText(const char* text) { ReplaceText(s_commandLine, text); }

void Runner_EndProcess(int32_t exitCode)
{
    g_GameExitCode = exitCode;
    s_endRequested = true;
}

bool Runner_EndRequested() { return s_endRequested; }

void Runner_RecordMainThread(bool on)
{
    s_mainThread = pthread_self();
    s_mainThreadKnown = on;
    if (on) s_endRequested = false;
}

// ---- the message pump --------------------------------------------------------------------------

void Platform_ProcessMessages()
{
    if (!OnMainThread()) return;
    PlatformBackend& backend = Platform_Backend();
    InputEvent e;
    while (backend.GetEvent(e)) {
        if (e.kind == InputEventKind::Quit) {
            g_Running = false;
            g_GameRunning = false;
            g_QuitReceived = true;
            return;
        }
        WindowService_Get().handleEvent(e);
    }
    Runner_PumpDesktopMouse();
}

bool Runner_WaitForMessage(int64_t microseconds)
{
    // Only the main thread's messages are pumped: another thread just waits.
    if (!OnMainThread()) {
        if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        return false;
    }
    return Platform_Backend().WaitEvent(microseconds);
}

// ---- timer resolution ------------------------------------------------------------------------

void Platform_SetSchedulerResolution(int32_t milliseconds)
{
    if (s_resolution.active) {
        g_DebugConsole.Output("Unsetting previous scheduler resolution of %d\n", int(s_resolution.period));
        s_resolution.active = false;
        Timing_SetSleepMargin(s_resolution.savedSleepMargin);
    }
    if (milliseconds <= 0) return;
    uint32_t period = uint32_t(milliseconds);
    if (period > kMaxTimerPeriod) period = kMaxTimerPeriod;
    if (period < kMinTimerPeriod) period = kMinTimerPeriod;
    s_resolution.active = true;
    s_resolution.period = period;
    g_DebugConsole.Output("Setting scheduler resolution to %d\n", int(period));
    s_resolution.savedSleepMargin = Timing_GetSleepMargin();
    // Compared unsigned: a negative margin counts as huge and is lowered too.
    if (uint32_t(Timing_GetSleepMargin()) > period) Timing_SetSleepMargin(int32_t(period));
}

int32_t Platform_GetSchedulerResolution() { return s_resolution.active ? int32_t(s_resolution.period) : -1; }

// ---- paths -------------------------------------------------------------------------------------

const char* Platform_GetProgramPath()
{
    if (!s_programPath) s_programPath = VM_StrDup(Platform_ExecutablePath().c_str());
    return s_programPath;
}

const char* Platform_GetDataDirectory()
{
    if (!s_dataDirectory) {
        const std::string path = s_dataFilePath ? s_dataFilePath : "";
        size_t cut = path.rfind('/');
        if (cut == std::string::npos) cut = path.rfind('\\');
        // Without any folder in the path the data lies in the working folder.
        const std::string dir = cut == std::string::npos ? std::string("./") : path.substr(0, cut + 1);
        s_dataDirectory = VM_StrDup(dir.c_str());
    }
    return s_dataDirectory;
}

const char* Platform_GetSavePrefix()
{
    if (s_savePrefix && *s_savePrefix) return s_savePrefix;
    std::string project = Game_ProjectName();
    // No project name, no save area (every save-area mapping is refused).
    if (project.empty()) return s_savePrefix ? s_savePrefix : "";
    // The project name comes from the data file: it must stay one plain folder
    // name, or a safe default takes its place.
    if (project == "." || project == ".." || project.find_first_of("/\\") != std::string::npos ||
        project.find(':') != std::string::npos)
        project = "HolvaneGame";
    std::string base;
    if (auto xdg = Platform_GetEnv("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') base = *xdg;
    else if (auto home = Platform_GetEnv("HOME"); home && !home->empty()) base = *home + "/.local/share";
    if (base.empty()) return s_savePrefix ? s_savePrefix : "";
    const std::string prefix = base + "/" + project + "/";
    ReplaceText(s_savePrefix, prefix.c_str());
    g_pStartupConsole->Output("SavePrePend = %s\n", s_savePrefix);
    return s_savePrefix;
}

// ---- "@" relocation ----------------------------------------------------------------------------

int32_t Runner_RelocateAtFiles(const char* folder)
{
    const int dirFd = open(folder && *folder ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    // Names first: moving files while the folder is read could skip or repeat entries.
    std::vector<std::string> names;
    if (DIR* d = fdopendir(dup(dirFd))) {
        while (dirent* e = readdir(d))
            if (std::strchr(e->d_name, '@')) names.emplace_back(e->d_name);
        closedir(d);
    }

    int32_t moved = 0;
    std::vector<std::string> parts;
    for (const std::string& name : names) {
        // Hidden, read-only and anything but a plain file stay where they are.
        if (name[0] == '.') continue;
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) continue;
        if (!SplitAtName(name, parts)) continue;

        std::string target;
        bool ok = true;
        for (size_t i = 0; i + 1 < parts.size() && ok; ++i) {
            target += parts[i];
            mkdirat(dirFd, target.c_str(), 0777); // an existing folder is fine
            // Only a real folder: a link could lead the file out of the folder.
            struct stat ds;
            ok = fstatat(dirFd, target.c_str(), &ds, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(ds.st_mode);
            target += '/';
        }
        if (!ok) continue;
        target += parts.back();
        if (MoveNoReplace(dirFd, name.c_str(), target.c_str())) ++moved;
    }
    close(dirFd);
    return moved;
}

// ---- shell and game globals ------------------------------------------------------------------

void Platform_InitShell()
{
    // The hand-over block: inherited from the game that started this one, or new.
    SharedRunnerBlock_Init();
}

void GameGlobals_Init()
{
    g_Running = false;
    g_GameRunning = false;
    g_QuitReceived = false;
    g_FrameTiming.debuggerPause = false;
    // The scripts' game record too: a relaunched game sees none of the last one's.
    Game_StateReset();
    GameGlobals& g = g_GameGlobals;
    g.transitionKind = 0;
    g.score = 0;
    g.showScore = true;
    g.showScoreSetByScript = false;
    if (g.captionScore) RefString_Release(g.captionScore);
    g.captionScore = RefString_New("Score: '");
    g.lives = -1;
    g.showLives = false;
    if (g.captionLives) RefString_Release(g.captionLives);
    g.captionLives = RefString_New("Lives: ");
    g.health = 100.0;
    g.showHealth = false;
    if (g.captionHealth) RefString_Release(g.captionHealth);
    g.captionHealth = RefString_New("Health: ");
    g.currentView = 0;
    g.cursorSprite = -1;
    g.drawEventEnabled = true;
    g.drawnFrames = 0;
    g.gameId = 0;
    g.applicationSurface = kNoApplicationSurface;
}

void GameGlobals_Reset()
{
    GameGlobals& g = g_GameGlobals;
    for (RefString** caption : {&g.captionScore, &g.captionLives, &g.captionHealth}) {
        if (*caption) RefString_Release(*caption);
        *caption = nullptr;
    }
    Runner_SetDataFilePath(nullptr);
    Sandbox_ClearWorkingDirectory();
    g.gameId = 0;
    g.applicationSurface = kNoApplicationSurface;
}

// ---- relaunch ------------------------------------------------------------------------------------

void Runner_PrepareRelaunch()
{
    CommandLineSettings& c = g_CommandLine;
    if (!c.exitTextSet) return;
    std::string file = c.exitText;
    c.exitText.clear();
    c.exitTextSet = false;
    // A name the next parse would read differently (a quote, or too long for
    // the command line) is not relaunched.
    if (file.find('"') != std::string::npos || file.size() + 9 > kRelaunchTextMax) {
        g_DebugConsole.Output("Cannot relaunch with the game file %s\n", file.c_str());
        return;
    }
    g_OptionErrorsFatal = false;
    const std::string text = "-game \"" + file + "\"";
    Runner_SetCommandLineText(text.c_str());
    g_Restart = true;
    VM_Free(s_savePrefix);
    s_savePrefix = nullptr;
    Game_ClearProjectName();
}

void Runner_PreparePass()
{
    ChooseDefaultDataFile();
    g_CommandLine.dataFilePathSet = s_dataFilePath != nullptr;
    g_CommandLine.dataFilePath = s_dataFilePath ? s_dataFilePath : "";
    CommandLine_Parse(Runner_GetCommandLineText());
    AnchorCommandLinePaths();
    ApplyProcessSwitches();
    if (g_CommandLine.dataFilePathSet) Runner_SetDataFilePath(g_CommandLine.dataFilePath.c_str());
}

// ---- the entry -------------------------------------------------------------------------------------

namespace {

// -minidump, -fullminidump and -headless turn crash reports on before the game starts.
void InstallCrashHandler()
{
    const CommandLineSettings& c = g_CommandLine;
    if (!c.crashHandler) return;
    Crash_Install(c.fullMinidump);
    Crash_SetDumpFolder(c.minidumpDirSet ? c.minidumpDir.c_str() : "");
}

} // namespace

int WinMain(int argc, char** argv)
{
    g_GameExitCode = 0;
    // Small blocks come from the memory manager's pools from here on.
    MemoryManager::EnablePools();
    Runner_RecordMainThread(true);
    Runner_SetCommandLineText(JoinArguments(argc, argv).c_str());

    Runner_RelocateAtFiles(".");

    bool backendChosen = false;
    do {
        g_Restart = false;
        Runner_PreparePass();
        if (g_CommandLine.help) {
            std::fputs(CommandLine_HelpText(), stdout);
            return 0;
        }
        for (const std::string& option : g_CommandLine.unknownOptions)
            g_ErrorConsole.Output("Unknown option %s (ignored; --help lists the options)\n", option.c_str());
        if (!backendChosen) {
            Backend_Init(g_CommandLine.headless ? BackendChoice::Headless : BackendChoice::Auto);
            backendChosen = true;
        }

        InstallCrashHandler();

        if (!Runner_EarlyInit()) return 0;
        Platform_SetSchedulerResolution(int32_t(kMinTimerPeriod));
        Runner_Startup();
        if (Platform_Backend().HasWindow()) Platform_Backend().TakeFocus();
        Platform_ArmFrameTimer(); // nothing unless the start-up turned the mouse hook on
        // Without -minidumpdir reports go to the save folder, known once the data file is read.
        if (Crash_IsInstalled() && !g_CommandLine.minidumpDirSet) Crash_SetDumpFolder(Platform_GetSavePrefix());

        if (!Runner_EndRequested()) {
            if (!g_CommandLine.skipMainLoop) {
                while (g_Running) {
                    InputService_Get().keepPointerSlots(); // the touches of the previous turn
                    // With the desktop mouse hook the frame timer's expiry runs the tick.
                    if (g_FrameTimerMode) Runner_WaitForFrameTimer();
                    else Run_Tick();
                    Platform_ProcessMessages();
                }
            }
            if (!g_Running) Run_GameEnd();
        }

        Runner_Finish();
        if (Platform_Backend().HasWindow()) Platform_Backend().PostQuit();
        Runner_Shutdown();
        if (!Runner_EndRequested()) Runner_PrepareRelaunch();
        GameGlobals_Reset();
    } while (g_Restart && !Runner_EndRequested());

    Platform_SetSchedulerResolution(0);
    Runner_RecordMainThread(false);
    return g_GameExitCode;
}

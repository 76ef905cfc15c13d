#include "debug/debug_link.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <thread>

#include "builtins/debug_builtins.h"
#include "core/code_unit.h"
#include "core/debugger_service.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/variable.h"
#include "io/window.h"
#include "io/window_ops.h"
#include "debug/dbg_builtins.h"
#include "debug/debug_server.h"
#include "debug/overlay_console.h"
#include "debug/overlay_frame.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/platform_callbacks.h"
#include "io/input_state.h"
#include "runner/frame_tick.h"
#include "runner/game_state.h"
#include "runner/profiler.h"
#include "runner/instance_query.h"
#include "runner/program_entry.h"
#include "runner/room_commands.h"
#include "io/pointer_map.h"
#include "world/instance.h"

namespace {

constexpr size_t kFpsSampleMax = 128;
// Byte code services the link in a long stretch only when this long has passed.
constexpr int64_t kCodeServiceMicroseconds = 500000;
// The "Debugger Thread" serves the connection this often while a dialog blocks.
constexpr int kDialogServiceMilliseconds = 16;

struct DebugLink {
    std::unique_ptr<DebugServer> server;
    bool paused = false;
    bool stepRequested = false;
    bool restartPending = false;
    bool killServer = false;
    bool waitForDebugger = false;
    bool breakpointsReceived = false;
    int32_t selectedInstance = -1;
    bool pickButtonWasDown = false; // the first mouse button as the last pick saw it
    int64_t lastServiceTime = 0;
    int64_t serviceCount = 0;
    std::vector<DebugMessage> messages;
    bool overflowed = false;
    std::string output;
    std::vector<float> fpsSamples;
    std::string pendingError;
    CInstance* blankInstance = nullptr; // kept in the object container while set
    // The "Debugger Thread" of a modal dialog, and its stop request.
    std::thread dialogThread;
    std::atomic<bool> dialogStop{false};
    // Console output is captured only while a debugger is there to read it.
    std::atomic<bool> capturing{false};
};
DebugLink s_link;

// Every console line (the platform callbacks' sendToDebugger).
void ForwardConsoleLine(const char* text)
{
    if (s_link.capturing.load(std::memory_order_relaxed)) Debug_CaptureOutput(text);
}

// While paused, a press of the first mouse button selects the first instance
// under the pointer (in room coordinates, through the view under it) whose
// collision mask holds the point; a press over nothing selects none.
void InstancePick()
{
    const bool down = IO_MouseButtonDownTable(1, 0);
    if (down == s_link.pickButtonWasDown) return;
    s_link.pickButtonWasDown = down;
    if (!down) return;
    s_link.selectedInstance = -1;
    const auto x = static_cast<float>(IO_DeviceMouseRoomX(0));
    const auto y = static_cast<float>(IO_DeviceMouseRoomY(0));
    if (CInstance* hit = Command_CollisionPoint(nullptr, x, y, VARIABLE_TARGET_ALL, true, false, nullptr))
        s_link.selectedInstance = hit->id;
}

// A breakpoint or step break: hold the game until the debugger resumes or steps.
// A break taken in byte code: paused while the server runs.
void OnBreak(CCode*, int32_t, int32_t, int32_t)
{
    if (s_link.server) Debug_PausedLoop();
}

// A runtime error while connected: the debugger is shown it instead of a dialog.
void ShowError(const char* text)
{
    s_link.pendingError = text ? text : "";
    VM_SetStep(VMStep::None); // a step under way ends at the error
    Debug_PausedLoop();
    s_link.pendingError.clear();
}

// Called by the interpreter every VM_SERVICE_INTERVAL instructions while the
// server runs; nothing once it has stopped (as it may within a long stretch).
void ServiceFromCode()
{
    if (!s_link.server) return;
    if (Timing_Microseconds() - s_link.lastServiceTime > kCodeServiceMicroseconds) Debug_NetworkTick();
}

void InitRemote()
{
    if (g_CommandLine.debuggerPort < 0) return;
    DebugLinkOptions options;
    options.port = g_CommandLine.debuggerPort;
    options.bindAddress = g_CommandLine.debuggerBind;
    options.waitForDebugger = g_CommandLine.debuggerWait;
    Debug_Start(options);
}

} // namespace

void Debug_AddMessage(uint32_t category, const char* format, ...)
{
    if (static_cast<int32_t>(s_link.messages.size()) >= kDebugMessageLimit) {
        s_link.overflowed = true;
        return;
    }
    char text[kDebugMessageMaxText + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[kDebugMessageMaxText] = 0;
    s_link.messages.push_back({category, text});
}

std::vector<DebugMessage> Debug_TakeMessages()
{
    std::vector<DebugMessage> taken;
    taken.swap(s_link.messages);
    s_link.overflowed = false;
    return taken;
}

bool Debug_MessagesOverflowed() { return s_link.overflowed; }

void Debug_CaptureOutput(const char* text)
{
    if (!text) return;
    const size_t size = std::char_traits<char>::length(text);
    if (s_link.output.size() + size > kDebugOutputMax) return; // dropped line by line
    s_link.output.append(text, size);
}

std::string Debug_TakeOutput()
{
    std::string taken;
    taken.swap(s_link.output);
    return taken;
}

bool Debug_Start(const DebugLinkOptions& options)
{
    Debug_Stop();
    if (options.port < 0) return false;
    auto server = std::make_unique<DebugServer>();
    if (!server->Listen(options.bindAddress, options.port)) return false;
    s_link.server = std::move(server);
    s_link.waitForDebugger = options.waitForDebugger;
    if (!options.bindAddress.empty())
        g_ReleaseConsole.Output("Debugger: serving on %s port %d: whoever connects can read and change the game's state\n",
                                options.bindAddress.c_str(), s_link.server->Port());
    else g_DebugConsole.Output("Debugger: serving on 127.0.0.1 and ::1 port %d\n", s_link.server->Port());
    return true;
}

void Debug_Stop()
{
    if (s_link.server) s_link.server->Disconnect();
    Debug_StopThread();
    s_link.server.reset();
    const int64_t count = s_link.serviceCount;
    s_link.messages.clear();
    s_link.overflowed = false;
    s_link.output.clear();
    s_link.fpsSamples.clear();
    s_link.pendingError.clear();
    s_link.paused = s_link.stepRequested = s_link.restartPending = s_link.killServer = false;
    s_link.waitForDebugger = s_link.breakpointsReceived = false;
    s_link.selectedInstance = -1;
    s_link.pickButtonWasDown = false;
    s_link.lastServiceTime = 0;
    s_link.serviceCount = count;
    if (s_link.blankInstance) {
        GCObjectContainer_Remove(s_link.blankInstance);
        s_link.blankInstance = nullptr;
    }
    if (g_DebuggerRestartPending) {
        g_DebuggerRestartPending = false;
        VM_PatchBreakpoints();
    }
    g_FrameTiming.debuggerPause = false;
    g_FrameTiming.framePacing = true;
}

CInstance* Debug_BlankInstance()
{
    if (!s_link.blankInstance) {
        // In no list, table or object: found by nothing but the watches.
        s_link.blankInstance = new CInstance(0, 0, 0, -1, false);
        GCObjectContainer_Keep(s_link.blankInstance);
    }
    return s_link.blankInstance;
}

int Debug_Port() { return s_link.server ? s_link.server->Port() : -1; }

bool Debug_IsConnected() { return s_link.server && s_link.server->Connected(); }
bool Debug_IsPaused() { return s_link.paused; }

void Debug_SetPaused(bool paused)
{
    s_link.paused = paused;
    Profiler::SetPaused(paused);
    g_FrameTiming.debuggerPause = paused;
    VM_ForgetStepStart();
    // The debugger's window had the focus while the game was held.
    if (!paused && !Window_IsFullscreen()) Window_BringToFront();
}

// The step starts where the interpreter stands now; the profiler stays as it is.
void Debug_Step(int32_t mode)
{
    VM_SetStep(static_cast<VMStep>(mode));
    s_link.stepRequested = true;
    s_link.paused = false;
    g_FrameTiming.debuggerPause = false;
}

void Debug_RequestRestart()
{
    s_link.restartPending = true;
    // No breakpoint is taken until the runner has applied the restart.
    g_DebuggerRestartPending = true;
    VM_ClearBreakpoints();
    Command_RestartGame();
    if (s_link.paused) Debug_SetPaused(false);
}

void Debug_RequestQuit()
{
    s_link.killServer = true;
    g_DebugConsole.Output("Got Debugger quit command\n");
}

void Debug_NoteBreakpointsReceived() { s_link.breakpointsReceived = true; }
int32_t Debug_SelectedInstance() { return s_link.selectedInstance; }

std::string Debug_TakePendingError()
{
    std::string taken;
    taken.swap(s_link.pendingError);
    return taken;
}

size_t Debug_BufferBytes()
{
    return (s_link.server ? s_link.server->BufferBytes() : 0) + s_link.output.capacity();
}

void Debug_SetReplyCap(size_t cap)
{
    if (s_link.server) s_link.server->SetReplyCap(cap);
}

std::vector<float> Debug_TakeFpsSamples()
{
    std::vector<float> taken;
    taken.swap(s_link.fpsSamples);
    return taken;
}

void DebugLink_OnConnected(bool connected)
{
    g_DebugConsole.Output(connected ? "Debugger connected\n" : "Debugger disconnected\n");
    s_link.capturing.store(connected, std::memory_order_relaxed);
    if (!connected) {
        Debug_SetPaused(false);
        Profiler::SetEnabled(false);
        g_FrameTiming.framePacing = true;
        Breakpoint_ClearTable();
        // Nobody is left to answer a step's pause.
        VM_SetStep(VMStep::None);
        VM_ForgetStepStart();
        s_link.output.clear();
    }
}

void Debug_NetworkTick()
{
    if (!s_link.server) return;
    ++s_link.serviceCount;
    s_link.lastServiceTime = Timing_Microseconds();
    s_link.server->Process();
    if (s_link.restartPending && !g_DebuggerRestartPending) s_link.restartPending = false;
    if (s_link.waitForDebugger && !s_link.paused) s_link.waitForDebugger = false;
    if (s_link.paused) InstancePick();
    if (!s_link.paused && s_link.fpsSamples.size() < kFpsSampleMax)
        s_link.fpsSamples.push_back(static_cast<float>(Game_State().fpsReal));
    if (!Debug_IsConnected() && s_link.killServer) {
        g_DebugConsole.Output("Killing debug server\n");
        Debug_Stop();
    }
}

int64_t Debug_NetworkTickCount() { return s_link.serviceCount; }

bool Debug_PausedLoop()
{
    if (!s_link.server || !s_link.server->Connected()) return false;
    s_link.stepRequested = false;
    Debug_SetPaused(true);
    while (s_link.paused && s_link.server && s_link.server->Connected() && !g_QuitReceived) {
        InstancePick();
        s_link.lastServiceTime = Timing_Microseconds();
        Platform_ProcessMessages();
        s_link.server->Process();
        if (s_link.stepRequested) break;
        if (s_link.paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool stepped = s_link.stepRequested;
    s_link.stepRequested = false;
    return stepped;
}

void Debug_StartThread()
{
    if (!Debug_IsConnected()) return;
    Profiler::SetPaused(true);
    if (s_link.dialogThread.joinable()) return;
    s_link.server->Hold();
    s_link.dialogStop = false;
    DebugServer* server = s_link.server.get();
    s_link.dialogThread = std::thread([server] {
        while (!s_link.dialogStop) {
            server->ServeHeld();
            std::this_thread::sleep_for(std::chrono::milliseconds(kDialogServiceMilliseconds));
        }
    });
}

void Debug_StopThread()
{
    if (!s_link.dialogThread.joinable()) return;
    Profiler::SetPaused(false);
    s_link.dialogStop = true;
    s_link.dialogThread.join();
    if (s_link.server) s_link.server->Release();
}

size_t Debug_HeldPackets() { return s_link.server ? s_link.server->HeldPackets() : 0; }

void Debug_WaitForDebugger()
{
    if (!s_link.server || !s_link.waitForDebugger) return;
    // The service clears the switch while the game is not paused (a debugger
    // that pauses it keeps the start-up held until it resumes); the wait ends
    // once the breakpoints have come too, and the game then runs on.
    g_DebugConsole.Output("Waiting for debugger to connect...\n");
    while (s_link.server && (s_link.waitForDebugger || !s_link.breakpointsReceived) && !s_link.killServer &&
           !g_QuitReceived) {
        Debug_NetworkTick();
        Platform_ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (s_link.server) s_link.waitForDebugger = false;
}

void Debug_Register()
{
    DebuggerService service = DebuggerService_Defaults();
    service.isConnected = Debug_IsConnected;
    service.showError = ShowError;
    service.networkTick = Debug_NetworkTick;
    service.serverRunning = [] { return s_link.server != nullptr; };
    service.serviceFromCode = ServiceFromCode;
    service.pause = OnBreak;
    service.addMessage = [](int32_t kind, const char* text) {
        Debug_AddMessage(static_cast<uint32_t>(kind), "%s", text ? text : "");
    };
    service.initRemote = InitRemote;
    service.waitForDebugger = Debug_WaitForDebugger;
    service.startThread = Debug_StartThread;
    service.stopThread = Debug_StopThread;
    DebugOverlay_FillService(service);
    DebuggerService_Install(service);
    PlatformCallbacks_Install(PlatformCallbacks{
        .sendToDebugger = &ForwardConsoleLine,
        .appendToOverlayLog = &OverlayConsole_ForwardLine,
    });
    DbgBuiltins_Register();
}

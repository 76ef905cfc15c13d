// The debugger link: its state, the event messages and captured output kept
// for the debugger, pausing and stepping, the per-frame service and the
// registration of the debugging service.
//
// The link is off unless the command line asks for it (-debugger <port>):
// then a server listens on 127.0.0.1 and ::1 (or on -debugger-bind's
// address) for one debugger at a time. Without it Debug_NetworkTick returns
// at once and only Debug_AddMessage keeps messages.
//
// Invariants:
// - At most kDebugMessageLimit messages are kept, each cut to 511 bytes;
//   captured output is at most 32,766 bytes (whole lines).
// - Main thread only: the server is serviced by the frame tick, the paused
//   loop and the start-up wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CInstance;

constexpr int32_t kDebugMessageLimit = 4096;
constexpr size_t kDebugMessageMaxText = 511;
constexpr size_t kDebugOutputMax = 32766;

struct DebugMessage {
    uint32_t category;
    std::string text;
};

struct DebugLinkOptions {
    int port = -1;           // -1: no server
    std::string bindAddress; // empty: 127.0.0.1 and ::1
    bool waitForDebugger = false;
};

// Queues {category, formatted text}; the format is always the caller's own.
void Debug_AddMessage(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Takes the queued messages (and clears the overflow mark).
std::vector<DebugMessage> Debug_TakeMessages();
bool Debug_MessagesOverflowed();

// Captures a console line while a debugger is connected.
void Debug_CaptureOutput(const char* text);
std::string Debug_TakeOutput();

// Creates the server; false (with a console line) when it cannot listen.
bool Debug_Start(const DebugLinkOptions& options);
// Shuts the server and any connection down and forgets the link's state.
void Debug_Stop();
// The port the server listens on, or -1.
int Debug_Port();

bool Debug_IsConnected();
bool Debug_IsPaused();
void Debug_SetPaused(bool paused);
// Step mode 0 into, 1 over, 2 out; -1 resumes without a step.
void Debug_Step(int32_t mode);
void Debug_RequestRestart();
void Debug_RequestQuit();
void Debug_NoteBreakpointsReceived();
int32_t Debug_SelectedInstance();
// The runtime error holding the game paused ("" when none); taken once.
std::string Debug_TakePendingError();
std::vector<float> Debug_TakeFpsSamples();
// The blank instance a watch runs on as self and other when no call is held:
// made on first use, let go when the link stops.
CInstance* Debug_BlankInstance();

// The bytes the link's own buffers hold (the server's and the captured
// output's), which the debugger's memory figure leaves out.
size_t Debug_BufferBytes();

// A smaller reply cap for the connection (tests of the cap).
void Debug_SetReplyCap(size_t cap);

// The per-frame service.
void Debug_NetworkTick();
// Services done so far that found a server (tests).
int64_t Debug_NetworkTickCount();
// Holds the game while paused; true when it ended because a step was asked for.
bool Debug_PausedLoop();
// The start-up wait of -debugger-wait: services the link until the debugger
// has sent its breakpoints (or the program is asked to quit).
void Debug_WaitForDebugger();

// The "Debugger Thread" around a modal dialog that blocks the main thread:
// it keeps the connection alive and keeps up to kDebugHeldPackets packets,
// which Debug_StopThread (on the main thread) then handles in order.
void Debug_StartThread();
void Debug_StopThread();
// Packets kept so far by the thread (tests).
size_t Debug_HeldPackets();

// Installs the debugging service (and the message hook of the builtins).
void Debug_Register();

// The hand-over block: 136 bytes of shared memory that hold the main window's
// state for the whole run, so that a game change can hand it to the next
// process. Every run opens it early: it inherits the block of the process
// that started it (the descriptor named in HOLVANE_RUNNER_BLOCK_HANDLE, in
// upper-case hexadecimal) or makes a fresh one with the defaults. When no
// shared memory can be had, a block in the program stands in (nothing can be
// handed over then).
//
// Invariants:
// - SharedRunnerBlock_Get() always answers a usable block, shared or not.
// - The layout is fixed (little-endian, no header), checked at compile time.
// - An inherited descriptor is used only when it is a file of at least 136
//   bytes; anything else ends the process with its message and code 1.
// - Main thread only, except the hand-over counter, which another process
//   reads while this one writes it (atomic 32-bit accesses).
#pragma once

#include <cstddef>
#include <cstdint>

struct SharedRunnerBlock {
    int32_t clientWidth = 640, clientHeight = 480;  // 0: client area (in full screen: the display mode)
    int32_t windowWidth = 640, windowHeight = 480;  // 8: whole window for its creation
    int32_t windowX = 0, windowY = 0;               // 16: where the window is created
    int32_t restoreWidth = -1, restoreHeight = -1;  // 24: windowed size to restore
    uint32_t style = 0;                             // 32: style at a game change, without WS_VISIBLE
    uint32_t normalStyle = 0;                       // 36: style when not full screen
    uint32_t borderlessStyle = 0;                   // 40
    uint32_t windowedStyle = 0;                     // 44
    int32_t minWidth = -1, maxWidth = -1;           // 48: client limits, 0 or less: none
    int32_t minHeight = -1, maxHeight = -1;         // 56
    uint8_t windowActive = 1;                       // 64: the window has the focus
    uint8_t fullScreen = 0;                         // 65
    uint8_t exclusiveFullScreen = 0;                // 66: exclusive full screen on the swap chain
    uint8_t borderlessFullScreen = 0;               // 67: full screen as a borderless window
    uint8_t padding0[4] = {};                       // 68
    uint64_t windowHandle = 0;                      // 72: written by a first run
    uint32_t childThreadId = 0;                     // 80: the new process (nothing acts on it)
    uint8_t pacingOverride = 0;                     // 84: present without waiting for vertical sync
    uint8_t padding1[3] = {};                       // 85
    int32_t handOverCounter = 0;                    // 88: +1 before each run's second present
    uint8_t placement[44] = {};                     // 92: the window's placement record
};
static_assert(sizeof(SharedRunnerBlock) == 136);
static_assert(offsetof(SharedRunnerBlock, style) == 32 && offsetof(SharedRunnerBlock, minWidth) == 48);
static_assert(offsetof(SharedRunnerBlock, windowActive) == 64 && offsetof(SharedRunnerBlock, windowHandle) == 72);
static_assert(offsetof(SharedRunnerBlock, pacingOverride) == 84 && offsetof(SharedRunnerBlock, handOverCounter) == 88);
static_assert(offsetof(SharedRunnerBlock, placement) == 92);

constexpr const char* kRunnerBlockVariable = "HOLVANE_RUNNER_BLOCK_HANDLE";
constexpr size_t kRunnerBlockVariableMax = 32; // characters of the variable read

// Opens or makes the block (each pass of the restart loop). An inherited
// descriptor that cannot be mapped prints "Unable to map inherited
// SharedRunnerBlock (error %u)!\n" and ends the process with code 1.
void SharedRunnerBlock_Init();
SharedRunnerBlock& SharedRunnerBlock_Get();
// Whether the block is shared memory (else nothing can be handed over).
bool SharedRunnerBlock_IsShared();
// False once a block was inherited (for the life of the process).
bool SharedRunnerBlock_FirstRun();
// The descriptor a child must inherit, or -1.
int SharedRunnerBlock_Descriptor();
// Names the descriptor in the environment for a child (shared blocks only) / removes it.
void SharedRunnerBlock_PublishHandle();
void SharedRunnerBlock_ClearHandle();
// The hand-over counter, read and bumped atomically.
int32_t SharedRunnerBlock_HandOverCount();
void SharedRunnerBlock_BumpHandOver();
// Back to a fresh first run on the block in the program (tests).
void SharedRunnerBlock_ResetForTests();

// The frame tick: one turn of the game. It advances the clocks, the frame
// pacer and the clock-driven time sources, spends what is left of the frame's
// budget on main-thread jobs, then on deleting collected objects, then on a
// precise sleep, and runs the frame under the frame lock.
//
// Invariants:
// - Main thread only; times are microseconds of the runtime clock, so a
//   manual clock drives everything here.
// - The budget is spent in a fixed order: jobs, deletions, sleep; each stage
//   gets only what the one before it left.
// - The frame lock is never left held, whatever a frame throws.
#pragma once

#include <cstdint>

#include "core/memory.h"

class Mutex;

// Frame-timing state.
struct FrameTiming {
    int64_t lastTickTime = 0;            // clock at the previous tick's start
    int64_t frameWorkStart = INT64_MAX;  // clock when the previous frame's work began
    int64_t fpsSecondStart = INT64_MAX;  // start of the current one-second window
    int32_t framesThisSecond = 0;
    int32_t fps = 0;                     // ticks in the last complete window
    int32_t integerFrameRate = 60;
    int32_t timingMethod = 1;            // 0, 1 or 2 (2: never wait)
    bool verticalSync = true;
    bool sleepEnabled = true;            // off while the frame timer drives the frames (runner/mouse_hook.h)
    float displayRefreshRate = 60.0f;
    // Set while nothing can time the display's vertical blank: frames are
    // then paced by sleeping. No display layer has claimed it yet.
    bool displayPacingOff = true;
    int32_t swapInterval = 0;
    int32_t resizeCountdown = 0;
    bool debuggerPause = false;
    // Off (the debugger's switch): sleep is disabled as by the frame timer, the
    // whole timing wait (jobs, deletions, sleep) skipped. Kept apart from
    // sleepEnabled so each switch restores only its own.
    bool framePacing = true;
    uint64_t tickCounter = 0;            // ticks that ran a frame
    int64_t lastBudget = 0;              // the budget of the last timing wait, before jobs
    uint64_t wallpaperTicks = 0;         // ticks counted in live-wallpaper mode
    bool wallpaperOccluded = false;      // the last occlusion test found the wallpaper covered
};
extern FrameTiming g_FrameTiming;

// The frame lock, which also guards the buffer table.
extern Mutex* g_pBufferMutex;

// One tick. Answers the pacer's rate as an integer, or 60 when the tick
// returned before running a frame.
int32_t Run_Tick();
// Deletes pending objects until the budget (µs) is spent, reading the clock
// after every eighth object of a list. Answers the time left, never negative.
int64_t Run_DeletePendingObjects(int64_t budgetMicroseconds);
// Restarts the fps window at now (the start of a game).
void Run_ResetFpsWindow();

// ---- pending deletes ----------------------------------------------------------------
// Objects the collector has finished with wait on one of 30 lists (one per
// object kind), linked through next and previous pointers, newest first.

class PendingDeleteObject {
public:
    virtual ~PendingDeleteObject() = default;
    PendingDeleteObject* m_pendingNext = nullptr;
    PendingDeleteObject* m_pendingPrev = nullptr;
};
constexpr int32_t kPendingDeleteLists = 30;

void PendingDelete_Push(int32_t kind, PendingDeleteObject* object);
int32_t PendingDelete_Count(int32_t kind);
// Deletes everything on every list (shut-down).
void PendingDelete_FreeAll();

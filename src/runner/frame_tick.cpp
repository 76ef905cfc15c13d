#include "runner/data_file.h"
#include "runner/frame_step.h"
#include "runner/frame_tick.h"

#include <cmath>

#include "core/error.h"
#include "core/event_context.h"
#include "core/nursery.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/frame_pacer.h"
#include "platform/job_manager.h"
#include "platform/mutex.h"
#include "platform/shared_block.h"
#include "platform/wallpaper_host.h"
#include "runner/game_header.h"
#include "runner/program_entry.h"
#include "runner/profiler.h"
#include "runner/room_transition.h"
#include "runner/time_source.h"
#include "core/debugger_service.h"
#include "core/graphics_service.h"
#include "builtins/audio_service.h"

FrameTiming g_FrameTiming;

namespace {
Mutex s_bufferMutex{"BufferMutex"};
Mutex s_nurseryMutex{"NurseryMutex"};
PendingDeleteObject* s_pendingHeads[kPendingDeleteLists] = {};

// Holds the frame lock for the frame's work and lets it go however the frame ends.
class FrameLock {
public:
    FrameLock() { g_pBufferMutex->Lock(); }
    ~FrameLock() { g_pBufferMutex->Unlock(); }
    FrameLock(const FrameLock&) = delete;
    FrameLock& operator=(const FrameLock&) = delete;
};

// A live wallpaper is tested for being covered every 60th tick while it
// shows, every 10th while it is covered (so it comes back soon).
bool WallpaperCovered(FrameTiming& t)
{
    ++t.wallpaperTicks;
    if (t.wallpaperTicks % (t.wallpaperOccluded ? 10 : 60) == 0)
        t.wallpaperOccluded = Platform_WallpaperOccluded(Platform_Backend().NativeWindow());
    return t.wallpaperOccluded;
}

// Steps 1 to 11 of the tick: the clocks, the pacer and the timing wait.
// Answers false when no frame runs this time.
bool TickBeforeFrame()
{
    FrameTiming& t = g_FrameTiming;
    {
        MutexGuard nursery(s_nurseryMutex);
        Nursery_Reset();
    }
    Profiler::FrameStart();

    const int64_t now = Timing_Microseconds();
    const int64_t delta = now - t.lastTickTime;
    t.lastTickTime = now;
    if (now < t.frameWorkStart) t.frameWorkStart = now;
    TimeSource_Builtin(0).Update(delta);
    TimeSource_Builtin(2).Update(delta);

    FramePacer::Step();
    t.integerFrameRate = 60;
    const bool hasTarget = FramePacer::GetTargetFPS() > 0;
    if (hasTarget) t.integerFrameRate = FramePacer::GetWholeFPS();

    int64_t elapsed = now - t.frameWorkStart;
    if (Profiler::Profiling()) elapsed -= Profiler::OwnTime();

    // A rate below one frame a second truncates to 0: its period is longer
    // than the budget's cap of one second, so the budget is the cap (the
    // frame still waits instead of spinning).
    int64_t budget = 0;
    if (hasTarget) {
        const float period = t.integerFrameRate > 0 ? 1000000.0f / float(t.integerFrameRate) : 1000000.0f;
        float left = period - float(elapsed);
        left = std::fmin(std::fmax(left, 0.0f), 1000000.0f);
        budget = int64_t(left);
    }

    // A game changed into from one that presented without waiting for the
    // vertical blank keeps doing so.
    if (SharedRunnerBlock_Get().pacingOverride && t.timingMethod == 1) {
        t.timingMethod = 0;
        t.verticalSync = false;
    }

    // Sleep is enabled while neither the frame timer nor the debugger turned it off.
    if (t.sleepEnabled && t.framePacing && t.timingMethod != 2) {
        DebuggerService_Get().overlayBeginTiming(0xFF804040u, "TimingWait");
        if (t.timingMethod == 1 && !t.displayPacingOff) {
            t.swapInterval = t.verticalSync ? 1 : 0;
            if (hasTarget && t.integerFrameRate > 0) {
                const float ratio = t.displayRefreshRate / float(t.integerFrameRate);
                const float whole = std::floor(ratio);
                const float n = ratio - whole > 0.5f ? whole + 1.0f : whole;
                const float d = std::fabs(ratio - n);
                if (d < 0.1f && n < 5.0f) {
                    if (int32_t(n) > t.swapInterval) t.swapInterval = int32_t(n);
                    budget = 0; // the present paces the frame
                }
            }
        }
        t.lastBudget = budget;
        {
            const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_TIMING_WAIT);
            if (g_pJobManager) budget = g_pJobManager->RunMainThreadJobs(budget, t.tickCounter);
            if (budget != 0) budget = Run_DeletePendingObjects(budget);
            Timing_Sleep(budget, 1);
        }
        DebuggerService_Get().overlayEndTiming();
    }

    if (!g_Running) {
        Profiler::FrameEnd();
        return false;
    }

    const int64_t workStart = Timing_Microseconds();
    t.frameWorkStart = workStart;
    if (workStart < t.fpsSecondStart) t.fpsSecondStart = workStart;
    if (workStart / 1000000 > t.fpsSecondStart / 1000000) {
        t.fps = t.framesThisSecond;
        t.framesThisSecond = 0;
        t.fpsSecondStart = workStart;
    }
    ++t.framesThisSecond;
    // A live wallpaper that other windows cover runs no frame.
    return !(g_CommandLine.wallpaper && WallpaperCovered(t));
}

// Steps 13 and 14: the frame under the lock. Answers true when the game ended.
bool TickFrame()
{
    FrameTiming& t = g_FrameTiming;
    AudioService_Get().tick();
    if (t.debuggerPause) {
        Profiler::FrameEnd();
        DebuggerService_Get().networkTick();
        return false;
    }
    if (t.resizeCountdown > 1) {
        GraphicsService_Get().applyPendingWindowSize();
        --t.resizeCountdown;
    } else if (t.resizeCountdown == 1) {
        GraphicsService_Get().resetDisplay();
        t.resizeCountdown = 0;
    }
    GraphicsService_Get().beginFrame();
    if (Profiler::Profiling()) Profiler::StepBegin();
    Run_Step();
    if (Profiler::Profiling()) Profiler::StepEnd();
    GraphicsService_Get().drawVirtualKeys();
    GraphicsService_Get().endFrame(g_NewRoomRequest < 0 && g_GameGlobals.drawEventEnabled);
    if (Run_EndOfFrame()) return true;
    Profiler::FrameEnd();
    DebuggerService_Get().networkTick();
    return false;
}
} // namespace

Mutex* g_pBufferMutex = &s_bufferMutex;

int32_t Run_Tick()
{
    try {
        if (!TickBeforeFrame()) return 60;
        FrameLock lock;
        if (TickFrame()) return 60;
    } catch (const VVHVLException& e) {
        VM_ReportUnhandledException(e);
    }
    ++g_FrameTiming.tickCounter;
    return FramePacer::GetWholeFPS();
}

int64_t Run_DeletePendingObjects(int64_t budget)
{
    const int64_t start = Timing_Microseconds();
    for (PendingDeleteObject*& head : s_pendingHeads) {
        int32_t deleted = 0;
        PendingDeleteObject* object = head;
        while (object) {
            PendingDeleteObject* next = object->m_pendingNext;
            delete object;
            object = next;
            // The clock is read only after every eighth object of a list.
            if (++deleted % 8 == 0 && Timing_Microseconds() - start > budget) {
                head = object;
                if (object) object->m_pendingPrev = nullptr;
                return 0;
            }
        }
        head = nullptr;
    }
    const int64_t left = budget - (Timing_Microseconds() - start);
    return left > 0 ? left : 0;
}

void Run_ResetFpsWindow()
{
    FrameTiming& t = g_FrameTiming;
    const int64_t now = Timing_Microseconds();
    t.frameWorkStart = now;
    t.fpsSecondStart = now;
    t.fps = 0;
    t.framesThisSecond = 0;
}

void PendingDelete_Push(int32_t kind, PendingDeleteObject* object)
{
    if (kind < 0 || kind >= kPendingDeleteLists || !object) return;
    PendingDeleteObject*& head = s_pendingHeads[kind];
    object->m_pendingPrev = nullptr;
    object->m_pendingNext = head;
    if (head) head->m_pendingPrev = object;
    head = object;
}

int32_t PendingDelete_Count(int32_t kind)
{
    if (kind < 0 || kind >= kPendingDeleteLists) return 0;
    int32_t n = 0;
    for (PendingDeleteObject* o = s_pendingHeads[kind]; o; o = o->m_pendingNext) ++n;
    return n;
}

void PendingDelete_FreeAll()
{
    for (PendingDeleteObject*& head : s_pendingHeads) {
        while (head) {
            PendingDeleteObject* next = head->m_pendingNext;
            delete head;
            head = next;
        }
    }
}

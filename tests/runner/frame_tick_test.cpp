// The frame tick's timing wait on the manual clock: jobs, then deletions of
// collected objects, then the sleep, each stage taking what the one before
// left; display-synchronised pacing; the fps window.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/event_context.h"
#include "core/graphics_service.h"
#include "core/memory.h"
#include "platform/backend.h"
#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "platform/frame_pacer.h"
#include "platform/job_manager.h"
#include "platform/platform_callbacks.h"
#include "platform/shared_block.h"
#include "runner/frame_tick.h"
#include "runner/program_entry.h"
#include "runner/time_source.h"
#include "runner_test_support.h"

namespace {

std::vector<std::string> g_log;

// A main-thread job that costs its argument in clock time.
void CostlyJob(void* cost)
{
    g_log.push_back("job");
    Timing_AdvanceManualClock(reinterpret_cast<intptr_t>(cost));
}

// A collected object whose deletion costs clock time.
class CostlyObject : public PendingDeleteObject {
public:
    HV_MEMORY_MANAGED;
    explicit CostlyObject(int64_t cost) : m_cost(cost) {}
    ~CostlyObject() override
    {
        g_log.push_back("delete");
        Timing_AdvanceManualClock(m_cost);
    }

private:
    int64_t m_cost;
};

class FrameTickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Backend_Install(std::make_unique<HeadlessBackend>(true));
        m_jobs.Init(1);
        g_pJobManager = &m_jobs;
        PlatformCallbacks logging = PlatformCallbacks_Get();
        logging.pumpMessages = [] { g_log.push_back("sleep"); };
        m_savedCallbacks = PlatformCallbacks_ReplaceForTest(logging);
        Restart(60);
    }
    void TearDown() override
    {
        PendingDelete_FreeAll();
        g_pJobManager = nullptr;
        PlatformCallbacks_ReplaceForTest(m_savedCallbacks);
        g_Running = false;
        g_FrameTiming = FrameTiming{};
        FramePacer::SetTargetFPS(0);
        TimeSource_DestroyAll();
        Backend_Shutdown();
    }

    // Clock at 0, a running game at the given rate, empty log.
    void Restart(double rate)
    {
        Timing_UseManualClock(true, 0);
        g_FrameTiming = FrameTiming{};
        FramePacer::SetTargetFPS(rate);
        g_Running = true;
        g_NewRoomRequest = -1;
        g_log.clear();
    }

    void QueueJob(int64_t cost) { m_jobs.Submit(&CostlyJob, reinterpret_cast<void*>(intptr_t(cost)), -1, nullptr, 0, true); }
    static void QueueObjects(int count, int64_t cost)
    {
        for (int i = 0; i < count; ++i) PendingDelete_Push(0, new CostlyObject(cost));
    }
    static int Count(const std::string& entry)
    {
        int n = 0;
        for (const std::string& e : g_log) n += e == entry;
        return n;
    }

    JobManager m_jobs;
    PlatformCallbacks m_savedCallbacks{};
    runner_test::ConsoleCapture m_console;
};

TEST_F(FrameTickTest, TheBudgetGoesToJobsThenDeletionsThenTheSleep)
{
    QueueJob(5000);
    QueueObjects(3, 1000);
    EXPECT_EQ(Run_Tick(), 60);

    EXPECT_EQ(g_log, (std::vector<std::string>{"job", "delete", "delete", "delete", "sleep"}));
    EXPECT_EQ(g_FrameTiming.lastBudget, 16666); // 1,000,000 / 60, truncated
    // The sleep takes exactly what the jobs and deletions left.
    EXPECT_EQ(Timing_Microseconds(), 16666);
    EXPECT_EQ(g_FrameTiming.frameWorkStart, 16666);
    EXPECT_EQ(g_FrameTiming.tickCounter, 1u);
}

TEST_F(FrameTickTest, EachStageGetsOnlyWhatTheOneBeforeLeft)
{
    struct Row {
        double rate;
        int64_t jobCost;
        int deleted; // of 20 objects costing 1,000 each
        bool slept;
        int64_t clockAfter;
    };
    const Row rows[] = {
        // The jobs take it all: no deletion, no sleep.
        {60, 20000, 0, false, 20000},
        // 11,666 left: the clock is read after every eighth deletion, so 16 go.
        {60, 5000, 16, false, 21000},
        // A 25,000 µs frame has room for all 20 and a sleep to its end.
        {40, 0, 20, true, 25000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.jobCost);
        Restart(row.rate);
        QueueJob(row.jobCost);
        QueueObjects(20, 1000);
        Run_Tick();
        EXPECT_EQ(Count("delete"), row.deleted);
        EXPECT_EQ(Count("sleep"), row.slept ? 1 : 0);
        EXPECT_EQ(PendingDelete_Count(0), 20 - row.deleted);
        EXPECT_EQ(Timing_Microseconds(), row.clockAfter);
        PendingDelete_FreeAll();
    }
}

TEST_F(FrameTickTest, DisplayPacingAndTimingMethodsDecideWhetherTheTickWaits)
{
    struct Row {
        const char* name;
        double rate;
        float refresh;
        bool pacingOff;
        int32_t method;
        bool handedOverPacing; // the hand-over block's pacing override
        int32_t swapInterval;
        int jobsRun; // of two free jobs
        bool slept;
        bool debuggerUnpaced = false; // the debugger asked for frames without pacing
    };
    const Row rows[] = {
        {"sleep-paced", 60, 60, true, 1, false, 0, 2, true},
        {"119.9 Hz presents every second refresh", 60, 119.9f, false, 1, false, 2, 1, false},
        {"144 Hz is no whole multiple", 60, 144, false, 1, false, 1, 2, true},
        {"ratio 5 is never display-paced", 30, 150, false, 1, false, 1, 2, true},
        {"method 2 never waits", 60, 60, true, 2, false, 0, 0, false},
        {"no target rate: one job, no sleep", 0, 60, true, 1, false, 0, 1, false},
        {"a handed-over pacing override sleeps without vertical sync", 60, 120, false, 1, true, 0, 2, true},
        {"a debugger's unpaced frames skip the whole wait", 60, 60, true, 1, false, 0, 0, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart(row.rate);
        g_FrameTiming.displayRefreshRate = row.refresh;
        g_FrameTiming.displayPacingOff = row.pacingOff;
        g_FrameTiming.timingMethod = row.method;
        SharedRunnerBlock_Get().pacingOverride = row.handedOverPacing;
        g_FrameTiming.framePacing = !row.debuggerUnpaced;
        QueueJob(0);
        QueueJob(0);
        Run_Tick();
        EXPECT_EQ(g_FrameTiming.swapInterval, row.swapInterval);
        EXPECT_EQ(Count("job"), row.jobsRun);
        EXPECT_EQ(Count("sleep"), row.slept ? 1 : 0);
        if (row.handedOverPacing) {
            EXPECT_EQ(g_FrameTiming.timingMethod, 0);
            EXPECT_FALSE(g_FrameTiming.verticalSync);
        }
        SharedRunnerBlock_Get().pacingOverride = 0;
        m_jobs.RunMainThreadJobs(1000000); // leave nothing queued for the next row
    }
}

TEST_F(FrameTickTest, RatesOfAnySizeNeverSpinOrOverflow)
{
    // Below one frame a second the budget is the one-second cap (the tick
    // sleeps instead of spinning); above the integer range the rate saturates.
    const struct {
        double rate;
        int32_t integerRate;
        int64_t budget;
    } rows[] = {
        {0.5, 0, 1000000}, {1e-30, 0, 1000000}, {1, 1, 1000000}, {1e300, INT32_MAX, 0}, {INFINITY, INT32_MAX, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        Restart(row.rate);
        g_FrameTiming.displayPacingOff = true;
        const int64_t before = Timing_Microseconds();
        EXPECT_EQ(Run_Tick(), row.integerRate);
        EXPECT_EQ(g_FrameTiming.integerFrameRate, row.integerRate);
        EXPECT_EQ(g_FrameTiming.lastBudget, row.budget);
        EXPECT_EQ(Timing_Microseconds() - before, row.budget);
    }
}

TEST_F(FrameTickTest, FpsChangesOnlyWhenTheClockEntersANewSecond)
{
    Run_ResetFpsWindow();
    for (int i = 0; i < 60; ++i) Run_Tick(); // 60 frames end at 999,960 µs
    EXPECT_EQ(g_FrameTiming.fps, 0);
    Run_Tick();
    EXPECT_EQ(g_FrameTiming.fps, 60);
    EXPECT_EQ(g_FrameTiming.framesThisSecond, 1);
}

// A resize sets the countdown to 10: the pending window size is applied on
// the next nine ticks and the display is reset on the tenth.
TEST_F(FrameTickTest, AResizeAppliesTheSizeNineTimesThenResetsTheDisplay)
{
    GraphicsService logging = GraphicsService_Get();
    logging.applyPendingWindowSize = [] { g_log.push_back("apply"); };
    logging.resetDisplay = [] { g_log.push_back("reset"); };
    const runner_test::ServiceReplacement<GraphicsService> replaced(g_GraphicsService, logging);
    g_FrameTiming.resizeCountdown = 10;
    std::vector<std::string> seen;
    for (int tick = 0; tick < 11; ++tick) {
        g_log.clear();
        Run_Tick();
        for (const std::string& e : g_log)
            if (e == "apply" || e == "reset") seen.push_back(e);
    }
    std::vector<std::string> expected(9, "apply");
    expected.push_back("reset");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0);
}

TEST_F(FrameTickTest, AGameEndRequestStopsTheLoopWithoutCountingTheTick)
{
    Run_Tick();
    g_NewRoomRequest = -100;
    EXPECT_EQ(Run_Tick(), 60);
    EXPECT_FALSE(g_Running);
    EXPECT_EQ(g_FrameTiming.tickCounter, 1u);
    // With the running flag clear the next tick waits but runs no frame.
    g_NewRoomRequest = -1;
    EXPECT_EQ(Run_Tick(), 60);
    EXPECT_EQ(g_FrameTiming.tickCounter, 1u);
}

} // namespace

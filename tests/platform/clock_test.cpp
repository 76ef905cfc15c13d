/*
 * Tests the clock, the pumping sleep and the frame pacer, for the larger part on a manual clock
 * that moves only when a test advances it or sleeps. A live HeadlessBackend switches that clock
 * on, and destroying it brings the real one back. The pacer, the callback table and the pump
 * counter are process-wide, so the fixture resets them around each test. The last two tests run on
 * the real clock, one of them with a second thread restarting it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/backend_headless.h"
#include "platform/clock.h"
#include "platform/frame_pacer.h"
#include "platform/platform_callbacks.h"

namespace {

int g_pumps = 0;
void CountPump() { ++g_pumps; }

// The backend is a member, so it is built before SetUp and destroyed after TearDown; each test
// therefore starts with the manual clock at 0.
class ManualClock : public ::testing::Test {
protected:
    HeadlessBackend backend{true};
    PlatformCallbacks saved{};
    void SetUp() override
    {
        g_pumps = 0;
        // Starts from a copy of the current table, so only the message pump is replaced and the
        // other callbacks keep working.
        PlatformCallbacks counting = PlatformCallbacks_Get();
        counting.pumpMessages = &CountPump;
        saved = PlatformCallbacks_ReplaceForTest(counting);
    }
    void TearDown() override
    {
        PlatformCallbacks_ReplaceForTest(saved);
        Timing_SetSleepMargin(10);
        FramePacer::SetTargetFPS(0);
    }
};

TEST_F(ManualClock, StandsStillUntilAdvanced)
{
    EXPECT_TRUE(Timing_IsManualClock());
    EXPECT_EQ(Timing_Microseconds(), 0);
    backend.AdvanceClock(1234);
    EXPECT_EQ(Timing_Microseconds(), 1234);
}

TEST_F(ManualClock, PumpingSleepMovesTheClockToItsDeadline)
{
    struct Row {
        int64_t asked;
        // One sleep moves the clock by at most 3000000 microseconds, so asking for 5000000 falls
        // short. Zero and negative requests neither move it nor pump.
        int64_t moved;
    } rows[] = {{16000, 16000}, {5000000, 3000000}, {-5, 0}, {0, 0}};
    for (const Row& r : rows) {
        // Clock and pump count carry over from row to row, so each row is judged by its
        // difference.
        const int64_t before = Timing_Microseconds();
        const int pumps = g_pumps;
        Timing_Sleep(r.asked, 1);
        EXPECT_EQ(Timing_Microseconds() - before, r.moved) << r.asked;
        EXPECT_EQ(g_pumps - pumps, r.moved > 0 ? 1 : 0) << r.asked;
    }
}

TEST_F(ManualClock, PacerStepsByWholePeriodsWithATarget)
{
    backend.AdvanceClock(500);
    // SetTargetFPS returns the step stamp from before the call, here 0, and then stamps the
    // current clock, here 500.
    EXPECT_EQ(FramePacer::SetTargetFPS(60), 0);
    EXPECT_EQ(FramePacer::GetLastStepTime(), 500);
    for (int i = 0; i < 10; ++i) FramePacer::Step();
    // The period is 1000000 / 60 cut to 16666, so ten steps add 166660.
    EXPECT_EQ(FramePacer::GetLastStepTime(), 500 + 166660);
    EXPECT_EQ(FramePacer::GetLastFrameLength(), 16666);
    // With a target set, the rate reported is the target itself; dividing 1000000 by the 16666
    // period would give slightly more than 60.
    EXPECT_DOUBLE_EQ(FramePacer::GetFPS(), 60.0);
    // The stamps ignore the real time that passes.
    backend.AdvanceClock(1000000);
    FramePacer::Step();
    EXPECT_EQ(FramePacer::GetLastStepTime(), 500 + 166660 + 16666);
    // Reset also returns the old stamp, then takes the clock's time, dropping the lag built up
    // above.
    EXPECT_EQ(FramePacer::Reset(), 500 + 166660 + 16666);
    EXPECT_EQ(FramePacer::GetLastStepTime(), Timing_Microseconds());
}

TEST_F(ManualClock, PacerWithoutTargetFollowsTheClock)
{
    backend.AdvanceClock(7000);
    FramePacer::SetTargetFPS(60);
    EXPECT_EQ(FramePacer::SetTargetFPS(0), 7000);
    // Removing the target clears the stamp, and the next Step takes it from the clock.
    EXPECT_EQ(FramePacer::GetLastStepTime(), 0);
    EXPECT_DOUBLE_EQ(FramePacer::GetFPS(), 30.0); // no target, no frame yet
    FramePacer::Step();
    EXPECT_EQ(FramePacer::GetLastStepTime(), 7000);
    backend.AdvanceClock(20000);
    FramePacer::Step();
    EXPECT_EQ(FramePacer::GetLastFrameLength(), 20000);
    EXPECT_DOUBLE_EQ(FramePacer::GetFPS(), 50.0);
}

TEST_F(ManualClock, PacerRatesOfAnySizeConvertWithoutOverflow)
{
    // Rates scripts or a data file may set: the period and the whole rate
    // saturate where a plain conversion would be undefined.
    const struct {
        double rate;
        // The period is 1000000 / rate with the fraction cut: 0.5 gives 2000000, while 2e6 gives
        // half a microsecond and so 0.
        int64_t period;   // what one step adds (0: the clock is taken)
        int32_t whole;    // GetWholeFPS
    } rows[] = {
        {60, 16666, 60},
        {0.5, 2000000, 0},
        {1e-4, 10000000000, 0},
        {1e-30, INT64_MAX, 0},
        {4.9e-324, INT64_MAX, 0},
        {2e6, 0, 2000000},
        {1e300, 0, INT32_MAX},
        {INFINITY, 0, INT32_MAX},
        {NAN, 0, 30},   // not above 0: no target, no frame yet
        {-5, 0, 30},
    };
    for (const auto& row : rows) {
        FramePacer::SetTargetFPS(row.rate);
        const int64_t before = FramePacer::GetLastStepTime();
        FramePacer::Step();
        FramePacer::Step();
        // NAN compares false here, so it takes the same branch as the negative rate.
        if (row.rate > 0) {
            // The stamp saturates at INT64_MAX.
            const int64_t once = before <= INT64_MAX - row.period ? before + row.period : INT64_MAX;
            const int64_t twice = once <= INT64_MAX - row.period ? once + row.period : INT64_MAX;
            EXPECT_EQ(FramePacer::GetLastStepTime(), twice) << row.rate;
            EXPECT_EQ(FramePacer::PeriodOf(row.rate), row.period) << row.rate;
        } else {
            EXPECT_EQ(FramePacer::GetLastStepTime(), Timing_Microseconds()) << row.rate;
            FramePacer::SetTargetFPS(row.rate); // forget the measured frame
        }
        EXPECT_EQ(FramePacer::GetWholeFPS(), row.whole) << row.rate;
    }
    FramePacer::SetTargetFPS(0);
}

TEST_F(ManualClock, ThirtyFramesOfTickWaitsTakeNoRealTime)
{
    // The frame tick's shape: step the pacer, then sleep what is left of the frame.
    FramePacer::SetTargetFPS(30);
    int64_t workStart = Timing_Microseconds();
    for (int frame = 0; frame < 30; ++frame) {
        FramePacer::Step();
        backend.AdvanceClock(4000); // the frame's work
        // The integer budget is 33333, so after 4000 of work the sleep gets 29333 and every frame
        // ends on a multiple of 33333.
        const int64_t budget = 1000000 / 30 - (Timing_Microseconds() - workStart);
        Timing_Sleep(budget, 1);
        workStart = Timing_Microseconds();
    }
    EXPECT_EQ(Timing_Microseconds(), 30 * 33333);
    // Pacer and clock both began at 0 and advance by the same truncated period, so they agree
    // exactly after 30 frames.
    EXPECT_EQ(FramePacer::GetLastStepTime(), 30 * 33333);
}

TEST(RealClock, ComesBackAfterTheManualClockAndRuns)
{
    {
        // The inner scope ends the backend's life, which is what hands timing back to the real
        // clock.
        HeadlessBackend backend(true);
        EXPECT_TRUE(Timing_IsManualClock());
    }
    EXPECT_FALSE(Timing_IsManualClock());
    const int64_t a = Timing_Microseconds();
    Timing_Sleep(1000, 0);
    EXPECT_GT(Timing_Microseconds(), a);
}

// A reader racing a restart of the clock never sees a time before its start.
TEST(RealClock, NeverNegativeWhileAnotherThreadRestartsIt)
{
    std::atomic<bool> stop{false};
    std::thread restarter([&] {
        while (!stop.load()) Timing_Init();
    });
    // Starts at 0, so only a negative reading can lower it and fail the check.
    int64_t lowest = 0;
    for (int i = 0; i < 2000000; ++i) lowest = std::min(lowest, Timing_Microseconds());
    // The flag must be set before join, or the restarter would loop forever and join would never
    // return.
    stop.store(true);
    restarter.join();
    EXPECT_GE(lowest, 0);
}

} // namespace

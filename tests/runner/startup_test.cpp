// The process-level start of each pass of the restart loop: what a game
// leaves behind must not reach the game that a relaunch starts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/folders.h"
#include "runner/startup.h"
#include "world/sprite_fixture.h"
#include "world/view_ports.h"

namespace {

TEST(EarlyInitTest, AnEarlierGamesViewPortsAreCleared)
{
    ViewPortEntry entry;
    entry.viewWidth = 320;
    ViewPorts_Publish(3, entry);
    ASSERT_TRUE(ViewPorts_Get(3)->published);
    EXPECT_TRUE(Runner_EarlyInit());
    EXPECT_FALSE(ViewPorts_Get(3)->published);
    TempDirectory_Remove();
}

// The runtime clock starts with the process's first pass and runs on through
// a relaunch: frame timing and time sources live for the process, and a clock
// that started again would give them a step back.
TEST(EarlyInitTest, ARelaunchedGamesClockGoesOn)
{
    Timing_UseManualClock(false);
    EXPECT_TRUE(Runner_EarlyInit());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const int64_t before = Timing_Microseconds();
    EXPECT_GE(before, 2000);
    EXPECT_TRUE(Runner_EarlyInit());
    EXPECT_GE(Timing_Microseconds(), before);
    TempDirectory_Remove();
}

TEST(ShutdownTest, SpritesGoBeforeTheGameDataTheyReadMasksFrom)
{
    // Stored masks are read in place in the data file, which the shut-down frees.
    TestSprite_Define(0, 8, 8, 0, 0, 1);
    ASSERT_NE(Sprite_FromIndex(0), nullptr);
    Runner_Shutdown();
    EXPECT_EQ(Sprite_FromIndex(0), nullptr);
}

} // namespace

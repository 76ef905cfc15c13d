// The process-level start of each pass of the restart loop: what a game
// leaves behind must not reach the game that a relaunch starts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>
#include <unistd.h>

#include "builtins/sandbox.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "core/memory.h"
#include "runner/game_header.h"
#include "runner/game_state.h"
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

// Scripts may read and write in the run's temporary directory and in the
// project's cache directory: both are granted to the file sandbox.
TEST(EarlyInitTest, TheTemporaryAndCacheDirectoriesAreGrantedToScripts)
{
    ASSERT_TRUE(Runner_EarlyInit());
    ASSERT_NE(TempDirectory_Get(), nullptr);
    const std::string temp = std::string(TempDirectory_Get()) + "notes.txt";
    const bool tempRead = GrantedPaths_Contains(GRANT_READ, temp.c_str());
    const bool tempWrite = GrantedPaths_Contains(GRANT_WRITE, temp.c_str());
    TempDirectory_Remove();
    EXPECT_TRUE(tempRead);
    EXPECT_TRUE(tempWrite);

    g_GameHeader.projectName = VM_StrDup("hv_cache_grant_test");
    const char* cache = Game_CacheDirectory();
    Game_ClearProjectName();
    ASSERT_NE(cache, nullptr);
    const std::string cached = std::string(cache) + "pages.bin";
    EXPECT_TRUE(GrantedPaths_Contains(GRANT_READ, cached.c_str()));
    EXPECT_TRUE(GrantedPaths_Contains(GRANT_WRITE, cached.c_str()));
    if (std::string(cache).find("hv_cache_grant_test") != std::string::npos) rmdir(cache);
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

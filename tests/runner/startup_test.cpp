// The process-level start of each pass of the restart loop: what a game
// leaves behind must not reach the game that a relaunch starts.
#include <gtest/gtest.h>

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

TEST(ShutdownTest, SpritesGoBeforeTheGameDataTheyReadMasksFrom)
{
    // Stored masks are read in place in the data file, which the shut-down frees.
    TestSprite_Define(0, 8, 8, 0, 0, 1);
    ASSERT_NE(Sprite_FromIndex(0), nullptr);
    Runner_Shutdown();
    EXPECT_EQ(Sprite_FromIndex(0), nullptr);
}

} // namespace

// The process-level start of each pass of the restart loop: what a game
// leaves behind must not reach the game that a relaunch starts.
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "runner/startup.h"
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

} // namespace

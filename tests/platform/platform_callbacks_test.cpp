// The platform's callbacks: each owner installs its own entries, an entry
// keeps the routine installed first (the same routine again changes nothing,
// another is refused whole with a report), nothing is ever null, and a reset
// brings the defaults back.
#include <gtest/gtest.h>

#include <string>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/crash_report.h"
#include "platform/platform_callbacks.h"

namespace platform_callbacks_test {
namespace {

// Counts the runs of Pump, so a test can prove that a call through the live table reaches the
// installed routine. It outlives a test, so it is zeroed just before the counted call.
int g_pumps = 0;
void Pump() { ++g_pumps; }
void OtherPump() {}
bool Wait(int64_t) { return true; }
int32_t TwoFrames(CrashScriptFrame*, int32_t) { return 2; }

class PlatformCallbacksTest : public ::testing::Test {
protected:
    // The table that was live before the test, handed back in TearDown so that other tests in the
    // process find it unchanged.
    PlatformCallbacks saved{};
    std::string console;
    // The console lambda captures nothing and so cannot reach the fixture's string; this static
    // pointer leads it to the running test's one.
    static std::string* s_console;
    void SetUp() override
    {
        saved = PlatformCallbacks_ReplaceForTest(PlatformCallbacks{});
        PlatformCallbacks_Reset();
        s_console = &console;
        g_ConsoleSettings.outputCallback = [](const char* text) { *s_console += text; };
    }
    void TearDown() override
    {
        // Unhooked while the string still lives: later console output would otherwise be appended
        // through a pointer to a destroyed fixture.
        g_ConsoleSettings.outputCallback = nullptr;
        PlatformCallbacks_ReplaceForTest(saved);
    }
};
std::string* PlatformCallbacksTest::s_console = nullptr;

TEST_F(PlatformCallbacksTest, TheDefaultsDoTheLeast)
{
    const PlatformCallbacks& live = PlatformCallbacks_Get();
    EXPECT_FALSE(*PlatformCallbacks_Installed());
    live.pumpMessages();
    EXPECT_FALSE(live.waitForMessage(1));
    live.sendToDebugger("nowhere");
    live.appendToOverlayLog("nowhere");
    CrashScriptFrame frames[4];
    // There is room for four frames, yet the default walker reports none, so a caller has nothing
    // to read from the array.
    EXPECT_EQ(live.walkScriptFrames(frames, 4), 0);
    live.audioDeviceChanged(AudioDeviceEvent::OutputAdded);
    EXPECT_EQ(console, "");
}

TEST_F(PlatformCallbacksTest, EachOwnerInstallsItsOwnEntriesOnce)
{
    // Entries left null count as not given, which is why this install and the next, naming
    // different entries, are both accepted.
    ASSERT_TRUE(PlatformCallbacks_Install(PlatformCallbacks{.pumpMessages = &Pump, .waitForMessage = &Wait}));
    ASSERT_TRUE(PlatformCallbacks_Install(PlatformCallbacks{.walkScriptFrames = &TwoFrames}));
    EXPECT_TRUE(*PlatformCallbacks_Installed());
    // This reference is taken once and read again after a refused install and a reset: both must
    // change the table in place.
    const PlatformCallbacks& live = PlatformCallbacks_Get();
    EXPECT_EQ(live.pumpMessages, &Pump);
    EXPECT_EQ(live.waitForMessage, &Wait);
    EXPECT_EQ(live.walkScriptFrames, &TwoFrames);
    EXPECT_EQ(live.sendToDebugger, PlatformCallbacks_Defaults().sendToDebugger) << "an entry nobody gave";

    // The same routine again: a registration run twice.
    EXPECT_TRUE(PlatformCallbacks_Install(PlatformCallbacks{.pumpMessages = &Pump}));
    EXPECT_EQ(console, "");

    // Another routine for an installed entry: the whole install is refused.
    EXPECT_FALSE(
        PlatformCallbacks_Install(PlatformCallbacks{.pumpMessages = &OtherPump, .sendToDebugger = [](const char*) {}}));
    EXPECT_NE(console.find("is already installed: a second install is refused"), std::string::npos) << console;
    EXPECT_EQ(live.pumpMessages, &Pump);
    // This entry was still free, yet the refused install did not fill it: one conflict, here
    // pumpMessages, keeps out the entries that would have fitted.
    EXPECT_EQ(live.sendToDebugger, PlatformCallbacks_Defaults().sendToDebugger);

    g_pumps = 0;
    live.pumpMessages();
    EXPECT_EQ(g_pumps, 1);

    PlatformCallbacks_Reset();
    EXPECT_EQ(live.pumpMessages, PlatformCallbacks_Defaults().pumpMessages);
    EXPECT_EQ(live.walkScriptFrames, PlatformCallbacks_Defaults().walkScriptFrames);
    EXPECT_FALSE(*PlatformCallbacks_Installed());
    // OtherPump was refused above; after the reset no installed routine holds the entry, so the
    // same install succeeds.
    EXPECT_TRUE(PlatformCallbacks_Install(PlatformCallbacks{.pumpMessages = &OtherPump}));
}

TEST_F(PlatformCallbacksTest, ATestTableTakesTheDefaultsForItsNullEntriesAndGivesBackTheOldOne)
{
    PlatformCallbacks_Install(PlatformCallbacks{.pumpMessages = &Pump});
    // Unlike an install, a replacement is not refused over an installed entry: pumpMessages goes
    // from Pump back to the default because the new table leaves it null.
    const PlatformCallbacks before = PlatformCallbacks_ReplaceForTest(PlatformCallbacks{.waitForMessage = &Wait});
    EXPECT_EQ(before.pumpMessages, &Pump);
    const PlatformCallbacks& live = PlatformCallbacks_Get();
    EXPECT_EQ(live.pumpMessages, PlatformCallbacks_Defaults().pumpMessages);
    EXPECT_EQ(live.waitForMessage, &Wait);
    EXPECT_NE(live.appendToOverlayLog, nullptr);
    PlatformCallbacks_ReplaceForTest(before);
    EXPECT_EQ(live.pumpMessages, &Pump);
}

} // namespace
} // namespace platform_callbacks_test

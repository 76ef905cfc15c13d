// The desktop mouse hook of the live-wallpaper mode: headless, the hook has
// no watch but its frame timer paces the frames and nothing blocks; on an
// Xvfb of the test's own, the pointer moved and clicked (XTest) over another
// program's window that covers the game's reaches the game's mouse, less the
// wallpaper's origin, until the wallpaper is occluded or the hook goes off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

#include "core/input_service.h"
#include "io/window.h"
#include "platform/wallpaper_host.h"
#include "io_game.h"
#include "platform/backend.h"
#include "runner/frame_tick.h"
#include "runner/harness.h"
#include "runner/mouse_hook.h"
#include "runner/program_entry.h"
#include "support/virtual_display.h"

#if defined(HV_TEST_XTEST)
// The window system's headers last: their macros (None, Window) would rename ours.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include "support/x11_client.h"
#endif

using namespace iotest;

TEST(DesktopMouseHook, HeadlessTheTimerPacesTheFramesAndTheWindowTakesTheHookAlong)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    Platform_SetMouseHook(true);
    Platform_SetMouseHook(true); // a second "on" while hooked changes nothing
    EXPECT_TRUE(Runner_MouseHookInstalled());
    EXPECT_TRUE(g_FrameTimerMode);
    EXPECT_FALSE(g_FrameTiming.sleepEnabled);
    EXPECT_FALSE(Runner_DesktopMouseWatching());
    EXPECT_TRUE(run.Console().Has("#######!!!!!####### Hooking Mouse Input\n"));
    EXPECT_TRUE(run.Console().Has("The desktop mouse is not watched: no window system\n")) << run.Console().Text();

    // Each wait ends at the timer's expiry (a 60-frame game: about 17 ms),
    // whose completion runs the frame; none blocks beyond the 33 ms cap.
    const uint64_t ticks = g_FrameTiming.tickCounter;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) {
        Runner_WaitForFrameTimer();
        Platform_ProcessMessages();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_GE(g_FrameTiming.tickCounter - ticks, 3u);

    Platform_SetMouseHook(false);
    EXPECT_FALSE(g_FrameTimerMode);
    EXPECT_TRUE(g_FrameTiming.sleepEnabled) << "the tick sleeps again once the timer is gone";

    // The window takes the desktop's pointer less the wallpaper's origin, as
    // its own mouse.
    Platform_SetWallpaperOrigin(5, 7);
    run.Post(InputEvent_DesktopPointer(false, 0, 105, 57));
    run.Post(InputEvent_DesktopPointer(true, 2, 105, 57));
    run.Frames(2);
    int32_t x = 0, y = 0;
    InputService_Get().mouseWindow(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    EXPECT_TRUE(InputService_Get().mouseButton(2, 0, GamepadButtonState::Held));
    run.Post(InputEvent_DesktopPointer(false, 2, 45, 17));
    run.Frames(2);
    EXPECT_FALSE(InputService_Get().mouseButton(2, 0, GamepadButtonState::Held));
    Platform_SetWallpaperOrigin(0, 0);

    Platform_SetMouseHook(true);
    run.Stop();
    EXPECT_FALSE(Runner_MouseHookInstalled()) << "the window's destruction removes the hook";
    EXPECT_FALSE(g_FrameTimerMode);
    EXPECT_TRUE(g_FrameTiming.sleepEnabled);
}

// Without a timer (no descriptor left for it) the hook says so and the
// frames go on paced by the tick's sleep, not waiting on a timer that never
// expires.
TEST(DesktopMouseHook, ATimerThatCannotBeMadeIsReportedAndTheTickKeepsItsSleep)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit lowered = limit;
    lowered.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Platform_SetMouseHook(true);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_TRUE(run.Console().Has("Unable to setup timer 00000018\n")) << run.Console().Text();
    EXPECT_FALSE(g_FrameTimerMode);
    EXPECT_TRUE(g_FrameTiming.sleepEnabled);
    Platform_SetMouseHook(false);
    EXPECT_FALSE(Runner_MouseHookInstalled());
    run.Stop();
}

#if defined(HV_TEST_XTEST)

namespace {

// The test's own program on the display: a window over the whole screen
// (above the game's, which then sees no pointer event of its own) and the
// pointer moved and clicked as a user would (XTest).
class Cover : public test_support::X11Client {
public:
    bool Show()
    {
        if (!display_) return false;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) return false;
        const int screen = DefaultScreen(display_);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                                DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &a);
        XSelectInput(display_, window_, StructureNotifyMask);
        MapAndWait();
        return true;
    }
    void Move(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x, y, 0);
        XSync(display_, False);
    }
    void Button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(display_, button, down ? True : False, 0);
        XSync(display_, False);
    }
};

struct MouseSeen {
    int32_t x = 0, y = 0;
    bool left = false, right = false;
    bool operator==(const MouseSeen&) const = default;
};
void PrintTo(const MouseSeen& m, std::ostream* out)
{
    *out << "(" << m.x << ", " << m.y << (m.left ? ", left" : "") << (m.right ? ", right" : "") << ")";
}

MouseSeen Seen()
{
    MouseSeen m;
    InputService_Get().mouseWindow(&m.x, &m.y);
    m.left = InputService_Get().mouseButton(1, 0, GamepadButtonState::Held);
    m.right = InputService_Get().mouseButton(2, 0, GamepadButtonState::Held);
    return m;
}

// Frames until the game's mouse is as expected (at most about two seconds,
// or a tenth of that where it is expected to stay as it is): the server's
// events come in their own time.
MouseSeen FramesUntil(const MouseSeen& expected, int tries = 200)
{
    for (int i = 0; i < tries && Seen() != expected; ++i) {
        Harness_RunFrames(1);
        usleep(10000);
    }
    return Seen();
}

} // namespace

TEST(DesktopMouseHook, SeesThePointerOverAnotherWindowCoveringTheGame)
{
    DisplayGameRun run;
    if (const std::string skip = run.Start(); !skip.empty()) GTEST_SKIP() << skip;
    Platform_SetMouseHook(true);
    if (!Runner_DesktopMouseWatching()) GTEST_SKIP() << "the display has no XInput2: " << run.Console().Text();
    EXPECT_TRUE(run.Console().Has("#######!!!!!####### Hooking Mouse Input\n"));
    Platform_SetWallpaperOrigin(10, 20);
    Harness_RunFrames(1); // the game's window shows at its first present: the cover goes over it after
    Cover cover;
    ASSERT_TRUE(cover.Show());
    Harness_RunFrames(2);

    cover.Move(150, 100);
    EXPECT_EQ(FramesUntil({140, 80, false, false}), (MouseSeen{140, 80, false, false}));
    cover.Button(1, true);
    EXPECT_EQ(FramesUntil({140, 80, true, false}), (MouseSeen{140, 80, true, false}));
    cover.Button(1, false);
    cover.Move(60, 50);
    cover.Button(3, true); // X's right button
    EXPECT_EQ(FramesUntil({50, 30, false, true}), (MouseSeen{50, 30, false, true}));
    cover.Button(3, false);
    EXPECT_EQ(FramesUntil({50, 30, false, false}), (MouseSeen{50, 30, false, false}));

    // An occluded wallpaper, and then no hook, sees nothing.
    g_FrameTiming.wallpaperOccluded = true;
    cover.Move(200, 150);
    EXPECT_EQ(FramesUntil({190, 130, false, false}, 20), (MouseSeen{50, 30, false, false}));
    g_FrameTiming.wallpaperOccluded = false;
    Platform_SetMouseHook(false);
    EXPECT_FALSE(Runner_DesktopMouseWatching());
    cover.Move(100, 100);
    EXPECT_EQ(FramesUntil({90, 80, false, false}, 20), (MouseSeen{50, 30, false, false}));
    Platform_SetWallpaperOrigin(0, 0);
}

#endif

// A live wallpaper on an X11 desktop: a game started with -wallpaper on an
// Xvfb of the test's own, whose screen the test splits into two monitors,
// becomes a desktop window on every desktop, in no task bar, over the monitor
// -monitor names (the primary one for a number past the list, both for
// span); under a window manager it stays below a normal window; a window
// over the whole screen stops its frames and taking that window away brings
// them back.
// Skipped without Xvfb, RandR 1.5 or SDL2's X11 driver. Headless, the
// wallpaper covers the primary display, is never covered and says so once.
#include <gtest/gtest.h>

#include "io_game.h"
#include "platform/backend.h"
#include "platform/wallpaper_host.h"
#include "runner/frame_tick.h"
#include "runner/harness.h"

TEST(WallpaperHeadless, NoHostAndNeverCovered)
{
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(iotest::BuildInputGame().Save(dir / "game.win"));
    ASSERT_TRUE(Harness_Start((dir / "game.win").c_str(), "-wallpaper -monitor span"));
    Harness_RunFrames(130);
    EXPECT_EQ(g_FrameTiming.wallpaperTicks, 130u);
    EXPECT_EQ(g_FrameTiming.tickCounter, 130u) << "every tick ran its frame";
    EXPECT_FALSE(g_FrameTiming.wallpaperOccluded);
    EXPECT_FALSE(Platform_WallpaperHasHost());
    int w = 0, h = 0;
    Platform_Backend().GetClientSize(w, h);
    EXPECT_EQ(w, 1920); // the headless backend's one display
    EXPECT_EQ(h, 1080);
    const std::string text = console.Text();
    const size_t said = text.find("Live wallpaper: not on an X11 display");
    EXPECT_NE(said, std::string::npos) << text;
    EXPECT_EQ(text.find("Live wallpaper", said + 1), std::string::npos) << "said once: " << text;
    Harness_Stop();
}

#if __has_include(<X11/Xlib.h>) && __has_include(<X11/extensions/Xrandr.h>) && defined(HV_TEST_X11) && !defined(HV_TEST_NO_XRANDR)

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_manager.h"
#include "support/virtual_display.h"

// The window system's headers last: their macros (None, Status) would
// rename ours.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

using namespace iotest;

namespace {

constexpr int kScreenWidth = 320, kScreenHeight = 240;

// The test's own connection to the server: the monitors it makes (they last
// while it is open), windows of another program, and what the server says
// of the game's window.
class Desk {
public:
    Desk() : d_(XOpenDisplay(nullptr)) {}
    ~Desk()
    {
        if (!d_) return;
        for (Window w : made_) XDestroyWindow(d_, w);
        XCloseDisplay(d_);
    }
    bool Open() const { return d_ != nullptr; }

    // The screen as two monitors side by side, the right one primary (the
    // server lists it first).
    bool TwoMonitors()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XRRQueryExtension(d_, &event, &error) || !XRRQueryVersion(d_, &major, &minor) || major * 100 + minor < 105)
            return false;
        XRRScreenResources* res = XRRGetScreenResources(d_, DefaultRootWindow(d_));
        if (res == nullptr || res->noutput < 1) return false;
        const RROutput output = res->outputs[0];
        XRRFreeScreenResources(res);
        const struct {
            const char* name;
            int x;
            bool primary;
            RROutput output;
        } halves[] = {{"HALF-L", 0, false, output}, {"HALF-R", kScreenWidth / 2, true, 0}};
        for (const auto& h : halves) {
            XRRMonitorInfo* m = XRRAllocateMonitor(d_, h.output ? 1 : 0);
            m->name = XInternAtom(d_, h.name, False);
            m->x = h.x;
            m->width = kScreenWidth / 2;
            m->height = kScreenHeight;
            m->mwidth = m->mheight = 100;
            m->primary = h.primary;
            if (h.output) m->outputs[0] = h.output;
            XRRSetMonitor(d_, DefaultRootWindow(d_), m);
            XRRFreeMonitors(m);
        }
        XSync(d_, False);
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(d_, DefaultRootWindow(d_), True, &count);
        if (list) XRRFreeMonitors(list);
        return count == 2;
    }

    std::vector<unsigned long> Longs(Window w, const char* name, Atom type)
    {
        std::vector<unsigned long> out;
        Atom got = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 1024, False, type, &got, &format, &count,
                               &after, &data) == Success &&
            format == 32)
            out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data) XFree(data);
        return out;
    }
    bool HasAtom(Window w, const char* property, const char* atom)
    {
        const std::vector<unsigned long> v = Longs(w, property, XA_ATOM);
        return std::find(v.begin(), v.end(), XInternAtom(d_, atom, False)) != v.end();
    }
    // A window manager announces itself on the root.
    bool Managed() { return Longs(DefaultRootWindow(d_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).size() == 1; }
    // The window's rectangle on the root: x, y, width, height.
    std::vector<int> Place(Window w)
    {
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window child = 0;
        XGetWindowAttributes(d_, w, &a);
        XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }
    // Another program's window, shown.
    Window Show(int x, int y, int width, int height)
    {
        const Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, unsigned(width), unsigned(height), 0, 0, 0);
        made_.push_back(w);
        XSelectInput(d_, w, StructureNotifyMask);
        XMapRaised(d_, w);
        XEvent e;
        do XNextEvent(d_, &e);
        while (e.type != MapNotify);
        XSync(d_, False);
        return w;
    }
    void Hide(Window w)
    {
        XUnmapWindow(d_, w);
        XSync(d_, False);
    }
    ::Display* Get() const { return d_; }
    // Takes the root's map requests, as a manager does, and never answers them.
    void RedirectWithoutMapping()
    {
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureRedirectMask);
        XSync(d_, False);
    }

private:
    ::Display* d_;
    std::vector<Window> made_;
};

// Ends the run and closes SDL's connection before the test's server goes
// (declared after it): a connection to a server gone ends the process.
struct RunEnd {
    ~RunEnd()
    {
        Harness_Stop();
        Backend_Init(BackendChoice::Headless);
    }
};

unsigned long GameWindow()
{
    unsigned long w = 0;
    Platform_X11WindowOf(Platform_Backend().NativeWindow(), nullptr, &w);
    return w;
}

// Starts the test game as a live wallpaper; empty when it runs on SDL2's X11
// driver, otherwise why the test skips.
std::string StartWallpaper(const std::string& path, const char* arguments)
{
    const bool running = Harness_StartOnDisplay(path.c_str(), arguments);
    if (std::strcmp(Platform_Backend().Name(), "sdl2") != 0 || GameWindow() == 0) {
        Harness_Stop();
        return "no SDL2 window on X11";
    }
    return running ? "" : "the game did not start";
}

// Frames stop once a window covers the whole screen and come back when it
// goes: the covered test runs every 60th tick, then every 10th.
void CoverAndUncover(Desk& desk)
{
    Harness_RunFrames(60);
    EXPECT_FALSE(g_FrameTiming.wallpaperOccluded);
    const Window cover = desk.Show(-10, -30, kScreenWidth + 20, kScreenHeight + 60);
    Harness_RunFrames(60);
    EXPECT_TRUE(g_FrameTiming.wallpaperOccluded);
    const uint64_t ran = g_FrameTiming.tickCounter;
    Harness_RunFrames(20);
    EXPECT_EQ(g_FrameTiming.tickCounter, ran) << "no frame runs while covered";
    desk.Hide(cover);
    Harness_RunFrames(10);
    EXPECT_FALSE(g_FrameTiming.wallpaperOccluded);
    Harness_RunFrames(3);
    EXPECT_GT(g_FrameTiming.tickCounter, ran) << "frames run again";
}

} // namespace

// A server of the test's own, 320 x 240 split into two monitors, and the
// test game's file.
class WallpaperWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (test_support::UnderAddressSanitizer())
            GTEST_SKIP() << "not under the address sanitizer: the system's display libraries keep memory to the end";
        if (!xvfb.Start(kScreenWidth, kScreenHeight)) GTEST_SKIP() << "no Xvfb of the test's own";
        desk = std::make_unique<Desk>();
        ASSERT_TRUE(desk->Open());
        if (!desk->TwoMonitors()) GTEST_SKIP() << "the server makes no RandR 1.5 monitors";
        ASSERT_TRUE(BuildInputGame().Save(dir / "game.win"));
    }
    std::string Start(const char* arguments) { return StartWallpaper(dir / "game.win", arguments); }

    test_support::SavedDisplay saved;
    test_support::VirtualDisplay xvfb;
    std::unique_ptr<Desk> desk; // after the server: closed before it goes
    runner_test::TempFolder dir;
};

TEST_F(WallpaperWindow, DesktopWindowOverTheChosenMonitorWithoutAManager)
{
    const RunEnd end;
    runner_test::ConsoleCapture console;

    // The second monitor in the server's list: the left half.
    if (const std::string why = Start("-wallpaper -monitor 1"); !why.empty())
        GTEST_SKIP() << why;
    const Window w = GameWindow();
    EXPECT_EQ(desk->Longs(w, "_NET_WM_WINDOW_TYPE", XA_ATOM),
              std::vector<unsigned long>{XInternAtom(desk->Get(), "_NET_WM_WINDOW_TYPE_DESKTOP", False)});
    for (const char* state : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                              "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(desk->HasAtom(w, "_NET_WM_STATE", state)) << state;
    // Xlib widens 32-bit items with their sign.
    const std::vector<unsigned long> desktop = desk->Longs(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(desktop[0] & 0xFFFFFFFFul, 0xFFFFFFFFul) << "on every desktop";
    EXPECT_EQ(desk->Place(w), (std::vector<int>{0, 0, kScreenWidth / 2, kScreenHeight}));
    int32_t ox = -1, oy = -1;
    Platform_GetWallpaperOrigin(ox, oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    EXPECT_FALSE(Platform_WallpaperHasHost());
    EXPECT_TRUE(console.Has("Live wallpaper: no window manager offers a desktop layer")) << console.Text();
    CoverAndUncover(*desk);
    Harness_Stop();

    // A number past the list takes the primary monitor: the right half.
    if (const std::string why = Start("-wallpaper -monitor 5"); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(desk->Place(GameWindow()), (std::vector<int>{kScreenWidth / 2, 0, kScreenWidth / 2, kScreenHeight}));
    Platform_GetWallpaperOrigin(ox, oy);
    EXPECT_EQ(ox, kScreenWidth / 2);
    Harness_Stop();

    // Span: both monitors.
    if (const std::string why = Start("-wallpaper -monitor span"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(desk->Place(GameWindow()), (std::vector<int>{0, 0, kScreenWidth, kScreenHeight}));
    Harness_Stop();
}

TEST_F(WallpaperWindow, BelowANormalWindowUnderAManager)
{
    test_support::DisplayClient manager;
    if (!manager.Start("/usr/bin/openbox")) GTEST_SKIP() << "no openbox";
    for (int i = 0; i < 500 && !desk->Managed(); ++i) usleep(10000);
    ASSERT_TRUE(desk->Managed()) << "openbox did not announce itself";
    const RunEnd end;
    runner_test::ConsoleCapture console;

    if (const std::string why = Start("-wallpaper"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(Platform_WallpaperHasHost());
    EXPECT_FALSE(console.Has("Live wallpaper")) << console.Text();
    const Window w = GameWindow();
    const Window normal = desk->Show(20, 20, 60, 40);
    for (int i = 0; i < 50; ++i) { // the manager takes both on (slow on a busy machine)
        Harness_RunFrames(1);
        usleep(10000);
    }
    // Raised (as the debugger brings the game to the front), a desktop
    // window stays in the desktop layer.
    Platform_Backend().Raise();
    for (int i = 0; i < 30; ++i) {
        Harness_RunFrames(1);
        usleep(10000);
    }
    // The manager's stacking list, bottom first.
    const std::vector<unsigned long> stack =
        desk->Longs(DefaultRootWindow(desk->Get()), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const auto mine = std::find(stack.begin(), stack.end(), w), theirs = std::find(stack.begin(), stack.end(), normal);
    ASSERT_NE(mine, stack.end());
    ASSERT_NE(theirs, stack.end());
    EXPECT_LT(mine, theirs) << "the wallpaper is below the normal window";
    EXPECT_TRUE(desk->HasAtom(w, "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"));
    // The primary monitor: the right half.
    EXPECT_EQ(desk->Place(w), (std::vector<int>{kScreenWidth / 2, 0, kScreenWidth / 2, kScreenHeight}));
    desk->Hide(normal);
    CoverAndUncover(*desk);
    Harness_Stop();
}

// A manager that never answers the window's map request: the game starts and
// runs on with the window hidden, rather than waiting for it without end.
TEST_F(WallpaperWindow, AManagerThatNeverShowsTheWindowDoesNotHoldTheGame)
{
    desk->RedirectWithoutMapping();
    const RunEnd end;
    runner_test::ConsoleCapture console;

    if (const std::string why = Start("-wallpaper"); !why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(console.Has("Live wallpaper: the window manager did not show the window in time")) << console.Text();
    const uint64_t ran = g_FrameTiming.tickCounter;
    Harness_RunFrames(5);
    EXPECT_GT(g_FrameTiming.tickCounter, ran) << "frames run with the window hidden";
    Harness_Stop();
}

#endif

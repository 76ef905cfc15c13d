// The window and display operations through their builtins on a running game
// (headless backend, graphics layer registered), and the pointer mapping's
// letterbox and views.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include <unistd.h>

#include "builtins/platform_builtins.h"
#include "builtins/window_service.h"
#include "gfx/display.h"
#include "io/pointer_map.h"
#include "io/window.h"
#include "io/window_ops.h"
#include "io_game.h"
#include "io/input_state.h"
#include "platform/command_line.h"
#include "platform/input_event.h"
#include "platform/shared_block.h"
#include "platform/window_manager.h"
#include "runner/frame_tick.h"
#include "runner/game_header.h"
#include "world/camera.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/input_service.h"
#include "world/view_ports.h"
#include "support/virtual_display.h"

#include <SDL.h>

using namespace iotest;

TEST(WindowOperations, SizePositionCaptionColourAndLimitsRoundTrip)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    EXPECT_EQ(Call("window_get_width"), kWindowWidth);
    EXPECT_EQ(Call("window_get_height"), kWindowHeight);

    Call("window_set_size", {0, 600});
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0) << "a size of 0 does nothing";
    Call("window_set_size", {kWindowWidth, kWindowHeight});
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0) << "the current size starts no countdown";
    Call("window_set_size", {200, 100});
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 10);
    EXPECT_EQ(Call("window_get_width"), 200);
    EXPECT_EQ(Call("window_get_height"), 100);
    run.Frames(11);
    EXPECT_EQ(SharedRunnerBlock_Get().clientWidth, 200) << "the display reset took the new size";

    Call("window_set_position", {30, 40});
    EXPECT_EQ(Call("window_get_x"), 30);
    EXPECT_EQ(Call("window_get_y"), 40);
    Call("window_set_rectangle", {5, 6, 150, 90});
    EXPECT_EQ(Call("window_get_x"), 5);
    EXPECT_EQ(Call("window_get_width"), 150);
    // The rectangle marks the window as changed even when its size stays.
    Window_Record().windowChanged = false;
    Call("window_set_rectangle", {7, 8, 150, 90});
    EXPECT_TRUE(Window_Record().windowChanged);

    CallWithText("window_set_caption", "Zindle test");
    EXPECT_EQ(CallText("window_get_caption"), "Zindle test");
    EXPECT_EQ(run.Backend().Caption(), "Zindle test");

    Call("window_set_colour", {0x123456});
    EXPECT_EQ(Call("window_get_colour"), 0x123456);

    Call("window_set_min_width", {100});
    Call("window_set_max_height", {700});
    int limits[4];
    run.Backend().GetSizeLimits(limits);
    EXPECT_EQ(limits[0], 100);
    EXPECT_EQ(limits[1], -1);
    EXPECT_EQ(limits[3], 700);
    EXPECT_EQ(SharedRunnerBlock_Get().minWidth, 100);

    EXPECT_EQ(Call("display_get_frequency"), 60);
}

TEST(WindowOperations, FullScreenBorderCursorAndMinimise)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // Exclusive full screen switches at the end of the resize countdown.
    Call("window_set_fullscreen", {1});
    EXPECT_EQ(Call("window_get_fullscreen"), 1);
    EXPECT_FALSE(run.Backend().IsFullscreen());
    run.Frames(11);
    EXPECT_TRUE(run.Backend().IsFullscreen());
    Call("window_set_fullscreen", {0});
    run.Frames(11);
    EXPECT_FALSE(run.Backend().IsFullscreen());
    EXPECT_EQ(Call("window_get_fullscreen"), 0);
    // Borderless full screen: at once.
    Call("window_enable_borderless_fullscreen", {1});
    EXPECT_EQ(Call("window_get_borderless_fullscreen"), 1);
    Call("window_set_fullscreen", {1});
    EXPECT_TRUE(run.Backend().IsFullscreen());
    EXPECT_FALSE(run.Backend().IsBordered());
    EXPECT_EQ(Call("window_get_showborder"), 1) << "the window's own style stays current";
    Call("window_set_fullscreen", {0});
    EXPECT_TRUE(run.Backend().IsBordered());
    // A borderless window comes back from borderless full screen bordered,
    // its own style still the borderless one.
    Call("window_set_showborder", {0});
    Call("window_set_fullscreen", {1});
    Call("window_set_fullscreen", {0});
    EXPECT_TRUE(run.Backend().IsBordered());
    EXPECT_EQ(Call("window_get_showborder"), 0);
    Call("window_set_showborder", {1});

    Call("window_set_showborder", {0});
    EXPECT_EQ(Call("window_get_showborder"), 0);
    EXPECT_FALSE(run.Backend().IsBordered());
    Call("window_set_showborder", {1});
    EXPECT_TRUE(run.Backend().IsBordered());

    Call("window_set_cursor", {-21});
    EXPECT_EQ(Call("window_get_cursor"), -21);
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::Hand);
    Call("window_set_cursor", {-30});
    EXPECT_EQ(Call("window_get_cursor"), -30) << "the kind is kept";
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::Hand) << "a kind without a cursor changes no cursor";
    Call("window_mouse_set_locked", {1});
    EXPECT_EQ(Call("window_mouse_get_locked"), 1);
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::None) << "no cursor while locked";
    Call("window_set_cursor", {-3});
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::None);
    Call("window_mouse_set_locked", {0});
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::Cross);
    WindowService_Get().resetCursor(); // as the game's end does
    EXPECT_EQ(Call("window_get_cursor"), 0);
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::Arrow);
    WindowService_Get().showCursor(false); // a game whose options hide the cursor, at its preparation
    EXPECT_EQ(Call("window_get_cursor"), -1);
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::None);
    WindowService_Get().showCursor(true);
    EXPECT_EQ(Call("window_get_cursor"), 0);
    EXPECT_EQ(run.Backend().Cursor(), CursorKind::Arrow);

    // A minimised window (no size) schedules no resize; restoring it does.
    run.Frames(11);
    Call("window_minimise");
    run.Frames(1);
    EXPECT_TRUE(run.Backend().IsMinimised());
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0);
    Call("window_restore");
    run.Frames(1);
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 9);
}

// Under a window manager (Openbox on an Xvfb of the test's own) the border
// switch keeps the client area at its place on the screen and its size; the
// manager itself keeps its frame's corner.
TEST(WindowOperations, TheBorderSwitchKeepsTheClientAreaUnderAManager)
{
    if (test_support::UnderAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer: the system's display libraries keep memory to the end";
    test_support::SavedDisplay saved;
    test_support::VirtualDisplay xvfb;
    if (!xvfb.Start(640, 480)) GTEST_SKIP() << "no Xvfb of the test's own";
    test_support::DisplayClient manager;
    // The window and the SDL back-end go before the manager and the server.
    struct Headless {
        ~Headless()
        {
            Platform_Backend().DestroyMainWindow();
            Backend_Init(BackendChoice::Headless);
        }
    } headlessAtTheEnd;
    PlatformBackend& backend = Backend_Init(BackendChoice::Sdl);
    WindowOptions options;
    options.openGL = false;
    if (backend.IsHeadless() || !backend.CreateMainWindow(200, 150, options)) GTEST_SKIP() << "SDL2 could not open the display";
    // The manager starts after the window is shown and adopts it: one starting
    // while the window maps can drop the map request, and SDL then waits for
    // the window to appear for ever.
    if (!manager.Start("/usr/bin/openbox")) GTEST_SKIP() << "no openbox";
    // Pumps the window's events until the condition holds (at most 5 s: the
    // manager works at its own pace).
    const auto until = [&backend](const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            InputEvent e;
            while (backend.GetEvent(e)) {
            }
            if (done()) return true;
            usleep(10000);
        }
        return false;
    };
    const auto clientAt = [&backend](int x, int y) {
        int cx = 0, cy = 0;
        backend.GetWindowPosition(cx, cy);
        return cx == x && cy == y;
    };
    ASSERT_TRUE(until([&] { return Platform_WindowManagerTakesFullscreen(backend.NativeWindow()); }))
        << "openbox did not announce itself";
    // The manager places a new window itself: asked again until it is where it was asked to be.
    ASSERT_TRUE(until([&] {
        if (clientAt(100, 100)) return true;
        backend.SetWindowPosition(100, 100);
        return false;
    })) << [&] {
        int x = 0, y = 0;
        backend.GetWindowPosition(x, y);
        return std::to_string(x) + "," + std::to_string(y);
    }();
    for (const bool on : {false, true, false}) {
        SCOPED_TRACE(on);
        backend.SetBordered(on);
        EXPECT_EQ(backend.IsBordered(), on);
        // Once the manager has drawn its frame (or taken it away), its move
        // has come and been undone: the client area is where it was.
        const auto framed = [&backend, on] {
            int top = 0;
            SDL_GetWindowBordersSize(static_cast<SDL_Window*>(backend.NativeWindow()), &top, nullptr, nullptr, nullptr);
            return (top > 0) == on;
        };
        EXPECT_TRUE(until([&] { return framed() && clientAt(100, 100); })) << [&] {
            int x = 0, y = 0;
            backend.GetWindowPosition(x, y);
            return "framed " + std::to_string(framed()) + ", client area at " + std::to_string(x) + "," + std::to_string(y);
        }();
        // And stays there (a late move of the manager would show within this).
        for (int i = 0; i < 20; ++i) until([] { return true; }), usleep(10000);
        EXPECT_TRUE(clientAt(100, 100));
        int w = 0, h = 0;
        backend.GetClientSize(w, h);
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 150);
    }
}

TEST(WindowOperations, MouseLockMeasuresFromTheCentre)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    run.Post(InputEvent_Motion(100, 100));
    run.Frames(1);
    run.Post(InputEvent_Motion(110, 95));
    run.Frames(1);
    EXPECT_EQ(Call("window_mouse_get_delta_x"), 10);
    EXPECT_EQ(Call("window_mouse_get_delta_y"), -5);
    Call("window_mouse_set_locked", {1});
    run.Frames(10);
    EXPECT_EQ(Call("window_mouse_get_delta_x"), 0) << "ten frames pass before the lock measures";
    run.Post(InputEvent_Motion(kWindowWidth / 2 + 7, kWindowHeight / 2 - 3));
    run.Frames(1);
    EXPECT_EQ(Call("window_mouse_get_delta_x"), 7);
    EXPECT_EQ(Call("window_mouse_get_delta_y"), -3);
    run.Frames(1);
    EXPECT_EQ(Call("window_mouse_get_delta_x"), 0) << "the pointer was put back at the centre";
    EXPECT_EQ(Call("window_mouse_get_x"), kWindowWidth / 2);
}

TEST(WindowOperations, DisplaysAndKeepingTheWindowOnOne)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Backend().SetDisplays({DisplayInfo{0, 0, 1920, 1080, 60, true}, DisplayInfo{1920, 0, 1280, 1024, 75, false}});
    EXPECT_EQ(Display_Find(1800, 10, 400, 300, false), 1) << "the larger overlap wins";
    EXPECT_EQ(Display_Find(-900, 10, 400, 300, false), -1);
    EXPECT_EQ(Display_Find(-900, 10, 400, 300, true), 0);
    double rects[16];
    ASSERT_EQ(Display_GetVisibleRects(100, 100, 2000, 2000, rects, 2), 2);
    const double want[16] = {100, 100, 1920, 1080, 0, 0, 1920, 1080, 1920, 100, 2000, 1024, 1920, 0, 3200, 1024};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rects[i], want[i]) << i;
    // A window entirely off every display comes back to the nearest edge.
    Call("window_set_position", {-5000, 200});
    Window_KeepOnScreen();
    EXPECT_EQ(Call("window_get_x"), 0);
    EXPECT_EQ(Call("window_get_y"), 200);
    Call("window_set_position", {4000, 200});
    Window_KeepOnScreen();
    EXPECT_EQ(Call("window_get_x"), 3200 - kWindowWidth);
    // The refresh rate is the primary display's, even with the window on
    // another; 0 when none can be read.
    EXPECT_EQ(Call("display_get_frequency"), 60);
    run.Backend().SetDisplays({DisplayInfo{0, 0, 1920, 1080, 60, false}, DisplayInfo{1920, 0, 1280, 1024, 75, true}});
    Call("window_set_position", {100, 100});
    EXPECT_EQ(Call("display_get_frequency"), 75);
    run.Backend().SetDisplays({});
    EXPECT_EQ(Call("display_get_frequency"), 0);
}

TEST(WindowMessages, WheelFocusSizingAndClose)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(12);
    // A wheel event without a turn changes nothing.
    run.Post(InputEvent_Wheel(0, 5, 5));
    run.Frames(1);
    EXPECT_EQ(Call("mouse_wheel_up"), 0);
    EXPECT_EQ(Call("mouse_wheel_down"), 0);

    // Losing the keyboard focus frees every touch pointer held on the window.
    run.Post(InputEvent_Touch(TouchPhase::Down, 4, 50, 60));
    run.Post(InputEvent_Touch(TouchPhase::Down, 5, 70, 60));
    run.Frames(1);
    EXPECT_LT(Input_State().slots[1].state, 0);
    EXPECT_EQ(Call("device_mouse_check_button", {1, 1}), 1);
    run.Post(InputEvent_Focus(false));
    run.Frames(1);
    for (int i : {0, 1}) {
        EXPECT_EQ(Input_State().slots[i].state, 0) << i;
        EXPECT_EQ(Input_State().slots[i].pointerId, -1) << i;
    }
    run.Post(InputEvent_Focus(true));
    run.Frames(12);
    EXPECT_FALSE(run.Console().Has("Trying to reset display")) << "windowed";

    // Full screen that is not a borderless window follows the focus; losing it
    // or taking it back while the swap chain lost exclusive full screen resets
    // the display.
    SharedRunnerBlock& block = SharedRunnerBlock_Get();
    const auto resets = [&run] {
        const std::string& text = run.Console().Text();
        const std::string line = "Trying to reset display as we're not in fullscreen\n";
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    block.fullScreen = 1;
    run.Post(InputEvent_Focus(false));
    run.Frames(1);
    EXPECT_TRUE(run.Backend().IsMinimised());
    EXPECT_EQ(resets(), 1) << "losing the focus resets too";
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 9);
    run.Post(InputEvent_Focus(true));
    run.Frames(1);
    EXPECT_FALSE(run.Backend().IsMinimised());
    EXPECT_EQ(resets(), 2);
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 9);
    block.fullScreen = 0;
    run.Frames(11);

    // An input method's candidates need the desktop: composing leaves full screen.
    block.fullScreen = 1;
    run.Post(InputEvent_Of(InputEventKind::Composition));
    run.Frames(1);
    EXPECT_EQ(block.fullScreen, 0);
    run.Frames(11);

    // Dragging the border schedules one resize, at the end of the drag; a
    // minimised window schedules none.
    run.Post(InputEvent_WindowSize(WindowPhase::ResizeStart));
    for (int i = 0; i < 3; ++i) run.Post(InputEvent_WindowSize(WindowPhase::Restored, 300, 200));
    run.Frames(1);
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0) << "no resize while the border is dragged";
    run.Post(InputEvent_WindowSize(WindowPhase::ResizeEnd));
    run.Frames(1);
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 9) << "one resize, counting down from the end of the drag";
    run.Frames(11);
    run.Post(InputEvent_WindowSize(WindowPhase::Minimised));
    run.Frames(1);
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0);

    // Closing the window ends the game with the close code on the console.
    run.Post(InputEvent_Of(InputEventKind::Close));
    run.Frames(2);
    EXPECT_TRUE(run.Console().Has("###game_end###254"));
    EXPECT_EQ(run.Frames(1), 0) << "the game has ended";
}

// The window procedure hands the runtime's own messages to the thread
// handler and keeps the window's bookkeeping: a size change inside a drag of
// the border stops at the window procedure, but the handler schedules it
// when called for it; keys and buttons are the window procedure's alone.
TEST(WindowMessages, TheThreadHandlerTakesWhatTheWindowProcedureHandsOn)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(12);
    ASSERT_EQ(g_FrameTiming.resizeCountdown, 0);

    Platform_HandleThreadMessage(InputEvent_Key(true, 'A'));
    Platform_HandleThreadMessage(InputEvent_Button(true, 1, 5, 5));
    EXPECT_EQ(Input_State().window.keyDown['A'], 0) << "a key is the window procedure's";
    EXPECT_EQ(Input_State().window.mouseDown[0], 0) << "a button is the window procedure's";

    Platform_HandleThreadMessage(InputEvent_Text('z'));
    EXPECT_EQ(Input_State().window.lastChar, 'z');
    Platform_HandleThreadMessage(InputEvent_Motion(40, 30));
    EXPECT_EQ(Input_State().window.mouseX, 40);
    EXPECT_EQ(Input_State().window.mouseY, 30);

    Platform_WndProc(InputEvent_WindowSize(WindowPhase::ResizeStart));
    Platform_WndProc(InputEvent_WindowSize(WindowPhase::Restored, 300, 200));
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0) << "inside a drag the window procedure hands nothing on";
    Platform_HandleThreadMessage(InputEvent_WindowSize(WindowPhase::Restored, 300, 200));
    EXPECT_EQ(g_FrameTiming.resizeCountdown, kWindowResizeFrames) << "the handler's size message schedules";
    Platform_WndProc(InputEvent_WindowSize(WindowPhase::ResizeEnd));
    run.Frames(12);

    // The focus: the handler clears the keys; the window procedure also
    // forgets what the system held.
    Platform_WndProc(InputEvent_Key(true, 'A'));
    ASSERT_TRUE(IO_SystemKeyDown('A'));
    Platform_HandleThreadMessage(InputEvent_Focus(false));
    EXPECT_EQ(Input_State().window.keyDown['A'], 0);
    EXPECT_TRUE(IO_SystemKeyDown('A')) << "the system's view is the window procedure's";
    Platform_WndProc(InputEvent_Focus(false));
    EXPECT_FALSE(IO_SystemKeyDown('A'));
}

// A size message is ignored while the swap chain resizes its own buffers; one
// for a client area 0 wide or high still resets the display, at the size the
// display has.
TEST(WindowMessages, SizeMessagesDuringTheSwapChainResizeAndWithoutAClientArea)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(12);
    ASSERT_EQ(g_FrameTiming.resizeCountdown, 0);

    g_Display.resizing = true;
    Platform_HandleThreadMessage(InputEvent_WindowSize(WindowPhase::Restored, 300, 200));
    g_Display.resizing = false;
    EXPECT_EQ(g_FrameTiming.resizeCountdown, 0) << "the swap chain's own size message";

    for (const auto& [w, h] : std::vector<std::array<int32_t, 2>>{{kWindowWidth, 0}, {0, kWindowHeight}, {0, 0}}) {
        run.Backend().SetClientSize(w, h);
        Window_Record().windowChanged = false;
        Platform_HandleThreadMessage(InputEvent_WindowSize(WindowPhase::Restored, w, h));
        EXPECT_EQ(g_FrameTiming.resizeCountdown, kWindowResizeFrames) << w << "x" << h;
        EXPECT_TRUE(Window_Record().windowChanged) << w << "x" << h;
        EXPECT_EQ(g_Display.pendingWidth, -1) << w << "x" << h;
        EXPECT_EQ(g_Display.pendingHeight, -1) << w << "x" << h;
        run.Backend().SetClientSize(kWindowWidth, kWindowHeight);
        run.Frames(11);
        EXPECT_EQ(g_FrameTiming.resizeCountdown, 0);
        EXPECT_EQ(g_Display.displayWidth, kWindowWidth) << "the display keeps its size";
        EXPECT_EQ(g_Display.displayHeight, kWindowHeight);
    }
}

// Buttons held inside the window are counted for its capture; a live
// wallpaper's window takes none.
TEST(WindowMessages, CaptureCountOutsideALiveWallpaperOnly)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    Platform_WndProc(InputEvent_Button(true, 1, 5, 5));
    Platform_WndProc(InputEvent_Button(true, 2, 5, 5));
    EXPECT_EQ(Window_Record().captureCount, 2);
    Platform_WndProc(InputEvent_Button(false, 1, 5, 5));
    Platform_WndProc(InputEvent_Button(false, 2, 5, 5));
    Platform_WndProc(InputEvent_Button(false, 3, 5, 5));
    EXPECT_EQ(Window_Record().captureCount, 0) << "never below 0";

    g_CommandLine.wallpaper = true;
    Platform_WndProc(InputEvent_Button(true, 1, 5, 5));
    const int32_t wallpaperCount = Window_Record().captureCount;
    const bool held = Input_State().window.mouseDown[0] != 0;
    Platform_WndProc(InputEvent_Button(false, 1, 5, 5));
    g_CommandLine.wallpaper = false;
    EXPECT_EQ(wallpaperCount, 0);
    EXPECT_TRUE(held) << "the button itself still reaches the input state";
}

// ---- the pointer mapping without a window or game ----------------------------------------------

class PointerMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_GameHeader.infoFlags;
        surface = ApplicationSurface_State();
        Input_Reset();
        ViewPorts_ClearAll();
        SharedRunnerBlock_ResetForTests();
    }
    void TearDown() override
    {
        g_GameHeader.infoFlags = saved;
        ApplicationSurface_State() = surface;
        ViewPorts_ClearAll();
        Room_StandInLeave();
        SharedRunnerBlock_ResetForTests();
    }
    static void Client(int32_t w, int32_t h)
    {
        SharedRunnerBlock_Get().clientWidth = w;
        SharedRunnerBlock_Get().clientHeight = h;
    }
    static void Letterboxed(int32_t a, int32_t b)
    {
        g_GameHeader.infoFlags |= 1u << 4;
        ApplicationSurface_State().on = true;
        ApplicationSurface_State().width = a;
        ApplicationSurface_State().height = b;
    }
    uint32_t saved = 0;
    ApplicationSurfaceState surface;
};

TEST_F(PointerMapping, LetterboxAndDrawRect)
{
    Client(1280, 1024);
    Letterboxed(1280, 720);
    int32_t r[4];
    Window_GetDrawRect(&r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 152);
    EXPECT_EQ(r[2], 1280);
    EXPECT_EQ(r[3], 872);
    Client(2000, 720);
    Window_GetDrawRect(&r[0], &r[1], &r[2], &r[3]);
    EXPECT_EQ(r[0], 360);
    EXPECT_EQ(r[2], 1640);
    // No room: a device's room position is its window position.
    Input_SetDevicePosition(3, 77, 88);
    EXPECT_EQ(IO_DeviceMouseRoomX(3), 77);
    EXPECT_EQ(IO_DeviceMouseRoomY(3), 88);
    EXPECT_EQ(IO_DeviceMouseRoomX(12), 0);
    // A window position with no room: the position on the drawn area, unscaled.
    int32_t x = 0, y = 0;
    Window_ToRoomCoords(77, 88, &x, &y);
    EXPECT_EQ(x, 77 - 360);
    EXPECT_EQ(y, 88);
}

// Ports that do not fill the application surface are drawn scaled up to it
// (the renderer's display scale): the pointer is mapped back to port units.
TEST_F(PointerMapping, ThePortsDisplayScale)
{
    CRoom* room = Room_StandInEnter(640, 480);
    Client(640, 480);
    g_GameHeader.infoFlags &= ~(1u << 4);
    ApplicationSurface_State().on = true;
    ApplicationSurface_State().width = 640;
    ApplicationSurface_State().height = 480;
    ApplicationSurface_State().displayScaleX = 2.0f;
    ApplicationSurface_State().displayScaleY = 2.0f;
    room->views[0].visible = true;
    ViewPortEntry port;
    port.portWidth = 320;
    port.portHeight = 240;
    ViewPorts_Publish(0, port);
    EXPECT_EQ(Window_ViewAt(400, 300), 0);
    int32_t x = 0, y = 0;
    ASSERT_TRUE(Window_ToViewCoords(0, 100, 60, &x, &y));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 30);
    Window_ToRoomCoords(400, 300, &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 150);
}

TEST_F(PointerMapping, SizesOfZeroNeverDivide)
{
    Room_StandInEnter(640, 480);
    for (const auto& [w, h, a, b] : std::vector<std::array<int32_t, 4>>{{0, 0, 1280, 720}, {0, 600, 0, 0},
                                                                         {800, 0, 1280, 0}, {800, 600, 0, 720}}) {
        Client(w, h);
        Letterboxed(a, b);
        int32_t r[4], ox = -1, oy = -1, x = -1, y = -1;
        Window_GetLetterbox(&ox, &oy);
        Window_GetDrawRect(&r[0], &r[1], &r[2], &r[3]);
        Window_ToRoomCoords(50, 60, &x, &y);
        EXPECT_EQ(ox, 0);
        EXPECT_EQ(oy, 0);
        EXPECT_TRUE(x == 50 || (x >= 0 && x < 100000)) << w << "x" << h;
        EXPECT_EQ(Window_ViewAt(50, 60), -1);
    }
}

TEST_F(PointerMapping, ViewsAndTheirCameras)
{
    CRoom* room = Room_StandInEnter(640, 480);
    Client(320, 240);
    ApplicationSurface_State().on = false;
    room->views[0].visible = room->views[1].visible = true;
    // View 0 over the whole window without a camera; view 1 over the right half with one.
    ViewPortEntry whole;
    whole.portWidth = 320;
    whole.portHeight = 240;
    ViewPorts_Publish(0, whole);
    CRoomView v{};
    v.x = 100;
    v.y = 50;
    v.width = 320;
    v.height = 240;
    CCamera* camera = CCameraManager::CreateCameraFromView(&v);
    ViewPortEntry half = whole;
    half.portX = 160;
    half.portWidth = 160;
    half.cameraId = camera->id;
    ViewPorts_Publish(1, half);
    EXPECT_EQ(Window_ViewAt(10, 10), 0);
    EXPECT_EQ(Window_ViewAt(200, 10), 1) << "the highest view first";
    int32_t x = 0, y = 0;
    Window_ToRoomCoords(10, 20, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // The centre of view 1's port is the centre of its camera's rectangle.
    Window_ToRoomCoords(240, 120, &x, &y);
    EXPECT_EQ(x, 260);
    EXPECT_EQ(y, 170);
    // Drawn to a surface, a view is not under the pointer.
    half.surfaceId = 3;
    ViewPorts_Publish(1, half);
    EXPECT_EQ(Window_ViewAt(200, 10), 0);
    CCameraManager::DestroyCamera(camera->id);
}

// The real SDL2 path on a display (the one set, or an Xvfb the test starts):
// the game's window opens, SDL events pushed into SDL's queue go through the
// backend and the window procedure into the Keyboard and Mouse events of the
// test game, and size, position, caption, cursor and full screen round-trip
// through their builtins. Skipped when there is no display and no Xvfb.
#include <gtest/gtest.h>

#include <cstring>

#include <SDL.h>

#include "io_game.h"
#include "platform/backend.h"
#include "runner/event.h"
#include "runner/harness.h"
#include "support/virtual_display.h"

using namespace iotest;
using Lines = std::vector<std::string>;

namespace {

SDL_Window* Window() { return static_cast<SDL_Window*>(Platform_Backend().NativeWindow()); }

void PushKey(bool down, SDL_Keycode sym, SDL_Scancode scan)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(Window());
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scan;
    SDL_PushEvent(&e);
}

void PushText(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(Window());
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
}

void PushMouse(Uint32 type, int x, int y)
{
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = SDL_GetWindowID(Window());
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = SDL_GetWindowID(Window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

void PushWindowEvent(Uint8 event)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(Window());
    e.window.event = event;
    SDL_PushEvent(&e);
}

// Messages that arrive after a frame's timing wait reach the next frame:
// each step runs two.
Lines Frames(int n)
{
    g_trace.clear();
    Harness_RunFrames(n);
    return g_trace;
}

bool Has(const Lines& lines, const std::string& entry)
{
    return std::find(lines.begin(), lines.end(), entry) != lines.end();
}

} // namespace

TEST(SdlWindow, EventsReachTheGameAndTheWindowRoundTrips)
{
    if (test_support::UnderAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer: the system's display libraries keep memory to the end";
    test_support::VirtualDisplay xvfb;
    if (!test_support::EnsureDisplay(xvfb)) GTEST_SKIP() << "no display and no Xvfb: the SDL2 window test does not run";
    runner_test::TempFolder dir;
    runner_test::ConsoleCapture console;
    ASSERT_TRUE(BuildInputGame().Save(dir / "game.win"));
    g_trace.clear();
    const bool running = Harness_StartOnDisplay((dir / "game.win").c_str());
    if (std::strcmp(Platform_Backend().Name(), "sdl2") != 0) {
        Harness_Stop();
        GTEST_SKIP() << "SDL2 could not open the display: the SDL2 window test does not run";
    }
    ASSERT_TRUE(running);
    ASSERT_NE(Window(), nullptr);
    // Made hidden; the first present shows it.
    EXPECT_NE(SDL_GetWindowFlags(Window()) & SDL_WINDOW_HIDDEN, 0u);
    Frames(2);
    EXPECT_NE(SDL_GetWindowFlags(Window()) & SDL_WINDOW_SHOWN, 0u);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); // what a window manager would send
    Frames(2);

    // Keys and text.
    PushKey(true, SDLK_a, SDL_SCANCODE_A);
    Lines t = Frames(2);
    EXPECT_TRUE(Has(t, Entry(EVENT_KEYBOARD, 65, K1)));
    EXPECT_TRUE(Has(t, Entry(EVENT_KEYPRESS, 65, K1)));
    EXPECT_EQ(Call("keyboard_check", {65}), 1);
    PushKey(false, SDLK_a, SDL_SCANCODE_A);
    PushText("hi");
    t = Frames(2);
    EXPECT_TRUE(Has(t, Entry(EVENT_KEYRELEASE, 65, K1)));
    EXPECT_EQ(Call("keyboard_check", {65}), 0);
    EXPECT_EQ(VariableText("keyboard_string"), "hi");
    PushKey(true, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);
    Frames(2);
    EXPECT_EQ(Call("keyboard_check", {161}), 1) << "right Shift";
    PushKey(false, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT);

    // The mouse over M1.
    PushMouse(SDL_MOUSEMOTION, 10, 10);
    PushMouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    t = Frames(2);
    EXPECT_TRUE(Has(t, Entry(EVENT_MOUSE, 4, M1)));
    EXPECT_TRUE(Has(t, Entry(EVENT_MOUSE, 53, M2)));
    EXPECT_EQ(Call("mouse_check_button", {1}), 1);
    EXPECT_EQ(Call("window_mouse_get_x"), 10);
    PushMouse(SDL_MOUSEBUTTONUP, 10, 10);
    t = Frames(2);
    EXPECT_TRUE(Has(t, Entry(EVENT_MOUSE, 7, M1)));
    EXPECT_TRUE(Has(t, Entry(EVENT_GESTURE, 0, G1))) << "the click was a tap";

    // The window through its builtins.
    Call("window_set_size", {200, 150});
    Frames(11);
    int w = 0, h = 0;
    SDL_GetWindowSize(Window(), &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(Call("window_get_width"), 200);
    Call("window_set_position", {20, 30});
    Frames(2);
    EXPECT_EQ(Call("window_get_x"), 20);
    EXPECT_EQ(Call("window_get_y"), 30);
    CallWithText("window_set_caption", "Zindle under Xvfb");
    EXPECT_EQ(CallText("window_get_caption"), "Zindle under Xvfb");
    EXPECT_STREQ(SDL_GetWindowTitle(Window()), "Zindle under Xvfb");
    Call("window_set_cursor", {-21});
    EXPECT_EQ(Call("window_get_cursor"), -21);
    EXPECT_NE(SDL_GetCursor(), nullptr);

    // Full screen covers the display (without a window manager the window
    // is placed over it by hand); leaving it puts the window back.
    Call("window_set_fullscreen", {1});
    Frames(12);
    EXPECT_EQ(Call("window_get_fullscreen"), 1);
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    SDL_GetWindowSize(Window(), &w, &h);
    EXPECT_EQ(w, display.w);
    EXPECT_EQ(h, display.h);
    Call("window_set_fullscreen", {0});
    Frames(12);
    EXPECT_EQ(Call("window_get_fullscreen"), 0);
    EXPECT_EQ(SDL_GetWindowFlags(Window()) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_GetWindowSize(Window(), &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(Call("window_get_x"), 20);
    EXPECT_EQ(Call("window_get_y"), 30);
    Harness_Stop();
    Backend_Init(BackendChoice::Headless);
}

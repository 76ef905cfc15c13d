// Synthesized keys on an X11 desktop: a game on an Xvfb of the test's own
// (never the display the tests were started from: the keys would reach its
// session) presses a key that the server's keyboard state and the game's
// window see, types into another program's window, toggles the Num Lock, and
// releases what it still holds when it ends. Skipped without Xvfb, XTest or
// SDL2's X11 driver.
#include <gtest/gtest.h>

#if __has_include(<X11/Xlib.h>) && defined(HV_TEST_X11)

#include <cstdlib>
#include <cstring>
#include <string>

#include "io_game.h"
#include "platform/backend.h"
#include "platform/desktop_keys.h"
#include "runner/harness.h"
#include "support/virtual_display.h"

// The window system's headers last: their macros (None, KeyPress) would
// rename ours.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include "support/x11_client.h"
#include <unistd.h>

using namespace iotest;

namespace {

// The test's own connection: a listener window (like a key-event viewer)
// and the server's view of the keyboard.
class Listener : public test_support::X11Client {
public:
    // Maps the listener window and gives it the keyboard focus.
    void Show()
    {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 40, 40, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        MapAndWait();
        Focus(window_);
    }
    void Focus(Window window)
    {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    // Waits (at most two seconds) for a key event of the type and symbol.
    bool Receives(int type, KeySym sym)
    {
        for (int i = 0; i < 200; ++i) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == type && XLookupKeysym(&e.xkey, 0) == sym) return true;
            }
            usleep(10000);
        }
        return false;
    }
    bool AnyKeyHeld()
    {
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        for (char k : keys)
            if (k) return true;
        return false;
    }
    int NumLock()
    {
        XkbStateRec state{};
        XkbGetState(display_, XkbUseCoreKbd, &state);
        return (state.locked_mods & XkbKeysymToModifiers(display_, XK_Num_Lock)) ? 1 : 0;
    }
};

Window X11WindowOf(void* sdlWindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

} // namespace

TEST(DesktopKeys, VirtualKeyCodesToKeysyms)
{
    if (Platform_KeysymOfVirtualKey('A') == 0) GTEST_SKIP() << "built without XTest";
    const struct {
        uint32_t vk;
        KeySym sym;
    } cases[] = {
        {'A', XK_a},          {'Z', XK_z},          {'0', XK_0},         {0x69, XK_KP_9}, {0x70, XK_F1},
        {0x87, XK_F24},       {0x10, XK_Shift_L},   {0xA1, XK_Shift_R},  {0x90, XK_Num_Lock},
        {0xDE, XK_apostrophe}, {0x07, NoSymbol},    {0xFF, NoSymbol},    {0x100, NoSymbol},
    };
    for (const auto& c : cases) EXPECT_EQ(Platform_KeysymOfVirtualKey(c.vk), c.sym) << c.vk;
}

TEST(DesktopKeys, TypedIntoTheSessionSeenDirectlyAndReleasedAtTheEnd)
{
    DisplayGameRun run;
    if (const std::string skip = run.Start(); !skip.empty()) GTEST_SKIP() << skip;
    void* window = Platform_Backend().NativeWindow();
    if (!Platform_DesktopKeysAvailable(window)) GTEST_SKIP() << "no SDL2 window on X11 with XTest";
    Listener listener;
    ASSERT_TRUE(listener.Open());

    // The game's window has the focus: the key is held at once and reaches
    // the game through its window at the next poll.
    Harness_RunFrames(2); // the window is on the screen
    listener.Focus(X11WindowOf(window));
    Harness_RunFrames(2);
    Call("keyboard_key_press", {65});
    EXPECT_EQ(Call("keyboard_check_direct", {65}), 1);
    EXPECT_EQ(Call("keyboard_check_direct", {1}), 1);
    EXPECT_EQ(Call("keyboard_check_direct", {66}), 0);
    Harness_RunFrames(2);
    EXPECT_EQ(Call("keyboard_check", {65}), 1) << "the key came back through the window";
    Call("keyboard_key_release", {65});
    EXPECT_EQ(Call("keyboard_check_direct", {65}), 0);
    EXPECT_EQ(Call("keyboard_check_direct", {1}), 0);
    Harness_RunFrames(2);
    EXPECT_EQ(Call("keyboard_check", {65}), 0);
    EXPECT_FALSE(listener.AnyKeyHeld());

    // Another program's window with the focus receives the keys; the direct
    // state does not need the focus.
    listener.Show();
    Call("keyboard_key_press", {66});
    Call("keyboard_key_press", {0xA1}); // right Shift
    EXPECT_TRUE(listener.Receives(KeyPress, XK_b));
    EXPECT_EQ(Call("keyboard_check_direct", {66}), 1);
    EXPECT_EQ(Call("keyboard_check_direct", {0x10}), 1) << "Shift: either of the two";

    // The Num Lock: toggled once for two equal requests, read back by the
    // server's keyboard state.
    const int before = int(Call("keyboard_get_numlock"));
    ASSERT_EQ(before, listener.NumLock());
    Call("keyboard_set_numlock", {double(!before)});
    Call("keyboard_set_numlock", {double(!before)});
    EXPECT_EQ(Call("keyboard_get_numlock"), !before);
    EXPECT_EQ(listener.NumLock(), !before);
    Call("keyboard_set_numlock", {double(before)});
    EXPECT_EQ(listener.NumLock(), before);

    // The end of the run lets go of what the game still held.
    EXPECT_TRUE(listener.AnyKeyHeld());
    Harness_Stop();
    EXPECT_TRUE(listener.Receives(KeyRelease, XK_b));
    EXPECT_FALSE(listener.AnyKeyHeld());
    EXPECT_FALSE(run.Console().Has("game's own queue")) << run.Console().Text();
}

#endif

// The pointer through the headless backend's mouse, frame by frame: positions
// and deltas in the three coordinate spaces, the moved flag, focus, taps, and
// mouse capture (settling, recentring, the scaled running sum, blocking while
// the window spans displays, window changes and fullscreen).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "core/builtin.h"
#include "platform/input_event.h"
#include "support/builtin_routine.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace zedir_pointer
{

using zedirtest::Builtin;
using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Raised;
using zedirtest::Member;

// "x,y dx,dy" of the pointer in one space, as the mouse functions read it.
std::string In(int space)
{
    CInstance* g = GlobalSelf();
    auto n = [](const hvl::Value& v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", hvl::Num(v));
        return std::string(text);
    };
    return n(hvl::Call(hvl_Script_input_mouse_x, g, g, space)) + "," + n(hvl::Call(hvl_Script_input_mouse_y, g, g, space)) +
           " " + n(hvl::Call(hvl_Script_input_mouse_dx, g, g, space)) + "," +
           n(hvl::Call(hvl_Script_input_mouse_dy, g, g, space));
}
// The three spaces, room | GUI | window.
std::string Spaces()
{
    return In(0) + " | " + In(1) + " | " + In(2);
}
bool Moved()
{
    return hvl::Truthy(hvl::Call(hvl_Script_input_mouse_moved, GlobalSelf(), GlobalSelf()));
}
// Sets a member of the library's global state.
void SetGlobal(const char* member, const hvl::Value& value)
{
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", zedirtest::Global(), hvl::String(member),
                          value);
}
// A started game past the library's first ten ticks, with a GUI half the window's size.
void Settle(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    Builtin("display_set_gui_size", {160, 120});
    run.Frames(11);
}
void MoveTo(GameRun& run, int x, int y)
{
    run.Backend().Inject(InputEvent_Motion(x, y));
}

TEST(ZedirPointer, FreeMotionFocusAndTaps)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    struct Step {
        int x, y;          // where the mouse goes before the frame
        const char* spaces; // room | GUI | window after it
        bool moved;
    } steps[] = {
        {100, 50, "100,50 100,50 | 50,25 50,25 | 100,50 100,50", true},
        {102, 50, "102,50 2,0 | 51,25 1,0 | 102,50 2,0", false},   // 2 window pixels: not noticeably
        {104, 51, "104,51 2,1 | 52,25 1,0 | 104,51 2,1", true}, // 2.24 (the GUI reading is whole)
        {104, 51, "104,51 0,0 | 52,25 0,0 | 104,51 0,0", false},
    };
    for (const Step& s : steps) {
        MoveTo(run, s.x, s.y);
        run.Frames(1);
        EXPECT_EQ(Spaces(), s.spaces) << s.x << "," << s.y;
        EXPECT_EQ(Moved(), s.moved) << s.x << "," << s.y;
    }
    // The library's own space, read without a space, for undefined and for a
    // null pointer; a space given is an index as the runtime reads one.
    hvl::Call(hvl_Script_input_mouse_coord_space_set, g, g, zedir::COORD_SPACE_GUI);
    RValue null;
    RValue_InitPtr(&null, nullptr);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_mouse_x, g, g)), 52);
    for (const hvl::Value& space : {hvl::Undefined(), hvl::Value(null), hvl::Value(1.5), hvl::Value(HVL_STR("1"))})
        EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_mouse_x, g, g, space)), 52);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_mouse_x, g, g, 0.5)), 104);
    // The setter stores any value unchecked; a reader that takes it (or is
    // given one) fails with the runtime's own error, not the library's.
    const struct {
        hvl::Value space;
        const char* error;
    } bad[] = {{hvl::Value(3), "index out of bounds request 3"},
               {hvl::Value(-1), "index out of bounds request -1"},
               {hvl::Value(HVL_STR("gui")), "unable to convert string \"gui\" to integer"},
               {hvl::Undefined(), "I32 argument is undefined"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.error);
        EXPECT_EQ(Raised([&] { hvl::Call(hvl_Script_input_mouse_coord_space_set, g, g, b.space); }), "");
        EXPECT_TRUE(hvl::Eq(hvl::Call(hvl_Script_input_mouse_coord_space_get, g, g), b.space));
        EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_mouse_x, g, g); }).find(b.error), std::string::npos);
        if (!hvl::IsUndefined(b.space)) {
            EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_mouse_dy, g, g, b.space); }).find(b.error),
                      std::string::npos);
        }
        run.Frames(1); // the tick reads every space whatever is stored
        EXPECT_EQ(Spaces(), "104,51 0,0 | 52,25 0,0 | 104,51 0,0");
    }
    hvl::Call(hvl_Script_input_mouse_coord_space_set, g, g, zedir::COORD_SPACE_GUI);
    // Without focus the pointer stays where it was and nothing moves.
    run.Backend().SetFocus(false);
    run.Frames(1);
    MoveTo(run, 200, 100);
    run.Frames(2);
    EXPECT_EQ(Spaces(), "104,51 0,0 | 52,25 0,0 | 104,51 0,0");
    EXPECT_FALSE(Moved());
    run.Backend().SetFocus(true);
    run.Frames(1);
    EXPECT_EQ(Spaces(), "200,100 96,49 | 100,50 48,25 | 200,100 96,49");
    // Taps: a press and its release in two ticks are no click; a press and
    // release within one frame reach the tick as a release alone (the
    // runtime's pressed state is gone), which is a click for that tick only.
    auto button = [&](bool down) { run.Backend().Inject(InputEvent_Button(down, 1, 200, 100)); };
    auto tap = [] { return hvl::Truthy(Member("__tap_click")); };
    button(true);
    run.Frames(1);
    EXPECT_FALSE(tap());
    button(false);
    run.Frames(1);
    EXPECT_FALSE(tap());
    button(true);
    button(false);
    run.Frames(1);
    EXPECT_TRUE(tap());
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_mouse_check_released, g, g, hvl::mb_left)));
    run.Frames(1);
    EXPECT_FALSE(tap());
}

TEST(ZedirPointer, Capture)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    auto capture = [&] {
        const hvl::Value c = hvl::Call(hvl_Script_input_mouse_capture_get, g, g);
        return std::string(hvl::Truthy(hvl::GetOn(c, HVL_VAR("__capture"))) ? "on" : "off") +
               (hvl::Truthy(hvl::GetOn(c, HVL_VAR("__blocked"))) ? " blocked" : "") + " " +
               std::to_string(hvl::Num(hvl::GetOn(c, HVL_VAR("__sensitivity")))).substr(0, 4);
    };
    MoveTo(run, 10, 10);
    run.Frames(1);
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true);
    EXPECT_EQ(capture(), "on 1.00");
    // The settling period: ten ticks recentre the mouse and read no motion.
    for (int i = 0; i < 10; ++i) {
        MoveTo(run, 200, 30);
        run.Frames(1);
        EXPECT_EQ(In(2), "10,10 0,0") << i;
    }
    run.Frames(1); // the last recentring arrives
    // Then the offset from the centre (160, 120), scaled, is the motion, summed.
    struct Step {
        int x, y;
        double sensitivity;
        const char* spaces;
        bool moved;
    } steps[] = {
        {170, 120, 1, "20,10 10,0 | 10,5 5,0 | 20,10 10,0", true},
        {162, 120, 1, "22,10 2,0 | 11,5 1,0 | 22,10 2,0", false}, // 2 window pixels: not noticeably
        {162, 120, 1.05, "24.1,10 2.1,0 | 12.05,5 1.05,0 | 24.1,10 2.1,0", true},
        {160, 125, 2, "24.1,20 0,10 | 12.05,9 0,4 | 24.1,20 0,10", true},
        {170, 120, 0, "24.1,20 0,0 | 12.05,9 0,0 | 24.1,20 0,0", false}, // sensitivity 0 holds it
    };
    for (const Step& s : steps) {
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__mouse_capture_sensitivity"), s.sensitivity);
        MoveTo(run, s.x, s.y);
        run.Frames(1);
        EXPECT_EQ(Spaces(), s.spaces) << s.x << "," << s.y;
        EXPECT_EQ(Moved(), s.moved) << s.x << "," << s.y;
    }
    // Any finite sensitivity is stored (0 holds the pointer, a negative one turns
    // its motion round); one that would make the pointer NaN is refused.
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true, 0);
    EXPECT_EQ(capture(), "on 0.00");
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true, -1);
    EXPECT_EQ(capture(), "on -1.0");
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true, 1);
    for (const double bad : {double(std::nan("")), double(INFINITY)}) {
        const std::string message = Raised([&] { hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true, bad); });
        EXPECT_NE(message.find("Sensitivity must be"), std::string::npos) << bad;
    }
    EXPECT_EQ(capture(), "on 1.00");
    // The window moved across two displays: capture is blocked (free motion),
    // a click does not free it while it spans them; moved back, it applies again.
    run.Backend().SetDisplays({DisplayInfo{0, 0, 400, 300, 60, true}, DisplayInfo{400, 0, 400, 300, 60, false}});
    run.Backend().SetWindowPosition(300, 10);
    run.Frames(2);
    EXPECT_EQ(capture(), "on blocked 1.00");
    MoveTo(run, 50, 50);
    run.Backend().Inject(InputEvent_Button(true, 1, 50, 50));
    run.Frames(1);
    EXPECT_EQ(capture(), "on blocked 1.00");
    MoveTo(run, 60, 70);
    run.Frames(1);
    EXPECT_EQ(In(2), "60,70 10,20"); // free motion while blocked
    run.Backend().SetWindowPosition(20, 10);
    run.Frames(1);
    EXPECT_EQ(capture(), "on 1.00");
    // Fullscreen is no window change; off again, capture stays as it was set.
    Builtin("window_set_fullscreen", {1});
    const double frame = hvl::Num(Member("__mouse_capture_frame"));
    run.Frames(2);
    EXPECT_EQ(hvl::Num(Member("__mouse_capture_frame")), frame);
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, false);
    EXPECT_EQ(capture(), "off 1.00");
    EXPECT_EQ(hvl::Num(Member("__mouse_capture_frame")), frame);
    // The displays are asked once a library frame: a second call in the same
    // frame judges the window by the first call's answer.
    Builtin("window_set_fullscreen", {0});
    run.Frames(2);
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true);
    EXPECT_EQ(capture(), "on 1.00");
    run.Backend().SetWindowPosition(300, 10);
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true);
    EXPECT_EQ(capture(), "on 1.00");
    run.Frames(1); // the tick sees the move and calls again in a frame of its own
    EXPECT_EQ(capture(), "on blocked 1.00");
}

} // namespace zedir_pointer

namespace zedir_pointer
{

// The mouse and keyboard functions under each of the library's gates, with
// W, the left button and the wheel (up) pressed in this frame: held, pressed
// and released checks, the no-button and any-button questions, the wheel.
TEST(ZedirPointer, MouseAndKeyboardFunctionsUnderTheGates)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    run.Key('W', true);
    run.Backend().Inject(InputEvent_Button(true, 1, 30, 30));
    run.Backend().Inject(InputEvent_Wheel(1, 30, 30));
    run.Frames(1);
    auto read = [&] {
        auto b = [](const hvl::Value& v) { return hvl::Truthy(v) ? '1' : '0'; };
        std::string out;
        out += b(hvl::Call(hvl_Script_input_keyboard_check, g, g, int('W')));
        out += b(hvl::Call(hvl_Script_input_keyboard_check_pressed, g, g, int('W')));
        out += b(hvl::Call(hvl_Script_input_keyboard_check_released, g, g, int('W')));
        out += ' ';
        out += b(hvl::Call(hvl_Script_input_mouse_check, g, g, hvl::mb_left));
        out += b(hvl::Call(hvl_Script_input_mouse_check_pressed, g, g, hvl::mb_left));
        out += b(hvl::Call(hvl_Script_input_mouse_check_released, g, g, hvl::mb_left));
        out += b(hvl::Call(hvl_Script_input_mouse_check, g, g, hvl::mb_none));
        out += b(hvl::Call(hvl_Script_input_mouse_check, g, g, hvl::mb_any));
        out += b(hvl::Call(hvl_Script_input_mouse_check, g, g, hvl::mb_right));
        out += b(hvl::Call(hvl_Script_input_mouse_in_bounds, g, g));
        out += ' ';
        out += b(hvl::Call(hvl_Script_input_mouse_wheel_up, g, g));
        out += b(hvl::Call(hvl_Script_input_mouse_wheel_down, g, g));
        return out;
    };
    struct Gate {
        const char* what;
        const char* member;
        bool value;
        const char* reads;
    } gates[] = {
        {"open", nullptr, false, "110 1100101 10"},
        // Without focus, with an overlay open, or with game input otherwise held back.
        {"game input not allowed", "__game_input_allowed", false, "110 0001001 00"},
        // The buttons wait until none is held; the wheel still answers.
        {"mouse blocked after focus came back", "__window_focus_block_mouse", true, "110 0001001 10"},
        {"a cleared frame", "__cleared", true, "100 1000101 00"},
        {"keyboard not allowed", "__keyboard_allowed", false, "000 1100101 10"},
        {"mouse not allowed", "__mouse_allowed", false, "110 0001001 00"},
    };
    const hvl::Value global = zedirtest::Global();
    for (const Gate& gate : gates) try {
        hvl::Value old;
        if (gate.member) {
            old = hvl::CallBuiltinNamed(g, g, "variable_struct_get", global, hvl::String(gate.member));
            hvl::CallBuiltinNamed(g, g, "variable_struct_set", global, hvl::String(gate.member), gate.value);
        }
        EXPECT_EQ(read(), gate.reads) << gate.what;
        if (gate.member) hvl::CallBuiltinNamed(g, g, "variable_struct_set", global, hvl::String(gate.member), old);
    } catch (const VVHVLException& e) {
        ADD_FAILURE() << gate.what << ": " << e.LongMessage();
    }
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 256)));
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, -1)));
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 'W' + 0.9)));
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 4294967296.0 + 'W')))
        << "the low 32 bits of the whole part";
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 'W' - 4294967296.0)));
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 1)));
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 0)));
    // The wheel turned down answers in its own script only.
    run.Backend().Inject(InputEvent_Wheel(-1, 30, 30));
    run.Frames(1);
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_mouse_wheel_up, g, g)));
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_mouse_wheel_down, g, g)));
    // With no key held, key 0 (no key) is held and key 1 (any key) is not.
    run.Key('W', false);
    run.Frames(2);
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 0)));
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_keyboard_check, g, g, 1)));
    // The on-screen keyboard: one warning on this platform, and nothing else without Steam Input.
    hvl::Call(hvl_Script_input_keyboard_virtual_show, g, g);
    hvl::Call(hvl_Script_input_keyboard_virtual_show, g, g, 3);
    hvl::Call(hvl_Script_input_keyboard_virtual_hide, g, g);
    const std::string warning = "Zedir: Warning! Onscreen keyboard is not suitable for use on the current platform\n";
    const std::string& log = run.Console().Text();
    EXPECT_NE(log.find(warning), std::string::npos);
    EXPECT_EQ(log.find(warning), log.rfind(warning));
}

// Where the three button checks take the left button from: a tap the tick
// counts as a click is the left button in all three; the held check asks the
// active pointer's device; the released check reads the library's own flag,
// without asking the mouse, while the previous active pointer was not it.
TEST(ZedirPointer, TheLeftButtonsSources)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    const auto set = SetGlobal;
    using Check = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);
    auto answers = [&](Check check) {
        std::string out;
        for (const int button : {hvl::mb_left, hvl::mb_any, hvl::mb_none, hvl::mb_right})
            out += hvl::Truthy(hvl::Call(check, g, g, button)) ? '1' : '0';
        return out;
    };
    const Check checks[] = {hvl_Script_input_mouse_check, hvl_Script_input_mouse_check_pressed,
                            hvl_Script_input_mouse_check_released};
    // A tap, with the right button held: left and any, not none; the right
    // button is the device's (held, but neither pressed nor released now).
    run.Backend().Inject(InputEvent_Button(true, 2, 30, 30));
    run.Frames(2);
    set("__tap_click", hvl::Bool(true));
    EXPECT_EQ(answers(checks[0]), "1101");
    EXPECT_EQ(answers(checks[1]), "1100");
    EXPECT_EQ(answers(checks[2]), "1100");
    set("__tap_click", hvl::Bool(false));
    EXPECT_EQ(answers(checks[0]), "0101");
    // The left button released on the mouse in this frame.
    run.Backend().Inject(InputEvent_Button(false, 2, 30, 30));
    run.Backend().Inject(InputEvent_Button(true, 1, 30, 30));
    run.Frames(2);
    EXPECT_EQ(answers(checks[0]), "1100");
    set("__pointer_index", hvl::Value(1)); // another pointer is active: its left button is not held
    EXPECT_EQ(answers(checks[0]), "0100");
    set("__pointer_index", hvl::Value(0));
    run.Backend().Inject(InputEvent_Button(false, 1, 30, 30));
    run.Frames(1);
    EXPECT_EQ(answers(checks[2]), "1100");
    set("__pointer_index_previous", hvl::Value(1));
    set("__pointer_released", hvl::Bool(false));
    EXPECT_EQ(answers(checks[2]), "0100") << "the mouse's left release is not asked";
    set("__pointer_released", hvl::Bool(true));
    EXPECT_EQ(answers(checks[2]), "1100");
}

// The button checks' device builtins, counted while a test asks the checks.
constexpr const char* kButtonBuiltins[] = {"device_mouse_check_button", "device_mouse_check_button_pressed",
                                           "device_mouse_check_button_released"};
BuiltinRoutine g_buttonBuiltins[std::size(kButtonBuiltins)];
int g_deviceAsks = 0;
template <size_t I>
void CountedButton(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ++g_deviceAsks;
    g_buttonBuiltins[I](result, self, other, argc, args);
}
template <size_t... I>
void CountButtonBuiltins(bool on, std::index_sequence<I...>)
{
    if (on) ((g_buttonBuiltins[I] = testsupport::BuiltinRoutineOf(kButtonBuiltins[I])), ...);
    (Code_Function_Replace(kButtonBuiltins[I], on ? CountedButton<I> : g_buttonBuiltins[I]), ...);
}

// A blocked button check answers from the gate alone: true for no button,
// false for the rest, and no device is asked; an open one asks.
TEST(ZedirPointer, ABlockedButtonCheckAsksNoDevice)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    using Check = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);
    const Check checks[] = {hvl_Script_input_mouse_check, hvl_Script_input_mouse_check_pressed,
                            hvl_Script_input_mouse_check_released};
    const auto indices = std::make_index_sequence<std::size(kButtonBuiltins)>();
    const struct {
        const char* member;
        bool value;
    } gates[] = {{"__mouse_allowed", false},
                 {"__game_input_allowed", false},
                 {"__window_focus_block_mouse", true},
                 {"__cleared", true}};
    for (const auto& gate : gates) {
        SCOPED_TRACE(gate.member);
        const hvl::Value old = Member(gate.member);
        SetGlobal(gate.member, hvl::Bool(gate.value));
        const bool cleared = std::string(gate.member) == "__cleared"; // blocks only pressed and released
        CountButtonBuiltins(true, indices);
        g_deviceAsks = 0;
        for (size_t c = cleared ? 1 : 0; c < std::size(checks); ++c) {
            for (const int button : {hvl::mb_none, hvl::mb_left, hvl::mb_any, hvl::mb_right})
                EXPECT_EQ(hvl::Truthy(hvl::Call(checks[c], g, g, button)), button == hvl::mb_none)
                    << c << " " << button;
        }
        const int blockedAsks = g_deviceAsks;
        g_deviceAsks = 0;
        SetGlobal(gate.member, old);
        hvl::Call(checks[1], g, g, hvl::mb_right);
        const int openAsks = g_deviceAsks;
        CountButtonBuiltins(false, indices);
        EXPECT_EQ(blockedAsks, 0);
        EXPECT_EQ(openAsks, 1);
    }
}

// The capture switch off the desktop changes nothing; with no display
// reported no display fails the window test, so capture is not blocked.
TEST(ZedirPointer, CaptureOffTheDesktopAndWithoutADisplay)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    const auto set = SetGlobal;
    const double frame = hvl::Num(Member("__mouse_capture_frame"));
    set("__on_desktop", hvl::Bool(false));
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true, 2);
    EXPECT_FALSE(hvl::Truthy(Member("__mouse_capture")));
    EXPECT_EQ(hvl::Num(Member("__mouse_capture_sensitivity")), 1);
    EXPECT_EQ(hvl::Num(Member("__mouse_capture_frame")), frame);
    set("__on_desktop", hvl::Bool(true));
    // The window across two displays, then no display at all.
    run.Backend().SetDisplays({DisplayInfo{0, 0, 400, 300, 60, true}, DisplayInfo{400, 0, 400, 300, 60, false}});
    run.Backend().SetWindowPosition(300, 10);
    run.Frames(1);
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true);
    EXPECT_TRUE(hvl::Truthy(Member("__mouse_capture_blocked")));
    run.Backend().SetDisplays({});
    run.Frames(1);
    const hvl::Value rects = Builtin("window_get_visible_rects", {300, 10, 620, 250});
    ASSERT_EQ(hvl::Int(hvl::CallBuiltinNamed(g, g, "array_length", rects)), 0);
    hvl::Call(hvl_Script_input_mouse_capture_set, g, g, true);
    EXPECT_TRUE(hvl::Truthy(Member("__mouse_capture")));
    EXPECT_FALSE(hvl::Truthy(Member("__mouse_capture_blocked")));
}

// The pointer inside the window's client area: its top-left pixel is in, the
// right and bottom edges are out, and so is a pointer beside the window.
TEST(ZedirPointer, InBoundsAtTheClientAreasEdges)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    const int w = hvl::Int(Builtin("window_get_width")), h = hvl::Int(Builtin("window_get_height"));
    const struct {
        int x, y;
        bool in;
    } points[] = {{0, 0, true}, {w - 1, h - 1, true}, {w, 0, false}, {0, h, false}, {-1, 5, false}, {5, -1, false}};
    for (const auto& p : points) {
        MoveTo(run, p.x, p.y);
        run.Frames(1);
        EXPECT_EQ(hvl::Truthy(hvl::Call(hvl_Script_input_mouse_in_bounds, g, g)), p.in) << p.x << "," << p.y;
    }
}

// With Steam Input the on-screen keyboard is Steam's floating text input: the
// e-mail mode for 3, the numeric one for 4, a single line for anything else;
// a call the extension lacks is traced and raises nothing.
TEST(ZedirPointer, TheOnScreenKeyboardGoesThroughSteamInput)
{
    GameRun run;
    zedirtest::g_withSteamworks = true;
    Settle(run);
    CInstance* g = GlobalSelf();
    ASSERT_TRUE(hvl::Truthy(Member("__using_steamworks")));
    hvl::Call(hvl_Script_input_keyboard_virtual_show, g, g);
    for (const hvl::Value& type : {hvl::Value(0), hvl::Value(3), hvl::Value(4), hvl::Value(5), hvl::Value(HVL_STR("3"))})
        hvl::Call(hvl_Script_input_keyboard_virtual_show, g, g, type);
    hvl::Call(hvl_Script_input_keyboard_virtual_hide, g, g);
    EXPECT_EQ(zedirtest::g_steam.textInputCalls,
              (std::vector<std::string>{"show 0 0 0 0 0", "show 0 0 0 0 0", "show 2 0 0 0 0", "show 3 0 0 0 0",
                                        "show 0 0 0 0 0", "show 2 0 0 0 0", "dismiss"})); // "3" equals 3
    const std::string warning = "Zedir: Warning! Onscreen keyboard is not suitable for use on the current platform\n";
    EXPECT_EQ(zedirtest::Count(run.Console().Text(), warning), 1u);
    zedirtest::g_steam.textInputCalls.clear();
    for (const char* missing : {"steam_show_floating_gamepad_text_input", "steam_floating_gamepad_text_input_mode_email",
                                "steam_dismiss_floating_gamepad_text_input"}) {
        SCOPED_TRACE(missing);
        zedirtest::g_steam.missing = missing;
        const size_t traces = zedirtest::Count(run.Console().Text(), "Zedir: Steamworks extension unavailable");
        EXPECT_EQ(Raised([&] {
                      hvl::Call(hvl_Script_input_keyboard_virtual_show, g, g, 3);
                      hvl::Call(hvl_Script_input_keyboard_virtual_hide, g, g);
                  }),
                  "");
        EXPECT_EQ(zedirtest::Count(run.Console().Text(), "Zedir: Steamworks extension unavailable"), traces + 1);
    }
    EXPECT_EQ(zedirtest::g_steam.textInputCalls, (std::vector<std::string>{"dismiss", "dismiss", "show 2 0 0 0 0"}));
}

} // namespace zedir_pointer

HVL_DECLARE_SCRIPT(__input_window_changed);

namespace zedir_pointer
{

// One call of the window-change detection after a change (or none), and its answer.
struct WindowStep {
    std::function<void()> change;
    bool answer;
};
void ExpectWindowChanges(std::initializer_list<WindowStep> steps)
{
    CInstance* g = GlobalSelf();
    int n = 0;
    for (const WindowStep& s : steps) {
        if (s.change) s.change();
        EXPECT_EQ(hvl::Truthy(hvl::Call(hvl_Script___input_window_changed, g, g)), s.answer) << "call " << n;
        ++n;
    }
}

// Window-change detection, call by call: a move or resize answers true once;
// entering fullscreen is no change, and neither is any change while it lasts;
// leaving it is.
TEST(ZedirPointer, WindowChangeDetection)
{
    GameRun run;
    Settle(run);
    ExpectWindowChanges({
        {nullptr, false},
        {nullptr, false},
        {[&] { run.Backend().SetWindowPosition(1, 0); }, true},
        {nullptr, false},
        {[&] { run.Backend().SetClientSize(400, 300); }, true},
        {nullptr, false},
        {[&] { Builtin("window_set_fullscreen", {1}); }, false},
        {[&] { run.Backend().SetClientSize(1920, 1080); }, false},
        {[&] { run.Backend().SetWindowPosition(0, 0); }, false},
        {[&] {
             Builtin("window_set_fullscreen", {0});
             run.Backend().SetClientSize(320, 240);
             run.Backend().SetWindowPosition(50, 60);
         },
         true},
        {nullptr, false},
    });
}

// A game already fullscreen at the first call records fullscreen: its size and
// position changes are reported while it stays so, leaving it is a change, and
// a later return to fullscreen is none.
TEST(ZedirPointer, WindowChangeDetectionStartingFullscreen)
{
    GameRun run;
    Settle(run);
    Builtin("window_set_fullscreen", {1});
    ExpectWindowChanges({
        {nullptr, false},
        {[&] { run.Backend().SetClientSize(1920, 1080); }, true},
        {nullptr, false},
        {[&] { run.Backend().SetWindowPosition(5, 5); }, true},
        {[&] {
             Builtin("window_set_fullscreen", {0});
             run.Backend().SetClientSize(320, 240);
         },
         true},
        {[&] { Builtin("window_set_fullscreen", {1}); }, false},
        {[&] { run.Backend().SetClientSize(800, 600); }, false},
    });
}

} // namespace zedir_pointer

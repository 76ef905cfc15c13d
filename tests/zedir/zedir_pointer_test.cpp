// The pointer through the headless backend's mouse, frame by frame: positions
// and deltas in the three coordinate spaces, the moved flag, focus, taps, and
// mouse capture (settling, recentring, the scaled running sum, blocking while
// the window spans displays, window changes and fullscreen).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/input_event.h"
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
    // The library's own space, and the spaces the readers refuse.
    hvl::Call(hvl_Script_input_mouse_coord_space_set, g, g, zedir::COORD_SPACE_GUI);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_mouse_x, g, g)), 52);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_mouse_x, g, g, hvl::Undefined())), 52);
    for (const hvl::Value& bad : {hvl::Value(3), hvl::Value(-1), hvl::Value(0.5), hvl::Value(HVL_STR("gui"))}) {
        EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_mouse_coord_space_set, g, g, bad); })
                      .find("Invalid coordinate space ("),
                  std::string::npos);
        EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_mouse_y, g, g, bad); }).find("Invalid coordinate space ("),
                  std::string::npos);
    }
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_mouse_coord_space_get, g, g)), zedir::COORD_SPACE_GUI);
    run.Frames(1); // the tick still reads every space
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
}

} // namespace zedir_pointer

namespace zedir_pointer
{

// The mouse and keyboard functions under each of the library's gates, with
// W, the left button and the wheel pressed in this frame: held, pressed and
// released checks, the no-button and any-button questions, the wheel.
TEST(ZedirPointer, MouseAndKeyboardFunctionsUnderTheGates)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    run.Key('W', true);
    run.Backend().Inject(InputEvent_Button(true, 1, 30, 30));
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
        return out;
    };
    struct Gate {
        const char* what;
        const char* member;
        bool value;
        const char* reads;
    } gates[] = {
        {"open", nullptr, false, "110 1100101"},
        // Without focus, with an overlay open, or with game input otherwise held back.
        {"game input not allowed", "__game_input_allowed", false, "110 0001001"},
        {"mouse blocked after focus came back", "__window_focus_block_mouse", true, "110 0001001"},
        {"a cleared frame", "__cleared", true, "100 1000101"},
        {"keyboard not allowed", "__keyboard_allowed", false, "000 1100101"},
        {"mouse not allowed", "__mouse_allowed", false, "110 0001001"},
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
    // The on-screen keyboard: one warning on this platform, and nothing else without Steam Input.
    hvl::Call(hvl_Script_input_keyboard_virtual_show, g, g);
    hvl::Call(hvl_Script_input_keyboard_virtual_show, g, g, 3);
    hvl::Call(hvl_Script_input_keyboard_virtual_hide, g, g);
    const std::string warning = "Zedir: Warning! Onscreen keyboard is not suitable for use on the current platform\n";
    const std::string& log = run.Console().Text();
    EXPECT_NE(log.find(warning), std::string::npos);
    EXPECT_EQ(log.find(warning), log.rfind(warning));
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

// The keyboard and mouse builtins over the input state of a started game
// (headless backend): the keyboard and mouse rules (no key, any key,
// out-of-range codes), the keyboard map, the clears, the lock key and
// simulated presses, the virtual keyboard switch, device pointers and the GUI
// transform, and the virtual keys.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "builtins/call_by_name.h"
#include "core/builtin.h"
#include "builtins/platform_builtins.h"
#include "io/input_builtins.h"
#include "io/input_poll.h"
#include "io/input_state.h"
#include "io_game.h"
#include "platform/input_event.h"

using namespace iotest;

namespace {

// One expected entry of the builtin table. RowsKeepTheirPlacesAndCounts walks these arrays from
// front to back, so the order of the entries is checked as well as their names and argument
// counts.
struct Row {
    const char* name;
    int argc;
};
// The rows this area adds, in their families' order: the interaction
// family's keyboard and mouse part (after "get_save_filename_ext"), then the
// platform family's devices part (after "display_get_dpi_y").
const Row kKeyboardAndMouse[] = {
    {"keyboard_get_numlock", 0}, {"keyboard_set_numlock", 1}, {"keyboard_key_press", 1}, {"keyboard_key_release", 1},
    {"keyboard_set_map", 2}, {"keyboard_get_map", 1}, {"keyboard_unset_map", 0}, {"keyboard_check", 1},
    {"keyboard_check_pressed", 1}, {"keyboard_check_released", 1}, {"keyboard_check_direct", 1},
    {"mouse_check_button", 1}, {"mouse_check_button_pressed", 1}, {"mouse_check_button_released", 1},
    {"mouse_wheel_up", 0}, {"mouse_wheel_down", 0}, {"keyboard_virtual_show", 4}, {"keyboard_virtual_hide", 0},
    {"keyboard_virtual_status", 0}, {"keyboard_virtual_height", 0}, {"keyboard_clear", 1}, {"mouse_clear", 1},
    {"io_clear", 0}, {"device_mouse_dbclick_enable", 0}, {"browser_input_capture", 1},
};
const Row kDevices[] = {
    {"device_mouse_check_button", 2}, {"device_mouse_check_button_pressed", 2},
    {"device_mouse_check_button_released", 2}, {"device_mouse_x", 1}, {"device_mouse_y", 1},
    {"device_mouse_raw_x", 1}, {"device_mouse_raw_y", 1}, {"device_mouse_x_to_gui", 1}, {"device_mouse_y_to_gui", 1},
    {"device_get_tilt_x", 0}, {"device_get_tilt_y", 0}, {"device_get_tilt_z", 0}, {"device_is_keypad_open", 0},
    {"Vuvo_IsKeypadOpen", 0}, {"virtual_key_add", 5}, {"virtual_key_delete", 1}, {"virtual_key_show", 1},
    {"virtual_key_hide", 1},
};

// Starts a fresh game run for each test. The input tables, key map, virtual keys and window-to-GUI
// matrix are reached through free functions and not through m_run, so they are reset by hand to
// keep one test's input out of the next.
class InputBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and makes gtest skip the test body, though TearDown
        // still runs.
        ASSERT_TRUE(m_run.Start());
        IO_ClearInputTables();
        IO_ResetKeyMap();
        VirtualKey_Reset();
        // Called only to empty the queue, so that a later Posted() returns just the events the
        // test itself caused.
        Posted();
    }
    void TearDown() override
    {
        IO_ClearInputTables();
        VirtualKey_Reset();
        // With the identity matrix a window point is its own GUI point. Two tests install other
        // matrices, which would otherwise stay in force after them.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        GUI_SetWindowToGuiMatrix(identity);
    }
    // Hands back the whole outcome because the tests look at different parts of it: the number,
    // the kind of value or the error text.
    static callbyname::Outcome Invoke(const char* name, std::vector<callbyname::Value> args)
    {
        return callbyname::Call(name, std::move(args));
    }
    // Shortcut for builtins with one argument. It keeps only the number, so checks on kind or
    // error go through Invoke.
    static double Flag(const char* name, double arg) { return Invoke(name, {callbyname::Num(arg)}).num; }
    // Takes events off the backend's queue until it has none left. Reading is destructive: a
    // second call returns only what was posted since the first.
    std::vector<InputEvent> Posted()
    {
        std::vector<InputEvent> out;
        InputEvent m;
        while (m_run.Backend().GetEvent(m)) out.push_back(m);
        return out;
    }
    GameRun m_run;
};

TEST_F(InputBuiltins, RowsKeepTheirPlacesAndCounts)
{
    struct Part {
        const char* before;
        const Row* rows;
        size_t count;
    };
    // Each part is anchored on the builtin that must stand right before it. If the anchor had id
    // 500, the first row would have to be 501 and the second 502, so a row inserted or moved in
    // between fails the test.
    for (const Part& part : {Part{"get_save_filename_ext", kKeyboardAndMouse, std::size(kKeyboardAndMouse)},
                             Part{"display_get_dpi_y", kDevices, std::size(kDevices)}}) {
        int id = -1;
        ASSERT_TRUE(Code_FunctionIdByName(part.before, &id)) << part.before;
        for (size_t i = 0; i < part.count; ++i) {
            int at = -1;
            // Fatal, so that the entry lookup below is never made with the id still at -1.
            ASSERT_TRUE(Code_FunctionIdByName(part.rows[i].name, &at)) << part.rows[i].name;
            // The expected id advances once per row whether or not the comparison holds, so one
            // misplaced row does not shift what is expected of the others.
            EXPECT_EQ(at, ++id) << part.rows[i].name << " follows the row before it";
            EXPECT_EQ(Code_Function_Entry(at)->argc, part.rows[i].argc) << part.rows[i].name;
        }
    }
}

TEST_F(InputBuiltins, KeyboardRules)
{
    for (const char* name : {"keyboard_check", "keyboard_check_pressed", "keyboard_check_released"}) {
        // Drops the key state set for the previous builtin, so the no-key check below starts from
        // nothing.
        IO_ClearInputTables();
        EXPECT_EQ(Flag(name, 0), 1) << name << ": no key held";
        EXPECT_EQ(Flag(name, 1), 0) << name;
        const bool held = std::string(name) == "keyboard_check";
        const bool pressed = std::string(name) == "keyboard_check_pressed";
        // Sets exactly one of the down, pressed and released flags, the one the current builtin
        // reads. For keyboard_check_released the first two are false, which makes the last one
        // true.
        IO_SetKeyState(200, held, pressed, !held && !pressed);
        EXPECT_EQ(Flag(name, 0), 0) << name;
        EXPECT_EQ(Flag(name, 1), 1) << name;
        EXPECT_EQ(Flag(name, 200), 1) << name;
        EXPECT_EQ(Flag(name, 201), 0) << name;
        // Codes outside the key table, above or below, answer 0 even while a key is active.
        EXPECT_EQ(Flag(name, 456), 0) << name;
        EXPECT_EQ(Flag(name, -3), 0) << name;
    }
    IO_SetKeyState(200, true, false, true);
    EXPECT_TRUE(Keyboard_CheckAnyKey(1));
    EXPECT_TRUE(Keyboard_CheckAnyKey(200));
    Invoke("keyboard_clear", {callbyname::Num(200)});
    EXPECT_EQ(Flag("keyboard_check_released", 200), 0);
    // Clearing a code outside the table must be harmless. The check after it finds no key held, as
    // the clear of 200 left things.
    Invoke("keyboard_clear", {callbyname::Num(-7)});
    Invoke("keyboard_clear", {callbyname::Num(4000)});
    EXPECT_TRUE(Keyboard_CheckAnyKey(0));
}

TEST_F(InputBuiltins, MouseRules)
{
    // For the mouse, 0 asks whether no button is held and -1 whether any is, so with nothing held
    // they answer 1 and 0.
    EXPECT_EQ(Flag("mouse_check_button", 0), 1);
    EXPECT_EQ(Flag("mouse_check_button", -1), 0);
    // The arguments are button, device, down, pressed and released. Buttons 2 and 5 go to device
    // 0, which the mouse_check_button family reads.
    IO_SetMouseButtonState(2, 0, true, true, false);
    IO_SetMouseButtonState(5, 0, true, false, false);
    IO_SetMouseButtonState(1, 3, true, true, true); // another device
    EXPECT_EQ(Flag("mouse_check_button", 2), 1);
    // Button 1 is down on device 3 only, so the device 0 builtin does not see it. The released
    // check with -1 below is 0 for the same reason.
    EXPECT_EQ(Flag("mouse_check_button", 1), 0);
    EXPECT_EQ(Flag("mouse_check_button", -1), 1);
    EXPECT_EQ(Flag("mouse_check_button", 0), 0);
    EXPECT_EQ(Flag("mouse_check_button", 6), 0);
    EXPECT_EQ(Flag("mouse_check_button_pressed", 2), 1);
    EXPECT_EQ(Flag("mouse_check_button_released", -1), 0);
    EXPECT_EQ(Invoke("device_mouse_check_button_released", {callbyname::Num(3), callbyname::Num(1)}).num, 1);
    EXPECT_EQ(Invoke("device_mouse_check_button", {callbyname::Num(12), callbyname::Num(1)}).num, 0);
    // -1 clears all buttons of device 0 at once, here both 2 and 5.
    Invoke("mouse_clear", {callbyname::Num(-1)});
    EXPECT_EQ(Flag("mouse_check_button", -1), 0);
    EXPECT_EQ(Invoke("device_mouse_check_button", {callbyname::Num(3), callbyname::Num(1)}).num, 1) << "device 0 only";
    IO_SetMouseWheel(0, true, false);
    EXPECT_EQ(Invoke("mouse_wheel_up", {}).num, 1);
    EXPECT_EQ(Invoke("mouse_wheel_down", {}).num, 0);
    Invoke("io_clear", {});
    EXPECT_EQ(Invoke("mouse_wheel_up", {}).num, 0);
    EXPECT_EQ(Invoke("device_mouse_check_button", {callbyname::Num(3), callbyname::Num(1)}).num, 1) << "io_clear keeps devices 1 to 9";
}

TEST_F(InputBuiltins, KeyboardMap)
{
    // A code above the table maps to itself, while a negative one gives 0.
    EXPECT_EQ(Flag("keyboard_get_map", 300), 300);
    EXPECT_EQ(Flag("keyboard_get_map", 65), 65);
    EXPECT_EQ(Flag("keyboard_get_map", -1), 0) << "below the table: none";
    Invoke("keyboard_set_map", {callbyname::Num(65), callbyname::Num(66)});
    // Neither 300 nor -1 has an entry to change, so these calls store nothing that shows: 300
    // still reads back as 300 below.
    Invoke("keyboard_set_map", {callbyname::Num(300), callbyname::Num(1)});
    Invoke("keyboard_set_map", {callbyname::Num(-1), callbyname::Num(1)});
    EXPECT_EQ(Flag("keyboard_get_map", 65), 66);
    EXPECT_EQ(Flag("keyboard_get_map", 300), 300);
    Invoke("keyboard_unset_map", {});
    EXPECT_EQ(Flag("keyboard_get_map", 65), 65);
}

TEST_F(InputBuiltins, TheOnScreenKeyboardCountsAsShownUntilHidden)
{
    EXPECT_TRUE(IO_VirtualKeyboardShown()) << "a run starts with it shown";
    Invoke("keyboard_virtual_hide", {});
    EXPECT_FALSE(IO_VirtualKeyboardShown());
    // Hiding lasts only until the input state is reset, which brings back the shown state a run
    // starts with.
    Input_Reset();
    EXPECT_TRUE(IO_VirtualKeyboardShown());
}

TEST_F(InputBuiltins, SimulatedKeysAndNumLock)
{
    Invoke("keyboard_key_press", {callbyname::Num(0x41)});
    // The direct check sees the simulated press at once, with no frame run in between, and code 1
    // again means any key.
    EXPECT_EQ(Flag("keyboard_check_direct", 0x41), 1);
    EXPECT_EQ(Flag("keyboard_check_direct", 1), 1);
    Invoke("keyboard_key_release", {callbyname::Num(0x41)});
    EXPECT_EQ(Flag("keyboard_check_direct", 0x41), 0);
    EXPECT_EQ(Flag("keyboard_check_direct", 1), 0);
    // 0 and 255 lie just outside the accepted range, so the queue holds only the press and release
    // of 0x41.
    Invoke("keyboard_key_press", {callbyname::Num(0)});
    Invoke("keyboard_key_press", {callbyname::Num(255)});
    std::vector<InputEvent> sent = Posted();
    ASSERT_EQ(sent.size(), 2u) << "only keys 1 to 254 are sent";
    EXPECT_EQ(sent[0], InputEvent_Key(true, 0x41));
    EXPECT_EQ(sent[1], InputEvent_Key(false, 0x41));

    EXPECT_EQ(Invoke("keyboard_get_numlock", {}).num, 0);
    Invoke("keyboard_set_numlock", {callbyname::Num(1)});
    EXPECT_EQ(Invoke("keyboard_get_numlock", {}).num, 1);
    // Changing the lock state sends a press and a release of the lock key, hence two events.
    sent = Posted();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], InputEvent_Key(true, VK_NUMLOCK));
    Invoke("keyboard_set_numlock", {callbyname::Num(1)});
    EXPECT_TRUE(Posted().empty()) << "no change, nothing sent";
    Invoke("keyboard_set_numlock", {callbyname::Num(0)});
    const std::string& said = m_run.Console().Text();
    const char* note = "Synthesized keys stay in the game's own queue";
    const size_t first = said.find(note);
    EXPECT_NE(first, std::string::npos) << said;
    // The search resumes one character past the first hit, so it can only find a second copy of
    // the note.
    EXPECT_EQ(said.find(note, first + 1), std::string::npos) << "said once a run";

    Invoke("keyboard_virtual_show", {callbyname::Num(0), callbyname::Num(0), callbyname::Num(0), callbyname::Num(0)});
    // Checks the type of the answer, a boolean and not a plain number; the state itself is read on
    // the next line.
    EXPECT_EQ(Invoke("keyboard_virtual_status", {}).kind, RV_BOOL);
    EXPECT_TRUE(IO_VirtualKeyboardShown());
    Invoke("keyboard_virtual_hide", {});
    EXPECT_FALSE(IO_VirtualKeyboardShown());
    EXPECT_EQ(Invoke("keyboard_virtual_height", {}).num, 0);
}

TEST_F(InputBuiltins, DevicePointersAndTheGuiTransform)
{
    Input_SetDevicePosition(2, 100, 50);
    EXPECT_EQ(Invoke("device_mouse_raw_x", {callbyname::Num(2)}).num, 100);
    EXPECT_EQ(Invoke("device_mouse_raw_y", {callbyname::Num(2)}).num, 50);
    // A device out of range reads as 0 in the raw builtins but as undefined in the GUI ones.
    EXPECT_EQ(Invoke("device_mouse_raw_x", {callbyname::Num(10)}).num, 0);
    EXPECT_EQ(Invoke("device_mouse_x_to_gui", {callbyname::Num(10)}).kind, RV_UNDEFINED);
    EXPECT_EQ(Invoke("device_mouse_y_to_gui", {callbyname::Num(-1)}).kind, RV_UNDEFINED);
    // The offset sits in elements 12 and 13. For the point 100,50 this gives x = 100 * 0.5 + 3.25
    // = 53.25, reported as 53, and y = 50 * 2 - 1 = 99.
    const float matrix[16] = {0.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 3.25f, -1, 0, 1};
    GUI_SetWindowToGuiMatrix(matrix);
    EXPECT_EQ(Invoke("device_mouse_x_to_gui", {callbyname::Num(2)}).num, 53);
    EXPECT_EQ(Invoke("device_mouse_y_to_gui", {callbyname::Num(2)}).num, 99);
    for (const char* zero : {"device_get_tilt_x", "device_get_tilt_z", "device_is_keypad_open", "Vuvo_IsKeypadOpen"})
        EXPECT_EQ(Invoke(zero, {}).num, 0) << zero;
}

TEST_F(InputBuiltins, VirtualKeys)
{
    // The returned handle is the slot index plus one, so handle 1 is slot 0. The key is stored by
    // its edges: right = 10 + 30 and bottom = 20 + 40. It starts in use but not shown.
    EXPECT_EQ(Invoke("virtual_key_add", {callbyname::Num(10), callbyname::Num(20), callbyname::Num(30), callbyname::Num(40), callbyname::Num(65)}).num, 1);
    const VirtualKey* first = VirtualKey_At(0);
    EXPECT_EQ(first->flags, kVirtualKeyInUse);
    EXPECT_EQ(first->right, 40);
    EXPECT_EQ(first->bottom, 60);
    EXPECT_EQ(first->keyCode, 65);
    // Left plus width would be 4294966000, beyond a 32-bit signed integer, so the right edge stops
    // at the largest value.
    Invoke("virtual_key_add", {callbyname::Num(2147483000), callbyname::Num(0), callbyname::Num(2147483000), callbyname::Num(1), callbyname::Num(1)});
    EXPECT_EQ(VirtualKey_At(1)->right, 2147483647) << "no overflow";
    // Fills slots 2 to 127. With the two added above all 128 are taken, and the next add returns
    // -1.
    for (int i = 2; i < 128; ++i) Invoke("virtual_key_add", {callbyname::Num(0), callbyname::Num(0), callbyname::Num(1), callbyname::Num(1), callbyname::Num(1)});
    EXPECT_EQ(Invoke("virtual_key_add", {callbyname::Num(0), callbyname::Num(0), callbyname::Num(1), callbyname::Num(1), callbyname::Num(1)}).num, -1);
    // Valid handles run from 1 to 128; 0 and 129 are the nearest ones outside.
    EXPECT_EQ(Invoke("virtual_key_delete", {callbyname::Num(0)}).error, "Illegal virtual key handle");
    EXPECT_EQ(Invoke("virtual_key_show", {callbyname::Num(129)}).error, "Illegal virtual key handle");
    Invoke("virtual_key_show", {callbyname::Num(5)});
    EXPECT_EQ(VirtualKey_At(4)->flags, kVirtualKeyInUse | kVirtualKeyShown);
    int32_t l = 0, t = 0, r = 0, b = 0;
    EXPECT_TRUE(VirtualKey_Shown(4, &l, &t, &r, &b)) << "the overlay's reader sees the shown key";
    // Slot 3 is in use but was never shown, and slot 128 is past the end of the table.
    EXPECT_FALSE(VirtualKey_Shown(3, &l, &t, &r, &b));
    EXPECT_FALSE(VirtualKey_Shown(128, &l, &t, &r, &b));
    Invoke("virtual_key_delete", {callbyname::Num(5)});
    // Showing sets the shown flag even on a deleted key, and a slot counts as free only when it
    // has no flags at all.
    Invoke("virtual_key_show", {callbyname::Num(5)});
    EXPECT_EQ(Invoke("virtual_key_add", {callbyname::Num(0), callbyname::Num(0), callbyname::Num(1), callbyname::Num(1), callbyname::Num(1)}).num, -1)
        << "a deleted key that is shown again is not free";
    // Hiding removes that last flag, so slot 4 is free again and the next add returns handle 5.
    Invoke("virtual_key_hide", {callbyname::Num(5)});
    EXPECT_EQ(Invoke("virtual_key_add", {callbyname::Num(0), callbyname::Num(0), callbyname::Num(1), callbyname::Num(1), callbyname::Num(1)}).num, 5);
}

// The room's end frees every virtual key and nothing more: a finger that
// stays on the spot of a key added there again holds it without a new press.
TEST_F(InputBuiltins, ClearingTheVirtualKeysOnlyFreesTheirSlots)
{
    auto add = [&] {
        return Invoke("virtual_key_add", {callbyname::Num(0), callbyname::Num(0), callbyname::Num(10), callbyname::Num(10), callbyname::Num(65)}).num;
    };
    // Plays one poll with a finger resting at 5,5, inside the key. The key tables are cleared
    // first, so what the checks read comes from this update alone; the record of which keys were
    // touched last time survives that clear.
    auto touch = [] {
        IO_ClearInputTables();
        Input_State().slotsPrevTurn[0] = PointerSlot{kPointerMoved, 5, 5, 7};
        IO_UpdateVirtualKeys();
    };
    ASSERT_EQ(add(), 1);
    touch();
    EXPECT_TRUE(IO_KeyPressed(65));
    // Only the flags go to zero. The edges remain, and so does the memory of the finger's last
    // hit, which is why the second touch holds the key without pressing it.
    IO_ClearVirtualKeys();
    EXPECT_EQ(VirtualKey_At(0)->flags, 0);
    EXPECT_EQ(VirtualKey_At(0)->right, 10) << "the slot keeps what it held";
    ASSERT_EQ(add(), 1);
    touch();
    EXPECT_TRUE(IO_KeyDown(65));
    EXPECT_FALSE(IO_KeyPressed(65)) << "the finger was on it at the last poll";
}

// A finger's GUI point is cut toward zero before it is tested against a key:
// with GUI = window / 2 - 1, window x 1 is GUI -0.5, which counts as 0.
TEST_F(InputBuiltins, AVirtualKeyTestsTheFingersGuiPointCutToWholeUnits)
{
    const float matrix[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    GUI_SetWindowToGuiMatrix(matrix);
    ASSERT_EQ(Invoke("virtual_key_add", {callbyname::Num(0), callbyname::Num(0), callbyname::Num(10), callbyname::Num(10), callbyname::Num(65)}).num, 1);
    struct Case {
        int32_t windowX, windowY;
        bool hit;
    };
    // Key units 0 to 9 count as inside. Window 21 is GUI 9.5, cut to 9, a hit; window 22 is GUI
    // 10, the excluded far edge; window -1 is GUI -1.5, cut to -1, a miss.
    for (const Case c : {Case{1, 1, true}, Case{1, 21, true}, Case{21, 5, true}, Case{-1, 5, false}, Case{22, 5, false},
                         Case{5, 22, false}}) {
        IO_ClearInputTables();
        InputState& s = Input_State();
        // Forgets the hit of the case before. Otherwise a second hit in a row would count as the
        // same finger staying on the key, and the pressed check would fail.
        s.virtualKeyHits = 0;
        s.slotsPrevTurn[0] = PointerSlot{kPointerJustDown, c.windowX, c.windowY, 7};
        IO_UpdateVirtualKeys();
        EXPECT_EQ(IO_KeyDown(65), c.hit) << c.windowX << "," << c.windowY;
        EXPECT_EQ(IO_KeyPressed(65), c.hit) << c.windowX << "," << c.windowY;
        EXPECT_EQ(s.slotsPrevTurn[0].state, 0) << "the touch is used once";
    }
}

} // namespace

// Interaction builtins over the headless backend: the keyboard and mouse rules
// (no key, any key, out-of-range codes), the keyboard map, the clears, the
// lock key and simulated presses, the virtual keyboard switch, and the dialogs
// with and without a dialog layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "blocks_support.h"
#include "builtins/dialog_service.h"
#include "platform/backend_headless.h"
#include "platform/input_state.h"
#include "platform/input_event.h"

namespace {

using blocks::Got;
using blocks::Invoke;
using callbyname::Num;
using callbyname::Str;
using callbyname::Value;

class Interaction : public callbyname::CollectedTest {
protected:
    void SetUp() override
    {
        CollectedTest::SetUp();
        blocks::RegisterBlocks();
        m_backend = static_cast<HeadlessBackend*>(&Backend_Install(std::make_unique<HeadlessBackend>(false)));
        Platform_ClearInputTables();
        Platform_ResetKeyMap();
    }
    void TearDown() override
    {
        Platform_ClearInputTables();
        DialogService_Reset();
        Backend_Shutdown();
        CollectedTest::TearDown();
    }
    double Flag(const char* name, double arg) { return Invoke(name, {Num(arg)}).Num(); }
    std::vector<InputEvent> Posted()
    {
        std::vector<InputEvent> out;
        InputEvent m;
        while (m_backend->GetEvent(m)) out.push_back(m);
        return out;
    }
    HeadlessBackend* m_backend = nullptr;
};

TEST_F(Interaction, KeyboardRules)
{
    for (const char* name : {"keyboard_check", "keyboard_check_pressed", "keyboard_check_released"}) {
        Platform_ClearInputTables();
        EXPECT_EQ(Flag(name, 0), 1) << name << ": no key held";
        EXPECT_EQ(Flag(name, 1), 0) << name;
        const bool held = std::string(name) == "keyboard_check";
        const bool pressed = std::string(name) == "keyboard_check_pressed";
        Platform_SetKeyState(200, held, pressed, !held && !pressed);
        EXPECT_EQ(Flag(name, 0), 0) << name;
        EXPECT_EQ(Flag(name, 1), 1) << name;
        EXPECT_EQ(Flag(name, 200), 1) << name;
        EXPECT_EQ(Flag(name, 201), 0) << name;
        EXPECT_EQ(Flag(name, 456), 0) << name;
        EXPECT_EQ(Flag(name, -3), 0) << name;
    }
    Platform_SetKeyState(200, true, false, true);
    EXPECT_TRUE(Keyboard_CheckAnyKey(1));
    EXPECT_TRUE(Keyboard_CheckAnyKey(200));
    Invoke("keyboard_clear", {Num(200)});
    EXPECT_EQ(Flag("keyboard_check_released", 200), 0);
    Invoke("keyboard_clear", {Num(-7)});
    Invoke("keyboard_clear", {Num(4000)});
    EXPECT_TRUE(Keyboard_CheckAnyKey(0));
}

TEST_F(Interaction, MouseRules)
{
    EXPECT_EQ(Flag("mouse_check_button", 0), 1);
    EXPECT_EQ(Flag("mouse_check_button", -1), 0);
    Platform_SetMouseButtonState(2, 0, true, true, false);
    Platform_SetMouseButtonState(5, 0, true, false, false);
    Platform_SetMouseButtonState(1, 3, true, true, true); // another device
    EXPECT_EQ(Flag("mouse_check_button", 2), 1);
    EXPECT_EQ(Flag("mouse_check_button", 1), 0);
    EXPECT_EQ(Flag("mouse_check_button", -1), 1);
    EXPECT_EQ(Flag("mouse_check_button", 0), 0);
    EXPECT_EQ(Flag("mouse_check_button", 6), 0);
    EXPECT_EQ(Flag("mouse_check_button_pressed", 2), 1);
    EXPECT_EQ(Flag("mouse_check_button_released", -1), 0);
    EXPECT_EQ(Invoke("device_mouse_check_button_released", {Num(3), Num(1)}).Num(), 1);
    EXPECT_EQ(Invoke("device_mouse_check_button", {Num(12), Num(1)}).Num(), 0);
    Invoke("mouse_clear", {Num(-1)});
    EXPECT_EQ(Flag("mouse_check_button", -1), 0);
    EXPECT_EQ(Invoke("device_mouse_check_button", {Num(3), Num(1)}).Num(), 1) << "device 0 only";
    Platform_SetMouseWheel(0, true, false);
    EXPECT_EQ(Invoke("mouse_wheel_up", {}).Num(), 1);
    EXPECT_EQ(Invoke("mouse_wheel_down", {}).Num(), 0);
    Invoke("io_clear", {});
    EXPECT_EQ(Invoke("mouse_wheel_up", {}).Num(), 0);
    EXPECT_EQ(Invoke("device_mouse_check_button", {Num(3), Num(1)}).Num(), 1) << "io_clear keeps devices 1 to 9";
}

TEST_F(Interaction, KeyboardMap)
{
    EXPECT_EQ(Flag("keyboard_get_map", 300), 300);
    EXPECT_EQ(Flag("keyboard_get_map", 65), 65);
    Invoke("keyboard_set_map", {Num(65), Num(66)});
    Invoke("keyboard_set_map", {Num(300), Num(1)});
    Invoke("keyboard_set_map", {Num(-1), Num(1)});
    EXPECT_EQ(Flag("keyboard_get_map", 65), 66);
    EXPECT_EQ(Flag("keyboard_get_map", 300), 300);
    Invoke("keyboard_unset_map", {});
    EXPECT_EQ(Flag("keyboard_get_map", 65), 65);
}

TEST_F(Interaction, SimulatedKeysAndNumLock)
{
    Invoke("keyboard_key_press", {Num(0x41)});
    EXPECT_EQ(Flag("keyboard_check_direct", 0x41), 1);
    EXPECT_EQ(Flag("keyboard_check_direct", 1), 1);
    Invoke("keyboard_key_release", {Num(0x41)});
    EXPECT_EQ(Flag("keyboard_check_direct", 0x41), 0);
    EXPECT_EQ(Flag("keyboard_check_direct", 1), 0);
    Invoke("keyboard_key_press", {Num(0)});
    Invoke("keyboard_key_press", {Num(255)});
    std::vector<InputEvent> sent = Posted();
    ASSERT_EQ(sent.size(), 2u) << "only keys 1 to 254 are sent";
    EXPECT_EQ(sent[0], InputEvent_Key(true, 0x41));
    EXPECT_EQ(sent[1], InputEvent_Key(false, 0x41));

    EXPECT_EQ(Invoke("keyboard_get_numlock", {}).Num(), 0);
    Invoke("keyboard_set_numlock", {Num(1)});
    EXPECT_EQ(Invoke("keyboard_get_numlock", {}).Num(), 1);
    sent = Posted();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], InputEvent_Key(true, VK_NUMLOCK));
    Invoke("keyboard_set_numlock", {Num(1)});
    EXPECT_TRUE(Posted().empty()) << "no change, nothing sent";
    Invoke("keyboard_set_numlock", {Num(0)});

    Invoke("keyboard_virtual_show", {Num(0), Num(0), Num(0), Num(0)});
    Got status = Invoke("keyboard_virtual_status", {});
    EXPECT_EQ(status.Kind(), RV_BOOL);
    EXPECT_EQ(status.Num(), 1);
    Invoke("keyboard_virtual_hide", {});
    EXPECT_EQ(Invoke("keyboard_virtual_status", {}).Num(), 0);
    EXPECT_EQ(Invoke("keyboard_virtual_height", {}).Num(), 0);
}

TEST_F(Interaction, DialogsWithoutADialogLayer)
{
    Platform_SetKeyState(13, true, true, false);
    Invoke("show_message", {Num(42)});
    EXPECT_FALSE(Keyboard_CheckAnyKey(1)) << "the dialog's keys never reach the game";
    const std::vector<std::string> log = m_backend->DialogLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("42"), std::string::npos);
    EXPECT_EQ(Invoke("show_question", {Str("sure?")}).Num(), 0);
    EXPECT_EQ(Invoke("get_string", {Str("name?"), Str("bob")}).Text(), "");
    EXPECT_EQ(Invoke("get_integer", {Str("n?"), Num(3)}).Kind(), RV_UNDEFINED);
    EXPECT_EQ(Invoke("get_string_async", {Str("name?"), Str("bob")}).Num(), -1);
    EXPECT_EQ(Invoke("show_message_async", {Str("hi")}).Num(), -1);
    EXPECT_EQ(Invoke("get_login_async", {Str("u"), Str("p")}).Num(), -1);
    EXPECT_EQ(Invoke("get_open_filename", {Str("Text|*.txt"), Str("a.txt")}).Text(), "");
    EXPECT_EQ(Invoke("get_save_filename_ext", {Str("Text|*.txt"), Str("a"), Str("/tmp"), Str("Save")}).Text(), "");
    EXPECT_EQ(Invoke("show_error", {Str("bad %s %d thing"), Num(0)}).error, "bad %s %d thing");
    blocks::ConsoleCapture console;
    Invoke("show_info", {});
    EXPECT_EQ(Invoke("load_info", {Str("x")}).Num(), 0);
    EXPECT_NE(console.Text().find("show_info(str) not supported\n"), std::string::npos);
    EXPECT_NE(console.Text().find("load_info(str) not supported\n"), std::string::npos);
}

std::vector<std::string> s_granted;
bool Yes(const char*) { return true; }
bool Answer(const char* prompt, const char* defaultText, std::string* out)
{
    *out = std::string(prompt) == "n?" ? "12.5xyz" : std::string("got ") + defaultText;
    return true;
}
int32_t AsyncId(const char*) { return 9; }
int32_t AsyncPair(const char*, const char*) { return 10; }
bool Choose(const char* filter, const char* name, const char* folder, const char*, std::string* out)
{
    *out = std::string(folder ? folder : "<none>") + "/" + name + "|" + filter;
    return true;
}
void Grant(const char* path) { s_granted.push_back(path); }

TEST_F(Interaction, DialogsThroughTheDialogLayer)
{
    DialogService_ReplaceForTest({Yes, Answer, AsyncId, AsyncId, AsyncPair, AsyncPair, Choose, Choose, Grant, Grant});
    s_granted.clear();
    EXPECT_EQ(Invoke("show_question", {Str("sure?")}).Num(), 1);
    EXPECT_EQ(Invoke("get_string", {Str("name?"), Num(7)}).Text(), "got 7");
    EXPECT_EQ(Invoke("get_integer", {Str("n?"), Num(0)}).Num(), 12.5);
    EXPECT_EQ(Invoke("get_integer_async", {Str("n?"), Num(0)}).Num(), 10);
    EXPECT_EQ(Invoke("show_question_async", {Str("q")}).Num(), 9);
    EXPECT_EQ(Invoke("get_open_filename", {Str("*.txt"), Str("a.txt")}).Text(), "<none>/a.txt|*.txt");
    EXPECT_EQ(Invoke("get_save_filename_ext", {Str("*.sav"), Str("b"), Str("/tmp"), Str("Save")}).Text(),
              "/tmp/b|*.sav");
    ASSERT_EQ(s_granted.size(), 2u);
    EXPECT_EQ(s_granted[1], "/tmp/b|*.sav");
}

} // namespace

// The console's keys through the headless backend: opening and closing, the
// input line's editing, the mouse selection, the clipboard, history recall,
// completion, and the keys the console takes from the game while displayed.
#include "console_support.h"

#include <cmath>
#include "core/instance_service.h"
#include "game/assets.h"
#include "platform/input_event.h"
#include "runner/harness.h"
#include "support/builtin_routine.h"

RValue& hvl_Object_obj_console_Draw_ev_gui(CInstance*, CInstance*, RValue&, int, RValue**);
HVL_DECLARE_SCRIPT(__input_global);
HVL_DECLARE_SCRIPT(input_source_set);
HVL_DECLARE_SCRIPT(input_check);

namespace {

using namespace gametest;

class ConsoleKeys : public ConsoleGame {
protected:
    // Types the characters as key strokes (letters, digits, space and '.').
    void TypeKeys(const std::string& s)
    {
        for (char c : s) {
            uint32_t vk = static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            if (c == '.') vk = 190;
            if (c == '_') vk = 189;
            Stroke(vk, c);
        }
    }
    // A key held while another is stroked.
    void Chord(uint32_t held, uint32_t vk)
    {
        KeyDown(held);
        Frames(1);
        // The console takes the held key away on the frame it goes down; the
        // system's key repeat brings it back, as a held key's repeats do.
        Post(InputEvent_Key(true, held, true));
        KeyDown(vk);
        Frames(1);
        KeyUp(vk);
        KeyUp(held);
        Frames(1);
    }
    std::string Line() const { return Text(HVL_VAR("text")); }
    int32_t CursorAt() const { return static_cast<int32_t>(Num(HVL_VAR("cursor_at"))); }
    std::pair<int32_t, int32_t> Selection() const
    {
        return {static_cast<int32_t>(Num(HVL_VAR("mouse_selection_start"))),
                static_cast<int32_t>(Num(HVL_VAR("mouse_selection_end")))};
    }
    void SetLine(const std::string& line, int32_t cursor)
    {
        Type(line);
        hvl::Set(m_console, HVL_VAR("cursor_at"), cursor);
    }
    void Mouse(bool down, int x, int y)
    {
        Post(InputEvent_Motion(x, y));
        Post(InputEvent_Button(down, 1, x, y));
        Frames(1);
    }
};

TEST_F(ConsoleKeys, OpenOnReleaseCloseOnPress)
{
    for (uint32_t open : {uint32_t(VK_F1), 220u, 223u}) {
        SCOPED_TRACE(open);
        KeyDown(open);
        Frames(1);
        EXPECT_EQ(Num(HVL_VAR("display_frame")), 0); // not on the press
        KeyUp(open);
        Frames(1);
        EXPECT_GT(Num(HVL_VAR("display_frame")), 0);
        Frames(40);
        EXPECT_EQ(Num(HVL_VAR("display_frame")), 27);
        // Half-way through the slide the panels are on their way down.
        KeyDown(open);
        Frames(1);
        EXPECT_LT(Num(HVL_VAR("display_direction")), 0);
        KeyUp(open);
        Frames(40);
        EXPECT_EQ(Num(HVL_VAR("display_frame")), 0);
    }
    Stroke(VK_ESCAPE); // closed: Escape does nothing
    EXPECT_EQ(Num(HVL_VAR("display_frame")), 0);
    Open();
    Stroke(VK_ESCAPE);
    Frames(40);
    EXPECT_EQ(Num(HVL_VAR("display_frame")), 0);
    // F1 held on past the closing slide: the system's repeat brings the key
    // back, and its release does not open the console again; the next stroke does.
    Open();
    KeyDown(VK_F1);
    Frames(40);
    ASSERT_EQ(Num(HVL_VAR("display_frame")), 0);
    Post(InputEvent_Key(true, VK_F1, true));
    Frames(1);
    KeyUp(VK_F1);
    Frames(1);
    EXPECT_EQ(Num(HVL_VAR("display_frame")), 0);
    Stroke(VK_F1);
    EXPECT_GT(Num(HVL_VAR("display_frame")), 0);
    Frames(40);
    Stroke(VK_ESCAPE);
    Frames(40);
    // The open keys never type into the line.
    EXPECT_EQ(Line(), "");
}

// audio_play_sound's calls: the sound, the gain and the argument count.
struct PlayedSound {
    double sound, gain;
    int argc;
};
std::vector<PlayedSound> g_played;
void RecordPlaySound(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    g_played.push_back({argc > 0 ? args[0].val : -1, argc > 3 ? args[3].val : -1, argc});
    RValue_AssignReal(&result, -1);
}

// Pressing F1 plays the console's sound at the effects volume of the
// settings holder, or at full volume while there is none (not an error).
TEST_F(ConsoleKeys, F1PlaysTheConsolesSoundOnThePress)
{
    const BuiltinRoutine play = testsupport::BuiltinRoutineOf("audio_play_sound");
    Code_Function_Replace("audio_play_sound", RecordPlaySound);
    g_played.clear();
    CInstance* settings = Instance_FindFirstById(nullptr, nullptr, zindle::Obj::obj_settings);
    ASSERT_NE(settings, nullptr);
    hvl::Set(settings, HVL_VAR("settings_vol_sfx"), 0.25);
    KeyDown(VK_F1);
    Frames(1);
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].sound, zindle::Snd::console);
    EXPECT_EQ(g_played[0].gain, 0.25);
    EXPECT_EQ(g_played[0].argc, 4);
    KeyUp(VK_F1);
    Frames(1);
    EXPECT_EQ(g_played.size(), 1u); // the release opens the console, silently
    Stroke(VK_ESCAPE);
    Frames(40); // closed again: while displayed the console takes the key before its press event
    Builtin(HVL_FUNC("instance_deactivate_object"), zindle::Obj::obj_settings);
    KeyDown(VK_F1);
    Frames(1);
    KeyUp(VK_F1);
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_played[1].gain, 1);
    Builtin(HVL_FUNC("instance_activate_object"), zindle::Obj::obj_settings);
    Code_Function_Replace("audio_play_sound", play);
}

TEST_F(ConsoleKeys, TypingAndEditingTheLine)
{
    TypeKeys("abc"); // closed: the line is left alone
    EXPECT_EQ(Line(), "");
    Open();
    // Shift+Right on the empty line selects [0, 1] and puts the cursor past
    // the line's end, where it is drawn at the end of the measured widths.
    Chord(VK_SHIFT, VK_RIGHT);
    EXPECT_EQ(Selection(), std::make_pair(0, 1));
    EXPECT_EQ(CursorAt(), 1);
    ASSERT_EQ(hvl::Length(Get(HVL_VAR("text_char_running_length"))), 1);
    hvl::Set(m_console, HVL_VAR("flash_frame"), 0);
    hvl::Call(hvl_Object_obj_console_Draw_ev_gui, m_console, m_console);
    Stroke(VK_HOME);
    TypeKeys("set obj.x");
    EXPECT_EQ(Line(), "set obj.x");
    EXPECT_EQ(CursorAt(), 9);
    Stroke(VK_BACK);
    EXPECT_EQ(Line(), "set obj.");
    Stroke(VK_HOME);
    EXPECT_EQ(CursorAt(), 0);
    Stroke(VK_DELETE);
    EXPECT_EQ(Line(), "et obj.");
    Stroke(VK_END);
    EXPECT_EQ(CursorAt(), 7);
    Stroke(VK_LEFT);
    Stroke(VK_LEFT);
    EXPECT_EQ(CursorAt(), 5);
    TypeKeys("q");
    EXPECT_EQ(Line(), "et obqj.");

    struct Case {
        const char* line;
        int32_t cursor;
        uint32_t held, key;
        const char* after;
        int32_t cursorAfter;
    };
    const Case cases[] = {
        {"ab.cd", 5, VK_CONTROL, VK_BACK, "ab.", 3},
        {"ab cd", 0, VK_CONTROL, VK_DELETE, " cd", 0},
        {"set obj x", 7, VK_CONTROL, VK_BACK, "set  x", 4},
        {"set obj x", 9, VK_CONTROL, VK_LEFT, "set obj x", 8},
        {"set obj x", 7, VK_CONTROL, VK_LEFT, "set obj x", 4},
        {"set obj x", 0, VK_CONTROL, VK_RIGHT, "set obj x", 3},
        {"set obj x", 3, VK_CONTROL, VK_RIGHT, "set obj x", 7},
        {"ab cd", -1, VK_CONTROL, VK_DELETE, "ab cd", -1}, // before the line (a click left of it): nothing, no hang
        {"abc", 0, VK_SHIFT, VK_RIGHT, "abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetLine(c.line, c.cursor);
        Chord(c.held, c.key);
        EXPECT_EQ(Line(), c.after);
        EXPECT_EQ(CursorAt(), c.cursorAfter);
    }
    EXPECT_EQ(Selection(), std::make_pair(0, 1)); // Shift+Right at the start selects the first character
    // Typing over a one-character selection: 'abc' with the 'b' selected.
    SetLine("abc", 2);
    hvl::Set(m_console, HVL_VAR("mouse_selection_start"), 1);
    hvl::Set(m_console, HVL_VAR("mouse_selection_end"), 2);
    TypeKeys("x");
    EXPECT_EQ(Line(), "axc");
    EXPECT_EQ(CursorAt(), 1);
}

TEST_F(ConsoleKeys, HeldDeleteRepeatsAfterFifteenFrames)
{
    Open();
    SetLine("abcdefghij", 0);
    KeyDown(VK_DELETE);
    Frames(1);
    EXPECT_EQ(Line(), "bcdefghij"); // the press
    // Held: the system repeats the key down every frame.
    const auto held = [&](int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            Post(InputEvent_Key(true, VK_DELETE, true));
            Frames(1);
        }
    };
    held(14);
    EXPECT_EQ(Line(), "bcdefghij");
    held(1);
    EXPECT_EQ(Line(), "cdefghij");
    held(4);
    EXPECT_EQ(Line(), "defghij");
    KeyUp(VK_DELETE);
    Frames(5);
    EXPECT_EQ(Line(), "defghij");
}

TEST_F(ConsoleKeys, MouseSelectionCopyCutAndPaste)
{
    Open();
    SetLine("hello world", 11);
    Frames(1);
    // A drag along the input line from before 'w' to the end. The console
    // works in GUI coordinates; the window may show the application surface
    // letterboxed, so window points are found from two probes.
    const double start = Num(HVL_VAR("text_start_x"));
    auto guiX = [&](int windowX) {
        Post(InputEvent_Motion(windowX, 320));
        Frames(1);
        return hvl::Num(Builtin(HVL_FUNC("device_mouse_x_to_gui"), 0));
    };
    const double g0 = guiX(0), perPixel = (guiX(400) - g0) / 400;
    const auto xOf = [&](int32_t k) {
        const double gui = start + hvl::Num(hvl::GetElement(m_console, HVL_VAR("text_char_running_length"), k)) + 1;
        return static_cast<int>(std::lround((gui - g0) / perPixel));
    };
    Mouse(true, xOf(6), 320);
    // The drag follows the pointer over several frames while the button is held.
    Post(InputEvent_Motion(xOf(8), 320));
    Frames(1);
    Frames(1);
    Post(InputEvent_Motion(xOf(11) + 20, 320));
    Frames(1);
    Mouse(false, xOf(11) + 20, 320);
    EXPECT_EQ(Selection(), std::make_pair(6, 11));
    Chord(VK_CONTROL, 'C');
    EXPECT_EQ(Harness_Backend().GetClipboardText(), "world");
    Stroke(VK_DELETE); // with the copy, a cut
    EXPECT_EQ(Line(), "hello ");
    EXPECT_EQ(CursorAt(), 6);
    Chord(VK_CONTROL, 'V');
    Chord(VK_CONTROL, 'V');
    EXPECT_EQ(Line(), "hello worldworld");
    EXPECT_EQ(CursorAt(), 16);
    Chord(VK_CONTROL, 'A');
    EXPECT_EQ(Selection(), std::make_pair(0, 16));
    // Nothing selected: the clipboard gets the empty text.
    SetLine("abc", 3);
    hvl::Set(m_console, HVL_VAR("mouse_selection_start"), 0);
    hvl::Set(m_console, HVL_VAR("mouse_selection_end"), 0);
    Chord(VK_CONTROL, 'C');
    EXPECT_EQ(Harness_Backend().GetClipboardText(), "");
    // A click below the panels starts closing.
    Mouse(true, 600, 600);
    Mouse(false, 600, 600);
    EXPECT_LT(Num(HVL_VAR("display_direction")), 0);
}

TEST_F(ConsoleKeys, RecallAndCompletionKeys)
{
    Run("console version");
    Run("console about");
    Run("help");
    Open();
    // Up walks back through the typed and posted lines, newest first, and wraps.
    Stroke(VK_UP);
    EXPECT_EQ(Num(HVL_VAR("focus")), 1);
    Stroke(VK_UP);
    Stroke(VK_DOWN);
    EXPECT_EQ(Num(HVL_VAR("focus")), 1);
    Stroke(VK_TAB);
    EXPECT_EQ(Line(), "help");
    EXPECT_EQ(Num(HVL_VAR("focus")), 0);
    // Down from the empty line focuses the first command; Tab takes it.
    SetLine("", 0);
    Frames(1);
    Stroke(VK_DOWN);
    Stroke(VK_DOWN);
    EXPECT_LT(Num(HVL_VAR("focus")), 0);
    Stroke(VK_TAB);
    EXPECT_EQ(Line(), "set ");
    EXPECT_EQ(CursorAt(), 4);
    // An argument completes its word; the words are joined by single spaces.
    SetLine("game  sp", 8);
    Frames(1);
    Stroke(VK_TAB);
    EXPECT_EQ(Line(), "game speed_set ");
    // Down walks the argument rows; Tab takes the focused one.
    SetLine("game r", 6);
    Frames(1);
    Stroke(VK_DOWN);
    Stroke(VK_DOWN);
    Stroke(VK_TAB);
    EXPECT_EQ(Line(), "game restart ");
    SetLine("game zz", 7); // (after the longer "set " list: its later candidates are not offered)
    Frames(1);
    Stroke(VK_TAB);
    EXPECT_EQ(History()[0], "I dont know what to do with this argument. ");
    SetLine("zz", 2);
    Frames(1);
    Stroke(VK_TAB);
    EXPECT_EQ(History()[0], "Command not found");
    // Enter runs the line.
    SetLine("console version", 15);
    Frames(1);
    Stroke(VK_RETURN);
    EXPECT_EQ(History()[0], "console version");
    EXPECT_EQ(Line(), "");
}

TEST_F(ConsoleKeys, UpAndDownMoveTheFocus)
{
    Run("console version"); // two lines: the reply and the command
    Run("help");            // eight more
    hvl::Set(m_console, HVL_VAR("history_text_count"), 3);
    Open();
    const auto focusAfter = [&](uint32_t vk) {
        Stroke(vk);
        return static_cast<int32_t>(Num(HVL_VAR("focus")));
    };
    // Up cycles through the three lines, Down walks back to the input line.
    for (int32_t expected : {1, 2, 3, 1, 2, 3}) EXPECT_EQ(focusAfter(VK_UP), expected);
    for (int32_t expected : {2, 1, 0}) EXPECT_EQ(focusAfter(VK_DOWN), expected);
    // Down from the input line enters the command list: create, then each command, then create again.
    const auto focusedCommand = [&] {
        for (int32_t k = 0; k < 7; ++k)
            if (hvl::Truthy(hvl::GetElement(m_console, HVL_VAR("commands_focused"), k))) return k;
        return -1;
    };
    EXPECT_LT(focusAfter(VK_DOWN), 0);
    EXPECT_EQ(focusedCommand(), 0);
    for (int32_t k = 1; k <= 6; ++k) {
        Stroke(VK_DOWN);
        EXPECT_EQ(focusedCommand(), k);
    }
    Stroke(VK_DOWN);
    EXPECT_EQ(focusedCommand(), 0);
    EXPECT_EQ(focusAfter(VK_UP), 0); // from create back to the input line
    EXPECT_EQ(focusedCommand(), -1);
}

TEST_F(ConsoleKeys, WhileDisplayedTheGameDoesNotSeeTheKey)
{
    const auto held = [&](uint32_t vk) { return hvl::Truthy(Builtin(HVL_FUNC("keyboard_check"), vk)); };
    const auto button = [&] { return hvl::Truthy(Builtin(HVL_FUNC("mouse_check_button"), hvl::mb_left)); };
    // Closed: the game sees the key and the button.
    KeyDown('A');
    Post(InputEvent_Button(true, 1, 5, 600));
    Frames(1);
    EXPECT_TRUE(held('A'));
    EXPECT_TRUE(button());
    KeyUp('A');
    Post(InputEvent_Button(false, 1, 5, 600));
    Frames(1);
    // Displayed: both are gone by the end of the console's Begin Step.
    Open();
    KeyDown('A');
    Post(InputEvent_Button(true, 1, 600, 320));
    Frames(1);
    EXPECT_FALSE(held('A'));
    EXPECT_FALSE(button());
    KeyUp('A');
    Post(InputEvent_Button(false, 1, 600, 320));
    Frames(1);
}

// The input library reads the keys in its own Begin Step, which runs before
// the console's: while the console is displayed no verb answers to a typed
// key, a key's system repeat or a button, and once it has closed a new press
// reaches the verbs again.
TEST_F(ConsoleKeys, WhileDisplayedTheVerbsDoNotSeeTheTypedKeys)
{
    CInstance* g = GlobalSelf();
    hvl::Call(hvl_Script_input_source_set, g, g,
              hvl::GetOn(hvl::Call(hvl_Script___input_global, g, g), HVL_VAR("__source_keyboard")));
    const auto verb = [&](const char* name) {
        return hvl::Truthy(hvl::Call(hvl_Script_input_check, g, g, hvl::String(name)));
    };
    const struct {
        const char* verb;
        uint32_t vk;
        char typed;
    } keys[] = {{"up", 'W', 'w'}, {"left", 'A', 'a'}, {"back", VK_SHIFT, 0}};
    Open();
    for (const auto& k : keys) {
        SCOPED_TRACE(k.verb);
        KeyDown(k.vk);
        if (k.typed) Post(InputEvent_Text(static_cast<uint32_t>(k.typed)));
        Frames(1);
        EXPECT_FALSE(verb(k.verb)) << "the frame it went down";
        Post(InputEvent_Key(true, k.vk, true));
        Frames(1);
        EXPECT_FALSE(verb(k.verb)) << "a repeat";
        KeyUp(k.vk);
        Frames(1);
    }
    Post(InputEvent_Button(true, 1, 600, 20)); // in the history panel
    Frames(1);
    EXPECT_FALSE(verb("shoot"));
    Post(InputEvent_Button(false, 1, 600, 20));
    Frames(1);
    EXPECT_EQ(Text(HVL_VAR("text")), "wa");
    // Closed again: the game has its keys back.
    Stroke(VK_ESCAPE);
    Frames(40);
    ASSERT_EQ(Num(HVL_VAR("display_frame")), 0);
    KeyDown('W');
    Frames(1);
    EXPECT_TRUE(verb("up"));
    KeyUp('W');
    Frames(1);
}

} // namespace

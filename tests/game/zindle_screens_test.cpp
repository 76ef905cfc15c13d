// Zindle's screens from the start room to the main menu, as traces compared
// with expected files: the boot rooms with the controller notice's 120-step
// wait, the video screen without its file and the intro's moments; the
// video screen that plays; the title's shortcuts; and the main menu's table
// of presses (highlight, sounds, sequences, the room asked for).
#include "zindle_game.h"

#include <cmath>

#include "builtins/ds_map.h"
#include "core/compiled_constants.h"
#include "core/event_context.h"
#include "testvideo/test_video.h"
#include "game/assets.h"
#include "platform/backend_headless.h"
#include "platform/input_event.h"
#include "runner/async_events.h"
#include "runner/harness.h"

HVL_DECLARE_SCRIPT(input_check_pressed);

namespace
{

using namespace zindle;
using zindletest::ZindleGame;

using ZindleScreens = ZindleGame;

constexpr uint32_t kKeyA = 'A', kKeyD = 'D', kKeyR = 'R';
constexpr int kRightButton = 2; // the platform's numbering: 1 left, 2 right

// The video player's report as it posts it: an asynchronous event 70 whose
// map has the entry "type".
void PostVideoEvent(const char* type)
{
    const DSMapTriple triple{"type", 0, type};
    CreateAsyncEventContext(DS_MapBuild(1, &triple), hvl::ev_async_social);
}

// The controller notice is made at the end of frame 1; its step n runs in
// frame n + 1. "select" on its step 119 is too early.
TEST_F(ZindleScreens, TheNoticeIgnoresSelectBeforeItsStep120)
{
    ASSERT_TRUE(Start()) << Console().Text();
    Frames(119);
    PressKey(hvl::vk_enter);
    Frames(3);
    EXPECT_EQ(Room(), "rm_warning_controller");
    EXPECT_EQ(Trace().find("room_goto_next"), std::string::npos) << Trace();
}

// The start room, the browser warning (left in its first frame), the
// controller notice ("select" on its step 120 accepted), the video screen
// without "test.mp4" (left by its alarm 180 steps after Create), the intro
// (the jingle at the effects volume, then the next room, from its moments)
// and the title's first frame.
TEST_F(ZindleScreens, BootRoomsToTheTitle)
{
    ASSERT_TRUE(Start()) << Console().Text();
    Frames(120);
    PressKey(hvl::vk_enter);
    Frames(352);
    EXPECT_EQ(Room(), "rm_title");
    EXPECT_EQ(Count(Obj::obj_settings), 1);
    ExpectTrace("boot_to_title");
}

// A video that plays (1 s, 320 x 180, silent, as the game's own): the
// player reports "video_start" and, at its end, "video_end"; the screen
// closes it and leaves in the frame that report arrives in.
TEST_F(ZindleScreens, TheVideoScreenPlaysItsFileToTheEnd)
{
    TestVideo video;
    video.width = 320;
    video.height = 180;
    video.frames = 10;
    video.fps = 10;
    video.audio = false;
    ASSERT_TRUE(MakeTestVideo(GamePath("test.mp4"), video));
    ASSERT_TRUE(Start(Room::rm_video)) << Console().Text();
    Frames(70);
    EXPECT_EQ(Room(), "rm_intro");
    ExpectTrace("video_file");
}

// A video that plays: "video_start" clears the alarm, so the screen waits
// past 180 steps until "video_end", and leaves in the frame that reports it.
TEST_F(ZindleScreens, APlayingVideoRunsToItsEnd)
{
    ASSERT_TRUE(Start(Room::rm_video)) << Console().Text();
    Frames(2);
    PostVideoEvent("video_start");
    Frames(185);
    EXPECT_EQ(Room(), "rm_video");
    PostVideoEvent("something_else");
    Frames(1);
    PostVideoEvent("video_end");
    Frames(1);
    EXPECT_EQ(Room(), "rm_intro");
    ExpectTrace("video_plays");
}

// "blast" plays the confirm sound and leaves for the credits at the end of
// its frame; "select" twice starts two transitions and one room change.
TEST_F(ZindleScreens, TheTitlesShortcuts)
{
    ASSERT_TRUE(Start(Room::rm_title)) << Console().Text();
    Frames(3);
    PressButton(kRightButton);
    EXPECT_EQ(Room(), "rm_credits");
    std::string all = "== blast\n" + Trace();
    ASSERT_TRUE(Start(Room::rm_title)) << Console().Text();
    Frames(3);
    PressKey(hvl::vk_enter);
    Frames(1);
    PressKey(hvl::vk_enter);
    Frames(45);
    EXPECT_EQ(Room(), "rm_menu_home");
    ExpectText("title_shortcuts", all + "== select twice\n" + Trace());
}

// The logo fades in by 0.005 a step and stops at the first step in which it
// is no longer below 1 (numbers 0.00001 apart count as equal), not past it;
// "roll" swaps full screen and swaps it back, headless too.
TEST_F(ZindleScreens, TheTitleFadesAndSwapsFullScreen)
{
    ASSERT_TRUE(Start(Room::rm_title)) << Console().Text();
    Frames(21); // made in frame 1: twenty steps
    EXPECT_NEAR(hvl::Num(Var(Obj::obj_logo, "image_alpha")), 0.1, 1e-6);
    // Twenty steps short of the end, as 180 steps of 0.005 leave it.
    double alpha = 0;
    for (int i = 0; i < 180; ++i)
        alpha += 0.005;
    Builtin("variable_instance_set", Builtin("instance_find", Obj::obj_logo, 0), hvl::String("image_alpha"),
            alpha);
    Frames(25);
    EXPECT_NEAR(hvl::Num(Var(Obj::obj_logo, "image_alpha")), 1.0, 1e-5);
    const bool windowed = !hvl::Truthy(Builtin("window_get_fullscreen"));
    PressKey(kKeyR);
    EXPECT_EQ(hvl::Truthy(Builtin("window_get_fullscreen")), windowed);
    Frames(1);
    PressKey(kKeyR);
    EXPECT_EQ(hvl::Truthy(Builtin("window_get_fullscreen")), !windowed);
}

// "back" on the title ends the game through the runtime's normal end, with exit code 0.
TEST_F(ZindleScreens, BackOnTheTitleEndsTheGame)
{
    ASSERT_TRUE(Start(Room::rm_title)) << Console().Text();
    Frames(3);
    Harness_Backend().Inject(InputEvent_Key(true, hvl::vk_shift, false));
    EXPECT_EQ(Harness_RunFrames(2), 1);
    EXPECT_EQ(g_GameExitCode, 0);
    EXPECT_NE(Trace().find("game_end"), std::string::npos) << Trace();
}

// The main menu: presses (keys A, D, Enter, the right mouse button) and the
// frames waited after them -> the highlight, and the trace of sounds,
// sequences, room requests and the room entered.
struct MenuCase {
    const char* name;
    std::vector<uint32_t> presses; // keys; kRightButton stands for the right mouse button
    int32_t wait;
    int32_t highlight; // -1: the room was left
};

const MenuCase kMenuCases[] = {
    {"A on play", {kKeyA}, 1, 0},
    {"D three times, then D on exit", {kKeyD, kKeyD, kKeyD, kKeyD}, 1, 3},
    {"Enter on play", {hvl::vk_enter}, 42, -1},
    {"Enter on extras", {kKeyD, hvl::vk_enter}, 42, -1},
    {"Enter on settings", {kKeyD, kKeyD, hvl::vk_enter}, 42, -1},
    {"Enter on exit", {kKeyD, kKeyD, kKeyD, hvl::vk_enter}, 0, -1},
    {"blast on play", {kRightButton}, 1, -1},
    {"blast on extras", {kKeyD, kRightButton}, 1, -1},
    {"blast on settings", {kKeyD, kKeyD, kRightButton}, 1, 2},
    {"blast on exit", {kKeyD, kKeyD, kKeyD, kRightButton}, 1, 3},
    {"Enter twice", {hvl::vk_enter, hvl::vk_enter}, 42, -1},
};

TEST_F(ZindleScreens, TheMainMenusPresses)
{
    std::string all;
    for (const MenuCase& c : kMenuCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Start(Room::rm_menu_home)) << Console().Text();
        Frames(2);
        Take();
        for (uint32_t press : c.presses) {
            if (press == kRightButton)
                PressButton(kRightButton);
            else
                PressKey(press);
            Frames(1); // a frame between presses, so that each is a press of its own
        }
        Frames(c.wait);
        if (c.highlight >= 0) {
            ASSERT_EQ(Room(), "rm_menu_home");
            EXPECT_EQ(hvl::Num(Var(Obj::obj_button_highlighted_mainmenu, "button_highlighted")), c.highlight);
            // Exactly the highlighted button shows its highlighted sprite.
            const int32_t buttons[] = {Obj::obj_button_play, Obj::obj_button_extras, Obj::obj_button_settings,
                                       Obj::obj_button_exit};
            const int32_t lit[] = {Spr::button_play_highlighted, Spr::button_extras_highlighted,
                                   Spr::button_settings_highlighted, Spr::button_exit_highlighted};
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(hvl::Num(Var(buttons[i], "sprite_index")) == lit[i], i == c.highlight) << i;
        }
        all += std::string("== ") + c.name + "\n" + Take();
        Stop();
    }
    ExpectText("main_menu", all);
}

} // namespace

namespace
{

// The cursor in the settings room's mode: the row's name and the holder's
// value for it, copied every step, and the label at the top right.
TEST_F(ZindleScreens, TheCursorNamesTheSettingsRows)
{
    ASSERT_TRUE(Start(Room::rm_menu_home)) << Console().Text();
    Frames(2);
    Builtin("variable_instance_set", Builtin("instance_find", Obj::obj_button_highlighted_mainmenu, 0),
            hvl::String("menu_type"), hvl::String("settings"));
    Frames(1);
    Take();
    for (uint32_t key : {kKeyD, kKeyD, kKeyD, kKeyA, kKeyA, kKeyA}) {
        PressKey(key);
        Frames(1);
    }
    EXPECT_EQ(hvl::Num(Var(Obj::obj_button_highlighted_mainmenu, "button_highlighted")), 0);
    ExpectText("cursor_settings", Take());
}

} // namespace

namespace
{

using zindletest::Occurrences;

constexpr uint32_t kKeyF = 'F';

std::string TextOf(const hvl::Value& v)
{
    const char* text = RValue_GetText(&v);
    return text ? text : "";
}

// The credits' text: 35 lines joined by CR LF, the title and the five
// headings in their places, ASCII only (the fonts hold 32 to 126).
void ExpectCreditsLayout(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(Occurrences(text, "\n"), 34u);
    EXPECT_EQ(Occurrences(text, "\r"), 34u);
    const std::pair<size_t, const char*> fixed[] = {{1, "Zindle"},
                                                    {3, "- Main Developer -"},
                                                    {4, "The Holvane project"},
                                                    {6, "- GitHub Contributors -"},
                                                    {9, "- Extensions and Tutorials -"},
                                                    {22, "- Software Used -"},
                                                    {28, "- Color Palette Used -"}};
    for (const auto& [line, content] : fixed) EXPECT_EQ(lines[line], content) << line;
    for (size_t line : {0, 2, 5, 8, 21, 27, 30, 31, 32, 33, 34}) EXPECT_EQ(lines[line], "") << line;
    for (size_t line : {7, 10, 20, 23, 26, 29}) EXPECT_FALSE(lines[line].empty()) << line;
    for (size_t line = 10; line <= 26; ++line) {
        if (line != 21 && line != 22) {
            EXPECT_NE(lines[line].find(" - "), std::string::npos) << line;
        }
    }
    EXPECT_NE(lines[29].find(" by "), std::string::npos);
    for (char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c <= 126)) << int(c);
}

// "back" (Shift) held from the credits' first step: the title, before any
// text is visible and without a sound. (The poll sees Shift in step 1, but
// the input library's controller, made by its watchdog in the game's second
// frame, ticks first in step 2: the verb is pressed there.)
TEST_F(ZindleScreens, BackLeavesTheCreditsAtOnce)
{
    ASSERT_TRUE(Start(Room::rm_credits)) << Console().Text();
    Frames(1);
    Take();
    Harness_Backend().Inject(InputEvent_Key(true, hvl::vk_shift, false));
    Frames(2);
    const std::string trace = Take();
    EXPECT_EQ(Room(), "rm_title") << trace;
    EXPECT_NE(trace.find("3 room_goto 3\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("audio_play_sound"), std::string::npos) << trace;
    Harness_Backend().Inject(InputEvent_Key(false, hvl::vk_shift, false));
}

// Shift and a letter injected for one poll arrive together: both held and
// pressed, Shift's side with them, and the verbs of both pressed in that step.
TEST_F(ZindleScreens, ShiftAndALetterOfOnePollAreSeenTogether)
{
    ASSERT_TRUE(Start(Room::rm_credits)) << Console().Text();
    Frames(3); // the input library ticks from the game's third frame on
    Harness_Backend().Inject(InputEvent_Key(true, hvl::vk_shift, false));
    Harness_Backend().Inject(InputEvent_Key(true, 'W', false));
    Frames(1);
    for (int32_t key : {int32_t(hvl::vk_shift), int32_t(hvl::vk_lshift), int32_t('W')}) {
        EXPECT_TRUE(hvl::Truthy(Builtin("keyboard_check", key))) << key;
        EXPECT_TRUE(hvl::Truthy(Builtin("keyboard_check_pressed", key))) << key;
    }
    for (const char* verb : {"back", "up"})
        EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_check_pressed, Global(), Global(), hvl::String(verb))))
            << verb;
    Harness_Backend().Inject(InputEvent_Key(false, hvl::vk_shift, false));
    Harness_Backend().Inject(InputEvent_Key(false, 'W', false));
    Frames(1);
}

// The credits' text as its layout has it (above); the block rises half a
// pixel a step from 30 below the room and the title
// comes back in step 2 x (room height + 30 + height), the height measured in
// the font current when the screen starts (here one the screen before left
// set, not the credits' own font the block is drawn in).
TEST_F(ZindleScreens, TheCreditsReturnWhenTheBlockHasLeftTheTop)
{
    ASSERT_TRUE(Start(Room::rm_credits)) << Console().Text();
    Builtin("draw_set_font", Fnt::settings_label);
    const hvl::Value before = Builtin("draw_get_font");
    Frames(1); // made here: step k runs in frame k + 1
    EXPECT_TRUE(hvl::Eq(Builtin("draw_get_font"), before));
    const hvl::Value text = Var(Obj::obj_credits, "text");
    ExpectCreditsLayout(TextOf(text));
    const double height = hvl::Num(Var(Obj::obj_credits, "height"));
    EXPECT_EQ(height, hvl::Num(Builtin("string_height", text)));
    Builtin("draw_set_font", Fnt::credits);
    EXPECT_NE(height, hvl::Num(Builtin("string_height", text)));
    ASSERT_EQ(height, std::floor(height));
    const double top = kFrontEndHeight + 30;
    EXPECT_EQ(hvl::Num(Var(Obj::obj_credits, "y")), top);
    EXPECT_EQ(hvl::Num(Var(Obj::obj_credits, "x")), kFrontEndWidth / 2);
    Frames(10);
    EXPECT_EQ(hvl::Num(Var(Obj::obj_credits, "y")), top - 5);
    // Each step moves y by exactly 0.5, so placing the block where step n
    // leaves it stands for the steps between.
    const int32_t last = 2 * (kFrontEndHeight + 30 + int32_t(height));
    Builtin("variable_instance_set", Builtin("instance_find", Obj::obj_credits, 0), hvl::String("y"),
            top - 0.5 * (last - 5));
    Take();
    Frames(4);
    EXPECT_EQ(Room(), "rm_credits");
    EXPECT_EQ(Take().find("room_goto"), std::string::npos);
    Frames(1);
    EXPECT_EQ(Room(), "rm_title");
}

// A height that is not a whole number: the block at or past the top returns.
TEST_F(ZindleScreens, AFractionalHeightCannotSkipTheReturn)
{
    ASSERT_TRUE(Start(Room::rm_credits)) << Console().Text();
    Frames(1);
    const hvl::Value id = Builtin("instance_find", Obj::obj_credits, 0);
    Builtin("variable_instance_set", id, hvl::String("height"), 100.25);
    Builtin("variable_instance_set", id, hvl::String("y"), -98.5);
    Take();
    Frames(3); // -99, -99.5, -100
    EXPECT_EQ(Take().find("room_goto"), std::string::npos);
    Frames(1); // -100.5
    EXPECT_EQ(Room(), "rm_title");
}

// F swaps full screen where obj_fullscreen is, and F again swaps it back.
TEST_F(ZindleScreens, FTwiceReturnsToTheStartingMode)
{
    for (int32_t room : {Room::rm_title, Room::rm_menu_home, Room::rm_lvl_test}) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(Start(room)) << Console().Text();
        Frames(2);
        Take();
        const bool before = hvl::Truthy(Builtin("window_get_fullscreen"));
        PressKey(kKeyF);
        EXPECT_EQ(hvl::Truthy(Builtin("window_get_fullscreen")), !before);
        Frames(1);
        PressKey(kKeyF);
        EXPECT_EQ(hvl::Truthy(Builtin("window_get_fullscreen")), before);
        EXPECT_EQ(Occurrences(Take(), "window_set_fullscreen"), 2u);
    }
}

// The start room holds no obj_fullscreen: F held while it runs again does
// nothing.
TEST_F(ZindleScreens, FInTheStartRoomDoesNothing)
{
    ASSERT_TRUE(Start(Room::rm_init)) << Console().Text();
    const bool before = hvl::Truthy(Builtin("window_get_fullscreen"));
    Take();
    PressKey(kKeyF);
    Frames(1);
    const std::string trace = Take();
    EXPECT_NE(trace.find("1 obj_init Create_0\n"), std::string::npos) << trace;
    EXPECT_EQ(hvl::Truthy(Builtin("window_get_fullscreen")), before);
    EXPECT_EQ(Occurrences(trace, "window_set_fullscreen"), 0u) << trace;
}

// Typing into the open console never reaches obj_fullscreen's F:
// "game fullscreen_toggle" swaps full screen once.
TEST_F(ZindleScreens, TheConsolesFullscreenCommandSwapsOnce)
{
    ASSERT_TRUE(Start(Room::rm_credits)) << Console().Text();
    Frames(2);
    const auto stroke = [&](uint32_t vk, char typed) {
        Harness_Backend().Inject(InputEvent_Key(true, vk, false));
        if (typed) Harness_Backend().Inject(InputEvent_Text(uint32_t(typed)));
        Frames(1);
        Harness_Backend().Inject(InputEvent_Key(false, vk, false));
        Frames(1);
    };
    stroke(hvl::vk_f1, 0);
    Frames(40);
    ASSERT_GT(hvl::Num(Var(Obj::obj_console, "display_frame")), 0);
    Take();
    const bool before = hvl::Truthy(Builtin("window_get_fullscreen"));
    for (char c : std::string("game fullscreen_toggle")) {
        const uint32_t vk = c == '_' ? 189 : c == ' ' ? hvl::vk_space : uint32_t(c - 'a' + 'A');
        stroke(vk, c);
    }
    stroke(hvl::vk_enter, '\r');
    Frames(2);
    EXPECT_EQ(hvl::Truthy(Builtin("window_get_fullscreen")), !before);
    EXPECT_EQ(Occurrences(Take(), "window_set_fullscreen"), 1u);
}

} // namespace

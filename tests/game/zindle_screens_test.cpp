// Zindle's screens from the start room to the main menu, as traces compared
// with expected files: the boot rooms with the controller notice's 120-step
// wait, the video screen without its file and the intro's moments; the
// video screen that plays; the title's shortcuts; and the main menu's table
// of presses (highlight, sounds, sequences, the room asked for).
#include "zindle_game.h"

#include "builtins/ds_map.h"
#include "core/compiled_constants.h"
#include "core/event_context.h"
#include "testvideo/test_video.h"
#include "game/assets.h"
#include "platform/backend_headless.h"
#include "platform/messages.h"
#include "runner/async_events.h"
#include "runner/harness.h"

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
    Harness_Backend().Inject(Message_Key(true, hvl::vk_shift, false, false));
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

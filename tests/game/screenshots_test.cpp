// Zindle's screens as golden images: one run of the game's own data file
// visits room after room and drives each (frames, keys, console lines),
// comparing the presented frame with tests/game/golden/<name>.png on the way.
// The same runs go headless and in an SDL2 window on a display (the one set,
// or an Xvfb of the test's own), both on the manual clock, against the same
// goldens. Frame n of a room is its n-th drawn frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#if __has_include(<SDL.h>)
#define HV_TEST_SDL 1
#include <SDL.h>
#endif

#include "builtins/debug_builtins.h"
#include "builtins/platform_builtins.h"
#include "core/compiled_constants.h"
#include "core/debugger_service.h"
#include "core/gc.h"
#include "core/variable.h"
#include "debug/debug_ref.h"
#include "debug/every_control_view.h"
#include "debug/overlay_console.h"
#include "debug/overlay_controls.h"
#include "debug/overlay_frame.h"
#include "debug/overlay_views.h"
#include "gfx/display.h"
#include "gpu/swap_chain.h"
#include "game/assets.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/wallpaper_host.h"
#include "platform/window_manager.h"
#include "runner/program_entry.h"
#include "screen_run.h"
#include "support/virtual_display.h"
#include "world/instance.h"
#include "zindle_game.h"

RValue& hvl_Object_obj_console_Other_ev_user0(CInstance*, CInstance*, RValue&, int, RValue**);
RValue& hvl_Object_obj_console_Step_ev_step_normal(CInstance*, CInstance*, RValue&, int, RValue**);

namespace {

using namespace zindle;
using gametest::ScreenBackend;
using gametest::ScreenRun;

// A visit of a room in one run of the game: the room, then what happens in
// it, the golden images taken on the way (ScreenRun::ExpectGolden).
struct ShotRun {
    int32_t room;
    void (*drive)(ScreenRun&); // after the room's first frame
};

// ---- the developer console, driven as its own tests drive it ----

CInstance* Console() { return ScreenRun::Instance(Obj::obj_console); }

// The console made afresh: it lays its watch panels out by the GUI's size at
// its Create (the game's size only once the run has set it), and its cursor
// blinks from its start, whatever the visits before did.
void FreshConsole()
{
    ScreenRun::Builtin(HVL_FUNC("instance_destroy"), Obj::obj_console);
    ScreenRun::Builtin(HVL_FUNC("instance_create_depth"), 0, 0, 0, Obj::obj_console);
}

// Replaces the input line (cursor at its end) and lets the console analyse it.
void Type(const std::string& line)
{
    CInstance* console = Console();
    hvl::Set(console, HVL_VAR("text"), hvl::String(line.c_str()));
    hvl::Set(console, HVL_VAR("cursor_at"), static_cast<double>(line.size()));
    hvl::Set(console, HVL_VAR("text_changed"), true);
    hvl::Call(hvl_Object_obj_console_Step_ev_step_normal, console, console);
}

// Types the line and runs it, as Enter does.
void Run(const std::string& line)
{
    Type(line);
    hvl::Call(hvl_Object_obj_console_Other_ev_user0, Console(), Console());
}

// ---- the debug overlay, its service installed for the visit ----

// The game's tests register no debugger: the overlay's entries are installed
// for the visit, and the overlay starts and ends in its default state.
class OverlayInstalled {
public:
    OverlayInstalled()
    {
        DebuggerService service = DebuggerService_Defaults();
        DebugOverlay_FillService(service);
        DebuggerService_Install(service);
        Clear();
    }
    ~OverlayInstalled()
    {
        Clear();
        DebuggerService_Reset();
    }

private:
    static void Clear()
    {
        DebugOverlay_ResetForTests();
        DebugBuiltins_OverlayState() = DebugOverlayState{};
        DebugConsole_ClearLog();
    }
};

// A global variable with its debug reference.
int32_t GlobalRef(const char* name, const RValue& value)
{
    const int32_t slot = Code_Variable_FindAlloc(name);
    Variable_SetGlobal(slot, ARRAY_INDEX_NONE, &value);
    return DebugRef_Create(name, GC_GlobalObject(), slot, kDebugRefNoIndex);
}

// A view with a control of every kind, bound to global variables.
void ViewOfEveryControl()
{
    const int32_t flag = GlobalRef("shot_flag", hvl::Value(1.0));
    const int32_t colour = GlobalRef("shot_colour", hvl::Value(double(0x40C0FFu)));
    const int32_t choice = GlobalRef("shot_choice", hvl::Value(1.0));
    const int32_t speed = GlobalRef("shot_speed", hvl::Value(2.5));
    const int32_t count = GlobalRef("shot_count", hvl::Value(12.0));
    const int32_t name = GlobalRef("shot_name", HVL_STR("Zindle"));
    const int32_t sprite = GlobalRef("shot_sprite", hvl::Value(double(Spr::hud_hearts)));
    const int32_t frame = GlobalRef("shot_frame", hvl::Value(0.0));
    overlay_test::AddViewOfEveryControl({flag, colour, choice, speed, count, name, sprite, frame, flag}, 700, 40, 520,
                                        560);
}

// An enemy placed on its layer, as the spawn-in leaves one.
CInstance* Enemy(double x, double y)
{
    return Instance_FindById(hvl::Int(
        ScreenRun::Builtin(HVL_FUNC("instance_create_layer"), x, y, HVL_STR("Friend_Foe"), Obj::obj_rogut_regular)));
}

// The title fading in, complete, and 20 frames after Enter (its transition running).
void TitleFadingIn(ScreenRun& run)
{
    run.ExpectGolden("title_1");
    run.Frames(99);
    run.ExpectGolden("title_100");
    run.Frames(100);
    run.ExpectGolden("title_200");
    run.Press(hvl::vk_enter);
    run.Frames(18);
    run.ExpectGolden("title_enter_20");
}

// The level's actors after the countdown, the spawner removed so that
// nothing but what is placed here moves: enemies chasing (one wounded)
// and cowering (half transparent) under a bar of chosen counters; a
// blast in flight and the shield spinning on the body; the open
// teleporter spinning with the arrow above the player pointing at it,
// and the creature angry.
void LevelActors(ScreenRun& run)
{
    run.Frames(185);
    ScreenRun::Builtin(HVL_FUNC("instance_destroy"), Obj::obj_spawner);
    const struct {
        double x, y, hp, cower;
    } enemies[] = {{420, 220, 10, 0}, {860, 260, 3, 0}, {520, 400, 10, 1}};
    for (const auto& e : enemies) {
        CInstance* enemy = Enemy(e.x, e.y);
        hvl::Set(enemy, HVL_VAR("hp"), e.hp);
        hvl::Set(enemy, HVL_VAR("stateCower"), e.cower);
    }
    const struct {
        const char* name;
        double value;
    } counters[] = {{"auraHEART", 7}, {"auraDASH", 3}, {"auraBLAST", 9}, {"auraCHARGE", 12}, {"auraFURY", 4}};
    for (const auto& c : counters)
        ScreenRun::Builtin(HVL_FUNC("variable_instance_set"), Obj::obj_aura, hvl::String(c.name), c.value);
    hvl::Set(ScreenRun::Instance(Obj::obj_zindle), HVL_VAR("killscore"), 42);
    run.Frames(4);
    run.ExpectGolden("level_enemies");
    ScreenRun::Builtin(HVL_FUNC("instance_destroy"), Obj::obj_rogut_regular);

    hvl::Set(ScreenRun::Instance(Obj::obj_zindle), HVL_VAR("image_angle"), 30);
    ScreenRun::Builtin(HVL_FUNC("instance_create_layer"), 640, 320, HVL_STR("Bullet"), Obj::obj_zindleblast);
    ScreenRun::Builtin(HVL_FUNC("instance_create_layer"), 640, 320, HVL_STR("Shield"), Obj::obj_zindleshield);
    run.Frames(6);
    run.ExpectGolden("level_blast_shield");

    // The body (and with it the camera) near the teleporter and the creature.
    CInstance* body = ScreenRun::Instance(Obj::obj_collision_zindle);
    hvl::Set(body, HVL_VAR("x"), 1000);
    hvl::Set(body, HVL_VAR("y"), 220);
    hvl::Set(ScreenRun::Instance(Obj::obj_zindle), HVL_VAR("courageReq"), 0);
    hvl::Set(ScreenRun::Instance(Obj::obj_soober), HVL_VAR("angerstate"), 1);
    run.Frames(10);
    run.ExpectGolden("level_teleporter_open");
    // The bursts' particle systems go on to the next room: their particles die here first.
    run.Frames(60);
}

const ShotRun kRuns[] = {
    // The controller notice.
    {Room::rm_warning_controller, [](ScreenRun& run) { run.ExpectGolden("warning_controller_1"); }},
    // The intro.
    {Room::rm_intro,
     [](ScreenRun& run) {
         run.Frames(59);
         run.ExpectGolden("intro_60");
         run.Frames(90);
         run.ExpectGolden("intro_150");
     }},
    {Room::rm_title, TitleFadingIn},
    // The main menu with each button highlighted in turn.
    {Room::rm_menu_home,
     [](ScreenRun& run) {
         run.Frames(2);
         run.ExpectGolden("menu_play");
         for (const char* name : {"menu_extras", "menu_settings", "menu_exit"}) {
             run.Press('D');
             run.Frames(1);
             run.ExpectGolden(name);
         }
     }},
    // The debug overlay over the main menu: the menu bar with the FPS window;
    // the log with its lines and the completion popup of a half-typed
    // command (Tab); a script-built view with every control kind.
    {Room::rm_menu_home,
     [](ScreenRun& run) {
         OverlayInstalled overlay;
         DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowFPS;
         run.Frames(10);
         run.ExpectGolden("overlay_fps");
         DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowLog;
         DebugConsole_AppendLog("Zindle under the overlay\nthe second line of the log\n");
         run.Frames(3);
         for (const char* c = "audio_pl"; *c; ++c) DebuggerService_Get().overlayOnChar(uint32_t(*c));
         run.Frames(1);
         run.Press(hvl::vk_tab);
         run.Frames(2);
         run.ExpectGolden("overlay_log");
         DebugBuiltins_OverlayState().flags = kOverlayShown | kOverlayWindowDebugView;
         ViewOfEveryControl();
         run.Frames(3);
         run.ExpectGolden("overlay_view");
     }},
    // The test level: the countdown's first frame, the first frame of play,
    // after a walk to the right and three shots, the pause page and its
    // quick-settings page.
    {Room::rm_lvl_test,
     [](ScreenRun& run) {
         run.ExpectGolden("level_1");
         run.Frames(180);
         run.ExpectGolden("level_181");
         run.Hold('D', 20);
         run.HoldButton(1, 900, 320, 24);
         run.Frames(4);
         run.ExpectGolden("level_walk_shots");
         run.Press(hvl::vk_tab);
         run.Frames(2);
         run.ExpectGolden("level_pause");
         run.Press('R');
         run.Frames(2);
         run.ExpectGolden("level_quick_settings");
     }},
    // A courage pickup glowing: its glow follows current_time, which the
    // manual clock advances by one frame period a frame.
    {Room::rm_lvl_test,
     [](ScreenRun& run) {
         run.Frames(180);
         ScreenRun::Instance(Obj::obj_aura_courage, 880, 200);
         run.Frames(1);
         run.ExpectGolden("level_glow_a");
         run.Frames(15);
         run.ExpectGolden("level_glow_b");
     }},
    {Room::rm_lvl_test, LevelActors},
    // The settings screen with each row highlighted in turn.
    {Room::rm_settings,
     [](ScreenRun& run) {
         run.Frames(2);
         run.ExpectGolden("settings_back");
         for (const char* name : {"settings_music", "settings_sfx", "settings_vibrations"}) {
             run.Press('D');
             run.Frames(1);
             run.ExpectGolden(name);
         }
     }},
    // The credits rolling, at their 300th frame.
    {Room::rm_credits,
     [](ScreenRun& run) {
         run.Frames(299);
         run.ExpectGolden("credits_300");
     }},
    // The developer console over the title (the last visit: the persistent
    // console keeps its watch panels): half-way through its slide (27
    // frames from the release of F1); open with history and completions;
    // closed again, with two watch graphs (a range, an empty range) and a
    // text value.
    {Room::rm_title,
     [](ScreenRun& run) {
         FreshConsole();
         run.Frames(29);
         run.Press(hvl::vk_f1);
         run.Frames(12);
         run.ExpectGolden("console_sliding");
         run.Frames(18);
         Run("console version");
         Run("destroy obj_nothing");
         Run("game speed_set x");
         Type("cr");
         run.Frames(12);
         run.ExpectGolden("console_open");
         run.Press(hvl::vk_escape);
         CInstance* changing = ScreenRun::Instance(Obj::obj_picture, -500, -500);
         CInstance* still = Instance_FindById(
             hvl::Int(ScreenRun::Builtin(HVL_FUNC("instance_create_depth"), -500, -500, 0, Obj::obj_picture)));
         CInstance* named = ScreenRun::Instance(Obj::obj_dummy, -500, -500);
         hvl::Set(changing, HVL_VAR("hp"), 0);
         hvl::Set(still, HVL_VAR("hp"), 5);
         hvl::Set(named, HVL_VAR("name"), HVL_STR("Bob"));
         Run("view obj_picture hp");
         Run("view obj_dummy name");
         for (int i = 0; i < 40; ++i) {
             hvl::Set(changing, HVL_VAR("hp"), (i * 7) % 23);
             run.Frames(1);
         }
         run.ExpectGolden("console_watches");
     }},
};

void RunShots(ScreenBackend backend)
{
    ScreenRun run(backend);
    if (!run.Start()) {
        if (run.NoWindow()) GTEST_SKIP() << "SDL2 could not open the display: the window's screenshots do not run";
        return;
    }
    for (const ShotRun& r : kRuns) {
        SCOPED_TRACE(r.room);
        if (run.Enter(r.room)) r.drive(run);
    }
}

TEST(ZindleScreenshots, Headless) { RunShots(ScreenBackend::Headless); }

// Runs `body` on a display: the one set, or an Xvfb of the test's own with a
// screen that holds the game's 1280 x 640 window; the game's sounds go to
// SDL's silent driver. Skips without one.
template <class Body> void OnADisplay(Body body)
{
    if (test_support::UnderAddressSanitizer())
        GTEST_SKIP() << "not under the address sanitizer: the system's display libraries keep memory to the end";
    test_support::VirtualDisplay xvfb;
    if (!test_support::EnsureDisplay(xvfb, 1280, 720)) GTEST_SKIP() << "no display and no Xvfb: the window does not run";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    body();
    unsetenv("SDL_AUDIODRIVER");
}

TEST(ZindleScreenshots, InAnSdlWindow)
{
    OnADisplay([] { RunShots(ScreenBackend::Window); });
}

// ---- settings kept across runs, in the window ----

constexpr const char* kSettingsFiles[] = {"settings_sound.vault", "settings_gameplay.vault"};

// Removes the settings files from the test's save area; answers whether there were any.
bool RemoveSettingsFiles()
{
    bool found = false;
    for (const char* name : kSettingsFiles) {
        std::error_code ec;
        found = std::filesystem::remove(std::string(Platform_GetSavePrefix()) + name, ec) || found;
    }
    return found;
}

double Setting(const char* name)
{
    return hvl::Num(ScreenRun::Builtin(HVL_FUNC("variable_instance_get"), ScreenRun::Instance(Obj::obj_settings)->id,
                                       hvl::String(name)));
}

// A shot in the test level (its bullet's Create starts a vibration when the
// setting is on): the envelopes it adds to the input library.
int32_t EnvelopesOfAShot()
{
    const int32_t before = zindletest::VibrationEnvelopes();
    ScreenRun::Builtin(HVL_FUNC("instance_create_layer"), 320, 320, HVL_STR("Bullet"), Obj::obj_bullet);
    return zindletest::VibrationEnvelopes() - before;
}

// In the SDL2 window, with the keys through SDL's event queue: one run
// changes music, sfx and vibration on the settings screen and ends; the next
// start in the same save area has them from the holder's first Step, and a
// shot in the level then starts no vibration. A settings file that an
// earlier run left behind is removed first (and the game started again, so
// that nothing of it was read).
TEST(ZindleScreenshots, SettingsKeptAcrossRunsInAnSdlWindow)
{
    OnADisplay([] {
        {
            ScreenRun run(ScreenBackend::Window);
            if (!run.Start()) {
                if (run.NoWindow()) GTEST_SKIP() << "SDL2 could not open the display: the window does not run";
                return;
            }
            std::filesystem::create_directories(Platform_GetSavePrefix());
            if (RemoveSettingsFiles()) {
                run.Stop();
                ASSERT_TRUE(run.Start());
            }
            ASSERT_TRUE(run.Enter(Room::rm_lvl_test));
            run.Frames(2);
            EXPECT_EQ(EnvelopesOfAShot(), 1);
            ASSERT_TRUE(run.Enter(Room::rm_settings));
            run.Frames(2);
            for (uint32_t key : {'D', 'W', 'D', 'S', 'D', 'W'}) run.Press(key);
        }
        ScreenRun run(ScreenBackend::Window);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.Enter(Room::rm_lvl_test));
        run.Frames(1);
        EXPECT_EQ(Setting("settings_vol_music"), 0.7 + 0.1);
        EXPECT_EQ(Setting("settings_vol_sfx"), 0.8 - 0.1);
        EXPECT_EQ(Setting("settings_game_vib"), 0);
        EXPECT_EQ(EnvelopesOfAShot(), 0);
        RemoveSettingsFiles();
    });
}


// ---- played through the display: xdotool's pointer and keys, a window manager ----

double Number(const FunctionSlot& slot) { return hvl::Num(ScreenRun::Builtin(slot)); }

// Runs xdotool on this process's window ("%1" in the arguments) while the
// game runs frames (so that its keys and clicks arrive between them, as a
// person's do), then two frames more. False when it failed or took longer
// than ten seconds.
bool Xdotool(ScreenRun& run, const std::vector<std::string>& command)
{
    std::vector<std::string> args = {"search", "--all", "--pid", std::to_string(getpid()), "--class", "--limit", "1", "."};
    args.insert(args.end(), command.begin(), command.end());
    test_support::DisplayClient xdotool;
    if (!xdotool.Start("/usr/bin/xdotool", args)) return false;
    for (int i = 0; i < 2000 && !xdotool.Ended(); ++i) {
        run.Frames(1);
        usleep(5000);
    }
    run.Frames(2);
    return xdotool.Ended() && xdotool.Status() == 0;
}

// Types a console line and runs it (Enter), the console opened with F1 and
// closed again with Escape.
void ConsoleLine(ScreenRun& run, const std::string& line)
{
    ASSERT_TRUE(Xdotool(run, {"key", "--window", "%1", "F1"}));
    run.Frames(40); // its slide
    ASSERT_TRUE(Xdotool(run, {"type", "--delay", "4", line}));
    ASSERT_TRUE(Xdotool(run, {"key", "Return", "Escape"}));
    run.Frames(40);
}

bool MenuOpen() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup); }

// The debug overlay as a person meets it in the window, with the pointer
// and keys of the display: opened from the console, its "Debug" menu drops
// down on a click, a click on "FPS" there closes that window (the menu
// closing with it), and the console's "game debug_overlay false" closes
// the overlay. The keys are typed into the console faster than frames come.
TEST(ZindleScreenshots, OverlayMenuByThePointerInAnSdlWindow)
{
    OnADisplay([] {
        if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool: the pointer does not run";
        ScreenRun run(ScreenBackend::Window);
        if (!run.Start()) {
            if (run.NoWindow()) GTEST_SKIP() << "SDL2 could not open the display: the window does not run";
            return;
        }
        OverlayInstalled overlay;
        ASSERT_TRUE(run.Enter(Room::rm_title));
        // The pointer over the window gives it the keys (no window manager focuses it).
        ASSERT_TRUE(Xdotool(run, {"windowfocus", "--sync", "%1", "mousemove", "--window", "%1", "640", "600"}));

        ConsoleLine(run, "game debug_overlay");
        ASSERT_TRUE(hvl::Truthy(ScreenRun::Builtin(HVL_FUNC("is_debug_overlay_open"))));
        EXPECT_NE(DebugBuiltins_OverlayState().flags & kOverlayWindowFPS, 0u);
        EXPECT_FALSE(MenuOpen());

        // "Debug" at the menu bar's left; "FPS" its first item. The pointer
        // comes first, the click frames later, as a hand moves.
        ASSERT_TRUE(Xdotool(run, {"mousemove", "--window", "%1", "29", "9"}));
        ASSERT_TRUE(Xdotool(run, {"click", "1"}));
        EXPECT_TRUE(MenuOpen()) << "the Debug menu did not drop down";
        ASSERT_TRUE(Xdotool(run, {"mousemove", "--window", "%1", "21", "33"}));
        ASSERT_TRUE(Xdotool(run, {"click", "1"}));
        EXPECT_FALSE(MenuOpen());
        EXPECT_EQ(DebugBuiltins_OverlayState().flags & kOverlayWindowFPS, 0u) << "FPS in the menu did not close its window";

        ASSERT_TRUE(Xdotool(run, {"mousemove", "--window", "%1", "640", "600"}));
        ConsoleLine(run, "game debug_overlay false");
        // Only the whole word "false" (or "0") switches it off: a lost key would leave it on.
        EXPECT_FALSE(hvl::Truthy(ScreenRun::Builtin(HVL_FUNC("is_debug_overlay_open"))));
    });
}

// Runs the 60 frames after a switch of full screen: the window has the
// place and size by the end of them (a window manager takes its time: the
// frames wait for it). The same frames whenever it comes, so the picture is
// the same.
bool WindowReaches(ScreenRun& run, const DisplayInfo& want)
{
    // The window's size can read as asked before the server has made it so;
    // the last frame shown at that size says it has.
    const auto reached = [&] {
        return Number(HVL_FUNC("window_get_x")) == want.x && Number(HVL_FUNC("window_get_y")) == want.y &&
               Number(HVL_FUNC("window_get_width")) == want.width &&
               Number(HVL_FUNC("window_get_height")) == want.height && g_SwapChain &&
               int32_t(g_SwapChain->PresentedWidth()) == want.width &&
               int32_t(g_SwapChain->PresentedHeight()) == want.height;
    };
    for (int frame = 0; frame < 60; ++frame) {
        for (int i = 0; frame >= 30 && i < 100 && !reached(); ++i) {
            usleep(10000);
            Timing_PumpMessages();
        }
        run.Frames(1);
    }
    if (reached()) return true;
    ADD_FAILURE() << "the window is " << Number(HVL_FUNC("window_get_width")) << " x "
                  << Number(HVL_FUNC("window_get_height")) << " at " << Number(HVL_FUNC("window_get_x")) << ", "
                  << Number(HVL_FUNC("window_get_y")) << ", not " << want.width << " x " << want.height << " at "
                  << want.x << ", " << want.y << " (last frame shown "
                  << (g_SwapChain ? g_SwapChain->PresentedWidth() : 0) << " x "
                  << (g_SwapChain ? g_SwapChain->PresentedHeight() : 0) << ")";
    return false;
}

// R on the title: full screen over the whole display (as it was before the
// switch: full screen changes no mode), the game's picture in its aspect
// with bars above and below; R again: the window back at its place and size.
void FullScreenAndBack(ScreenRun& run)
{
    const DisplayInfo display = Platform_Backend().Display(0);
    const DisplayInfo window{int32_t(Number(HVL_FUNC("window_get_x"))), int32_t(Number(HVL_FUNC("window_get_y"))),
                             int32_t(Number(HVL_FUNC("window_get_width"))),
                             int32_t(Number(HVL_FUNC("window_get_height")))};
    run.Frames(199);
    run.ExpectGolden("title_200");
    run.Press('R');
    EXPECT_TRUE(WindowReaches(run, display));
    EXPECT_EQ(Number(HVL_FUNC("window_get_fullscreen")), 1);
    run.ExpectGolden("title_fullscreen");
    run.Press('R');
    EXPECT_TRUE(WindowReaches(run, window));
    EXPECT_EQ(Number(HVL_FUNC("window_get_fullscreen")), 0);
    run.ExpectGolden("title_back");
}

// The title, the heads-up display and full screen and back in the window,
// without a window manager (the window placed over the display by hand) and
// under one (Openbox, started here; that half skipped without it).
TEST(ZindleScreenshots, FullScreenWithAndWithoutAWindowManagerInAnSdlWindow)
{
    OnADisplay([] {
        for (const bool managed : {false, true}) {
            SCOPED_TRACE(managed ? "with a window manager" : "without a window manager");
            test_support::DisplayClient manager;
            ScreenRun run(ScreenBackend::Window);
            if (!run.Start()) {
                if (run.NoWindow()) GTEST_SKIP() << "SDL2 could not open the display: the window does not run";
                return;
            }
#if defined(HV_TEST_SDL)
            // SDL that finds no X server goes on with an offscreen display of
            // its own (whose windows a manager never sees, and which is no
            // display of the test's).
            ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << "the window is not on the X display";
#endif
            // The manager adopts the window shown (one starting while a
            // window maps could drop its request).
            if (managed && !manager.Start("/usr/bin/openbox")) GTEST_SKIP() << "no openbox: the managed half does not run";
            bool announced = false;
            for (int i = 0; i < 300 && !announced; ++i) {
                announced = Platform_WindowManagerTakesFullscreen(Platform_Backend().NativeWindow());
                if (!announced) usleep(10000);
            }
            for (int i = 0; managed && i < 200; ++i) {
                Timing_PumpMessages(); // its adoption (slow on a busy machine)
                usleep(10000);
            }
            ASSERT_EQ(announced, managed);
            for (const ShotRun& visit : {ShotRun{Room::rm_lvl_test, LevelActors}, ShotRun{Room::rm_title, FullScreenAndBack}})
                if (run.Enter(visit.room)) visit.drive(run);
        }
    });
}

// The title as a live wallpaper under a window manager (Openbox, started
// first: the wallpaper looks for the desktop layer as its window is made) on
// the 1280 x 720 display: the area's size is the game's window size, so the
// application surface takes the area's shape and the room fills it.
TEST(ZindleScreenshots, WallpaperFillsItsAreaUnderAWindowManagerInAnSdlWindow)
{
    OnADisplay([] {
        test_support::DisplayClient manager;
        if (!manager.Start("/usr/bin/openbox")) GTEST_SKIP() << "no openbox: the wallpaper has no desktop layer";
        // Its announcement, read as the wallpaper reads it (through SDL's X11
        // driver, started afresh and ended again before the run's own).
        Backend_Init(BackendChoice::Headless);
        Backend_Init(BackendChoice::Sdl);
        bool hosted = false;
        for (int i = 0; i < 500 && !hosted; ++i) {
            Platform_WallpaperReadDesktop();
            hosted = Platform_WallpaperHasHost();
            if (!hosted) usleep(10000);
        }
        Backend_Init(BackendChoice::Headless);
        ASSERT_TRUE(hosted) << "openbox offers no desktop layer";
        // As in a fresh process: the application surface's size outlives the
        // runs before this one.
        ApplicationSurface_State().width = ApplicationSurface_State().height = 0;
        ScreenRun run(ScreenBackend::Wallpaper);
        if (!run.Start()) {
            if (run.NoWindow()) GTEST_SKIP() << "SDL2 could not open the display: the wallpaper does not run";
            return;
        }
        int32_t width = 0, height = 0;
        Platform_Backend().GetClientSize(width, height);
        if (width != 1280 || height != 720) GTEST_SKIP() << "the display is " << width << " x " << height << ", not 1280 x 720";
        EXPECT_TRUE(Platform_WallpaperHasHost());
        ASSERT_TRUE(run.Enter(Room::rm_title));
        // The frame of the title that full screen is photographed at (its
        // prompt blinks).
        run.Frames(199 + 2 + 60);
        run.ExpectGolden("title_wallpaper");
    });
}

} // namespace

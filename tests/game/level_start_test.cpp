// The level start (with and without the countdown), the vibration scripts,
// the camera and the pause menu.
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/compiled_constants.h"
#include "game/level.h"
#include "level_game.h"
#include "zindle_data_build.h"

// A camera placed in a room follows the body: its target set before its Create.
HVL_CODE(hvl_RoomCC_leveltest_camera_target)
{
    hvl::Set(self, HVL_VAR("obj_collision"), zindle::Obj::obj_collision_zindle);
    return result;
}

namespace {

using namespace zindle;
using leveltest::LevelGame;

using LevelStart = LevelGame;

TEST_F(LevelStart, WithoutTheCountdownPlayStartsInTheControllersCreate)
{
    Start(leveltest::WalledRoom());
    EXPECT_EQ(Count(Obj::obj_pause), 1);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("countdown_mode")), 0);
    EXPECT_EQ(Count(Obj::obj_camera), 1);
    EXPECT_EQ(Count(Obj::obj_aura), 1);
    EXPECT_EQ(Count(Obj::obj_hud), 1);
    // Walls_coll is hidden by the body.
    const hvl::Value layer = hvl::CallBuiltin(G(), G(), HVL_FUNC("layer_get_id"), HVL_STR("Walls_coll"));
    EXPECT_FALSE(hvl::Truthy(hvl::CallBuiltin(G(), G(), HVL_FUNC("layer_get_visible"), layer)));
    // A second call makes a second pause object; music that plays is not started again.
    Frames(1);
    leveltest::g_sounds.clear();
    hvl::Call(hvl_Script_scr_beginfun, G(), G());
    EXPECT_EQ(Count(Obj::obj_pause), 2);
    // The body's playmusic is -4, no sound: asked for, looped, at the music volume, without an error.
    ASSERT_EQ(leveltest::g_sounds.size(), 1u);
    EXPECT_EQ(leveltest::g_sounds[0].sound, -4);
    EXPECT_EQ(leveltest::g_sounds[0].loop, 1);
    EXPECT_EQ(leveltest::g_sounds[0].gain, 0.25);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("playmusic"), Snd::mus_quasmidmedia);
    leveltest::g_playing = {Snd::mus_quasmidmedia};
    hvl::Call(hvl_Script_scr_beginfun, G(), G());
    EXPECT_EQ(Count(Obj::obj_pause), 3);
    EXPECT_EQ(leveltest::g_sounds.size(), 1u);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

// The level rooms' per-instance settings: each sets the variables of its row
// on its one instance and nothing else.
TEST_F(LevelStart, TheLevelRoomsSettingsSetTheirRowsValues)
{
    const struct {
        const char* code;
        std::vector<std::pair<const char*, double>> values;
    } rows[] = {
        {"hvl_RoomCC_rm_lvl_1_1_0_PreCreate", {{"spawn_timer_min", 220}, {"spawn_timer_max", 250}}},
        {"hvl_RoomCC_rm_lvl_1_1_1_PreCreate", {{"countdown", 1}}},
        {"hvl_RoomCC_rm_lvl_1_1_2_PreCreate", {{"kill_req", 3}}},
        {"hvl_RoomCC_rm_lvl_1_2_0_PreCreate", {{"spawn_timer_min", 220}, {"spawn_timer_max", 250}}},
        {"hvl_RoomCC_rm_lvl_1_2_1_PreCreate", {{"countdown", 1}}},
        {"hvl_RoomCC_rm_lvl_1_2_2_PreCreate", {{"kill_req", 5}}},
        {"hvl_RoomCC_rm_lvl_1_3_0_PreCreate", {{"spawn_timer_min", 220}, {"spawn_timer_max", 250}}},
        {"hvl_RoomCC_rm_lvl_1_3_1_PreCreate", {{"countdown", 1}}},
        {"hvl_RoomCC_rm_lvl_1_3_2_PreCreate", {{"kill_req", 20}}},
        {"hvl_RoomCC_rm_lvl_1_3_3_PreCreate", {{"kill_req", 10}}},
        {"hvl_RoomCC_rm_lvl_1_3_4_PreCreate", {{"kill_req", 5}}},
        {"hvl_RoomCC_rm_lvl_test_0_PreCreate", {{"spawn_timer_min", 140}, {"spawn_timer_max", 220}}},
        {"hvl_RoomCC_rm_lvl_test_1_PreCreate", {{"countdown", 1}}},
        {"hvl_RoomCC_rm_lvl_test_2_PreCreate", {{"kill_req", 5}}},
    };
    Start(leveltest::WalledRoom());
    const auto names = [](CInstance* inst) {
        return hvl::Int(hvl::CallBuiltin(G(), G(), HVL_FUNC("array_length"),
                                         hvl::CallBuiltin(G(), G(), HVL_FUNC("variable_instance_get_names"),
                                                          hvl::Get(inst, HVL_VAR("id")))));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const int32_t index = hvl::CodeIndexOf(row.code);
        ASSERT_GE(index, 0);
        CInstance* inst = Create(0, 0, "Friend_Foe", Obj::obj_dummy);
        const int32_t before = names(inst);
        hvl::Call(hvl::Descriptor()->functions[index].func, inst, inst);
        EXPECT_EQ(names(inst), before + int32_t(row.values.size()));
        for (const auto& [name, value] : row.values) {
            const hvl::Value v = hvl::CallBuiltin(G(), G(), HVL_FUNC("variable_instance_get"),
                                                  hvl::Get(inst, HVL_VAR("id")), hvl::String(name));
            EXPECT_EQ(hvl::KindOf(v), std::string(name) == "countdown" ? RV_BOOL : RV_NUMBER) << name;
            EXPECT_EQ(hvl::Num(v), value) << name;
        }
    }
}

TEST_F(LevelStart, TheCountdownBeepsAndReleasesThePlayerAtItsEnd)
{
    // The level's own body settings: the countdown on.
    Start(leveltest::LevelRoom(256, 256, {"........", "........", "........", "........", "........", "........", "........", "........"},
                               {"obj_collision_zindle 128 128 precode hvl_RoomCC_rm_lvl_test_1_PreCreate"}));
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("countdown_mode")), 1);
    EXPECT_EQ(Count(Obj::obj_pause), 0);
    Key('D', true);
    // Frames 0 to 178: frozen. The sequence's last step (frame 179) beeps the
    // second beep and calls scr_beginfun, before the Step events, so the body
    // moves in that frame.
    Frames(179 - leveltest::g_frame);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("countdown_mode")), 1);
    EXPECT_EQ(Count(Obj::obj_pause), 0);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("x")), 128);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("countdown_mode")), 0);
    EXPECT_EQ(Count(Obj::obj_pause), 1);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("x")), 134);
    std::vector<int32_t> beep1, beep2;
    for (const auto& s : Sounds(Snd::countdown_beep1)) beep1.push_back(s.frame);
    for (const auto& s : Sounds(Snd::countdown_beep2)) beep2.push_back(s.frame);
    EXPECT_EQ(beep1, (std::vector<int32_t>{0, 60, 120}));
    EXPECT_EQ(beep2, (std::vector<int32_t>{179}));
    for (const auto& s : Sounds(Snd::countdown_beep1)) EXPECT_EQ(s.gain, 0.5);
}

TEST_F(LevelStart, VibrationScriptsAddTheirEnvelopesWhileVibrationIsOn)
{
    struct Row {
        ScriptFunction script;
        double attack, decay, sustain, release;
    };
    const Row rows[] = {
        {hvl_Script_vib_shoot_normal, 0, 5, 5, 1},   {hvl_Script_vib_shoot_charge, 0, 3, 3, 1},
        {hvl_Script_vib_shoot_blast, 0, 20, 20, 10}, {hvl_Script_vib_collision_aura, 0, 5, 5, 2},
        {hvl_Script_vib_collision_rogut, 0, 5, 5, 2}, {hvl_Script_vib_collision_teleporter, 20, 5, 5, 2},
    };
    Start(leveltest::WalledRoom());
    for (const Row& r : rows) {
        int32_t before = Envelopes();
        SetVar(Obj::obj_settings, HVL_VAR("settings_game_vib"), hvl::Bool(true));
        hvl::Call(r.script, G(), G());
        ASSERT_EQ(Envelopes(), before + 1);
        const hvl::Value e = Envelope(before);
        // Strength and sustain level reach the library clamped to 1.
        EXPECT_EQ(hvl::Num(hvl::GetOn(e, HVL_VAR("__sustain_level"))), 1);
        EXPECT_EQ(hvl::Num(hvl::GetOn(e, HVL_VAR("__pan"))), 0);
        EXPECT_EQ(hvl::Num(hvl::GetOn(e, HVL_VAR("__attack"))), r.attack);
        EXPECT_EQ(hvl::Num(hvl::GetOn(e, HVL_VAR("__decay"))), r.decay);
        EXPECT_EQ(hvl::Num(hvl::GetOn(e, HVL_VAR("__sustain"))), r.sustain);
        EXPECT_EQ(hvl::Num(hvl::GetOn(e, HVL_VAR("__release"))), r.release);
        // Off, or any value that does not equal true: nothing reaches the library.
        before = Envelopes();
        for (const hvl::Value& off : {hvl::Bool(false), hvl::Value(0.7)}) {
            SetVar(Obj::obj_settings, HVL_VAR("settings_game_vib"), off);
            hvl::Call(r.script, G(), G());
        }
        EXPECT_EQ(Envelopes(), before);
    }
    // Two in one step add two envelopes.
    SetVar(Obj::obj_settings, HVL_VAR("settings_game_vib"), hvl::Bool(true));
    const int32_t before = Envelopes();
    hvl::Call(hvl_Script_vib_collision_aura, G(), G());
    hvl::Call(hvl_Script_vib_collision_rogut, G(), G());
    EXPECT_EQ(Envelopes(), before + 2);
}

TEST_F(LevelStart, TheTestLevelPlaysFromItsRoomFile)
{
    // The game's own room, with the settings holder the title would have left.
    std::ifstream in(ZindleData::kSourceDataDir + "/rooms/rm_lvl_test.txt");
    std::stringstream file;
    file << in.rdbuf();
    std::string text = file.str();
    const std::string layer = "layer Friend_Foe -150 instances\n";
    const size_t at = text.find(layer);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + layer.size(), "instance obj_settings 0 0 precode hvl_RoomCC_leveltest_settings\n");
    Start(text);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("courageReq")), 1);
    EXPECT_EQ(Num(Obj::obj_crate_missing, HVL_VAR("kill_req")), 5);
    EXPECT_EQ(Num(Obj::obj_spawner, HVL_VAR("spawn_timer_min")), 140);
    EXPECT_EQ(Num(Obj::obj_spawner, HVL_VAR("spawn_timer_max")), 220);
    // Walk right and down through the countdown and on for a second.
    Keys({'D', 'S'}, true);
    Frames(240 - leveltest::g_frame);
    EXPECT_EQ(Sounds(Snd::countdown_beep1).size(), 3u);
    EXPECT_EQ(Sounds(Snd::countdown_beep2).size(), 1u);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("countdown_mode")), 0);
    // Sixty steps of 6 pixels on each axis, or less where a wall stopped it.
    const double x = Num(Obj::obj_collision_zindle, HVL_VAR("x")), y = Num(Obj::obj_collision_zindle, HVL_VAR("y"));
    EXPECT_GT(x, 640);
    EXPECT_GT(y, 320);
    EXPECT_LE(x, 640 + 6 * 61);
    EXPECT_LE(y, 320 + 6 * 61);
    EXPECT_EQ(Num(Obj::obj_zindle, HVL_VAR("x")), x);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

using Camera = LevelGame;

TEST_F(Camera, EasesAFifthOfTheWayPerStepWithoutSnapping)
{
    Start(leveltest::WalledRoom());
    Frames(1);
    EXPECT_DOUBLE_EQ(Num(Obj::obj_camera, HVL_VAR("x")), 128);
    // The player jumps 100 pixels; the camera eases after it.
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1); // the body stands still
    SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), 228);
    SetVar(Obj::obj_zindle, HVL_VAR("x"), 228);
    Frames(10);
    const double x = Num(Obj::obj_camera, HVL_VAR("x"));
    EXPECT_NEAR(228 - x, 100 * std::pow(0.8, 10), 1e-4); // positions are kept as floats
    // The view is placed on the camera's exact, fractional position.
    const hvl::Value cam = hvl::CallBuiltin(G(), G(), HVL_FUNC("view_get_camera"), 0);
    EXPECT_DOUBLE_EQ(hvl::Num(hvl::CallBuiltin(G(), G(), HVL_FUNC("camera_get_view_x"), cam)), x - 320);
    EXPECT_NE(x, std::floor(x));
}

TEST_F(Camera, TheCameraWithoutThePlayerFollowsItsOwnTarget)
{
    Start(leveltest::WalledRoom({"obj_camera_nochar 10 20 precode hvl_RoomCC_leveltest_camera_target"}));
    EXPECT_EQ(Num(Obj::obj_camera_nochar, HVL_VAR("x")), 128);
    // Its target gone (-4), it eases on to the last place it was heading for and rests there.
    SetVar(Obj::obj_pause, HVL_VAR("pause"), 1); // the body stands where it is put
    SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), 208);
    Frames(1);
    EXPECT_DOUBLE_EQ(Num(Obj::obj_camera_nochar, HVL_VAR("x")), 128 + 80 / 5.0);
    SetVar(Obj::obj_camera_nochar, HVL_VAR("follow"), zindle::kNoone);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("x"), 40);
    Frames(40);
    EXPECT_EQ(Num(Obj::obj_camera_nochar, HVL_VAR("xTo")), 208);
    EXPECT_NEAR(Num(Obj::obj_camera_nochar, HVL_VAR("x")), 208, 0.1);
    // Its variable definitions' -4: no target, no error, it stays.
    CInstance* idle = Create(40, 50, "UI", Obj::obj_camera_nochar);
    EXPECT_EQ(hvl::Num(hvl::Get(idle, HVL_VAR("follow"))), -4);
    Frames(3);
    EXPECT_EQ(hvl::Num(hvl::Get(idle, HVL_VAR("x"))), 40);
    EXPECT_EQ(hvl::Num(hvl::Get(idle, HVL_VAR("y"))), 50);
    EXPECT_EQ(m_console.Text().find("ERROR"), std::string::npos);
}

class Pause : public LevelGame {
protected:
    double PauseVar() { return Num(Obj::obj_pause, HVL_VAR("pause")); }
    double Screen() { return Num(Obj::obj_pause, HVL_VAR("pause_screen")); }
    void Press(std::initializer_list<uint32_t> keys)
    {
        Keys(keys, true);
        Frames(1);
        Keys(keys, false);
    }
};

TEST_F(Pause, TheStateTableDrivenByTabRAndShift)
{
    Start(leveltest::WalledRoom({"obj_teleporter_inactive 40 40", "obj_crate_missing 40 200 precode hvl_RoomCC_rm_lvl_1_3_2_PreCreate"}));
    // Running: R and Shift do nothing here.
    Press({'R'});
    Press({hvl::vk_shift});
    EXPECT_EQ(PauseVar(), 0);
    EXPECT_EQ(CurrentRoom(), Room::rm_lvl_test);
    // Something else deactivated an instance meanwhile; resuming brings it back too.
    CInstance* dummy = Create(200, 200, "Friend_Foe", Obj::obj_dummy);
    hvl::CallBuiltin(dummy, dummy, HVL_FUNC("instance_deactivate_object"), Obj::obj_dummy);
    // Tab pauses: the eight objects are deactivated.
    Press({hvl::vk_tab});
    EXPECT_EQ(PauseVar(), 1);
    EXPECT_EQ(Sounds(Snd::pause_opened).size(), 1u);
    for (int32_t o : {Obj::obj_hud, Obj::obj_teleporter_inactive, Obj::obj_crate_missing, Obj::obj_teleporter_arrow})
        EXPECT_EQ(Count(o), 0) << o;
    EXPECT_EQ(Count(Obj::obj_zindle), 1);
    // R opens quick settings; Shift and R do nothing there; Tab goes back to the pause page.
    Press({'R'});
    EXPECT_EQ(Screen(), 1);
    Press({hvl::vk_shift});
    Press({'R'});
    EXPECT_EQ(Screen(), 1);
    EXPECT_EQ(CurrentRoom(), Room::rm_lvl_test);
    Press({hvl::vk_tab});
    EXPECT_EQ(Screen(), 0);
    EXPECT_EQ(PauseVar(), 1);
    EXPECT_EQ(Sounds(Snd::menu_confirm).size(), 2u);
    // R and Tab in one frame on the pause page: resumed, on the pause page.
    Press({'R', hvl::vk_tab});
    EXPECT_EQ(PauseVar(), 0);
    EXPECT_EQ(Screen(), 0);
    EXPECT_EQ(Sounds(Snd::pause_closed).size(), 1u);
    for (int32_t o : {Obj::obj_hud, Obj::obj_teleporter_inactive, Obj::obj_crate_missing, Obj::obj_dummy})
        EXPECT_EQ(Count(o), 1) << o;
    // So the object still answers: Tab pauses again, Shift leaves for the title.
    Press({hvl::vk_tab});
    EXPECT_EQ(PauseVar(), 1);
    Press({hvl::vk_shift});
    Frames(1);
    EXPECT_EQ(CurrentRoom(), Room::rm_title);
}

TEST_F(Pause, TabAndShiftInOneFrameWhileRunningPauseAndLeave)
{
    Start(leveltest::WalledRoom());
    Press({hvl::vk_tab, hvl::vk_shift});
    Frames(1);
    EXPECT_EQ(CurrentRoom(), Room::rm_title);
}

// The gamepad profile as the README names its buttons: Back ("menu") pauses
// and resumes, Start ("pause") changes nothing, B ("back") leaves a pause
// for the title. The pad's first press only hands it the player.
TEST_F(Pause, OnAGamepadBackPausesStartDoesNothingAndBLeaves)
{
    Start(leveltest::WalledRoom());
    GamepadState pad;
    pad.connected = true;
    const auto press = [&](uint16_t button) {
        pad.buttons = button;
        Backend().SetGamepad(0, pad, "Test Pad");
        Frames(2);
        pad.buttons = 0;
        Backend().SetGamepad(0, pad, "Test Pad");
        Frames(2);
    };
    Backend().SetGamepad(0, pad, "Test Pad");
    Frames(20); // the pad connects
    press(kPadA);
    press(kPadStart);
    EXPECT_EQ(PauseVar(), 0);
    press(kPadBack);
    EXPECT_EQ(PauseVar(), 1);
    press(kPadStart);
    EXPECT_EQ(PauseVar(), 1);
    press(kPadBack);
    EXPECT_EQ(PauseVar(), 0);
    press(kPadBack);
    press(kPadB);
    Frames(1);
    EXPECT_EQ(CurrentRoom(), Room::rm_title);
}

TEST_F(Pause, WhilePausedNoVerbActsButTheDeveloperKeysDo)
{
    Start(leveltest::WalledRoom());
    Press({hvl::vk_tab});
    SetVar(Obj::obj_aura, HVL_VAR("auraDASH"), 3);
    Button(1, true);
    Keys({'D'}, true);
    Frames(12);
    EXPECT_EQ(Sounds(Snd::shot).size(), 0u);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("x")), 128);
    Button(1, false);
    Keys({'D'}, false);
    SetVar(Obj::obj_collision_zindle, HVL_VAR("move_speed"), 99);
    Tap(hvl::vk_f5);
    Frames(1);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, HVL_VAR("move_speed")), 6);
}

} // namespace

namespace {

using namespace zindle;
using leveltest::DrawCall;

// The calls of one drawing builtin since the last clear.
std::vector<std::vector<std::string>> Drawn(const char* name)
{
    std::vector<std::vector<std::string>> out;
    for (const DrawCall& c : leveltest::g_draws)
        if (c.name == name) out.push_back(c.args);
    return out;
}

class Drawing : public leveltest::LevelGame {
protected:
    // The heads-up display draws every frame (hud_test.cpp); these tests
    // watch the other drawers alone.
    static void WithoutTheBar() { hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_destroy"), Obj::obj_hud); }
};

TEST_F(Drawing, TheGateCrateShowsItsRequirementInRed)
{
    Start(leveltest::WalledRoom({"obj_crate_missing 60 60 precode hvl_RoomCC_rm_lvl_1_1_2_PreCreate"}));
    SetVar(Obj::obj_zindle, HVL_VAR("killscore"), 2);
    WithoutTheBar();
    leveltest::g_draws.clear();
    Frames(1);
    // The requirement itself, whatever the count, centred 16 pixels below.
    EXPECT_EQ(Drawn("draw_text"), (std::vector<std::vector<std::string>>{{"60", "76", "3"}}));
    EXPECT_EQ(Drawn("draw_set_colour"), (std::vector<std::vector<std::string>>{{"2827506"}}));
    EXPECT_EQ(Drawn("draw_set_font"), (std::vector<std::vector<std::string>>{{"4"}}));
    EXPECT_EQ(Drawn("draw_set_halign"), (std::vector<std::vector<std::string>>{{"1"}}));
    EXPECT_EQ(Drawn("draw_set_valign"), (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(Drawing, ThePausePagesDrawTheirTextsOverADarkBackdrop)
{
    Start(leveltest::WalledRoom());
    WithoutTheBar();
    leveltest::g_draws.clear();
    Frames(1);
    EXPECT_TRUE(Drawn("draw_text").empty()); // nothing while the game runs
    const std::vector<std::vector<std::string>> backdrop = {
        {"0", "0", "1280", "640", "2298388", "2298388", "2298388", "2298388", "0"}};
    const struct {
        std::initializer_list<uint32_t> keys;
        std::vector<std::vector<std::string>> texts;
    } pages[] = {
        {{hvl::vk_tab},
         {{"640", "128", "PAUSED"},
          {"640", "256", "Press X for quick settings"},
          {"640", "320", "Press B to go back to main menu"},
          {"640", "384", "Press select again to go back to the game"}}},
        {{'R'},
         {{"640", "128", "QUICK SETTINGS"},
          {"640", "256", "Press select again to go back to the pause menu"},
          {"640", "320", "Coming soon"}}},
    };
    for (const auto& page : pages) {
        Keys(page.keys, true);
        Frames(1);
        Keys(page.keys, false);
        leveltest::g_draws.clear();
        Frames(1);
        EXPECT_EQ(Drawn("draw_rectangle_colour"), backdrop);
        EXPECT_EQ(Drawn("draw_set_alpha"), (std::vector<std::vector<std::string>>{{"0.7"}, {"1"}, {"1"}}));
        EXPECT_EQ(Drawn("draw_set_colour"), (std::vector<std::vector<std::string>>{{"16777215"}}));
        EXPECT_EQ(Drawn("draw_set_font"), (std::vector<std::vector<std::string>>{{"6"}}));
        EXPECT_EQ(Drawn("draw_text"), page.texts);
    }
    // A page the menu never sets (the console can) shows the backdrop alone.
    hvl::Set(First(Obj::obj_pause), HVL_VAR("pause_screen"), 2);
    leveltest::g_draws.clear();
    Frames(1);
    EXPECT_EQ(Drawn("draw_rectangle_colour"), backdrop);
    EXPECT_TRUE(Drawn("draw_text").empty());
}

} // namespace

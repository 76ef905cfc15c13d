// The test level in the game's own data file: the play objects' sprites
// make the body stop at the wall tiles and a bullet break a crate; and the
// level's first 240 frames, with a fixed seed and a scripted input, traced
// and compared with an expected file.
#include "zindle_game.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "anim/particle_system.h"
#include "core/compiled_constants.h"
#include "game/assets.h"
#include "input_script.h"
#include "platform/backend_headless.h"
#include "platform/input_event.h"
#include "playthrough/frame_driver.h"
#include "runner/harness.h"

namespace
{

using namespace zindle;
using zindletest::ZindleGame;

constexpr int kLeftButton = 1; // the platform's numbering: 1 left, 2 right

class ZindlePlay : public ZindleGame
{
  protected:
    // The test level, after its countdown: the body may move.
    void StartPlaying()
    {
        ASSERT_TRUE(Start(Room::rm_lvl_test)) << Console().Text();
        const auto counting = [] {
            return Count(Obj::obj_zindle) == 0 || Num(Obj::obj_zindle, "countdown_mode") != 0;
        };
        for (int32_t i = 0; i < 200 && counting(); ++i) Frames(1);
        ASSERT_EQ(Num(Obj::obj_zindle, "countdown_mode"), 0);
    }
    static double Num(int32_t object, const char* name) { return hvl::Num(Var(object, name)); }
    static void SetVar(int32_t object, const char* name, double value)
    {
        Builtin("variable_instance_set", Builtin("instance_find", object, 0), hvl::String(name), value);
    }
    static void Key(uint32_t vk, bool down) { Harness_Backend().Inject(InputEvent_Key(down, vk, false)); }
    static void Button(int button, bool down)
    {
        Harness_Backend().Inject(InputEvent_Button(down, button, 10, 10));
    }
};

// The body (24 x 24 round its position) walks up from the room's middle in
// steps of 6 and stops where the next step's probe would meet the outer wall
// (row 0, pixels 0 to 31): at y 44 its box's top is the first free row.
//
// Then the gate crate opens at its 5 kills; a bullet flying into the wooden
// crate takes a hit point in its own event, and the crate's event, which runs
// after it for the same contact, plays the hit (15 left) or the break (1
// left). The broken crate leaves one courage pickup in the next Step, and
// the body collects it.
TEST_F(ZindlePlay, TheBodyStopsAtTheWallAndABulletBreaksTheCrate)
{
    StartPlaying();
    ASSERT_EQ(Num(Obj::obj_collision_zindle, "x"), 640);
    ASSERT_EQ(Num(Obj::obj_collision_zindle, "y"), 320);
    Key('W', true);
    Frames(60);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, "y"), 44);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, "bbox_top"), 32);
    Frames(5); // held against the wall: no further
    EXPECT_EQ(Num(Obj::obj_collision_zindle, "y"), 44);
    EXPECT_EQ(Num(Obj::obj_collision_zindle, "x"), 640);
    // The controller follows the body.
    EXPECT_EQ(Num(Obj::obj_zindle, "y"), 44);
    Key('W', false);

    SetVar(Obj::obj_zindle, "killscore", 5);
    Frames(1);
    ASSERT_EQ(Count(Obj::obj_crate_wooden), 1);
    ASSERT_EQ(Num(Obj::obj_crate_wooden, "x"), 960);
    SetVar(Obj::obj_zindle, "image_angle", 0);
    const struct {
        double hp, left;
        int32_t sound;
    } hits[] = {{15, 14, Snd::crate_hit}, {1, 0, Snd::crate_broken}};
    for (const auto& h : hits) {
        SCOPED_TRACE(h.hp);
        SetVar(Obj::obj_crate_wooden, "hp", h.hp);
        Builtin("instance_create_layer", 900, 480, hvl::String("Bullet"), Obj::obj_bullet);
        Take();
        Frames(2); // the bullet meets the crate in its second step
        EXPECT_EQ(Count(Obj::obj_bullet), 0);
        EXPECT_EQ(Num(Obj::obj_crate_wooden, "hp"), h.left);
        const std::string sound = "audio_play_sound " + std::to_string(h.sound) + " ";
        EXPECT_NE(Take().find(sound), std::string::npos) << Trace();
    }
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_crate_wooden), 0);
    EXPECT_EQ(Count(Obj::obj_aura_courage), 1);
    EXPECT_EQ(Num(Obj::obj_aura_courage, "x"), 960);
    // The body put just left of the pickup's box (the body's reaches 12 to
    // the right of its position, the pickup's from 6 left of its own) leaves
    // it; 4 pixels further in it collects it, and the requirement of the one
    // gate crate is met.
    EXPECT_EQ(Num(Obj::obj_zindle, "courageReq"), 1);
    SetVar(Obj::obj_collision_zindle, "y", 480);
    SetVar(Obj::obj_collision_zindle, "x", 960 - 6 - 12 - 1);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_aura_courage), 1);
    SetVar(Obj::obj_collision_zindle, "x", 960 - 6 - 12 + 4);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_aura_courage), 0);
    EXPECT_EQ(Num(Obj::obj_aura, "auraCOURAGE"), 1);
    EXPECT_EQ(Num(Obj::obj_zindle, "courageReq"), 0);
}

// The trace without the lines of the heads-up display's drawing, which come
// every frame.
std::string WithoutDrawing(const std::string& trace)
{
    std::string kept;
    for (size_t at = 0, end; at < trace.size(); at = end + 1) {
        end = trace.find('\n', at);
        const std::string line = trace.substr(at, end - at + 1);
        if (line.find(" draw_") == std::string::npos) kept += line;
    }
    return kept;
}

// The frame of the first traced line holding `what` (-1: none).
int32_t FrameOf(const std::string& trace, const std::string& what)
{
    const size_t at = trace.find(what);
    if (at == std::string::npos) return -1;
    const size_t line = trace.rfind('\n', at);
    return std::stoi(trace.substr(line == std::string::npos ? 0 : line + 1));
}

// The level objects the runtime meets by their sprites: a growing spawn-in
// vanishes under the body, a roar reaching the body takes three hearts, and
// once the requirement is met the closed teleporter (1152, 96) opens and the
// body stepping into it leaves for the next room of the order, rm_lvl_1_1.
TEST_F(ZindlePlay, TheBodyTouchesSpawnInsAndRoarsAndEntersTheOpenTeleporter)
{
    StartPlaying();
    Builtin("instance_destroy", Builtin("instance_find", Obj::obj_spawner, 0)); // only the spawn-in made here
    Builtin("instance_create_layer", 400, 200, hvl::String("Friend_Foe"), Obj::obj_rogut_spawning);
    Frames(50); // half grown
    ASSERT_EQ(Count(Obj::obj_rogut_spawning), 1);
    SetVar(Obj::obj_collision_zindle, "x", 400);
    SetVar(Obj::obj_collision_zindle, "y", 200);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_rogut_spawning), 0);
    EXPECT_EQ(Count(Obj::obj_rogut_regular), 0);

    const double hearts = Num(Obj::obj_aura, "auraHEART");
    SetVar(Obj::obj_collision_zindle, "invin", 0);
    Builtin("instance_create_layer", 400, 260, hvl::String("Bullet"), Obj::obj_soober_roar_thing);
    Frames(10); // 7.5 a step toward the controller, 60 pixels below it
    EXPECT_EQ(Count(Obj::obj_soober_roar_thing), 0);
    EXPECT_EQ(Num(Obj::obj_aura, "auraHEART"), hearts - 3);

    SetVar(Obj::obj_zindle, "courageReq", 0);
    Frames(1);
    ASSERT_EQ(Count(Obj::obj_teleporter_active), 1);
    ASSERT_EQ(Room(), "rm_lvl_test");
    SetVar(Obj::obj_collision_zindle, "x", 1152);
    SetVar(Obj::obj_collision_zindle, "y", 96);
    Frames(2);
    EXPECT_EQ(Room(), "rm_lvl_1_1");
}

// The console travels on its own layer above every layer of the level, the
// heads-up display's included, so its Draw GUI (panels, completion list,
// watch panels) comes after theirs and nothing of the game covers it.
TEST_F(ZindlePlay, TheConsoleIsDrawnOverEveryLayerOfTheLevel)
{
    StartPlaying();
    const double console = Num(Obj::obj_console, "depth");
    const double own = Num(Obj::obj_console, "layer");
    const hvl::Value layers = Builtin("layer_get_all");
    const int32_t n = static_cast<int32_t>(hvl::Num(Builtin("array_length", layers)));
    ASSERT_GT(n, 1);
    for (int32_t i = 0; i < n; ++i) {
        const hvl::Value layer = Builtin("array_get", layers, i);
        if (hvl::Num(layer) == own) continue;
        EXPECT_LT(console, hvl::Num(Builtin("layer_get_depth", layer))) << i;
    }
    EXPECT_GT(console, -16000); // inside the depths the views draw
}

// Enemies standing (paused) for 600 frames leave a trail every 10: the
// trails' particles go into the one system the game's bursts share, which
// holds the bursts of the last 16 frames at most (a trail particle lives 10
// to 16 frames, 4 to a burst), and no other system is made, neither by a
// blast's launch nor by a pickup collected.
TEST_F(ZindlePlay, TheBurstsShareOneParticleSystem)
{
    StartPlaying();
    Builtin("instance_destroy", Builtin("instance_find", Obj::obj_spawner, 0));
    SetVar(Obj::obj_pause, "pause", 1);
    const int32_t systems = ParticleSystem_Census(nullptr, nullptr);
    SetVar(Obj::obj_aura, "auraBLAST", 3);
    Builtin("instance_create_layer", 640, 320, hvl::String("Bullet"), Obj::obj_zindleblast);
    Builtin("instance_create_layer", 640, 320, hvl::String("Auras_and_Foods"), Obj::obj_aura_dash);
    Frames(1);
    EXPECT_EQ(Count(Obj::obj_aura_dash), 0);
    EXPECT_EQ(ParticleSystem_Census(nullptr, nullptr), systems + 1);
    Frames(60); // their particles gone
    for (int i = 0; i < 3; ++i)
        Builtin("instance_create_layer", 200 + 100 * i, 200, hvl::String("Friend_Foe"), Obj::obj_rogut_regular);
    int64_t most = 0;
    for (int i = 0; i < 600; ++i) {
        Frames(1);
        if (hvl::Truthy(Builtin("variable_global_exists", hvl::String("particle_bursts"))))
            most = std::max(most, Particles_Count(hvl::Int(hvl::GetGlobal(HVL_GLOBAL("particle_bursts")))));
    }
    EXPECT_EQ(ParticleSystem_Census(nullptr, nullptr), systems + 1);
    EXPECT_GE(most, 3 * 4);
    EXPECT_LE(most, 3 * 2 * 4);
}

// The test level's first 240 frames: the countdown (three beeps, the go beep,
// the level started), then a walk to the right, shots along the default aim
// (past the creature, which stands off the start row: they leave the room),
// shots aimed up and to the right at it (they make roars) and a pause and
// resume. Each event but Step and Draw, each sound and sequence asked for,
// by frame.
TEST_F(ZindlePlay, TheTestLevelsFirst240FramesTraced)
{
    // From the boot rooms once the settings holder has stepped, as a player
    // comes from the menu with the settings read.
    ASSERT_TRUE(Start()) << Console().Text();
    Frames(2);
    Builtin("room_goto", Room::rm_lvl_test);
    Builtin("random_set_seed", 75);
    const struct {
        int32_t frame;
        uint32_t key; // 0: the left mouse button
        bool down;
    } script[] = {
        {187, 'D', true}, {202, 'D', false}, {204, 0, true}, {214, hvl::vk_up, true}, {214, hvl::vk_right, true},
        {228, 0, false}, {228, hvl::vk_up, false}, {228, hvl::vk_right, false},
        {230, 'W', true}, {234, 'W', false}, {235, hvl::vk_tab, true}, {236, hvl::vk_tab, false},
        {238, hvl::vk_tab, true}, {239, hvl::vk_tab, false},
    };
    int32_t frame = 2;
    for (const auto& s : script) {
        Frames(s.frame - frame);
        frame = s.frame;
        if (s.key) Key(s.key, s.down);
        else Button(kLeftButton, s.down);
    }
    Frames(242 - frame);
    // The gate crate's requirement, drawn every frame, is left out.
    const std::string trace = WithoutDrawing(Trace());
    // Where it ended: the body after its walks, the roars the shots made.
    char end[160];
    std::snprintf(end, sizeof end, "end: body at %g %g, pause %g, roars %d, bullets %d\n",
                  Num(Obj::obj_collision_zindle, "x"), Num(Obj::obj_collision_zindle, "y"),
                  Num(Obj::obj_pause, "pause"), Count(Obj::obj_soober_roar_thing), Count(Obj::obj_bullet));
    ExpectText("lvl_test_240", trace + end);
}

// The recorded playthroughs of the test level (input scripts under
// tests/playthrough/, made into the records that -playback reads), played
// on the playthrough's clock from the program's start and traced. The win
// (the playthrough's own script) enters the open teleporter into rm_lvl_1_1;
// in the loss the player stands still until the enemies have taken the last
// heart, and the room starts again 240 frames after that contact.
TEST_F(ZindlePlay, RecordedWinAndLossOfTheTestLevelTraced)
{
    const struct {
        const char* script;
        const char* expected;
    } runs[] = {{"clear_test_level", "lvl_test_win"}, {"lose_test_level", "lvl_test_loss"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.script);
        std::ifstream in(std::string(HV_PLAYTHROUGH_DIR) + "/" + r.script + ".txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        InputScript::Script script;
        std::string error;
        ASSERT_TRUE(InputScript::Parse(text.str(), script, error)) << error;
        const std::string records = GamePath(std::string(r.script) + ".rec");
        std::FILE* out = std::fopen(records.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const bool written = InputScript::WriteRecords(script, out, error);
        std::fclose(out);
        ASSERT_TRUE(written) << error;

        playthrough::FrameDriver clock(0, nullptr);
        ASSERT_TRUE(StartPlayback(records)) << Console().Text();
        Frames(int32_t(script.frames));
        const std::string trace = WithoutDrawing(Trace());
        if (r.script == std::string("clear_test_level")) {
            EXPECT_EQ(Room(), "rm_lvl_1_1");
        } else {
            // The last heart's contact plays the death sound; 240 frames
            // later the body's alarm restarts the room, whose body is made
            // again at the end of that frame.
            const int32_t death = FrameOf(trace, " audio_play_sound 18 ");
            ASSERT_GT(death, 0) << trace;
            const size_t alarm = trace.find(" obj_collision_zindle Alarm_1");
            ASSERT_NE(alarm, std::string::npos);
            EXPECT_EQ(FrameOf(trace, " obj_collision_zindle Alarm_1"), death + 240);
            EXPECT_NE(trace.find("\n" + std::to_string(death + 240) + " obj_collision_zindle Create_0", alarm),
                      std::string::npos);
            EXPECT_EQ(Room(), "rm_lvl_test");
        }
        ExpectText(r.expected, trace);
        Stop();
    }
}

} // namespace

// The level tests' game: the manifest's objects (the play objects given a
// 16 x 16 test sprite centred on their position, the settings holder without
// events so each test fixes the settings), rooms written as room files
// (tools/zindle_data/zindle_rooms.h) in the test, the wall tile set, the
// countdown sequence with its moments, every compiled script and global
// part of the executable. Run through the headless harness with the manual
// clock; keys, mouse buttons and pads come from the headless backend, so the
// real input library answers the verbs. Sounds, particle bursts and the
// vibration envelopes requested are recorded.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/compiled.h"
#include "datafile/writer.h"
#include "game/assets.h"
#include "game_support.h"
#include "platform/backend_headless.h"

namespace leveltest {

// One audio_play_sound call: its arguments as numbers (missing ones NaN).
struct SoundCall {
    double sound, priority, loop, gain, offset, pitch;
    int32_t frame; // the frame it was asked in, counted from 0 at the room's start
};
// One particle burst: part_system_create's asset and where part_system_position
// put it, or part_particles_burst's asset and place.
struct BurstCall {
    double asset, x = 0, y = 0;
};

// One call of a drawing builtin the tests watch: its name and its arguments
// as text (numbers as %.10g).
struct DrawCall {
    std::string name;
    std::vector<std::string> args;
};

// The room files of a test game by room index; rooms not given are empty 64 x 64 rooms.
using RoomTexts = std::map<int32_t, std::string>;

// The test sprites: every sprite is a full box with its origin at its centre,
// 16 x 16 but for one of 64 x 64. The play objects have the small one.
inline constexpr int32_t kSpriteSize = 16, kTallSpriteSize = 64;
inline constexpr int32_t kSmallSprite = 0, kTallSprite = 1;

DataFile::Image BuildLevelGame(const RoomTexts& rooms, const std::vector<int32_t>& order);

// A level room for tests: `size`, the level's layers, view 0 and the given
// wall rows (one string a row of 32-pixel cells, '#' a wall on "Walls_f",
// '=' a block on "Walls_fe", 'x' a collision cell on "Walls_coll"), then the
// instance lines (placed on "Friend_Foe" in their order).
std::string LevelRoom(int32_t width, int32_t height, const std::vector<std::string>& walls,
                      const std::vector<std::string>& instances);

// A 256 x 256 room walled round (32-pixel cells), with `extra` cells
// ((column, row), '#', '=' or 'x') and the body at (128, 128), its level
// started at once, then the instance lines.
std::string WalledRoom(const std::vector<std::string>& instances = {},
                       const std::vector<std::pair<std::pair<int, int>, char>>& extra = {});

class LevelGame : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a game whose first room is `room` (then the rest of the manifest's
    // order, or only the rooms of `order`).
    void Start(const RoomTexts& rooms, int32_t first, std::vector<int32_t> order = {});
    void Start(const std::string& roomText) { Start({{zindle::Room::rm_lvl_test, roomText}}, zindle::Room::rm_lvl_test); }
    // Runs n frames, one at a time so that what they ask for knows its frame.
    void Frames(int32_t n);
    HeadlessBackend& Backend();
    // Keys or a mouse button held down or let go. The input library may see a
    // change one frame after it comes in: each runs that frame, so the next
    // frame run sees the change (and two changes of one key never meet in
    // one frame).
    void Keys(std::initializer_list<uint32_t> vks, bool down);
    void Key(uint32_t vk, bool down) { Keys({vk}, down); }
    void Button(int button, bool down);
    // A key pressed: its frame of delay, the frame that sees it pressed, then let go (a frame).
    void Tap(uint32_t vk);
    // The frames Start runs after the room has started (the input library's warm-up).
    static constexpr int32_t kStartFrames = 3;

    // A variable of the first instance of an object; a write goes to every instance.
    static hvl::Value Var(int32_t object, const VariableSlot& slot) { return hvl::GetOnId(object, slot); }
    static double Num(int32_t object, const VariableSlot& slot) { return hvl::Num(Var(object, slot)); }
    static void SetVar(int32_t object, const VariableSlot& slot, const RValue& v) { hvl::SetOnId(object, slot, v); }
    static void SetVar(int32_t object, const VariableSlot& slot, double v) { hvl::SetOnId(object, slot, v); }
    static int32_t Count(int32_t object);
    // The global object, as self of calls made from tests.
    static CInstance* G() { return gametest::Global(); }
    // instance_create_layer(x, y, layer, object): the new instance.
    static CInstance* Create(double x, double y, const char* layer, int32_t object);
    // alarm_get(0) of an instance.
    static double AlarmOf(CInstance* inst);
    // The first instance of an object.
    static CInstance* First(int32_t object);
    static int32_t CurrentRoom();
    // The vibration envelopes waiting on player 0.
    static int32_t Envelopes();
    static hvl::Value Envelope(int32_t i);

    std::vector<SoundCall> Sounds(double sound) const;
    runner_test::TempFolder m_game;
    runner_test::ConsoleCapture m_console;
    bool m_started = false;
};

// Records the calls of one more drawing builtin into g_draws until the next
// start ("gpu_set_blendmode", "draw_sprite_ext" or "draw_self").
void RecordDrawing(const char* name);

// Every call since the test began.
extern std::vector<SoundCall> g_sounds;
extern std::vector<BurstCall> g_bursts;
extern std::vector<DrawCall> g_draws;
// Sounds that audio_is_playing answers true for.
extern std::vector<double> g_playing;
// Frames run since the game started.
extern int32_t g_frame;

} // namespace leveltest

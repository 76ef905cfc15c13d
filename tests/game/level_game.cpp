// The level tests' game and its run (see level_game.h).
#include "level_game.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "anim/particle_system.h"
#include "core/builtin.h"
#include "core/script_table.h"
#include "datafile/backgrounds.h"
#include "datafile/code.h"
#include "datafile/extensions.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "datafile/sequences.h"
#include "datafile/sprites.h"
#include "platform/input_event.h"
#include "runner/harness.h"
#include "support/builtin_routine.h"
#include "world/instance.h"
#include "zindle_data_build.h"
#include "datafile/backgrounds.h"

HVL_DECLARE_SCRIPT(__input_global);

// The settings every test room starts with (placed first, before the body).
HVL_CODE(hvl_RoomCC_leveltest_settings)
{
    hvl::Set(self, HVL_VAR("settings_vol_sfx"), 0.5);
    hvl::Set(self, HVL_VAR("settings_vol_music"), 0.25);
    hvl::Set(self, HVL_VAR("settings_game_vib"), true);
    return result;
}

// A body whose level starts at once.
HVL_CODE(hvl_RoomCC_leveltest_nocountdown)
{
    hvl::Set(self, HVL_VAR("countdown"), false);
    return result;
}

namespace leveltest {

using namespace zindle;

// These lists are filled by the recorders below and read by the tests. They outlive a single test,
// so SetUp clears them; g_frame is set back by Start and advanced by Frames.
std::vector<SoundCall> g_sounds;
std::vector<BurstCall> g_bursts;
std::vector<double> g_playing;
std::vector<DrawCall> g_draws;
int32_t g_frame = 0;

namespace {

// The wall tiles as the level rooms' keys name them (0 is empty), and a tile
// set of four 32 x 32 tiles without an image: the walls collide, nothing here
// looks at them.
enum WallTile : int32_t { kTileOuter = 1, kTileBlock = 2, kTileCollision = 3, kWallTileCount = 4 };
constexpr int32_t kTileSize = 32;

// The table has an entry for every tile set index, and all but ts_walls stay empty, so the index
// used by the rooms still finds the walls. The four tiles lie in one row, 4 * 32 = 128 wide, with
// the ids 0 to 3.
void AddWallTileSet(DataFile::Writer& w)
{
    std::vector<std::optional<DataFile::BackgroundDesc>> sets(zindle::Tset::count);
    DataFile::BackgroundDesc walls;
    walls.name = "ts_walls";
    walls.hasEntry = false;
    walls.width = kTileSize * kWallTileCount;
    walls.height = kTileSize;
    walls.tileWidth = kTileSize;
    walls.tileHeight = kTileSize;
    walls.columns = kWallTileCount;
    walls.tileCount = kWallTileCount;
    for (int32_t t = 0; t < kWallTileCount; ++t) walls.tileIds.push_back(static_cast<uint32_t>(t));
    sets[zindle::Tset::ts_walls] = walls;
    DataFile::AddBgnd(w, sets);
}

// A missing argument is recorded as NaN, which equals no number, so it cannot be mistaken for a 0
// that was really passed.
double ArgNum(int argc, RValue* args, int i)
{
    if (i >= argc) return std::nan("");
    return hvl::Num(args[i]);
}

// The routines that the recorders pass calls on to. InstallRecorders fills them before it puts the
// recorders in place.
BuiltinRoutine g_playSound = nullptr, g_isPlaying = nullptr;

// Notes the first six arguments and the current frame, then runs the real builtin, so the calling
// code still gets its usual result.
void RecordPlaySound(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    g_sounds.push_back({ArgNum(argc, args, 0), ArgNum(argc, args, 1), ArgNum(argc, args, 2), ArgNum(argc, args, 3),
                        ArgNum(argc, args, 4), ArgNum(argc, args, 5), g_frame});
    g_playSound(result, self, other, argc, args);
}

// A test puts a sound in g_playing to have it reported as playing whatever the real state is; a
// sound that is not listed gets the real builtin's answer.
void AnswerIsPlaying(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    for (double s : g_playing) {
        if (argc > 0 && hvl::Num(args[0]) == s) {
            result = hvl::Bool(true);
            return;
        }
    }
    g_isPlaying(result, self, other, argc, args);
}

// The bursts are recorded, not made: the test game has no particle systems.
constexpr double kFirstBurstId = 1000;

BuiltinRoutine g_systemCreate = nullptr;

// The id handed back is 1000 plus the entry's index in g_bursts, which lets RecordBurstPosition
// find the entry again: the third entry gets 1002. RecordParticlesBurst appends to the same list,
// which leaves gaps between the ids but keeps each of them matched to its index. Nothing may
// therefore be removed from the list while a game still uses the ids.
void RecordBurst(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // Without an asset: the empty system the enemies' trails share, made for real.
    if (argc == 0) {
        g_systemCreate(result, self, other, argc, args);
        return;
    }
    g_bursts.push_back({ArgNum(argc, args, 0)});
    result = hvl::Value(kFirstBurstId + double(g_bursts.size() - 1));
}

void RecordBurstPosition(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const double id = ArgNum(argc, args, 0) - kFirstBurstId;
    // An id under 1000 gives a negative index, and a missing id gives NaN, which fails both
    // comparisons. Either way the conversion to size_t is not reached.
    if (id >= 0 && id < double(g_bursts.size())) {
        g_bursts[size_t(id)].x = ArgNum(argc, args, 1);
        g_bursts[size_t(id)].y = ArgNum(argc, args, 2);
    }
    result = hvl::Undefined();
}

// part_particles_burst(system, x, y, asset): recorded (the test game has no
// particle assets); the system must exist.
void RecordParticlesBurst(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The asset is the fourth argument here but comes first in the entry, as it does in
    // RecordBurst, so both kinds of burst read alike in a test.
    g_bursts.push_back({ArgNum(argc, args, 3), ArgNum(argc, args, 1), ArgNum(argc, args, 2)});
    EXPECT_TRUE(ParticleSystem_Exists(int32_t(ArgNum(argc, args, 0))));
    result = hvl::Undefined();
}

// The drawing builtins recorded: each call is kept, then the builtin runs.
// The first kDrawnAlways from every start, the rest when a test asks.
constexpr const char* kDrawn[] = {"draw_text",      "draw_set_colour", "draw_set_alpha", "draw_set_font",
                                  "draw_set_halign", "draw_set_valign", "draw_rectangle_colour",
                                  "draw_rectangle_color", "draw_sprite", "gpu_set_blendmode", "draw_sprite_ext",
                                  "draw_self"};
// This ties in with the order of kDrawn: the nine names through draw_sprite are recorded from
// every start, and the three after it on request. A name added among the first nine needs this
// number raised too, or draw_sprite drops out.
constexpr size_t kDrawnAlways = 9;
BuiltinRoutine g_drawRoutines[std::size(kDrawn)] = {};

// Numbers are written with up to ten significant digits and no trailing zeros, so 1.0 becomes "1"
// and 0.7 becomes "0.7", and a colour such as 12219903 keeps all its digits. Tests can then
// compare arguments as plain strings.
std::string ArgText(const RValue& v)
{
    if (RValue_Kind(&v) == RV_STRING) {
        const char* text = RValue_GetText(&v);
        return text ? text : "";
    }
    char number[64];
    std::snprintf(number, sizeof number, "%.10g", hvl::Num(v));
    return number;
}

// A builtin routine is a plain function pointer and cannot carry data of its own, so the index
// into kDrawn is a template argument. It selects both the name to record and the saved routine to
// run, and there is one function for each name.
template <size_t I>
void RecordDraw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    DrawCall call{kDrawn[I], {}};
    for (int i = 0; i < argc; ++i) call.args.push_back(ArgText(args[i]));
    g_draws.push_back(std::move(call));
    g_drawRoutines[I](result, self, other, argc, args);
}

template <size_t... I>
void ReplaceDrawing(std::index_sequence<I...>, const char* only = nullptr)
{
    const auto replace = [only](size_t i, BuiltinRoutine recorder) {
        // Without a name, the entries below kDrawnAlways are replaced; with one, the entry of that
        // name alone, wherever it stands. A name that is not in kDrawn replaces nothing.
        if (only ? std::strcmp(only, kDrawn[i]) != 0 : i >= kDrawnAlways) return;
        // The real routine has to be saved before the replacement, because the recorder calls it
        // through this table.
        g_drawRoutines[i] = testsupport::BuiltinRoutineOf(kDrawn[i]);
        Code_Function_Replace(kDrawn[i], recorder);
    };
    (replace(I, RecordDraw<I>), ...);
}

// The function table is built afresh by every game start: the recorders go in after it.
void InstallRecorders()
{
    // Each routine is fetched before its name is replaced. The recorders for part_particles_burst
    // and part_system_position do not pass the call on, so nothing is saved for those two.
    g_playSound = testsupport::BuiltinRoutineOf("audio_play_sound");
    g_isPlaying = testsupport::BuiltinRoutineOf("audio_is_playing");
    Code_Function_Replace("audio_play_sound", RecordPlaySound);
    Code_Function_Replace("audio_is_playing", AnswerIsPlaying);
    g_systemCreate = testsupport::BuiltinRoutineOf("part_system_create");
    Code_Function_Replace("part_system_create", RecordBurst);
    Code_Function_Replace("part_particles_burst", RecordParticlesBurst);
    Code_Function_Replace("part_system_position", RecordBurstPosition);
    ReplaceDrawing(std::make_index_sequence<std::size(kDrawn)>());
}

// The objects that collide or draw in the tests get the test sprite.
constexpr int32_t kTestSprite = kSmallSprite;
constexpr int32_t kSpritedObjects[] = {
    Obj::obj_aura_blast, Obj::obj_aura_charge, Obj::obj_aura_courage,     Obj::obj_aura_dash, Obj::obj_aura_fury,
    Obj::obj_aura_heart, Obj::obj_bullet,      Obj::obj_collision_zindle, Obj::obj_crate_missing,
    Obj::obj_crate_wooden, Obj::obj_dummy,     Obj::obj_soober,           Obj::obj_rogut_regular, Obj::obj_zindle,
    Obj::obj_soober_roar_thing, Obj::obj_teleporter_active, Obj::obj_teleporter_inactive, Obj::obj_zindleshield,
    Obj::obj_zindleblast, Obj::obj_rogut_spawning,
};

// Only the countdown has an entry; the other sequence indexes stay empty. At one sequence frame
// per game frame, the first beep function runs at 0, 60 and 120, the second at 179, and
// scr_beginfun at 180, which is also the length.
DataFile::SeqnLabels AddCountdown(DataFile::Writer& w)
{
    using namespace DataFile;
    std::vector<std::optional<SequenceDesc>> sequences(Seq::count);
    SequenceDesc countdown;
    countdown.name = "seq_countdown";
    countdown.playbackSpeed = 1;
    countdown.playbackSpeedType = 1; // frames per game frame
    countdown.length = 180;
    // A moment names its function as the script table does.
    const auto moment = [](float frame, const char* name) {
        return EventKeyframeDesc{frame, 1, 0, 0, {EventChannelDesc{0, {"hvl_Script_" + std::string(name)}}}};
    };
    countdown.moments = {moment(0, "seq_countdown_playbeep1_Moment"), moment(60, "seq_countdown_playbeep1_Moment"),
                         moment(120, "seq_countdown_playbeep1_Moment"), moment(179, "seq_countdown_playbeep2_Moment"),
                         moment(180, "scr_beginfun")};
    sequences[Seq::countdown] = countdown;
    return AddSeqn(w, sequences);
}

} // namespace

// Call this after Start, and again after another Start: every game start builds the function table
// afresh, and InstallRecorders puts back only the names that are always recorded.
void RecordDrawing(const char* name)
{
    ReplaceDrawing(std::make_index_sequence<std::size(kDrawn)>(), name);
}

// Makes the whole data file for one run. The rooms are parsed first, although they are added last,
// because the header needs the highest instance id they used. The tables of sprites, objects and
// rooms follow the game's own indexes, so its code finds the entries it names.
DataFile::Image BuildLevelGame(const RoomTexts& texts, const std::vector<int32_t>& order)
{
    using namespace DataFile;
    std::string error;
    std::vector<std::optional<RoomDesc>> rooms;
    // Passed on from room to room, so that the numbering continues and the header can take nextId
    // - 1 as the last id in use. With no placed instance that is 100000.
    int32_t nextId = 100001;
    for (const RoomEntry& r : kRooms) {
        RoomDesc room;
        room.name = std::string(r.name);
        room.speed = kRoomSpeed;
        const auto text = texts.find(r.index);
        // A room for which the test gave no text becomes an empty one of 64 by 64. Leaving it out
        // would shift the index of every room after it.
        EXPECT_TRUE(ZindleData::ParseRoom(text == texts.end() ? "size 64 64\n" : text->second,
                                          ZindleData::ManifestLookups(), nextId, room, error))
            << r.name << ": " << error;
        rooms.push_back(room);
    }
    Writer w;
    Gen8Desc header;
    header.lastInstanceId = uint32_t(nextId - 1); // run-time instances after the placed ones
    header.roomOrder = order;
    header.windowWidth = kWindowWidth;
    header.windowHeight = kWindowHeight;
    header.gameSpeed = float(kRoomSpeed);
    AddGen8(w, header);
    std::vector<std::optional<SpriteDesc>> sprites;
    for (int32_t i = 0; i < Spr::count; ++i) {
        // Each sprite is a filled square with its origin in the middle. A size of 32, for example,
        // gives a box from 0 to 31 and an origin of 16, so an instance at x covers x - 16 to x +
        // 15.
        const int32_t size = i == kTallSprite ? kTallSpriteSize : kSpriteSize;
        SpriteDesc s;
        s.name = "spr_" + std::to_string(i);
        s.width = s.height = size;
        s.left = s.top = 0;
        s.right = s.bottom = size - 1;
        s.xOrigin = s.yOrigin = size / 2;
        s.frames = {Label{}};
        s.masks = {SpriteMaskBits(size, size, [](int, int) { return true; })};
        sprites.push_back(s);
    }
    AddSprt(w, sprites);
    AddWallTileSet(w);
    AddCountdown(w);
    AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    auto objects = ZindleData::ObjectRecords(kObjects, error);
    EXPECT_TRUE(objects) << error;
    // This has to come before AddObjt writes the records, as do the two changes to obj_settings
    // below.
    for (int32_t o : kSpritedObjects) (*objects)[o]->sprite = kTestSprite;
    // Each test room places its own settings holder (restarts included).
    (*objects)[Obj::obj_settings]->events.clear();
    (*objects)[Obj::obj_settings]->persistent = false;
    AddObjt(w, *objects);
    AddExtn(w, {ProcessLibraryPackage()});
    AddRoom(w, rooms);
    return w.Build();
}

// Writes a room in the text form that ParseRoom reads: size, view, the instance layers, then three
// tile layers made from the one wall map. The strings in instances become the rest of an
// "instance" line as they are, and all of them go on the Friend_Foe layer, after the settings
// holder.
std::string LevelRoom(int32_t width, int32_t height, const std::vector<std::string>& walls,
                      const std::vector<std::string>& instances)
{
    std::string text = "size " + std::to_string(width) + " " + std::to_string(height) + "\n";
    text += "view 0 0 640 320 0 0 1280 640\n";
    // Depth grows by 50 with each layer: UI is at -400, Friend_Foe at -150 and Spiri at -50. The
    // wall layers carry on from there with 0, 50 and 100.
    int32_t depth = -400;
    for (const char* layer : {"UI", "Sequence", "Shield", "Player", "Bullet", "Friend_Foe", "Auras_and_Foods", "Spiri"}) {
        text += std::string("layer ") + layer + " " + std::to_string(depth) + " instances\n";
        depth += 50;
        if (std::string(layer) != "Friend_Foe") continue;
        text += "instance obj_settings 0 0 precode hvl_RoomCC_leveltest_settings\n";
        for (const std::string& line : instances) text += "instance " + line + "\n";
    }
    const struct {
        const char* name;
        char cell;
        int tile;
    } layers[] = {{"Walls_f", '#', kTileOuter},
                  {"Walls_fe", '=', kTileBlock},
                  {"Walls_coll", 'x', kTileCollision}};
    for (const auto& layer : layers) {
        text += std::string("layer ") + layer.name + " " + std::to_string(depth) + " tiles ts_walls\n";
        text += std::string("key ") + layer.cell + " " + std::to_string(layer.tile) + "\n";
        depth += 50;
        // Every layer gets the full map but keeps only its own character. The row "#=x#" becomes
        // "#..#" for Walls_f, ".=.." for Walls_fe and "..x." for Walls_coll.
        for (const std::string& row : walls) {
            std::string cells = row;
            for (char& c : cells)
                if (c != layer.cell) c = '.';
            text += "row " + cells + "\n";
        }
    }
    return text;
}

// A closed room of 8 by 8 tiles, 256 on a side, with free space from 32 to 224 and the body in the
// centre. The body's line comes before the test's own instances, and its precode turns the
// countdown off.
std::string WalledRoom(const std::vector<std::string>& instances,
                       const std::vector<std::pair<std::pair<int, int>, char>>& extra)
{
    std::vector<std::string> rows = {"########", "#......#", "#......#", "#......#",
                                     "#......#", "#......#", "#......#", "########"};
    // A cell is given as column, then row, while the map is indexed by row first. Both must be 0
    // to 7, since the indexing does not check them. The pair {3, 1} with '=' turns the second row
    // into "#..=...#".
    for (const auto& [cell, c] : extra) rows[size_t(cell.second)][size_t(cell.first)] = c;
    std::vector<std::string> lines = {"obj_collision_zindle 128 128 precode hvl_RoomCC_leveltest_nocountdown"};
    lines.insert(lines.end(), instances.begin(), instances.end());
    return LevelRoom(256, 256, rows, lines);
}

CInstance* LevelGame::Create(double x, double y, const char* layer, int32_t object)
{
    const hvl::Value id = hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_create_layer"), x, y, hvl::String(layer), object);
    return Instance_FindById(hvl::Int(id));
}

// Reads alarm 0. The instance itself is passed as self, because the builtin reads the alarm of the
// instance it is called on.
double LevelGame::AlarmOf(CInstance* inst) { return hvl::Num(hvl::CallBuiltin(inst, inst, HVL_FUNC("alarm_get"), 0)); }

CInstance* LevelGame::First(int32_t object)
{
    return Instance_FindById(hvl::Int(hvl::CallBuiltin(G(), G(), HVL_FUNC("instance_find"), object, 0)));
}

void LevelGame::SetUp()
{
    // HV_LEVELTEST_ECHO=1 shows the game's console while it is captured.
    if (std::getenv("HV_LEVELTEST_ECHO"))
        g_ConsoleSettings.outputCallback = [](const char* text) { std::fputs(text, stderr); };
    g_sounds.clear();
    g_bursts.clear();
    g_playing.clear();
    g_draws.clear();
}

void LevelGame::TearDown()
{
    if (m_started) Harness_Stop();
    m_started = false;
}

void LevelGame::Frames(int32_t n)
{
    // The number goes up after the frame has run, so a sound played in the first frame after a
    // start is recorded with frame 0. A failed ASSERT leaves this function only, and the calling
    // test goes on unless it checks for the failure.
    for (int32_t i = 0; i < n; ++i, ++g_frame) ASSERT_EQ(Harness_RunFrames(1), 1) << m_console.Text();
}

void LevelGame::Start(const RoomTexts& rooms, int32_t first, std::vector<int32_t> order)
{
    // The default order puts first at the front and then the others as kRoomOrder has them,
    // without listing it twice: 0, 1, 2 with first 2 becomes 2, 0, 1. When the caller gives an
    // order, it is used as it is and first has no effect.
    if (order.empty()) {
        order = {first};
        for (int32_t r : kRoomOrder)
            if (r != first) order.push_back(r);
    }
    g_frame = 0;
    const std::string file = m_game / "level.win";
    ASSERT_TRUE(BuildLevelGame(rooms, order).Save(file));
    ASSERT_TRUE(Harness_Start(file.c_str())) << m_console.Text();
    // Set as soon as the harness runs, so that TearDown stops it even if a later step fails.
    m_started = true;
    // Calls made while the harness was starting are not in the lists; recording begins here.
    InstallRecorders();
    // The input library gives the keyboard to player 0 once a bound key is
    // down: "shield" (E, nothing without fury) held two frames, then let go.
    Backend().Inject(InputEvent_Key(true, 'E', false));
    Frames(2);
    Key('E', false);
    Frames(1);
}

HeadlessBackend& LevelGame::Backend() { return Harness_Backend(); }

void LevelGame::Keys(std::initializer_list<uint32_t> vks, bool down)
{
    // All the events go in before the one frame runs, so the game sees the keys change together.
    for (uint32_t vk : vks) Backend().Inject(InputEvent_Key(down, vk, false));
    Frames(1);
}

void LevelGame::Button(int button, bool down)
{
    Backend().Inject(InputEvent_Button(down, button, 10, 10));
    Frames(1);
}

void LevelGame::Tap(uint32_t vk)
{
    // The frame between press and release keeps the two apart, so the game gets a frame in which
    // the key is down.
    Key(vk, true);
    Frames(1);
    Key(vk, false);
}


int32_t LevelGame::Count(int32_t object)
{
    return hvl::Int(hvl::CallBuiltin(gametest::Global(), gametest::Global(), HVL_FUNC("instance_number"), object));
}

int32_t LevelGame::CurrentRoom() { return hvl::Int(hvl::Get(gametest::Global(), HVL_VAR("room"))); }

namespace {

// Reads the input library's own state: the struct that __input_global returns, its players, and
// the vibration list of player 0, the one Start gives the keyboard to. A change to these member
// names in the library has to be followed here.
hvl::Value Vibrations()
{
    CInstance* g = gametest::Global();
    const hvl::Value players = hvl::GetOn(hvl::Call(hvl_Script___input_global, g, g), HVL_VAR("__players"));
    return hvl::GetOn(hvl::Index(players, 0), HVL_VAR("__vibration_event_array"));
}

} // namespace

int32_t LevelGame::Envelopes() { return hvl::Length(Vibrations()); }

// The index must be below Envelopes(). The list is fetched anew on each call, so an index kept
// across frames may mean another envelope.
hvl::Value LevelGame::Envelope(int32_t i) { return hvl::Index(Vibrations(), i); }

// Keeps the order in which the sounds were played and returns copies, so the result stays valid
// while the game goes on recording.
std::vector<SoundCall> LevelGame::Sounds(double sound) const
{
    std::vector<SoundCall> out;
    for (const SoundCall& s : g_sounds)
        if (s.sound == sound) out.push_back(s);
    return out;
}

} // namespace leveltest

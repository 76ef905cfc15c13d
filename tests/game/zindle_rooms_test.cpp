// The room files' reader: a room with every kind of layer comes out as the
// data file's room records, and every broken line stops with its number; the
// game's level rooms as their files lay them out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/compiled.h"
#include "game/assets.h"
#include "zindle_data_build.h"
#include "zindle_rooms.h"

namespace {

using ZindleData::ParseRoom;
using ZindleData::RoomLookups;

// A name's position in its list is the index it resolves to, and an unlisted name gives -1. So
// obj_b, seq_b and fn_inst are 1, while obj_a, spr_a, ts_walls and fn_room are 0. The numbers
// expected in the tests below depend on this order.
RoomLookups TestLookups()
{
    const auto table = [](std::initializer_list<std::string_view> names) {
        // The closure owns its strings, because the list behind `names` lives only as long as the
        // call to `table`, while the lookup is used long after it.
        std::vector<std::string> copy(names.begin(), names.end());
        return [copy](std::string_view name) {
            for (size_t i = 0; i < copy.size(); ++i)
                if (copy[i] == name) return static_cast<int32_t>(i);
            return -1;
        };
    };
    RoomLookups l;
    l.object = table({"obj_a", "obj_b"});
    l.sprite = table({"spr_a"});
    l.sequence = table({"seq_a", "seq_b"});
    l.tileset = table({"ts_walls"});
    l.function = table({"fn_room", "fn_inst"});
    return l;
}

TEST(ZindleRooms, EveryKindOfLayerBecomesItsRecord)
{
    // The names are chosen so that a swapped or defaulted lookup shows: the view, the second
    // instance and the sequence use entry 1 of their tables, and the room's function uses entry 0,
    // which must not be mistaken for "none".
    const char* text = R"(# a test room
size 320 160
colour 102030
persistent
creation fn_room
view 0 0 320 160 0 0 640 320 follow obj_b 40 30
layer Back 100 background 00FF00 sprite spr_a htiled
layer Walls 50 tiles ts_walls
key # 1
key = 2
row #..=
row ##==
layer Things 0 instances
instance obj_a 10 20
instance obj_b 30 40 code fn_inst scale 2 -1 angle 90
layer Art -10 assets
sprite spr_a 5 6
sequence seq_b 7 8
)";
    DataFile::RoomDesc room;
    std::string error;
    int32_t nextId = 100;
    ASSERT_TRUE(ParseRoom(text, TestLookups(), nextId, room, error)) << error;
    EXPECT_EQ(room.width, 320);
    EXPECT_EQ(room.height, 160);
    EXPECT_EQ(room.colour, 0x302010u); // blue in the high byte
    EXPECT_TRUE(room.persistent);
    EXPECT_EQ(room.creationCode, 0);
    ASSERT_EQ(room.views.size(), 1u);
    EXPECT_EQ(room.views[0].object, 1);
    EXPECT_EQ(room.views[0].portWidth, 640);
    EXPECT_EQ(room.views[0].borderY, 30);
    EXPECT_EQ(room.flags & 1u, 1u);
    ASSERT_EQ(room.layers.size(), 4u);
    EXPECT_EQ(room.layers[0].type, 1);
    // The layer's colour gains FF in the top byte, which the room's own colour does not have. Pure
    // green reads the same in either byte order, so only the room's colour above shows that red
    // and blue change places.
    EXPECT_EQ(room.layers[0].background.colour, 0xFF00FF00u);
    EXPECT_EQ(room.layers[0].background.sprite, 0);
    EXPECT_TRUE(room.layers[0].background.htiled);
    EXPECT_EQ(room.layers[1].type, 4);
    // The tile layer takes its size from its rows, four characters by two lines, and not from the
    // room's 320 x 160.
    EXPECT_EQ(room.layers[1].tilemap.width, 4);
    EXPECT_EQ(room.layers[1].tilemap.height, 2);
    // Cells run row by row from the top left, with '.' as 0 without needing a key: "#..=" gives 1,
    // 0, 0, 2 and "##==" gives 1, 1, 2, 2.
    EXPECT_EQ(room.layers[1].tilemap.encoded, DataFile::Tilemap_Encode({1, 0, 0, 2, 1, 1, 2, 2}));
    ASSERT_EQ(room.instances.size(), 2u);
    // The layer lists instance ids, not positions in room.instances. They are handed out from
    // nextId in file order, starting at the 100 passed in.
    EXPECT_EQ(room.layers[2].instances, (std::vector<int32_t>{100, 101}));
    // The counter is left one past the last id used, so a caller that passes it on to another room
    // gets ids that don't repeat.
    EXPECT_EQ(nextId, 102);
    EXPECT_EQ(room.instances[1].object, 1);
    EXPECT_EQ(room.instances[1].creationCode, 1);
    EXPECT_EQ(room.instances[1].scaleY, -1.0f);
    EXPECT_EQ(room.instances[1].angle, 90.0f);
    ASSERT_EQ(room.layers[3].sprites.size(), 1u);
    ASSERT_EQ(room.layers[3].sequences.size(), 1u);
    EXPECT_EQ(room.layers[3].sequences[0].sequence, 1);
    EXPECT_EQ(room.layers[3].depth, -10);
}

TEST(ZindleRooms, BrokenLinesStopWithTheirNumber)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Most cases break one line after a valid start, so the number must be that line's, counted
    // from 1. Three behave less plainly: a missing size has no line to name, a tile layer without
    // rows is reported at the next layer's line, and an option lacking its values, such as "scale
    // 1", is reported as unknown. '.' can't be given a key because it already means an empty cell.
    const Case cases[] = {
        {"", "no size line"},
        {"size 10", "line 1: size W H"},
        {"size 10 x", "line 1: not a whole number: x"},
        {"size 0 10", "line 1: room size out of range"},
        {"size 99999 10", "line 1: room size out of range"},
        {"size 10 10\ncolour 12345", "line 2: colour RRGGBB"},
        {"size 10 10\nwhat 1", "line 2: unknown directive what"},
        {"size 10 10\ninstance obj_a 1 2", "line 2: instance outside an instance layer"},
        {"size 10 10\nlayer L 0 instances\ninstance obj_z 1 2", "line 3: no object named obj_z"},
        {"size 10 10\nlayer L 0 instances\ninstance obj_a 1 2 code fn_none", "line 3: no compiled function named fn_none"},
        {"size 10 10\nlayer L 0 instances\ninstance obj_a 1 2 scale 1", "line 3: unknown instance option scale"},
        {"size 10 10\nlayer L 0 instances\nlayer L 1 instances", "line 3: a second layer named L"},
        {"size 10 10\nlayer L 0 tiles ts_none", "line 2: no tile set named ts_none"},
        {"size 10 10\nlayer L 0 tiles ts_walls\nlayer M 0 instances", "line 3: tile layer L has no rows"},
        {"size 10 10\nlayer L 0 tiles ts_walls\nrow #", "line 3: no key for '#'"},
        {"size 10 10\nlayer L 0 tiles ts_walls\nrow ..\nrow ...", "line 4: rows of different lengths"},
        {"size 10 10\nrow ..", "line 2: row outside a tile layer"},
        {"size 10 10\nlayer L 0 tiles ts_walls\nkey . 1", "line 3: key C TILE"},
        {"size 10 10\nlayer L 0 tiles ts_walls\nkey # 600000", "line 3: tile index out of range"},
        {"size 10 10\nlayer L 0 assets\nsequence seq_z 1 2", "line 3: no sequence named seq_z"},
        {"size 10 10\nview 0 0 0 10 0 0 10 10", "line 2: empty view"},
        {"size 10 10\nview 0 0 10 10 0 0 10 10 track obj_a 1 1", "line 2: expected follow"},
        {"size 10 10\nlayer L 0 background 000000 sprite", "line 2: unknown background option sprite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Room, error and id counter are made afresh for each case, so nothing left by one failed
        // parse can reach the next.
        DataFile::RoomDesc room;
        std::string error;
        int32_t nextId = 1;
        EXPECT_FALSE(ParseRoom(c.text, TestLookups(), nextId, room, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ZindleRooms, ATileLayerPastItsBoundIsRefused)
{
    std::string text = "size 10 10\nlayer L 0 tiles ts_walls\nkey # 1\n";
    const std::string row = "row " + std::string(4096, '#') + "\n";
    for (int i = 0; i < 300; ++i) text += row;
    DataFile::RoomDesc room;
    std::string error;
    int32_t nextId = 1;
    EXPECT_FALSE(ParseRoom(text, TestLookups(), nextId, room, error));
    EXPECT_EQ(error, "line 260: tile layer too large");
}

} // namespace

namespace {

using namespace zindle;

// The four level rooms as the game's data holds them: the size, view 0, the
// layers in their order, the placed instances in creation order with the
// per-instance settings numbered by it, and every placed instance on a free
// cell.
TEST(ZindleRooms, TheLevelRoomsAreLaidOutForPlay)
{
    struct Level {
        int32_t room;
        std::vector<int32_t> objects; // placed, in creation order
        // This counts from the start of the whole list, the shared objects included: 3 covers just
        // those, and 5 in rm_lvl_1_3 adds its two extra crates.
        int32_t settings;             // the first ones with per-instance settings
    };
    // These come first in every level, before its own objects. The body must stay at index 1,
    // where the check of the start's surroundings picks it up.
    const std::vector<int32_t> common = {Obj::obj_spawner, Obj::obj_collision_zindle, Obj::obj_crate_missing};
    const Level levels[] = {
        {Room::rm_lvl_1_1, {Obj::obj_teleporter_inactive, Obj::obj_fullscreen}, 3},
        {Room::rm_lvl_1_2, {Obj::obj_teleporter_inactive, Obj::obj_fullscreen}, 3},
        {Room::rm_lvl_1_3,
         {Obj::obj_crate_missing, Obj::obj_crate_missing, Obj::obj_teleporter_inactive, Obj::obj_soober, Obj::obj_fullscreen},
         5},
        {Room::rm_lvl_test,
         {Obj::obj_teleporter_inactive, Obj::obj_dummy, Obj::obj_soober, Obj::obj_fullscreen},
         3},
    };
    // The order runs from the nearest layer to the farthest. The three wall layers must stay last,
    // from index 8 on, since the loop below treats those as tile layers.
    const std::vector<std::string> layers = {"UI",     "Sequence",        "Shield", "Player",  "Bullet",   "Friend_Foe",
                                             "Auras_and_Foods", "Spiri", "Walls_f", "Walls_fe", "Walls_coll"};
    for (const Level& level : levels) {
        const std::string name(kRooms[level.room].name);
        SCOPED_TRACE(name);
        // A file that can't be opened leaves the text empty, which the parser refuses for want of
        // a size line, so a missing room fails at the ASSERT below.
        std::ifstream in(ZindleData::kSourceDataDir + "/rooms/" + name + ".txt");
        std::stringstream text;
        text << in.rdbuf();
        DataFile::RoomDesc room;
        std::string error;
        int32_t nextId = 1;
        ASSERT_TRUE(ZindleData::ParseRoom(text.str(), ZindleData::ManifestLookups(), nextId, room, error)) << error;
        EXPECT_EQ(room.width, kLevelWidth);
        EXPECT_EQ(room.height, kLevelHeight);
        ASSERT_FALSE(room.views.empty());
        EXPECT_TRUE(room.views[0].visible);
        EXPECT_EQ(room.views[0].width, 640);
        EXPECT_EQ(room.views[0].height, 320);
        EXPECT_EQ(room.views[0].portWidth, kWindowWidth);
        EXPECT_EQ(room.views[0].portHeight, kWindowHeight);
        ASSERT_EQ(room.layers.size(), layers.size());
        for (size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(room.layers[i].name, layers[i]);
            // Depth must rise strictly from layer to layer; two layers sharing a depth fail too.
            if (i > 0) {
                EXPECT_GT(room.layers[i].depth, room.layers[i - 1].depth) << layers[i];
            }
            if (i < 8) continue;
            EXPECT_EQ(room.layers[i].type, 4);
            EXPECT_EQ(room.layers[i].tilemap.tileset, Tset::ts_walls);
            EXPECT_EQ(room.layers[i].tilemap.width, kLevelWidth / 32);
            EXPECT_EQ(room.layers[i].tilemap.height, kLevelHeight / 32);
        }
        std::vector<int32_t> objects = common;
        objects.insert(objects.end(), level.objects.begin(), level.objects.end());
        ASSERT_EQ(room.instances.size(), objects.size());
        for (size_t n = 0; n < objects.size(); ++n) {
            EXPECT_EQ(room.instances[n].object, objects[n]) << n;
            // The number in the function's name is the instance's place in creation order, from 0.
            // Inserting an instance ahead of others therefore shifts the names that the later ones
            // need.
            const std::string settings = "hvl_RoomCC_" + name + "_" + std::to_string(n) + "_PreCreate";
            EXPECT_EQ(room.instances[n].preCreationCode,
                      int32_t(n) < level.settings ? hvl::CodeIndexOf(settings.c_str()) : -1)
                << n;
        }
        // The walls' cells from the rows of the three tile layers.
        std::vector<std::string> cells;
        // The cells come from the file's text, so no tile data has to be decoded. The rows of all
        // three layers end up in one list, one layer after the other.
        std::istringstream lines(text.str());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("row ", 0) == 0) cells.push_back(line.substr(4));
        // The lookup below finds a layer's rows by a fixed offset, so the total must be exact
        // before anything is indexed.
        ASSERT_EQ(cells.size(), size_t(3 * kLevelHeight / 32));
        // Takes a position in pixels inside the room and reports a wall if any of the three layers
        // has something other than '.' there. For example, (640, 320) is column 20 of row 10 in
        // each layer.
        const auto wall = [&](int32_t x, int32_t y) {
            for (int32_t l = 0; l < 3; ++l)
                if (cells[size_t(l * kLevelHeight / 32 + y / 32)][size_t(x / 32)] != '.') return true;
            return false;
        };
        // The last instance is left out; in all four lists it is obj_fullscreen. Only the cell
        // under an instance's position is tested, not the area its sprite covers.
        for (size_t n = 0; n + 1 < room.instances.size(); ++n)
            EXPECT_FALSE(wall(room.instances[n].x, room.instances[n].y)) << n;
        // The start has room to walk every way.
        const DataFile::RoomInstanceDesc& body = room.instances[1];
        // Tests a block of five by five cells centred on the body's, two cells out each way. A
        // start at (640, 320) needs columns 18 to 22 of rows 8 to 12 free. The start must lie at
        // least 64 pixels inside the room for these lookups to stay within the rows.
        for (int32_t dx = -64; dx <= 64; dx += 32)
            for (int32_t dy = -64; dy <= 64; dy += 32) EXPECT_FALSE(wall(body.x + dx, body.y + dy)) << dx << "," << dy;
    }
}

} // namespace

// The tilemap builtins: creation (and the refused sizes), lookups that take
// only tilemaps and live elements of the target room, cells by cell and by
// room position with the tile set's bounds and the masks, resizing, the tile
// cell word taken apart and put together, the global mask, and the
// registered argument counts.
#include "layer_builtin_fixture.h"

#include "world/tilemap_builtins.h"

using namespace layertest;

namespace
{

// Drives the tilemap script functions by name and compares what each call leaves in its Outcome:
// the return value, the console text and the raised error, which are three separate ways of
// reporting failure. MakeMap builds the map most tests start from, and its element id is then
// handed to later calls as a plain number. Steps inside a test build on each other, because the
// map, its layer and the tile set keep what earlier calls wrote, so their order matters.
class TilemapBuiltinTest : public LayerBuiltinTest
{
  protected:
    // A 10 x 5 map at (32, 0) on the Middle layer, moved to (8, 0); its element id.
    int32_t MakeMap(double width = 10, double height = 5, double tileset = 0)
    {
        // The layer offset adds to the map's own x, so the left edge lies at 32 + 8 = 40 in the
        // room. With 16-pixel tiles the default ten columns end at 200 and the five rows at 80,
        // and the pixel rows of the tests rely on these edges.
        middle->x = 8;
        Outcome o = Call("layer_tilemap_create", {std::string("Middle"), 32.0, 0.0, tileset, width, height});
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(RValue_Kind(&o.value), RV_REF);
        EXPECT_EQ(RValue_RefTag(&o.value), REFKIND_TILEMAP);
        return o.RefIndex();
    }
};

} // namespace

TEST_F(TilemapBuiltinTest, CreationRefusesNegativeAndHugeSizes)
{
    // Sampled before the refused calls, so that a record taken from the pool and not given back
    // would show as a lower count afterwards.
    const int32_t free = LayerPool_FreeCount(LAYER_ELEMENT_TILEMAP);
    // Both large sizes would pass a check made on a 32-bit product: 100000 x 100000 wraps to
    // 1410065408, and 2147483647 squared wraps to 1. They are refused only if the cell count is
    // worked out in a wider type or bounded beforehand.
    struct Row {
        const char* what;
        double width, height;
    } rows[] = {
        {"negative width", -1, 5},
        {"negative height", 5, -3},
        {"too many cells", 100000, 100000},
        {"largest int32 square", 2147483647.0, 2147483647.0},
    };
    for (const Row& row : rows) {
        Outcome o = Call("layer_tilemap_create", {std::string("Middle"), 0.0, 0.0, 0.0, row.width, row.height});
        EXPECT_NE(o.error.find("layer_tilemap_create() - invalid tilemap size"), std::string::npos) << row.what;
        EXPECT_EQ(o.RefIndex(), -1) << row.what;
    }
    EXPECT_EQ(LayerPool_FreeCount(LAYER_ELEMENT_TILEMAP), free); // nothing was taken
    EXPECT_EQ(middle->elements.count, 0);
    // The size 1 x 1 is valid, so only the layer name can make this call fail.
    EXPECT_EQ(Call("layer_tilemap_create", {std::string("absent"), 0.0, 0.0, 0.0, 1.0, 1.0}).error,
              "layer_tilemap_create() - could not find specified layer in current room\n");

    const double m = MakeMap();
    // 1000000000 x 5 also passes 32 bits. The width read next must still be 10, so the refusal has
    // to come before the map is changed.
    EXPECT_EQ(Call("tilemap_set_width", {m, 1e9}).error, "tilemap_set_width() - invalid tilemap size 1000000000 x 5");
    EXPECT_EQ(Call("tilemap_get_width", {m}).Number(), 10);
}

TEST_F(TilemapBuiltinTest, CellsOutsideTheMapAnswerTheFailureValues)
{
    const double m = MakeMap();
    // The rows run in order on one map, and some read what an earlier one wrote: the word with
    // index 99 comes back from cell (0, 0), and the 7 set by pixel comes back from cell (9, 4).
    // The setters take the id, the word, then the column and row or the room position. Index 99 is
    // accepted with the mirror bit set, while 100 is refused.
    struct Row {
        const char* name;
        std::vector<Arg> args;
        double result;
        const char* console;
    } rows[] = {
        {"tilemap_get", {m, 10.0, 0.0}, -1, ""},
        {"tilemap_get", {m, 0.0, -1.0}, -1, ""},
        {"tilemap_get", {m, 9.0, 4.0}, 0, ""},
        {"tilemap_set", {m, 3.0, 10.0, 0.0}, 0, ""},
        {"tilemap_set", {m, 3.0, 0.0, 5.0}, 0, ""},
        {"tilemap_set", {m, 100.0, 0.0, 0.0}, 0, "tilemap_set() - tile index outside tile set size\n"},
        {"tilemap_set", {m, double(0x10000000 | 99), 0.0, 0.0}, 1, ""},
        {"tilemap_get", {m, 0.0, 0.0}, double(0x10000000 | 99), ""},
        {"tilemap_get_at_pixel", {m, 39.9, 0.0}, -1, ""},
        {"tilemap_set_at_pixel", {m, 1.0, 200.0, 0.0}, 0, ""},
        {"tilemap_set_at_pixel", {m, 7.0, 199.9, 79.9}, 1, ""},
        {"tilemap_get", {m, 9.0, 4.0}, 7, ""},
        {"tilemap_set_at_pixel", {m, 100.0, 40.0, 0.0}, 0, "tilemap_set_at_pixel() - tile index outside tile set count\n"},
        {"tilemap_get_cell_x_at_pixel", {m, 40.0, 0.0}, 0, ""},
        {"tilemap_get_cell_x_at_pixel", {m, 55.9, 0.0}, 0, ""},
        {"tilemap_get_cell_x_at_pixel", {m, 56.0, 0.0}, 1, ""},
        {"tilemap_get_cell_x_at_pixel", {m, 39.9, 0.0}, -1, ""},
        {"tilemap_get_cell_x_at_pixel", {m, 199.9, 0.0}, 9, ""},
        {"tilemap_get_cell_x_at_pixel", {m, 200.0, 0.0}, -1, ""},
        {"tilemap_get_cell_y_at_pixel", {m, 40.0, 80.0}, -1, ""},
        {"tilemap_get_cell_y_at_pixel", {m, 40.0, 79.0}, 4, ""},
    };
    // A position becomes a cell by taking off the origin and dividing by the tile size. 199.9
    // gives 159.9 / 16, column 9, and 200 gives column 10, which is outside. 39.9 gives a small
    // negative value that must answer -1; plain truncation toward zero would make it column 0.
    for (const Row& row : rows) {
        Outcome o = Call(row.name, row.args);
        EXPECT_EQ(o.Number(), row.result) << row.name;
        EXPECT_EQ(o.console, row.console) << row.name;
        EXPECT_EQ(o.error, "") << row.name;
    }
    // The tilemap's mask lets a larger index through.
    Call("tilemap_set_mask", {m, double(0x3F)});
    // 100 & 0x3F is 36, which is below the limit of 100.
    EXPECT_EQ(Call("tilemap_set", {m, 100.0, 0.0, 0.0}).Number(), 1);
    EXPECT_EQ(Call("tilemap_get_mask", {m}).Number(), 0x3F);
    // A word with bit 31 reads back unsigned.
    EXPECT_EQ(Call("tilemap_set", {m, -2147483648.0 + 5, 1.0, 0.0}).Number(), 1);
    // The word is 0x80000005; read as signed it would be -2147483643. The map's mask is still 0x3F
    // here, so this also shows that the getter returns the stored word without masking it.
    EXPECT_EQ(Call("tilemap_get", {m, 1.0, 0.0}).Number(), 2147483653.0);
    // Without a tile set the cell setter takes any word, the pixel setter refuses.
    Call("tilemap_tileset", {m, 1.0});
    EXPECT_EQ(Call("tilemap_set", {m, 5000.0, 2.0, 0.0}).Number(), 1);
    // A room position can't be turned into a cell without the tile size, which comes from the tile
    // set, so this is an error and not a quiet 0.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {m, 1.0, 40.0, 0.0}).error,
              "tilemap_set_at_pixel() - could not find tileset for this map\n");
    EXPECT_EQ(Call("tilemap_get_tile_width", {m}).error,
              "tilemap_get_tile_width() - could not find tileset for this map");
    Call("tilemap_tileset", {m, 0.0});
    EXPECT_EQ(Call("tilemap_get_tile_height", {m}).Number(), 16);
}

// A map whose extent in pixels passes 2^31 (4096 columns of 2^20 pixels)
// still finds the cell under a position: the extent is not cut to 32 bits.
TEST_F(TilemapBuiltinTest, AMapWiderThanAnIntegerStillFindsItsCells)
{
    const double m = MakeMap(4096, 1);
    CBackground* set = Background_Get(0);
    const int32_t tileWidth = set->tileWidth;
    // 4096 columns of 2^20 pixels make exactly 2^32, which cut to 32 bits is 0, and every position
    // would then seem to lie outside the map.
    set->tileWidth = 1 << 20;
    // The half tile aims at the middle of column 5, far from either edge, so rounding of such
    // large coordinates can't move it to a neighbour.
    EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {m, 40.0 + 5.5 * 1048576, 0.0}).Number(), 5);
    EXPECT_EQ(Call("tilemap_set_at_pixel", {m, 3.0, 40.0 + 4095.5 * 1048576, 0.0}).Number(), 1);
    EXPECT_EQ(Call("tilemap_get", {m, 4095.0, 0.0}).Number(), 3);
    // The expectations above don't end the test when they fail, so the width is put back in that
    // case too.
    set->tileWidth = tileWidth;
}

// A map of no cells whose cells still lie in the data file (as one read from
// room data): decoding gives no cells, so tilemap_get reports the corrupted
// element from the first call on, as for a map made without cells.
TEST_F(TilemapBuiltinTest, AnEncodedMapOfNoCellsIsCorruptedFromTheFirstRead)
{
    const double m = MakeMap(0, 0);
    auto* t = static_cast<CTilemapElement*>(CLayerManager::GetElementFromID(room, int32_t(m)));
    // An assertion that ends the test, since the next lines write through the pointer.
    ASSERT_NE(t, nullptr);
    static const uint8_t kEncoded[4] = {0, 0, 0, 0};
    // The bytes are static because the map still points at them after the test body returns.
    t->encoded = kEncoded;
    t->encodedBytes = sizeof kEncoded;
    // The second call finds whatever state the first one's decoding left, and must report the same
    // error.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Call("tilemap_get", {m, 0.0, 0.0}).error, "tilemap_get() - tilemap element corrupted") << i;
}

TEST_F(TilemapBuiltinTest, WrongKindsDestroyedElementsAndOtherRoomsAreMissing)
{
    const double m = MakeMap();
    auto* sprite = LayerElement_TakeAs<CSpriteElement>(LAYER_ELEMENT_SPRITE);
    const double s = CLayerManager::AddElementToLayer(room, top, sprite, false);
    struct Row {
        const char* what;
        double id;
    } rows[] = {{"a sprite element", s}, {"no element", 12345}};
    for (const Row& row : rows) {
        EXPECT_EQ(Call("tilemap_get_width", {row.id}).Number(), -1) << row.what;
        EXPECT_EQ(Call("tilemap_get", {row.id, 0.0, 0.0}).console, "tilemap_get() - couldn't find specified tilemap\n")
            << row.what;
        EXPECT_EQ(Call("tilemap_set", {row.id, 1.0, 0.0, 0.0}).Number(), 0) << row.what;
        // The sprite does lie on this layer, so for that row the answer 0 comes from its kind and
        // not from the layer.
        EXPECT_EQ(Call("layer_tilemap_exists", {std::string("top"), row.id}).Number(), 0) << row.what;
    }
    EXPECT_EQ(Call("layer_tilemap_exists", {std::string("middle"), m}).Number(), 1);
    // A tilemap reference is accepted where an id is.
    EXPECT_EQ(Call("tilemap_get_height", {Ref{REFKIND_TILEMAP, int32_t(m)}}).Number(), 5);
    EXPECT_EQ(Call("layer_tilemap_get_id", {std::string("middle")}).RefIndex(), int32_t(m));

    // Another room as target: the tilemap of the current room is not found.
    Room_ResizeList(2);
    Room_SetTemplate(1, new CRoom(), "rm_other");
    Call("layer_set_target_room", {1.0});
    // The map still exists in the current room under the same id; only the room being searched has
    // changed.
    EXPECT_EQ(Call("tilemap_get_width", {m}).Number(), -1);
    Call("layer_reset_target_room", {});

    // Destroyed: the id answers like a missing one, also after the record is reused.
    Call("layer_tilemap_destroy", {m});
    EXPECT_EQ(Call("tilemap_get_width", {m}).Number(), -1);
    const double again = MakeMap(3, 3);
    // A new id for the new map is what keeps the old id from reaching it, even if both used the
    // same record.
    EXPECT_NE(again, m);
    EXPECT_EQ(Call("tilemap_get_width", {m}).Number(), -1);
    EXPECT_EQ(Call("tilemap_get_width", {again}).Number(), 3);
    // The destroyer takes any kind.
    Call("layer_tilemap_destroy", {s});
    EXPECT_EQ(CLayerManager::GetElementFromID(room, int32_t(s)), nullptr);
}

TEST_F(TilemapBuiltinTest, ResizeKeepsTheOverlapAndEmptyMapsReport)
{
    const double m = MakeMap();
    Call("tilemap_set", {m, 4.0, 0.0, 0.0});
    Call("tilemap_set", {m, 9.0, 1.0, 0.0});
    // A width of 0 is raised to 1, so column 0 with its 4 survives and column 1 with its 9 is cut
    // off.
    Call("tilemap_set_width", {m, 0.0});
    EXPECT_EQ(Call("tilemap_get_width", {m}).Number(), 1);
    EXPECT_EQ(Call("tilemap_get", {m, 0.0, 0.0}).Number(), 4);
    Call("tilemap_set_height", {m, 8.0});
    EXPECT_EQ(Call("tilemap_get_height", {m}).Number(), 8);
    EXPECT_EQ(Call("tilemap_get", {m, 0.0, 7.0}).Number(), 0);
    // A negative size is a size below 1 as well.
    Outcome negative = Call("tilemap_set_height", {m, -3.0});
    EXPECT_EQ(negative.error, "");
    // Creation refuses a negative size, but resizing raises it to 1 without an error.
    EXPECT_EQ(Call("tilemap_get_height", {m}).Number(), 1);
    EXPECT_EQ(Call("tilemap_get", {m, 0.0, 0.0}).Number(), 4);
    Call("tilemap_set_height", {m, 8.0});
    Call("tilemap_clear", {m, 6.0});
    EXPECT_EQ(Call("tilemap_get", {m, 0.0, 7.0}).Number(), 6);

    // Creation accepts 0 x 0 and gives a map without cells. On it the setter only prints to the
    // console, while the getter and the clear raise errors.
    const double e = MakeMap(0, 0);
    EXPECT_EQ(Call("tilemap_set", {e, 1.0, 0.0, 0.0}).console, "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    EXPECT_EQ(Call("tilemap_get", {e, 0.0, 0.0}).error, "tilemap_get() - tilemap element corrupted");
    EXPECT_EQ(Call("tilemap_clear", {e, 0.0}).error, "tilemap_clear() - tilemap element corrupted");
    Call("tilemap_set_width", {e, 4.0});
    // Setting only the width also lifts the height from 0 to 1, so the map gains four cells, all
    // 0.
    EXPECT_EQ(Call("tilemap_get_height", {e}).Number(), 1);
    EXPECT_EQ(Call("tilemap_get", {e, 3.0, 0.0}).Number(), 0);

    struct Row {
        const char* getter;
        double expected;
    } fields[] = {{"tilemap_get_x", 32}, {"tilemap_get_y", 0}, {"tilemap_get_tileset", 0},
                  {"tilemap_get_frame", 0}, {"tilemap_get_mask", 2147483647.0}, {"tilemap_get_tile_width", 16}};
    // The x read back is the map's own 32, without the layer's 8. The default mask 2147483647 is
    // 0x7FFFFFFF, every bit but 31.
    for (const Row& row : fields) EXPECT_EQ(Call(row.getter, {m}).Number(), row.expected) << row.getter;
    Call("tilemap_x", {m, 3.5});
    EXPECT_EQ(Call("tilemap_get_x", {m}).Number(), 3.5);
    EXPECT_EQ(Call("tilemap_get_frame", {9999.0}).console, "tilemap_get_frame() - couldn't find specified tilemap\n");
}

TEST_F(TilemapBuiltinTest, TileWordsTakeApartAndPutTogether)
{
    struct Row {
        const char* name;
        std::vector<Arg> args;
        double result;
    } rows[] = {
        {"tile_set_index", {double(0x30000005), 7.0}, double(0x30000007)},
        {"tile_set_index", {0.0, double(0x80001)}, double(0x80001)},
        {"tile_set_empty", {double(0x30000005)}, double(0x30000000)},
        {"tile_set_empty", {-2147483648.0 + 5}, -2147483648.0},
        {"tile_get_empty", {double(0x10000000)}, 1},
        {"tile_get_empty", {3.0}, 0},
        {"tile_get_index", {double(0x70000123)}, 0x123},
        {"tile_get_mirror", {double(0x10000000)}, 1},
        {"tile_get_flip", {double(0x10000000)}, 0},
        {"tile_get_flip", {double(0x20000000)}, 1},
        {"tile_get_rotate", {double(0x40000001)}, 1},
        {"tile_set_flip", {5.0, 0.5}, 5},
        {"tile_set_flip", {5.0, 0.6}, double(5 | 0x20000000)},
        {"tile_set_mirror", {5.0, 1.0}, double(5 | 0x10000000)},
        {"tile_set_rotate", {double(0x40000005), 0.0}, 5},
        {"tile_set_rotate", {5.0, 1.0}, double(0x40000005)},
    };
    // Changing the index leaves the orientation bits alone: 0x30000005 with index 7 becomes
    // 0x30000007. A flag argument counts as set above 0.5, so 0.5 leaves the word at 5 and 0.6
    // adds the flip bit. Words with bit 31 stay negative here, unlike those read by tilemap_get.
    for (const Row& row : rows) EXPECT_EQ(Call(row.name, row.args).Number(), row.result) << row.name;
    // These texts are compared whole, so the differing prefix and the line end on the last one are
    // part of what is expected.
    EXPECT_EQ(Call("tile_get_index", {}).error, "tilemap_tile_get_index() - wrong number of arguments");
    EXPECT_EQ(Call("tile_set_index", {1.0}).error, "tile_set_index() - wrong number of arguments");
    EXPECT_EQ(Call("tilemap_set", {1.0}).error, "tilemap_set() - wrong number of arguments\n");

    EXPECT_EQ(Call("tilemap_get_global_mask", {}).Number(), 2147483647.0);
    Call("tilemap_set_global_mask", {-1.0});
    // -1 is stored as all 32 bits set and read back unsigned.
    EXPECT_EQ(Call("tilemap_get_global_mask", {}).Number(), 4294967295.0);
}

TEST_F(TilemapBuiltinTest, EveryTilemapNameIsRegisteredWithItsCount)
{
    struct Row {
        const char* name;
        int argc;
    } rows[] = {
        {"layer_tilemap_get_id", 1}, {"layer_tilemap_exists", 2}, {"layer_tilemap_create", 6},
        {"layer_tilemap_destroy", 1}, {"tilemap_tileset", 2},     {"tilemap_x", 2},
        {"tilemap_y", 2},            {"tilemap_set", 4},          {"tilemap_set_at_pixel", 4},
        {"tilemap_get_tileset", 1},  {"tilemap_get_tile_width", 1}, {"tilemap_get_tile_height", 1},
        {"tilemap_get_width", 1},    {"tilemap_get_height", 1},   {"tilemap_set_width", 2},
        {"tilemap_set_height", 2},   {"tilemap_get_x", 1},        {"tilemap_get_y", 1},
        {"tilemap_get", 3},          {"tilemap_get_at_pixel", 3}, {"tilemap_get_cell_x_at_pixel", 3},
        {"tilemap_get_cell_y_at_pixel", 3}, {"tilemap_clear", 2}, {"tilemap_set_global_mask", 1},
        {"tilemap_get_global_mask", 0}, {"tilemap_set_mask", 2},  {"tilemap_get_mask", 1},
        {"tilemap_get_frame", 1},    {"tile_set_empty", 1},       {"tile_set_index", 2},
        {"tile_set_flip", 2},        {"tile_set_mirror", 2},      {"tile_set_rotate", 2},
        {"tile_get_empty", 1},       {"tile_get_index", 1},       {"tile_get_flip", 1},
        {"tile_get_mirror", 1},      {"tile_get_rotate", 1},
    };
    // The count covers every script argument including the id, so tilemap_set has 4: id, word,
    // column and row.
    for (const Row& row : rows) EXPECT_EQ(RegisteredArgc(row.name), row.argc) << row.name;
}

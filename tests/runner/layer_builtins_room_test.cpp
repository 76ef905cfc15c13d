// The layer builtins on a room built with the data-file writer and loaded:
// aimed at the room's record (the room is not running), tilemap cells are
// decoded from the data file on first use and edited in the record, and
// background, sprite and layer settings read back as the ROOM chunk gave them.
#include "datafile/backgrounds.h"
#include "room_fixture.h"
#include "world/background.h"
#include "world/layer_builtin_fixture.h"
#include "support/builtin_routine.h"

using namespace DataFile;

namespace
{

class LayerBuiltinsRoomTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        g_pCompiledCode = hvl::Descriptor();
        testsupport::RegisterOnce("layer_get_id", &Layers_RegisterBuiltins);
    }
    void TearDown() override
    {
        g_LayerTargetRoom = -1;
        Room_FreeAll();
        Background_FreeAll();
        CCameraManager::FreeAll();
        g_pCompiledCode = nullptr;
        LoaderTest::TearDown();
    }
};

RoomDesc BuiltinRoom()
{
    RoomDesc r;
    r.name = "rm_builtins";
    r.recordVersion = 2;
    RoomLayerDesc back;
    back.name = "Background";
    back.id = 21;
    back.type = 1;
    back.depth = 400;
    back.hspeed = 1.5f;
    back.background.sprite = 3;
    back.background.htiled = true;
    RoomLayerDesc assets;
    assets.name = "Assets";
    assets.id = 22;
    assets.type = 3;
    assets.depth = 200;
    RoomSpriteDesc s;
    s.name = "spr_one";
    s.sprite = 4;
    s.imageIndex = 2;
    assets.sprites = {s};
    RoomLayerDesc tiles;
    tiles.name = "Tiles";
    tiles.id = 23;
    tiles.type = 4;
    tiles.depth = 300;
    tiles.tilemap.tileset = 0;
    tiles.tilemap.width = 5;
    tiles.tilemap.height = 1;
    tiles.tilemap.encoded = Tilemap_Encode({1, 1, 1, 1, 2});
    r.layers = {back, assets, tiles};
    return r;
}

} // namespace

TEST_F(LayerBuiltinsRoomTest, BuiltinsAimedAtALoadedRoomRecord)
{
    using layertest::Call;
    Writer w;
    AddGen8(w, Gen8Desc{});
    BackgroundDesc tileset;
    tileset.name = "ts_cells";
    tileset.width = 32;
    tileset.height = 16;
    tileset.framesPerTile = 1;
    tileset.tileCount = 3;
    tileset.tileIds = {0, 1, 2};
    AddBgnd(w, {tileset});
    AddRoom(w, {BuiltinRoom()});
    const Image image = w.Build();
    ASSERT_TRUE(Load(image));
    ASSERT_EQ(Room_Current(), nullptr);
    Call("layer_set_target_room", {0.0});

    // The tilemap: decoded on first use, then edited in the record.
    layertest::Outcome map = Call("layer_tilemap_get_id", {std::string("tiles")});
    ASSERT_EQ(RValue_Kind(&map.value), RV_REF);
    const double m = map.RefIndex();
    const std::vector<uint8_t> before(GameData_Block(), GameData_Block() + GameData_Size());
    struct Row {
        const char* name;
        std::vector<layertest::Arg> args;
        double result;
    } rows[] = {
        {"tilemap_get_width", {m}, 5},
        {"tilemap_get", {m, 0.0, 0.0}, 1},
        {"tilemap_get", {m, 4.0, 0.0}, 2},
        {"tilemap_set", {m, 2.0, 1.0, 0.0}, 1},
        {"tilemap_get", {m, 1.0, 0.0}, 2},
        {"tilemap_set", {m, 3.0, 1.0, 0.0}, 0}, // the tile set has 3 tiles
        {"layer_get_hspeed", {std::string("background")}, 1.5},
        {"layer_get_depth", {std::string("assets")}, 200},
        {"layer_background_get_sprite", {Call("layer_background_get_id", {std::string("Background")}).Number()}, 3},
        {"layer_background_get_htiled", {Call("layer_background_get_id", {std::string("Background")}).Number()}, 1},
        {"layer_sprite_get_index",
         {Call("layer_sprite_get_id", {std::string("assets"), std::string("SPR_ONE")}).Number()},
         2},
    };
    for (const Row& row : rows) EXPECT_EQ(Call(row.name, row.args).Number(), row.result) << row.name;
    // The loaded data file is untouched.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), GameData_Block()));
    // Every element of the assets layer is listed.
    layertest::Outcome all = Call("layer_get_all_elements", {std::string("assets")});
    ASSERT_EQ(RValue_Kind(&all.value), RV_ARRAY);
    EXPECT_EQ(all.value.arr->Length(), 1);
}

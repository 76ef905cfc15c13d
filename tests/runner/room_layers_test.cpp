// Layers, backgrounds and views from test-built ROOM and BGND chunks: every
// layer type with its elements and effect parameters, tilemap cells, view
// lists longer than eight, damaged counts that fail the load with the chunk's
// name, and room start building the live copy (instances in their layers,
// elements realised, view cameras cloned and following their targets).
#include <cmath>
#include <cstring>
#include <string>


#include "core/error.h"
#include "datafile/backgrounds.h"
#include "datafile/damage.h"
#include "room_fixture.h"
#include "runner/frame_step.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "runner_test_support.h"
#include "world/background.h"
#include "world/camera.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/view_ports.h"

using namespace DataFile;
using namespace roomtest;

namespace
{

// Every layer type once, with what each must become.
RoomDesc LayeredRoom()
{
    // The loader tests below share this room and patch or check it by position, so values, ids and
    // layer order here are tied to their expectations.
    RoomDesc r;
    r.name = "rm_layers";
    r.recordVersion = 2;
    RoomLayerDesc back;
    back.name = "Background";
    back.id = 11;
    back.type = 1;
    back.depth = 400;
    back.hspeed = 1.5f;
    back.background.sprite = 3;
    back.background.htiled = true;
    // The top byte is the opacity and the lower three are the blend colour, so the loaded element
    // has alpha 128/255 and blend 0xFF0000.
    back.background.colour = 0x80FF0000;
    RoomLayerDesc assets;
    assets.name = "Assets";
    assets.id = 12;
    assets.type = 3;
    assets.depth = 200;
    RoomTileDesc t1, t2;
    t1.x = 1;
    t2.x = 2;
    // Split like the background colour: the element's blend must come out as 0x123456, without the
    // 0x40 on top.
    t2.colour = 0x40123456;
    assets.tiles = {t1, t2};
    RoomSpriteDesc s;
    s.name = "spr_one";
    s.sprite = 4;
    s.imageIndex = 2;
    assets.sprites = {s};
    RoomSequenceDesc q;
    q.name = "seq_one";
    assets.sequences = {q};
    RoomParticleDesc p;
    p.name = "ps_one";
    assets.particles = {p};
    RoomTextDesc t;
    t.name = "txt_one";
    t.text = "hello";
    t.wrap = true;
    assets.texts = {t};
    RoomLayerDesc tiles;
    tiles.name = "Tiles";
    tiles.id = 13;
    tiles.type = 4;
    tiles.depth = 300;
    tiles.tilemap.tileset = 0;
    tiles.tilemap.width = 5;
    tiles.tilemap.height = 1;
    // A control byte with the high bit set is a run: its low bits plus one give the repeat count
    // of the next cell, so 0x83 means 3 + 1 = 4 copies. With the high bit clear it counts literal
    // cells that follow, so 0x01 takes one. Together they fill the 5 by 1 map.
    tiles.tilemap.encoded = {0x83, 5, 0, 0, 0, 0x01, 7, 0, 0, 0}; // four 5s, then a 7
    RoomLayerDesc fx;
    fx.name = "Fx";
    fx.id = 14;
    fx.type = 6;
    fx.depth = 0;
    fx.effectType = "_filter_tint";
    // The leading number is the value's kind: 0 a number, 1 a colour, 2 a texture. The repeated
    // g_A tests that values join under one name, and g_Plain has a colour kind without the "#"
    // prefix.
    fx.params = {{1, "g_Tint", "#FF0000FF"},
                 {0, "g_A", "1.5"},
                 {0, "g_A", "2"},
                 {2, "g_Image", "picture.png"},
                 {1, "g_Plain", "FF0000FF"}};
    // A copy of the Tiles layer, so it also sits at depth 300 and still carries encoded cells. Its
    // tileset of -1 alone must keep the map element from being made.
    RoomLayerDesc noMap = tiles;
    noMap.name = "NoMap";
    noMap.id = 15;
    noMap.tilemap.tileset = -1;
    RoomLayerDesc odd;
    odd.name = "hud_gui_layer_top";
    odd.id = 16;
    odd.type = 5;
    // Other tests reach into this list by index: 1 is the assets layer, 2 the tile map and 3 the
    // effect. Reordering or inserting layers would aim their damage at the wrong record.
    r.layers = {back, assets, tiles, fx, noMap, odd};
    return r;
}

// Builds three slots: a version 2 tile set, an empty slot that must still keep its index, and a
// version 1 record whose tile-set fields are not loaded.
std::vector<std::optional<BackgroundDesc>> Backgrounds()
{
    BackgroundDesc tileset;
    tileset.name = "ts_ground";
    tileset.width = 32;
    tileset.height = 16;
    tileset.framesPerTile = 2;
    tileset.tileCount = 3;
    tileset.frameTime = 100000;
    // Ids are stored tile by tile, framesPerTile in a row, so 3 tiles of 2 frames need 6 entries.
    // Frame 1 of tile 1 is at 1 * 2 + 1 = 3, which holds 11.
    tileset.tileIds = {0, 10, 1, 11, 2, 12};
    BackgroundDesc old;
    old.name = "bg_old";
    old.version = 1;
    old.preload = true;
    return {tileset, std::nullopt, old};
}

// Fixture for the tests that load an image and inspect the room templates and backgrounds. The
// static helpers patch a built image in place, so a test can damage one field and leave the rest
// of the layout as it was.
class RoomLayersTest : public LoaderTest
{
  protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so it surrounds everything this
        // class adds.
        LoaderTest::SetUp();
        g_pCompiledCode = hvl::Descriptor();
    }
    void TearDown() override
    {
        // Rooms, backgrounds and cameras are held in stores that outlive a test object, so they
        // are emptied here; otherwise one test's counts and ids would show up in the next.
        Room_FreeAll();
        Background_FreeAll();
        CCameraManager::FreeAll();
        g_pCompiledCode = nullptr;
        LoaderTest::TearDown();
    }
    // The file offset a list field of the image points at.
    static uint32_t ListAt(const Image& image, Label field)
    {
        uint32_t at;
        // Copied byte by byte because an address inside the image need not be aligned for a
        // uint32_t.
        std::memcpy(&at, &image.bytes[image.AddressOf(field)], 4);
        return at;
    }
    // Overwrites four bytes without moving anything, so offsets elsewhere in the image stay valid.
    // The caller must pass a position with four bytes left after it.
    static void Put(Image& image, uint32_t at, uint32_t value) { std::memcpy(&image.bytes[at], &value, 4); }
};

// Lists the element kinds from head to tail, which makes the order within a layer comparable in
// one expectation. The layer must not be null.
std::vector<int32_t> Kinds(const CLayer* layer)
{
    std::vector<int32_t> kinds;
    for (const CLayerElement* e = layer->elements.head; e; e = e->next) kinds.push_back(e->kind);
    return kinds;
}

} // namespace

// Loads the shared room with the backgrounds and checks the template the loader leaves behind,
// before any room start has made a live copy.
TEST_F(RoomLayersTest, EveryLayerTypeAndTheBackgroundsLoad)
{
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddBgnd(w, Backgrounds());
    AddRoom(w, {LayeredRoom()});
    ASSERT_TRUE(Load(w.Build())) << Error();

    // Backgrounds: the tile-set fields from version 2, none from version 1.
    ASSERT_EQ(Background_Count(), 3);
    EXPECT_STREQ(Background_Name(0), "ts_ground");
    // The empty slot counts towards the three and answers with a placeholder name, so later
    // backgrounds keep the indices the data gave them.
    EXPECT_STREQ(Background_Name(1), "<undefined>");
    const CBackground* ts = Background_Get(0);
    EXPECT_EQ(ts->width, 32);
    EXPECT_EQ(ts->height, 16);
    EXPECT_EQ(ts->framesPerTile, 2);
    EXPECT_EQ(ts->frameTime, 100000);
    EXPECT_EQ(Background_TileId(ts, 1, 1), 11u);
    EXPECT_TRUE(Background_Get(2)->preload);
    EXPECT_EQ(Background_Get(2)->tileCount, 0);

    CRoom* r = Room_Data(0);
    ASSERT_NE(r, nullptr);
    // Ascending depth.
    std::vector<int32_t> depths;
    for (const CLayer* l = r->layers.head; l; l = l->next) depths.push_back(l->depth);
    // Six layers give six depths: the effect and the type 5 layer share 0, the two tile map layers
    // share 300. The room declares them in another order, so the load has to sort.
    EXPECT_EQ(depths, (std::vector<int32_t>{0, 0, 200, 300, 300, 400}));

    const CLayer* back = CLayerManager::GetLayerFromID(r, 11);
    ASSERT_EQ(back->elements.count, 1);
    // The casts in this test are unchecked; they rely on the layer's type having produced the
    // expected element class.
    const auto* b = static_cast<const CBackgroundElement*>(back->elements.head);
    EXPECT_EQ(b->data->blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(b->data->alpha, 128.0f / 255.0f);
    EXPECT_EQ(b->data->spriteIndex, 3);
    EXPECT_TRUE(b->data->htiled);
    EXPECT_EQ(back->hspeed, 1.5f);

    // Each element goes in front of the earlier ones.
    const CLayer* assets = CLayerManager::GetLayerFromName(r, "ASSETS");
    // The loader adds tiles, sprites, sequences, particle systems and texts in that order, and
    // each goes to the head, so the list reads backwards from the load order. The lookup by
    // "ASSETS" also shows that layer names match without regard to case.
    EXPECT_EQ(Kinds(assets), (std::vector<int32_t>{LAYER_ELEMENT_TEXT, LAYER_ELEMENT_PARTICLE_SYSTEM,
                                                   LAYER_ELEMENT_SEQUENCE, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE,
                                                   LAYER_ELEMENT_TILE}));
    const auto* text = static_cast<const CTextElement*>(assets->elements.head);
    EXPECT_STREQ(text->text, "hello");
    EXPECT_STREQ(text->name, "txt_one");
    EXPECT_TRUE(text->wrap);
    // Counting from the tail: the first tile is last, the second tile is before it, and the sprite
    // before that.
    const auto* sprite = static_cast<const CSpriteElement*>(assets->elements.tail->previous->previous);
    EXPECT_EQ(sprite->spriteIndex, 4);
    EXPECT_EQ(sprite->headPosition, 2);
    const auto* secondTile = static_cast<const CTileElement*>(assets->elements.tail->previous);
    EXPECT_EQ(secondTile->x, 2);
    EXPECT_EQ(secondTile->blend, 0x123456u);
    // Loading only describes the elements. They are realised in the live copy that a room start
    // makes, so the template must show none realised.
    for (const CLayerElement* e = assets->elements.head; e; e = e->next) EXPECT_FALSE(e->realised);

    // Cells stay encoded until asked for.
    auto* map = static_cast<CTilemapElement*>(CLayerManager::GetLayerFromID(r, 13)->elements.head);
    ASSERT_NE(map, nullptr);
    // This has to be checked before the next call, because asking for the cells is what decodes
    // them.
    EXPECT_EQ(map->cells, nullptr);
    const uint32_t* cells = CTilemapElement_Cells(map);
    EXPECT_EQ(std::vector<uint32_t>(cells, cells + 5), (std::vector<uint32_t>{5, 5, 5, 5, 7}));
    EXPECT_EQ(map->mask, TILE_DEFAULT_MASK);
    EXPECT_EQ(CLayerManager::GetLayerFromID(r, 15)->elements.count, 0); // tileset -1
    const CLayer* odd = CLayerManager::GetLayerFromID(r, 16);
    EXPECT_EQ(odd->elements.count, 0); // type 5
    EXPECT_EQ(odd->kind, LAYER_KIND_GUI);

    // Effect parameters: textures skipped, equal names joined, a colour only with "#".
    const LayerEffectInfo* info = CLayerManager::GetLayerFromID(r, 14)->effectInfo;
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->type, "_filter_tint");
    EXPECT_FALSE(info->singleLayer);
    // Five entries become three parameters: the two g_A values share one and g_Image is left out.
    ASSERT_EQ(info->count, 3);
    const auto* tint = static_cast<const float*>(info->params[0].values);
    EXPECT_STREQ(info->params[0].name, "g_Tint");
    ASSERT_EQ(info->params[0].count, 4);
    // Each pair of hex digits becomes one component, with FF giving 1 and 00 giving 0.
    EXPECT_EQ(std::vector<float>(tint, tint + 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_STREQ(info->params[1].name, "g_A");
    ASSERT_EQ(info->params[1].count, 2);
    // Joined values keep the file's order, so 1.5 is at index 0 and 2 at index 1.
    EXPECT_EQ(static_cast<const float*>(info->params[1].values)[1], 2.0f);
    // Without "#" the colour is not read: four zeros.
    ASSERT_EQ(info->params[2].count, 4);
    EXPECT_EQ(static_cast<const float*>(info->params[2].values)[0], 0.0f);
}

// Each row loads a room of its own with a single effect parameter. Rows with an error text expect
// the load to throw, the others expect the converted number.
TEST_F(RoomLayersTest, ANumberParameterIsReadAsATypedArgumentsText)
{
    // Digit-led texts (with or without a minus sign) convert as a typed
    // argument's text does; any other raises the typed argument's error.
    const struct {
        const char* text;
        float value;
        // An empty string marks a row that must load; value is not looked at when this is set.
        const char* error;
    } rows[] = {{"-0.25", -0.25f, ""}, {"1e2", 100.0f, ""}, {"0x10", 16.0f, ""},
                {".5", 0, "argument 1 incorrect type (string) expecting a Number (VVGF)"},
                {"x1", 0, "argument 1 incorrect type (string) expecting a Number (VVGF)"}};
    for (const auto& row : rows) {
        RoomLayerDesc fx;
        fx.name = "Fx";
        fx.id = 1;
        fx.type = 6;
        fx.effectType = "_filter_tint";
        fx.params = {{0, "g_A", row.text}};
        RoomDesc room;
        room.name = "rm_fx";
        room.recordVersion = 2;
        room.layers = {fx};
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddRoom(w, {room});
        if (*row.error) {
            // If nothing is thrown the message stays empty, the search below finds nothing and the
            // row fails, so a silent success cannot pass.
            std::string message;
            try {
                Load(w.Build());
            } catch (const VVHVLException& e) {
                message = e.Message();
            }
            EXPECT_NE(message.find(row.error), std::string::npos) << row.text << ": " << message;
            // The load did not finish, so there is no effect to inspect for this row.
            continue;
        }
        const bool loaded = Load(w.Build());
        ASSERT_TRUE(loaded) << row.text << ": " << Error();
        const LayerEffectInfo* info = CLayerManager::GetLayerFromID(Room_Data(0), 1)->effectInfo;
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->count, 1);
        // Exact comparison works because -0.25, 100 and 16 all have exact float representations.
        EXPECT_EQ(static_cast<const float*>(info->params[0].values)[0], row.value) << row.text;
    }
}

// Runs decode until the map's cells are produced; a count that does not
// match is reported with both counts and the difference, and nothing is
// written past the map.
TEST_F(RoomLayersTest, TilemapCellsDecodeAndReportASizeMismatch)
{
    const struct {
        std::vector<uint8_t> encoded;
        int64_t count;
        std::vector<uint32_t> cells;
        const char* line; // "" when the counts match
    } rows[] = {
        {{0x83, 5, 0, 0, 0, 0x01, 7, 0, 0, 0}, 5, {5, 5, 5, 5, 7}, ""},
        {{0x00, 0x02, 1, 0, 0, 0, 2, 0, 0, 0}, 2, {1, 2}, ""}, // a control byte of 0 adds nothing
        {{0x84, 9, 0, 0, 0}, 3, {9, 9, 9}, "size mismatch got 5 expected 3 - sz=-2\n"},
        {{0x01, 4, 0, 0, 0}, 3, {4, 0, 0}, "size mismatch got 1 expected 3 - sz=2\n"},
    };
    for (const auto& row : rows) {
        // A new capture for each row keeps one row's message from being counted in the next.
        runner_test::ConsoleCapture console;
        // The buffer starts with a marker value and has one cell more than the map. The extra cell
        // reveals a write past the end, and the marker inside the map reveals cells the decoder
        // left untouched.
        std::vector<uint32_t> out(static_cast<size_t>(row.count) + 1, 0xDEADBEEF);
        Tilemap_DecodeCells(row.encoded.data(), static_cast<uint32_t>(row.encoded.size()), out.data(), row.count);
        // When the data is too short the remaining cells must be zeroed: a single 4 for three
        // cells gives 4, 0, 0, where untouched cells would still hold the marker.
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + row.count), row.cells);
        EXPECT_EQ(out.back(), 0xDEADBEEFu); // nothing past the map
        // The difference is expected minus got, so 5 cells for a map of 3 print -2 and 1 cell
        // prints 2. With matching counts the output must be empty.
        EXPECT_EQ(console.Text(), row.line);
    }
}

// A parameter name holds one kind of value: a texture given under the name of
// a number parameter (or the other way round) is left out, so the values stay
// all numbers or all texts.
TEST_F(RoomLayersTest, AParameterNameKeepsTheKindItFirstHad)
{
    RoomLayerDesc fx;
    fx.name = "Fx";
    fx.id = 1;
    fx.type = 6;
    fx.effectType = "_filter_tint";
    // The first entry under a name decides. g_A starts as a number, so its texture is dropped; g_T
    // starts as a texture, so its colour is dropped.
    fx.params = {{0, "g_A", "2"}, {2, "g_A", "image"}, {2, "g_T", "image"}, {1, "g_T", "#FF0000FF"}};
    RoomDesc room;
    room.name = "rm_fx";
    room.recordVersion = 2;
    room.layers = {fx};
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddRoom(w, {room});
    ASSERT_TRUE(Load(w.Build())) << Error();
    const LayerEffectInfo* info = CLayerManager::GetLayerFromID(Room_Data(0), 1)->effectInfo;
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->count, 2);
    // The loaded type uses other numbers than the kind in the file: a kind 0 number becomes type
    // 1, and a kind 2 texture becomes type 4.
    EXPECT_EQ(info->params[0].type, 1);
    ASSERT_EQ(info->params[0].count, 1);
    EXPECT_EQ(static_cast<const float*>(info->params[0].values)[0], 2.0f);
    EXPECT_EQ(info->params[1].type, 4);
    ASSERT_EQ(info->params[1].count, 1);
    // The values pointer is untyped: it holds floats for type 1 and string pointers for type 4, so
    // the cast has to follow the type checked above.
    EXPECT_STREQ(static_cast<char* const*>(info->params[1].values)[0], "image");
}

TEST_F(RoomLayersTest, ViewListsPastEightReadEightAndLogTheRest)
{
    // The capture must exist before the load, since that is when the message is written.
    runner_test::ConsoleCapture console;
    Writer w;
    AddGen8(w, Gen8Desc{});
    RoomDesc r;
    r.name = "rm_many_views";
    for (int32_t i = 0; i < 11; ++i) {
        RoomViewDesc v;
        // Each view's x equals its index, so a view read from the wrong record would be noticed.
        v.x = i;
        r.views.push_back(v);
    }
    AddRoom(w, {r});
    ASSERT_TRUE(Load(w.Build())) << Error();
    const CRoom* room = Room_Data(0);
    EXPECT_EQ(room->views[7].x, 7);
    ASSERT_NE(CCameraManager::GetCamera(room->views[7].cameraId), nullptr);
    // The template's views already have cameras after the load, placed where the view record says.
    EXPECT_EQ(CCameraManager::GetCamera(room->views[7].cameraId)->viewX, 7);
    EXPECT_TRUE(console.Has("lists 11 views; only the first 8 are read")) << console.Text();
}

// Each row breaks one count, size or offset in an otherwise valid image. The load must then return
// false with the right chunk named, instead of reading or allocating by the broken value.
TEST_F(RoomLayersTest, DamagedCountsFailTheLoadWithTheChunksName)
{
    struct Row {
        const char* what;
        const char* chunk;
        // Runs on the finished image, because a label has an address only once the image is built.
        // Rows take both label sets and use the one they need.
        std::function<void(Image&, const RoomLabels&, const BgndLabels&)> damage;
    } rows[] = {
        {"a layer count past the end", "ROOM",
         [](Image& i, const RoomLabels& l, const BgndLabels&) { Put(i, ListAt(i, l.records[0].Plus(88)), 0x3FFFFFFF); }},
        {"an effect parameter count past the end", "ROOM",
         [](Image& i, const RoomLabels& l, const BgndLabels&) { Put(i, i.AddressOf(l.layers[0][3].Plus(44)), 0x10000000); }},
        {"a tile list count past the end", "ROOM",
         [](Image& i, const RoomLabels& l, const BgndLabels&) { Put(i, ListAt(i, l.typeData[0][1]), 0x20000000); }},
        {"more tilemap cells than the file", "ROOM",
         [](Image& i, const RoomLabels& l, const BgndLabels&) {
             // Both size fields are raised together so that their product is about 2^62.
             // Multiplied in 32 bits it would wrap round to 1 and look like a tiny map, so the
             // check needs wider arithmetic.
             Put(i, i.AddressOf(l.typeData[0][2].Plus(4)), 0x7FFFFFFF);
             Put(i, i.AddressOf(l.typeData[0][2].Plus(8)), 0x7FFFFFFF);
         }},
        {"tilemap runs past the end", "ROOM",
         [](Image& i, const RoomLabels& l, const BgndLabels&) { Put(i, i.AddressOf(l.typeData[0][2].Plus(4)), 40000); }},
        {"a negative tilemap size", "ROOM",
         [](Image& i, const RoomLabels& l, const BgndLabels&) { Put(i, i.AddressOf(l.typeData[0][2].Plus(8)), uint32_t(-3)); }},
        {"a view count past the end", "ROOM",
         [](Image& i, const RoomLabels& l, const BgndLabels&) { Put(i, ListAt(i, l.records[0].Plus(44)), 0x3FFFFFFF); }},
        {"a tile table past the end", "BGND",
         [](Image& i, const RoomLabels&, const BgndLabels& b) { Put(i, i.AddressOf(b.records[0].Plus(48)), 0x01000000); }},
        {"a background record past the end", "BGND",
         [](Image& i, const RoomLabels&, const BgndLabels& b) { Damage::OffsetPastEnd(i, b.body.Plus(4)); }},
    };
    for (const Row& row : rows) {
        // The image is rebuilt for every row, so each load sees exactly one damaged place.
        Writer w;
        AddGen8(w, Gen8Desc{});
        const BgndLabels bgnd = AddBgnd(w, Backgrounds());
        RoomDesc room = LayeredRoom();
        // The shared room sets no views of its own; this one gives the view count row a list to
        // damage.
        room.views = {RoomViewDesc{}};
        const RoomLabels labels = AddRoom(w, {room});
        Image image = w.Build();
        row.damage(image, labels, bgnd);
        EXPECT_FALSE(Load(image)) << row.what;
        EXPECT_NE(Error().find(row.chunk), std::string::npos) << row.what << ": " << Error();
    }
}

// Reals that place, scale or turn what a room shows are never infinite or
// NaN: a room holding one fails the load (they reached the rasterizer).
TEST_F(RoomLayersTest, NonFiniteRealsFailTheLoad)
{
    const float nan = std::nanf(""), inf = INFINITY;
    // Index 1 is the assets layer. The last row adds an instance first, because the shared room
    // places none.
    const std::function<void(RoomDesc&)> rows[] = {
        [&](RoomDesc& r) { r.layers[1].tiles[0].xscale = nan; },
        [&](RoomDesc& r) { r.layers[1].tiles[1].yscale = -inf; },
        [&](RoomDesc& r) { r.layers[1].sprites[0].xscale = inf; },
        [&](RoomDesc& r) { r.layers[1].texts[0].angle = nan; },
        [&](RoomDesc& r) { r.instances = {RoomInstanceDesc{}}; r.instances[0].scaleY = nan; },
    };
    for (const auto& damage : rows) {
        Writer w;
        AddGen8(w, Gen8Desc{});
        AddBgnd(w, Backgrounds());
        RoomDesc room = LayeredRoom();
        // The bad value goes into the description before it is written, so the image itself is
        // well formed and the number alone must cause the failure.
        damage(room);
        AddRoom(w, {room});
        EXPECT_FALSE(Load(w.Build()));
        EXPECT_NE(Error().find("a room record holds a number that is not finite"), std::string::npos) << Error();
    }
}

// ---- room start on the real model --------------------------------------------------------------

namespace
{

constexpr int32_t kMissing = 100099; // listed by a layer, never placed

// Builds a game whose only room has a layer listing two placed instances and one id that is not
// placed, a third instance on no layer, a sprite layer, and two views that follow instances in
// different ways.
Image LiveRoomGame()
{
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    AddGen8(w, header);
    ObjectDesc a;
    a.name = "rt_a";
    // Differs from the layer depth of 100, so the dynamic layer made for the unlisted instance can
    // be told apart and sorts in front.
    a.depth = 50;
    a.events = TracedEvents();
    AddObjt(w, {a});
    RoomDesc r;
    r.name = "rm_live";
    // Much larger than the 320 by 240 views, so following a target at 1000, 500 does not bring a
    // view near the room's edge.
    r.width = r.height = 2000;
    r.flags = 1; // views on
    r.recordVersion = 2;
    for (int32_t id : {A1, A2, A3}) {
        RoomInstanceDesc d{};
        d.object = OBJ_A;
        d.id = id;
        r.instances.push_back(d);
    }
    RoomViewDesc follow;
    follow.visible = true;
    follow.width = 320;
    follow.height = 240;
    // A view's target may be an instance id, as here, or an object index, as in the second view.
    follow.object = A1;
    RoomViewDesc slow = follow;
    slow.object = OBJ_A; // the object's first instance
    slow.speedX = 10;
    r.views = {follow, slow};
    RoomLayerDesc instances;
    instances.name = "Instances";
    instances.id = 21;
    instances.depth = 100;
    instances.instances = {A1, A2, kMissing};
    RoomLayerDesc decor;
    decor.name = "Decor";
    decor.id = 22;
    decor.type = 3;
    decor.depth = 100;
    RoomSpriteDesc s;
    s.sprite = 1;
    // The same sprite twice, so realising must reach more than the first element of the layer.
    decor.sprites = {s, s};
    r.layers = {instances, decor};
    AddRoom(w, {r});
    return w.Build();
}

// Adds nothing to its base; TEST_F takes the suite name from the class, so this gives the live
// room tests a suite of their own.
class LiveRoomTest : public RoomGameTest
{
};

} // namespace

TEST_F(LiveRoomTest, RoomStartBuildsTheLiveCopyWithLayersAndFollowingCameras)
{
    LoadGame(LiveRoomGame());
    ASSERT_TRUE(Run_FirstRoom());
    CRoom* room = Room_Current();
    ASSERT_NE(room, nullptr);
    // The running room must be a copy, because the template has to stay unchanged for later
    // starts.
    ASSERT_NE(room, Room_Data(0));

    // The placed instances on their layer in the data's order; the element
    // of an instance never made is gone; the third by its object's depth.
    const CLayer* layer = CLayerManager::GetLayerFromID(room, 21);
    ASSERT_NE(layer, nullptr);
    std::vector<int32_t> ids;
    for (const CLayerElement* e = layer->elements.head; e; e = e->next) {
        ASSERT_EQ(e->kind, LAYER_ELEMENT_INSTANCE);
        const auto* ie = static_cast<const CInstanceElement*>(e);
        EXPECT_TRUE(e->realised);
        ASSERT_NE(ie->instance, nullptr);
        EXPECT_EQ(ie->instance->layer_id, 21);
        EXPECT_EQ(ie->instance->depth, 100);
        ids.push_back(ie->instanceId);
    }
    // Instance elements keep the order of the layer's list, unlike the asset elements above, which
    // end up reversed.
    EXPECT_EQ(ids, (std::vector<int32_t>{A1, A2}));
    EXPECT_EQ(CLayerManager::GetElementFromID(room, kMissing), nullptr);
    CInstance* third = Instance_FindById(A3);
    ASSERT_NE(third, nullptr);
    const CLayer* dynamicLayer = CLayerManager::GetLayerFromID(room, third->layer_id);
    ASSERT_NE(dynamicLayer, nullptr);
    EXPECT_TRUE(dynamicLayer->dynamic);
    EXPECT_EQ(dynamicLayer->depth, 50);
    // Layers ascend by depth, so the dynamic layer at 50 comes before the two at 100.
    EXPECT_EQ(room->layers.head, dynamicLayer);
    // Elements realised; the template's stay as they were.
    for (const CLayerElement* e = CLayerManager::GetLayerFromID(room, 22)->elements.head; e; e = e->next)
        EXPECT_TRUE(e->realised);
    for (const CLayerElement* e = CLayerManager::GetLayerFromID(Room_Data(0), 22)->elements.head; e; e = e->next)
        EXPECT_FALSE(e->realised);

    // The live room's views have cameras of their own that follow.
    const int32_t templateCamera = Room_Data(0)->views[0].cameraId;
    CCamera* follow = CCameraManager::GetCamera(room->views[0].cameraId);
    CCamera* slow = CCameraManager::GetCamera(room->views[1].cameraId);
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(slow, nullptr);
    // A shared camera would let the live room's following move the template's view as well.
    EXPECT_NE(room->views[0].cameraId, templateCamera);
    // All three move to the same place, so the second view's target is known whichever instance
    // counts as the object's first.
    for (int32_t id : {A1, A2, A3}) {
        CInstance* inst = Instance_FindById(id);
        inst->x = 1000;
        inst->y = 500;
        // The position fields are written directly, so the instance has to be told that it moved.
        inst->MarkMoved();
    }
    g_GameGlobals.drawEventEnabled = true;
    Run_StepDraw();
    // The view moves just far enough that the target is 32 pixels inside its right and bottom
    // edges: 1000 + 32 - 320 = 712 across and 500 + 32 - 240 = 292 down.
    EXPECT_EQ(follow->viewX, 1000 + 32 - 320);
    EXPECT_EQ(follow->viewY, 500 + 32 - 240);
    EXPECT_EQ(CCameraManager::GetCamera(templateCamera)->viewX, 0);
    // Where each visible view stands is published for the pointer mapping.
    ASSERT_TRUE(ViewPorts_Get(0)->published);
    EXPECT_EQ(ViewPorts_Get(0)->viewX, 712);
    EXPECT_EQ(ViewPorts_Get(0)->portWidth, 640);
    EXPECT_EQ(ViewPorts_Get(0)->cameraId, room->views[0].cameraId);
    // The room describes two views, at indices 0 and 1, so nothing may be published for index 2.
    EXPECT_FALSE(ViewPorts_Get(2)->published);
    // The object's first instance is followed at 10 pixels a frame.
    const float start = slow->viewX;
    Run_StepDraw();
    EXPECT_EQ(slow->viewX, start + 10);
    // The flag is global, so it is switched off again for the tests that follow.
    g_GameGlobals.drawEventEnabled = false;
}

TEST_F(RoomLayersTest, TileSetsKeepTheirPageEntryAndCollisionSprite)
{
    auto sets = Backgrounds();
    sets[0]->collisionSprite = 7;
    sets[0]->entryX = 40;
    sets[0]->entryY = 24;
    sets[0]->entryPage = 3;
    // Copied after the edits above, so the two records differ just in the page entry that is
    // removed next. The copy gets index 3.
    sets.push_back(sets[0]); // a second record of the same name
    sets.back()->hasEntry = false;
    Writer w;
    AddGen8(w, Gen8Desc{});
    AddBgnd(w, sets);
    ASSERT_TRUE(Load(w.Build())) << Error();

    const CBackground* ts = Background_Get(0);
    ASSERT_TRUE(ts->hasPageEntry);
    EXPECT_FALSE(ts->ownsPageEntry);
    EXPECT_EQ(ts->collisionSprite, 7);
    const BackgroundPageEntry& e = ts->pageEntry;
    EXPECT_EQ(e.x, 40);
    EXPECT_EQ(e.y, 24);
    EXPECT_EQ(e.width, 32);
    EXPECT_EQ(e.cropHeight, 16);
    EXPECT_EQ(e.frameWidth, 32);
    EXPECT_EQ(e.page, 3);
    // The entry names page 3, but the background's own texturePage is a separate field and stays
    // at -1.
    EXPECT_EQ(ts->texturePage, -1);
    EXPECT_EQ(Background_Get(2)->collisionSprite, -1); // version 1: no tile-set fields
    EXPECT_FALSE(Background_Get(3)->hasPageEntry);
    // The copied description still says 32 wide, so a tile set's width comes from its page entry
    // and is 0 without one.
    EXPECT_EQ(Background_Get(3)->width, 0);

    // Lookups: by exact name (first in index order), case-sensitive; the set indices.
    EXPECT_EQ(Background_Find("ts_ground"), 0);
    EXPECT_EQ(Background_Find("TS_GROUND"), -1);
    EXPECT_EQ(Background_Find("bg_old"), 2);
    // The placeholder name of an empty slot is for display; searching for it must not find slot 1.
    EXPECT_EQ(Background_Find("<undefined>"), -1);
    ManagedVector<int32_t> indices;
    Background_GetIndices(indices);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.end()), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(Background_Get(-1), nullptr);
    // There are four slots, so 4 is the first index past the end. Together with -1 this covers
    // both sides of the range.
    EXPECT_EQ(Background_Get(4), nullptr);
    // Index 1 is within range but empty, and that counts as not existing.
    EXPECT_FALSE(Background_Exists(1));
    Background_Clear();
    EXPECT_EQ(Background_Count(), 0);
    // After clearing, a lookup by name must report nothing instead of an index into the emptied
    // list.
    EXPECT_EQ(Background_Find("ts_ground"), -1);
}

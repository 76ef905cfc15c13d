// The tile set builtins (name, description, texture and uvs through the
// drawing layer's services) and the two tile drawing builtins: their checks,
// console lines and the depth and arguments they hand to the drawing layer.
#include "layer_builtin_fixture.h"

#include "core/object.h"
#include "world/instance.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "world/drawing_service.h"

using namespace layertest;

namespace
{

// Tile 1 animates 5 then nothing; tile 2 shows itself in every frame; tile 3
// shows 3, 7, then stops.
const uint32_t kTilesetFrames[] = {0, 0, 0, 5, 0, 0, 2, 2, 2, 3, 7, 0};

// One record shape serves both hooks: a tile draw leaves map null, while a tilemap draw leaves set
// null and word and frame zero. The hooks fill it by position, so the field order has to match
// their braces.
struct TileDrawCall {
    const CBackground* set;
    const CTilemapElement* map;
    uint32_t word;
    int32_t frame;
    float x, y, depth;
};
// The hooks capture nothing and record here instead; SetUp empties it so that no draw from an
// earlier test is counted.
std::vector<TileDrawCall> g_tileDraws;

class TilesetBuiltinTest : public LayerBuiltinTest
{
  protected:
    void SetUp() override
    {
        LayerBuiltinTest::SetUp();
        set = new CBackground();
        set->width = 64;
        set->height = 32;
        set->tileWidth = 8;
        set->tileHeight = 16;
        set->borderX = 1;
        set->borderY = 2;
        set->columns = 4;
        set->tileCount = 4;
        set->framesPerTile = 3;
        // tileset_get_info reports this divided by 1000, so 2500 comes back as a frame_length_ms
        // of 2.5.
        set->frameTime = 2500;
        // The table holds framesPerTile entries for each tile in turn, so tile 3 starts at entry 9
        // and reads 3, 7, 0. tileCount times framesPerTile must stay equal to the array's 12
        // entries.
        set->tileTable = reinterpret_cast<const uint8_t*>(kTilesetFrames);
        set->hasPageEntry = true;
        set->pageEntry.page = 2;
        Background_Set(1, set, "ts_anim");
        g_tileDraws.clear();
        DrawingService d = DrawingService_Defaults();
        // Inside the hook d is the depth argument, which hides the service being filled in.
        d.drawTile = [](const CBackground* s, uint32_t w, int32_t f, float x, float y, float d) {
            g_tileDraws.push_back({s, nullptr, w, f, x, y, d});
        };
        d.drawTilemap = [](CLayer* l, CTilemapElement* m, float x, float y, float d) {
            // draw_tilemap draws an element on its own, so it hands over no layer.
            EXPECT_EQ(l, nullptr);
            g_tileDraws.push_back({nullptr, m, 0, 0, x, y, d});
        };
        // Lies beyond the -16000 limit on purpose, so that a draw taking this depth also shows the
        // clamp.
        d.drawingDepth = [] { return -20000.0f; };
        DrawingService_Install(d);
    }
    void TearDown() override
    {
        DrawingService_Reset();
        // layer_force_draw_depth leaves this set, and later tests would otherwise draw at the
        // forced depth.
        g_ForceDrawDepth = false;
        LayerBuiltinTest::TearDown();
    }
    CBackground* set = nullptr;
};

// A missing member yields -12345, which no expected value equals, so the comparison fails instead
// of dereferencing null. The caller must already know that s holds an object.
double Member(const RValue& s, const char* name)
{
    RValue* m = s.obj->FindMemberByName(name);
    return m ? RValue_AsReal(m) : -12345;
}

} // namespace

TEST_F(TilesetBuiltinTest, NamesAndDescriptions)
{
    for (const char* name : {"tileset_get_texture", "tileset_get_uvs", "tileset_get_name", "tileset_get_info"})
        EXPECT_EQ(RegisteredArgc(name), 1) << name;
    EXPECT_EQ(RegisteredArgc("draw_tile"), 5);
    EXPECT_EQ(RegisteredArgc("draw_tilemap"), 3);

    Outcome name = Call("tileset_get_name", {1.0});
    EXPECT_STREQ(RValue_GetText(&name.value), "ts_anim");
    Outcome none = Call("tileset_get_name", {7.0});
    EXPECT_STREQ(RValue_GetText(&none.value), "<undefined>");

    Outcome info = Call("tileset_get_info", {1.0});
    ASSERT_EQ(info.Kind(), RV_OBJECT);
    const struct {
        const char* name;
        double value;
    } fields[] = {{"width", 64},        {"height", 32},    {"texture", 2},
                  {"tile_width", 8},    {"tile_height", 16}, {"tile_horizontal_separator", 1},
                  {"tile_vertical_separator", 2}, {"tile_columns", 4}, {"tile_count", 4},
                  {"frame_count", 3},   {"frame_length_ms", 2.5}};
    for (const auto& f : fields) EXPECT_EQ(Member(info.value, f.name), f.value) << f.name;
    // The frames member is keyed by the tile index as text, and each array stops before the first
    // 0 in the tile's row.
    RValue* frames = info.value.obj->FindMemberByName("frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(RValue_Kind(frames), RV_OBJECT);
    EXPECT_EQ(frames->obj->FindMemberByName("0"), nullptr); // tile 0: first frame 0
    EXPECT_EQ(frames->obj->FindMemberByName("2"), nullptr); // shows only itself
    RValue* one = frames->obj->FindMemberByName("1");
    RValue* three = frames->obj->FindMemberByName("3");
    ASSERT_TRUE(one && three);
    ASSERT_EQ(RValue_Kind(three), RV_ARRAY);
    // Tile 3 begins with itself but is still listed because its next frame, 7, differs; the
    // closing 0 is not counted.
    ASSERT_EQ(three->arr->Length(), 2);
    EXPECT_EQ(RValue_AsReal(three->arr->ItemAt(0)), 3);
    EXPECT_EQ(RValue_AsReal(three->arr->ItemAt(1)), 7);
    ASSERT_EQ(one->arr->Length(), 1);
    EXPECT_EQ(RValue_AsReal(one->arr->ItemAt(0)), 5);
    EXPECT_EQ(Call("tileset_get_info", {-1.0}).Kind(), RV_UNDEFINED);
}

TEST_F(TilesetBuiltinTest, TexturesAndUvsComeFromTheDrawingLayer)
{
    for (const char* name : {"tileset_get_texture", "tileset_get_uvs"}) {
        Outcome o = Call(name, {9.0});
        EXPECT_EQ(o.Kind(), RV_UNDEFINED) << name;
        EXPECT_EQ(o.console, "Trying to get texture from non-existing tileset.\n") << name;
    }
    DrawingService d = DrawingService_Get();
    // d is a copy taken before the reset, so the recording hooks of SetUp are installed again
    // along with this one. The added half shows that the result is the hook's own: page 2 gives
    // 2.5.
    d.tilesetTexture = [](const CBackground* s) { return s->pageEntry.page + 0.5; };
    DrawingService_Reset();
    DrawingService_Install(d);
    EXPECT_EQ(Call("tileset_get_texture", {1.0}).Number(), 2.5);
    Outcome uvs = Call("tileset_get_uvs", {1.0}); // no drawing layer: the whole image
    ASSERT_EQ(uvs.Kind(), RV_ARRAY);
    const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(RValue_AsReal(uvs.value.arr->ItemAt(i)), whole[i]) << i;
}

TEST_F(TilesetBuiltinTest, DrawingBuiltinsCheckThenHandOver)
{
    EXPECT_EQ(Call("draw_tile", {5.0, 1.0, 0.0, 0.0, 0.0}).console, "draw_tile() - couldn't find specified tilemap\n");
    // With a tileCount of 4 the valid indices are 0 to 3, so 4 is the first one refused.
    EXPECT_EQ(Call("draw_tile", {1.0, 4.0, 0.0, 0.0, 0.0}).console,
              "draw_tile() - tile index outside tile set count\n");
    // The global mask is not applied to the index test.
    g_TileGlobalMask = 0x3;
    // Masked, 5 & 3 would be 1 and pass; the refusal shows that the unmasked index is tested.
    EXPECT_EQ(Call("draw_tile", {1.0, 5.0, 0.0, 0.0, 0.0}).console,
              "draw_tile() - tile index outside tile set count\n");
    EXPECT_TRUE(g_tileDraws.empty());
    // The word exceeds the tile count as a plain number, yet it is accepted because its high bit
    // is not part of the index, which is 3. The word and the negative frame both reach the hook
    // unchanged.
    Outcome drawn = Call("draw_tile", {1.0, double(0x10000003), -4.0, 2.5, 3.5});
    EXPECT_EQ(drawn.Number(), -1);
    ASSERT_EQ(g_tileDraws.size(), 1u);
    EXPECT_EQ(g_tileDraws[0].set, set);
    EXPECT_EQ(g_tileDraws[0].word, 0x10000003u);
    EXPECT_EQ(g_tileDraws[0].frame, -4);
    EXPECT_EQ(g_tileDraws[0].x, 2.5f);
    EXPECT_EQ(g_tileDraws[0].depth, -16000.0f); // the drawing depth, clamped
    // Called from an instance: its depth, clamped.
    CInstance* inst = Instance_Create(0, 0, -1);
    // Above the upper limit, so the draw must arrive at 16000, the opposite end from the -16000
    // seen before.
    inst->depth = 20000;
    int drawTile = -1;
    ASSERT_TRUE(Code_FunctionIdByName("draw_tile", &drawTile));
    RValue args[5], result;
    RValue* ptrs[5];
    for (int k = 0; k < 5; ++k) {
        args[k].flags = 0;
        // Argument 0 picks tile set 1; the tile, frame, x and y are all 2.
        RValue_InitReal(&args[k], k == 0 ? 1 : 2);
        ptrs[k] = &args[k];
    }
    result.flags = 0;
    RValue_InitUndefined(&result);
    // Calling through the VM directly lets the test supply the instance as self and other.
    VM_CallBuiltin(inst, inst, result, 5, drawTile, ptrs);
    EXPECT_EQ(g_tileDraws.back().depth, 16000.0f);
    // The forced depth wins over the drawing depth, which would have given -16000, and it stays on
    // for the tilemap draw below.
    Call("layer_force_draw_depth", {1.0, 30.0});
    Call("draw_tile", {1.0, 2.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(g_tileDraws.back().depth, 30.0f);

    EXPECT_EQ(Call("draw_tilemap", {4242.0, 0.0, 0.0}).console, "draw_tilemap() - couldn't find specified tilemap\n");
    // A tilemap of 0 by 0 cells exists as an element but cannot be drawn. That raises an error,
    // whereas an id naming no element only prints a console line.
    const int32_t empty = Call("layer_tilemap_create", {std::string("Middle"), 0.0, 0.0, 1.0, 0.0, 0.0}).RefIndex();
    EXPECT_EQ(Call("draw_tilemap", {Ref{REFKIND_TILEMAP, empty}, 0.0, 0.0}).error,
              "draw_tilemap() - tilemap element corrupted");
    const int32_t map = Call("layer_tilemap_create", {std::string("Middle"), 0.0, 0.0, 1.0, 2.0, 2.0}).RefIndex();
    // Drops the earlier tile draws so that entry 0 is the tilemap's.
    g_tileDraws.clear();
    Call("draw_tilemap", {Ref{REFKIND_TILEMAP, map}, 7.0, 9.0});
    ASSERT_EQ(g_tileDraws.size(), 1u);
    EXPECT_EQ(g_tileDraws[0].map, CLayerManager::GetElementFromID(room, map));
    EXPECT_EQ(g_tileDraws[0].y, 9.0f);
    EXPECT_EQ(g_tileDraws[0].depth, 30.0f);
    EXPECT_EQ(RegisteredArgc("draw_tilemap"), 3);
}

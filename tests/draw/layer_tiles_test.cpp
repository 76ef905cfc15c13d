// Tiles drawn through the tile builtins and the renderer's layer walk, as golden images:
// every expected frame is built pixel by pixel from the tile set image with
// its own mirror, flip and turn arithmetic, and the whole frame must match.
// Also the tile set's texture and uvs, and the layer scripts around a layer.
#include <cstring>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/method.h"
#include "core/value.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/layer_drawing.h"
#include "gfx/render_state.h"
#include "gfx/texture_page.h"
#include "core/seams.h"
#include "gfx/gfx.h"
#include "gfx/tile_draw.h"
#include "world/drawing_service.h"
#include "gfx/vertex_batch.h"
#include "gfx/gfx_harness.h"
#include "world/tile_orientation_oracle.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "world/background.h"
#include "world/instance.h"
#include "world/camera.h"
#include "world/layer.h"
#include "world/layer_builtins.h"
#include "world/layer_placement.h"
#include "core/memory.h"
#include "world/room.h"
#include "world/room_list.h"
#include "core/graphics_service.h"
#include "world/drawing_service.h"
#include "support/builtin_routine.h"

using namespace gfx_test;

namespace {

constexpr int32_t kTileSide = 4, kBorder = 1, kSetColumns = 2, kImageSide = kSetColumns * (kTileSide + 2 * kBorder);
constexpr uint32_t kBlack = 0xFF000000u;
// Tile 1 shows image 1 then 2; tile 2 shows image 3 then 2; tile 3 an image
// beyond the page entry, then one far beyond.
const uint32_t kTileDrawFrames[] = {0, 0, 1, 2, 3, 2, 7, 0xFFFFFFF0u};

// The tile set image: separators magenta, texel (a, b) of image n coloured by a, b and n.
uint32_t TileTexel(int32_t image, int32_t a, int32_t b)
{
    return Rgba(uint32_t(10 + a * 60), uint32_t(10 + b * 60), uint32_t(40 + image * 50));
}

std::vector<uint8_t> TileSetPixels()
{
    std::vector<uint32_t> px(kImageSide * kImageSide, Rgba(255, 0, 255));
    for (int32_t image = 0; image < 4; ++image) {
        const int32_t left = (image % kSetColumns) * (kTileSide + 2 * kBorder) + kBorder;
        const int32_t top = (image / kSetColumns) * (kTileSide + 2 * kBorder) + kBorder;
        for (int32_t b = 0; b < kTileSide; ++b)
            for (int32_t a = 0; a < kTileSide; ++a) px[size_t((top + b) * kImageSide + left + a)] = TileTexel(image, a, b);
    }
    std::vector<uint8_t> bytes(px.size() * 4);
    std::memcpy(bytes.data(), px.data(), bytes.size());
    return bytes;
}

// The texel shown at pixel (i, j) of a tile: turned, then flipped and mirrored back to the image.
uint32_t ShownTexel(int32_t image, uint32_t word, int32_t i, int32_t j)
{
    int32_t a, b;
    TileOracle_ImagePixel(word, kTileSide, i, j, &a, &b);
    return TileTexel(image, a, b);
}

void PutTile(std::vector<uint32_t>& frame, int32_t x, int32_t y, int32_t image, uint32_t word)
{
    for (int32_t j = 0; j < kTileSide; ++j)
        for (int32_t i = 0; i < kTileSide; ++i) frame[size_t((y + j) * 64 + x + i)] = ShownTexel(image, word, i, j);
}

std::vector<std::string> g_layerScriptLog;

// The layer walk of one view over the whole frame (the room is the current one).
void DrawAllLayers(CRoom*)
{
    const float rect[4] = {0, 0, 64, 64};
    GR_DrawLayers(rect, 3);
}

class TileDrawTest : public GfxTest {
public:
    uint32_t CornerPixel() { return FramePixel(0, 0); }

protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        testsupport::RegisterOnce("draw_tile", &Layers_RegisterBuiltins);
        Seams_ResetAll();
        GFX_Register();
        Draw_Register();
        Layers_InitPools();
        room = new CRoom();
        Room_ReserveLive(1);
        Room_SetLive(0, room);
        Room_SetCurrent(room);
        g_CurrentRoomIndex = 0;
        layer = CLayerManager::AddLayer(room, 10, "Tiles");
        const std::vector<uint8_t> pixels = TileSetPixels();
        page = Texture_CreateFromData(kImageSide, kImageSide, pixels.data(), pixels.size(), 6);
        set = new CBackground();
        set->tileWidth = set->tileHeight = kTileSide;
        set->borderX = set->borderY = kBorder;
        set->columns = kSetColumns;
        set->tileCount = 4;
        set->framesPerTile = 2;
        set->tileTable = reinterpret_cast<const uint8_t*>(kTileDrawFrames);
        set->hasPageEntry = true;
        set->pageEntry = BackgroundPageEntry{0, 0, kImageSide, kImageSide, 0, 0, kImageSide, kImageSide,
                                             kImageSide, kImageSide, int16_t(page)};
        Background_Resize(1);
        Background_Set(0, set, "ts_draw");
        g_TileGlobalMask = 0xFFFFFFFFu; // bit 31 kept, to show it turns nothing
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        GR_Clear(kBlack, 1.0f, 0, 7);
        g_layerScriptLog.clear();
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        g_TileGlobalMask = TILE_DEFAULT_MASK;
        Room_SetCurrent(nullptr);
        Room_FreeAll();
        Background_FreeAll();
        Layer_DropDummyInstance();
        g_CurrentRoomIndex = -1;
        Texture_FreeAll();
        Seams_ResetAll();
        GfxTest::TearDown();
    }
    RValue CallBuiltin(const char* name, std::vector<double> args)
    {
        int id = -1;
        EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
        std::vector<RValue> values(args.size());
        std::vector<RValue*> ptrs;
        for (size_t i = 0; i < args.size(); ++i) {
            values[i].flags = 0;
            RValue_InitReal(&values[i], args[i]);
            ptrs.push_back(&values[i]);
        }
        RValue result;
        result.flags = 0;
        RValue_InitUndefined(&result);
        VM_CallBuiltin(nullptr, nullptr, result, int(ptrs.size()), id, ptrs.data());
        return result;
    }
    // Compares the whole frame with the expected one; reports the first difference.
    void ExpectFrame(const std::vector<uint32_t>& want)
    {
        const std::vector<uint32_t> got = Frame();
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k)
            if (got[k] != want[k]) {
                ADD_FAILURE() << "pixel (" << k % 64 << ", " << k / 64 << ") is " << std::hex << got[k] << ", not "
                              << want[k];
                return;
            }
    }
    CTilemapElement* MakeMap(int32_t width, int32_t height)
    {
        auto* t = LayerElement_TakeAs<CTilemapElement>(LAYER_ELEMENT_TILEMAP);
        t->tileset = 0;
        t->width = width;
        t->height = height;
        t->cells = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * size_t(width * height)));
        std::memset(t->cells, 0, sizeof(uint32_t) * size_t(width * height));
        CLayerManager::AddElementToLayer(room, layer, t, true);
        return t;
    }

    CRoom* room = nullptr;
    CLayer* layer = nullptr;
    CBackground* set = nullptr;
    int32_t page = -1;
};

} // namespace

TEST_F(TileDrawTest, DrawTileInEveryOrientationIsTheGoldenImage)
{
    std::vector<uint32_t> want(64 * 64, kBlack);
    const auto colourBefore = int32_t(Draw_GetColour() & 0xFFFFFF);
    Draw_SetColour(0xFFFFFF); // tiles are tinted with the draw colour
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t word = 1 | (k & 1 ? TILE_MIRROR : 0) | (k & 2 ? TILE_FLIP : 0) | (k >> 2) << 30;
        const int32_t x = 2 + int32_t(k % 4) * 8, y = 2 + int32_t(k / 4) * 8;
        // Words with bit 31 come from scripts as negative numbers.
        RValue r = CallBuiltin("draw_tile", {0, double(int32_t(word)), 0, double(x), double(y)});
        EXPECT_EQ(RValue_AsReal(&r), -1);
        PutTile(want, x, y, 1, word);
    }
    // Frames from scripts wrap with a positive modulo: -1 and 3 are frame 1 (image 2).
    CallBuiltin("draw_tile", {0, 1, -1, 40, 2});
    PutTile(want, 40, 2, 2, 1);
    CallBuiltin("draw_tile", {0, 2, 3, 48, 2});
    PutTile(want, 48, 2, 2, 2);
    CallBuiltin("draw_tile", {0, 2, 0, 56, 2});
    PutTile(want, 56, 2, 3, 2);
    // Nothing for the empty tile, an index past the set or an image past the entry.
    CallBuiltin("draw_tile", {0, 0, 0, 40, 10});
    CallBuiltin("draw_tile", {0, 7, 0, 40, 10});
    CallBuiltin("draw_tile", {0, 3, 0, 40, 10});
    CallBuiltin("draw_tile", {0, 3, 1, 40, 10});
    // The global mask clears the flip before drawing.
    g_TileGlobalMask = ~TILE_FLIP;
    CallBuiltin("draw_tile", {0, double(1 | TILE_FLIP), 0, 40, 18});
    PutTile(want, 40, 18, 1, 0);
    // The draw colour tints the tile: green alone keeps only the green channel.
    Draw_SetColour(0x00FF00);
    CallBuiltin("draw_tile", {0, 1, 0, 48, 18});
    Draw_SetColour(colourBefore);
    PutTile(want, 48, 18, 1, 1);
    for (int32_t j = 0; j < kTileSide; ++j)
        for (int32_t i = 0; i < kTileSide; ++i) {
            uint32_t& px = want[size_t((18 + j) * 64 + 48 + i)];
            px = Rgba(0, (px >> 8) & 0xFF, 0);
        }
    ExpectFrame(want);
}

TEST_F(TileDrawTest, DrawTilemapAndTheLayerWalkAreTheGoldenImage)
{
    CTilemapElement* map = MakeMap(3, 2);
    const uint32_t words[6] = {1, 2 | TILE_MIRROR, 0, 1u | 0x40000000u, 5, 2 | TILE_FLIP | 0xC0000000u};
    std::memcpy(map->cells, words, sizeof words);
    map->frame = 1; // tile 1 shows image 2, tile 2 image 2
    map->x = 3;
    map->y = 4;
    layer->x = 20;
    layer->y = 30;
    std::vector<uint32_t> want(64 * 64, kBlack);
    // draw_tilemap: at the given place; neither the map's nor the layer's offset counts.
    RValue ref;
    ref.flags = 0;
    RValue_InitRefTag(&ref, REFKIND_TILEMAP, map->id);
    int id = -1;
    ASSERT_TRUE(Code_FunctionIdByName("draw_tilemap", &id));
    RValue args[3];
    args[0] = ref;
    for (int k = 1; k < 3; ++k) args[k].flags = 0;
    RValue_InitReal(&args[1], 1);
    RValue_InitReal(&args[2], 2);
    RValue* ptrs[3] = {&args[0], &args[1], &args[2]};
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    VM_CallBuiltin(nullptr, nullptr, result, 3, id, ptrs);
    const int32_t images[6] = {2, 2, 0, 2, 0, 2};
    for (int32_t k = 0; k < 6; ++k)
        if (images[k]) PutTile(want, 1 + (k % 3) * kTileSide, 2 + (k / 3) * kTileSide, images[k], words[k] & map->mask); // the map's own mask clears bit 31
    ExpectFrame(want);

    // The frame's drawing step draws the layer at the map's place plus the layer's offset.
    map->frame = 0;
    DrawAllLayers(room);
    const int32_t frame0[6] = {1, 3, 0, 1, 0, 3};
    for (int32_t k = 0; k < 6; ++k)
        if (frame0[k]) PutTile(want, 23 + (k % 3) * kTileSide, 34 + (k / 3) * kTileSide, frame0[k], words[k] & map->mask);
    ExpectFrame(want);
    // Cells partly outside the view are drawn, those wholly outside skipped:
    // a 40 x 40 map of turned tiles from (-6, -5) covers the frame exactly.
    CTilemapElement* big = MakeMap(40, 40);
    for (int32_t k = 0; k < 1600; ++k) big->cells[k] = 1u | uint32_t(k % 2) << 30;
    big->x = -26;
    big->y = -35;
    map->x = 1000; // the small map goes out of sight
    GR_Clear(kBlack, 1.0f, 0, 7);
    DrawAllLayers(room);
    std::vector<uint32_t> cover(64 * 64, kBlack);
    for (int32_t y = -5, r = 0; y < 64; y += kTileSide, ++r)
        for (int32_t x = -6, c = 0; x < 64; x += kTileSide, ++c) {
            const uint32_t word = 1u | uint32_t((r * 40 + c) % 2) << 30;
            for (int32_t j = 0; j < kTileSide; ++j)
                for (int32_t i = 0; i < kTileSide; ++i)
                    if (x + i >= 0 && y + j >= 0 && x + i < 64 && y + j < 64)
                        cover[size_t((y + j) * 64 + x + i)] = ShownTexel(1, word, i, j);
        }
    ExpectFrame(cover);
    // An invisible layer draws nothing.
    layer->visible = false;
    GR_Clear(kBlack, 1.0f, 0, 7);
    DrawAllLayers(room);
    ExpectFrame(std::vector<uint32_t>(64 * 64, kBlack));
}

TEST_F(TileDrawTest, LayerScriptsRunAroundTheLayersDrawing)
{
    CTilemapElement* map = MakeMap(1, 1);
    map->cells[0] = 1;
    CLayer* front = CLayerManager::AddLayer(room, -5, "Front");
    CCameraManager::RoomStart();
    // Each script notes what it is, whether its self is the camera manager's
    // script instance (methods run there) and whether the tile is drawn yet.
    static TileDrawTest* self;
    self = this;
    auto note = [](const char* what, CInstance* inst) {
        const bool drawn = self->CornerPixel() != kBlack;
        g_layerScriptLog.push_back(std::string(what) + (inst == CCameraManager::ScriptInstance() ? " camera" : " other") +
                                   (drawn ? " drawn" : " clear"));
    };
    static auto noteOf = note;
    RValue b, e, f;
    b.flags = e.flags = f.flags = 0;
    VM_MakeNativeMethod(&b, [](RValue&, CInstance* s, CInstance*, int, RValue*) { noteOf("begin tiles", s); }, "begin");
    VM_MakeNativeMethod(&e, [](RValue&, CInstance* s, CInstance*, int, RValue*) { noteOf("end tiles", s); }, "end");
    VM_MakeNativeMethod(&f, [](RValue&, CInstance* s, CInstance*, int, RValue*) { noteOf("end front", s); }, "end_front");
    layer->SetBeginScript(&b);
    layer->SetEndScript(&e);
    front->SetEndScript(&f);
    RValue none;
    none.flags = 0;
    RValue_InitReal(&none, -1);
    front->SetBeginScript(&none); // -1 runs nothing
    RValue_FreeIfRef(&b);
    RValue_FreeIfRef(&e);
    RValue_FreeIfRef(&f);
    Layer_EnsureDummyInstance();
    Layer_DummyInstance()->layer_id = 77;

    DrawAllLayers(room);
    const std::vector<std::string> want = {"begin tiles camera clear", "end tiles camera drawn", "end front camera drawn"};
    EXPECT_EQ(g_layerScriptLog, want);
    EXPECT_EQ(Layer_DummyInstance()->layer_id, 77); // untouched by methods
    EXPECT_EQ(FramePixel(0, 0), TileTexel(1, 0, 0));
    CCameraManager::RoomEnd();
}

TEST_F(TileDrawTest, TileSetTexturesAndUvs)
{
    const double handle = Tileset_GetTexture(set);
    const TexturePageEntry* e = TPE_FromHandle(handle);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->texture, page);
    EXPECT_EQ(e->width, kImageSide);
    EXPECT_EQ(Tileset_GetTexture(set), handle); // the same entry again, not a new one
    double uvs[8];
    set->pageEntry.x = 3;
    set->pageEntry.width = 6;
    set->pageEntry.cropWidth = 3;
    set->pageEntry.frameWidth = 12;
    Tileset_GetUVs(set, uvs);
    const double want[8] = {0.25, 0, 0.75, 1, 0, 0, 0.25, 1};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(uvs[i], want[i]) << i;
    CBackground bare;
    EXPECT_EQ(Tileset_GetTexture(&bare), -1);
    bare.texturePage = page;
    EXPECT_EQ(Tileset_GetTexture(&bare), page);
    Tileset_GetUVs(&bare, uvs);
    EXPECT_EQ(uvs[2], 1);
    bare.texturePage = -1;
}

TEST_F(TileDrawTest, TileElementsCutTheirRegionFromABackground)
{
    auto* tile = LayerElement_TakeAs<CTileElement>(LAYER_ELEMENT_TILE);
    tile->visible = true;
    tile->spriteIndex = 0; // the background of that index
    tile->left = 8; // image 3 (at 7, 7), from its second column
    tile->top = 7;
    tile->width = 3;
    tile->height = 4;
    tile->x = 10;
    tile->y = 12;
    tile->xscale = tile->yscale = 1;
    tile->blend = 0xFFFFFFFFu;
    tile->alpha = 1;
    CLayerManager::AddElementToLayer(room, layer, tile, true);
    layer->x = 20;
    layer->y = 30;
    DrawAllLayers(room);
    std::vector<uint32_t> want(64 * 64, kBlack);
    for (int32_t j = 0; j < 4; ++j)
        for (int32_t i = 0; i < 3; ++i) want[size_t((42 + j) * 64 + 30 + i)] = TileTexel(3, 1 + i, j);
    ExpectFrame(want);
    // An invisible tile, or one whose index names no background, draws nothing.
    GR_Clear(kBlack, 1.0f, 0, 7);
    tile->visible = false;
    DrawAllLayers(room);
    tile->visible = true;
    tile->spriteIndex = 4;
    DrawAllLayers(room);
    ExpectFrame(std::vector<uint32_t>(64 * 64, kBlack));
}

TEST_F(TileDrawTest, ABackgroundWithoutASpriteFillsTheTargetWithItsColour)
{
    auto* element = LayerElement_TakeAs<CBackgroundElement>(LAYER_ELEMENT_BACKGROUND);
    auto* d = static_cast<BackgroundLayerData*>(MEM_ALLOC(sizeof(BackgroundLayerData)));
    std::memset(d, 0, sizeof *d);
    d->visible = true;
    d->spriteIndex = -1;
    d->blend = 0x336699;
    d->alpha = 0.5f;
    element->data = d;
    CLayerManager::AddElementToLayer(room, layer, element, true);
    DrawAllLayers(room);
    // Blending is off here: the colour with alpha byte 127 replaces every pixel.
    for (uint32_t p : Frame()) ASSERT_EQ(p, 0x7F336699u);
    GR_Clear(kBlack, 1.0f, 0, 7);
    d->visible = false;
    DrawAllLayers(room);
    EXPECT_EQ(FramePixel(10, 10), kBlack);
}

TEST_F(TileDrawTest, TilesOutsideTheVisibleRectangleAreNotDrawn)
{
    auto* tile = LayerElement_TakeAs<CTileElement>(LAYER_ELEMENT_TILE);
    tile->visible = true;
    tile->spriteIndex = 0;
    tile->left = 7, tile->top = 7, tile->width = 4, tile->height = 4;
    tile->xscale = tile->yscale = 1;
    tile->blend = 0xFFFFFFFFu;
    tile->alpha = 1;
    CLayerManager::AddElementToLayer(room, layer, tile, true);
    // The box (x, y) .. (x + 4, y + 4) meets the rectangle (10, 10, 30, 30) when an edge touches.
    struct Case {
        float x, y;
        bool drawn;
    } cases[] = {{6, 6, true}, {5.5f, 10, false}, {30, 30, true}, {30.5f, 12, false}, {-2, -2, false}};
    for (const Case& c : cases) {
        tile->x = c.x;
        tile->y = c.y;
        GR_Clear(kBlack, 1.0f, 0, 7);
        const float rect[4] = {10, 10, 30, 30};
        GR_DrawLayers(rect, 3);
        bool any = false;
        for (uint32_t p : Frame()) any = any || p != kBlack;
        EXPECT_EQ(any, c.drawn) << c.x << "," << c.y;
    }
}

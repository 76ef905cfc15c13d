// Vector sprites: the gradient colour rule, both stored forms read into the
// sprite, damaged blobs refused without reading past them (a table of
// damage and a seeded mutation loop, run under the sanitizers), and frames
// drawn with solid and gradient fills, colour transforms and clip masks
// with the render states restored.
#include <cstring>
#include <zlib.h>
#include <random>
#include <string>
#include <vector>

#include "datafile/texture_blobs.h"
#include "datafile/vector_sprites.h"
#include "core/builtin.h"
#include "scoped_test_room.h"
#include "draw/draw_state.h"
#include "draw/graphics_builtins.h"
#include "draw/sprite_draw.h"
#include "draw/sprite_build.h"
#include "draw/vector_sprite.h"
#include "draw/skeleton_tint_shader.h"
#include "gfx/shader_resource.h"
#include "gfx/builtin_call.h"
#include "gfx/frame.h"
#include "gfx/gfx.h"
#include "gfx/gfx_harness.h"
#include "gfx/readback.h"
#include "gfx/render_state.h"
#include "gfx/surface.h"
#include "gfx/texture_page.h"
#include "gfx/vertex_batch.h"
#include "world/sprites.h"
#include "support/builtin_routine.h"

using namespace gfx_test;
using namespace DataFile;

namespace {

constexpr uint32_t kVecRed = 0xFF0000FFu, kVecGreen = 0xFF00FF00u, kVecBlue = 0xFFFF0000u, kVecBlack = 0xFF000000u;
// A full byte under the caller's 255: (255 x 255) / 256 = 254, twice dropping the remainder.
constexpr uint32_t kDrawnRed = 0xFE0000FEu, kDrawnGreen = 0xFE00FE00u;

// 32 x 32 pixels: a red square over the left half; frame 1 a green one over the right half.
VectorSpriteDesc TwoFrames()
{
    VectorSpriteDesc d;
    d.right = d.bottom = 640;
    d.items = {VectorSolidShape(1, 0, 0, 320, 640, kVecRed), VectorSolidShape(2, 320, 0, 640, 640, kVecGreen)};
    VectorObjectDesc a, b;
    b.item = 1;
    d.frames = {{a}, {b}};
    return d;
}

// Version 4: the bitmap's pixels are in the blob (kind 6: 32-bit, bytes 0
// and 2 exchanged), a 1 x 1 blue image stretched over the left half; the
// same fill naming an item that comes after it over the right half.
VectorSpriteDesc BitmapFills()
{
    VectorSpriteDesc d;
    d.version = 4;
    d.right = d.bottom = 640;
    VectorItemDesc bitmap;
    bitmap.type = 2, bitmap.id = 7, bitmap.imageKind = 6, bitmap.width = 1, bitmap.height = 1;
    bitmap.data = {255, 0, 0, 255};
    VectorItemDesc filled = VectorSolidShape(8, 0, 0, 320, 640, 0);
    VectorFillDesc& f = filled.groups[0].fills[0];
    f.type = 3, f.bitmapId = 7, f.flags = 1;
    f.matrix = {1.0f / 640, 0, 0, 0, 1.0f / 640, 0, 0, 0, 1};
    VectorItemDesc early = filled;
    early.id = 9;
    early.groups[0].fills[0].bitmapId = 10;
    early.groups[0].subshapes[0] = VectorSquare(320, 0, 640, 640, 0);
    VectorItemDesc later = bitmap;
    later.id = 10;
    d.items = {bitmap, filled, early, later};
    VectorObjectDesc a, b;
    a.item = 1, b.item = 2, b.depth = 2;
    d.frames = {{a, b}};
    return d;
}

// The second form: one group of one solid square, in a box right x bottom.
Vector2SpriteDesc OneSquare(float right, float bottom)
{
    Vector2SpriteDesc d;
    d.right = right, d.bottom = bottom;
    VectorGroupDesc g;
    g.fills = {VectorFillDesc{}};
    g.subshapes = {VectorSquare(0, 0, 10, 10, 0)};
    d.groups = {g};
    return d;
}

class VectorSprite : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
        ASSERT_TRUE(GR_BeginFrame());
        GR_SetDefaultView(0, 0, kSide, kSide, 0);
        GR_Clear(kVecBlack, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        Texture_FreeAll();
        GfxTest::TearDown();
    }
    static bool Load(CSprite& s, const std::vector<uint8_t>& blob, std::string* error = nullptr)
    {
        std::string e;
        return VectorSprite_Load(&s, blob.data(), blob.size(), 0, 0, error ? error : &e);
    }
    uint32_t At(int32_t x, int32_t y)
    {
        GR_VertexBatch_Flush();
        return FramePixel(x, y);
    }
    // Draws onto a 64 x 64 surface cleared to black with the stencil at 0
    // (the frame target has no stencil); its pixels.
    std::vector<uint32_t> OnSurface(const CSprite& s, int32_t frame, uint32_t clear = 7)
    {
        if (surface < 0) surface = GR_Surface_Create(kSide, kSide, -1, 6);
        GR_Surface_PushTarget(0, surface, -1);
        GR_Clear(kVecBlack, 1.0f, 0, clear);
        SpriteDraw_Ext(&s, float(frame), 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        GR_VertexBatch_Flush();
        GR_Surface_PopTarget();
        const std::vector<uint8_t> bytes =
            Texture_ReadbackRect(Texture_GetNative(GR_Surface_GetColourTexture(surface)), 0, 0, kSide, kSide);
        std::vector<uint32_t> got(size_t(kSide) * kSide, 0);
        if (bytes.size() == got.size() * 4) std::memcpy(got.data(), bytes.data(), bytes.size());
        return got;
    }
    int32_t surface = -1;
};

TEST(VectorGradient, ColourAtFollowsItsEntries)
{
    const int32_t one[1] = {40};
    const uint32_t oneColour[1] = {0x11223344};
    const int32_t ratios[3] = {0, 128, 255};
    const uint32_t colours[3] = {0x00000000, 0xFFFFFFFF, 0x000000FF};
    const int32_t ends[2] = {0, 255};
    const uint32_t endColours[2] = {0, 0xFFFFFFFF};
    struct Row {
        const int32_t* r;
        const uint32_t* c;
        int32_t n, ratio;
        uint32_t want;
    } rows[] = {
        {one, oneColour, 1, 0, 0x11223344},   {one, oneColour, 1, 200, 0x11223344},
        {ends, endColours, 2, 128, 0x7F7F7F7F}, {ends, endColours, 2, 999, 0xFFFFFFFF},
        {ratios, colours, 3, 128, 0xFFFFFFFF},  {ratios, colours, 3, -5, 0},
        {ratios, colours, 3, 255, 0x000000FF},  {nullptr, nullptr, 0, 10, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(VectorGradient_ColourAt(r.r, r.c, r.n, r.ratio), r.want) << r.ratio;
}

TEST_F(VectorSprite, BothFormsLoadTheirSizeBoxAndFrames)
{
    CSprite s;
    ASSERT_TRUE(Load(s, VectorSpriteBlob(TwoFrames())));
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.frameCount, 2);
    EXPECT_EQ(s.width, 32);
    EXPECT_EQ(s.height, 32);
    EXPECT_EQ(s.bbox[2], 32.0f);
    EXPECT_EQ(s.collisionKind, 0) << "no masks";
    EXPECT_EQ(s.radius, 45);

    // Version 4: a plain header word of 12 table bytes, subshapes of 8 values.
    VectorSpriteDesc old = TwoFrames();
    old.version = 4;
    old.tables.assign(12, 0xAB);
    CSprite o;
    ASSERT_TRUE(Load(o, VectorSpriteBlob(old)));
    EXPECT_EQ(o.frameCount, 2);

    // The second form, 100.5 pixels wide: width 100; with masks its stored size.
    Vector2SpriteDesc d2 = OneSquare(100.5f, 20);
    const std::vector<uint8_t> blob2 = Vector2SpriteBlob(d2);
    CSprite t;
    std::string error;
    ASSERT_TRUE(VectorSprite_Load2(&t, blob2.data(), blob2.size(), 0, 0, &error)) << error;
    EXPECT_EQ(t.kind, 3);
    EXPECT_EQ(t.width, 100);
    EXPECT_EQ(t.frameCount, 1);
    d2.width = 4, d2.height = 3;
    d2.right = 3, d2.bottom = 2;
    d2.masks = {{0x80 | 11}};
    const std::vector<uint8_t> masked = Vector2SpriteBlob(d2);
    ASSERT_TRUE(VectorSprite_Load2(&t, masked.data(), masked.size(), 0, 0, &error)) << error;
    EXPECT_EQ(t.width, 4);
    EXPECT_EQ(t.maskCount, 1);
    EXPECT_TRUE(t.PointInMask(1, 1, t.GetFrameMask(0)));

    // The box a vector sprite computes in any mode but manual is its header's.
    t.bbox[0] = t.bbox[1] = 9;
    t.bboxMode = 1;
    SpriteBuild_ComputeBBox(&t);
    EXPECT_EQ(std::vector<float>(t.bbox, t.bbox + 4), (std::vector<float>{d2.left, d2.top, 3, 2}));
}

TEST_F(VectorSprite, DamagedDataIsRefusedAndLeavesTheSpriteAsItWas)
{
    const auto Bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    const std::vector<uint8_t> good = VectorSpriteBlob(TwoFrames());
    auto word = [&](std::vector<uint8_t> b, size_t at, uint32_t v) {
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    // Offsets in the blob: header 0, version 4, item count 8, item 0 at 12
    // (type, id, four values, group count 36, fill count 40, line count 44,
    // subshape count 48, fill 52..59, subshape header 60..107, its vertices
    // 108..139, its triangles from 140); the frames fill the last 240 bytes
    // after the sprite header's 36.
    struct Row {
        const char* what;
        std::vector<uint8_t> blob;
        const char* error;
    } rows[] = {
        {"empty", {}, "ends inside a value"},
        {"tables past the end", word(good, 0, 0x80000000u | 1000000), "JPEG tables"},
        {"item count past the end", word(good, 8, 0x10000000), "items run past"},
        {"group count past the end", word(good, 36, 0xFFFFFFFF), "style groups run past"},
        {"fill count past the end", word(good, 40, 0x40000000), "fills run past"},
        {"vertex count past the end", word(good, 72, 0x20000000), "point list runs past"},
        {"negative vertex count", word(good, 72, 0xFFFFFFFF), "count is negative"},
        {"triangle index past the vertices", word(good, 140, 4), "names no vertex"},
        {"frame count past the end", word(good, good.size() - 272, 1000), "frames run past"},
        {"cut in a frame", std::vector<uint8_t>(good.begin(), good.end() - 8), "ends inside a value"},
        // The box (in twips): 3.9e30 pixels wide, 1.5e37 high, a left far out.
        {"huge right bound", word(good, good.size() - 264, Bits(7.8e31f)), "bounds are out of range"},
        {"huge bottom bound", word(good, good.size() - 256, Bits(3e38f)), "bounds are out of range"},
        {"huge negative left bound", word(good, good.size() - 268, Bits(-4e30f)), "bounds are out of range"},
    };
    for (const Row& r : rows) {
        CSprite s;
        s.width = 7;
        std::string error;
        EXPECT_FALSE(Load(s, r.blob, &error)) << r.what;
        EXPECT_NE(error.find(r.error), std::string::npos) << r.what << ": " << error;
        EXPECT_EQ(s.width, 7) << r.what;
        EXPECT_EQ(s.vectorData, nullptr) << r.what;
    }
    // The second form's box (words 1 to 4) is held to the same range, and so
    // is the radius an origin far from the box would give.
    const std::vector<uint8_t> good2 = Vector2SpriteBlob(OneSquare(10, 10));
    for (const auto& [at, value] : {std::pair<size_t, float>{8, 3.9e30f}, {4, -3.9e30f}, {16, 3e9f}}) {
        CSprite s;
        s.width = 7;
        const std::vector<uint8_t> b = word(good2, at, Bits(value));
        std::string error;
        EXPECT_FALSE(VectorSprite_Load2(&s, b.data(), b.size(), 0, 0, &error)) << at;
        EXPECT_NE(error.find("bounds are out of range"), std::string::npos) << at << ": " << error;
        EXPECT_EQ(s.width, 7);
    }
    CSprite far;
    std::string error;
    EXPECT_FALSE(VectorSprite_Load2(&far, good2.data(), good2.size(), INT32_MIN, INT32_MIN, &error));
    EXPECT_NE(error.find("bounds are out of range"), std::string::npos) << error;
    // Every cut fails; random damage never reads outside the bytes (the
    // sanitizers watch) and a blob that still loads draws.
    for (size_t n = 0; n < good.size(); n += 4) {
        CSprite s;
        EXPECT_FALSE(Load(s, std::vector<uint8_t>(good.begin(), good.begin() + n))) << n;
    }
    std::mt19937 random(51);
    const std::vector<uint8_t> seeds[2] = {good, VectorSpriteBlob(BitmapFills())};
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> b = seeds[i % 2];
        for (int k = 0; k < 1 + i % 3; ++k) {
            const size_t at = random() % b.size();
            if (random() % 2)
                b[at] = uint8_t(random());
            else if (at + 4 <= b.size())
                b = word(b, at & ~size_t(3), random() % 2 ? uint32_t(random() % 70000) : 0xFFFFFFFFu);
        }
        CSprite s;
        if (Load(s, b)) SpriteDraw_Ext(&s, float(i), 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    }
}

TEST_F(VectorSprite, FramesDrawTheirFillsWithTheCallersColour)
{
    CSprite s;
    ASSERT_TRUE(Load(s, VectorSpriteBlob(TwoFrames())));
    SpriteDraw_Ext(&s, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(At(4, 4), kDrawnRed);
    EXPECT_EQ(At(20, 4), kVecBlack);
    SpriteDraw_Ext(&s, -1, 0, 32, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(At(20, 36), kDrawnGreen) << "frame -1 is the last frame";
    EXPECT_EQ(At(4, 36), kVecBlack);
    // Stretched, the image index is truncated: -0.5 is frame 0, not the last.
    GR_Clear(kVecBlack, 1.0f, 0, 7);
    SpriteDraw_Stretched(&s, -0.5f, 0, 32, 32, 32, 0xFFFFFF, 1);
    EXPECT_EQ(At(4, 36), kDrawnRed);
    EXPECT_EQ(At(20, 36), kVecBlack);
    // Scaled by 2 about the origin, and blended: 255 x 128 / 256 = 127.
    s.xOrigin = 16;
    GR_Clear(kVecBlack, 1.0f, 0, 7);
    SpriteDraw_Ext(&s, 0, 32, 0, 2, 1, 0, 0x000080, 1);
    EXPECT_EQ(At(1, 4), 0xFE00007Fu);
    EXPECT_EQ(At(31, 4), 0xFE00007Fu);
    EXPECT_EQ(At(33, 4), kVecBlack);
}

// Under a user shader a solid fill is textured at the corner of the sprite's
// first entry on its page: the tint shader (texel times colour) darkens it.
TEST_F(VectorSprite, SolidFillsUnderAUserShaderAreTexturedAtTheFirstEntry)
{
    ASSERT_TRUE(SkeletonTintShader_Load());
    // A 4 x 1 page: white, then grey; the entry's corner (2, 0) is grey.
    const uint32_t texels[4] = {0xFFFFFFFFu, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    const int32_t page = Texture_CreateFromData(4, 1, reinterpret_cast<const uint8_t*>(texels), sizeof texels, 6);
    TexturePageEntry e{2, 0, 1, 1, 0, 0, 1, 1, 1, 1, int16_t(page)};
    CSprite s;
    ASSERT_TRUE(Load(s, VectorSpriteBlob(TwoFrames())));
    s.tpes = {TPE_Add(e)};
    Shader_Set(Shader_FromIndex(0));
    Shader_Apply();
    SpriteDraw_Ext(&s, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    Shader_Set(nullptr);
    Shader_Apply();
    const uint32_t got = At(4, 4);
    EXPECT_NEAR(int(got & 0xFF), 0x7F, 2) << std::hex << got;
    EXPECT_EQ(got & 0xFFFF00u, 0u) << std::hex << got;
}

// A bitmap fill on a page entry stored at half its frame's size (a scaled
// texture group): the fill's frame pixels map onto the entry's size on the
// page, not the item's.
TEST_F(VectorSprite, BitmapFillsOnAScaledPageMapOntoTheEntrysSize)
{
    // An 8 x 1 page: red, then the entry's two blue texels at 4 and 5, then green.
    uint32_t texels[8];
    for (int i = 0; i < 8; ++i) texels[i] = i < 4 ? kVecRed : i < 6 ? kVecBlue : kVecGreen;
    const int32_t page = Texture_CreateFromData(8, 1, reinterpret_cast<const uint8_t*>(texels), sizeof texels, 6);
    VectorSpriteDesc d = BitmapFills();
    d.version = 8;
    d.items[0].width = 4, d.items[0].height = 1, d.items[0].entry = 0;
    d.items[1].groups[0].subshapes[0] = VectorSquare(0, 0, 640, 640, 0);
    d.items[1].groups[0].fills[0].matrix = {4.0f / 640, 0, 0, 0, 1.0f / 640, 0, 0, 0, 1};
    d.frames = {{d.frames[0][0]}};
    CSprite s;
    std::string error;
    ASSERT_TRUE(Load(s, VectorSpriteBlob(d), &error)) << error;
    s.tpes = {TPE_Add(TexturePageEntry{4, 0, 2, 1, 0, 0, 4, 1, 4, 1, int16_t(page)})};
    SpriteDraw_Ext(&s, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    for (const int32_t x : {4, 28}) EXPECT_EQ(At(x, 8), kVecBlue) << x;
}

TEST_F(VectorSprite, GradientsAndColourTransformsAndClipMasks)
{
    VectorSpriteDesc d;
    d.right = d.bottom = 640;
    // Item 0: a linear gradient from blue to red across the square.
    VectorItemDesc grad = VectorSolidShape(1, 0, 0, 640, 640, 0);
    VectorFillDesc& f = grad.groups[0].fills[0];
    f.type = 2;
    f.entries = {{0, kVecBlue}, {255, kVecRed}};
    // Gradient space -16384..16384 onto the square's 0..640 twips.
    f.matrix = {32768.0f / 640, 0, -16384, 0, 32768.0f / 640, -16384, 0, 0, 1};
    // Item 1: a mask over the top half; item 2: a green square over everything.
    d.items = {grad, VectorSolidShape(2, 0, 0, 640, 320, kVecRed), VectorSolidShape(3, 0, 0, 640, 640, kVecGreen)};
    VectorObjectDesc g, mask, inside, outside;
    g.item = 0, g.depth = 1;
    mask.item = 1, mask.depth = 2, mask.clipDepth = 3;
    inside.item = 2, inside.depth = 3;
    inside.add[1] = 0; // unchanged
    outside.item = 2, outside.depth = 4, outside.matrix = {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 1};
    outside.multiply[1] = 128; // byte 1 (green) halved
    d.frames = {{g}, {mask, inside}, {mask, inside, outside}};
    CSprite s;
    ASSERT_TRUE(Load(s, VectorSpriteBlob(d)));

    SpriteDraw_Ext(&s, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const uint32_t left = At(1, 16), right = At(30, 16);
    EXPECT_GT(left & 0xFF0000u, 0xC00000u) << std::hex << left << ": blue at the left";
    EXPECT_GT(right & 0xFFu, 0xC0u) << std::hex << right << ": red at the right";

    const uint32_t stencil = g_RenderStateManager.GetRenderState(RS_STENCILENABLE);
    const uint32_t colourWrite = g_RenderStateManager.GetRenderState(RS_COLORWRITEENABLE);
    std::vector<uint32_t> got = OnSurface(s, 1);
    EXPECT_EQ(got[4 * kSide + 8], kDrawnGreen) << "inside the mask";
    EXPECT_EQ(got[24 * kSide + 8], kVecBlack) << "outside the mask; the mask itself draws no colour";
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_STENCILENABLE), stencil);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_COLORWRITEENABLE), colourWrite);
    // The mask closes before depth 4: the half-size square draws everywhere, green halved.
    got = OnSurface(s, 2);
    EXPECT_EQ(got[12 * kSide + 8], 0xFE007F00u) << std::hex << got[12 * kSide + 8];
    EXPECT_EQ(got[4 * kSide + 24], kDrawnGreen);
    EXPECT_EQ(got[24 * kSide + 24], kVecBlack);
    // The stencil is back at 0: drawn again over the colour alone, the mask
    // frame shows the same.
    OnSurface(s, 1);
    got = OnSurface(s, 1, 1);
    EXPECT_EQ(got[4 * kSide + 8], kDrawnGreen);
    EXPECT_EQ(got[24 * kSide + 8], kVecBlack);
}

TEST_F(VectorSprite, AntiAliasingAddsTheFringeOnlyWhenOn)
{
    // A 16-pixel red square whose outline carries outward offsets of 2 (in
    // pixels once scaled by the fringe scale).
    VectorSpriteDesc d;
    d.right = d.bottom = 320;
    d.items = {VectorSolidShape(1, 0, 0, 320, 320, kVecRed)};
    VectorSubshapeDesc& sub = d.items[0].groups[0].subshapes[0];
    sub.fillEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    sub.fillFringe = {-2, -2, 2, -2, 2, 2, -2, 2};
    d.frames = {{VectorObjectDesc{}}};
    CSprite s;
    ASSERT_TRUE(Load(s, VectorSpriteBlob(d)));
    DrawState& state = Draw_State();
    const DrawState saved = state;
    for (bool aa : {false, true}) {
        state.swfAA = aa;
        GR_Clear(kVecBlack, 1.0f, 0, 7);
        SpriteDraw_Ext(&s, 0, 8, 8, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(At(16, 16), kDrawnRed) << aa;
        // The fringe: the fill's colour, its alpha fading to the caller's 0 outwards.
        for (auto [x, y] : {std::pair{25, 16}, std::pair{6, 16}, std::pair{16, 25}}) {
            const uint32_t got = At(x, y);
            if (!aa) {
                EXPECT_EQ(got, kVecBlack) << x << "," << y;
                continue;
            }
            EXPECT_EQ(got & 0xFFFFFFu, 0xFEu) << std::hex << got << " at " << x << "," << y;
            EXPECT_LT(got >> 24, 0xFEu) << std::hex << got << " at " << x << "," << y;
        }
        EXPECT_EQ(At(28, 16), kVecBlack) << aa;
    }
    state = saved;
}

TEST_F(VectorSprite, TiledDrawsRepeatTheFrameOverTheRoom)
{
    const ScopedTestRoom room(kSide, kSide);
    testsupport::RegisterOnce("draw_sprite_tiled", &Graphics_RegisterBuiltins);
    Sprite_SetSlot(0, std::make_unique<CSprite>(), "spr_vector");
    ASSERT_TRUE(Load(*Sprite_FromIndex(0), VectorSpriteBlob(TwoFrames())));
    const callbyname::Value sprite = callbyname::Ref(0x1000001, 0);
    // At x 20 the red half covers 20..36, and its copies -12..4 and 52..68; rows every 32.
    EXPECT_EQ(CallBuiltin("draw_sprite_tiled", {sprite, callbyname::Num(0), callbyname::Num(20), callbyname::Num(0)}).error,
              "");
    for (int32_t y : {4, 36}) {
        for (int32_t x : {2, 24, 56}) EXPECT_EQ(At(x, y), kDrawnRed) << x << "," << y;
        for (int32_t x : {10, 40}) EXPECT_EQ(At(x, y), kVecBlack) << x << "," << y;
    }
    Sprite_FreeAll();
}

TEST_F(VectorSprite, BitmapFillsDrawTheirEarlierItemOnly)
{
    VectorSpriteDesc d = BitmapFills();
    CSprite s;
    std::string error;
    ASSERT_TRUE(Load(s, VectorSpriteBlob(d), &error)) << error;
    SpriteDraw_Ext(&s, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(At(4, 8), kVecBlue);
    EXPECT_EQ(At(24, 8), kVecBlack);

    // Kind 2: a JPEG with its alpha plane (zlib, one byte per pixel).
    const std::vector<uint8_t> plane(4, 0x40);
    std::vector<uint8_t> packed(64);
    uLongf packedSize = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, plane.data(), uLong(plane.size())), Z_OK);
    packed.resize(packedSize);
    d.items[0].imageKind = 2, d.items[0].width = d.items[0].height = 2;
    d.items[0].data = DataFile::JpegBlob(2, 2, DataFile::Pixels(2 * 2 * 3, 200));
    d.items[0].alpha = packed;
    CSprite j;
    ASSERT_TRUE(Load(j, VectorSpriteBlob(d), &error)) << error;
    GR_Clear(kVecBlack, 1.0f, 0, 7);
    SpriteDraw_Ext(&j, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    const uint32_t got = At(4, 8);
    EXPECT_NEAR(double(got >> 24), 0x40, 1) << std::hex << got;
    EXPECT_NEAR(double(got & 0xFF), 200, 8) << std::hex << got;
}

} // namespace

// The second form multiplies by 255 (no colour transform of its own); the
// vertex limits belong to the fill: a subshape without a fill draws its line
// whatever its fill vertex count, a filled one past 65536 is skipped whole.
TEST_F(VectorSprite, SecondFormColoursAndTheFillsVertexLimit)
{
    struct Case {
        const char* what;
        int32_t fill;       // the line square's own fill, -1 none
        size_t fillVerts;   // vertices of that subshape's fill
        uint32_t lineAt;    // the pixel inside the line square
        bool message;
    } cases[] = {
        {"no fill, 65537 fill vertices", -1, 65537, 0xFD00FD00u, false},
        {"filled, 65536 vertices", 0, 65536, 0xFD00FD00u, false},
        {"filled, 65537 vertices", 0, 65537, kVecBlack, true},
    };
    for (const Case& c : cases) {
        GR_Clear(kVecBlack, 1.0f, 0, 7);
        console.clear();
        Vector2SpriteDesc d = OneSquare(32, 32);
        VectorSubshapeDesc line = VectorSquare(12, 0, 20, 10, -1);
        line.line = 0, line.lineVerts = line.fillVerts, line.lineTris = line.fillTris;
        line.fill = c.fill;
        if (c.fill < 0) line.fillTris.clear();
        line.fillVerts.resize(c.fillVerts * 2, 0.0f);
        d.groups[0].lines = {kVecGreen};
        d.groups[0].subshapes.push_back(line);
        CSprite s;
        std::string error;
        const std::vector<uint8_t> blob = Vector2SpriteBlob(d);
        ASSERT_TRUE(VectorSprite_Load2(&s, blob.data(), blob.size(), 0, 0, &error)) << error;
        SpriteDraw_Ext(&s, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
        // White under the caller's white: 255 x ((255 x 255) / 256) / 256 = 253.
        EXPECT_EQ(At(4, 4), 0xFDFDFDFDu) << c.what;
        EXPECT_EQ(At(16, 4), c.lineAt) << c.what;
        EXPECT_EQ(ConsoleHas("SWF/Vector subshape has too many verts!!"), c.message) << c.what;
    }
}

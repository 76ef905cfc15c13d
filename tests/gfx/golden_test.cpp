// Golden images of the graphics layer: each scene is drawn into the frame
// target through the vertex batch and the built-in shaders; a few pixels are
// checked for their meaning and the whole image against its hash.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "builtins/lights.h"
#include "gfx/frame.h"
#include "core/matrix.h"
#include "gfx/render_state.h"
#include "gfx/state_cache.h"
#include "gfx_harness.h"
#include "gpu/fill_rule.h"

using namespace gfx_test;

namespace {

// Red sits in the low byte and alpha in the high one, as in Rgba().
constexpr uint32_t kRed = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// Vertices of the three built-in layouts at pixel positions (the default view maps world to pixels).
void Draw16(int32_t type, const std::vector<V16>& v)
{
    // The vertices are only written into the batch here. Tests read pixels right afterwards, so
    // the readback has to include what is still batched. A failed ASSERT leaves this helper alone,
    // before the copy, and the calling test goes on.
    void* at = GR_VertexBatch_Reserve(type, nullptr, VF_POSITION_COLOUR, int32_t(v.size()));
    ASSERT_NE(at, nullptr);
    std::memcpy(at, v.data(), v.size() * sizeof(V16));
}
void Draw24(int32_t type, GRTexture* t, const std::vector<V24>& v)
{
    // The vertices are copied as raw bytes, so the field order of V24 must match the format named
    // here: texture coordinates, colour, position. A null texture is allowed and draws the plain
    // vertex colour.
    void* at = GR_VertexBatch_Reserve(type, t, VF_TEXTURE_COLOUR_POSITION, int32_t(v.size()));
    ASSERT_NE(at, nullptr);
    std::memcpy(at, v.data(), v.size() * sizeof(V24));
}
void Draw36(int32_t type, GRTexture* t, const std::vector<V36>& v)
{
    void* at = GR_VertexBatch_Reserve(type, t, VF_POSITION_NORMAL_COLOUR_TEXTURE, int32_t(v.size()));
    ASSERT_NE(at, nullptr);
    std::memcpy(at, v.data(), v.size() * sizeof(V36));
}

// One primitive kind in one layout: the positions, drawn in red.
struct Shape {
    int32_t type;
    std::vector<std::pair<float, float>> at;
    // One pixel that must be red and one, mostly just past an edge, that must keep the clear
    // colour.
    int32_t litX, litY, darkX, darkY;
};

// Points and lines go through pixel centres (.5), triangles have their corners on pixel
// boundaries. The strip from 34 to 60 therefore fills pixels 34 to 59: 59 is lit and 60 stays
// dark.
const Shape kShapes[] = {
    {PR_POINTLIST, {{10.5f, 10.5f}, {30.5f, 12.5f}}, 10, 10, 11, 10},
    {PR_LINELIST, {{2.5f, 5.5f}, {20.5f, 5.5f}}, 10, 5, 10, 6},
    {PR_LINESTRIP, {{2.5f, 8.5f}, {20.5f, 8.5f}, {20.5f, 30.5f}}, 20, 20, 21, 20},
    {PR_TRIANGLELIST, {{8, 40}, {30, 40}, {8, 60}}, 10, 42, 29, 59},
    {PR_TRIANGLESTRIP, {{34, 34}, {60, 34}, {34, 60}, {60, 60}}, 59, 59, 60, 59},
    {PR_TRIANGLEFAN, {{40, 4}, {60, 4}, {60, 24}, {40, 24}}, 50, 14, 39, 14},
};

// Opens a cleared frame around each scene, so tests draw and read without beginning or ending one.
// An override added in a derived fixture must keep calling these two.
class Golden : public GfxTest {
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_TRUE(GR_BeginFrame());
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
    }
    void TearDown() override
    {
        GR_EndFrame(false);
        // Render states are global and tests leave alpha test, fog or blending changed, so they
        // are reset here, with alpha blending switched on again, before the layer is stopped.
        g_RenderStateManager.Reset();
        g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 1);
        GfxTest::TearDown();
    }
    // An 8 x 8 board: texels with an odd x + y are opaque white, the others, (0, 0) among them,
    // half-transparent blue. The caller releases the texture.
    GRTexture* Checker()
    {
        GRTexture* t = GR_Texture_Create(8, 8, 0, 0, 6);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const uint32_t p = ((x + y) & 1) ? Rgba(255, 255, 255, 255) : Rgba(0, 0, 255, 128);
                std::memcpy(t->pixels.data() + (y * 8 + x) * 4, &p, 4);
            }
        return t;
    }
};

TEST_F(Golden, ClearFillsTheFrame)
{
    GR_Clear(0xFF336699u, 1.0f, 0, 1);
    for (uint32_t p : Frame()) ASSERT_EQ(p, 0xFF336699u);
}

TEST_F(Golden, EveryPrimitiveInEveryLayout)
{
    // Filled layout by layout with six shapes each, so shape i is found at i, 6 + i and 12 + i.
    std::vector<uint64_t> hashes;
    for (uint32_t layout : {16u, 24u, 36u}) {
        for (const Shape& s : kShapes) {
            GR_Clear(0xFF000000u, 1.0f, 0, 1);
            if (layout == 16) {
                std::vector<V16> v;
                for (auto [x, y] : s.at) v.push_back(V16{x, y, 0, kRed});
                Draw16(s.type, v);
            } else if (layout == 24) {
                std::vector<V24> v;
                for (auto [x, y] : s.at) v.push_back(V24{0.5f, 0.5f, kRed, x, y, 0});
                Draw24(s.type, nullptr, v);
            } else {
                std::vector<V36> v;
                for (auto [x, y] : s.at) v.push_back(V36{x, y, 0, 0, 0, -1, kRed, 0.5f, 0.5f});
                Draw36(s.type, nullptr, v);
            }
            EXPECT_EQ(FramePixel(s.litX, s.litY), kRed) << "layout " << layout << " type " << s.type;
            EXPECT_EQ(FramePixel(s.darkX, s.darkY), 0xFF000000u) << "layout " << layout << " type " << s.type;
            hashes.push_back(FrameHash());
        }
    }
    // The three layouts draw the same pixels.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(hashes[i], hashes[6 + i]) << i;
        EXPECT_EQ(hashes[i], hashes[12 + i]) << i;
    }
}

TEST_F(Golden, TexturedQuadCopiesTexels)
{
    // Eight texels across eight pixels give one texel per pixel: pixel (9, 8) shows texel (1, 0),
    // white, and pixel (8, 8) shows texel (0, 0), blue. The blue pixel's alpha is blended like its
    // colour: 128 x 128/255 + 255 x 127/255 = 191.25, stored as 191.
    GRTexture* t = Checker();
    Draw24(PR_TRIANGLESTRIP, t,
           {V24{0, 0, kWhite, 8, 8, 0}, V24{1, 0, kWhite, 16, 8, 0}, V24{0, 1, kWhite, 8, 16, 0},
            V24{1, 1, kWhite, 16, 16, 0}});
    EXPECT_EQ(FramePixel(9, 8), kWhite);
    // Half-transparent blue over black with the default blend: 128/255 of blue.
    EXPECT_EQ(FramePixel(8, 8), Rgba(0, 0, 128, 191));
    GR_Texture_Release(t);
}

TEST_F(Golden, RotatedQuadCoversExactlyTheFillRulePixels)
{
    const float c = 31.75f, h = 17.25f, r = 0.5f;
    float q[4][2];
    const float corner[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
    for (int i = 0; i < 4; ++i) {
        // Corners are rounded to 1/256 of a pixel, which a float holds exactly here, so that the
        // drawing and the coverage rule below judge the same edges.
        q[i][0] = std::round((c + corner[i][0] * std::cos(r) - corner[i][1] * std::sin(r)) * 256) / 256;
        q[i][1] = std::round((c + corner[i][0] * std::sin(r) + corner[i][1] * std::cos(r)) * 256) / 256;
    }
    std::vector<V16> v;
    for (auto& p : q) v.push_back(V16{p[0], p[1], 0, kWhite});
    Draw16(PR_TRIANGLESTRIP, v);
    // The strip's two triangles are corners 0, 1, 2 and 2, 1, 3; the second is listed in this
    // order to keep the winding of the first.
    const float t0[3][2] = {{q[0][0], q[0][1]}, {q[1][0], q[1][1]}, {q[2][0], q[2][1]}};
    const float t1[3][2] = {{q[2][0], q[2][1]}, {q[1][0], q[1][1]}, {q[3][0], q[3][1]}};
    const std::vector<uint32_t> frame = Frame();
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool want = fill_rule::Covered(t0, x, y) || fill_rule::Covered(t1, x, y);
            ASSERT_EQ(frame[size_t(y * kSide + x)], want ? kWhite : 0xFF000000u) << x << "," << y;
        }
}

TEST_F(Golden, AlphaTestDiscardsAtOrBelowTheReference)
{
    g_RenderStateManager.SetRenderState(RS_ALPHATESTENABLE, 1);
    g_RenderStateManager.SetRenderState(RS_ALPHAREF, 128);
    // Without blending the frame stores the interpolated alpha itself, which the loop compares
    // with the reference.
    g_RenderStateManager.SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Alpha runs from 0 at the left to 255 at the right (per vertex).
    Draw16(PR_TRIANGLESTRIP, {V16{0, 0, 0, 0x000000FFu}, V16{64, 0, 0, 0xFF0000FFu}, V16{0, 8, 0, 0x000000FFu},
                              V16{64, 8, 0, 0xFF0000FFu}});
    const std::vector<uint32_t> f = Frame();
    int drawn = 0;
    for (int x = 0; x < kSide; ++x) {
        const uint32_t p = f[size_t(x)];
        if (p == 0xFF000000u) continue; // discarded: the clear colour stays
        ++drawn;
        EXPECT_EQ(p & 0xFF, 0xFFu) << x;
        EXPECT_GT(p >> 24, 128u) << x;
    }
    // Alpha at a pixel centre is (x + 0.5) / 64 x 255: about 125.5 at x = 31 and 129.5 at x = 32.
    // Columns 32 to 63 pass, 32 in all, with one column allowed for rounding.
    EXPECT_NEAR(drawn, 32, 1);
    g_RenderStateManager.SetRenderState(RS_ALPHAREF, 255);
    GR_Clear(0xFF000000u, 1, 0, 1);
    Draw16(PR_TRIANGLESTRIP, {V16{0, 0, 0, kWhite}, V16{64, 0, 0, kWhite}, V16{0, 8, 0, kWhite}, V16{64, 8, 0, kWhite}});
    EXPECT_EQ(FramePixel(32, 4), 0xFF000000u); // reference 255 discards everything
}

TEST_F(Golden, FogBlendsTowardTheFogColourByViewDepth)
{
    // The default view looks from z = -16000: view depth = z + 16000.
    g_RenderStateManager.SetRenderState(RS_FOGENABLE, 1);
    g_RenderStateManager.SetRenderState(RS_FOGCOLOR, 0x0000FF); // red
    // Render states hold integers, so the float distances are passed as their bit patterns.
    g_RenderStateManager.SetRenderState(RS_FOGSTART, FloatBits(16000.0f));
    g_RenderStateManager.SetRenderState(RS_FOGEND, FloatBits(16100.0f));
    // An opaque blue square 16 pixels wide. The default projection is orthographic, so changing z
    // alters the fog but not the place on screen.
    auto quad = [](float x0, float z) {
        Draw16(PR_TRIANGLESTRIP, {V16{x0, 0, z, 0xFFFF0000u}, V16{x0 + 16, 0, z, 0xFFFF0000u},
                                  V16{x0, 16, z, 0xFFFF0000u}, V16{x0 + 16, 16, z, 0xFFFF0000u}});
    };
    quad(0, 0);    // at the fog start: its own colour (blue)
    quad(16, 50);  // halfway
    quad(32, 100); // at the end: the fog colour
    quad(48, 300); // beyond: clamped to the fog colour
    EXPECT_EQ(FramePixel(4, 4), 0xFFFF0000u);
    // Depth 16050 lies halfway between 16000 and 16100, so red and blue both come to 127.5, which
    // may be stored as either neighbour.
    const uint32_t half = FramePixel(20, 4);
    EXPECT_NEAR(double(half & 0xFF), 127.5, 1.0);
    EXPECT_NEAR(double((half >> 16) & 0xFF), 127.5, 1.0);
    EXPECT_EQ(FramePixel(36, 4), kRed);
    EXPECT_EQ(FramePixel(52, 4), kRed);
}

TEST_F(Golden, LightModel)
{
    GR_SetLighting(1);
    GR_Light_SetAmbient(0x102030); // red 0x30, green 0x20, blue 0x10
    // The light travels along +z, so a normal of -1 in z faces it and +1 faces away.
    GR_Light_SetDirectional(0, 0, 0, 1, 0xFFFFFF);
    GR_Light_Enable(0, true);
    GR_Light_SetPoint(1, 48, 8, -10, 20, 0x00FF00);
    GR_Light_Enable(1, true);
    auto quad = [](float x0, float nz, uint32_t colour) {
        Draw36(PR_TRIANGLESTRIP, nullptr,
               {V36{x0, 0, 0, 0, 0, nz, colour, 0, 0}, V36{x0 + 16, 0, 0, 0, 0, nz, colour, 0, 0},
                V36{x0, 16, 0, 0, 0, nz, colour, 0, 0}, V36{x0 + 16, 16, 0, 0, 0, nz, colour, 0, 0}});
    };
    // The colour is red 0x80, green 0x40, blue 0x20. The point light adds no green here: the
    // nearest vertices, at x = 16, are more than 32 away from it, past its range of 20.
    quad(0, -1, 0xFF204080);  // faces the light: colour x 1 + ambient
    quad(16, 1, 0xFF204080);  // faces away: ambient only
    quad(40, -1, 0xFF000000); // black, lit by the point light only near it (no fall-off)
    const uint32_t lit = FramePixel(8, 8);
    EXPECT_NEAR(double(lit & 0xFF), 0x80 + 0x30, 1.0);
    EXPECT_NEAR(double((lit >> 8) & 0xFF), 0x40 + 0x20, 1.0);
    EXPECT_NEAR(double((lit >> 16) & 0xFF), 0x20 + 0x10, 1.0);
    EXPECT_EQ(FramePixel(24, 8), Rgba(0x30, 0x20, 0x10));
    // The point light sits 10 in front of x = 48 with range 20: the quad's
    // vertices at x = 40 and 56 (distance < 20) receive it, black stays black
    // times the light, so only the ambient shows.
    EXPECT_EQ(FramePixel(48, 8), Rgba(0x30, 0x20, 0x10));
    // Reading the frame back must not change it, so two hashes in a row agree.
    EXPECT_EQ(FrameHash(), FrameHash());
}

TEST_F(Golden, BlendPresets)
{
    // The same colours as the packed values below, in red, green, blue order: 0xFFC08040 is 64,
    // 128, 192 and 0x803264C8 is 200, 100, 50 with alpha 128.
    const float bg[3] = {64, 128, 192}, src[3] = {200, 100, 50};
    const float a = 128.0f / 255.0f;
    for (int preset = 0; preset < 4; ++preset) {
        GR_Clear(0xFFC08040u, 1.0f, 0, 1);
        GR_SetBlendModePreset(preset);
        Draw16(PR_TRIANGLESTRIP, {V16{0, 0, 0, 0x803264C8u}, V16{64, 0, 0, 0x803264C8u}, V16{0, 64, 0, 0x803264C8u},
                                  V16{64, 64, 0, 0x803264C8u}});
        const uint32_t p = FramePixel(32, 32);
        for (int ch = 0; ch < 3; ++ch) {
            const float s = src[ch] * (1.0f / 255.0f), d = bg[ch] * (1.0f / 255.0f);
            float want;
            switch (preset) {
            // For red this gives 200 x 128/255 + 64 x 127/255, about 132.3, so 132 is expected.
            case 0: want = s * a + d * (1 - a); break;
            case 1: want = s * a + d; break;
            case 2: want = s * a + d * (1 - s); break;
            default: want = d * (1 - s); break;
            }
            // Results are limited to 0 to 1 and then rounded to the nearest step, because the
            // comparison allows no tolerance.
            want = std::fmin(std::fmax(want, 0.0f), 1.0f);
            EXPECT_EQ(int((p >> (8 * ch)) & 0xFF), int(want * 255 + 0.5f)) << "preset " << preset << " channel " << ch;
        }
    }
    GR_SetBlendModePreset(0);
}

TEST_F(Golden, ScissorLimitsDrawing)
{
    // Left, top, width, height: columns 8 to 23 and rows 8 to 11 stay open, 64 pixels, and column
    // 24 is the first one shut out.
    GR_SetScissor(8, 8, 16, 4);
    Draw16(PR_TRIANGLESTRIP, {V16{0, 0, 0, kWhite}, V16{64, 0, 0, kWhite}, V16{0, 64, 0, kWhite}, V16{64, 64, 0, kWhite}});
    int lit = 0;
    for (uint32_t p : Frame()) lit += p == kWhite;
    EXPECT_EQ(lit, 16 * 4);
    EXPECT_EQ(FramePixel(8, 8), kWhite);
    EXPECT_EQ(FramePixel(24, 8), 0xFF000000u);
    GR_SetViewport(0, 0, kSide, kSide);
}

TEST_F(Golden, DepthTestKeepsTheNearestSurface)
{
    GRTexture* depth = GR_Texture_Create(kSide, kSide, 0, kCreateDepth, 6);
    GR_SetRenderTarget(0, GR_FrameTarget(), depth);
    // Cleared again once the depth texture is attached, so that its depths start at 1.0, the far
    // end, and the first quad passes.
    GR_Clear(0xFF000000u, 1.0f, 0, 7);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 1);
    auto quad = [](float z, uint32_t colour) {
        Draw16(PR_TRIANGLESTRIP,
               {V16{0, 0, z, colour}, V16{64, 0, z, colour}, V16{0, 64, z, colour}, V16{64, 64, z, colour}});
    };
    // The view looks from negative z toward positive, so a smaller z is nearer. Colours are
    // opaque, so a pixel shows exactly which quad was kept.
    quad(100, kRed);
    quad(200, 0xFF00FF00u); // farther: hidden
    EXPECT_EQ(FramePixel(5, 5), kRed);
    quad(0, 0xFFFF0000u); // nearer: shown
    EXPECT_EQ(FramePixel(5, 5), 0xFFFF0000u);
    g_RenderStateManager.SetRenderState(RS_ZTESTENABLE, 0);
    // The depth texture is detached from the target before it is released.
    GR_SetRenderTarget(0, GR_FrameTarget(), nullptr);
    GR_Texture_Release(depth);
}

TEST_F(Golden, ViewportsAndPartialClears)
{
    GR_SetViewport(16, 16, 32, 32);
    // A 64 x 64 view in a 32 x 32 viewport halves everything, so the full-size quad covers pixels
    // 16 to 47 and nothing outside.
    GR_SetDefaultView(0, 0, 64, 64, 0);
    Draw16(PR_TRIANGLESTRIP, {V16{0, 0, 0, kWhite}, V16{64, 0, 0, kWhite}, V16{0, 64, 0, kWhite}, V16{64, 64, 0, kWhite}});
    EXPECT_EQ(FramePixel(16, 16), kWhite);
    EXPECT_EQ(FramePixel(47, 47), kWhite);
    EXPECT_EQ(FramePixel(15, 20), 0xFF000000u);
    EXPECT_EQ(FramePixel(48, 20), 0xFF000000u);
    // A clear with the viewport smaller than the target only clears the viewport, by drawing.
    GR_SetViewport(0, 0, 8, 8);
    GR_Clear(0xFF0000FFu, 1.0f, 0, 1);
    EXPECT_EQ(FramePixel(7, 7), kRed);
    EXPECT_EQ(FramePixel(8, 8), 0xFF000000u);
    // This pixel was drawn before the small clear and lies outside its viewport, so it must still
    // be white.
    EXPECT_EQ(FramePixel(20, 20), kWhite);
    GR_SetViewport(0, 0, kSide, kSide);
}

TEST_F(Golden, LetterboxKeepsBarsAroundTheContent)
{
    // A 64 x 32 picture kept in aspect inside the 64 x 64 frame: bars of 16 rows.
    GR_SetViewport(0, 16, 64, 32);
    GR_SetDefaultView(0, 0, 64, 32, 0);
    GRTexture* t = Checker();
    Draw24(PR_TRIANGLESTRIP, t,
           {V24{0, 0, kWhite, 0, 0, 0}, V24{1, 0, kWhite, 64, 0, 0}, V24{0, 1, kWhite, 0, 32, 0},
            V24{1, 1, kWhite, 64, 32, 0}});
    // The content fills rows 16 to 47, so rows 15 and 48 are the first of the two bars and must be
    // black across the whole width.
    for (int x = 0; x < kSide; ++x) {
        EXPECT_EQ(FramePixel(x, 15), 0xFF000000u);
        EXPECT_EQ(FramePixel(x, 48), 0xFF000000u);
    }
    // Only checked as not black, since the picked texels differ: (4, 0) is the blue kind, (4, 7)
    // the white one.
    EXPECT_NE(FramePixel(32, 16), 0xFF000000u);
    EXPECT_NE(FramePixel(32, 47), 0xFF000000u);
    GR_Texture_Release(t);
    GR_SetViewport(0, 0, kSide, kSide);
    GR_SetDefaultView(0, 0, kSide, kSide, 0);
}

TEST_F(Golden, HashesArePinned)
{
    // One scene of everything above, pinned: any change of a pixel rule shows here.
    GRTexture* t = Checker();
    g_RenderStateManager.SetRenderState(RS_FOGCOLOR, 0x00FF00);
    // Fractional corners, a different colour at some vertices and texture coordinates up to 2
    // bring edge coverage, interpolation and sampling beyond the texture into the hash.
    Draw24(PR_TRIANGLESTRIP, t,
           {V24{0, 0, 0xFF80FFFFu, 3.25f, 2.5f, 0}, V24{2, 0, 0xFFFFFFFFu, 40.75f, 7, 0},
            V24{0, 2, 0x80FFFF80u, 5, 45.5f, 0}, V24{2, 2, 0xFFFFFFFFu, 50, 50, 0}});
    Draw16(PR_LINESTRIP, {V16{1.5f, 60.5f, 0, kRed}, V16{62.5f, 33.25f, 0, 0xFF00FF00u}, V16{10, 20, 0, kWhite}});
    // Half-transparent and drawn last, so the result also depends on the order of the three draws.
    Draw16(PR_TRIANGLEFAN, {V16{32, 32, 0, 0x80FF0000u}, V16{60, 30, 0, 0x8000FF00u}, V16{50, 60, 0, 0x800000FFu},
                            V16{20, 62, 0, 0x80FFFFFFu}});
    const uint64_t h = FrameHash();
    EXPECT_EQ(h, FrameHash());
    // The hash covers all four channels of every pixel, so a change to the checker texture, to
    // Hash() or to the scene moves it as well. On failure the new value is printed in hexadecimal.
    EXPECT_EQ(h, 0x21c052228544a879ull) << std::hex << h;
    GR_Texture_Release(t);
}

} // namespace

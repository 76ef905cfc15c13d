// Coverage and pixel rules of the software device's rasterizer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/fill_rule.h"
#include "gpu_harness.h"

using gpu_test::Rig;
using gpu_test::Vertex;

namespace {

constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

Vertex V(float x, float y, float r = 1, float g = 1, float b = 1, float a = 1)
{
    return Vertex{x, y, 0.5f, 1.0f, r, g, b, a};
}

// Gives a rig a texture of the texels (kept in t, which the rig does not
// own) sampled with the filter and address mode.
void SetTextureOf(Rig& r, std::shared_ptr<gpu::Texture2D>& t, uint32_t width, uint32_t height,
                  const std::vector<uint32_t>& texels, int32_t filter, gpu::TextureAddressMode address)
{
    t = gpu_test::MakeTexture(r.Device(), width, height, texels);
    gpu::SamplerDesc sampler;
    sampler.filter = filter;
    sampler.addressU = sampler.addressV = address;
    r.SetTexture(t.get(), sampler);
}

TEST(Raster, RotatedQuadCoversExactlyTheFillRulePixels)
{
    for (const float angle : {0.0f, 13.0f, 30.0f, 45.0f, 77.5f}) {
        Rig rig;
        rig.Clear(kBlack);
        const float c = 31.75f, h = 18.5f;
        const float r = angle * 3.14159265f / 180.0f;
        float q[4][2];
        const float corner[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
        for (int i = 0; i < 4; ++i) {
            // Snap to the 1/256 grid so the clip-space trip is exact.
            q[i][0] = std::round((c + corner[i][0] * std::cos(r) - corner[i][1] * std::sin(r)) * 256) / 256;
            q[i][1] = std::round((c + corner[i][0] * std::sin(r) + corner[i][1] * std::cos(r)) * 256) / 256;
        }
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                 {V(q[0][0], q[0][1]), V(q[1][0], q[1][1]), V(q[2][0], q[2][1]), V(q[3][0], q[3][1])});
        const float t0[3][2] = {{q[0][0], q[0][1]}, {q[1][0], q[1][1]}, {q[2][0], q[2][1]}};
        const float t1[3][2] = {{q[2][0], q[2][1]}, {q[1][0], q[1][1]}, {q[3][0], q[3][1]}};
        int covered = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool want = fill_rule::Covered(t0, x, y) || fill_rule::Covered(t1, x, y);
                covered += want;
                ASSERT_EQ(rig.Pixel(x, y), want ? kWhite : kBlack) << "angle " << angle << " at " << x << "," << y;
            }
        EXPECT_NEAR(covered, 37 * 37, 80) << angle;
    }
}

TEST(Raster, SharedEdgesDrawEveryPixelOnce)
{
    // A fan of thin triangles around a centre, drawn additively at 1/8 intensity:
    // every covered pixel must have exactly one contribution.
    Rig rig;
    rig.Clear(0);
    gpu::RenderTargetBlendDesc add;
    add.blendEnable = 1;
    add.srcBlend = add.destBlend = gpu::D3D11_BLEND_ONE;
    add.srcBlendAlpha = add.destBlendAlpha = gpu::D3D11_BLEND_ONE;
    rig.SetBlend(add);
    const float cx = 32.37109375f, cy = 30.62890625f;
    std::vector<Vertex> tris;
    const int n = 17;
    for (int i = 0; i < n; ++i) {
        const float a0 = 6.2831853f * i / n, a1 = 6.2831853f * (i + 1) / n;
        auto at = [&](float a) { return V(std::round((cx + 27 * std::cos(a)) * 256) / 256, std::round((cy + 27 * std::sin(a)) * 256) / 256, 32 / 255.0f, 0, 0, 0); };
        tris.push_back(V(cx, cy, 32 / 255.0f, 0, 0, 0));
        tris.push_back(at(a0));
        tris.push_back(at(a1));
    }
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, tris);
    int covered = 0;
    for (uint32_t p : rig.Pixels()) {
        ASSERT_TRUE((p & 0xFF) == 0 || (p & 0xFF) == 32) << std::hex << p;
        covered += (p & 0xFF) == 32;
    }
    EXPECT_GT(covered, 2000);
}

TEST(Raster, PixelResultsDoNotDependOnThreadCount)
{
    auto scene = [](int threads) {
        Rig rig(256, 256, threads);
        rig.Clear(0xFF202020);
        gpu::RenderTargetBlendDesc alpha;
        alpha.blendEnable = 1;
        alpha.srcBlend = gpu::D3D11_BLEND_SRC_ALPHA;
        alpha.destBlend = gpu::D3D11_BLEND_INV_SRC_ALPHA;
        rig.SetBlend(alpha);
        std::vector<Vertex> tris;
        uint32_t seed = 7;
        auto rnd = [&]() {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < 300; ++i)
            for (int k = 0; k < 3; ++k)
                tris.push_back(Vertex{rnd() * 300 - 20, rnd() * 300 - 20, rnd(), 0.5f + rnd(), rnd(), rnd(), rnd(), rnd()});
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, tris);
        return rig.Hash();
    };
    const uint64_t one = scene(1);
    EXPECT_EQ(scene(4), one);
    EXPECT_EQ(scene(3), one);
}

TEST(Raster, ClippedTrianglesAndCulling)
{
    Rig rig;
    // A triangle crossing the near plane keeps only its part with z >= 0.
    rig.Clear(kBlack);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
             {Vertex{0, 0, -1, 1, 1, 1, 1, 1}, Vertex{64, 0, 1, 1, 1, 1, 1, 1}, Vertex{0, 64, -1, 1, 1, 1, 1, 1},
              Vertex{64, 0, 1, 1, 1, 1, 1, 1}, Vertex{64, 64, 1, 1, 1, 1, 1, 1}, Vertex{0, 64, -1, 1, 1, 1, 1, 1}});
    EXPECT_EQ(rig.Pixel(10, 32), kBlack);
    EXPECT_EQ(rig.Pixel(50, 32), kWhite);
    // Huge coordinates far outside the target are clipped, not wrapped.
    rig.Clear(kBlack);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {V(-1e6f, 10), V(1e6f, 10), V(0, -1e6f)});
    EXPECT_EQ(rig.Pixel(0, 0), kWhite);
    EXPECT_EQ(rig.Pixel(63, 9), kWhite);
    EXPECT_EQ(rig.Pixel(5, 10), kBlack);
    // Back faces go with back culling; clockwise on screen is the front.
    gpu::RasterizerDesc r;
    r.cullMode = gpu::D3D11_CULL_BACK;
    rig.SetRaster(r);
    rig.Clear(kBlack);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {V(0, 0), V(0, 64), V(64, 0)});
    EXPECT_EQ(rig.Pixel(5, 5), kBlack);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {V(0, 0), V(64, 0), V(0, 64)});
    EXPECT_EQ(rig.Pixel(5, 5), kWhite);
}

// Positions from scripts and files can be infinite, NaN or large enough to
// overflow on the way: primitives with non-finite positions draw nothing,
// huge finite ones are clipped without overflow, and the rest of the draw is
// unchanged.
TEST(Raster, NonFiniteAndHugePositions)
{
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        Vertex v;
        bool finite;
    } cases[] = {{V(nan, 10), false},
                 {V(10, nan), false},
                 {V(-inf, 10), false},
                 {V(10, inf), false},
                 {Vertex{10, 10, nan, 1, 1, 1, 1, 1}, false},
                 {Vertex{10, 10, 0.5f, nan, 1, 1, 1, 1}, false},
                 {Vertex{10, 10, 0.5f, inf, 1, 1, 1, 1}, false},
                 {Vertex{3e38f, -3e38f, 0.5f, 1e-30f, 1, 1, 1, 1}, true},
                 {Vertex{-3e38f, 3e38f, 3e38f, 1e-38f, 1, 1, 1, 1}, true}};
    Rig rig;
    for (const auto& c : cases) {
        const Vertex& b = c.v;
        SCOPED_TRACE(testing::Message() << b.x << "," << b.y << "," << b.z << "," << b.w);
        for (const gpu::PrimitiveTopology t : {gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                               gpu::D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
                                               gpu::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST}) {
            rig.Clear(kBlack);
            std::vector<Vertex> v = {b, V(40, 10), V(40, 50)};
            if (t == gpu::D3D11_PRIMITIVE_TOPOLOGY_LINELIST) v.pop_back();
            if (t == gpu::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST) v = {b};
            rig.Draw(t, v);
            if (!c.finite) {
                for (uint32_t p : rig.Pixels()) ASSERT_EQ(p, kBlack) << t;
            }
        }
        // A good triangle after it in the same draw is drawn as ever.
        rig.Clear(kBlack);
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                 {b, V(40, 10), V(40, 50), V(0, 0), V(16, 0), V(0, 16)});
        EXPECT_EQ(rig.Pixel(2, 2), kWhite);
        if (!c.finite) {
            EXPECT_EQ(rig.Pixel(39, 20), kBlack);
        }
    }
}

TEST(Raster, LinesFollowTheDiamondRule)
{
    Rig rig;
    struct Case {
        float x0, y0, x1, y1;
        int count;          // pixels lit
        int firstX, firstY; // one pixel that must be lit
        int offX, offY;     // one that must not
    } cases[] = {
        {2.5f, 3.5f, 10.5f, 3.5f, 8, 2, 3, 10, 3},   // horizontal through centres: last centre excluded
        {2.0f, 3.5f, 10.0f, 3.5f, 8, 2, 3, 10, 3},   // between centres
        {3.5f, 2.5f, 3.5f, 9.5f, 7, 3, 2, 3, 9},     // vertical
        {10.5f, 3.5f, 2.5f, 3.5f, 8, 10, 3, 2, 3},   // right to left: first centre lit, last not
        {1.25f, 1.25f, 9.25f, 5.25f, 8, 1, 1, 9, 5}, // shallow slope
    };
    for (const Case& c : cases) {
        rig.Clear(kBlack);
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_LINELIST, {V(c.x0, c.y0), V(c.x1, c.y1)});
        int lit = 0;
        for (uint32_t p : rig.Pixels()) lit += p == kWhite;
        EXPECT_EQ(lit, c.count) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        EXPECT_EQ(rig.Pixel(c.firstX, c.firstY), kWhite);
        EXPECT_EQ(rig.Pixel(c.offX, c.offY), kBlack);
    }
    // A line strip shares its joints: no pixel twice, none missing.
    rig.Clear(0);
    gpu::RenderTargetBlendDesc add;
    add.blendEnable = 1;
    add.srcBlend = add.destBlend = add.srcBlendAlpha = add.destBlendAlpha = gpu::D3D11_BLEND_ONE;
    rig.SetBlend(add);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
             {V(2.5f, 2.5f, 0.5f, 0, 0, 0), V(20.5f, 2.5f, 0.5f, 0, 0, 0), V(20.5f, 20.5f, 0.5f, 0, 0, 0)});
    int lit = 0;
    for (uint32_t p : rig.Pixels()) {
        ASSERT_LE(p & 0xFF, 128u);
        lit += (p & 0xFF) != 0;
    }
    EXPECT_EQ(lit, 36);
}

TEST(Raster, PointsLightThePixelUnderThem)
{
    Rig rig;
    rig.Clear(kBlack);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, {V(5.5f, 6.5f), V(10.0f, 10.0f), V(-3, 4), V(63.9f, 63.9f)});
    EXPECT_EQ(rig.Pixel(5, 6), kWhite);
    EXPECT_EQ(rig.Pixel(9, 9), kWhite); // a point on a corner takes the pixel to its upper left
    EXPECT_EQ(rig.Pixel(10, 10), kBlack);
    EXPECT_EQ(rig.Pixel(63, 63), kWhite);
    int lit = 0;
    for (uint32_t p : rig.Pixels()) lit += p == kWhite;
    EXPECT_EQ(lit, 3);
}

TEST(Raster, ScissorViewportAndDepth)
{
    Rig rig(64, 64, 1, true);
    gpu::RasterizerDesc r;
    r.cullMode = gpu::D3D11_CULL_NONE;
    r.scissorEnable = 1;
    rig.SetRaster(r);
    rig.SetScissor(8, 8, 16, 24);
    rig.Clear(kBlack);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {V(0, 0), V(64, 0), V(0, 64), V(64, 64)});
    int lit = 0;
    for (uint32_t p : rig.Pixels()) lit += p == kWhite;
    EXPECT_EQ(lit, 8 * 16);
    EXPECT_EQ(rig.Pixel(8, 8), kWhite);
    EXPECT_EQ(rig.Pixel(16, 8), kBlack);
    r.scissorEnable = 0;
    rig.SetRaster(r);
    // A viewport keeps drawing inside it.
    rig.Clear(kBlack);
    rig.SetViewport(32, 0, 32, 32);
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {V(-100, -100), V(200, -100), V(-100, 200), V(200, 200)});
    EXPECT_EQ(rig.Pixel(31, 10), kBlack);
    EXPECT_EQ(rig.Pixel(32, 10), kWhite);
    EXPECT_EQ(rig.Pixel(40, 32), kBlack);
    rig.SetViewport(0, 0, 64, 64);
    // Depth: the nearer quad wins whatever the order; less-equal lets an equal depth through.
    gpu::DepthStencilDesc ds;
    ds.depthFunc = gpu::D3D11_COMPARISON_LESS_EQUAL;
    rig.SetDepth(ds);
    rig.Clear(kBlack);
    auto quad = [&](float z, float red) {
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                 {Vertex{0, 0, z, 1, red, 0, 0, 1}, Vertex{64, 0, z, 1, red, 0, 0, 1}, Vertex{0, 64, z, 1, red, 0, 0, 1},
                  Vertex{64, 64, z, 1, red, 0, 0, 1}});
    };
    quad(0.25f, 1.0f);
    quad(0.75f, 0.5f);
    EXPECT_EQ(rig.Pixel(3, 3), 0xFF0000FFu);
    quad(0.25f, 0.0f);
    EXPECT_EQ(rig.Pixel(3, 3), 0xFF000000u);
}

// Clearing the depth part keeps each texel's stencil byte and the other way
// round; both together give every texel one word. Odd sizes leave a tail
// beyond any vector width.
// A clear of the bound colour target is written band by band just before the
// draws that follow it; every sequence must read as clearing at once gives
// (the reference flushes after each clear): a read with nothing drawn since
// the clear, draws before and after clears, clears in a row, the depth clear
// after the colour clear, a short last band, one and three threads.
TEST(Raster, ClearsWrittenWithTheNextDrawsMatchClearingAtOnce)
{
    const struct {
        int threads;
        bool depth;
    } cases[] = {{1, false}, {3, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, depth " << c.depth);
        Rig later(96, 70, c.threads, c.depth), atOnce(96, 70, c.threads, c.depth);
        for (Rig* r : {&later, &atOnce}) {
            auto clear = [&](uint32_t rgba) {
                r->Clear(rgba);
                if (r == &atOnce) r->Context().Flush();
            };
            r->SetBlend(gpu_test::SourceOver());
            clear(0x80402010u);
            ASSERT_EQ(r->Pixel(95, 69), 0x80402010u);
            clear(0xFF0000FFu);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    {V(3, 4, 1, 0, 0, 0.5f), V(90, 10, 1, 0, 0, 0.5f), V(20, 66, 1, 0, 0, 0.5f)});
            ASSERT_EQ(r->Pixel(95, 0), 0xFF0000FFu);
            clear(0x11223344u);
            clear(0x55667788u);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    {V(0, 30, 0, 1, 0, 0.7f), V(96, 30, 0, 1, 0, 0.7f), V(0, 70, 0, 1, 0, 0.7f), V(50, 2, 0, 0, 1, 0.4f),
                     V(80, 69.5f, 0.5f, 0, 1, 0.4f), V(10, 50, 0, 0.5f, 1, 0.4f)});
        }
        const std::vector<uint32_t> pixels = later.Pixels();
        ASSERT_EQ(pixels, atOnce.Pixels());
        EXPECT_EQ(pixels[0], 0x55667788u);
        EXPECT_NE(pixels[size_t(69) * 96], 0x55667788u); // drawn over in the short last band
    }
}

TEST(Raster, DepthAndStencilClearsKeepThePartNotCleared)
{
    Rig rig(64, 64, 1, true);
    gpu::Texture2D& depth = *rig.DepthTarget();
    std::shared_ptr<gpu::DepthStencilView> view;
    ASSERT_EQ(rig.Device().CreateDepthStencilView(&depth, &view), gpu::S_OK);
    auto word = [&](uint32_t x, uint32_t y) {
        uint32_t v;
        std::memcpy(&v, depth.Data(0) + size_t(y) * depth.RowPitch(0) + 4 * size_t(x), 4);
        return v;
    };
    struct Step {
        uint32_t flags;
        float depth;
        uint8_t stencil;
        uint32_t expected; // every texel's word after the step
    };
    const Step steps[] = {
        {gpu::D3D11_CLEAR_DEPTH | gpu::D3D11_CLEAR_STENCIL, 1.0f, 0x5A, 0x5AFFFFFFu},
        {gpu::D3D11_CLEAR_DEPTH, 0.5f, 0x11, 0x5A800000u},      // stencil kept; 0.5 rounds up
        {gpu::D3D11_CLEAR_STENCIL, 0.0f, 0xC3, 0xC3800000u},    // depth kept
        {gpu::D3D11_CLEAR_DEPTH, -3.0f, 0x00, 0xC3000000u},     // clamped to 0
        {gpu::D3D11_CLEAR_DEPTH, 7.0f, 0x00, 0xC3FFFFFFu},      // clamped to 1
        {0, 0.25f, 0x00, 0xC3FFFFFFu},                          // nothing asked: nothing changes
    };
    for (const Step& step : steps) {
        rig.Context().ClearDepthStencilView(view.get(), step.flags, step.depth, step.stencil);
        for (uint32_t y : {0u, 31u, 63u})
            for (uint32_t x : {0u, 1u, 37u, 62u, 63u})
                ASSERT_EQ(word(x, y), step.expected) << "flags " << step.flags << " at " << x << "," << y;
    }
}

TEST(Raster, PerspectiveCorrectVaryings)
{
    // A quad receding in depth: the colour halfway up the screen is not the
    // screen-space average but the perspective-correct one.
    Rig rig;
    rig.Clear(kBlack);
    const float wNear = 1.0f, wFar = 3.0f;
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
             {Vertex{0, 64, 0.5f, wNear, 0, 0, 0, 1}, Vertex{64, 64, 0.5f, wNear, 0, 0, 0, 1},
              Vertex{0, 0, 0.5f, wFar, 1, 0, 0, 1}, Vertex{64, 0, 0.5f, wFar, 1, 0, 0, 1}});
    // Screen-space t = 0.5 at y = 32: red = (0.5 / 3) / (0.5 / 1 + 0.5 / 3) = 0.25.
    const uint32_t p = rig.Pixel(32, 32);
    EXPECT_NEAR(double(p & 0xFF), 0.25 * 255 - 255.0 / 64 * 0.5, 3.0);
}

// A target of fewer rows bound in between: the taller target's rows all run
// again once it is bound back, and the short one's draws and clear stay
// inside it (one and three threads).
TEST(Raster, TargetsOfOtherHeightsInTurn)
{
    for (int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        Rig rig(64, 128, threads), fresh(64, 128, threads);
        gpu::Texture2DDesc t;
        t.width = 64;
        t.height = 16;
        t.format = gpu::DXGI_FORMAT_R8G8B8A8_UNORM;
        t.bindFlags = gpu::D3D11_BIND_RENDER_TARGET;
        std::shared_ptr<gpu::Texture2D> shortTarget;
        std::shared_ptr<gpu::RenderTargetView> shortView, tallView;
        ASSERT_EQ(rig.Device().CreateTexture2D(t, nullptr, &shortTarget), gpu::S_OK);
        ASSERT_EQ(rig.Device().CreateRenderTargetView(shortTarget.get(), &shortView), gpu::S_OK);
        rig.Context().OMGetRenderTargets(&tallView, nullptr);
        const std::vector<Vertex> quad = {V(1, 1, 1, 0, 0, 1),   V(63, 2, 1, 0, 0, 1),   V(2, 127, 1, 0, 0, 1),
                                          V(63, 2, 0, 1, 0, 1), V(62, 126, 0, 1, 0, 1), V(2, 127, 0, 1, 0, 1)};
        for (Rig* r : {&rig, &fresh}) {
            r->Clear(0xFF302010u);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad);
            r->Context().Flush();
        }
        gpu::RenderTargetView* views[] = {shortView.get()};
        rig.Context().OMSetRenderTargets(1, views, nullptr);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        rig.Context().ClearRenderTargetView(shortView.get(), grey);
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad);
        rig.Context().Flush();
        uint32_t drawn, cleared;
        std::memcpy(&drawn, shortTarget->Data(0) + 8 * shortTarget->RowPitch(0) + 8 * 4, 4);
        std::memcpy(&cleared, shortTarget->Data(0), 4);
        EXPECT_EQ(drawn, 0xFF0000FFu);
        EXPECT_EQ(cleared, 0xFF808080u);
        views[0] = tallView.get();
        rig.Context().OMSetRenderTargets(1, views, nullptr);
        for (Rig* r : {&rig, &fresh}) {
            r->Clear(0xFF102030u);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad);
        }
        const std::vector<uint32_t> pixels = rig.Pixels();
        ASSERT_EQ(pixels, fresh.Pixels());
        EXPECT_EQ(pixels[size_t(120) * 64 + 30], 0xFF00FF00u); // a row past the short target's
    }
}

// The list drawn whole into together and a triangle a draw into apart (both
// cleared to 0x80402010) gives the same pixels, at least drawn of them not
// left as cleared.
void ExpectListDrawsAsItsTriangles(Rig& together, Rig& apart, const std::vector<Vertex>& list, long drawn)
{
    together.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list);
    for (size_t i = 0; i < list.size(); i += 3)
        apart.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {list[i], list[i + 1], list[i + 2]});
    const std::vector<uint32_t> pixels = together.Pixels();
    ASSERT_EQ(pixels, apart.Pixels());
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0x80402010u; }), drawn);
}

// The two triangles of a list that make a screen-aligned quad are drawn as
// one primitive: the pixels must be those of the same triangles drawn each in
// a draw of its own (never paired). Corners on whole, half (on pixel
// centres) and quarter pixels, quads past the target's edges and cut by a
// scissor, the four diagonals in both windings and the orders a sprite and a
// particle list them in, flat and per-corner colours, texture coordinates
// that are and are not powers of two apart; culling both ways; through the
// shader, the texel copy, the tint and the flat fill, replaced and blended.
TEST(Raster, QuadsDrawAsTheirTwoTriangles)
{
    struct Mode {
        const char* name;
        bool textured, copy, tint, uniform, blend;
        gpu::CullMode cull;
    };
    const Mode modes[] = {
        {"shaded texture", true, false, false, false, false, gpu::D3D11_CULL_NONE},
        {"texel copy", true, true, false, false, true, gpu::D3D11_CULL_NONE},
        {"texel copy, replaced, back faces culled", true, true, false, false, false, gpu::D3D11_CULL_BACK},
        {"tint", true, false, true, false, true, gpu::D3D11_CULL_NONE},
        {"flat fill, front faces culled", false, false, false, true, true, gpu::D3D11_CULL_FRONT},
        {"shaded colour", false, false, false, false, false, gpu::D3D11_CULL_NONE},
    };
    // Corners a b / c d; each order lists the two triangles' six corners.
    const int orders[][6] = {{0, 1, 2, 2, 1, 3}, {0, 1, 3, 3, 2, 0}, {1, 3, 2, 2, 0, 1},
                             {0, 2, 1, 2, 3, 1}, {3, 2, 0, 0, 1, 3}, {2, 0, 3, 3, 0, 1}};
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(16 * 12, 5);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        Rig together(128, 64), apart(128, 64);
        std::shared_ptr<gpu::Texture2D> t[2];
        Rig* rigs[2] = {&together, &apart};
        for (int i = 0; i < 2; ++i) {
            Rig& r = *rigs[i];
            if (m.textured) {
                SetTextureOf(r, t[i], 16, 12, texels, gpu::D3D11_FILTER_MIN_MAG_MIP_POINT, gpu::D3D11_TEXTURE_ADDRESS_WRAP);
            }
            r.SetTexelCopyShader(m.copy);
            r.SetUniformShaders(m.uniform);
            if (m.tint) r.SetTintShader(Rig::Tint::MarkerSaysModulates);
            if (m.blend) r.SetBlend(gpu_test::SourceOver());
            gpu::RasterizerDesc raster;
            raster.cullMode = m.cull;
            raster.scissorEnable = 1;
            r.SetRaster(raster);
            r.SetScissor(2, 1, 120, 60);
            r.Clear(0x80402010u);
        }
        std::vector<Vertex> list;
        uint32_t seed = 3;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int k = 0; k < 240; ++k) {
            const float step = k % 3 == 0 ? 1.0f : k % 3 == 1 ? 0.5f : 0.25f;
            const float x0 = float(int(next(140)) - 6) * step, y0 = float(int(next(70)) - 4) * step;
            const float w = float(1 + next(24)) * step, h = float(1 + next(18)) * step;
            const bool whole = k % 4 != 3; // the whole texture, or a part that is not a power of two
            const float u0 = whole ? 0 : 0.1f, u1 = whole ? 1 : 0.7f, v0 = whole ? 0 : 0.3f, v1 = whole ? 1 : 0.9f;
            // Flat colour (what the shortcuts take) or one per corner.
            const bool flat = k % 5 != 4;
            float colour[4][2];
            for (int c = 0; c < 4; ++c) {
                colour[c][0] = flat ? (m.textured ? 1.0f : 0.6f) : float(next(11)) / 10;
                colour[c][1] = flat ? 0.75f : float(next(11)) / 10;
            }
            const Vertex corner[4] = {
                {x0, y0, 0.5f, 1, m.textured ? u0 : colour[0][0], m.textured ? v0 : 0.5f, colour[0][0], colour[0][1]},
                {x0 + w, y0, 0.5f, 1, m.textured ? u1 : colour[1][0], m.textured ? v0 : 0.5f, colour[1][0], colour[1][1]},
                {x0, y0 + h, 0.5f, 1, m.textured ? u0 : colour[2][0], m.textured ? v1 : 0.5f, colour[2][0], colour[2][1]},
                {x0 + w, y0 + h, 0.5f, 1, m.textured ? u1 : colour[3][0], m.textured ? v1 : 0.5f, colour[3][0], colour[3][1]}};
            for (int i : orders[k % 6]) list.push_back(corner[i]);
        }
        ExpectListDrawsAsItsTriangles(together, apart, list, 2000);
    }
}

// Quads reaching past the guard band or the projection's limit on any side,
// or out of the depth range (clipped, or clamped without depth clipping),
// draw as their two triangles do, clipped.
TEST(Raster, QuadsPastTheClipLimitsDrawAsTheirTwoTriangles)
{
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(16 * 12, 9);
    struct Reach {
        float x0, y0, x1, y1, z;
    };
    const Reach reaches[] = {
        {100.5f, 10, 40000, 30, 0.5f},  {-40000, 20, 20.25f, 40, 0.5f}, {30, -35000, 50, 9.5f, 0.5f},
        {40, 50, 70, 32000, 0.5f},      {-2e6f, 5, 2e6f, 25, 0.5f},     {10, 10, 30, 30, -0.25f},
        {50, 20, 90, 40, 1.5f},         {60.75f, 30.5f, 80, 50, 1.0f},   {100.5f, 44, 1e9f, 60, 0.5f},
        // Past the guard band's rows by less than its columns reach.
        {20.5f, 30, 44, 20000, 0.5f},   {10, -20000, 30, 12.25f, 0.5f},
    };
    for (const bool depthClip : {true, false}) {
        SCOPED_TRACE(depthClip ? "depth clipped" : "depth clamped");
        Rig together(128, 64), apart(128, 64);
        std::shared_ptr<gpu::Texture2D> t[2];
        Rig* rigs[2] = {&together, &apart};
        for (int i = 0; i < 2; ++i) {
            Rig& r = *rigs[i];
            SetTextureOf(r, t[i], 16, 12, texels, gpu::D3D11_FILTER_MIN_MAG_MIP_POINT, gpu::D3D11_TEXTURE_ADDRESS_WRAP);
            gpu::RasterizerDesc raster;
            raster.cullMode = gpu::D3D11_CULL_NONE;
            raster.depthClipEnable = depthClip ? 1 : 0;
            r.SetRaster(raster);
            r.Clear(0x80402010u);
        }
        std::vector<Vertex> list;
        for (const Reach& q : reaches) {
            const Vertex corner[4] = {{q.x0, q.y0, q.z, 1, 0, 0, 1, 1},
                                      {q.x1, q.y0, q.z, 1, 3, 0, 1, 1},
                                      {q.x0, q.y1, q.z, 1, 0, 2, 1, 1},
                                      {q.x1, q.y1, q.z, 1, 3, 2, 1, 1}};
            for (int i : {0, 1, 2, 2, 1, 3}) list.push_back(corner[i]);
        }
        ExpectListDrawsAsItsTriangles(together, apart, list, 1000);
    }
}

// What a rig of the quad tables below draws with.
struct QuadTableState {
    bool linear, copy;
    Rig::Tint tint;
    bool blend, scissor;
    gpu::CullMode cull;
};

// A rig of the quad tables: an 8 x 8 texture, clamped, sampled by points or
// linearly, the state's shaders, blend (source over), scissor and culling,
// cleared.
void SetQuadTableRig(Rig& r, std::shared_ptr<gpu::Texture2D>& t, const std::vector<uint32_t>& texels,
                     const QuadTableState& state)
{
    SetTextureOf(r, t, 8, 8, texels,
                 state.linear ? gpu::D3D11_FILTER_MIN_MAG_MIP_LINEAR : gpu::D3D11_FILTER_MIN_MAG_MIP_POINT,
                 gpu::D3D11_TEXTURE_ADDRESS_CLAMP);
    r.SetTexelCopyShader(state.copy);
    r.SetTintShader(state.tint);
    if (state.blend) r.SetBlend(gpu_test::SourceOver());
    gpu::RasterizerDesc raster;
    raster.cullMode = state.cull;
    raster.scissorEnable = state.scissor ? 1 : 0;
    r.SetRaster(raster);
    if (state.scissor) r.SetScissor(7, 5, 83, 37);
    r.Clear(0x80402010u);
}

// The rigs of a quad table: its list drawn in one draw, and each triangle apart.
struct QuadTableRigs {
    Rig together{96, 48}, apart{96, 48};
    std::shared_ptr<gpu::Texture2D> t[2];
    QuadTableRigs(const std::vector<uint32_t>& texels, const QuadTableState& state)
    {
        SetQuadTableRig(together, t[0], texels, state);
        SetQuadTableRig(apart, t[1], texels, state);
    }
};

// The quad tables' places of a corner past a whole pixel.
constexpr float kQuadPlaces[] = {0, 1, 0.5f, 0.25f, 0.75f, 1.0f / 256, 0.3f};

// Both rigs of a pair given the 8 x 8 texels (clamped, sampled linearly or
// at points; t keeps them), the texel copy or tint shader, the usual blend,
// the culling and the clear the sprite tests draw over.
void SetUpSpriteRigs(Rig& together, Rig& apart, std::shared_ptr<gpu::Texture2D>* t,
                     const std::vector<uint32_t>& texels, bool linear, bool copy, bool tint, gpu::CullMode cull)
{
    const QuadTableState state{linear, copy, tint ? Rig::Tint::MarkerSaysModulates : Rig::Tint::None, true, false,
                               cull};
    SetQuadTableRig(together, t[0], texels, state);
    SetQuadTableRig(apart, t[1], texels, state);
}

// Quads listed as the graphics layer lists sprites (a, b, c, c, b, d) with a
// at each corner of the box (mirrored across either axis or both), on odd,
// half, quarter and 1/256 places, scaled up and down, down to a width that
// snaps to nothing, cut by the target's edges, turned a little (no box: the
// general path) and with per-corner tints and alphas: drawn in one list
// they give the pixels of each triangle drawn alone, through the texel copy,
// the tint and the shader with point and linear sampling, culled either way.
TEST(Raster, SpriteListedQuadsDrawAsTheirTwoTriangles)
{
    struct Mode {
        const char* name;
        bool copy, tint, linear;
        gpu::CullMode cull;
    };
    const Mode modes[] = {
        {"texel copy", true, false, false, gpu::D3D11_CULL_NONE},
        {"texel copy, back faces culled", true, false, false, gpu::D3D11_CULL_BACK},
        {"tint, front faces culled", false, true, false, gpu::D3D11_CULL_FRONT},
        {"shaded, linear", false, false, true, gpu::D3D11_CULL_NONE},
    };
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(8 * 8, 13);
    const float sides[] = {4, 4, 1, 3, 8, 2.5f, 0.5f, 1.0f / 512, 6.25f};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        Rig together(96, 48), apart(96, 48);
        std::shared_ptr<gpu::Texture2D> t[2];
        SetUpSpriteRigs(together, apart, t, texels, m.linear, m.copy, m.tint, m.cull);
        std::vector<Vertex> list;
        for (int k = 0; k < 400; ++k) {
            const float w = sides[k % 9] * (k % 13 == 5 ? 2 : 1), h = sides[(k / 9) % 9];
            const float x = float((k * 37) % 104) - 6 + kQuadPlaces[k % 7], y = float((k * 23) % 56) - 5 + kQuadPlaces[(k / 7) % 7];
            const float turn = k % 17 == 8 ? 0.5f : 0; // a corner moved off the box
            const bool tinted = k % 3 == 2;
            const float tint = tinted ? float(k % 10) / 10 : 1, alpha = tinted ? float(k % 7) / 6 : 1;
            // Corners 0 1 / 2 3 as texels (0, 0) (1, 0) / (0, 1) (1, 1);
            // mirror bit 0 swaps them across x, bit 1 across y.
            Vertex corner[4];
            for (int c = 0; c < 4; ++c) {
                const int at = c ^ (k % 4);
                corner[c] = {x + (at & 1 ? w : 0) + (c == 3 ? turn : 0), y + (at & 2 ? h : 0), 0.5f, 1, float(c & 1),
                             float(c >> 1), tint, c == 3 ? alpha : 1};
            }
            for (int i : {0, 1, 2, 2, 1, 3}) list.push_back(corner[i]);
        }
        ExpectListDrawsAsItsTriangles(together, apart, list, 1000);
    }
}

// Sprites of one size in a row share the planes of the quad before only
// while every corner's depth and varyings are those of the one before: each
// quad of a run repeats the last but for a corner's depth or texture
// coordinate (each corner in turn), the tint or the alpha, or nothing, and the list
// drawn in one draw gives the pixels of each triangle drawn alone.
TEST(Raster, SpriteRunsShareTheirPlanesOnlyWhileEveryValueMatches)
{
    struct Mode {
        const char* name;
        bool tint, linear;
    };
    const Mode modes[] = {{"tint", true, false}, {"shaded, linear", false, true}};
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(8 * 8, 17);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        Rig together(96, 48), apart(96, 48);
        std::shared_ptr<gpu::Texture2D> t[2];
        SetUpSpriteRigs(together, apart, t, texels, m.linear, false, m.tint, gpu::D3D11_CULL_NONE);
        // Corner values: depth, u, v, tint, alpha.
        float value[4][5];
        for (int c = 0; c < 4; ++c) {
            value[c][0] = 0.5f;
            value[c][1] = float(c & 1);
            value[c][2] = float(c >> 1);
            value[c][3] = 1;
            value[c][4] = 1;
        }
        std::vector<Vertex> list;
        for (int k = 0; k < 600; ++k) {
            const int change = k % 6; // 5: none
            if (change < 3) {
                float& v = value[(k / 6) % 4][change];
                v = change == 0 ? (v == 0.5f ? 0.25f : 0.5f) : 1 - v + 0.125f * float(k % 3);
            } else if (change < 5) {
                // The tint and alpha of all four corners (a flat tint: the
                // tint shader's own run would paint every tint alike).
                const float v = value[0][change] > 0.5f ? 0.3f : 0.9f;
                for (auto& c : value) c[change] = v;
            }
            const float x = float((k * 37) % 88) + (k % 2 ? 0.5f : 0), y = float((k * 23) % 42);
            Vertex corner[4];
            for (int c = 0; c < 4; ++c)
                corner[c] = {x + (c & 1 ? 5.0f : 0.0f), y + (c & 2 ? 4.0f : 0.0f), value[c][0], 1, value[c][1],
                             value[c][2], value[c][3], value[c][4]};
            for (int i : {0, 1, 2, 2, 1, 3}) list.push_back(corner[i]);
        }
        ExpectListDrawsAsItsTriangles(together, apart, list, 1000);
    }
}

} // namespace

namespace {

// count quads of 1 to 5 pixels a side spread over a 128 x 64 target, on
// whole, half and quarter pixels, listed in the orders sprites and particles
// list them, with flat or per-corner colours (texture coordinates in r, g
// when textured).
std::vector<Vertex> SmallQuads(int count, bool textured, uint32_t seed)
{
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const int orders[][6] = {{0, 1, 2, 2, 1, 3}, {0, 1, 3, 3, 2, 0}, {3, 2, 0, 0, 1, 3}};
    std::vector<Vertex> list;
    for (int k = 0; k < count; ++k) {
        const float fraction = k % 3 == 0 ? 0.0f : k % 3 == 1 ? 0.5f : 0.25f;
        const float x = float(int(next(134)) - 4) + fraction, y = float(int(next(70)) - 4) + fraction;
        const float w = float(1 + next(5)), h = float(1 + next(5));
        const bool flat = k % 4 != 3;
        Vertex corner[4];
        for (int c = 0; c < 4; ++c) {
            const float cx = x + (c & 1 ? w : 0), cy = y + (c & 2 ? h : 0);
            const float tint = flat ? 0.8f : float(next(11)) / 10, alpha = flat ? 0.7f : float(next(11)) / 10;
            corner[c] = textured ? Vertex{cx, cy, 0.5f, 1, float(c & 1), float(c >> 1), tint, alpha}
                                 : Vertex{cx, cy, 0.5f, 1, tint, 0.4f, 0.2f, alpha};
        }
        for (int i : orders[k % 3]) list.push_back(corner[i]);
    }
    return list;
}

// The list drawn into inOrder (one thread: in recording order), bands
// (band by band on three threads) and apart (a triangle a draw) gives the
// same pixels in all three; those pixels.
std::vector<uint32_t> ExpectOrderAndBandsDrawAsApart(Rig& inOrder, Rig& bands, Rig& apart,
                                                     const std::vector<Vertex>& list)
{
    inOrder.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list);
    bands.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list);
    for (size_t i = 0; i < list.size(); i += 3)
        apart.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {list[i], list[i + 1], list[i + 2]});
    const std::vector<uint32_t> pixels = apart.Pixels();
    EXPECT_EQ(inOrder.Pixels(), pixels);
    EXPECT_EQ(bands.Pixels(), pixels);
    return pixels;
}

} // namespace

// A run of thousands of small quads on one thread is drawn primitive by
// primitive in recording order rather than band by band: the pixels must be
// those of the bands on three threads and of each triangle drawn in a draw
// of its own, after a pending clear; through the tint, the texel copy, the
// shader and the flat fill, blended.
TEST(Raster, ManySmallQuadsDrawAsBandByBand)
{
    struct Mode {
        const char* name;
        bool textured, copy, tint, uniform;
    };
    const Mode modes[] = {{"tint", true, false, true, false},
                          {"texel copy", true, true, false, false},
                          {"shaded texture", true, false, false, false},
                          {"flat fill", false, false, false, true}};
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(8 * 8, 9);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        Rig inOrder(128, 64, 1), bands(128, 64, 3), apart(128, 64, 3);
        std::shared_ptr<gpu::Texture2D> t[3];
        Rig* rigs[3] = {&inOrder, &bands, &apart};
        for (int i = 0; i < 3; ++i) {
            Rig& r = *rigs[i];
            if (m.textured) {
                SetTextureOf(r, t[i], 8, 8, texels, gpu::D3D11_FILTER_MIN_MAG_MIP_POINT, gpu::D3D11_TEXTURE_ADDRESS_CLAMP);
            }
            r.SetTexelCopyShader(m.copy);
            r.SetUniformShaders(m.uniform);
            if (m.tint) r.SetTintShader(Rig::Tint::MarkerSaysModulates);
            r.SetBlend(gpu_test::SourceOver());
            r.Clear(0x80402010u);
        }
        ExpectOrderAndBandsDrawAsApart(inOrder, bands, apart, SmallQuads(6000, m.textured, 11));
    }
}

// Particles' quads (listed a, b, c, c, d, a, as the particle draw lists
// them) tinted through split quads: the pixels must be those of each
// triangle drawn in a draw of its own, in recording order on one thread and
// band by band on three. Corners on any 1/256 of a pixel, sides of 1 to 9
// pixels, quads past the target's edges, the whole texture or a part of it,
// u along the rows (which the box of columns and rows does not take),
// turned quads (two triangles), tints and alphas from 0 to 1, a texture
// mostly of alpha 0 (a particle shape's) and one of odd size, clamped and
// wrapped, blended and replaced.
TEST(Raster, ParticleQuadsDrawAsTheirTwoTriangles)
{
    struct Case {
        const char* name;
        uint32_t width, height;
        gpu::TextureAddressMode address;
        bool blend;
    };
    const Case cases[] = {{"shape texture, clamped, blended", 64, 64, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, true},
                          {"odd texture, wrapped, blended", 13, 7, gpu::D3D11_TEXTURE_ADDRESS_WRAP, true},
                          {"shape texture, wrapped, replaced", 64, 64, gpu::D3D11_TEXTURE_ADDRESS_WRAP, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A particle shape's texels: alpha 0 but for a block in the middle
        // and a few scattered ones.
        std::vector<uint32_t> texels = gpu_test::RandomTexels(size_t(c.width) * c.height, 21);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                uint32_t& t = texels[size_t(y) * c.width + x];
                const bool block = x * 4 >= c.width && x * 4 < 3 * c.width && y * 4 >= c.height && y * 4 < 3 * c.height;
                if (!block && t % 5 != 0) t &= 0x00FFFFFFu;
            }
        Rig inOrder(96, 80, 1), bands(96, 80, 3), apart(96, 80, 3);
        std::shared_ptr<gpu::Texture2D> t[3];
        Rig* rigs[3] = {&inOrder, &bands, &apart};
        for (int i = 0; i < 3; ++i) {
            Rig& r = *rigs[i];
            SetTextureOf(r, t[i], c.width, c.height, texels, gpu::D3D11_FILTER_MIN_MAG_MIP_POINT, c.address);
            r.SetTintShader(Rig::Tint::MarkerSaysModulates);
            if (c.blend) r.SetBlend(gpu_test::SourceOver());
            r.Clear(0x80402010u);
        }
        uint32_t seed = 7;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        auto fraction = [&next] { return float(next(256)) / 256; };
        std::vector<Vertex> list;
        for (int k = 0; k < 6000; ++k) {
            const float x = float(int(next(106)) - 8) + fraction(), y = float(int(next(90)) - 8) + fraction();
            const float w = float(1 + next(8)) + (k % 4 == 0 ? 0 : fraction());
            const float h = k % 7 == 0 ? w : float(1 + next(8)) + (k % 4 == 0 ? 0 : fraction());
            const float tint = float(next(11)) / 10, alpha = float(next(11)) / 10;
            const bool part = k % 9 == 5, across = k % 11 == 6, turned = k % 13 == 7;
            const float u0 = part ? 0.1f : 0, u1 = part ? 0.7f : 1, v0 = part ? 0.3f : 0, v1 = part ? 0.9f : 1;
            // Corners top left, top right, bottom left, bottom right.
            float cx[4] = {x, x + w, x, x + w}, cy[4] = {y, y, y + h, y + h};
            if (turned)
                for (int i = 0; i < 4; ++i) {
                    const float dx = cx[i] - x, dy = cy[i] - y;
                    cx[i] = x + dx * 0.96f - dy * 0.28f, cy[i] = y + dx * 0.28f + dy * 0.96f;
                }
            Vertex corner[4];
            for (int i = 0; i < 4; ++i) {
                const float u = i & 1 ? u1 : u0, v = i & 2 ? v1 : v0;
                corner[i] = Vertex{cx[i], cy[i], 0.5f, 1, across ? v : u, across ? u : v, tint, alpha};
            }
            const int order[2][6] = {{0, 1, 3, 3, 2, 0}, {3, 2, 0, 0, 1, 3}};
            for (int i : order[k % 2]) list.push_back(corner[i]);
        }
        const std::vector<uint32_t> pixels = ExpectOrderAndBandsDrawAsApart(inOrder, bands, apart, list);
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0x80402010u; }), 3000);
    }
}

// Unturned particles' quads, whose texels the device steps from their
// corners, take the texels their two triangles' planes give, bit for bit:
// corners on each of the 256 places inside a pixel, sides that put texel
// edges on pixel centres or a rounding away from them (whole and quarter
// pixels, thirds of a texture, 1/256 off), textures of powers of two and
// not, the whole texture, a part of it with coordinates no float holds,
// and one mirrored across both axes, clamped and wrapped; tints and alphas
// from 0 to 1, and from 0 to 2 (a run of boxes whose tints need clamping
// and boxes whose tints do not).
TEST(Raster, SteppedParticleBoxesTakeTheirTrianglesTexels)
{
    struct Case {
        const char* name;
        uint32_t width, height;
        float u0, u1, v0, v1;
        gpu::TextureAddressMode address;
        float tintTop; // the largest tint and alpha
    };
    const Case cases[] = {
        {"64 x 64, whole", 64, 64, 0, 1, 0, 1, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"12 x 3, whole, wrapped", 12, 3, 0, 1, 0, 1, gpu::D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {"64 x 64, a part", 64, 64, 0.1f, 0.7f, 1.0f / 3, 2.0f / 3, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"13 x 7, mirrored", 13, 7, 1, 0, 0.9f, 0.2f, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"16 x 16, past the texture, wrapped", 16, 16, -0.75f, 1.25f, 2.5f, 3.5f, gpu::D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {"64 x 64, whole, tints past 1", 64, 64, 0, 1, 0, 1, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 2},
    };
    const float sides[] = {4, 2, 1, 3, 6, 1.5f, 4.25f, 3 + 1.0f / 256, 8 - 1.0f / 256, 2.75f};
    constexpr int kSides = sizeof sides / sizeof sides[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> texels = gpu_test::RandomTexels(size_t(c.width) * c.height, 29);
        Rig inOrder(96, 80, 1), bands(96, 80, 3), apart(96, 80, 3);
        std::shared_ptr<gpu::Texture2D> t[3];
        Rig* rigs[3] = {&inOrder, &bands, &apart};
        for (int i = 0; i < 3; ++i) {
            SetTextureOf(*rigs[i], t[i], c.width, c.height, texels, gpu::D3D11_FILTER_MIN_MAG_MIP_POINT, c.address);
            rigs[i]->SetTintShader(Rig::Tint::MarkerSaysModulates);
            rigs[i]->SetBlend(gpu_test::SourceOver());
            rigs[i]->Clear(0x80402010u);
        }
        // Twice round the sides: enough quads for one thread to draw them in
        // recording order (each box over all its rows at once).
        std::vector<Vertex> list;
        for (int k = 0; k < 2 * 256 * kSides; ++k) {
            const float place = float(k % 256) / 256, w = sides[(k / 256) % kSides], h = sides[(k / 7) % kSides];
            const float x = float((k * 37) % 88) + place, y = float((k * 23) % 72) + float((k * 7) % 256) / 256;
            const float tint = float(k % 11) / 10 * c.tintTop, alpha = float(k % 7) / 6 * c.tintTop;
            // Corners top left, top right, bottom left, bottom right.
            Vertex corner[4];
            for (int i = 0; i < 4; ++i)
                corner[i] = Vertex{x + (i & 1 ? w : 0), y + (i & 2 ? h : 0), 0.5f, 1, i & 1 ? c.u1 : c.u0,
                                   i & 2 ? c.v1 : c.v0, tint, alpha};
            const int order[2][6] = {{0, 1, 3, 3, 2, 0}, {3, 2, 0, 0, 1, 3}};
            for (int i : order[k % 2]) list.push_back(corner[i]);
        }
        const std::vector<uint32_t> pixels = ExpectOrderAndBandsDrawAsApart(inOrder, bands, apart, list);
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0x80402010u; }), 5000);
    }
}

// Quads listed as the particle draw lists them (a, b, c, c, d, a) with a at
// each corner of the box (mirrored across either axis or both), on odd,
// half, quarter and 1/256 places, sides from 1 to 8 and down to one that
// snaps to nothing, cut by the target's edges and a scissor, reaching past
// the guard band, turned a little (no box: the general path), tinted with
// alphas of 0, 1 and between: drawn in one list they give the pixels of each
// triangle drawn alone, tinted, copied and shaded with linear sampling,
// blended (over and added) and replaced, culled either way; over an 8 x 8
// texture in either byte order, clamped or wrapped, one of a single texel,
// and texture coordinates that keep a box inside one texel or on a texel's
// edge. The same quads given by their four corners alone (the quad-corner
// list) draw the same pixels and primitives.
TEST(Raster, ParticleListedQuadsDrawAsTheirTwoTriangles)
{
    using Tint = Rig::Tint;
    struct Mode {
        const char* name;
        bool copy;
        Tint tint;
        bool linear, blend, scissor;
        gpu::CullMode cull;
    };
    const Mode modes[] = {
        {"tint, blended", false, Tint::MarkerSaysModulates, false, true, false, gpu::D3D11_CULL_NONE},
        {"tint, replaced, scissor", false, Tint::MarkerSaysModulates, false, false, true, gpu::D3D11_CULL_NONE},
        {"tint, back faces culled", false, Tint::MarkerSaysModulates, false, true, false, gpu::D3D11_CULL_BACK},
        {"tint, copied when white, shaded at grey", false, Tint::ShaderWithShortcuts, false, true, false,
         gpu::D3D11_CULL_NONE},
        {"texel copy, front faces culled", true, Tint::None, false, true, false, gpu::D3D11_CULL_FRONT},
        {"shaded, linear", false, Tint::None, true, true, false, gpu::D3D11_CULL_NONE},
    };
    // The texture, and the texture coordinates' span over a quad: the whole
    // texture, or a part of it (from u0, v0) that one texel holds or whose
    // edge lies inside.
    struct Texels {
        const char* name;
        uint32_t side;
        gpu::Format format;
        gpu::TextureAddressMode address;
        float u0, v0, span;
        bool additive; // the blend adds the source to the target
    };
    const Texels textures[] = {
        {"8 x 8", 8, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 0, 0, 1, false},
        {"8 x 8 the other byte order, wrapped", 8, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_WRAP,
         0, 0, 1, false},
        {"one texel", 1, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 0, 0, 1, false},
        {"inside one texel", 8, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 0.26f, 0.63f,
         0.1f, false},
        {"across a texel's edge", 8, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 0.3f,
         0.45f, 0.1f, false},
        {"8 x 8, added", 8, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 0, 0, 1, true},
    };
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(8 * 8, 17);
    const float sides[] = {3, 1, 2, 8, 2.5f, 0.5f, 1.0f / 512, 6.25f, 3.75f, 4, 5, 6, 7};
    constexpr int kSides = sizeof sides / sizeof sides[0];
    for (const Texels& tx : textures)
        for (const Mode& m : modes) {
            // The other textures are for the paths that take the texels straight.
            if (&tx != textures && (m.linear || m.copy)) continue;
            SCOPED_TRACE(std::string(tx.name) + ", " + m.name);
            const QuadTableState state{m.linear, m.copy, m.tint, m.blend, m.scissor, m.cull};
            QuadTableRigs rigs(texels, state);
            // The same quads given by their four corners alone.
            Rig corners{96, 48};
            std::shared_ptr<gpu::Texture2D> cornersTexture;
            SetQuadTableRig(corners, cornersTexture, texels, state);
            for (int i = 0; i < 3; ++i) {
                Rig& r = i == 0 ? rigs.together : i == 1 ? rigs.apart : corners;
                std::shared_ptr<gpu::Texture2D>& t = i < 2 ? rigs.t[i] : cornersTexture;
                t = gpu_test::MakeTexture(r.Device(), tx.side, tx.side, texels, 1, tx.format);
                gpu::SamplerDesc sampler;
                sampler.filter = gpu::D3D11_FILTER_MIN_MAG_MIP_POINT;
                sampler.addressU = sampler.addressV = tx.address;
                r.SetTexture(t.get(), sampler);
                if (tx.additive) {
                    gpu::RenderTargetBlendDesc add = gpu_test::SourceOver();
                    add.destBlend = add.destBlendAlpha = gpu::D3D11_BLEND_ONE;
                    r.SetBlend(add);
                }
            }
            std::vector<Vertex> list, cornerList;
            for (int k = 0; k < 500; ++k) {
                const float w = sides[k % kSides] * (k % 13 == 5 ? 2 : 1), h = sides[(k / kSides) % kSides];
                float x = float((k * 37) % 104) - 6 + kQuadPlaces[k % 7],
                      y = float((k * 23) % 56) - 5 + kQuadPlaces[(k / 7) % 7];
                if (k % 41 == 20) x = -30000; // past the guard band's columns
                if (k % 43 == 21) y = 20000;
                const float turn = k % 17 == 8 ? 0.5f : 0; // a corner moved off the box
                // White and opaque every fifth quad.
                const float tint = k % 5 == 4 ? 1 : float(k % 11) / 10, alpha = k % 5 == 4 ? 1 : float(k % 7) / 6;
                // Corners 0 1 / 2 3 at the span's texture coordinates (u0, v0)
                // (u0 + span, v0) / (u0, v0 + span) (u0 + span, v0 + span);
                // mirror bit 0 swaps them across x, bit 1 across y.
                Vertex corner[4];
                for (int c = 0; c < 4; ++c) {
                    const int at = c ^ (k % 4);
                    corner[c] = {x + (at & 1 ? w : 0) + (c == 3 ? turn : 0), y + (at & 2 ? h : 0), 0.5f, 1,
                                 tx.u0 + float(c & 1) * tx.span, tx.v0 + float(c >> 1) * tx.span, tint, alpha};
                }
                for (int i : {0, 1, 3, 3, 2, 0}) list.push_back(corner[i]);
                for (int i : {0, 1, 3, 2}) cornerList.push_back(corner[i]);
            }
            ExpectListDrawsAsItsTriangles(rigs.together, rigs.apart, list, 600);
            corners.Draw(gpu::SOFTWARE_PRIMITIVE_TOPOLOGY_QUAD_CORNERS, cornerList);
            ASSERT_EQ(corners.Pixels(), rigs.together.Pixels());
            // Triangles counted as set up alike, also those of boxes without a pixel.
            EXPECT_EQ(rigs.together.Context().PrimitiveCount(), rigs.apart.Context().PrimitiveCount());
            EXPECT_EQ(corners.Context().PrimitiveCount(), rigs.together.Context().PrimitiveCount());
        }
}

// Runs of particles' quads given by their corners (the quad-corner list),
// quads the device keeps as boxes mixed with ones it must take another way
// inside one run of four and at its end: each run drawn in one draw gives
// the pixels and the primitive count of its quads drawn a draw each, in
// their order (they overlap, blended). Kinds: a box (kept), one wound the
// other way (culled), one past the guard band, one with a corner moved off
// the box, one whose tint differs at a corner, one whose texture
// coordinates run across (not stepped), one too wide for a kept box, one
// with no pixel centre, one left of the target.
TEST(Raster, ParticleQuadRunsDrawAsTheirQuadsOneByOne)
{
    enum Kind { Box, Culled, Far, Turned, Tinted, Across, Wide, Empty, Left };
    struct Run {
        const char* name;
        std::vector<Kind> quads;
    };
    const Run runs[] = {
        {"four boxes", {Box, Box, Box, Box}},
        {"culled second", {Box, Culled, Box, Box}},
        {"past the guard band last", {Box, Box, Box, Far}},
        {"a corner off the box first", {Turned, Box, Box, Box}},
        {"a tint that differs third", {Box, Box, Tinted, Box}},
        {"across, too wide, no pixels", {Across, Wide, Empty, Box}},
        {"left of the target", {Box, Left, Box, Box}},
        {"every kind", {Culled, Box, Far, Box, Turned, Tinted, Box, Across, Wide, Empty, Left, Box}},
        {"five", {Box, Box, Box, Box, Box}},
        {"a run of four and three, culled last", {Box, Box, Box, Box, Box, Box, Culled}},
        {"a run of four and three, a tint that differs in the three", {Box, Tinted, Box, Box, Box, Tinted, Box}},
    };
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(8 * 8, 31);
    const QuadTableState state{false, false, Rig::Tint::MarkerSaysModulates, true, false, gpu::D3D11_CULL_BACK};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        QuadTableRigs rigs(texels, state);
        std::vector<Vertex> corners;
        for (size_t k = 0; k < run.quads.size(); ++k) {
            const Kind kind = run.quads[k];
            // Overlapping neighbours of different tints: the order shows.
            const float x = kind == Far ? -30000 : kind == Left ? -6 : 20 + 1.25f * float(k), y = 10 + 0.75f * float(k);
            const float w = kind == Wide ? 9 : kind == Empty ? 1.0f / 512 : 3.5f, h = kind == Empty ? 1.0f / 512 : 3;
            const float tint = float(k % 5 + 1) / 5;
            // Corners a, b, c, d of the box: top left, top right, bottom right,
            // bottom left (mirrored: wound the other way).
            Vertex corner[4];
            for (int c = 0; c < 4; ++c) {
                const bool right = (c == 1 || c == 2) != (kind == Culled), bottom = c >= 2;
                const float u = right ? 1 : 0, v = bottom ? 1 : 0;
                corner[c] = {x + (right ? w : 0), y + (bottom ? h : 0), 0.5f, 1, kind == Across ? v : u,
                             kind == Across ? u : v, tint, 0.6f};
            }
            if (kind == Turned) corner[2].x += 0.5f;
            if (kind == Tinted) corner[3].b = 0.1f;
            corners.insert(corners.end(), corner, corner + 4);
        }
        rigs.together.Draw(gpu::SOFTWARE_PRIMITIVE_TOPOLOGY_QUAD_CORNERS, corners);
        for (size_t i = 0; i < corners.size(); i += 4)
            rigs.apart.Draw(gpu::SOFTWARE_PRIMITIVE_TOPOLOGY_QUAD_CORNERS,
                            {corners.begin() + long(i), corners.begin() + long(i) + 4});
        const std::vector<uint32_t> pixels = rigs.together.Pixels();
        ASSERT_EQ(pixels, rigs.apart.Pixels());
        EXPECT_EQ(rigs.together.Context().PrimitiveCount(), rigs.apart.Context().PrimitiveCount());
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0x80402010u; }), 12);
    }
}

// Particles' quads of texels whose alpha is 0 (most of a particle shape's)
// leave a blended target as it was for every value of its channels, as the
// shader's own tint and blend do, under tints past 1 and alphas from 0 to 1.
TEST(Raster, ClearParticleTexelsLeaveEveryTargetValue)
{
    std::vector<uint32_t> texels = gpu_test::RandomTexels(16 * 16, 5);
    for (uint32_t& t : texels) t &= 0x00FFFFFFu;
    Rig shader(64, 32, 1), device(64, 32, 1);
    std::shared_ptr<gpu::Texture2D> t[2];
    Rig* rigs[2] = {&shader, &device};
    gpu::SamplerDesc sampler;
    sampler.filter = gpu::D3D11_FILTER_MIN_MAG_MIP_POINT;
    for (int i = 0; i < 2; ++i) {
        t[i] = gpu_test::MakeTexture(rigs[i]->Device(), 16, 16, texels);
        rigs[i]->SetTexture(t[i].get(), sampler);
        rigs[i]->SetTintShader(i == 0 ? Rig::Tint::Shader : Rig::Tint::MarkerSaysModulates);
        rigs[i]->SetBlend(gpu_test::SourceOver());
    }
    std::vector<Vertex> list;
    const float tints[] = {0, 0.3f, 1, 1.7f};
    for (int k = 0; k < 96; ++k) {
        const float x = float(k % 16) * 4 + 0.3f, y = float(k / 16) * 5 + 0.6f, side = 1.5f + float(k % 5) * 0.6f;
        const float tint = tints[k % 4], alpha = float(k % 11) / 10;
        const Vertex a{x, y, 0.5f, 1, 0, 0, tint, alpha}, b{x + side, y, 0.5f, 1, 1, 0, tint, alpha},
            c{x + side, y + side, 0.5f, 1, 1, 1, tint, alpha}, d{x, y + side, 0.5f, 1, 0, 1, tint, alpha};
        for (const Vertex& v : {a, b, c, c, d, a}) list.push_back(v);
    }
    for (uint32_t value = 0; value < 256; ++value) {
        const uint32_t clear = value | (255 - value) << 8 | (value ^ 0x5A) << 16 | value << 24;
        for (Rig* r : rigs) {
            r->Clear(clear);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list);
        }
        const std::vector<uint32_t> pixels = shader.Pixels();
        ASSERT_EQ(device.Pixels(), pixels) << "target value " << value;
        ASSERT_EQ(std::count(pixels.begin(), pixels.end(), clear), long(pixels.size())) << "target value " << value;
    }
}

// Textured draws whose shader copies the texel take the device's shortcut
// (texels point-sampled straight into the target, blended in integers); the
// pixels must be those of running the shader, blending in float and packing.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "gpu_harness.h"

using gpu_test::MakeTexture;
using gpu_test::Rig;
using gpu_test::SourceOver;
using gpu_test::Vertex;

namespace {

gpu::SamplerDesc PointSampler(gpu::TextureAddressMode mode)
{
    gpu::SamplerDesc s;
    s.filter = gpu::D3D11_FILTER_MIN_MAG_MIP_POINT;
    s.addressU = s.addressV = mode;
    return s;
}

// The shader rig and the copying rig sampling the same texels through the
// sampler and blending source-over (or replacing the target); t keeps the textures.
void BlendingPair(Rig& shader, Rig& copy, uint32_t width, uint32_t height, const std::vector<uint32_t>& texels,
                  gpu::TextureAddressMode mode, std::shared_ptr<gpu::Texture2D> (&t)[2], bool blend = true)
{
    copy.SetTexelCopyShader(true);
    Rig* rigs[2] = {&shader, &copy};
    for (int i = 0; i < 2; ++i) {
        t[i] = MakeTexture(rigs[i]->Device(), width, height, texels);
        rigs[i]->SetTexture(t[i].get(), PointSampler(mode));
        if (blend) rigs[i]->SetBlend(SourceOver());
    }
}

// Two triangles over the rectangle [x0, x1] x [y0, y1] with texture
// coordinates [u0, u1] x [v0, v1].
std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1)
{
    const Vertex a{x0, y0, 0, 1, u0, v0, 0, 0}, b{x1, y0, 0, 1, u1, v0, 0, 0}, c{x0, y1, 0, 1, u0, v1, 0, 0},
        d{x1, y1, 0, 1, u1, v1, 0, 0};
    return {a, b, c, c, b, d};
}

// Every source channel and alpha against every target value: texel (x, y)
// has red x and alpha y, each pass clears the target to one value.
TEST(TexelCopy, BlendMatchesTheFloatBlendForEveryOperand)
{
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) texels[y * 256 + x] = x | (255 - x) << 8 | ((x * 7 + y) & 255) << 16 | y << 24;
    Rig shader(256, 256), copy(256, 256);
    std::shared_ptr<gpu::Texture2D> t[2];
    BlendingPair(shader, copy, 256, 256, texels, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, t);
    Rig* rigs[2] = {&shader, &copy};
    for (uint32_t d = 0; d < 256; ++d) {
        for (Rig* r : rigs) {
            r->Clear(d | (255 - d) << 8 | (d ^ 0x5A) << 16 | d << 24);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(0, 0, 256, 256, 0, 0, 1, 1));
        }
        ASSERT_EQ(shader.Pixels(), copy.Pixels()) << "target value " << d;
    }
}

struct CopyCase {
    const char* name;
    bool blend;
    gpu::Format texture;
    gpu::TextureAddressMode address;
    int threads;
};

// The shader rig and the copying rig of a case, with the case's texture of
// width x height texels bound and the target cleared.
void CasePair(const CopyCase& c, Rig& shader, Rig& copy, uint32_t width, uint32_t height,
              const std::vector<uint32_t>& texels, std::shared_ptr<gpu::Texture2D> (&t)[2])
{
    copy.SetTexelCopyShader(true);
    Rig* rigs[2] = {&shader, &copy};
    for (int i = 0; i < 2; ++i) {
        Rig& r = *rigs[i];
        t[i] = MakeTexture(r.Device(), width, height, texels, 1, c.texture);
        r.SetTexture(t[i].get(), PointSampler(c.address));
        if (c.blend) r.SetBlend(SourceOver());
        r.Clear(0x80402010u);
    }
}

// Replacement and blending, both texture byte orders, clamped and wrapped
// coordinates past the texture, odd and sub-pixel edges, a rotated quad and
// spans of every length, on one and three threads.
TEST(TexelCopy, MatchesTheShader)
{
    const CopyCase cases[] = {
        {"replace", false, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"blend", true, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"blend bgra", true, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"replace bgra wrap", false, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {"blend wrap threads", true, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_WRAP, 3},
    };
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(24 * 20, 7);
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig shader(128, 64, c.threads), copy(128, 64, c.threads);
        std::shared_ptr<gpu::Texture2D> t[2];
        CasePair(c, shader, copy, 24, 20, texels, t);
        for (Rig* rig : {&shader, &copy}) {
            Rig& r = *rig;
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(3, 2, 67, 41, -0.3f, -0.2f, 1.7f, 1.4f));
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(60.25f, 10.5f, 127.75f, 63.5f, 0, 0, 1, 1));
            for (int k = 0; k < 40; ++k) {
                const float x = float((k * 37) % 120), y = float((k * 11) % 60);
                r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(x, y, x + 1 + k % 9, y + 3, 0.1f, 0.2f, 0.9f, 0.7f));
            }
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                   {{64, 2, 0, 1, 0, 0, 0, 0}, {100, 20, 0, 1, 1, 0, 0, 0}, {46, 38, 0, 1, 0, 1, 0, 0},
                    {82, 56, 0, 1, 1, 1, 0, 0}});
        }
        ASSERT_EQ(shader.Pixels(), copy.Pixels());
        ASSERT_NE(shader.Pixel(10, 10), 0x80402010u); // drawn at all
    }
}

// Boxes of one to four pixels a row at 1:1 (a sprite's texture coordinates
// exact in binary, as a 4 x 4 sprite's whole texture is): whole-pixel and
// half-pixel places, boxes with room for four pixels and boxes cut by the
// target's right edge, texels from any column of the texture and rows past
// its last; replaced and blended, both byte orders, clamped and wrapped.
TEST(TexelCopy, NarrowOneToOneBoxesMatchTheShader)
{
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(16 * 8, 31);
    const CopyCase cases[] = {
        {"blend", true, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"replace", false, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"blend bgra wrap", true, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {"replace bgra", false, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
    };
    // A texture 16 texels wide, and 12 (wrapped by other than a power of two).
    for (const uint32_t width : {16u, 12u})
        for (const CopyCase& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(width);
            Rig shader(64, 32), copy(64, 32);
            std::shared_ptr<gpu::Texture2D> t[2];
            CasePair(c, shader, copy, width, 8, texels, t);
            const float texture = float(width);
            for (Rig* rig : {&shader, &copy}) {
                Rig& r = *rig;
                for (int k = 0; k < 60; ++k) {
                    const float w = float(1 + k % 4), h = float(1 + k % 5), column = float(k % 9);
                    // The last few of every twelve against the right edge.
                    const float x =
                        k % 12 >= 9 ? 64 - w + float(k % 12 - 8) : float((k * 7) % 56) + (k % 3 == 1 ? 0.5f : 0);
                    const float y = float((k * 5) % 26);
                    r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                           Quad(x, y, x + w, y + h, column / texture, float(k % 6) / 8, (column + w) / texture,
                                float(k % 6 + h) / 8));
                }
            }
            ASSERT_EQ(shader.Pixels(), copy.Pixels());
            ASSERT_NE(copy.Pixel(63, 5), 0x80402010u); // the edge drawn at all
        }
}

// Small boxes in runs, each beside a box that differs from it in one input
// of its texel columns and rows (sub-pixel place, texture window, width,
// height, mirroring, scale, a band's edge, the target's edges), each run's
// first box alike the last box of the run before but for the texture's
// address mode, width or height: a box alike the one before in all but its
// whole-pixel place may take the texels found for it, no other. Against the
// triangles drawn apart through the shader.
TEST(TexelCopy, SmallBoxesTakeTheTexelsOfTheBoxBeforeOnlyWhenAlike)
{
    struct Box {
        float x, y, w, h, u0, v0, u1, v1; // texture window in texels of a 16 x 8 texture
    };
    // Half a texel on from the texture's corner: a half-pixel shift reads other texels.
    const Box base{0, 0, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f}, far{0, 0, 4, 4, 16.5f, 8.5f, 20.5f, 12.5f};
    const Box variants[] = {
        {9, 5, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f},    // alike but for the place
        {0.5f, 0, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f}, // a half pixel right
        {0, 0.5f, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f}, // down
        {0, 0, 4, 4, 1.5f, 0.5f, 5.5f, 4.5f},    // one texel on in u
        {0, 0, 4, 4, 0.5f, 1.5f, 4.5f, 5.5f},    // in v
        {0, 0, 3, 4, 0.5f, 0.5f, 3.5f, 4.5f},    // narrower
        {0, 0, 4, 3, 0.5f, 0.5f, 4.5f, 3.5f},    // shorter
        {0, 0, 4, 4, 4.5f, 0.5f, 0.5f, 4.5f},    // mirrored
        {0, 0, 4, 4, 0.5f, 0.5f, 8.5f, 4.5f},    // halved across
        {0, 0, 4, 4, 0.5f, 0.5f, 4.5f, 8.5f},    // down
        {0, 0, 4, 4, 12.5f, 6.5f, 16.5f, 10.5f}, // past the texture's last column and row
    };
    // Absolute places: across the band's edge (rows 30 to 33), cut by the
    // left, right and bottom edges.
    const Box placed[] = {{20, 30, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f},
                          {-2, 9, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f},
                          {62, 3, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f},
                          {30, 38, 4, 4, 0.5f, 0.5f, 4.5f, 4.5f}};
    struct Run {
        uint32_t width, height;
        gpu::TextureAddressMode mode;
        const Box *first, *last;
    };
    const Run runs[] = {{16, 8, gpu::D3D11_TEXTURE_ADDRESS_WRAP, &base, &far},
                        {16, 8, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, &far, &base}, // the mode
                        {16, 16, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, &base, &base}, // the height
                        {8, 16, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, &base, &base}}; // the width
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(16 * 16, 41);
    for (const bool blend : {true, false}) {
        SCOPED_TRACE(blend ? "blended" : "replaced");
        Rig shader(64, 40), copy(64, 40);
        copy.SetTexelCopyShader(true);
        std::vector<std::shared_ptr<gpu::Texture2D>> kept;
        for (Rig* r : {&shader, &copy}) {
            if (blend) r->SetBlend(SourceOver());
            r->Clear(0x80402010u);
        }
        for (const Run& run : runs) {
            // In one draw for the copy, triangle by triangle for the shader.
            std::vector<Vertex> quads;
            auto add = [&](float x, float y, const Box& b) {
                const std::vector<Vertex> q =
                    Quad(x, y, x + b.w, y + b.h, b.u0 / 16, b.v0 / 8, b.u1 / 16, b.v1 / 8);
                quads.insert(quads.end(), q.begin(), q.end());
            };
            add(5, 20, *run.first);
            int k = 0;
            for (const Box& v : variants) {
                const float x = float((k * 13) % 44 + 2), y = float((k * 7) % 24);
                add(x, y, base);
                add(x + v.x, y + v.y, v);
                ++k;
            }
            for (const Box& p : placed) {
                add(p.x + 9, p.y - 5, base);
                add(p.x, p.y, p);
            }
            add(40, 12, *run.last);
            for (Rig* r : {&shader, &copy}) {
                kept.push_back(MakeTexture(r->Device(), run.width, run.height, texels));
                r->SetTexture(kept.back().get(), PointSampler(run.mode));
            }
            copy.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quads);
            for (size_t v = 0; v < quads.size(); v += 3)
                shader.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {quads[v], quads[v + 1], quads[v + 2]});
        }
        ASSERT_EQ(shader.Pixels(), copy.Pixels());
    }
}

// Sprites at 1:1, whose rows read one texture row texel after texel: whole
// and sub-pixel positions, rows with a few pixels past the last eight, rows
// cut by the target's right edge, and wrapped rows that jump back to texel 0;
// texels of any alpha, and texels as sprites have them (runs of opaque and of
// clear texels, soft edges between), so that eight side by side are now all
// opaque, now all clear, now mixed, and overlapping sprites blend over both;
// drawn as the two triangles of a list and of a strip.
TEST(TexelCopy, OneToOneSpritesMatchTheShader)
{
    const float kW = 29, kH = 20; // 29: each row ends in a few pixels past the last eight
    std::vector<uint32_t> anyAlpha(29 * 20), spriteLike(29 * 20);
    uint32_t seed = 11;
    for (size_t i = 0; i < anyAlpha.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        anyAlpha[i] = seed;
        const uint32_t x = uint32_t(i % 29), y = uint32_t(i / 29);
        const uint32_t alpha = x < 3 || y < 2 ? 0 : x < 5 || x == 17 ? (seed >> 24 | 1) : x > 20 && y > 12 ? 0 : 255;
        spriteLike[i] = (seed & 0xFFFFFFu) | alpha << 24;
    }
    struct Sprite {
        float x, y, u1;
    };
    const Sprite sprites[] = {{0, 0, 1}, {5, 3, 1}, {40.5f, 7.5f, 1}, {70.25f, 30.75f, 1}, {110, 40, 1},
                              {99.75f, 2, 1}, {3, 33, 2}, {50, 41, 2}};
    const struct {
        const char* name;
        const std::vector<uint32_t>& texels;
        gpu::TextureAddressMode mode;
    } cases[] = {{"any alpha, clamped", anyAlpha, gpu::D3D11_TEXTURE_ADDRESS_CLAMP},
                 {"any alpha, wrapped", anyAlpha, gpu::D3D11_TEXTURE_ADDRESS_WRAP},
                 {"sprite-like, clamped", spriteLike, gpu::D3D11_TEXTURE_ADDRESS_CLAMP},
                 {"sprite-like, wrapped", spriteLike, gpu::D3D11_TEXTURE_ADDRESS_WRAP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig shader(128, 64), copy(128, 64);
        copy.SetTexelCopyShader(true);
        std::shared_ptr<gpu::Texture2D> t[2];
        Rig* rigs[2] = {&shader, &copy};
        for (int i = 0; i < 2; ++i) {
            Rig& r = *rigs[i];
            t[i] = MakeTexture(r.Device(), 29, 20, c.texels);
            r.SetTexture(t[i].get(), PointSampler(c.mode));
            r.SetBlend(SourceOver());
            r.Clear(0x80402010u);
            for (const Sprite& s : sprites)
                r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                       Quad(s.x, s.y, s.x + kW * s.u1, s.y + kH, 0, 0, s.u1, 1));
            // As a strip whose triangles are walked apart (their reference
            // points differ), each row's span starting or ending on the diagonal.
            for (const Sprite& s : sprites) {
                const float x0 = s.x + 9, x1 = x0 + kW * s.u1, y0 = s.y + 13, y1 = y0 + kH;
                r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {{x0, y1, 0, 1, 0, 1, 0, 0},
                                                                     {x0, y0, 0, 1, 0, 0, 0, 0},
                                                                     {x1, y1, 0, 1, s.u1, 1, 0, 0},
                                                                     {x1, y0, 0, 1, s.u1, 0, 0, 0}});
            }
        }
        ASSERT_EQ(shader.Pixels(), copy.Pixels());
    }
}

// Many small sprites in one draw (listed a, b, c, c, b, d, as the graphics
// layer lists them: set up as boxes, their texels copied by the device) give
// the pixels of drawing each triangle on its own through the shader: sides of
// 1 to 9 pixels, whole-pixel and sub-pixel places, scaled up and down,
// mirrored, clipped at every edge of the target, replaced and blended, in a
// draw longer than the vertices the device shades at a time.
TEST(TexelCopy, SpriteBoxesMatchTheirTrianglesThroughTheShader)
{
    const uint32_t kSide = 9;
    std::vector<uint32_t> texels = gpu_test::RandomTexels(kSide * kSide, 23);
    for (size_t i = 0; i < texels.size(); i += 5) texels[i] |= 0xFF000000u; // some opaque,
    for (size_t i = 2; i < texels.size(); i += 7) texels[i] &= 0x00FFFFFFu; // some clear
    struct Case {
        const char* name;
        bool blend;
        gpu::TextureAddressMode mode;
    };
    const Case cases[] = {{"blended, clamped", true, gpu::D3D11_TEXTURE_ADDRESS_CLAMP},
                          {"replaced, wrapped", false, gpu::D3D11_TEXTURE_ADDRESS_WRAP}};
    // Place and size of each sprite: the sides cycle through 1 to 9, the
    // places through whole pixels, quarters and halves, with scales and
    // the target's edges on the way.
    std::vector<Vertex> sprites;
    const float offsets[] = {0, 0.25f, 0.5f, 0.75f, 0.3f};
    const float scales[] = {1, 1, 2, 0.5f, 1.5f, 1};
    for (int k = 0; k < 150; ++k) {
        const float side = float(1 + k % 9), scale = scales[k % 6];
        float x = float((k * 37) % 130) - 6 + offsets[k % 5], y = float((k * 23) % 76) - 6 + offsets[(k / 5) % 5];
        const float w = side * scale, h = side * (k % 4 == 3 ? 1 : scale);
        const float u1 = side / float(kSide), v1 = side / float(kSide);
        float x0 = x, x1 = x + w;
        if (k % 11 == 10) std::swap(x0, x1); // mirrored
        const std::vector<Vertex> q = Quad(x0, y, x1, y + h, 0, 0, u1, v1);
        sprites.insert(sprites.end(), q.begin(), q.end());
    }
    // Runs of sprites alike but for their place, at uneven scales and
    // texture ranges, whose rows' texel coordinates round alike between
    // their two triangles at some sub-pixel heights and apart at others.
    uint32_t seed = 7;
    for (int run = 0; run < 12; ++run) {
        const float w = 2.0f + float(run % 5) * 1.37f, h = 3.0f + float(run % 4) * 2.71f;
        const float v0 = 0.1f + 0.07f * float(run % 3), v1 = 0.93f - 0.11f * float(run % 2);
        for (int k = 0; k < 40; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const float x = float((seed >> 8) % 120), y = float((seed >> 20) % 56) + float(seed % 256) / 256.0f;
            const std::vector<Vertex> q = Quad(x, y, x + w, y + h, 0, v0, 1, v1);
            sprites.insert(sprites.end(), q.begin(), q.end());
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig shader(128, 64), copy(128, 64);
        std::shared_ptr<gpu::Texture2D> t[2];
        BlendingPair(shader, copy, kSide, kSide, texels, c.mode, t, c.blend);
        shader.Clear(0x80402010u);
        copy.Clear(0x80402010u);
        copy.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, sprites);
        for (size_t v = 0; v < sprites.size(); v += 3)
            shader.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {sprites[v], sprites[v + 1], sprites[v + 2]});
        ASSERT_EQ(shader.Pixels(), copy.Pixels());
    }
}

// What a walk learns of a triangle's texels in one band serves its next band,
// never a triangle of a later run that has the same place in its list: tall
// 1:1 sprites over many bands, each frame read back before the next is drawn
// a few pixels further right (the same texel coordinates at the reference
// point, other texels at each pixel).
TEST(TexelCopy, TexelRunsServeOnlyTheirOwnRun)
{
    std::vector<uint32_t> texels(40 * 8);
    uint32_t seed = 5;
    for (uint32_t& p : texels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed | 0xFF000000u;
    }
    Rig shader(64, 80), copy(64, 80);
    std::shared_ptr<gpu::Texture2D> t[2];
    BlendingPair(shader, copy, 40, 8, texels, gpu::D3D11_TEXTURE_ADDRESS_WRAP, t);
    Rig* rigs[2] = {&shader, &copy};
    for (int frame = 0; frame < 4; ++frame) {
        const float x = float(4 + frame * 3);
        for (Rig* r : rigs) {
            r->Clear(0xFF000000u);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Quad(x, 3, x + 40, 77, 0, 0, 1, 1));
        }
        ASSERT_EQ(shader.Pixels(), copy.Pixels()) << "frame " << frame;
    }
}

} // namespace

// Textured draws whose shader tints the texel by a flat colour take the
// device's own tinting (no shader run): thin smoothed lines as a line
// drawer makes them (quads three pixels across, the texture coordinate
// running across the line), at many slopes and sub-pixel ends, and wide
// quads reaching the target's right edge, with tints of 0, above 1 (clamped)
// and between; replaced and blended, both texture byte orders, clamped and
// wrapped, on one and three threads. A tint that varies runs the shader.
TEST(TexelTint, ShortcutMatchesTheShader)
{
    const CopyCase cases[] = {
        {"replace", false, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"blend", true, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 1},
        {"blend bgra wrap", true, gpu::DXGI_FORMAT_B8G8R8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_WRAP, 1},
        {"blend threads", true, gpu::DXGI_FORMAT_R8G8B8A8_UNORM, gpu::D3D11_TEXTURE_ADDRESS_WRAP, 3},
    };
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(16 * 12, 3);
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig shader(128, 64, c.threads), marker(128, 64, c.threads);
        shader.SetTintShader(Rig::Tint::Shader);
        marker.SetTintShader(Rig::Tint::MarkerSaysModulates);
        std::shared_ptr<gpu::Texture2D> t[2];
        Rig* rigs[2] = {&shader, &marker};
        for (int i = 0; i < 2; ++i) {
            Rig& r = *rigs[i];
            t[i] = MakeTexture(r.Device(), 16, 12, texels, 1, c.texture);
            r.SetTexture(t[i].get(), PointSampler(c.address));
            if (c.blend) r.SetBlend(SourceOver());
            r.Clear(0x80402010u);
            for (int k = 0; k < 90; ++k) {
                const float x0 = 2.0f + float(k) * 1.3f, y0 = 8.0f + float((k * 7) % 40) + float(k % 4) * 0.25f;
                const float dx = 0.3f + float(k % 6) * 0.45f, dy = float((k * 5) % 11) - 5.0f;
                const float len = std::sqrt(dx * dx + dy * dy), nx = -dy / len * 1.5f, ny = dx / len * 1.5f;
                const float tint = float(k % 5) * 0.3f, alpha = float((k * 3) % 7) / 6.0f;
                const Vertex a{x0 + nx, y0 + ny, 0, 1, 0.1f, 0.5f, tint, alpha},
                    b{x0 - nx, y0 - ny, 0, 1, 0.9f, 0.5f, tint, alpha},
                    e{x0 + dx + nx, y0 + dy + ny, 0, 1, 0.1f, 0.5f, tint, alpha},
                    f{x0 + dx - nx, y0 + dy - ny, 0, 1, 0.9f, 0.5f, tint, alpha};
                r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {a, b, e, e, b, f});
            }
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                   {{90.5f, 20, 0, 1, -0.4f, -0.3f, 0.8f, 0.9f}, {128, 22, 0, 1, 1.6f, 0, 0.8f, 0.9f},
                    {95, 61.25f, 0, 1, 0, 1.3f, 0.8f, 0.9f}});
        }
        ASSERT_EQ(shader.Pixels(), marker.Pixels());
        ASSERT_NE(shader.Pixel(100, 30), 0x80402010u); // drawn at all
        // A tint that varies over the triangle: the shader's own run paints it.
        marker.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    {{0, 0, 0, 1, 0, 0, 0, 1}, {20, 0, 0, 1, 1, 0, 1, 1}, {0, 20, 0, 1, 0, 1, 0.5f, 1}});
        EXPECT_EQ(marker.Pixel(3, 3), 0xFFFF00FFu);
    }
}

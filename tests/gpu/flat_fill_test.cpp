// Triangles whose varyings are all flat, drawn with a shader that reads
// nothing else, are filled with one shaded pixel: the pixels must be those of
// running the shader at every pixel and blending each in float.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gpu_harness.h"

using gpu_test::MakeTexture;
using gpu_test::Rig;
using gpu_test::SourceOver;
using gpu_test::Vertex;

namespace flat_fill_test {

// An additive blend: no shortcut, the shader runs at every pixel.
gpu::RenderTargetBlendDesc Additive()
{
    gpu::RenderTargetBlendDesc b = SourceOver();
    b.destBlend = b.destBlendAlpha = gpu::D3D11_BLEND_ONE;
    return b;
}

// Two triangles over [x0, x1] x [y0, y1], one value (r, g, b, a) at every corner.
std::vector<Vertex> FlatQuad(float x0, float y0, float x1, float y1, float r, float g, float b, float a)
{
    const Vertex p{x0, y0, 0, 1, r, g, b, a}, q{x1, y0, 0, 1, r, g, b, a}, s{x0, y1, 0, 1, r, g, b, a},
        t{x1, y1, 0, 1, r, g, b, a};
    return {p, q, s, s, q, t};
}

// Every source alpha and channel against every target value, both ways.
TEST(FlatFill, BlendMatchesTheFloatBlendForEveryOperand)
{
    Rig shader(256, 256), fill(256, 256);
    fill.SetUniformShaders(true);
    for (Rig* r : {&shader, &fill}) r->SetBlend(SourceOver());
    for (uint32_t d = 0; d < 256; d += 3) {
        for (Rig* r : {&shader, &fill}) {
            r->Clear(d | (255 - d) << 8 | (d ^ 0x5A) << 16 | d << 24);
            // 16 x 16 quads of 16 x 16 pixels, each its own channel and alpha.
            for (uint32_t q = 0; q < 256; ++q) {
                const float x = float(q % 16 * 16), y = float(q / 16 * 16);
                r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                        FlatQuad(x, y, x + 16, y + 16, float(q) / 255.0f, float(255 - q) / 255.0f,
                                 float((q * 7) & 255) / 255.0f, float((q * 13 + d) & 255) / 255.0f));
            }
        }
        ASSERT_EQ(shader.Pixels(), fill.Pixels()) << "target value " << d;
    }
}

struct FillCase {
    const char* name;
    int blend; // 0 replace, 1 source over, 2 additive (no shortcut)
    int threads;
};

// Replacing and blending, on one and three threads: sub-pixel and odd edges,
// spans of every length, a rotated quad, colours past [0, 1] and NaN, and
// beside them triangles that vary (which the shader draws) and textured ones
// whose one coordinate names one texel.
TEST(FlatFill, MatchesTheShader)
{
    const FillCase cases[] = {{"replace", 0, 1}, {"blend", 1, 1}, {"blend threads", 1, 3}, {"additive", 2, 1}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<uint32_t> texels = gpu_test::RandomTexels(8 * 8, 5);
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig shader(128, 64, c.threads), fill(128, 64, c.threads);
        fill.SetUniformShaders(true);
        std::shared_ptr<gpu::Texture2D> t[2];
        Rig* rigs[2] = {&shader, &fill};
        for (int i = 0; i < 2; ++i) {
            Rig& r = *rigs[i];
            if (c.blend == 1) r.SetBlend(SourceOver());
            if (c.blend == 2) r.SetBlend(Additive());
            r.Clear(0x80402010u);
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, FlatQuad(3, 2, 67, 41, 0.2f, 0.9f, 0.4f, 0.6f));
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                   FlatQuad(60.25f, 10.5f, 127.75f, 63.5f, 1.5f, -0.25f, nan, 0.75f));
            for (int k = 0; k < 40; ++k) {
                const float x = float((k * 37) % 120), y = float((k * 11) % 60);
                r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                       FlatQuad(x, y, x + 1 + k % 19, y + 3, float(k) / 40, 0.5f, 1 - float(k) / 40, float(k % 7) / 6));
            }
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                   {{64, 2, 0, 1, 0.3f, 0.3f, 0.9f, 0.5f}, {100, 20, 0, 1, 0.3f, 0.3f, 0.9f, 0.5f},
                    {46, 38, 0, 1, 0.3f, 0.3f, 0.9f, 0.5f}, {82, 56, 0, 1, 0.3f, 0.3f, 0.9f, 0.5f}});
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                   {{10, 40, 0, 1, 1, 0, 0, 1}, {50, 44, 0, 1, 0, 1, 0, 0.5f}, {20, 63, 0, 1, 0, 0, 1, 0.2f}});
            t[i] = MakeTexture(r.Device(), 8, 8, texels);
            gpu::SamplerDesc point;
            point.filter = gpu::D3D11_FILTER_MIN_MAG_MIP_POINT;
            r.SetTexture(t[i].get(), point);
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, FlatQuad(30, 5, 90, 30, 0.3f, 0.6f, 0, 0));
            r.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                   {{5, 5, 0, 1, 0, 0, 0, 0}, {40, 5, 0, 1, 1, 0, 0, 0}, {5, 30, 0, 1, 0, 1, 0, 0}});
        }
        ASSERT_EQ(shader.Pixels(), fill.Pixels());
        ASSERT_NE(shader.Pixel(10, 10), 0x80402010u); // drawn at all
    }
}

// A blend over texels that repeat in runs (a whole row of eight alike, eight
// alike but not one colour, runs of 1 to 9 that break the eights): the fill
// reuses a run's result only where the texels are the same.
TEST(FlatFill, BlendOverRunsOfTexelsMatchesTheShader)
{
    Rig shader(160, 24), fill(160, 24);
    fill.SetUniformShaders(true);
    for (Rig* r : {&shader, &fill}) {
        r->Clear(0xFF204060u);
        // Rows 8 to 15: a period of eight, so every eight texels equal the last eight.
        for (int x = 0; x < 160; ++x)
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    FlatQuad(float(x), 8, float(x + 1), 16, float(x % 8) / 7, 0.5f, float(x % 3) / 2, 1));
        // Rows 16 to 23: stripes of 1 to 9 texels in two colours.
        float x = 0;
        for (int k = 0; x < 160; ++k) {
            const float w = float(1 + k % 9);
            r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                    FlatQuad(x, 16, x + w, 24, k % 2 ? 0.9f : 0.1f, 0.3f, k % 2 ? 0.2f : 0.7f, 1));
            x += w;
        }
        r->SetBlend(SourceOver());
        r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, FlatQuad(0, 0, 160, 24, 0.8f, 0.2f, 0.6f, 0.55f));
        r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, FlatQuad(3, 1, 150, 23, 0.1f, 0.7f, 0.3f, 0.3f));
    }
    ASSERT_EQ(shader.Pixels(), fill.Pixels());
    EXPECT_NE(shader.Pixel(20, 10), shader.Pixel(21, 10)); // the runs survive the blends
}

} // namespace flat_fill_test

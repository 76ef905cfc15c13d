// Texture sampling of the software device.
#include <vector>

#include <gtest/gtest.h>

#include "gpu_harness.h"

using gpu_test::Rig;
using gpu_test::Vertex;

namespace {

// Positions are in target pixels and may span a range whose far edge is not covered: a quad from 8
// to 24 fills pixels 8 to 23.
Vertex T(float x, float y, float u, float v) { return Vertex{x, y, 0.5f, 1.0f, u, v, 0, 0}; }

std::vector<uint32_t> Checker(uint32_t w, uint32_t h)
{
    std::vector<uint32_t> t(size_t(w) * h);
    // Red is x * 16, green is y * 16, and blue is full where x + y is odd. Texel (3, 2) becomes
    // 0xFFFF2030. Up to 16 by 16 each texel has its own colour, so a read from the wrong place
    // shows; at x = 16 the red term would carry into green.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) t[size_t(y) * w + x] = 0xFF000000u | (x * 16) | ((y * 16) << 8) | (((x + y) & 1) ? 0xFF0000 : 0);
    return t;
}

// The tests pass 0 for point sampling and 0x15 for linear. One mode serves both U and V.
gpu::SamplerDesc Sampler(int filter, gpu::TextureAddressMode mode)
{
    gpu::SamplerDesc s;
    s.filter = filter;
    s.addressU = s.addressV = mode;
    return s;
}

TEST(Sampler, PointSamplingCopiesTexelsOneToOne)
{
    // The picture has to be the same with one thread and with four.
    for (int threads : {1, 4}) {
        Rig rig(64, 64, threads);
        auto tex = gpu_test::MakeTexture(rig.Device(), 16, 16, Checker(16, 16));
        rig.SetTexture(tex.get(), Sampler(0, gpu::D3D11_TEXTURE_ADDRESS_CLAMP));
        rig.Clear(0);
        // Sixteen pixels span sixteen texels, so each pixel centre falls on a texel centre: pixel
        // 11 has u = 3.5 / 16, which is texel 3.
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                 {T(8, 8, 0, 0), T(24, 8, 1, 0), T(8, 24, 0, 1), T(24, 24, 1, 1)});
        const std::vector<uint32_t> want = Checker(16, 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(rig.Pixel(8 + x, 8 + y), want[y * 16 + x]) << x << "," << y;
    }
}

TEST(Sampler, LinearFilteringAtTexelCentresEqualsPointSampling)
{
    Rig a, b;
    auto ta = gpu_test::MakeTexture(a.Device(), 16, 16, Checker(16, 16));
    auto tb = gpu_test::MakeTexture(b.Device(), 16, 16, Checker(16, 16));
    // The rigs differ only in the filter. At a texel centre the neighbours weigh nothing, so the
    // linear filter must return the texel itself.
    a.SetTexture(ta.get(), Sampler(0x15, gpu::D3D11_TEXTURE_ADDRESS_CLAMP));
    b.SetTexture(tb.get(), Sampler(0, gpu::D3D11_TEXTURE_ADDRESS_CLAMP));
    for (Rig* r : {&a, &b}) {
        r->Clear(0);
        r->Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
                {T(8, 8, 0, 0), T(24, 8, 1, 0), T(8, 24, 0, 1), T(24, 24, 1, 1)});
    }
    EXPECT_EQ(a.Pixels(), b.Pixels());
}

TEST(Sampler, LinearFilteringBlendsNeighbours)
{
    Rig rig;
    // Two texels, black and white: magnified 32 times, the middle is grey.
    auto tex = gpu_test::MakeTexture(rig.Device(), 2, 1, {0xFF000000u, 0xFFFFFFFFu});
    rig.SetTexture(tex.get(), Sampler(0x15, gpu::D3D11_TEXTURE_ADDRESS_CLAMP));
    rig.Clear(0);
    // The texel position at pixel x is (x + 0.5) / 64 * 2 - 0.5. Pixel 0 falls below 0 and pixel
    // 63 above 1, so clamping gives pure black and white there. Pixel 32 lands at about 0.516, a
    // grey near 131, and the bounds below leave room for rounding.
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {T(0, 0, 0, 0), T(64, 0, 1, 0), T(0, 8, 0, 1), T(64, 8, 1, 1)});
    EXPECT_EQ(rig.Pixel(0, 0) & 0xFF, 0u);
    EXPECT_EQ(rig.Pixel(63, 0) & 0xFF, 255u);
    const uint32_t mid = rig.Pixel(32, 0) & 0xFF;
    EXPECT_GE(mid, 126u);
    EXPECT_LE(mid, 136u);
    // The ramp may stay level but must not fall from left to right.
    for (int x = 1; x < 64; ++x) EXPECT_GE(rig.Pixel(x, 0) & 0xFF, rig.Pixel(x - 1, 0) & 0xFF);
}

TEST(Sampler, AddressModes)
{
    struct Case {
        gpu::TextureAddressMode mode;
        // Pixel 14 has u = 14.5 / 8 = 1.8125, unwrapped texel 7: wrap gives 3, clamp 3, and
        // mirror, running backwards in the second repeat, 0. Pixel 20 is at texel 10: wrap gives
        // 2, clamp 3, mirror 2.
        uint32_t at14, at20; // texels at pixels 14 and 20 when u runs 0..4 over 32 pixels of a 4-texel row
    } cases[] = {
        {gpu::D3D11_TEXTURE_ADDRESS_WRAP, 3, 2},
        {gpu::D3D11_TEXTURE_ADDRESS_CLAMP, 3, 3},
        {gpu::D3D11_TEXTURE_ADDRESS_MIRROR, 0, 2},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The low byte of each texel is its own index, so the masked pixel tells which texel was
        // read.
        auto tex = gpu_test::MakeTexture(rig.Device(), 4, 1, {0xFF000000u, 0xFF000001u, 0xFF000002u, 0xFF000003u});
        rig.SetTexture(tex.get(), Sampler(0, c.mode));
        rig.Clear(0);
        rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {T(0, 0, 0, 0), T(32, 0, 4, 0), T(0, 4, 0, 1), T(32, 4, 4, 1)});
        EXPECT_EQ(rig.Pixel(14, 0) & 0xFF, c.at14) << c.mode;
        EXPECT_EQ(rig.Pixel(20, 0) & 0xFF, c.at20) << c.mode;
    }
}

TEST(Sampler, MipLevelFollowsTheGradient)
{
    Rig rig;
    // Level 0 red, level 1 green: minified by two, the green level shows.
    std::vector<uint32_t> red(16 * 16, 0xFF0000FFu);
    auto tex = gpu_test::MakeTexture(rig.Device(), 16, 16, red, 2);
    std::vector<uint32_t> green(8 * 8, 0xFF00FF00u);
    // Subresource 1 is the second mip level, 8 by 8, with a row pitch of 32 bytes.
    rig.Context().UpdateSubresource(tex.get(), 1, nullptr, green.data(), 8 * 4, 0);
    rig.SetTexture(tex.get(), Sampler(0, gpu::D3D11_TEXTURE_ADDRESS_CLAMP));
    rig.Clear(0);
    // Sixteen texels over 8 pixels step two texels per pixel, and log2(2) selects level 1.
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {T(0, 0, 0, 0), T(8, 0, 1, 0), T(0, 8, 0, 1), T(8, 8, 1, 1)});
    // Here 16 texels cover 32 pixels. The step of half a texel gives a negative level, which is
    // held at level 0.
    rig.Draw(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, {T(16, 0, 0, 0), T(48, 0, 1, 0), T(16, 32, 0, 1), T(48, 32, 1, 1)});
    EXPECT_EQ(rig.Pixel(4, 4), 0xFF00FF00u);
    EXPECT_EQ(rig.Pixel(30, 10), 0xFF0000FFu);
}

} // namespace

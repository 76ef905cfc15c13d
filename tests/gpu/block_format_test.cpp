// Block-compressed formats: the BC7 tables agree with each other, known
// blocks decode to their colours, and levels count whole blocks on both axes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gpu/block_format.h"
#include "gpu/device.h"

using namespace gpu;

TEST(BlockFormat, BC7AnchorsLieInTheirSubsets)
{
    for (int subsets = 2; subsets <= 3; ++subsets)
        for (int p = 0; p < 64; ++p) {
            EXPECT_EQ(Block_BC7Subset(subsets, p, 0), 0) << p;
            for (int s = 1; s < subsets; ++s) {
                const int anchor = Block_BC7Anchor(subsets, p, s);
                EXPECT_EQ(Block_BC7Subset(subsets, p, anchor), s) << subsets << " subsets, partition " << p;
            }
        }
}

TEST(BlockFormat, KnownBlocks)
{
    uint8_t out[64];
    // BC1, c0 > c1: red and blue endpoints, index 1 (blue) for texel 0, 2 (2/3 red) for texel 1.
    const uint8_t bc1[8] = {0x00, 0xF8, 0x1F, 0x00, 0x09, 0, 0, 0};
    Block_DecodeBC1(bc1, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[4], 170);
    EXPECT_EQ(out[4 + 2], 85);
    EXPECT_EQ(out[8], 255); // texel 2: index 0, red
    // BC1, c0 <= c1: index 3 is transparent black.
    const uint8_t bc1a[8] = {0x1F, 0x00, 0x00, 0xF8, 0x03, 0, 0, 0};
    Block_DecodeBC1(bc1a, out);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[7], 255);
    // BC2: explicit 4-bit alpha.
    uint8_t bc2[16] = {0x0F, 0xF0};
    Block_DecodeBC2(bc2, out);
    EXPECT_EQ(out[3], 255);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[11], 0);
    EXPECT_EQ(out[15], 255);
    // BC3: alpha endpoints 255 and 0, 3-bit index 1 on texel 0 gives 255 * 6/7.
    const uint8_t bc3[16] = {255, 0, 0x01, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    Block_DecodeBC3(bc3, out);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[7], 255);
    // BC7 mode 6, both endpoints (100, 150, 200, 250) with p-bit 0: every texel that colour.
    uint8_t bc7[16] = {};
    int at = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i, ++at) bc7[at >> 3] |= uint8_t(((v >> i) & 1) << (at & 7));
    };
    put(1u << 6, 7);
    for (uint32_t c : {100u, 150u, 200u, 250u}) put(c >> 1, 7), put(c >> 1, 7);
    Block_DecodeBC7(bc7, out);
    EXPECT_EQ(out[60], 100);
    EXPECT_EQ(out[61], 150);
    EXPECT_EQ(out[62], 200);
    EXPECT_EQ(out[63], 250);
    // A reserved mode byte decodes to transparent black.
    uint8_t reserved[16] = {};
    Block_DecodeBC7(reserved, out);
    EXPECT_EQ(out[3], 0);
}

TEST(BlockFormat, LevelsCountWholeBlocks)
{
    EXPECT_EQ(Format_BlockLevelBytes(DXGI_FORMAT_BC1_UNORM, 5, 5), 4u * 8u);
    EXPECT_EQ(Format_BlockLevelBytes(DXGI_FORMAT_BC3_UNORM, 5, 3), 2u * 16u);
    EXPECT_EQ(Format_BlockLevelBytes(DXGI_FORMAT_BC7_UNORM, 1, 1), 16u);
    EXPECT_EQ(Format_BlockLevelBytes(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4), 0u);
    std::shared_ptr<Device> device;
    FeatureLevel level;
    Context* context = nullptr;
    ASSERT_EQ(D3D11CreateDevice(D3D_DRIVER_TYPE_HARDWARE, 0, nullptr, 0, D3D11_SDK_VERSION, &device, &level, &context), S_OK);
    Texture2DDesc d;
    d.width = 6;
    d.height = 5;
    d.format = DXGI_FORMAT_BC1_UNORM;
    d.mipLevels = 0;
    d.bindFlags = D3D11_BIND_SHADER_RESOURCE;
    std::shared_ptr<Texture2D> t;
    ASSERT_EQ(device->CreateTexture2D(d, nullptr, &t), S_OK);
    EXPECT_EQ(t->RowPitch(0), 16u);
    EXPECT_EQ(t->LevelBytes(0), 32u);
    EXPECT_EQ(t->LevelBytes(2), 8u); // 1 x 1: one whole block
    std::vector<uint8_t> blocks(32, 0xAB);
    context->UpdateSubresource(t.get(), 0, nullptr, blocks.data(), 16, 0);
    EXPECT_EQ(std::memcmp(t->Data(0), blocks.data(), 32), 0);
    // Block formats are never render targets.
    d.bindFlags |= D3D11_BIND_RENDER_TARGET;
    EXPECT_EQ(device->CreateTexture2D(d, nullptr, &t), E_INVALIDARG);
}

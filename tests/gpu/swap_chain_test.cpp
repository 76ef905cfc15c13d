// The swap chain's presented image, and what its back buffer holds after a
// present under each swap effect.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/device.h"
#include "gpu/swap_chain.h"

namespace {

// The back buffer's level 0 as 32-bit words.
std::vector<uint32_t> BackPixels(const gpu::Texture2D& back)
{
    const uint32_t* words = reinterpret_cast<const uint32_t*>(back.Data(0));
    return std::vector<uint32_t>(words, words + size_t(back.Width(0)) * back.Height(0));
}

// Distinct BGRA words for every pixel of a frame, from a seed.
std::vector<uint32_t> Pattern(uint32_t width, uint32_t height, uint32_t seed)
{
    std::vector<uint32_t> p(size_t(width) * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | (seed << 16) | uint32_t(i);
    return p;
}

struct EffectCase {
    gpu::SwapEffect effect;
    bool backBufferKept; // else it holds the image presented before
};

TEST(SwapChain, PresentsTheBackBufferAndLeavesItByTheSwapEffect)
{
    for (const EffectCase& c : {EffectCase{gpu::DXGI_SWAP_EFFECT_DISCARD, false},
                                EffectCase{gpu::DXGI_SWAP_EFFECT_SEQUENTIAL, true}}) {
        SCOPED_TRACE(int(c.effect));
        const gpu::FeatureLevel level = gpu::D3D_FEATURE_LEVEL_11_0;
        std::shared_ptr<gpu::Device> device;
        gpu::Context* context = nullptr;
        ASSERT_EQ(gpu::D3D11CreateDevice(gpu::D3D_DRIVER_TYPE_HARDWARE, 0, &level, 1, gpu::D3D11_SDK_VERSION, &device,
                                         nullptr, &context),
                  gpu::S_OK);
        gpu::SwapChainDesc desc;
        desc.bufferDesc.width = 5;
        desc.bufferDesc.height = 3;
        desc.bufferDesc.format = gpu::DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.swapEffect = c.effect;
        gpu::SwapChain chain(*device, desc);
        std::vector<uint32_t> before(15, 0); // a new back buffer is zeros
        for (uint32_t frame = 1; frame <= 3; ++frame) {
            // The third frame after a resize to another size.
            if (frame == 3) {
                ASSERT_EQ(chain.ResizeBuffers(0, 7, 2, gpu::DXGI_FORMAT_UNKNOWN, 0), gpu::S_OK);
                before.assign(14, 0);
            }
            std::shared_ptr<gpu::Texture2D> back;
            ASSERT_EQ(chain.GetBuffer(0, &back), gpu::S_OK);
            const uint32_t w = back->Width(0), h = back->Height(0);
            const std::vector<uint32_t> image = Pattern(w, h, frame);
            context->UpdateSubresource(back.get(), 0, nullptr, image.data(), w * 4, 0);
            ASSERT_EQ(chain.Present(0, 0), gpu::S_OK);
            EXPECT_EQ(chain.PresentedWidth(), w);
            EXPECT_EQ(chain.PresentedHeight(), h);
            EXPECT_EQ(chain.PresentedPixels(), image);
            EXPECT_EQ(BackPixels(*back), c.backBufferKept ? image : before);
            // The presented image is the frame's own: drawing on changes it not.
            const float green[4] = {0, 1, 0, 1};
            std::shared_ptr<gpu::RenderTargetView> view;
            ASSERT_EQ(device->CreateRenderTargetView(back.get(), &view), gpu::S_OK);
            context->ClearRenderTargetView(view.get(), green);
            EXPECT_EQ(chain.PresentedPixels(), image);
            before = image;
        }
    }
}

} // namespace

// A device with one render target and two tiny shader pairs for the device's
// own tests: flat colour (POSITION, COLOR) and textured (POSITION, TEXCOORD).
// Vertices are given in pixels and turned into clip space exactly (the
// target sides are powers of two).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/device.h"

namespace gpu_test {

struct Vertex {
    float x, y, z, w;
    float r, g, b, a; // colour, or u, v in r, g for the textured pair
};

class Rig {
public:
    // side: power of two; threads: render threads of the context.
    explicit Rig(uint32_t width = 64, uint32_t height = 64, int threads = 1, bool depth = false);
    gpu::Device& Device() { return *device_; }
    gpu::Context& Context() { return *context_; }
    gpu::Texture2D& Target() { return *target_; }
    gpu::Texture2D* DepthTarget() { return depth_.get(); }

    void Clear(uint32_t rgba);
    // Draws with the flat-colour pair (textured when a texture is bound).
    void Draw(gpu::PrimitiveTopology topology, const std::vector<Vertex>& pixels);
    void SetTexture(gpu::Texture2D* texture, const gpu::SamplerDesc& sampler);
    // Textured draws with a shader that tells the device it copies the texel
    // (so the device may take its shortcut), or one that does not.
    void SetTexelCopyShader(bool on) { texelCopy_ = on; }
    // Draws with shaders that tell the device they read nothing but their
    // varyings (so it may fill flat triangles with one shaded pixel), or not.
    void SetUniformShaders(bool on) { uniform_ = on; }
    // Textured draws whose shader tints the texel by varyings 2 (red, green,
    // blue) and 3 (alpha): plainly, or with a shader that tells the device it
    // modulates the texel but whose own run paints magenta, or with one that
    // tells the device it copies the texel under a white tint and modulates
    // it under any other but a grey of 0.5 (which it tints itself).
    enum class Tint { None, Shader, MarkerSaysModulates, ShaderWithShortcuts };
    void SetTintShader(Tint tint) { tint_ = tint; }
    void SetBlend(const gpu::RenderTargetBlendDesc& blend);
    void SetDepth(const gpu::DepthStencilDesc& desc, uint32_t stencilRef = 0);
    void SetRaster(const gpu::RasterizerDesc& desc);
    void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetViewport(float x, float y, float w, float h);

    // Packed RGBA (red in the low byte) of pixel (x, y) after running the draws.
    uint32_t Pixel(uint32_t x, uint32_t y);
    std::vector<uint32_t> Pixels();
    uint64_t Hash();

private:
    std::shared_ptr<gpu::Device> device_;
    gpu::Context* context_ = nullptr;
    std::shared_ptr<gpu::Texture2D> target_, depth_;
    std::shared_ptr<gpu::RenderTargetView> rtv_;
    std::shared_ptr<gpu::DepthStencilView> dsv_;
    std::shared_ptr<gpu::VertexShader> vsColour_, vsTexture_;
    std::shared_ptr<gpu::PixelShader> psColour_, psTexture_, psTextureCopy_, psColourUniform_, psTextureUniform_,
        psTextureTint_, psTextureTintMarker_, psTextureTintShortcuts_;
    std::shared_ptr<gpu::InputLayout> layoutColour_, layoutTexture_;
    std::shared_ptr<gpu::ShaderResourceView> srv_;
    std::shared_ptr<gpu::SamplerState> sampler_;
    std::shared_ptr<gpu::Buffer> vertices_;
    bool textured_ = false, texelCopy_ = false, uniform_ = false;
    Tint tint_ = Tint::None;
    float vpX_ = 0, vpY_ = 0, vpW_, vpH_;
};

// The usual alpha blend: source alpha over the target, alpha blended alike.
inline gpu::RenderTargetBlendDesc SourceOver()
{
    gpu::RenderTargetBlendDesc b;
    b.blendEnable = 1;
    b.srcBlend = b.srcBlendAlpha = gpu::D3D11_BLEND_SRC_ALPHA;
    b.destBlend = b.destBlendAlpha = gpu::D3D11_BLEND_INV_SRC_ALPHA;
    return b;
}

// count texels from a linear congruential sequence started at seed.
inline std::vector<uint32_t> RandomTexels(size_t count, uint32_t seed)
{
    std::vector<uint32_t> texels(count);
    for (uint32_t& p : texels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    return texels;
}

// An RGBA8 (or other four-byte format) texture of the given texels (shader resource).
std::shared_ptr<gpu::Texture2D> MakeTexture(gpu::Device& device, uint32_t width, uint32_t height,
                                            const std::vector<uint32_t>& rgba, uint32_t mips = 1,
                                            gpu::Format format = gpu::DXGI_FORMAT_R8G8B8A8_UNORM);

} // namespace gpu_test

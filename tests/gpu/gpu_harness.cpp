/*
 * Sets up a small device with one colour target and a family of pass-through, texture and tint
 * shaders, then draws pixel-space vertices and reads the result back. The constructor creates the
 * objects and binds default states; the setters replace that state, and it stays in force for
 * later draws. Draw maps vertices through the inverse of the current viewport, picks shaders from
 * the flags the setters left, and submits. Reading pixels flushes the context first, so the copy
 * includes the draws issued before it.
 */
#include "gpu_harness.h"

#include <cstring>

#include <gtest/gtest.h>

namespace gpu_test {
namespace {

void VsPassThrough(const gpu::ShaderConstants&, const float* in, float* out, int count)
{
    // A vertex is eight floats on both sides, four of position followed by four varyings, which is
    // the layout of Vertex. Changing that struct means changing this stride too.
    for (int i = 0; i < count; ++i) std::memcpy(out + i * 8, in + i * 8, sizeof(float) * 8);
}

void PsColour(const gpu::PixelContext&, gpu::PixelSpan& s)
{
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < s.count; ++i) s.out[ch][i] = s.in[ch][i];
}

void PsTexture(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    // Varyings 0 and 1 are the texture coordinates, so their x and y derivatives are passed along
    // for the sampler's choice of filter and level.
    const gpu::SampleGradients g{s.ddx[0], s.ddx[1], s.ddy[0], s.ddy[1]};
    c.Sample(0, 0, s.in[0], s.in[1], s.count, g, s.out[0], s.out[1], s.out[2], s.out[3]);
}

// The texel tinted: red, green and blue times varying 2, alpha times varying 3.
void PsTextureTint(const gpu::PixelContext& c, gpu::PixelSpan& s)
{
    PsTexture(c, s);
    // The texel already sits in the output, so the tint multiplies it in place; sampling has to
    // come first.
    for (int ch = 0; ch < 4; ++ch)
        for (int i = 0; i < s.count; ++i) s.out[ch][i] = s.in[ch < 3 ? 2 : 3][i] * s.out[ch][i];
}
// Gives the constant factors that PsTextureTint would multiply by, so both must change together.
// The colour is written only when the answer is true.
bool TintModulates(const gpu::PixelContext&, const float* flat, uint32_t flatMask, float* colour)
{
    // Bits 2 and 3 of the mask stand for varyings 2 and 3, and both must be flat. A mask of 4
    // leaves 4 after the AND, not 12, so a draw whose alpha tint varies is refused.
    if ((flatMask & 12) != 12) return false;
    colour[0] = colour[1] = colour[2] = flat[2];
    colour[3] = flat[3];
    return true;
}
// A run the device must not need where the tint is flat: it paints magenta.
void PsMarker(const gpu::PixelContext&, gpu::PixelSpan& s)
{
    for (int i = 0; i < s.count; ++i) {
        s.out[0][i] = s.out[2][i] = s.out[3][i] = 1.0f;
        s.out[1][i] = 0.0f;
    }
}

const gpu::VertexShaderCode kVsColour{"colour", VsPassThrough, 2, {{"POSITION", 0}, {"COLOR", 0}}, 4};
const gpu::VertexShaderCode kVsTexture{"texture", VsPassThrough, 2, {{"POSITION", 0}, {"TEXCOORD", 0}}, 4};
const gpu::PixelShaderCode kPsColour{"colour", PsColour, 4};
const gpu::PixelShaderCode kPsTexture{"texture", PsTexture, 4};
// True for any varyings because PsTexture writes the sampled texel unchanged.
bool CopiesTexelAlways(const gpu::PixelContext&, const float*, uint32_t) { return true; }
const gpu::PixelShaderCode kPsTextureCopy{"texture_copy", PsTexture, 4, CopiesTexelAlways, 0, 1};
const gpu::PixelShaderCode kPsColourUniform{"colour_uniform", PsColour, 4, nullptr, 0, 0, true};
const gpu::PixelShaderCode kPsTextureUniform{"texture_uniform", PsTexture, 4, nullptr, 0, 0, true};
const gpu::PixelShaderCode kPsTextureTint{"texture_tint", PsTextureTint, 4};
// Pairs a truthful modulate answer with a false picture, so magenta in the target shows that the
// shader itself ran.
const gpu::PixelShaderCode kPsTextureTintMarker{"texture_tint_marker", PsMarker, 4, nullptr, 0, 1, false, TintModulates};
bool TintCopiesWhenWhite(const gpu::PixelContext&, const float* flat, uint32_t flatMask)
{
    // The mask is tested first, so the tint values count only when both varyings are flat. The
    // comparison is exact: a tint of 0.999 is not a copy.
    return (flatMask & 12) == 12 && flat[2] == 1.0f && flat[3] == 1.0f;
}
bool TintModulatesButGrey(const gpu::PixelContext& c, const float* flat, uint32_t flatMask, float* colour)
{
    // The value is compared before the mask is checked, yet a varying 2 that is not flat gives
    // false either way, since TintModulates refuses it.
    return flat[2] != 0.5f && TintModulates(c, flat, flatMask, colour);
}
// With a flat tint of 0.5 in varying 2 both answers are false, so the shader's own multiplication
// has to produce the pixels.
const gpu::PixelShaderCode kPsTextureTintShortcuts{"texture_tint_shortcuts", PsTextureTint, 4, TintCopiesWhenWhite,
                                                   0, 1, false, TintModulatesButGrey};

} // namespace

Rig::Rig(uint32_t width, uint32_t height, int threads, bool depth) : vpW_(float(width)), vpH_(float(height))
{
    const gpu::FeatureLevel level = gpu::D3D_FEATURE_LEVEL_11_0;
    // EXPECT is used because gtest's fatal ASSERT macros return from a void function and cannot be
    // used in a constructor.
    EXPECT_EQ(gpu::D3D11CreateDevice(gpu::D3D_DRIVER_TYPE_HARDWARE, 0, &level, 1, gpu::D3D11_SDK_VERSION, &device_,
                                     nullptr, &context_),
              gpu::S_OK);
    context_->SetThreadCount(threads);
    gpu::Texture2DDesc t;
    t.width = width;
    t.height = height;
    t.format = gpu::DXGI_FORMAT_R8G8B8A8_UNORM;
    t.bindFlags = gpu::D3D11_BIND_RENDER_TARGET | gpu::D3D11_BIND_SHADER_RESOURCE;
    EXPECT_EQ(device_->CreateTexture2D(t, nullptr, &target_), gpu::S_OK);
    EXPECT_EQ(device_->CreateRenderTargetView(target_.get(), &rtv_), gpu::S_OK);
    if (depth) {
        // The description is reused, so the depth buffer keeps the colour target's width and
        // height.
        t.format = gpu::DXGI_FORMAT_D24_UNORM_S8_UINT;
        t.bindFlags = gpu::D3D11_BIND_DEPTH_STENCIL;
        EXPECT_EQ(device_->CreateTexture2D(t, nullptr, &depth_), gpu::S_OK);
        EXPECT_EQ(device_->CreateDepthStencilView(depth_.get(), &dsv_), gpu::S_OK);
    }
    gpu::RenderTargetView* views[] = {rtv_.get()};
    // Without a depth buffer the depth view is null here, and colour alone is bound.
    context_->OMSetRenderTargets(1, views, dsv_.get());
    device_->CreateVertexShader(kVsColour, &vsColour_);
    device_->CreateVertexShader(kVsTexture, &vsTexture_);
    device_->CreatePixelShader(kPsColour, &psColour_);
    device_->CreatePixelShader(kPsTexture, &psTexture_);
    device_->CreatePixelShader(kPsTextureCopy, &psTextureCopy_);
    device_->CreatePixelShader(kPsTextureTint, &psTextureTint_);
    device_->CreatePixelShader(kPsTextureTintMarker, &psTextureTintMarker_);
    device_->CreatePixelShader(kPsTextureTintShortcuts, &psTextureTintShortcuts_);
    device_->CreatePixelShader(kPsColourUniform, &psColourUniform_);
    device_->CreatePixelShader(kPsTextureUniform, &psTextureUniform_);
    // The second element starts at byte 16, just past the four position floats. Both layouts read
    // the same Vertex memory and differ only in the semantic name their vertex shader expects.
    const gpu::InputElementDesc colour[] = {
        {"POSITION", 0, gpu::DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0},
        {"COLOR", 0, gpu::DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16},
    };
    const gpu::InputElementDesc texture[] = {
        {"POSITION", 0, gpu::DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0},
        {"TEXCOORD", 0, gpu::DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16},
    };
    EXPECT_EQ(device_->CreateInputLayout(colour, 2, kVsColour, &layoutColour_), gpu::S_OK);
    EXPECT_EQ(device_->CreateInputLayout(texture, 2, kVsTexture, &layoutTexture_), gpu::S_OK);
    gpu::RasterizerDesc raster;
    // With culling off, tests may list triangle corners in either winding.
    raster.cullMode = gpu::D3D11_CULL_NONE;
    SetRaster(raster);
    gpu::DepthStencilDesc ds;
    // Depth testing starts disabled even when a depth buffer was asked for; a test turns it on
    // through SetDepth.
    ds.depthEnable = 0;
    SetDepth(ds);
    SetBlend(gpu::RenderTargetBlendDesc{});
    SetViewport(0, 0, float(width), float(height));
}

void Rig::SetViewport(float x, float y, float w, float h)
{
    // Draw reads these fields to undo the viewport transform, so the viewport must be changed here
    // and not directly on the context, or vertices land on the wrong pixels.
    vpX_ = x;
    vpY_ = y;
    vpW_ = w;
    vpH_ = h;
    gpu::Viewport vp{x, y, w, h, 0.0f, 1.0f};
    context_->RSSetViewports(1, &vp);
}

void Rig::Clear(uint32_t rgba)
{
    // Red comes from the low byte: 0x80402010 clears to red 16, green 32, blue 64 and alpha 128,
    // each over 255.
    const float c[4] = {float(rgba & 255) / 255.0f, float((rgba >> 8) & 255) / 255.0f,
                        float((rgba >> 16) & 255) / 255.0f, float(rgba >> 24) / 255.0f};
    context_->ClearRenderTargetView(rtv_.get(), c);
    if (dsv_) context_->ClearDepthStencilView(dsv_.get(), 3, 1.0f, 0);
}

void Rig::SetTexture(gpu::Texture2D* texture, const gpu::SamplerDesc& sampler)
{
    // Draw chooses between the textured and flat-colour shaders by this flag, so passing null
    // returns to flat colour. The old view is dropped first, which leaves slot 0 bound to null in
    // that case.
    textured_ = texture != nullptr;
    srv_.reset();
    if (texture) device_->CreateShaderResourceView(texture, nullptr, &srv_);
    device_->CreateSamplerState(sampler, &sampler_);
    gpu::ShaderResourceView* views[] = {srv_.get()};
    gpu::SamplerState* samplers[] = {sampler_.get()};
    context_->PSSetShaderResources(0, 1, views);
    context_->PSSetSamplers(0, 1, samplers);
}

void Rig::SetBlend(const gpu::RenderTargetBlendDesc& blend)
{
    gpu::BlendDesc d;
    // Only slot 0 is filled because the rig binds a single render target.
    d.renderTarget[0] = blend;
    std::shared_ptr<gpu::BlendState> s;
    device_->CreateBlendState(d, &s);
    context_->OMSetBlendState(s.get(), nullptr, 0xFFFFFFFF);
}

void Rig::SetDepth(const gpu::DepthStencilDesc& desc, uint32_t stencilRef)
{
    std::shared_ptr<gpu::DepthStencilState> s;
    device_->CreateDepthStencilState(desc, &s);
    context_->OMSetDepthStencilState(s.get(), stencilRef);
}

void Rig::SetRaster(const gpu::RasterizerDesc& desc)
{
    std::shared_ptr<gpu::RasterizerState> s;
    device_->CreateRasterizerState(desc, &s);
    context_->RSSetState(s.get());
}

void Rig::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const gpu::Rect r{left, top, right, bottom};
    context_->RSSetScissorRects(1, &r);
}

void Rig::Draw(gpu::PrimitiveTopology topology, const std::vector<Vertex>& pixels)
{
    std::vector<Vertex> clip = pixels;
    for (Vertex& v : clip) {
        // Pixels to clip space; exact for dyadic coordinates and power-of-two viewports.
        const float x = v.x, y = v.y;
        // In a 64 by 64 viewport at the origin, pixel position (16, 16) becomes (-0.5, 0.5); y
        // flips because clip space points up. Multiplying by w cancels the later perspective
        // divide: with w = 2, x is stored as -1 and divides back to -0.5. Depth gets the same
        // treatment below.
        v.x = ((x - vpX_) / vpW_ * 2.0f - 1.0f) * v.w;
        v.y = (1.0f - (y - vpY_) / vpH_ * 2.0f) * v.w;
        v.z *= v.w;
    }
    gpu::BufferDesc b;
    b.byteWidth = uint32_t(clip.size() * sizeof(Vertex));
    b.usage = gpu::D3D11_USAGE_DYNAMIC;
    b.bindFlags = gpu::D3D11_BIND_VERTEX_BUFFER;
    b.cpuAccessFlags = gpu::D3D11_CPU_ACCESS_WRITE;
    const gpu::SubresourceData init{clip.data(), 0, 0};
    // A failed creation leaves Draw at this point, before anything is bound or drawn.
    ASSERT_EQ(device_->CreateBuffer(b, &init, &vertices_), gpu::S_OK);
    gpu::Buffer* buffers[] = {vertices_.get()};
    const uint32_t stride = sizeof(Vertex), offset = 0;
    context_->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context_->IASetInputLayout(textured_ ? layoutTexture_.get() : layoutColour_.get());
    context_->IASetPrimitiveTopology(topology);
    context_->VSSetShader(textured_ ? vsTexture_.get() : vsColour_.get());
    // Later choices override earlier ones: the uniform shaders replace the copy shader, and a tint
    // replaces both. A tint has no effect while no texture is bound.
    gpu::PixelShader* ps = textured_ ? (texelCopy_ ? psTextureCopy_.get() : psTexture_.get()) : psColour_.get();
    if (uniform_) ps = textured_ ? psTextureUniform_.get() : psColourUniform_.get();
    if (textured_ && tint_ != Tint::None)
        ps = tint_ == Tint::Shader                ? psTextureTint_.get()
             : tint_ == Tint::ShaderWithShortcuts ? psTextureTintShortcuts_.get()
                                                  : psTextureTintMarker_.get();
    context_->PSSetShader(ps);
    context_->Draw(uint32_t(clip.size()), 0);
}

uint32_t Rig::Pixel(uint32_t x, uint32_t y)
{
    // Draws may still be pending, so they must finish before the target's memory is read.
    context_->Flush();
    uint32_t p;
    std::memcpy(&p, target_->Data(0) + size_t(y) * target_->RowPitch(0) + size_t(x) * 4, 4);
    return p;
}

std::vector<uint32_t> Rig::Pixels()
{
    context_->Flush();
    // The result is tightly packed, with pixel (x, y) at y * width + x. Rows are copied one at a
    // time because the target's row pitch may be larger than width * 4.
    std::vector<uint32_t> out(size_t(target_->Width(0)) * target_->Height(0));
    for (uint32_t y = 0; y < target_->Height(0); ++y)
        std::memcpy(out.data() + size_t(y) * target_->Width(0), target_->Data(0) + size_t(y) * target_->RowPitch(0),
                    size_t(target_->Width(0)) * 4);
    return out;
}

uint64_t Rig::Hash()
{
    uint64_t h = 1469598103934665603ull;
    // Bytes are mixed in row order, red to alpha within each pixel. The product wraps modulo 2^64,
    // and since each step feeds the next, swapping two differing pixels normally changes the hash.
    for (uint32_t p : Pixels()) {
        for (int i = 0; i < 4; ++i) {
            h ^= (p >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::shared_ptr<gpu::Texture2D> MakeTexture(gpu::Device& device, uint32_t width, uint32_t height,
                                            const std::vector<uint32_t>& rgba, uint32_t mips, gpu::Format format)
{
    gpu::Texture2DDesc t;
    t.width = width;
    t.height = height;
    t.mipLevels = mips;
    t.format = format;
    t.bindFlags = gpu::D3D11_BIND_SHADER_RESOURCE;
    // There is one entry per mip level, and only level 0 is given texels, so mips must be at least
    // 1. The vector must hold width * height texels, which is not checked here.
    std::vector<gpu::SubresourceData> init(mips);
    // The row pitch assumes four bytes per texel, 32 bytes for a width of 8, so other formats must
    // have that size.
    init[0] = gpu::SubresourceData{rgba.data(), width * 4, 0};
    std::shared_ptr<gpu::Texture2D> out;
    EXPECT_EQ(device.CreateTexture2D(t, init.data(), &out), gpu::S_OK);
    return out;
}

} // namespace gpu_test

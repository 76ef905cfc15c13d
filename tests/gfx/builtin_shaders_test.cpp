// The built-in vertex shaders declare when they only place and copy their
// inputs; the device then reads the vertex bytes itself. Drawn both ways, a
// frame must come out the same to the bit.
#include "gfx/builtin_shaders.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/device.h"

namespace builtin_shaders_test {
namespace {

constexpr uint32_t kSide = 64;

// A run that must not be called where the device reads the vertices itself:
// every position it writes is dropped, so nothing is drawn.
void VsNothing(const gpu::ShaderConstants&, const float*, float* out, int count)
{
    for (int i = 0; i < count * 11; ++i) out[i] = NAN;
}

struct Case {
    const char* name;
    uint32_t stride;   // 16, 24 or 36: the built-in layouts
    float x, y;        // first sprite's corner, pixels
    float w, h;        // its size (negative: mirrored)
    float turn;        // radians about its corner
    float perspective; // matrix column 3's x term (0: w = 1)
    uint32_t colour;   // vertex colour, red in the low byte
    bool blend, linear;
};

const Case kCases[] = {
    {"one to one", 24, 3, 5, 4, 4, 0, 0, 0xFFFFFFFF, true, false},
    {"sub-pixel offset", 24, 3.37f, 5.61f, 4, 4, 0, 0, 0xFFFFFFFF, true, false},
    {"scaled", 24, 2.5f, 1.25f, 9.75f, 6.5f, 0, 0, 0xFFFFFFFF, false, false},
    {"mirrored", 24, 20.3f, 7.9f, -7, 5, 0, 0, 0xFFFFFFFF, true, false},
    {"upside down", 24, 11, 30.2f, 6, -6.5f, 0, 0, 0xFFFFFFFF, true, false},
    {"tinted, alpha", 24, 1.1f, 2.2f, 5, 7, 0, 0, 0x80FF40C0, true, false},
    {"clipped at the edges", 24, -3.4f, -2.6f, 13, 11, 0, 0, 0xC0FFFFFF, true, true},
    {"turned", 24, 30, 10, 12, 8, 0.37f, 0, 0xFF80FFFF, true, true},
    {"perspective", 24, 9, 9, 10, 10, 0, 0.003f, 0xFFFFFFFF, true, true},
    {"untextured", 16, 4.6f, 7.2f, 6, 5, 0, 0, 0x9030F0A0, true, false},
    {"wide layout", 36, 2.3f, 3.9f, 5, 6, 0, 0, 0xFF20FF80, true, false},
};

class Rig {
public:
    Rig()
    {
        const gpu::FeatureLevel level = gpu::D3D_FEATURE_LEVEL_11_0;
        EXPECT_EQ(gpu::D3D11CreateDevice(gpu::D3D_DRIVER_TYPE_HARDWARE, 0, &level, 1, gpu::D3D11_SDK_VERSION,
                                         &device_, nullptr, &context_),
                  gpu::S_OK);
        gpu::Texture2DDesc t;
        t.width = t.height = kSide;
        t.format = gpu::DXGI_FORMAT_R8G8B8A8_UNORM;
        t.bindFlags = gpu::D3D11_BIND_RENDER_TARGET | gpu::D3D11_BIND_SHADER_RESOURCE;
        EXPECT_EQ(device_->CreateTexture2D(t, nullptr, &target_), gpu::S_OK);
        EXPECT_EQ(device_->CreateRenderTargetView(target_.get(), &rtv_), gpu::S_OK);
        gpu::RenderTargetView* views[] = {rtv_.get()};
        context_->OMSetRenderTargets(1, views, nullptr);
        // An 8 x 8 texture of varied texels and alphas.
        std::vector<uint32_t> texels(64);
        uint32_t seed = 7;
        for (uint32_t& p : texels) p = seed = seed * 1664525u + 1013904223u;
        for (size_t i = 0; i < 8; ++i) texels[i * 9] |= 0xFF000000u, texels[i * 7] &= 0x00FFFFFFu;
        t.width = t.height = 8;
        t.bindFlags = gpu::D3D11_BIND_SHADER_RESOURCE;
        const gpu::SubresourceData init{texels.data(), 8 * 4, 0};
        EXPECT_EQ(device_->CreateTexture2D(t, &init, &texture_), gpu::S_OK);
        EXPECT_EQ(device_->CreateShaderResourceView(texture_.get(), nullptr, &srv_), gpu::S_OK);
        gpu::RasterizerDesc raster;
        raster.cullMode = gpu::D3D11_CULL_NONE;
        std::shared_ptr<gpu::RasterizerState> rs;
        device_->CreateRasterizerState(raster, &rs);
        context_->RSSetState(rs.get());
        gpu::DepthStencilDesc ds;
        ds.depthEnable = 0;
        std::shared_ptr<gpu::DepthStencilState> dss;
        device_->CreateDepthStencilState(ds, &dss);
        context_->OMSetDepthStencilState(dss.get(), 0);
        const gpu::Viewport vp{0, 0, float(kSide), float(kSide), 0.0f, 1.0f};
        context_->RSSetViewports(1, &vp);
    }

    // Sprites of the case (four in a row, each moved on by odd amounts),
    // drawn with the built-in pair of its layout whose vertex shader is code.
    // excess: vertices drawn past the buffer's end; apart: each triangle
    // in a draw of its own. Returns the pixels.
    std::vector<uint32_t> Draw(const Case& c, const gpu::VertexShaderCode& code, bool fog = false,
                               uint32_t excess = 0, bool apart = false)
    {
        const BuiltinPair pair = c.stride == 16 ? kPairC : c.stride == 24 ? kPairD : kPairA;
        uint32_t count = 0;
        const gpu::InputElementDesc* elements = BuiltinShader_Layout(c.stride, &count);
        std::shared_ptr<gpu::VertexShader> vs;
        std::shared_ptr<gpu::PixelShader> ps;
        std::shared_ptr<gpu::InputLayout> layout;
        EXPECT_EQ(device_->CreateVertexShader(code, &vs), gpu::S_OK);
        EXPECT_EQ(device_->CreatePixelShader(BuiltinShader_Pixel(pair), &ps), gpu::S_OK);
        EXPECT_EQ(device_->CreateInputLayout(elements, count, code, &layout), gpu::S_OK);

        // Matrices: pixels to clip space at byte 128 (world x view x projection), the identity at 64.
        float m[48] = {};
        float* wv = m + 16;
        float* wvp = m + 32;
        wv[0] = wv[5] = wv[10] = wv[15] = 1.0f;
        wvp[0] = 2.0f / kSide, wvp[5] = -2.0f / kSide, wvp[10] = 1.0f, wvp[12] = -1.0f, wvp[13] = 1.0f;
        wvp[15] = 1.0f, wvp[3] = c.perspective;
        const int32_t material[4] = {0, fog ? 1 : 0, 0, 0};
        const float fogRange[4] = {0, 0, 1.0f, 0.5f};
        int32_t materialBytes[4];
        std::memcpy(materialBytes, material, sizeof material);
        std::memcpy(&materialBytes[2], &fogRange[2], 8);
        const int32_t pixel[8] = {fog ? 1 : 0, 0, 0, 0, 0, 0, 0, 0};
        auto constants = [&](const void* bytes, uint32_t size) {
            gpu::BufferDesc d;
            d.byteWidth = size;
            d.bindFlags = gpu::D3D11_BIND_CONSTANT_BUFFER;
            const gpu::SubresourceData init{bytes, 0, 0};
            std::shared_ptr<gpu::Buffer> b;
            EXPECT_EQ(device_->CreateBuffer(d, &init, &b), gpu::S_OK);
            return b;
        };
        const std::shared_ptr<gpu::Buffer> cb0 = constants(m, sizeof m), cb1 = constants(materialBytes, 16),
                                           pcb = constants(pixel, sizeof pixel);
        gpu::Buffer* vsBuffers[] = {cb0.get(), cb1.get()};
        gpu::Buffer* psBuffers[] = {pcb.get()};
        context_->VSSetConstantBuffers(0, 2, vsBuffers);
        context_->PSSetConstantBuffers(0, 1, psBuffers);

        gpu::SamplerDesc sd;
        sd.filter = c.linear ? gpu::D3D11_FILTER_MIN_MAG_MIP_LINEAR : gpu::D3D11_FILTER_MIN_MAG_MIP_POINT;
        std::shared_ptr<gpu::SamplerState> sampler;
        device_->CreateSamplerState(sd, &sampler);
        gpu::ShaderResourceView* views[] = {srv_.get()};
        gpu::SamplerState* samplers[] = {sampler.get()};
        context_->PSSetShaderResources(0, 1, views);
        context_->PSSetSamplers(0, 1, samplers);
        gpu::BlendDesc bd;
        if (c.blend) {
            gpu::RenderTargetBlendDesc& b = bd.renderTarget[0];
            b.blendEnable = 1;
            b.srcBlend = b.srcBlendAlpha = gpu::D3D11_BLEND_SRC_ALPHA;
            b.destBlend = b.destBlendAlpha = gpu::D3D11_BLEND_INV_SRC_ALPHA;
        }
        std::shared_ptr<gpu::BlendState> blend;
        device_->CreateBlendState(bd, &blend);
        context_->OMSetBlendState(blend.get(), nullptr, 0xFFFFFFFF);

        // Listed a, b, c, c, b, d, as the graphics layer lists sprites.
        std::vector<uint8_t> bytes;
        auto vertex = [&](float x, float y, float u, float v) {
            uint8_t e[36] = {};
            const float p[3] = {x, y, 0.25f}, uv[2] = {u, v}, normal[3] = {0, 0, 1};
            switch (c.stride) {
            case 16: std::memcpy(e, p, 12), std::memcpy(e + 12, &c.colour, 4); break;
            case 24: std::memcpy(e, uv, 8), std::memcpy(e + 8, &c.colour, 4), std::memcpy(e + 12, p, 12); break;
            default:
                std::memcpy(e, p, 12), std::memcpy(e + 12, normal, 12), std::memcpy(e + 24, &c.colour, 4);
                std::memcpy(e + 28, uv, 8);
                break;
            }
            bytes.insert(bytes.end(), e, e + c.stride);
        };
        const float cs = std::cos(c.turn), sn = std::sin(c.turn);
        for (int s = 0; s < 4; ++s) {
            const float ox = c.x + 13.3f * float(s), oy = c.y + 11.7f * float(s);
            auto corner = [&](float dx, float dy, float u, float v) {
                vertex(ox + dx * cs - dy * sn, oy + dx * sn + dy * cs, u, v);
            };
            corner(0, 0, 0, 0), corner(c.w, 0, 1, 0), corner(0, c.h, 0, 1);
            corner(0, c.h, 0, 1), corner(c.w, 0, 1, 0), corner(c.w, c.h, 1, 1);
        }
        gpu::BufferDesc vd;
        vd.byteWidth = uint32_t(bytes.size());
        vd.bindFlags = gpu::D3D11_BIND_VERTEX_BUFFER;
        const gpu::SubresourceData vinit{bytes.data(), 0, 0};
        std::shared_ptr<gpu::Buffer> vb;
        EXPECT_EQ(device_->CreateBuffer(vd, &vinit, &vb), gpu::S_OK);
        gpu::Buffer* vbs[] = {vb.get()};
        const uint32_t stride = c.stride, offset = 0;
        context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
        context_->IASetInputLayout(layout.get());
        context_->IASetPrimitiveTopology(gpu::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context_->VSSetShader(vs.get());
        context_->PSSetShader(ps.get());
        const float clear[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        context_->ClearRenderTargetView(rtv_.get(), clear);
        const uint32_t vertices = uint32_t(bytes.size() / c.stride) + excess;
        if (apart)
            for (uint32_t v = 0; v + 3 <= vertices; v += 3) context_->Draw(3, v);
        else
            context_->Draw(vertices, 0);
        context_->Flush();
        std::vector<uint32_t> pixels(kSide * kSide);
        for (uint32_t y = 0; y < kSide; ++y)
            std::memcpy(pixels.data() + y * kSide, target_->Data(0) + size_t(y) * target_->RowPitch(0), kSide * 4);
        return pixels;
    }

private:
    std::shared_ptr<gpu::Device> device_;
    gpu::Context* context_ = nullptr;
    std::shared_ptr<gpu::Texture2D> target_, texture_;
    std::shared_ptr<gpu::RenderTargetView> rtv_;
    std::shared_ptr<gpu::ShaderResourceView> srv_;
};

const gpu::VertexShaderCode& CodeOf(const Case& c)
{
    return BuiltinShader_Vertex(c.stride == 16 ? kPairC : c.stride == 24 ? kPairD : kPairA);
}

} // namespace

// The device's own reading of the vertices (its shader's run replaced by one
// that would draw nothing) against the shader run (its declaration removed)
// and against the same triangles each drawn in a draw of its own.
TEST(BuiltinShaders, VerticesReadByTheDeviceDrawAsTheShaderRun)
{
    Rig rig;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gpu::VertexShaderCode run = CodeOf(c), read = CodeOf(c);
        ASSERT_NE(run.passesThrough, nullptr);
        run.passesThrough = nullptr;
        read.run = VsNothing;
        const std::vector<uint32_t> shaded = rig.Draw(c, run), passed = rig.Draw(c, read);
        EXPECT_EQ(shaded, passed);
        // The sprites read as a run of them give their triangles' pixels drawn apart.
        EXPECT_EQ(passed, rig.Draw(c, read, false, 0, true));
        if (c.stride == 36) { // the lit shader with lighting off
            gpu::VertexShaderCode lit = BuiltinShader_Vertex(kPairB);
            ASSERT_NE(lit.passesThrough, nullptr);
            lit.run = VsNothing;
            EXPECT_EQ(shaded, rig.Draw(c, lit));
        }
        // Not a blank frame: the sprites are there.
        size_t cleared = 0;
        for (uint32_t p : shaded) cleared += p == shaded[kSide * kSide - 1];
        EXPECT_LT(cleared, size_t(kSide * kSide));
    }
}

// With fog on the shader computes a varying, and vertices past the buffer's
// end read as zeros: the shader is run then.
TEST(BuiltinShaders, TheShaderRunsWhereItDoesMoreThanCopy)
{
    Rig rig;
    const Case& c = kCases[1];
    gpu::VertexShaderCode marker = CodeOf(c);
    marker.run = VsNothing;
    const std::vector<uint32_t> blank = rig.Draw(c, marker, true);
    EXPECT_NE(blank, rig.Draw(c, CodeOf(c), true));
    EXPECT_EQ(blank, rig.Draw(c, marker, false, 6));
}

} // namespace builtin_shaders_test

/*
 * Collects render, sampler, fog and light settings in one shared description and puts them on the
 * Direct3D device only when a draw needs them. The setters write the description and mark a group
 * in the dirty word; they neither touch the device nor flush the vertex batch.
 * GR_StateManager_Apply then rebuilds the state objects of the marked groups and, for the built-in
 * shaders, uploads their constants. With a script shader the constant groups stay marked until the
 * next built-in draw. Save and Restore keep one copy of the description, and Release drops the
 * device objects.
 */
#include "gfx/state_cache.h"

#include <cstring>
#include <memory>

#include "builtins/lights.h"
#include "gfx/builtin_shaders.h"
#include "gfx/display.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "gpu/device.h"

GR_StateCache g_StateCache;

namespace {

// The device side of the cache: the latest object built for each group. The four buffers are made
// on first upload and then reused, while the state objects are replaced whenever their group is
// dirty.
struct DeviceObjects {
    std::shared_ptr<gpu::BlendState> blend;
    std::shared_ptr<gpu::DepthStencilState> depth;
    std::shared_ptr<gpu::RasterizerState> raster;
    std::shared_ptr<gpu::SamplerState> samplers[8];
    std::shared_ptr<gpu::Buffer> matrices, vertexMaterial, lighting, pixelMaterial;
};
DeviceObjects& Objects()
{
    static DeviceObjects objects;
    return objects;
}

// Maps the cache's factor codes to Direct3D 11 blend factors; a code not listed, such as 0, 12 or
// 13, becomes ZERO.
gpu::Blend BlendFactor(uint32_t v)
{
    switch (v) {
    case 1: return gpu::D3D11_BLEND_ZERO;
    case 2: return gpu::D3D11_BLEND_ONE;
    case 3: return gpu::D3D11_BLEND_SRC_COLOR;
    case 4: return gpu::D3D11_BLEND_INV_SRC_COLOR;
    case 5: return gpu::D3D11_BLEND_SRC_ALPHA;
    case 6: return gpu::D3D11_BLEND_INV_SRC_ALPHA;
    case 7: return gpu::D3D11_BLEND_DEST_ALPHA;
    case 8: return gpu::D3D11_BLEND_INV_DEST_ALPHA;
    case 9: return gpu::D3D11_BLEND_DEST_COLOR;
    case 10: return gpu::D3D11_BLEND_INV_DEST_COLOR;
    case 11: return gpu::D3D11_BLEND_SRC_ALPHA_SAT;
    case 14: return gpu::D3D11_BLEND_BLEND_FACTOR;
    case 15: return gpu::D3D11_BLEND_INV_BLEND_FACTOR;
    default: return gpu::D3D11_BLEND_ZERO;
    }
}

// Direct3D 11 refuses colour factors in the alpha half of a blend, so the colour codes 3, 4, 9 and
// 10 become their alpha counterparts: code 9 gives DEST_COLOR above but DEST_ALPHA here.
gpu::Blend AlphaBlendFactor(uint32_t v)
{
    switch (v) {
    case 2: return gpu::D3D11_BLEND_ONE;
    case 3: case 5: return gpu::D3D11_BLEND_SRC_ALPHA;
    case 4: case 6: return gpu::D3D11_BLEND_INV_SRC_ALPHA;
    case 7: case 9: return gpu::D3D11_BLEND_DEST_ALPHA;
    case 8: case 10: return gpu::D3D11_BLEND_INV_DEST_ALPHA;
    case 11: return gpu::D3D11_BLEND_SRC_ALPHA_SAT;
    case 14: return gpu::D3D11_BLEND_BLEND_FACTOR;
    case 15: return gpu::D3D11_BLEND_INV_BLEND_FACTOR;
    default: return gpu::D3D11_BLEND_ZERO;
    }
}

// These codes do not follow Direct3D's own numbering (1 is reverse subtract here), so they need a
// table and cannot be cast. Code 0 and unknown codes add.
gpu::BlendOp BlendOperation(uint32_t v)
{
    switch (v) {
    case 1: return gpu::D3D11_BLEND_OP_REV_SUBTRACT;
    case 2: return gpu::D3D11_BLEND_OP_SUBTRACT;
    case 3: return gpu::D3D11_BLEND_OP_MIN;
    case 4: return gpu::D3D11_BLEND_OP_MAX;
    default: return gpu::D3D11_BLEND_OP_ADD;
    }
}

// Codes 1 to 7 match the Direct3D values and are cast; 0, 8 and anything larger mean ALWAYS.
gpu::ComparisonFunc Comparison(uint32_t v)
{
    return (v >= 1 && v <= 7) ? gpu::ComparisonFunc(v) : gpu::D3D11_COMPARISON_ALWAYS;
}

// Codes 2 to 8 are cast as they are; 0, 1 and anything larger keep the stencil value.
gpu::StencilOp StencilOperation(uint32_t v) { return (v >= 2 && v <= 8) ? gpu::StencilOp(v) : gpu::D3D11_STENCIL_OP_KEEP; }

void PutFloat(uint8_t* at, float f) { std::memcpy(at, &f, 4); }
void PutInt(uint8_t* at, int32_t i) { std::memcpy(at, &i, 4); }

// Copies the bytes into a constant buffer and binds it to the vertex or pixel stage. The size
// counts only when the buffer is first created, so each buffer must be passed the same size every
// time, and Direct3D 11 wants that size to be a multiple of 16.
void Upload(std::shared_ptr<gpu::Buffer>& buffer, uint32_t size, const void* bytes, bool pixel, uint32_t slot)
{
    if (GR_D3D_Device == nullptr) return;
    if (!buffer) {
        gpu::BufferDesc d;
        d.byteWidth = size;
        d.usage = gpu::D3D11_USAGE_DEFAULT;
        d.bindFlags = gpu::D3D11_BIND_CONSTANT_BUFFER;
        GR_D3D_CheckHResult(GR_D3D_Device->CreateBuffer(d, nullptr, &buffer), "GR_D3D_Device->CreateBuffer",
                            __FILE__, __LINE__);
        if (!buffer) return;
    }
    GR_D3D_Context->UpdateSubresource(buffer.get(), 0, nullptr, bytes, 0, 0);
    gpu::Buffer* list[] = {buffer.get()};
    if (pixel) GR_D3D_Context->PSSetConstantBuffers(slot, 1, list);
    else GR_D3D_Context->VSSetConstantBuffers(slot, 1, list);
}

} // namespace

void GR_StateCache_Reset()
{
    // Only the fields named here are reset; depth function, stencil, samplers and fog keep their
    // values. Factor codes 2 and 1 mean ONE and ZERO, cull mode 0 culls nothing and fill mode 3 is
    // solid.
    GR_StateDescription& d = g_StateCache.desc;
    d.srcBlend = d.srcBlendAlpha = 2;
    d.destBlend = d.destBlendAlpha = 1;
    d.blendEnable = 0;
    d.depthEnable = 1;
    d.cullMode = 0;
    d.lightingEnable = 1;
    d.fillMode = 3;
    // Sets bits 1 to 13 of the dirty word and leaves bit 0 as it was.
    g_StateCache.dirty |= 0x3FFE;
}

void GR_StateCache_Save()
{
    // There is a single backup, so a second save before the restore overwrites the first; pairs
    // cannot be nested.
    g_StateCache.backup = g_StateCache.desc;
    g_StateCache.lightingBackup = g_StateCache.lightingCopy;
}

void GR_StateCache_Restore()
{
    g_StateCache.desc = g_StateCache.backup;
    g_StateCache.lightingCopy = g_StateCache.lightingBackup;
    // The device may hold whatever was applied since the save, so the restored groups are marked
    // for applying again.
    g_StateCache.dirty |= 0x3FFE;
}

void GR_StateCache_MarkDirty(uint32_t groups) { g_StateCache.dirty |= groups; }
// Answers from the separate copy that state 21 writes and Restore puts back, not from the
// description.
bool GR_StateCache_Lighting() { return g_StateCache.lightingCopy != 0; }

// Stores one state under its index and marks the group that carries it. The old value is not
// compared, so setting the same value again still makes the next apply rebuild that group. An
// index without a case changes nothing.
void GR_SetD3DRenderState(int32_t index, uint32_t value)
{
    GR_StateDescription& d = g_StateCache.desc;
    // On/off states are stored as 0 or 1, whatever non-zero value comes in.
    const uint8_t flag = value != 0;
    uint32_t& dirty = g_StateCache.dirty;
    switch (index) {
    case 1: d.depthEnable = flag, dirty |= kStateDepthStencil; break;
    case 4: d.depthWrite = flag, dirty |= kStateDepthStencil; break;
    case 9: d.depthFunc = value, dirty |= kStateDepthStencil; break;
    case 25: d.stencilEnable = flag, dirty |= kStateDepthStencil; break;
    case 26: d.stencilFail = value, dirty |= kStateDepthStencil; break;
    case 27: d.stencilDepthFail = value, dirty |= kStateDepthStencil; break;
    case 28: d.stencilPass = value, dirty |= kStateDepthStencil; break;
    case 29: d.stencilFunc = value, dirty |= kStateDepthStencil; break;
    case 30: d.stencilRef = value, dirty |= kStateDepthStencil; break;
    case 31: d.stencilReadMask = value, dirty |= kStateDepthStencil; break;
    case 32: d.stencilWriteMask = value, dirty |= kStateDepthStencil; break;
    case 6: d.srcBlend = value, dirty |= kStateBlend; break;
    case 7: d.destBlend = value, dirty |= kStateBlend; break;
    case 34: d.srcBlendAlpha = value, dirty |= kStateBlend; break;
    case 35: d.destBlendAlpha = value, dirty |= kStateBlend; break;
    case 36: d.blendOp = value, dirty |= kStateBlend; break;
    case 37: d.blendOpAlpha = value, dirty |= kStateBlend; break;
    case 12: d.blendEnable = flag, dirty |= kStateBlend; break;
    case 24: d.colourWriteMask = value, dirty |= kStateBlend; break;
    case 2: d.fillMode = value, dirty |= kStateRasterizer; break;
    case 8: d.cullMode = value, dirty |= kStateRasterizer; break;
    case 5: d.alphaTestEnable = flag, dirty |= kStatePixelMaterial; break;
    case 10: d.alphaRef = value, dirty |= kStatePixelMaterial; break;
    case 15: d.fogColour = value, dirty |= kStatePixelMaterial; break;
    case 17: d.fogStart = BitsFloat(value), dirty |= kStateVertexMaterial; break;
    case 18: d.fogEnd = BitsFloat(value), dirty |= kStateVertexMaterial; break;
    // The fog switch is written into both the vertex and the pixel constants, so both groups must
    // be marked or the two shaders would disagree.
    case 13: d.fogEnable = flag, dirty |= kStateVertexMaterial | kStatePixelMaterial; break;
    case 21:
        d.lightingEnable = flag;
        g_StateCache.lightingCopy = flag;
        dirty |= kStateVertexMaterial;
        break;
    default: break;
    }
}

void GR_SetD3DSamplerState(int32_t stage, int32_t index, uint32_t value)
{
    // The description's arrays and the sampler dirty bits cover eight stages; another stage would
    // index outside them.
    if (stage < 0 || stage > 7) return;
    GR_StateDescription& d = g_StateCache.desc;
    switch (index) {
    case 0: d.magFilter[stage] = value; break;
    case 1: d.minFilter[stage] = value; break;
    case 2: d.addressU[stage] = value; break;
    case 3: d.addressV[stage] = value; break;
    case 4: d.mipFilter[stage] = value; break;
    case 5: d.minLod[stage] = BitsFloat(value); break;
    case 6: d.maxLod[stage] = BitsFloat(value); break;
    case 7: d.lodBias[stage] = BitsFloat(value); break;
    case 8: d.maxAnisotropy[stage] = value; break;
    default: return;
    }
    // The sampler of an empty stage is rebuilt when a texture is bound there.
    if (GR_StageTexture(stage) != nullptr) g_StateCache.dirty |= kStateSampler0 << stage;
}

void GR_StateCache_FillVertexMaterial(uint8_t out[16])
{
    const GR_StateDescription& d = g_StateCache.desc;
    const float range = d.fogEnd - d.fogStart;
    PutInt(out + 0, d.lightingEnable);
    PutInt(out + 4, d.fogEnable);
    PutFloat(out + 8, d.fogStart);
    // Stores the reciprocal of the fog range: start 100 and end 300 give 1 / 200 = 0.005. An empty
    // or reversed range gives 1 instead of a division by zero or a negative factor.
    PutFloat(out + 12, range > 0.0f ? 1.0f / range : 1.0f);
}

void GR_StateCache_FillPixelMaterial(uint8_t out[32])
{
    const GR_StateDescription& d = g_StateCache.desc;
    // Bytes 24 to 31 are never filled below, so clearing first keeps stack garbage out of the
    // upload.
    std::memset(out, 0, 32);
    PutInt(out + 0, d.fogEnable);
    // The lowest byte of the colour goes first and the top byte is not used: 0x00FF8000 becomes 0,
    // 128 / 255 = about 0.502, and 1.
    PutFloat(out + 4, float(d.fogColour & 0xFF) / 255.0f);
    PutFloat(out + 8, float((d.fogColour >> 8) & 0xFF) / 255.0f);
    PutFloat(out + 12, float((d.fogColour >> 16) & 0xFF) / 255.0f);
    PutInt(out + 16, d.alphaTestEnable);
    PutFloat(out + 20, float(d.alphaRef) / 255.0f);
}

namespace {
// A slot that adds nothing: the value of every slot no enabled light of its kind fills.
constexpr LightingConstantBuffer::Light kUnusedLightSlot{{0.0f, 1.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}};

// Slot i of the array of kind (0 directional, 1 point): light i when it is enabled and of that kind.
LightingConstantBuffer::Light LightingSlot(const GR_LightConstants& t, int32_t i, int32_t kind)
{
    // The zero colour in the unused slot is what makes it add no light.
    if (!t.enabled[i] || t.kind[i] != kind) return kUnusedLightSlot;
    LightingConstantBuffer::Light slot;
    for (int k = 0; k < 3; ++k) slot.posdir[k] = t.vector[i][k];
    slot.range = t.range[i];
    for (int k = 0; k < 4; ++k) slot.diffusecol[k] = t.colour[i][k];
    return slot;
}
} // namespace

void GR_StateCache_FillLighting(LightingConstantBuffer& out)
{
    const GR_LightConstants& t = Light_Table();
    for (int k = 0; k < 4; ++k) out.ambientcol[k] = t.ambient[k];
    // Lights are not packed: light i keeps slot i in the array of its kind and leaves the unused
    // value in the other. An enabled point light 3 fills m_pointlights[3], while m_dirlights[3]
    // adds nothing.
    for (int32_t i = 0; i < kLightCount; ++i) {
        out.m_dirlights[i] = LightingSlot(t, i, 0);
        out.m_pointlights[i] = LightingSlot(t, i, 1);
    }
}

namespace {
// The changed state put on the device (kept out of line: most draws change nothing).
__attribute__((noinline)) void ApplyChanges(bool builtin)
{
    uint32_t& dirty = g_StateCache.dirty;
    DeviceObjects& o = Objects();
    const GR_StateDescription& d = g_StateCache.desc;
    if (builtin) {
        if (dirty & kStateMatrices) {
            // Three 4x4 matrices of 16 floats each, 48 floats or 192 bytes, which is the size
            // passed to the upload.
            float m[48];
            GR_Matrix_Get(2, m);
            GR_Matrix_Get(3, m + 16);
            GR_Matrix_Get(4, m + 32);
            Upload(o.matrices, 192, m, false, 0);
        }
        if (dirty & kStateVertexMaterial) {
            uint8_t b[16];
            GR_StateCache_FillVertexMaterial(b);
            Upload(o.vertexMaterial, 16, b, false, 1);
        }
        if (dirty & kStateLighting) {
            LightingConstantBuffer b;
            GR_StateCache_FillLighting(b);
            Upload(o.lighting, sizeof b, &b, false, 2);
        }
        if (dirty & kStatePixelMaterial) {
            uint8_t b[32];
            GR_StateCache_FillPixelMaterial(b);
            Upload(o.pixelMaterial, 32, b, true, 0);
        }
    }
    if (dirty & kStateBlend) {
        gpu::BlendDesc b;
        gpu::RenderTargetBlendDesc& t = b.renderTarget[0];
        t.blendEnable = d.blendEnable;
        t.srcBlend = BlendFactor(d.srcBlend);
        t.destBlend = BlendFactor(d.destBlend);
        t.blendOpColour = BlendOperation(d.blendOp);
        t.srcBlendAlpha = AlphaBlendFactor(d.srcBlendAlpha);
        t.destBlendAlpha = AlphaBlendFactor(d.destBlendAlpha);
        t.blendOpAlpha = BlendOperation(d.blendOpAlpha);
        t.renderTargetWriteMask = d.colourWriteMask & 15;
        // Only the first render target's blending comes from the description; the other seven
        // entries are filled with zeros.
        for (int i = 1; i < 8; ++i) b.renderTarget[i] = gpu::RenderTargetBlendDesc{0, gpu::Blend(0), gpu::Blend(0), gpu::BlendOp(0), gpu::Blend(0), gpu::Blend(0), gpu::BlendOp(0), 0};
        o.blend.reset();
        GR_D3D_CheckHResult(GR_D3D_Device->CreateBlendState(b, &o.blend), "GR_D3D_Device->CreateBlendState",
                            __FILE__, __LINE__);
        // The constant blend factor is zero, so code 14 multiplies by 0 and code 15 by 1.
        const float factor[4] = {0, 0, 0, 0};
        GR_D3D_Context->OMSetBlendState(o.blend.get(), factor, 0xFFFFFFFF);
    }
    if (dirty & kStateDepthStencil) {
        gpu::DepthStencilDesc s;
        s.depthEnable = d.depthEnable;
        s.depthWriteMask = d.depthWrite ? gpu::D3D11_DEPTH_WRITE_MASK_ALL : gpu::D3D11_DEPTH_WRITE_MASK_ZERO;
        s.depthFunc = Comparison(d.depthFunc);
        s.stencilEnable = d.stencilEnable;
        s.stencilReadMask = uint8_t(d.stencilReadMask);
        s.stencilWriteMask = uint8_t(d.stencilWriteMask);
        s.frontFace = gpu::DepthStencilOpDesc{StencilOperation(d.stencilFail), StencilOperation(d.stencilDepthFail),
                                              StencilOperation(d.stencilPass), Comparison(d.stencilFunc)};
        // Front and back faces share one set of stencil operations, as the description holds only
        // one.
        s.backFace = s.frontFace;
        o.depth.reset();
        GR_D3D_CheckHResult(GR_D3D_Device->CreateDepthStencilState(s, &o.depth),
                            "GR_D3D_Device->CreateDepthStencilState", __FILE__, __LINE__);
        // The reference value is an argument of this call and not part of the state object, but it
        // shares the dirty group, so changing it also rebuilds the object.
        GR_D3D_Context->OMSetDepthStencilState(o.depth.get(), d.stencilRef);
    }
    if (dirty & kStateRasterizer) {
        gpu::RasterizerDesc r;
        r.fillMode = (d.fillMode == 1 || d.fillMode == 2) ? gpu::D3D11_FILL_WIREFRAME : gpu::D3D11_FILL_SOLID;
        r.cullMode = d.cullMode == 1 ? gpu::D3D11_CULL_FRONT : (d.cullMode == 2 ? gpu::D3D11_CULL_BACK : gpu::D3D11_CULL_NONE);
        r.frontCounterClockwise = 0;
        r.depthClipEnable = 1;
        // Scissoring is on in every rasterizer state, so all drawing is cut to the scissor
        // rectangle set on the context.
        r.scissorEnable = 1;
        o.raster.reset();
        GR_D3D_CheckHResult(GR_D3D_Device->CreateRasterizerState(r, &o.raster),
                            "GR_D3D_Device->CreateRasterizerState", __FILE__, __LINE__);
        GR_D3D_Context->RSSetState(o.raster.get());
    }
    if (dirty & kStateAllSamplers) {
        int highest = -1;
        for (int stage = 0; stage < 8; ++stage) {
            if (!(dirty & (kStateSampler0 << stage))) continue;
            gpu::SamplerDesc s;
            // Mip filter 2 selects anisotropic filtering whatever the other two say. Otherwise
            // Direct3D's linear bits are combined: 0x4 for magnifying, 0x10 for minifying and 0x1
            // between mips, so linear mag and min with mip filter 0 give 0x14.
            s.filter = d.mipFilter[stage] == 2
                           ? gpu::D3D11_FILTER_ANISOTROPIC
                           : int32_t((d.magFilter[stage] == 1 ? 0x4 : 0) | (d.minFilter[stage] == 1 ? 0x10 : 0) |
                                     (d.mipFilter[stage] == 1 ? 0x1 : 0));
            s.addressU = d.addressU[stage] ? gpu::D3D11_TEXTURE_ADDRESS_CLAMP : gpu::D3D11_TEXTURE_ADDRESS_WRAP;
            s.addressV = d.addressV[stage] ? gpu::D3D11_TEXTURE_ADDRESS_CLAMP : gpu::D3D11_TEXTURE_ADDRESS_WRAP;
            s.addressW = gpu::D3D11_TEXTURE_ADDRESS_CLAMP;
            s.mipLODBias = d.lodBias[stage];
            s.maxAnisotropy = d.maxAnisotropy[stage];
            s.minLOD = d.minLod[stage];
            // On feature level 9_3 and below the stage's own maximum level is ignored and the
            // largest float is used.
            s.maxLOD = GR_D3D_Device->GetFeatureLevel() <= gpu::D3D_FEATURE_LEVEL_9_3 ? 3.402823466e38f : d.maxLod[stage];
            s.comparisonFunc = gpu::D3D11_COMPARISON_NEVER;
            o.samplers[stage].reset();
            GR_D3D_CheckHResult(GR_D3D_Device->CreateSamplerState(s, &o.samplers[stage]), "", "", 0);
            dirty &= ~(kStateSampler0 << stage);
            highest = stage;
        }
        if (highest >= 0) {
            gpu::SamplerState* list[8];
            // One call sets every stage from 0 up to the highest rebuilt one, so unchanged stages
            // in between must be listed with the object they already have. With stages 1 and 4
            // dirty, five entries are passed, and a stage never built passes null.
            for (int i = 0; i <= highest; ++i) list[i] = o.samplers[i].get();
            GR_D3D_Context->PSSetSamplers(0, uint32_t(highest + 1), list);
        }
    }
    // After a script shader's draw the constant groups were not uploaded, so their marks are kept
    // for the next built-in draw; everything else is now on the device.
    dirty = builtin ? 0 : (dirty & kStateConstants);
}
} // namespace

void GR_StateManager_Apply(bool builtin)
{
    // The light builtins mark their change in their own word.
    if (Light_ChangeFlags() & kLightingChanged) {
        // Moved into the dirty word before the early return below, so a change of lights alone
        // still causes an apply, and one made without a device stays marked until there is one.
        Light_ChangeFlags() &= ~kLightingChanged;
        g_StateCache.dirty |= kStateLighting;
    }
    if (g_StateCache.dirty == 0 || GR_D3D_Device == nullptr) return;
    ApplyChanges(builtin);
}

// Drops the device objects but leaves the description and the dirty word alone. State objects come
// back only when their groups are marked again, as GR_StateCache_Reset or GR_StateCache_MarkDirty
// can do, so a new device needs that before its first draw.
void GR_StateManager_Release()
{
    DeviceObjects& o = Objects();
    o.matrices.reset();
    o.blend.reset();
    o.depth.reset();
    o.raster.reset();
    for (auto& s : o.samplers) s.reset();
    o.vertexMaterial.reset();
    o.lighting.reset();
    o.pixelMaterial.reset();
}

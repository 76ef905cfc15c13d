#include "gfx/texture.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "gfx/display.h"
#include "gfx/render_state.h"
#include "gfx/state_cache.h"
#include "gfx/vertex_batch.h"
#include "gpu/device.h"
#include "platform/console.h"

namespace {

constexpr int kTargetLevels = 9;
constexpr int kTargetSlots = 5; // colour 0..3, depth

struct TextureState {
    std::vector<std::unique_ptr<GRTexture>> all;
    GRTexture* targets[kTargetLevels][kTargetSlots] = {};
    int32_t level = 0;
    GRTexture* stages[8] = {};
    int32_t swaps = 0;
    int32_t maxSize = 2048;
    int32_t viewport[4] = {0, 0, 0, 0};
    int32_t scissor[4] = {0, 0, 0, 0};
    GRTexture* defaultTexture = nullptr;
    GRTexture* frameTarget = nullptr;
    GRTexture* white = nullptr;
};
TextureState& T()
{
    static TextureState state;
    return state;
}

void SetupD3DTexture(GRTexture* t)
{
    if (GR_D3D_Device == nullptr || t->width <= 0 || t->height <= 0) return;
    if (t->width > 16384 || t->height > 16384) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      t->width, t->height, 16384);
        GR_ShowMessage(text);
        return;
    }
    auto device = std::make_unique<GRDeviceTexture>();
    gpu::Texture2DDesc d;
    d.width = uint32_t(t->width);
    d.height = uint32_t(t->height);
    d.format = gpu::DXGI_FORMAT_R8G8B8A8_UNORM;
    d.bindFlags = gpu::D3D11_BIND_SHADER_RESOURCE;
    gpu::ViewDesc view;
    if (t->flags & kTextureDepth) {
        d.format = gpu::DXGI_FORMAT_R24G8_TYPELESS;
        d.bindFlags |= gpu::D3D11_BIND_DEPTH_STENCIL;
        view.format = gpu::DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    } else if (t->renderTarget) {
        d.bindFlags |= gpu::D3D11_BIND_RENDER_TARGET;
    }
    const gpu::SubresourceData init{t->pixels.data(), uint32_t(t->width) * 4, 0};
    GR_D3D_CheckHResult(GR_D3D_Device->CreateTexture2D(d, t->pixels.empty() ? nullptr : &init, &device->texture),
                        "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    if (device->texture) {
        GR_D3D_CheckHResult(GR_D3D_Device->CreateShaderResourceView(device->texture.get(), &view, &device->view),
                            "GR_D3D_Device->CreateShaderResourceView", __FILE__, __LINE__);
        if (t->flags & kTextureDepth)
            GR_D3D_CheckHResult(GR_D3D_Device->CreateDepthStencilView(device->texture.get(), &device->depth),
                                "GR_D3D_Device->CreateDepthStencilView", __FILE__, __LINE__);
        else if (t->renderTarget)
            GR_D3D_CheckHResult(GR_D3D_Device->CreateRenderTargetView(device->texture.get(), &device->target),
                                "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
    }
    t->device = std::move(device);
    t->flags |= kTextureMade;
}

} // namespace

GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mips, uint32_t creationFlags, int32_t kind)
{
    auto t = std::make_unique<GRTexture>();
    t->kind = kind;
    if (width <= 0 || height <= 0) width = height = 0;
    const bool target = creationFlags & (kCreateRenderTarget | kCreateDepth);
    if (!target) {
        width = std::min(width, T().maxSize);
        height = std::min(height, T().maxSize);
    }
    t->width = width;
    t->height = height;
    t->mipCount = target ? 0 : mips;
    t->renderTarget = (creationFlags & kCreateRenderTarget) != 0;
    if ((creationFlags & kCreateDepth) && !t->renderTarget) t->flags |= kTextureDepth;
    if (creationFlags & 0x20) t->flags |= kTextureWantsMips;
    if (creationFlags & kCreatePersistent) t->flags |= kTexturePersistent;
    if (!target && width > 0) t->pixels.resize(size_t(width) * size_t(height) * 4);
    T().all.push_back(std::move(t));
    return T().all.back().get();
}

void GR_Texture_EnsureCreated(GRTexture* texture)
{
    if (texture && !texture->device) SetupD3DTexture(texture);
}

void GR_Texture_ReleaseDevice(GRTexture* texture)
{
    if (texture == nullptr) return;
    texture->device.reset();
    texture->flags &= ~kTextureMade;
}

void GR_Texture_ForceRelease(GRTexture* texture)
{
    if (texture == nullptr) return;
    GR_VertexBatch_ForgetTexture(texture);
    TextureState& s = T();
    for (int l = 0; l <= s.level; ++l)
        for (GRTexture*& slot : s.targets[l])
            if (slot == texture) slot = nullptr;
    GR_Texture_ReleaseDevice(texture);
}

void GR_Texture_ForceReleaseAll(bool all)
{
    for (auto& t : T().all)
        if (all || !(t->flags & kTexturePersistent)) GR_Texture_ForceRelease(t.get());
}

void GR_Texture_Release(GRTexture* texture)
{
    if (texture == nullptr) return;
    TextureState& s = T();
    g_RenderStateManager.ForgetTexture(texture);
    GR_VertexBatch_ForgetTexture(texture);
    if (texture != s.frameTarget) {
        for (int l = 0; l <= s.level; ++l)
            for (int k = 0; k < 4; ++k)
                if (s.targets[l][k] == texture) {
                    Runtime_ReportError("Cannot free this surface - call surface_reset_target before calling surface_free\n");
                    return;
                }
    }
    for (int l = 0; l <= s.level; ++l)
        for (GRTexture*& slot : s.targets[l])
            if (slot == texture) slot = nullptr;
    for (int st = 0; st < 8; ++st)
        if (s.stages[st] == texture) {
            g_RenderStateManager.SetStageTexture(st, nullptr);
            GR_BindStageTexture(st, nullptr, true);
        }
    if (s.defaultTexture == texture) s.defaultTexture = nullptr;
    if (s.frameTarget == texture) s.frameTarget = nullptr;
    if (s.white == texture) s.white = nullptr;
    s.all.erase(std::remove_if(s.all.begin(), s.all.end(), [&](const auto& p) { return p.get() == texture; }),
                s.all.end());
}

bool GR_Texture_UpdateRect(GRTexture* t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (t == nullptr || t->pixels.empty()) return false;
    if (!t->device || !t->device->texture) return true;
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + width, t->width), y1 = std::min(y + height, t->height);
    if (x1 <= x0 || y1 <= y0) return true;
    const gpu::Box box{uint32_t(x0), uint32_t(y0), 0, uint32_t(x1), uint32_t(y1), 1};
    GR_D3D_Context->UpdateSubresource(t->device->texture.get(), 0, &box,
                                      t->pixels.data() + (size_t(y0) * size_t(t->width) + size_t(x0)) * 4,
                                      uint32_t(t->width) * 4, 0);
    return true;
}

int32_t GR_Texture_Count() { return int32_t(T().all.size()); }

// ---- render targets ----------------------------------------------------------------------

bool GR_PushRenderTarget()
{
    TextureState& s = T();
    if (s.level >= kTargetLevels - 1) return false;
    std::memcpy(s.targets[s.level + 1], s.targets[s.level], sizeof s.targets[0]);
    ++s.level;
    return true;
}

bool GR_PopRenderTarget()
{
    GR_VertexBatch_Flush();
    TextureState& s = T();
    if (s.level > 0) --s.level;
    GR_ApplyRenderTargets();
    return true;
}

bool GR_SetRenderTarget(int32_t slot, GRTexture* colour, GRTexture* depth)
{
    if (slot < 0 || slot > 3) return false;
    GR_VertexBatch_Flush();
    TextureState& s = T();
    s.targets[s.level][slot] = colour;
    if (slot == 0) s.targets[s.level][4] = depth ? depth : colour;
    GR_ApplyRenderTargets();
    return true;
}

void GR_ApplyRenderTargets()
{
    if (GR_D3D_Context == nullptr) return;
    TextureState& s = T();
    gpu::RenderTargetView* views[4] = {};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        GRTexture* t = s.targets[s.level][k];
        if (t == nullptr) continue;
        GR_Texture_EnsureCreated(t);
        if (t->device && t->device->target) {
            views[k] = t->device->target.get();
            any = true;
        }
        for (int st = 0; st < 8; ++st)
            if (s.stages[st] == t) GR_BindStageTexture(st, nullptr, true);
    }
    gpu::DepthStencilView* depth = nullptr;
    if (GRTexture* d = s.targets[s.level][4]) {
        GR_Texture_EnsureCreated(d);
        if (d->device && d->device->depth) depth = d->device->depth.get();
    }
    if (!any && depth == nullptr) views[0] = GR_D3D_BackBufferView();
    GR_D3D_Context->OMSetRenderTargets(4, views, depth);
}

int32_t GR_RenderTargetLevel() { return T().level; }
GRTexture* GR_RenderTargetSlot(int32_t slot) { return (slot >= 0 && slot < kTargetSlots) ? T().targets[T().level][slot] : nullptr; }

// ---- stages ----------------------------------------------------------------------------

void GR_SetTexture(int32_t stage, GRTexture* texture)
{
    g_RenderStateManager.SetStageTexture(stage, texture);
    GR_BindStageTexture(stage, texture, false);
}

void GR_BindStageTexture(int32_t stage, GRTexture* texture, bool force)
{
    if (stage < 0 || stage > 7) return;
    TextureState& s = T();
    if (!force) {
        if (s.stages[stage] == texture) return;
        if (s.level > 0 && texture) {
            if (s.targets[s.level][4] == texture) {
                g_DebugConsole.Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (int k = 0; k < 4; ++k)
                if (s.targets[s.level][k] == texture) {
                    g_DebugConsole.Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
        }
    }
    if (GR_D3D_Context == nullptr) return;
    gpu::ShaderResourceView* view = nullptr;
    if (texture == nullptr) {
        s.stages[stage] = nullptr;
        GR_Texture_EnsureCreated(s.defaultTexture);
        if (s.defaultTexture && s.defaultTexture->device) view = s.defaultTexture->device->view.get();
    } else {
        if (s.stages[stage] == nullptr) GR_StateCache_MarkDirty(kStateSampler0 << stage);
        s.stages[stage] = texture;
        GR_Texture_EnsureCreated(texture);
        if (texture->device && texture->device->view) {
            view = texture->device->view.get();
        } else {
            s.stages[stage] = nullptr;
            if (s.defaultTexture && s.defaultTexture->device) view = s.defaultTexture->device->view.get();
        }
    }
    gpu::ShaderResourceView* list[] = {view};
    GR_D3D_Context->PSSetShaderResources(uint32_t(stage), 1, list);
    ++s.swaps;
}

void GR_UnbindAllStageTextures()
{
    for (int st = 0; st < 8; ++st) GR_BindStageTexture(st, nullptr, true);
}

void GR_ForgetStageBindings()
{
    for (GRTexture*& t : T().stages) t = nullptr;
}

GRTexture* GR_StageTexture(int32_t stage) { return (stage >= 0 && stage < 8) ? T().stages[stage] : nullptr; }
int32_t GR_TextureSwapCount() { return T().swaps; }
void GR_ResetTextureSwapCount() { T().swaps = 0; }

// ---- sizes, viewport and scissor -----------------------------------------------------------

void GR_UpdateMaxTextureSize()
{
    int32_t size = 2048;
    if (GR_D3D_Device) {
        switch (GR_D3D_Device->GetFeatureLevel()) {
        case gpu::D3D_FEATURE_LEVEL_9_3: size = 4096; break;
        case gpu::D3D_FEATURE_LEVEL_10_0:
        case gpu::D3D_FEATURE_LEVEL_10_1: size = 8192; break;
        case gpu::D3D_FEATURE_LEVEL_11_0:
        case gpu::D3D_FEATURE_LEVEL_11_1: size = 16384; break;
        default: size = 2048; break;
        }
    }
    T().maxSize = size;
}

int32_t GR_MaxTextureSize() { return T().maxSize; }

void GR_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    TextureState& s = T();
    s.scissor[0] = x, s.scissor[1] = y, s.scissor[2] = width, s.scissor[3] = height;
    if (GR_D3D_Context == nullptr) return;
    const gpu::Rect r{x, y, x + width, y + height};
    GR_D3D_Context->RSSetScissorRects(1, &r);
}

void GR_SetViewportAndScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    TextureState& s = T();
    s.viewport[0] = x, s.viewport[1] = y, s.viewport[2] = width, s.viewport[3] = height;
    if (GR_D3D_Context) {
        const gpu::Viewport vp{float(x), float(y), float(width), float(height), 0.0f, 1.0f};
        GR_D3D_Context->RSSetViewports(1, &vp);
    }
    GR_SetScissor(x, y, width, height);
}

void GR_GetScissor(int32_t out[4]) { std::memcpy(out, T().scissor, sizeof T().scissor); }

// ---- the default texture, the frame target and the white texture --------------------------------

void GR_RecreateDefaultTextures()
{
    TextureState& s = T();
    if (s.defaultTexture == nullptr) {
        const int32_t side = std::min(GR_MaxTextureSize(), 16);
        s.defaultTexture = GR_Texture_Create(side, side, 0, kCreatePersistent, 6);
        std::fill(s.defaultTexture->pixels.begin(), s.defaultTexture->pixels.end(), uint8_t(0xFF));
    }
    GR_Texture_ReleaseDevice(s.defaultTexture);
    GR_Texture_EnsureCreated(s.defaultTexture);
    GR_RecreateFrameTarget();
}

void GR_RecreateFrameTarget()
{
    TextureState& s = T();
    const int32_t w = std::max(1, GR_ClientWidth()), h = std::max(1, GR_ClientHeight());
    if (s.frameTarget && (s.frameTarget->width != w || s.frameTarget->height != h)) {
        GRTexture* old = s.frameTarget;
        s.frameTarget = nullptr;
        for (int l = 0; l < kTargetLevels; ++l)
            for (GRTexture*& slot : s.targets[l])
                if (slot == old) slot = nullptr;
        GR_Texture_Release(old);
    }
    if (s.frameTarget == nullptr) s.frameTarget = GR_Texture_Create(w, h, 0, kCreateRenderTarget | kCreatePersistent, 6);
    GR_Texture_ForceRelease(s.frameTarget);
    GR_Texture_EnsureCreated(s.frameTarget);
}

void GR_FreeDefaultTextures()
{
    TextureState& s = T();
    GR_Texture_ReleaseDevice(s.defaultTexture);
    GR_Texture_ReleaseDevice(s.frameTarget);
}

GRTexture* GR_FrameTarget() { return T().frameTarget; }
GRTexture* GR_DefaultTexture() { return T().defaultTexture; }
GRTexture* GR_WhiteTexture() { return T().white; }

void GR_CreateWhiteTexture()
{
    TextureState& s = T();
    if (s.white) return;
    s.white = GR_Texture_Create(1, 1, 0, 0, 6);
    std::fill(s.white->pixels.begin(), s.white->pixels.end(), uint8_t(0xFF));
}

void GR_FreeWhiteTexture()
{
    if (T().white) GR_Texture_Release(T().white);
}

bool GR_Texture_Readback(GRTexture* t, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out)
{
    if (t == nullptr || GR_D3D_Device == nullptr || width <= 0 || height <= 0) return false;
    GR_VertexBatch_Flush();
    GR_Texture_EnsureCreated(t);
    if (!t->device || !t->device->texture) return false;
    gpu::Texture2D* source = t->device->texture.get();
    if (x < 0 || y < 0 || x + width > int32_t(source->Width(0)) || y + height > int32_t(source->Height(0)))
        return false;
    gpu::Texture2DDesc d;
    d.width = uint32_t(width);
    d.height = uint32_t(height);
    d.format = source->Desc().format;
    d.usage = gpu::D3D11_USAGE_STAGING;
    d.cpuAccessFlags = gpu::D3D11_CPU_ACCESS_READ;
    std::shared_ptr<gpu::Texture2D> staging;
    if (gpu::Failed(GR_D3D_Device->CreateTexture2D(d, nullptr, &staging))) return false;
    const gpu::Box box{uint32_t(x), uint32_t(y), 0, uint32_t(x + width), uint32_t(y + height), 1};
    GR_D3D_Context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, source, 0, &box);
    gpu::MappedSubresource m;
    if (gpu::Failed(GR_D3D_Context->Map(staging.get(), 0, gpu::D3D11_MAP_READ, 0, &m))) return false;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(out + size_t(r) * size_t(width), static_cast<const uint8_t*>(m.data) + size_t(r) * m.rowPitch,
                    size_t(width) * 4);
    GR_D3D_Context->Unmap(staging.get(), 0);
    return true;
}

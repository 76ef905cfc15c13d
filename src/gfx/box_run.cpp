#include "gfx/box_run.h"

#include <algorithm>
#include <memory>

#include "gfx/display.h"
#include "gfx/render_state.h"
#include "gfx/shader_resource.h"
#include "gfx/texture.h"
#include "gpu/device.h"

namespace {

constexpr int32_t kMaxQuads = 4096; // the buffer's room (384 KB)
constexpr int32_t kStride = int32_t(sizeof(GRVertexTextured));

struct BoxRunState {
    std::shared_ptr<gpu::Buffer> buffer;
    GRTexture* texture = nullptr;
    GRVertexTextured* mapped = nullptr; // the buffer's corners while a run is open
    int32_t start = 0;                  // the open run's first corner
    int32_t used = 0;                   // corners written or reserved in the buffer
    bool open = false;
};

BoxRunState& R()
{
    static BoxRunState state;
    return state;
}

// Maps the buffer for a run of at least n corners from `used` (from 0, the
// buffer's bytes given up, when they do not fit); false when it cannot.
bool OpenRun(BoxRunState& r, int32_t n)
{
    if (GR_D3D_Device == nullptr || GR_D3D_Context == nullptr) return false;
    if (!r.buffer) {
        gpu::BufferDesc d;
        d.byteWidth = uint32_t(4 * kMaxQuads * kStride);
        d.usage = gpu::D3D11_USAGE_DYNAMIC;
        d.bindFlags = gpu::D3D11_BIND_VERTEX_BUFFER;
        d.cpuAccessFlags = gpu::D3D11_CPU_ACCESS_WRITE;
        GR_D3D_CheckHResult(GR_D3D_Device->CreateBuffer(d, nullptr, &r.buffer), "GR_D3D_Device->CreateBuffer",
                            __FILE__, __LINE__);
        if (!r.buffer) return false;
        r.used = 0;
    }
    if (r.used + n > 4 * kMaxQuads) r.used = 0;
    gpu::MappedSubresource m;
    const gpu::HRESULT hr = GR_D3D_Context->Map(
        r.buffer.get(), 0, r.used != 0 ? gpu::D3D11_MAP_WRITE_NO_OVERWRITE : gpu::D3D11_MAP_WRITE_DISCARD, 0, &m);
    GR_D3D_CheckHResult(hr, "GR_D3D_Context->Map", __FILE__, __LINE__);
    if (!gpu::Succeeded(hr)) return false;
    r.mapped = static_cast<GRVertexTextured*>(m.data);
    r.start = r.used;
    r.open = true;
    return true;
}

} // namespace

GRVertexTextured* GR_BoxRun_Reserve(GRTexture* texture, int32_t n)
{
    BoxRunState& r = R();
    if (n <= 0 || n > kMaxQuads) return nullptr;
    const int32_t corners = 4 * n;
    if (!(r.open && texture == r.texture && g_RenderStateManager.Summary() == 0 &&
          r.used + corners <= 4 * kMaxQuads)) {
        // Draws what the batch and this run hold and applies the state changes.
        GR_VertexBatch_Flush();
        if (!OpenRun(r, corners)) return nullptr;
        r.texture = texture;
    }
    GRVertexTextured* at = r.mapped + r.used;
    r.used += corners;
    return at;
}

void GR_BoxRun_Unreserve(int32_t n)
{
    BoxRunState& r = R();
    if (!r.open) return;
    r.used = std::max(r.start, r.used - 4 * std::max(n, 0));
}

void GR_BoxRun_Flush()
{
    BoxRunState& r = R();
    if (!r.open || GR_D3D_Context == nullptr) return;
    r.open = false;
    GR_D3D_Context->Unmap(r.buffer.get(), 0);
    const int32_t corners = r.used - r.start;
    if (corners <= 0) return;
    GR_SetTexture(Shader_BaseTextureStage(), r.texture);
    GR_DrawQuadCorners(corners, uint32_t(r.start * kStride), VF_TEXTURE_COLOUR_POSITION, r.buffer.get());
    // Counted as the triangle list's vertices it stands for.
    GR_VertexBatch_CountDraw(corners / 4 * 6);
}

int32_t GR_BoxRun_MaxQuads() { return kMaxQuads; }

void GR_BoxRun_ForgetTexture(const GRTexture* texture)
{
    if (R().texture == texture) R().texture = nullptr;
}

void GR_BoxRun_ReleaseDeviceObjects()
{
    BoxRunState& r = R();
    if (r.open && GR_D3D_Context) GR_D3D_Context->Unmap(r.buffer.get(), 0);
    r.open = false;
    r.mapped = nullptr;
    r.buffer.reset();
    r.used = r.start = 0;
}

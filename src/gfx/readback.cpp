/*
 * Moves pixels and depth values between CPU memory and textures, and draws one texture onto the
 * bound target. Reads clip the rectangle, copy it into a CPU-readable staging texture, map that
 * and copy it out row by row. Colour writes go straight to the texture, while depth writes fill a
 * staging texture that is then copied over the whole target. Pending vertices are flushed before a
 * texture is touched, and the functions share the global device and context. Failure shows as an
 * empty vector, false or no effect.
 */
#include "gfx/readback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "gfx/display.h"
#include "gfx/draw_helpers.h"
#include "core/matrix.h"
#include "gfx/texture.h"
#include "gfx/textured_quad.h"
#include "gfx/vertex_batch.h"
#include "gpu/device.h"

namespace {

// Visible part in texture coordinates; the caller's own x and y are still needed to find its place
// inside the block.
struct ReadbackClip {
    int32_t x0, y0, width, height;
};

// The part of (x, y, w, h) on a tw x th texture; false when empty.
bool ReadbackClipRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t tw, int32_t th, ReadbackClip& c)
{
    c.x0 = std::max(x, 0);
    c.y0 = std::max(y, 0);
    // The sum is taken in 64 bits because x + w may exceed int32_t. With x = -3, w = 10 and tw =
    // 64, x0 is 0 and the width is min(7, 64) - 0 = 7; with x = 100 it is 64 - 100 = -36, which
    // counts as empty.
    c.width = int32_t(std::min<int64_t>(int64_t(x) + w, tw) - c.x0);
    c.height = int32_t(std::min<int64_t>(int64_t(y) + h, th) - c.y0);
    return c.width > 0 && c.height > 0;
}

// Prepares the texture and returns its device object, or null without one. The pointer is
// borrowed: t->device keeps ownership.
gpu::Texture2D* ReadbackDevice(GRTexture* t)
{
    if (t == nullptr || GR_D3D_Device == nullptr) return nullptr;
    GR_Texture_Prepare(t, true, -1, nullptr, 0, 0);
    return t->device ? t->device->texture.get() : nullptr;
}

// Makes a staging texture the CPU can map with the given access. A failure is reported, and
// callers must test the result for null.
std::shared_ptr<gpu::Texture2D> ReadbackStaging(uint32_t w, uint32_t h, gpu::Format format, uint32_t access)
{
    gpu::Texture2DDesc d;
    d.width = w;
    d.height = h;
    d.format = format;
    d.usage = gpu::D3D11_USAGE_STAGING;
    d.cpuAccessFlags = access;
    std::shared_ptr<gpu::Texture2D> staging;
    const gpu::HRESULT hr = GR_D3D_Device->CreateTexture2D(d, nullptr, &staging);
    if (gpu::Failed(hr)) GR_D3D_CheckHResult(hr, "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    return staging;
}

// Reports a failed call; true when it failed.
bool ReadbackFailed(gpu::HRESULT hr, const char* call, int32_t line)
{
    if (!gpu::Failed(hr)) return false;
    GR_D3D_CheckHResult(hr, call, __FILE__, line);
    return true;
}

} // namespace

std::vector<uint8_t> Texture_ReadbackRect(GRTexture* t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    std::vector<uint8_t> out;
    GR_VertexBatch_Flush();
    // Block kinds are refused because the copying below addresses single pixels by a fixed byte
    // size.
    if (t == nullptr || width <= 0 || height <= 0 || Texture_KindIsBlock(t->kind)) return out;
    ReadbackClip c;
    if (!ReadbackClipRect(x, y, width, height, t->width, t->height, c)) return out;
    gpu::Texture2D* source = ReadbackDevice(t);
    if (source == nullptr) return out;
    auto staging = ReadbackStaging(uint32_t(width), uint32_t(height), source->Desc().format, gpu::D3D11_CPU_ACCESS_READ);
    if (!staging) return out;
    // Right and bottom are exclusive. The visible part lands at the staging texture's origin, not
    // at its final offset in the block.
    const gpu::Box box{uint32_t(c.x0), uint32_t(c.y0), 0, uint32_t(c.x0 + c.width), uint32_t(c.y0 + c.height), 1};
    GR_D3D_Context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, source, 0, &box);
    gpu::MappedSubresource m;
    if (ReadbackFailed(GR_D3D_Context->Map(staging.get(), 0, gpu::D3D11_MAP_READ, 0, &m), "GR_D3D_Context->Map", __LINE__))
        return out;
    const size_t b = size_t(SurfaceFormat_BytesPerPixel(t->kind));
    // Zero filling supplies the pixels that lie outside the texture.
    out.assign(size_t(width) * size_t(height) * b, 0);
    // Offset of the visible part inside the block: x = -3 gives dx = 3, so in a 10-pixel row the
    // first three pixels stay 0 and the copied ones start at the fourth.
    const int32_t dx = -std::min(x, 0), dy = -std::min(y, 0);
    // Rows are copied singly because the mapped rowPitch may be larger than the packed row in out.
    for (int32_t r = 0; r < c.height; ++r)
        std::memcpy(&out[(size_t(r + dy) * size_t(width) + size_t(dx)) * b],
                    static_cast<const uint8_t*>(m.data) + size_t(r) * m.rowPitch, size_t(c.width) * b);
    GR_D3D_Context->Unmap(staging.get(), 0);
    return out;
}

std::vector<uint8_t> Texture_ReadbackFrame(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* kind)
{
    GR_VertexBatch_Flush();
    GRTexture* frame = GR_FrameTarget();
    // Set even when the read then returns nothing; without a frame target it receives 6, and the
    // null texture yields an empty block.
    if (kind) *kind = frame ? frame->kind : 6;
    return Texture_ReadbackRect(frame, x, y, width, height);
}

void Texture_WriteRect(const uint8_t* pixels, GRTexture* t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GR_VertexBatch_Flush();
    if (pixels == nullptr || t == nullptr || width <= 0 || height <= 0 || Texture_KindIsBlock(t->kind)) return;
    ReadbackClip c;
    if (!ReadbackClipRect(x, y, width, height, t->width, t->height, c)) return;
    gpu::Texture2D* dest = ReadbackDevice(t);
    if (dest == nullptr) return;
    const size_t b = size_t(SurfaceFormat_BytesPerPixel(t->kind));
    // Pitch of the caller's full rows, also when clipping makes the uploaded part narrower.
    const uint32_t pitch = uint32_t(size_t(width) * b);
    // Nothing was clipped, so the whole block goes up in one call.
    if (x >= 0 && y >= 0 && c.width == width && c.height == height) {
        const gpu::Box box{uint32_t(x), uint32_t(y), 0, uint32_t(x + width), uint32_t(y + height), 1};
        GR_D3D_Context->UpdateSubresource(dest, 0, &box, pixels, pitch, 0);
        return;
    }
    // A clipped block goes up row by row, each from its own source address. With x = -3 the source
    // skips 3 * b bytes per row; with y = -2 the first row sent is the caller's third.
    for (int32_t r = c.y0; r < c.y0 + c.height; ++r) {
        const gpu::Box box{uint32_t(c.x0), uint32_t(r), 0, uint32_t(c.x0 + c.width), uint32_t(r + 1), 1};
        GR_D3D_Context->UpdateSubresource(dest, 0, &box, pixels + size_t(r - y) * pitch + size_t(c.x0 - x) * b, pitch, 0);
    }
}

std::vector<float> Texture_ReadDepth(GRTexture* t)
{
    std::vector<float> out;
    // A multisampled texture cannot be copied into the single-sample staging texture.
    if (t == nullptr || t->sampleCount > 1) return out;
    GR_VertexBatch_Flush();
    gpu::Texture2D* source = ReadbackDevice(t);
    if (source == nullptr || !(t->flags & kTextureDepth)) return out;
    auto staging = ReadbackStaging(source->Width(0), source->Height(0), gpu::DXGI_FORMAT_R24G8_TYPELESS,
                                   gpu::D3D11_CPU_ACCESS_READ);
    if (!staging) return out;
    GR_D3D_Context->CopyResource(staging.get(), source);
    gpu::MappedSubresource m;
    if (ReadbackFailed(GR_D3D_Context->Map(staging.get(), 0, gpu::D3D11_MAP_READ, 0, &m), "GR_D3D_Context->Map", __LINE__))
        return out;
    // The result follows the device texture's size, row after row without padding.
    const uint32_t w = source->Width(0), h = source->Height(0);
    out.resize(size_t(w) * h);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t i = 0; i < w; ++i) {
            uint32_t word;
            std::memcpy(&word, static_cast<const uint8_t*>(m.data) + size_t(r) * m.rowPitch + size_t(i) * 4, 4);
            // Depth is the low 24 bits, scaled by 2^24 - 1: 0 gives 0.0, 0xFFFFFF gives 1.0 and
            // 0x800000 about 0.5. The high byte is masked off.
            out[size_t(r) * w + i] = float(word & 0xFFFFFF) / 16777215.0f;
        }
    GR_D3D_Context->Unmap(staging.get(), 0);
    return out;
}

// values must hold one float for each pixel of the device texture, rows packed. Returns false when
// nothing was written.
bool Texture_WriteDepth(const float* values, GRTexture* t)
{
    if (values == nullptr || t == nullptr || GR_D3D_Device == nullptr || t->sampleCount > 1) return false;
    // Direct3D accepts a depth texture as a copy destination only from this feature level on.
    if (GR_D3D_Device->GetFeatureLevel() < gpu::D3D_FEATURE_LEVEL_10_1) return false;
    GR_VertexBatch_Flush();
    gpu::Texture2D* dest = ReadbackDevice(t);
    if (dest == nullptr || !(t->flags & kTextureDepth)) return false;
    auto staging = ReadbackStaging(dest->Width(0), dest->Height(0), gpu::DXGI_FORMAT_R24G8_TYPELESS,
                                   gpu::D3D11_CPU_ACCESS_READ | gpu::D3D11_CPU_ACCESS_WRITE);
    if (!staging) return false;
    gpu::MappedSubresource m;
    if (ReadbackFailed(GR_D3D_Context->Map(staging.get(), 0, gpu::D3D11_MAP_READ_WRITE, 0, &m), "GR_D3D_Context->Map",
                       __LINE__))
        return false;
    const uint32_t w = dest->Width(0), h = dest->Height(0);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t i = 0; i < w; ++i) {
            uint8_t* at = static_cast<uint8_t*>(m.data) + size_t(r) * m.rowPitch + size_t(i) * 4;
            uint32_t word;
            std::memcpy(&word, at, 4);
            // A value that is no number names no depth: it is written as 1,
            // the depth of a cleared target (its conversion would be undefined).
            const float given = values[size_t(r) * w + i];
            // The NaN test has to come first, since clamp would pass NaN through.
            const float v = std::isnan(given) ? 1.0f : std::clamp(given, 0.0f, 1.0f);
            // The conversion truncates: 1.0 becomes 0xFFFFFF, and 0.5 gives 8388607.5, stored as
            // 0x7FFFFF.
            word = (word & 0xFF000000u) | (uint32_t(v * 16777215.0f) & 0xFFFFFF);
            std::memcpy(at, &word, 4);
        }
    // The staging texture must be unmapped before the GPU may copy from it.
    GR_D3D_Context->Unmap(staging.get(), 0);
    GR_D3D_Context->CopyResource(dest, staging.get());
    return true;
}

void GR_DrawTextureToTarget(GRTexture* target, float x, float y, GRTexture* source, float left, float top, float width,
                            float height)
{
    // The size test also protects the divisions by the source size below.
    if (target == nullptr || source == nullptr || source->width <= 0 || source->height <= 0) return;
    GR_VertexBatch_Flush();
    float saved[3][16];
    GR_Matrix_Get(MATRIX_WORLD, saved[0]);
    GR_Matrix_Get(MATRIX_VIEW, saved[1]);
    GR_Matrix_Get(MATRIX_PROJECTION, saved[2]);
    // A 2D view of the whole target; the sprite-cull switch that sets is
    // put back too.
    const SpriteCullKeep cull;
    GR_SetViewToRect(0, 0, float(target->width), float(target->height), 0);
    const float sw = float(source->width), sh = float(source->height);
    // Source pixels become texture coordinates: with a 256-pixel-wide source, left 64 and width
    // 128 run from 0.25 to 0.75. The quad keeps the rectangle's size, so nothing is scaled.
    GR_DrawQuadCorners(source, x, y, x + width, y, x + width, y + height, x, y + height, left / sw, top / sh,
                       (left + width) / sw, (top + height) / sh, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // Draws the quad while the 2D view is still set; flushed after the matrices are restored, it
    // would be placed by the wrong ones.
    GR_VertexBatch_Flush();
    GR_Matrix_Set(MATRIX_WORLD, saved[0]);
    GR_Matrix_Set(MATRIX_VIEW, saved[1]);
    GR_Matrix_Set(MATRIX_PROJECTION, saved[2]);
    int32_t vp[4];
    GR_GetViewportRect(vp);
    GR_SetViewportAndScissor(vp[0], vp[1], vp[2], vp[3]);
}

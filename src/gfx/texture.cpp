/*
 * Owns the textures and tracks where they are bound: the stack of render targets, the eight shader
 * stages, the viewport and the scissor. GR_Texture_Create only records a size, a kind and perhaps
 * CPU pixels; the device objects are made later by GR_Texture_Prepare, which binding, applying
 * targets and readback go through. Device objects can therefore be dropped and made again while
 * the GRTexture stays. One static state holds the owning list and plain pointers into it, so
 * GR_Texture_Release clears those pointers before it erases a texture. Draws still waiting in the
 * vertex batch are flushed before a target changes or pixels are read back.
 */
#include "gfx/texture.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "gfx/display.h"
#include "gfx/render_state.h"
#include "gfx/state_cache.h"
#include "gfx/texture_group_builtins.h"
#include "gfx/vertex_batch.h"
#include "gfx/texture_page.h"
#include "gfx/texture_page_data.h"
#include "gpu/block_format.h"
#include "gpu/device.h"
#include "gpu/format.h"
#include "platform/console.h"

namespace {

// Level 0 is the base and eight more can be pushed on it.
constexpr int kTargetLevels = 9;
constexpr int kTargetSlots = 5; // colour 0..3, depth

// Only the list owns textures; the other pointers refer to entries of it. A null stage means that
// the default texture, or nothing, is bound there.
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
    int32_t whiteId = -1; // the white texture's page
};
TextureState& T()
{
    static TextureState state;
    return state;
}

// Halves an RGBA8 level: 2 x 2 averages, or pairs when one side is a single
// texel; an odd last column or row is dropped; sums divided with truncation.
void TextureHalveLevel(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst, int32_t nw, int32_t nh)
{
    for (int32_t y = 0; y < nh; ++y)
        for (int32_t x = 0; x < nw; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                auto at = [&](int32_t sx, int32_t sy) { return int32_t(src[(size_t(sy) * size_t(w) + size_t(sx)) * 4 + ch]); };
                int32_t v;
                // With a width of 1 the next column would lie outside the row, so only the two
                // rows are averaged; a height of 1 is the mirrored case. The full case truncates:
                // 10, 20, 30 and 41 sum to 101 and give 25.
                if (w == 1) v = (at(0, 2 * y) + at(0, 2 * y + 1)) / 2;
                else if (h == 1) v = (at(2 * x, 0) + at(2 * x + 1, 0)) / 2;
                else v = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4;
                dst[(size_t(y) * size_t(nw) + size_t(x)) * 4 + ch] = uint8_t(v);
            }
}

// The number of levels a full chain of w x h has.
int32_t TextureFullChain(int32_t w, int32_t h)
{
    // The larger side decides: 16 x 4 runs through 16, 8, 4, 2, 1 and has 5 levels, while 5 x 3
    // runs through 5, 2, 1 and has 3.
    int32_t levels = 1;
    for (int32_t m = std::max(w, h); m > 1; m /= 2) ++levels;
    return levels;
}

// Builds the device texture and its views in one go: choose the source pixels, settle format and
// level count, create the texture, upload the levels, then make the views. Whether a source was
// found also decides the use: without one, a texture that is not a depth texture becomes a render
// target. Mip mode 1 generates levels for RGBA pixels, mode 2 only when the texture wants them,
// and other modes generate none.
void SetupD3DTexture(GRTexture* t, int32_t mipMode, const uint8_t* givenPixels, int32_t givenWidth, int32_t givenHeight)
{
    if (GR_D3D_Device == nullptr || (t->flags & kTextureBroken)) return;
    t->flags &= ~kTextureHasMips;
    // 1. The source: given pixels, the blob's decode, the CPU copy or nothing.
    PageSource decoded;
    const uint8_t* source = nullptr;
    size_t sourceSize = 0;
    int32_t sw = t->width, sh = t->height;
    // Given pixels replace the blob's decode and bring their own size; a texture without a blob
    // uses its CPU copy instead.
    if (t->blob) {
        if (givenPixels) {
            source = givenPixels;
            sw = givenWidth, sh = givenHeight;
            sourceSize = size_t(std::max(sw, 0)) * size_t(std::max(sh, 0)) * 4;
        } else if (TexturePageData_DecodePixels(t, decoded)) {
            source = decoded.data;
            sourceSize = decoded.size;
            sw = decoded.width, sh = decoded.height;
        } else {
            // A damaged blob: no pixels of its own, and no retry on every use.
            t->flags |= kTextureBroken;
            return;
        }
    } else if (!t->pixels.empty()) {
        source = t->pixels.data();
        sourceSize = t->pixels.size();
    }
    // A texture created with an empty side has size 0 x 0 and gets no device objects.
    if (sw <= 0 || sh <= 0) return;
    if (sw > 16384 || sh > 16384) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than the "
                      "maximum allowable dimension (%d)\n",
                      t->width, t->height, 16384);
        GR_ShowMessage(text);
        return;
    }
    const gpu::Format format = gpu::Format(Texture_KindFormat(t->kind));
    const bool blocks = Texture_KindIsBlock(t->kind);
    const uint32_t texel = gpu::Format_Bytes(format);
    // Bytes from one row to the next; for block formats a row is a row of blocks, not of texels.
    const uint32_t pitch = blocks ? gpu::Format_BlockRowBytes(format, uint32_t(sw)) : uint32_t(sw) * texel;
    auto device = std::make_unique<GRDeviceTexture>();
    gpu::Texture2DDesc d;
    d.width = uint32_t(sw);
    d.height = uint32_t(sh);
    d.format = format;
    d.bindFlags = gpu::D3D11_BIND_SHADER_RESOURCE;
    gpu::ViewDesc view;
    // Mip levels: generated on the CPU for RGBA pixels, or stored in the blob.
    const bool cpuMips = t->kind == 6 && source != nullptr;
    // A count from a file holds no more levels than the texture's size does
    // (and is never added to before that is known).
    const int32_t chain = TextureFullChain(sw, sh);
    // Stored levels use mipCount as the total, held between 1 and the full chain. Generated levels
    // use it as the number below level 0: for 256 x 256 the chain is 9, so a mipCount of 3 gives 4
    // levels, while 0 or anything from 9 up gives all 9.
    int32_t levels = 1;
    if (t->flags & kTextureStoredMips) { // the blob's own levels win over generated ones
        levels = std::clamp(t->mipCount, 1, chain);
        t->flags |= kTextureHasMips;
    } else if (cpuMips && (mipMode == 1 || (mipMode == 2 && (t->flags & kTextureWantsMips)))) {
        levels = t->mipCount >= 1 && t->mipCount < chain ? t->mipCount + 1 : chain;
        t->flags |= kTextureHasMips;
    }
    d.mipLevels = uint32_t(levels);
    if (t->flags & kTextureDepth) {
        // A typeless format lets the same memory be written through a depth view and sampled
        // through the shader view, whose format is named separately. It replaces the format of the
        // texture's kind.
        d.format = gpu::DXGI_FORMAT_R24G8_TYPELESS;
        d.bindFlags |= gpu::D3D11_BIND_DEPTH_STENCIL;
        view.format = gpu::DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    } else if (source == nullptr) {
        d.bindFlags |= gpu::D3D11_BIND_RENDER_TARGET;
    }
    GR_D3D_CheckHResult(GR_D3D_Device->CreateTexture2D(d, nullptr, &device->texture),
                        "GR_D3D_Device->CreateTexture2D", __FILE__, __LINE__);
    if (device->texture && source) {
        // Level 0, then the lower levels; block data count whole blocks on both axes.
        const uint64_t level0 = blocks ? gpu::Format_BlockLevelBytes(format, uint32_t(sw), uint32_t(sh))
                                       : uint64_t(pitch) * uint64_t(sh);
        // A source too short for level 0 is not uploaded at all, since the copy would read past
        // its end.
        if (sourceSize >= level0) {
            GR_D3D_Context->UpdateSubresource(device->texture.get(), 0, nullptr, source, pitch, 0);
            if (levels > 1 && (t->flags & kTextureStoredMips)) {
                // Offset of the next stored level. It starts at no more than sourceSize and grows
                // only after the level was seen to fit, so the unsigned subtraction below cannot
                // wrap. For 8 x 8 RGBA, level 1 starts at byte 256 and level 2 at 320.
                uint64_t at = level0;
                int32_t w = sw, h = sh;
                for (int32_t l = 1; l < levels; ++l) {
                    w = std::max(1, w / 2), h = std::max(1, h / 2);
                    const uint64_t bytes = blocks ? gpu::Format_BlockLevelBytes(format, uint32_t(w), uint32_t(h))
                                                  : uint64_t(w) * uint64_t(h) * texel;
                    if (sourceSize - at < bytes) break; // the blob holds fewer levels than it says
                    const uint32_t lp = blocks ? gpu::Format_BlockRowBytes(format, uint32_t(w)) : uint32_t(w) * texel;
                    GR_D3D_Context->UpdateSubresource(device->texture.get(), uint32_t(l), nullptr, source + at, lp, 0);
                    at += bytes;
                }
            } else if (levels > 1) {
                int32_t w = sw, h = sh;
                // Two buffers take turns, so that the level just made stays readable while the
                // next is written: level 1 goes to scratch[1], level 2 reads that and goes to
                // scratch[0].
                std::vector<uint8_t> scratch[2];
                const uint8_t* previous = source;
                for (int32_t l = 1; l < levels && (w > 1 || h > 1); ++l) {
                    const int32_t nw = std::max(1, w / 2), nh = std::max(1, h / 2);
                    std::vector<uint8_t>& next = scratch[l & 1];
                    next.resize(size_t(nw) * size_t(nh) * 4);
                    TextureHalveLevel(previous, w, h, next.data(), nw, nh);
                    GR_D3D_Context->UpdateSubresource(device->texture.get(), uint32_t(l), nullptr, next.data(),
                                                      uint32_t(nw) * 4, 0);
                    previous = next.data();
                    w = nw, h = nh;
                }
            }
        }
    }
    if (device->texture) {
        view.mipLevels = uint32_t(levels);
        GR_D3D_CheckHResult(GR_D3D_Device->CreateShaderResourceView(device->texture.get(), &view, &device->view),
                            "GR_D3D_Device->CreateShaderResourceView", __FILE__, __LINE__);
        // These tests must match the bind flags chosen above, because a view can only be created
        // for a use the texture was made with.
        if (t->flags & kTextureDepth)
            GR_D3D_CheckHResult(GR_D3D_Device->CreateDepthStencilView(device->texture.get(), &device->depth),
                                "GR_D3D_Device->CreateDepthStencilView", __FILE__, __LINE__);
        else if (source == nullptr)
            GR_D3D_CheckHResult(GR_D3D_Device->CreateRenderTargetView(device->texture.get(), &device->target),
                                "GR_D3D_Device->CreateRenderTargetView", __FILE__, __LINE__);
    }
    // Stored even if no texture was created, so that GR_Texture_Prepare finds a device and does
    // not try again on every use. Users of the holder therefore test its texture, view or target
    // as well.
    t->device = std::move(device);
    if (!(t->flags & kTextureMade)) {
        t->flags |= kTextureMade;
        Texture_RefreshGroupStatus(t->pageId);
    }
}

} // namespace

int32_t Texture_KindFormat(int32_t kind)
{
    // Indexed by kind and cast to gpu::Format by the callers. Kinds outside 0..17 give 0, as do
    // the entries 0, 7 and 17.
    static constexpr int32_t kFormats[18] = {0,  71, 71, 74, 74, 77, 28, 0, 44, 54,
                                             41, 115, 61, 49, 10, 2, 98, 0};
    return kind >= 0 && kind < 18 ? kFormats[kind] : 0;
}

int32_t SurfaceFormat_BytesPerPixel(int32_t kind)
{
    // Kinds not listed give 1, block kinds among them, so sizes of block data must come from the
    // block functions, as in Texture_KindLevelBytes.
    switch (kind) {
    case 6: case 8: case 10: return 4;
    case 9: case 11: case 13: return 2;
    case 14: return 8;
    case 15: return 16;
    default: return 1;
    }
}

bool Texture_KindIsBlock(int32_t kind) { return gpu::Format_BlockBytes(gpu::Format(Texture_KindFormat(kind))) != 0; }

uint64_t Texture_KindLevelBytes(int32_t kind, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) return 0;
    if (Texture_KindIsBlock(kind))
        return gpu::Format_BlockLevelBytes(gpu::Format(Texture_KindFormat(kind)), uint32_t(width), uint32_t(height));
    // The product is taken in 64 bits so that large sizes do not overflow; kind 14 at 64 x 64
    // gives 32768 bytes.
    return uint64_t(width) * uint64_t(height) * uint64_t(SurfaceFormat_BytesPerPixel(kind));
}

// Makes no device call. The list owns the result; the returned pointer holds until
// GR_Texture_Release erases the texture.
GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mips, uint32_t creationFlags, int32_t kind)
{
    auto t = std::make_unique<GRTexture>();
    t->kind = kind;
    // One empty side empties both, so later code meets either a real size or 0 x 0.
    if (width <= 0 || height <= 0) width = height = 0;
    const bool target = creationFlags & (kCreateRenderTarget | kCreateDepth);
    if (!target) {
        // Each side is limited by itself: with a maximum of 4096, a request for 5000 x 100 becomes
        // 4096 x 100. Targets keep the size asked for.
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
    // The CPU copy starts zeroed. Targets get none, and that missing source is what makes
    // SetupD3DTexture create them as render targets.
    if (!target && width > 0) t->pixels.resize(size_t(Texture_KindLevelBytes(kind, width, height)));
    T().all.push_back(std::move(t));
    return T().all.back().get();
}

void GR_Texture_Prepare(GRTexture* t, bool /*resolve*/, int32_t mipMode, const uint8_t* pixels, int32_t width,
                        int32_t height)
{
    if (t == nullptr) return;
    const bool wants = t->flags & kTextureWantsMips, has = t->flags & kTextureHasMips;
    // Remakes when there is no device texture or when its levels do not suit the mip mode. Mode 0
    // rejects levels, mode 2 follows the texture's own wish, and other modes, such as the -1 used
    // for targets, accept what exists. Stored levels are exempt in mode 2, as they set the
    // has-mips flag without being wished for and would cause a remake on every call.
    const bool remake = !t->device || (mipMode == 0 && has) ||
                        (mipMode == 2 && ((wants && !has) || (has && !wants && !(t->flags & kTextureStoredMips))));
    if (remake) {
        // What was drawn into a render target is lost here, because it has no source to be filled
        // from again.
        GR_Texture_ReleaseDevice(t);
        SetupD3DTexture(t, mipMode, pixels, width, height);
        if (t->device) Texture_LogUnpacked(t);
    }
    // The device offers one sample per pixel: there is never anything to resolve.
}

void GR_Texture_EnsureCreated(GRTexture* texture)
{
    // A texture made under another mip mode is made again, as on any bind.
    if (texture)
        GR_Texture_Prepare(texture, true, int32_t(g_RenderStateManager.GetSamplerState(0, SS_MIPENABLE)), nullptr, 0, 0);
}

void GR_Texture_CreateWithPixels(GRTexture* texture, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (texture == nullptr || pixels == nullptr) return;
    // The pixels are read only if this call makes the device texture; one that already suits the
    // mip mode keeps its contents.
    GR_Texture_Prepare(texture, true, int32_t(g_RenderStateManager.GetSamplerState(0, SS_MIPENABLE)), pixels, width,
                       height);
}

void GR_Texture_ReleaseDevice(GRTexture* texture)
{
    if (texture == nullptr) return;
    texture->device.reset();
    // The flag makes a second release harmless to the log and the group status. It is cleared
    // first, so that the refreshed status sees the texture as not made. Pixels, blob and size
    // stay, ready for GR_Texture_Prepare.
    if (texture->flags & kTextureMade) {
        texture->flags &= ~kTextureMade;
        Texture_LogFlushed(texture);
        Texture_RefreshGroupStatus(texture->pageId);
    }
}

void GR_Texture_ForceRelease(GRTexture* texture)
{
    if (texture == nullptr) return;
    GR_VertexBatch_ForgetTexture(texture);
    TextureState& s = T();
    // Levels above the current one may still name the texture, but GR_PushRenderTarget overwrites
    // a level before it becomes current. Stage bindings are left as they are.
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
    // A colour target of the current or a saved level is not freed: the error is raised and the
    // texture stays in the list. The frame target is exempt, and a texture used only as depth
    // passes, its slots being cleared below.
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
            // Both the state manager's record and the actual binding move off the texture, and the
            // stage falls back to the default texture.
            g_RenderStateManager.SetStageTexture(st, nullptr);
            GR_BindStageTexture(st, nullptr, true);
        }
    GR_Texture_ReleaseDevice(texture); // its page's group is no longer fetched
    if (s.defaultTexture == texture) s.defaultTexture = nullptr;
    if (s.frameTarget == texture) s.frameTarget = nullptr;
    if (s.white == texture) s.white = nullptr;
    // This destroys the GRTexture, so it comes last, after the pointers in the state are cleared
    // and the page's group has been refreshed through it.
    s.all.erase(std::remove_if(s.all.begin(), s.all.end(), [&](const auto& p) { return p.get() == texture; }),
                s.all.end());
}

bool GR_Texture_UpdateRect(GRTexture* t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (t == nullptr || t->pixels.empty()) return false;
    // Without a device texture there is nothing to update: the next GR_Texture_Prepare uploads the
    // whole CPU copy, changes included.
    if (!t->device || !t->device->texture) return true;
    // Clips to the texture: x = -3 with a width of 10 becomes columns 0 up to but not including 7.
    const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int32_t x1 = std::min(x + width, t->width), y1 = std::min(y + height, t->height);
    if (x1 <= x0 || y1 <= y0) return true;
    if (Texture_KindIsBlock(t->kind)) return true;
    const size_t b = size_t(SurfaceFormat_BytesPerPixel(t->kind));
    const gpu::Box box{uint32_t(x0), uint32_t(y0), 0, uint32_t(x1), uint32_t(y1), 1};
    // The source starts at the first clipped texel and steps by whole texture rows. For a 100 wide
    // RGBA texture, column 10 of row 2 is at byte 840 and the pitch is 400.
    GR_D3D_Context->UpdateSubresource(t->device->texture.get(), 0, &box,
                                      t->pixels.data() + (size_t(y0) * size_t(t->width) + size_t(x0)) * b,
                                      uint32_t(size_t(t->width) * b), 0);
    return true;
}

int32_t GR_Texture_Count() { return int32_t(T().all.size()); }

// ---- render targets ----------------------------------------------------------------------

bool GR_PushRenderTarget()
{
    TextureState& s = T();
    // Refused at level 8, the last one, with nothing changed.
    if (s.level >= kTargetLevels - 1) return false;
    // The new level starts with the same targets, so the device binding still holds and no flush
    // or apply is needed.
    std::memcpy(s.targets[s.level + 1], s.targets[s.level], sizeof s.targets[0]);
    ++s.level;
    return true;
}

bool GR_PopRenderTarget()
{
    // Waiting draws belong to the target being left, so they go out before the level changes. At
    // level 0 the pop only applies the base targets again.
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
    // Only slot 0 sets the depth slot. Without a depth texture it names the colour texture itself;
    // a colour target made by GR_Texture_Create has no depth view, so GR_ApplyRenderTargets then
    // binds no depth buffer.
    if (slot == 0) s.targets[s.level][4] = depth ? depth : colour;
    GR_ApplyRenderTargets();
    return true;
}

// Sends the current level to the device, making missing textures on the way. A slot whose texture
// has no target view stays null.
void GR_ApplyRenderTargets()
{
    if (GR_D3D_Context == nullptr) return;
    TextureState& s = T();
    gpu::RenderTargetView* views[4] = {};
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        GRTexture* t = s.targets[s.level][k];
        if (t == nullptr) continue;
        GR_Texture_Prepare(t, true, -1, nullptr, 0, 0); // made when missing, under no mip mode
        if (t->device && t->device->target) {
            views[k] = t->device->target.get();
            any = true;
        }
        // Direct3D does not allow a texture to be read and written in the same draw, so a new
        // target leaves the stages first.
        for (int st = 0; st < 8; ++st)
            if (s.stages[st] == t) GR_BindStageTexture(st, nullptr, true);
    }
    gpu::DepthStencilView* depth = nullptr;
    if (GRTexture* d = s.targets[s.level][4]) {
        GR_Texture_Prepare(d, true, -1, nullptr, 0, 0);
        if (d->device && d->device->depth) depth = d->device->depth.get();
    }
    // Only a level with neither a colour nor a depth view draws to the back buffer; a depth target
    // alone keeps all colour slots empty.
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

// Binds a texture, or the default one for null, and counts the change. Without force, a repeated
// bind is skipped, and above level 0 a texture that is a current target is refused, leaving the
// previous binding in place.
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
        // Tested before the slot is overwritten: a stage that had no texture of its own gets its
        // sampler state applied again. The shift picks the dirty bit of this stage.
        if (s.stages[stage] == nullptr) GR_StateCache_MarkDirty(kStateSampler0 << stage);
        s.stages[stage] = texture;
        GR_Texture_Prepare(texture, true, int32_t(g_RenderStateManager.GetAppliedSamplerState(stage, SS_MIPENABLE)),
                           nullptr, 0, 0);
        if (texture->device && texture->device->view) {
            view = texture->device->view.get();
        } else {
            // Falls back to the default texture. The null slot keeps the next bind of this texture
            // from being skipped as a repeat, so it is tried again.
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
    // Clears only the bookkeeping, without a device call, so that the next bind of the same
    // texture reaches the device.
    for (GRTexture*& t : T().stages) t = nullptr;
}

GRTexture* GR_StageTexture(int32_t stage) { return (stage >= 0 && stage < 8) ? T().stages[stage] : nullptr; }
int32_t GR_TextureSwapCount() { return T().swaps; }
void GR_ResetTextureSwapCount() { T().swaps = 0; }

// ---- sizes, viewport and scissor -----------------------------------------------------------

void GR_UpdateMaxTextureSize()
{
    // The value without a device and for feature levels not listed. GR_Texture_Create clamps to
    // the result, so it affects only textures created afterwards.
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
    // Kept even without a device context, so GR_GetScissor returns the last rectangle asked for.
    s.scissor[0] = x, s.scissor[1] = y, s.scissor[2] = width, s.scissor[3] = height;
    if (GR_D3D_Context == nullptr) return;
    // The device takes edges, not sizes: x = 10 with a width of 100 ends at 110.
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
    // The scissor follows the viewport, so an earlier, smaller scissor cannot cut the new area.
    GR_SetScissor(x, y, width, height);
}

void GR_GetScissor(int32_t out[4]) { std::memcpy(out, T().scissor, sizeof T().scissor); }
void GR_GetViewportRect(int32_t out[4]) { std::memcpy(out, T().viewport, sizeof T().viewport); }

// ---- the default texture, the frame target and the white texture --------------------------------

void GR_RecreateDefaultTextures()
{
    TextureState& s = T();
    if (s.defaultTexture == nullptr) {
        // An opaque white square of 16 texels, or less if the device's maximum is smaller. Being
        // persistent, it is passed over by GR_Texture_ForceReleaseAll(false).
        const int32_t side = std::min(GR_MaxTextureSize(), 16);
        s.defaultTexture = GR_Texture_Create(side, side, 0, kCreatePersistent, 6);
        std::fill(s.defaultTexture->pixels.begin(), s.defaultTexture->pixels.end(), uint8_t(0xFF));
    }
    // Releasing first forces EnsureCreated to build new device objects, as it would otherwise keep
    // those that exist.
    GR_Texture_ReleaseDevice(s.defaultTexture);
    GR_Texture_EnsureCreated(s.defaultTexture);
    GR_RecreateFrameTarget();
}

void GR_RecreateFrameTarget()
{
    TextureState& s = T();
    // An empty client area still gives a target of 1 x 1.
    const int32_t w = std::max(1, GR_ClientWidth()), h = std::max(1, GR_ClientHeight());
    if (s.frameTarget && (s.frameTarget->width != w || s.frameTarget->height != h)) {
        GRTexture* old = s.frameTarget;
        // The old target is taken out of the state and of all levels first. Once it is no longer
        // the frame target, GR_Texture_Release would refuse it if a colour slot still named it.
        s.frameTarget = nullptr;
        for (int l = 0; l < kTargetLevels; ++l)
            for (GRTexture*& slot : s.targets[l])
                if (slot == old) slot = nullptr;
        GR_Texture_Release(old);
    }
    if (s.frameTarget == nullptr) s.frameTarget = GR_Texture_Create(w, h, 0, kCreateRenderTarget | kCreatePersistent, 6);
    // Also empties the target slots that name the frame target, so it has to be set as a target
    // again afterwards.
    GR_Texture_ForceRelease(s.frameTarget);
    GR_Texture_EnsureCreated(s.frameTarget);
}

void GR_FreeDefaultTextures()
{
    TextureState& s = T();
    // Only the device objects go. The textures stay in the list, so GR_RecreateDefaultTextures can
    // bring them back without creating new ones.
    GR_Texture_ReleaseDevice(s.defaultTexture);
    GR_Texture_ReleaseDevice(s.frameTarget);
}

GRTexture* GR_FrameTarget() { return T().frameTarget; }
GRTexture* GR_DefaultTexture() { return T().defaultTexture; }
GRTexture* GR_WhiteTexture() { return T().white; }
int32_t GR_WhiteTextureId() { return T().white ? T().whiteId : -1; }

void GR_CreateWhiteTexture()
{
    TextureState& s = T();
    if (s.white) {
        const TexturePage* page = Texture_GetEntry(s.whiteId);
        // The white texture is kept only while its page still names it and has not borrowed it.
        if (page && page->texture == s.white && !page->borrowed) return;
        GR_Texture_Release(s.white); // its page went with the table: a new one is made
    }
    // A page like any other, so that the pages made after it (the game's)
    // take the ids that follow it.
    const uint8_t pixel[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    s.whiteId = Texture_CreateFromData(1, 1, pixel, sizeof pixel, 6);
    const TexturePage* page = Texture_GetEntry(s.whiteId);
    s.white = page ? page->texture : nullptr;
}

void GR_FreeWhiteTexture()
{
    TextureState& s = T();
    if (s.white) {
        const TexturePage* page = Texture_GetEntry(s.whiteId);
        // A page that still holds the texture is unloaded by its id; otherwise the id may stand
        // for something else, and the texture is released directly.
        if (page && page->texture == s.white && !page->borrowed) Texture_Unload(s.whiteId);
        else GR_Texture_Release(s.white);
    }
    s.white = nullptr;
    s.whiteId = -1;
}

// Copies a rectangle of level 0 into out, which must hold width x height values; rows are packed
// and four bytes are taken for each texel. False when the rectangle is empty or nothing can be
// read.
bool GR_Texture_Readback(GRTexture* t, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out)
{
    if (t == nullptr || GR_D3D_Device == nullptr || width <= 0 || height <= 0) return false;
    // Draws still waiting in the batch may be meant for this texture, so they must reach it before
    // the copy.
    GR_VertexBatch_Flush();
    GR_Texture_EnsureCreated(t);
    if (!t->device || !t->device->texture) return false;
    gpu::Texture2D* source = t->device->texture.get();
    // A rectangle that sticks out is refused, not clipped: on a texture 64 wide, x = 60 with a
    // width of 8 fails.
    if (x < 0 || y < 0 || x + width > int32_t(source->Width(0)) || y + height > int32_t(source->Height(0)))
        return false;
    gpu::Texture2DDesc d;
    d.width = uint32_t(width);
    d.height = uint32_t(height);
    d.format = source->Desc().format;
    // The CPU cannot map the texture itself, so the rectangle goes through a staging texture of
    // its own size and the same format.
    d.usage = gpu::D3D11_USAGE_STAGING;
    d.cpuAccessFlags = gpu::D3D11_CPU_ACCESS_READ;
    std::shared_ptr<gpu::Texture2D> staging;
    if (gpu::Failed(GR_D3D_Device->CreateTexture2D(d, nullptr, &staging))) return false;
    const gpu::Box box{uint32_t(x), uint32_t(y), 0, uint32_t(x + width), uint32_t(y + height), 1};
    GR_D3D_Context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, source, 0, &box);
    gpu::MappedSubresource m;
    if (gpu::Failed(GR_D3D_Context->Map(staging.get(), 0, gpu::D3D11_MAP_READ, 0, &m))) return false;
    // The mapped rows may be padded to a larger rowPitch, so each row is copied by itself.
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(out + size_t(r) * size_t(width), static_cast<const uint8_t*>(m.data) + size_t(r) * m.rowPitch,
                    size_t(width) * 4);
    GR_D3D_Context->Unmap(staging.get(), 0);
    return true;
}

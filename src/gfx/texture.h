// Texture objects of the graphics layer and the render targets they feed:
// the part of the texture subsystem the frame needs now (kind-6 RGBA
// textures with a CPU pixel copy, render targets, depth textures, the
// render-target stack, stage binding, the default texture, the frame target
// and the white texture). Device objects are made lazily on first use and
// made again after a device loss.
//
// Invariants:
// - A texture's device objects exist only while a device does; after a
//   release the texture keeps its pixels and gets new objects on next use.
// - Stage slots and render-target slots hold textures that are alive;
//   GR_Texture_Release clears them.
// - Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {
class Texture2D;
class ShaderResourceView;
class RenderTargetView;
class DepthStencilView;
} // namespace gpu

// Texture flags.
constexpr uint32_t kTextureNotScalable = 0x2;
constexpr uint32_t kTextureWantsMips = 0x10;
constexpr uint32_t kTextureHasMips = 0x20;
constexpr uint32_t kTextureMade = 0x80;
constexpr uint32_t kTexturePersistent = 0x100;
constexpr uint32_t kTextureDepth = 0x200;
constexpr uint32_t kTextureStoredMips = 0x400;
// Its blob failed to decode: it has no pixels of its own (the page lends the fallback).
constexpr uint32_t kTextureBroken = 0x1000;
// Creation flags of GR_Texture_Create.
constexpr uint32_t kCreateRenderTarget = 2;
constexpr uint32_t kCreateDepth = 4;
constexpr uint32_t kCreatePersistent = 0x40;

struct GRDeviceTexture {
    std::shared_ptr<gpu::Texture2D> texture;
    std::shared_ptr<gpu::ShaderResourceView> view;
    std::shared_ptr<gpu::RenderTargetView> target;
    std::shared_ptr<gpu::DepthStencilView> depth;
};

// More levels below the top than any texture's chain has (16384 sides).
constexpr uint32_t kTextureMaxMipCount = 15;

struct GRTexture {
    int32_t kind = 6;
    int32_t width = 0, height = 0;
    int32_t mipCount = 0; // levels below the top, at most kTextureMaxMipCount
    int32_t pageId = -1;
    int32_t sampleCount = 1;
    uint32_t flags = 0;
    bool renderTarget = false;
    std::unique_ptr<GRDeviceTexture> device;
    // The CPU pixel copy (width x height x bytes per pixel of the kind), empty
    // for render targets, depth textures and textures made from a blob.
    std::vector<uint8_t> pixels;
    // The encoded page data it is decoded from whenever its device texture is
    // made: inside the game data (not owned) or in ownedBlob.
    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
    std::vector<uint8_t> ownedBlob;
};

// Texture format kinds: the device format and the bytes per pixel.
int32_t Texture_KindFormat(int32_t kind);
int32_t SurfaceFormat_BytesPerPixel(int32_t kind);
bool Texture_KindIsBlock(int32_t kind);
// Bytes of a level of a kind: block kinds count whole 4 x 4 blocks on both axes.
uint64_t Texture_KindLevelBytes(int32_t kind, int32_t width, int32_t height);

GRTexture* GR_Texture_Create(int32_t width, int32_t height, int32_t mips, uint32_t creationFlags, int32_t kind);
// Makes (or remakes, when the mip mode asks for another chain) the device
// objects and resolves; pixels (optional) replace the blob's decode.
// mipMode: 0 off, 1 on, 2 for textures that want mips, -1 none.
void GR_Texture_Prepare(GRTexture* texture, bool resolve, int32_t mipMode, const uint8_t* pixels, int32_t width,
                        int32_t height);
// GR_Texture_Prepare under stage 0's mip mode: makes the device objects when
// missing or made under another mip mode; nothing for null.
void GR_Texture_EnsureCreated(GRTexture* texture);
void GR_Texture_CreateWithPixels(GRTexture* texture, const uint8_t* pixels, int32_t width, int32_t height);
void GR_Texture_ReleaseDevice(GRTexture* texture);
// Releases the device objects and forgets the texture in the batch and the target slots.
void GR_Texture_ForceRelease(GRTexture* texture);
void GR_Texture_ForceReleaseAll(bool all);
// Destroys a texture. A colour target of the current stack refuses (script error).
void GR_Texture_Release(GRTexture* texture);
// Sends the CPU pixels of a rectangle to the device texture.
bool GR_Texture_UpdateRect(GRTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t GR_Texture_Count();

bool GR_PushRenderTarget();
bool GR_PopRenderTarget();
bool GR_SetRenderTarget(int32_t slot, GRTexture* colour, GRTexture* depth);
void GR_ApplyRenderTargets();
int32_t GR_RenderTargetLevel();
GRTexture* GR_RenderTargetSlot(int32_t slot); // 0..3 colour, 4 depth, of the current level

void GR_SetTexture(int32_t stage, GRTexture* texture);
void GR_BindStageTexture(int32_t stage, GRTexture* texture, bool force);
void GR_UnbindAllStageTextures();
GRTexture* GR_StageTexture(int32_t stage);
// A new device starts with nothing bound: the stage records follow.
void GR_ForgetStageBindings();
int32_t GR_TextureSwapCount();
void GR_ResetTextureSwapCount();

void GR_UpdateMaxTextureSize();
int32_t GR_MaxTextureSize();
void GR_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_SetViewportAndScissor(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_GetScissor(int32_t out[4]);
// The rectangle GR_SetViewportAndScissor last set.
void GR_GetViewportRect(int32_t out[4]);

void GR_RecreateDefaultTextures();
void GR_RecreateFrameTarget();
void GR_FreeDefaultTextures();
GRTexture* GR_FrameTarget();
GRTexture* GR_DefaultTexture();
// The 1 x 1 white texture of untextured drawing (made by start-up) and its
// page's texture id (-1 while there is none).
GRTexture* GR_WhiteTexture();
int32_t GR_WhiteTextureId();
void GR_CreateWhiteTexture();
void GR_FreeWhiteTexture();

// Reads a rectangle of a texture's device pixels as RGBA rows (flushes first).
bool GR_Texture_Readback(GRTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out);

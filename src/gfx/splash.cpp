/*
 * Shows a start-up image from the data directory and keeps it in one shared record between frames.
 * The first draw that finds the file reads and decodes it into a texture, and later draws reuse
 * that texture. Each draw fits the image to the client size and queues one quad, which the
 * whole-frame version then flushes. A negative frame number empties the record, so a later draw
 * would load the file again.
 */
#include "gfx/splash.h"

#include <string>

#include "gfx/display.h"
#include "gfx/draw_helpers.h"
#include "gfx/image_decode.h"
#include "gfx/render_state.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "platform/clock.h"
#include "platform/input_file.h"
#include "runner/program_entry.h"

namespace {

struct Splash {
    bool loaded = false;
    std::vector<uint8_t> bytes;
    GRTexture* texture = nullptr;
    int32_t frames = 0;
};
Splash s_splash;


std::string SplashPath() { return std::string(Platform_GetDataDirectory()) + "splash.png"; }

// The whole file when it is a regular file of a size we read.
bool ReadSplash(std::vector<uint8_t>& out)
{
    InputFile file;
    if (file.Open(SplashPath().c_str()) != InputFile::kOpen) return false;
    if (file.Size() == 0 || file.Size() > kSplashMaxBytes) return false;
    out.resize(file.Size());
    return file.ReadAt(0, out.data(), out.size());
}

void LoadSplash()
{
    // Set before the read, so a file that cannot be read or decoded is tried once and not again on
    // every frame.
    s_splash.loaded = true;
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    if (!ReadSplash(s_splash.bytes) || !Splash_Decode(s_splash.bytes.data(), s_splash.bytes.size(), &w, &h, rgba))
        return;
    GRTexture* t = GR_Texture_Create(w, h, 0, 0, 6);
    // The decoded pixels are moved in unscaled, so a texture of any other size is released and
    // nothing is shown.
    if (!t || t->width != w || t->height != h) {
        if (t) GR_Texture_Release(t);
        return;
    }
    t->pixels = std::move(rgba);
    s_splash.texture = t;
}

} // namespace

bool Splash_IsAvailable()
{
    InputFile file;
    return file.Open(SplashPath().c_str()) == InputFile::kOpen;
}

bool Splash_Decode(const uint8_t* bytes, uint64_t size, int32_t* width, int32_t* height, std::vector<uint8_t>& rgba)
{
    // The runtime's one PNG reader, with the splash's own size limit checked on the header first.
    int32_t w = 0, h = 0;
    // On failure rgba stays empty and width and height keep the caller's values.
    rgba.clear();
    if (!bytes || size == 0 || !PNG_GetSize(bytes, size_t(size), &w, &h) || w <= 0 || h <= 0 || w > kSplashMaxSide ||
        h > kSplashMaxSide)
        return false;
    DecodedImage image;
    if (!PNG_Decode(bytes, size_t(size), image)) return false;
    rgba = std::move(image.pixels);
    *width = image.width;
    *height = image.height;
    return true;
}

void Splash_Fit(float imageWidth, float imageHeight, float w, float h, float out[4])
{
    out[0] = 0;
    out[1] = 0;
    out[2] = w;
    out[3] = h;
    // With a zero side there is no ratio to keep, so the whole window is answered. Otherwise the
    // spare space is split evenly: a 640x480 image in a 1280x720 window has o / r = 0.75, so the
    // margin is 0.125 * 1280 = 160 and the image spans x 160 to 1120 at full height.
    if (imageHeight == 0 || h == 0 || imageWidth == 0 || w == 0) return;
    const float r = w / h, o = imageWidth / imageHeight;
    if (r > o) {
        const float margin = (1 - o / r) / 2 * w;
        out[0] = margin;
        out[2] = w - margin;
    } else if (r < o) {
        const float margin = (1 - r / o) / 2 * h;
        out[1] = margin;
        out[3] = h - margin;
    }
}

void Splash_Draw(int32_t n)
{
    if (n < 0) {
        if (s_splash.texture) GR_Texture_Release(s_splash.texture);
        s_splash = Splash{};
        return;
    }
    if (!Splash_IsAvailable()) return;
    if (!s_splash.loaded) LoadSplash();
    GRTexture* t = s_splash.texture;
    if (!t) return;
    const float w = float(GR_ClientWidth()), h = float(GR_ClientHeight());
    float r[4];
    Splash_Fit(float(t->width), float(t->height), w, h, r);
    // The view over the window; sprite culling, which that switches off, is
    // put back: the game's setting outlives the splash.
    const SpriteCullKeep cull;
    GR_SetViewToRect(0, 0, w, h, 0);
    auto* v = static_cast<GRVertexTextured*>(GR_VertexBatch_Reserve(PR_TRIANGLEFAN, t, VF_TEXTURE_COLOUR_POSITION, 4));
    if (v) {
        const uint32_t white = 0xFFFFFFFFu;
        v[0] = GRVertexTextured{0, 0, white, r[0], r[1], 1};
        v[1] = GRVertexTextured{1, 0, white, r[2], r[1], 1};
        v[2] = GRVertexTextured{1, 1, white, r[2], r[3], 1};
        v[3] = GRVertexTextured{0, 1, white, r[0], r[3], 1};
    }
    // Only calls that got as far as having a texture are counted, so a missing image never delays
    // start-up.
    if (s_splash.frames > 0) Timing_Sleep(500000, 0);
    ++s_splash.frames;
}

void Splash_DrawFrame(int32_t n)
{
    if (n < 0) return Splash_Draw(n);
    const bool linear = GR_GetTextureFilter();
    GR_SetTextureFilterAllStages(true);
    GR_Clear(0xFF000000u, 1.0f, 0, 7);
    Splash_Draw(n);
    // Draws the queued quad while linear filtering is still set; the caller's filter goes back
    // only afterwards.
    GR_VertexBatch_Flush();
    GR_SetTextureFilterAllStages(linear);
}

// Sprites built while the game runs: loaded from image files (PNG, GIF,
// JPEG, the raw 32-bit form) and cut into strips, made from an image,
// extended by a frame or by another sprite's frames, copied, and their
// frames' pixels handed out for saving.
//
// A sprite built here keeps its frames in a SpriteFrames attachment: one
// 32-bit bitmap per frame and, made from them, one owned texture and one
// owned texture-page entry per frame (the entry indices are the sprite's
// `tpes`). Every change rebuilds textures, entries, box and masks in that
// order; clearing the sprite gives the textures and entries back. A strip
// loaded in the background (sprite_add_ext) is kept without bitmaps: one
// owned texture of the whole image and one owned, trimmed entry per frame;
// what works on bitmaps reads its frames back first (SpriteBuild_EnsureBitmaps).
//
// Invariants:
// - Every frame bitmap is width x height; `tpes` of a sprite with frames
//   here has one owned entry per frame.
// - Sizes from files and scripts are checked before anything is allocated:
//   sides of 1 to kImageMaxSide, a strip never has more frames than columns.
// - A failed load leaves the sprite as it was (pixels are decoded first).
// - Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/image_decode.h"
#include "gfx/texture_page.h"
#include "world/sprites.h"

class SpriteFrames final : public SpriteAttachment {
public:
    SpriteFrames() = default;
    SpriteFrames(const SpriteFrames&) = delete;
    SpriteFrames& operator=(const SpriteFrames&) = delete;
    ~SpriteFrames() override;
    void UnloadTextures();
    void ReleaseEntries();

    std::vector<CBitmap32> bitmaps;
    std::vector<int32_t> textures; // owned texture ids, -1 for none
    std::vector<int32_t> entries;  // owned texture-page entries

private:
    void ForgetOldTable();
    // The page table they were made in: after the table was freed (a new
    // game) they name nothing of this sprite's and are not given back.
    uint32_t generation = Texture_TableGeneration();
};

// The run-time frames of a sprite, or null (data-file frames or none).
SpriteFrames* SpriteBuild_Frames(const CSprite* sprite);

// The file's kind by its first bytes.
enum class SpriteFileKind { kUnknown, kJpeg, kGif, kPng, kRaw };
SpriteFileKind SpriteBuild_Sniff(const uint8_t* data, size_t size);

// Decodes an encoded image (PNG, GIF, JPEG or the raw form) into RGBA rows;
// raw tells the raw form (one frame, taken as it is). Touches no sprite or
// texture: safe on any thread.
bool SpriteBuild_Decode(const uint8_t* data, size_t size, DecodedImage& out, bool* raw);
// The pixel work of filling a sprite from an image, done apart from the
// sprite: the strip's frames (converted for background removal and
// smoothing), each frame's texture pixels, the automatic box over them and,
// for collision kind 1 with background removal, the precise masks. Making it
// touches no sprite or texture (any thread); installing it is the main thread's.
struct SpriteBuildPrepared {
    int32_t width = 0, height = 0; // of a frame
    int32_t collisionKind = 0;
    bool transparent = false, smooth = false;
    std::vector<CBitmap32> bitmaps;
    std::vector<std::vector<uint8_t>> texturePixels;
    float bbox[4] = {};
    std::vector<SpriteMask> masks;
};
// From RGBA rows, or from an encoded image (decoded first; the raw form is
// one frame taken as it is); false (with the strip's failure line where the
// frames do not fit the width) when nothing can be made.
bool SpriteBuild_PrepareFromPixels(const uint8_t* rgba, int32_t width, int32_t height, int32_t frames,
                                   int32_t collisionKind, bool transparent, bool smooth, bool direct,
                                   SpriteBuildPrepared& out);
bool SpriteBuild_PrepareFromData(const uint8_t* data, size_t size, int32_t frames, int32_t collisionKind,
                                 bool transparent, bool smooth, bool direct, SpriteBuildPrepared& out);
// The same from an image SpriteBuild_Decode gave (raw: its raw form); the
// image's pixels are let go of once converted, before the frames are cut
// from them, so that at most two copies of the pixels are held at a time
// (what the filled sprite keeps: its frames and their textures' pixels).
bool SpriteBuild_PrepareFromDecoded(DecodedImage&& image, bool raw, int32_t frames, int32_t collisionKind,
                                    bool transparent, bool smooth, bool direct, SpriteBuildPrepared& out);
// Fills the sprite (name and index kept) with what was prepared, moving its
// pixels in: box mode 0, preload on, the origin given; the frames' textures
// are made resident at once while their pixels fit residentBytes, the rest
// when first drawn.
void SpriteBuild_Install(CSprite* sprite, SpriteBuildPrepared prepared, int32_t xOrigin, int32_t yOrigin,
                         size_t residentBytes);
// Fills the sprite from an encoded image in memory; false (sprite untouched)
// when it cannot be decoded or cut into the frames.
bool SpriteBuild_LoadFromData(CSprite* sprite, const uint8_t* data, size_t size, int32_t frames,
                              int32_t collisionKind, bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin,
                              bool direct);
// The file through the sandbox (save area first, then the game folder).
bool SpriteBuild_LoadFromFile(CSprite* sprite, const char* name, int32_t frames, int32_t collisionKind,
                              bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin, bool direct);
// Fills from RGBA rows cut into a strip of frames (a count below 1 is 1).
bool SpriteBuild_LoadFromPixels(CSprite* sprite, const uint8_t* rgba, int32_t width, int32_t height, int32_t frames,
                                int32_t collisionKind, bool transparent, bool smooth, int32_t xOrigin,
                                int32_t yOrigin, bool direct);
// A one-frame sprite of the image (RGBA rows); name and index kept.
bool SpriteBuild_CreateFromImage(CSprite* sprite, const uint8_t* rgba, int32_t width, int32_t height,
                                 int32_t collisionKind, bool transparent, bool smooth, bool preload, int32_t xOrigin,
                                 int32_t yOrigin, bool direct);
// Fills the sprite (name and index kept) from a strip's one texture and its
// trimmed entries, frames of width x height: transparent and smooth off,
// box mode 0, preload on, collision kind 0, the box the bounds (left, top,
// right, bottom); its instances are marked for a new box.
void SpriteBuild_FillFromStrip(CSprite* sprite, int32_t texture, std::vector<int32_t> entries, int32_t width,
                               int32_t height, int32_t xOrigin, int32_t yOrigin, const float bounds[4]);
// A strip's frames read back into bitmaps, then textures and entries made
// from them as for any frames here; true when the sprite has its bitmaps.
bool SpriteBuild_EnsureBitmaps(CSprite* sprite);
// Appends one frame (stretched to the sprite's size when it has frames).
bool SpriteBuild_AddFrame(CSprite* sprite, const uint8_t* rgba, int32_t width, int32_t height, bool transparent,
                          bool smooth, bool direct);
// Appends every frame of the source (sprite_merge); false with the message
// reported when the destination cannot take them.
bool SpriteBuild_Merge(CSprite* sprite, const CSprite* source);
// Fills the sprite in slot `sprite` with the placeholder image, 64 x 64
// pixels: a filled circle of radius 32 about (32, 32) in the current draw
// colour, transparent around it (precise mask, smoothed, origin 0, 0). The
// index, or -1 when the slot is empty.
int32_t Sprite_MakePlaceholder(int32_t sprite);
// A new sprite (its index) holding the placeholder image.
int32_t Sprite_MakeDefaultAvatar();
// Makes the sprite a copy of a bitmap source (sprite_assign).
void SpriteBuild_Assign(CSprite* sprite, const CSprite* source);
// Assign, then frames of data-file sources read back into bitmaps
// (sprite_duplicate), so that the copy owns its frames.
void SpriteBuild_Duplicate(CSprite* sprite, const CSprite* source);
// One frame's whole image read back from its page, or an invalid bitmap:
// not a bitmap sprite, a frame out of range, no page, a page still loading
// (its load is started, not waited for), a page not in the RGBA8 format
// (reported).
CBitmap32 SpriteBuild_GenerateBitmapDataForFrame(const CSprite* sprite, int32_t frame);
// Reads every frame back from its page into run-time frames; false when a
// frame cannot be read (the sprite unchanged).
bool SpriteBuild_GenerateFrameBitmaps(CSprite* sprite);
// A frame's pixels (run-time frames only), or null.
const CBitmap32* SpriteBuild_FrameBitmap(const CSprite* sprite, int32_t frame);

// The rebuild steps.
void SpriteBuild_RebuildTextures(CSprite* sprite);
void SpriteBuild_RebuildEntries(CSprite* sprite);
void SpriteBuild_ComputeBBox(CSprite* sprite);
void SpriteBuild_BuildPreciseMasks(CSprite* sprite);

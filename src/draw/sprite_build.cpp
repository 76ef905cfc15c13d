// Sprites built at run time; see the header.
#include "draw/sprite_build.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "builtins/sandbox.h"
#include "core/error.h"
#include "draw/draw_state.h"
#include "draw/nine_slice_struct.h"
#include "draw/skeleton_instance.h"
#include "draw/skeleton_sprite.h"
#include "draw/sprite_builtins.h"
#include "draw/vector_sprite.h"
#include "gfx/image_decode.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_page.h"
#include "platform/console.h"
#include "skeleton/skeleton.h"
#include "world/sprites.h"

namespace {

// The height's last byte is at 12, so the pixels start at 13.
constexpr size_t kSpriteBuildRawHeaderBytes = 13;
// The lowest bit of the alpha byte in a pixel word. One less, 0xFFFFFF, is the largest word whose
// alpha is 0, which is why the mask build passes it as its limit.
constexpr uint32_t kSpriteBuildAlphaOpaqueBit = 0x1000000u;

// A CBitmap32 of RGBA rows with the conversion the flags ask for: direct
// keeps the alpha as it is, otherwise alpha comes from background removal.
CBitmap32 SpriteBuildConvert_(const uint8_t* rgba, int32_t width, int32_t height, bool transparent, bool smooth, bool direct)
{
    // Direct wins over transparent: with both set, no background is removed.
    return CBitmap32::FromRGBA(rgba, width, height, direct, !direct && transparent, smooth);
}

// A valid copy of the bitmap at width x height (nearest pixel).
CBitmap32 SpriteBuildSized_(CBitmap32 b, int32_t width, int32_t height)
{
    // The bitmap comes in by value, so resizing never alters the caller's copy.
    if (b.GetWidth() != width || b.GetHeight() != height) b.Resize(width, height);
    return b;
}

// The words are the bitmap's own storage: the pointer holds only while that bitmap lives and keeps
// its size.
const uint32_t* SpriteBuildWords_(const CBitmap32& b) { return reinterpret_cast<const uint32_t*>(b.Bytes()); }

// Finds the sprite's frame store or gives it an empty one. A new store replaces whatever the
// sprite's runtime object was. The reference stays good after the move, since only the owning
// pointer moves.
SpriteFrames& SpriteBuildEnsureFrames_(CSprite* s)
{
    if (SpriteFrames* f = SpriteBuild_Frames(s)) return *f;
    auto frames = std::make_unique<SpriteFrames>();
    SpriteFrames& ref = *frames;
    s->runtime = std::move(frames);
    return ref;
}

// Owned entries, one per frame bitmap, covering each texture whole.
void SpriteBuildBuildEntries_(CSprite* s)
{
    // The old entries go back to the table before new ones are made, so repeated rebuilds do not
    // pile entries up.
    SpriteFrames& f = SpriteBuildEnsureFrames_(s);
    f.ReleaseEntries();
    for (size_t i = 0; i < f.bitmaps.size(); ++i) {
        const int16_t w = int16_t(f.bitmaps[i].GetWidth()), h = int16_t(f.bitmaps[i].GetHeight());
        // A frame without a texture still gets an entry, with texture -1, so entry i always
        // belongs to frame i.
        const int16_t texture = int16_t(i < f.textures.size() ? f.textures[i] : -1);
        f.entries.push_back(TPE_Add(TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, texture}));
    }
    // The sprite's list is a copy of the owned indices and must be refreshed whenever they change,
    // or it would name released entries.
    s->tpes = f.entries;
}

int32_t SpriteBuildTextureOf_(const CBitmap32& b, bool preload)
{
    // A failed creation gives a negative id, which callers store all the same to keep textures
    // lined up with frames.
    const int32_t id = Texture_CreateFromBitmap(&b);
    if (id >= 0 && preload) Texture_Prefetch(id);
    return id;
}

// The rebuild after frames changed: textures, entries, box, masks.
void SpriteBuildRebuild_(CSprite* s)
{
    // The order matters: entries copy the texture ids, and the masks are built against the box.
    SpriteBuild_RebuildTextures(s);
    SpriteBuildBuildEntries_(s);
    SpriteBuild_ComputeBBox(s);
    SpriteBuild_BuildPreciseMasks(s);
}

// Installs bitmaps as the sprite's frames after clearing it; name and index kept.
void SpriteBuildInstall_(CSprite* s, std::vector<CBitmap32> bitmaps, int32_t width, int32_t height)
{
    // The name and index are saved across Clear and put back, so the sprite keeps its identity in
    // the table. Settings and box are not restored; callers set them afterwards.
    const char* name = s->name;
    const int32_t index = s->index;
    s->Clear();
    s->name = name, s->index = index;
    s->width = width, s->height = height;
    s->frameCount = int32_t(bitmaps.size());
    SpriteBuildEnsureFrames_(s).bitmaps = std::move(bitmaps);
}

// The image cut into frames of width / count columns (the rest dropped);
// empty when the count does not fit the width.
std::vector<CBitmap32> SpriteBuildStrip_(const CBitmap32& whole, int32_t count)
{
    std::vector<CBitmap32> out;
    // More frames than columns would make frames of width 0, so that count gives no frames at all.
    if (!whole.Valid() || count < 1 || count > whole.GetWidth()) return out;
    const int32_t w = whole.GetWidth() / count;
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) out.push_back(CBitmap32::CBitmap32Crop(whole, i * w, 0, w, whole.GetHeight()));
    return out;
}

// The box over the frames' pixels whose alpha is not 0, starting from the
// frame's far corner (automatic box mode).
void SpriteBuildOpaqueBox_(const std::vector<CBitmap32>& bitmaps, int32_t width, int32_t height, float box[4])
{
    // The edges are inclusive. In a frame 64 wide the left side starts at 63 and the right at 0;
    // one frame opaque from column 10 to 20 turns that into 10 and 20, and later frames can only
    // widen it.
    box[0] = float(width - 1), box[1] = float(height - 1), box[2] = 0, box[3] = 0;
    for (const CBitmap32& b : bitmaps) {
        float o[4];
        b.GetOpaqueBounds(o);
        box[0] = std::min(box[0], o[0]), box[1] = std::min(box[1], o[1]);
        box[2] = std::max(box[2], o[2]), box[3] = std::max(box[3], o[3]);
    }
}

// The precise masks of frames of width x height (alpha above 0 is solid) on
// a sprite whose size, frame count and box are set.
void SpriteBuildMasksOf_(CSprite* s, const std::vector<CBitmap32>& bitmaps)
{
    // The list has one slot per frame. A missing, invalid or differently sized bitmap leaves its
    // slot null, since reading it with the sprite's width and height would run past its rows.
    std::vector<const uint32_t*> frames(size_t(s->frameCount), nullptr);
    for (size_t i = 0; i < frames.size() && i < bitmaps.size(); ++i)
        if (bitmaps[i].Valid() && bitmaps[i].GetWidth() == s->width && bitmaps[i].GetHeight() == s->height)
            frames[i] = SpriteBuildWords_(bitmaps[i]);
    s->BuildMasksFromPixels(frames.data(), true, 0, kSpriteBuildAlphaOpaqueBit - 1);
}

// The strip's frames of the image, converted as the flags ask; the failure
// line of an image that cannot be cut. A decoded image handed over (source)
// goes once converted, before the frames are cut: never more than two copies
// of the pixels at once. The rest of what a fill needs is made from the
// frames by SpriteBuildPrepareFrames_.
bool SpriteBuildPrepareStrip_(const uint8_t* rgba, int32_t width, int32_t height, int32_t frames, bool transparent,
                              bool smooth, bool direct, SpriteBuildPrepared& out, DecodedImage* source = nullptr)
{
    // Reset first, so a failure never leaves an earlier result behind.
    out = SpriteBuildPrepared{};
    if (!rgba || width < 1 || height < 1 || !Image_SizeAllowed(width, height)) return false;
    if (frames < 1) frames = 1;
    // More frames than columns skips the conversion; the bitmap list stays empty and the failure
    // line below is printed.
    if (frames <= width) {
        CBitmap32 whole = SpriteBuildConvert_(rgba, width, height, transparent, smooth, direct);
        // The pixels given may be the source's own buffer, so nothing may read them after this.
        if (source) source->Clear();
        // A single frame is the whole image and is moved instead of cropped, which saves a copy.
        // An invalid image goes to the strip cutter, which returns no frames for it.
        if (frames == 1 && whole.Valid()) out.bitmaps.push_back(std::move(whole));
        else out.bitmaps = SpriteBuildStrip_(whole, frames);
    }
    if (out.bitmaps.empty()) {
        g_DebugConsole.Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    // The same division as in the cutter, so the recorded width is that of each frame bitmap.
    out.width = width / frames, out.height = height;
    out.transparent = transparent, out.smooth = smooth;
    return true;
}

// The frames' texture pixels, box (automatic mode) and precise masks (when
// the collision kind asks for them).
void SpriteBuildPrepareFrames_(SpriteBuildPrepared& p, int32_t collisionKind)
{
    p.collisionKind = collisionKind;
    // Textures get their own copy of the bytes: creating one consumes its buffer, while the
    // bitmaps stay with the sprite for later frame changes, masks and readers.
    p.texturePixels.reserve(p.bitmaps.size());
    for (const CBitmap32& b : p.bitmaps)
        p.texturePixels.emplace_back(b.Bytes(), b.Bytes() + size_t(b.GetWidth()) * size_t(b.GetHeight()) * 4);
    SpriteBuildOpaqueBox_(p.bitmaps, p.width, p.height, p.bbox);
    // Precise masks need both collision kind 1 and transparency, the same test that
    // SpriteBuild_BuildPreciseMasks makes.
    if (collisionKind != 1 || !p.transparent) return;
    // A local sprite stands in for the real one, so the mask code can run before any sprite has
    // been changed; the finished masks are then moved out of it.
    CSprite masks; // apart from the table: nothing else sees it
    masks.width = p.width, masks.height = p.height, masks.frameCount = int32_t(p.bitmaps.size());
    std::copy(p.bbox, p.bbox + 4, masks.bbox);
    SpriteBuildMasksOf_(&masks, p.bitmaps);
    p.masks = std::move(masks.masks);
}

// Must follow the install step, whose Clear comes before these values are set. Box mode 0 is the
// automatic one, where the box follows the visible pixels.
void SpriteBuildSettings_(CSprite* s, int32_t collisionKind, bool transparent, bool smooth, bool preload, int32_t xOrigin,
              int32_t yOrigin)
{
    s->bboxMode = 0;
    s->collisionKind = collisionKind;
    s->transparent = transparent, s->smooth = smooth, s->preload = preload;
    s->xOrigin = xOrigin, s->yOrigin = yOrigin;
}

// The raw form: 13 header bytes (width and height as 24-bit numbers at 7
// and 10), then width x height RGBA pixels, all of them in the file.
bool SpriteBuildDecodeRaw_(const uint8_t* data, size_t size, DecodedImage& out)
{
    // Checked before any header byte is read, and it also keeps the subtraction below from
    // wrapping.
    if (size < kSpriteBuildRawHeaderBytes) return false;
    // Low byte first: bytes 0x40, 0x01, 0x00 give 64 + 256 = 320.
    const int32_t w = int32_t(data[7] | data[8] << 8 | data[9] << 16);
    const int32_t h = int32_t(data[10] | data[11] << 8 | data[12] << 16);
    if (w < 1 || h < 1 || !Image_SizeAllowed(w, h)) return false;
    // Computed in 64 bits, so a large width times height cannot overflow before it is compared
    // with the data's size. Bytes after the last pixel are ignored.
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4u;
    if (uint64_t(size) - kSpriteBuildRawHeaderBytes < bytes) return false;
    out.pixels.assign(data + kSpriteBuildRawHeaderBytes, data + kSpriteBuildRawHeaderBytes + bytes);
    out.width = w, out.height = h;
    return true;
}

} // namespace

// The store owns its textures and table entries, so dropping a sprite's runtime object gives both
// back.
SpriteFrames::~SpriteFrames()
{
    UnloadTextures();
    ReleaseEntries();
}

// Ids and entries mean something only in the texture table they came from. Once the table's
// generation has changed they are dropped without being released, because the same numbers may now
// belong to something else.
void SpriteFrames::ForgetOldTable()
{
    if (generation == Texture_TableGeneration()) return;
    textures.clear();
    entries.clear();
    generation = Texture_TableGeneration();
}

void SpriteFrames::UnloadTextures()
{
    ForgetOldTable();
    // Frames whose texture could not be made hold a negative id and are passed over.
    for (int32_t& id : textures)
        if (id >= 0) Texture_Unload(id), id = -1;
    textures.clear();
}

// The sprite's own list still holds these indices afterwards, so a caller that keeps the sprite
// has to refill it.
void SpriteFrames::ReleaseEntries()
{
    ForgetOldTable();
    for (int32_t e : entries) TPE_Release(e);
    entries.clear();
}

// Null for a null sprite, for one without a runtime object and for one whose runtime object is of
// another type. The other functions use this as the test for whether a sprite owns its frames.
SpriteFrames* SpriteBuild_Frames(const CSprite* s)
{
    return s ? dynamic_cast<SpriteFrames*>(s->runtime.get()) : nullptr;
}

// Judges by the leading bytes alone, never by a file name. Fewer than 4 bytes is unknown, so each
// test below can read its bytes.
SpriteFileKind SpriteBuild_Sniff(const uint8_t* d, size_t size)
{
    if (!d || size < 4) return SpriteFileKind::kUnknown;
    if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return SpriteFileKind::kJpeg;
    // Four characters cover both GIF87a and GIF89a.
    if (std::memcmp(d, "GIF8", 4) == 0) return SpriteFileKind::kGif;
    if (d[0] == 0x89 && std::memcmp(d + 1, "PNG", 3) == 0) return SpriteFileKind::kPng;
    if (d[0] == 0x13 && d[1] == 0xAB && d[2] == 0xA1 && d[3] == 0x5C) return SpriteFileKind::kRaw;
    return SpriteFileKind::kUnknown;
}

bool SpriteBuild_Decode(const uint8_t* data, size_t size, DecodedImage& image, bool* raw)
{
    // The raw flag is set from the kind before decoding, so it is written even when the decode
    // fails.
    const SpriteFileKind kind = SpriteBuild_Sniff(data, size);
    *raw = kind == SpriteFileKind::kRaw;
    switch (kind) {
    case SpriteFileKind::kJpeg: return ReadJPEG(data, size, image);
    case SpriteFileKind::kGif: return ReadGIF(data, size, image, false);
    case SpriteFileKind::kPng: return PNG_Decode(data, size, image);
    case SpriteFileKind::kRaw: return SpriteBuildDecodeRaw_(data, size, image);
    case SpriteFileKind::kUnknown: return false;
    }
    // Reached only by a value outside the enumeration.
    return false;
}

bool SpriteBuild_PrepareFromPixels(const uint8_t* rgba, int32_t width, int32_t height, int32_t frames,
                                   int32_t collisionKind, bool transparent, bool smooth, bool direct,
                                   SpriteBuildPrepared& out)
{
    // No source image is passed: these pixels belong to the caller and are left alone.
    if (!SpriteBuildPrepareStrip_(rgba, width, height, frames, transparent, smooth, direct, out)) return false;
    SpriteBuildPrepareFrames_(out, collisionKind);
    return true;
}

bool SpriteBuild_PrepareFromData(const uint8_t* data, size_t size, int32_t frames, int32_t collisionKind,
                                 bool transparent, bool smooth, bool direct, SpriteBuildPrepared& out)
{
    out = SpriteBuildPrepared{};
    DecodedImage image;
    bool raw = false;
    if (!SpriteBuild_Decode(data, size, image, &raw)) return false;
    // The image is moved on, so its pixels can be freed as soon as they are converted.
    return SpriteBuild_PrepareFromDecoded(std::move(image), raw, frames, collisionKind, transparent, smooth, direct,
                                          out);
}

bool SpriteBuild_PrepareFromDecoded(DecodedImage&& image, bool raw, int32_t frames, int32_t collisionKind,
                                    bool transparent, bool smooth, bool direct, SpriteBuildPrepared& out)
{
    out = SpriteBuildPrepared{};
    // The raw form is one frame of pixels taken as they are.
    if (raw) frames = 1, direct = true;
    // Width and height go by value, so they survive the image being cleared inside the call; the
    // pixel pointer does not and is not used again.
    const bool cut = SpriteBuildPrepareStrip_(image.pixels.data(), image.width, image.height, frames, transparent,
                                              smooth, direct, out, &image);
    // Covers the paths that return before the conversion, where the image still holds its pixels.
    image.Clear();
    if (!cut) return false;
    SpriteBuildPrepareFrames_(out, collisionKind);
    return true;
}

// Turns prepared frames into the sprite's content. Everything that can refuse an image happened
// while preparing, so this step has no failure result. The loaders below pass SIZE_MAX as the
// share, which preloads each texture that was created.
void SpriteBuild_Install(CSprite* s, SpriteBuildPrepared prepared, int32_t xOrigin, int32_t yOrigin,
                         size_t residentBytes)
{
    // Comes first because it clears the sprite; settings, textures, box and masks are then laid on
    // top.
    SpriteBuildInstall_(s, std::move(prepared.bitmaps), prepared.width, prepared.height);
    SpriteBuildSettings_(s, prepared.collisionKind, prepared.transparent, prepared.smooth, true, xOrigin, yOrigin);
    SpriteFrames& f = SpriteBuildEnsureFrames_(s);
    size_t resident = 0;
    for (std::vector<uint8_t>& pixels : prepared.texturePixels) {
        // Taken before the move empties the buffer.
        const size_t bytes = pixels.size();
        const int32_t id = Texture_CreateFromPixels(prepared.width, prepared.height, std::move(pixels));
        // Preloaded: made on the device at once while the share lasts, the rest when first drawn.
        if (id >= 0 && bytes <= residentBytes - resident) {
            Texture_Prefetch(id);
            resident += bytes;
        }
        // Pushed even when creation failed, so texture i stays with frame i when the entries are
        // built next.
        f.textures.push_back(id);
    }
    SpriteBuildBuildEntries_(s);
    s->ComputeRadius();
    // The prepared box is used as it is, which saves scanning the pixels again on this thread.
    std::copy(prepared.bbox, prepared.bbox + 4, s->bbox);
    // Without prepared masks the sprite's mask fields are left as the clear made them.
    if (!prepared.masks.empty()) {
        s->masks = std::move(prepared.masks);
        s->maskCount = int32_t(s->masks.size());
        s->masksBuilt = true;
    }
}

bool SpriteBuild_LoadFromData(CSprite* s, const uint8_t* data, size_t size, int32_t frames, int32_t collisionKind,
                              bool transparent, bool smooth, int32_t xOrigin, int32_t yOrigin, bool direct)
{
    SpriteBuildPrepared prepared;
    // All decoding is done before the sprite is touched, so damaged data leaves the old sprite in
    // place.
    if (!s || !SpriteBuild_PrepareFromData(data, size, frames, collisionKind, transparent, smooth, direct, prepared))
        return false;
    SpriteBuild_Install(s, std::move(prepared), xOrigin, yOrigin, SIZE_MAX);
    return true;
}

bool SpriteBuild_LoadFromFile(CSprite* s, const char* name, int32_t frames, int32_t collisionKind, bool transparent,
                              bool smooth, int32_t xOrigin, int32_t yOrigin, bool direct)
{
    SandboxBlock bytes;
    size_t size = 0;
    // A file that cannot be read ends here, before the sprite changes. The block owns the bytes
    // and must live until the decode below returns.
    if (!s || !name || !LoadSave_ReadFromEither(name, bytes, &size)) return false;
    return SpriteBuild_LoadFromData(s, static_cast<const uint8_t*>(bytes.get()), size, frames, collisionKind,
                                    transparent, smooth, xOrigin, yOrigin, direct);
}

bool SpriteBuild_LoadFromPixels(CSprite* s, const uint8_t* rgba, int32_t width, int32_t height, int32_t frames,
                                int32_t collisionKind, bool transparent, bool smooth, int32_t xOrigin,
                                int32_t yOrigin, bool direct)
{
    SpriteBuildPrepared prepared;
    // As with encoded data, a refusal comes before the install and the sprite keeps its old
    // frames.
    if (!s || !SpriteBuild_PrepareFromPixels(rgba, width, height, frames, collisionKind, transparent, smooth, direct,
                                             prepared))
        return false;
    SpriteBuild_Install(s, std::move(prepared), xOrigin, yOrigin, SIZE_MAX);
    return true;
}

bool SpriteBuild_CreateFromImage(CSprite* s, const uint8_t* rgba, int32_t width, int32_t height,
                                 int32_t collisionKind, bool transparent, bool smooth, bool preload, int32_t xOrigin,
                                 int32_t yOrigin, bool direct)
{
    // Checked before the install, which clears the sprite and cannot be undone.
    if (!s || !rgba || width < 1 || height < 1 || !Image_SizeAllowed(width, height)) return false;
    std::vector<CBitmap32> one;
    one.push_back(SpriteBuildConvert_(rgba, width, height, transparent, smooth, direct));
    SpriteBuildInstall_(s, std::move(one), width, height);
    SpriteBuildSettings_(s, collisionKind, transparent, smooth, preload, xOrigin, yOrigin);
    // Takes the general rebuild instead of the prepared path, so the preload setting made just
    // above decides whether the texture is prefetched.
    SpriteBuildRebuild_(s);
    return true;
}

// Makes a sprite whose frames all lie on one texture and which holds no bitmaps. It takes over
// both the texture and the entries. Functions that need pixels read them back later, for instance
// through SpriteBuild_EnsureBitmaps.
void SpriteBuild_FillFromStrip(CSprite* s, int32_t texture, std::vector<int32_t> entries, int32_t width,
                               int32_t height, int32_t xOrigin, int32_t yOrigin, const float bounds[4])
{
    // Installing no bitmaps sets the frame count to 0, so the real count has to be set from the
    // entries afterwards.
    SpriteBuildInstall_(s, {}, width, height);
    SpriteFrames& f = SpriteBuildEnsureFrames_(s);
    s->frameCount = int32_t(entries.size());
    f.textures = {texture};
    f.entries = std::move(entries);
    s->tpes = f.entries;
    SpriteBuildSettings_(s, 0, false, false, true, xOrigin, yOrigin);
    s->ComputeRadius();
    // The bounds were found while the strip was cut; computing them here would need the pixels
    // read back from the texture.
    std::copy(bounds, bounds + 4, s->bbox);
    // Instances may already be using this slot, and their size and box have just changed.
    Sprite_MarkInstancesDirty(s->index);
}

bool SpriteBuild_EnsureBitmaps(CSprite* s)
{
    SpriteFrames* f = SpriteBuild_Frames(s);
    // True at once when there is nothing to read back: no frames yet, or one bitmap for each.
    // False when the sprite owns no frame store, as with a data-file sprite.
    if (!f || s->frameCount <= 0 || f->bitmaps.size() == size_t(s->frameCount)) return f != nullptr;
    if (!SpriteBuild_GenerateFrameBitmaps(s)) return false;
    // A strip filled with 8 frames on one texture ends up with 8 textures. The shared one is
    // unloaded here, which is possible only because its pixels were read just before.
    SpriteBuild_RebuildTextures(s);
    SpriteBuildBuildEntries_(s);
    return true;
}

bool SpriteBuild_AddFrame(CSprite* s, const uint8_t* rgba, int32_t width, int32_t height, bool transparent,
                          bool smooth, bool direct)
{
    // A strip's existing frames must become bitmaps first, since the textures and entries below
    // are kept one per bitmap.
    SpriteBuild_EnsureBitmaps(s);
    SpriteFrames* f = SpriteBuild_Frames(s);
    if (!f || !rgba || width < 1 || height < 1 || !Image_SizeAllowed(width, height)) return false;
    // The first frame decides the sprite's size. Later ones are resized to it: a 32x32 image added
    // to a 64x64 sprite becomes 64x64.
    if (s->frameCount == 0) s->width = width, s->height = height;
    f->bitmaps.push_back(SpriteBuildSized_(SpriteBuildConvert_(rgba, width, height, transparent, smooth, direct), s->width, s->height));
    s->frameCount = int32_t(f->bitmaps.size());
    // Only the new frame needs a texture; the earlier ones keep theirs.
    const int32_t texture = SpriteBuildTextureOf_(f->bitmaps.back(), s->preload);
    // Pads with -1 up to the new frame's slot in case textures were missing, so the id pushed next
    // lands at the frame's own index.
    f->textures.resize(f->bitmaps.size() - 1, -1);
    f->textures.push_back(texture);
    SpriteBuildBuildEntries_(s);
    if (s->bboxMode != 0) {
        SpriteBuild_ComputeBBox(s);
    } else {
        // The new frame's opaque bounds merged into the box (also the first frame's).
        float b[4];
        f->bitmaps.back().GetOpaqueBounds(b);
        // The box can only grow: an old left and right of 4 and 20 joined with 2 and 12 give 2 and
        // 20. Earlier frames need no new scan.
        s->bbox[0] = std::min(s->bbox[0], b[0]), s->bbox[1] = std::min(s->bbox[1], b[1]);
        s->bbox[2] = std::max(s->bbox[2], b[2]), s->bbox[3] = std::max(s->bbox[3], b[3]);
        s->ComputeRadius();
    }
    // Masks follow the box, which they are built against.
    SpriteBuild_BuildPreciseMasks(s);
    return true;
}

bool SpriteBuild_Merge(CSprite* s, const CSprite* source)
{
    if (!s || !source) return false;
    // A data-file sprite without frames of its own is refused, since merging would have to replace
    // entries it does not own.
    if (s->fromGameData && !SpriteBuild_Frames(s)) {
        Runtime_ReportError(
            "sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
        return false;
    }
    // An empty destination takes the source's size; otherwise the source's frames are resized to
    // the destination's.
    if (s->frameCount == 0) s->width = source->width, s->height = source->height;
    SpriteBuild_EnsureBitmaps(s);
    // Frames are merged as pixels: the destination reads its own back first
    // when it has none, and the source's frames are read back when needed,
    // so every merged frame has its own entry.
    if (!SpriteBuild_Frames(s) && s->frameCount > 0 && !SpriteBuild_GenerateFrameBitmaps(s)) {
        g_DebugConsole.Output("sprite_merge(): the destination's frames cannot be read\n");
        return false;
    }
    // The frames are gathered apart from the destination's list, so a sprite can be merged with
    // itself: 3 frames become 6 and the list is not read while it grows.
    std::vector<CBitmap32> added;
    const SpriteFrames* sf = SpriteBuild_Frames(source);
    for (int32_t j = 0; j < source->frameCount; ++j) {
        // The source's bitmaps are copied when it has one for each frame. This holds for all
        // frames or for none, so the loop never mixes the two ways.
        if (sf && sf->bitmaps.size() == size_t(source->frameCount)) {
            added.push_back(SpriteBuildSized_(sf->bitmaps[size_t(j)], s->width, s->height));
            continue;
        }
        // The readback writes bitmaps into the sprite it is given and clears its entry list, so it
        // runs on a temporary that borrows the source's size and entries. The source stays as it
        // was.
        CSprite probe;
        probe.width = source->width, probe.height = source->height, probe.frameCount = source->frameCount;
        probe.tpes = source->tpes;
        if (!SpriteBuild_GenerateFrameBitmaps(&probe)) {
            g_DebugConsole.Output("sprite_merge(): the source's frames cannot be read\n");
            return false;
        }
        // One readback yields every frame, so the first pass takes them all and leaves the outer
        // loop.
        for (int32_t k = j; k < source->frameCount; ++k)
            added.push_back(SpriteBuildSized_(SpriteBuild_Frames(&probe)->bitmaps[size_t(k)], s->width, s->height));
        probe.tpes.clear(); // shared, not owned
        break;
    }
    SpriteFrames& f = SpriteBuildEnsureFrames_(s);
    for (CBitmap32& b : added) f.bitmaps.push_back(std::move(b));
    s->frameCount = int32_t(f.bitmaps.size());
    // Textures are remade for old and new frames alike, then the entries that name them, then the
    // box, then the masks.
    SpriteBuild_RebuildTextures(s);
    SpriteBuildBuildEntries_(s);
    SpriteBuild_ComputeBBox(s);
    SpriteBuild_BuildPreciseMasks(s);
    return true;
}

void SpriteBuild_Assign(CSprite* s, const CSprite* src)
{
    // Only bitmap sprites (kind 0) are copied. Assigning a sprite to itself must stop here,
    // because the clear below would destroy the source.
    if (!s || !src || src->kind != 0 || s == src) return;
    const char* name = s->name;
    const int32_t index = s->index;
    s->Clear();
    s->name = name, s->index = index;
    s->width = src->width, s->height = src->height;
    // The box is copied rather than computed, and it has to be in place before the masks are built
    // further down.
    std::copy(src->bbox, src->bbox + 4, s->bbox);
    s->transparent = src->transparent, s->smooth = src->smooth, s->preload = src->preload;
    s->bboxMode = src->bboxMode, s->collisionKind = src->collisionKind;
    s->xOrigin = src->xOrigin, s->yOrigin = src->yOrigin;
    s->frameCount = src->frameCount, s->radius = src->radius;
    s->nineSlice = src->nineSlice;
    // A source with a settings struct gives the copy a struct of its own.
    if (NineSlice_StructOf(const_cast<CSprite*>(src), false)) NineSlice_StructOf(s, true);
    if (const SpriteFrames* f = SpriteBuild_Frames(src)) {
        // A strip without bitmaps: its frames read back through its entries.
        if (f->bitmaps.size() == size_t(src->frameCount)) SpriteBuildEnsureFrames_(s).bitmaps = f->bitmaps;
        else if (s->tpes = src->tpes; !SpriteBuild_GenerateFrameBitmaps(s)) s->tpes.clear();
        // The copy makes its own textures and entries from the bitmaps, so either sprite can be
        // freed or changed without touching the other.
        SpriteBuild_RebuildTextures(s);
        SpriteBuildBuildEntries_(s);
        SpriteBuild_BuildPreciseMasks(s);
        return;
    }
    // A data-file source: its entries are shared, not owned, and so are its masks.
    s->tpes = src->tpes;
    // Only the pointer and the count are taken, so the stored masks must outlive the copy.
    s->storedMasks = src->storedMasks, s->storedMaskCount = src->storedMaskCount;
    s->separateMasks = src->separateMasks;
}

void SpriteBuild_Duplicate(CSprite* s, const CSprite* src)
{
    SpriteBuild_Assign(s, src);
    // A source with its own frames was already copied in full by the assign. What remains is a
    // copy that shares a data-file sprite's entries.
    if (!s || SpriteBuild_Frames(s) || s->frameCount <= 0) return;
    // On failure the copy stays as the assign left it, still drawing through the shared entries.
    if (!SpriteBuild_GenerateFrameBitmaps(s)) return;
    // The pixels now belong to the copy, so it lets go of the data file's masks before building
    // its own from them.
    s->storedMasks = nullptr, s->storedMaskCount = 0;
    SpriteBuild_RebuildTextures(s);
    SpriteBuildBuildEntries_(s);
    SpriteBuild_BuildPreciseMasks(s);
}

// Rebuilds one full frame from its trimmed image on a texture page. Each failure returns an
// invalid bitmap, which callers test with Valid(): a frame out of range, no usable entry, a page
// not loaded yet, a format other than RGBA8 or a short readback.
CBitmap32 SpriteBuild_GenerateBitmapDataForFrame(const CSprite* s, int32_t frame)
{
    if (!s || s->kind != 0 || frame < 0 || frame >= s->frameCount || !Image_SizeAllowed(s->width, s->height))
        return CBitmap32();
    const TexturePageEntry* e = TPE_Get(s->GetFrameTPE(frame));
    if (!e || e->width < 1 || e->height < 1 || e->cropWidth < 1 || e->cropHeight < 1) return CBitmap32();
    // Not waited for: a page still loading lends a stand-in, which gives no frame.
    const TexturePage* loaded = Texture_Fetch(e->texture, false, true, false, false);
    GRTexture* native = loaded && !loaded->borrowed ? loaded->texture : nullptr;
    if (!native) return CBitmap32();
    if (native->kind != kSurfaceRGBA8) {
        Runtime_ReportError("GenerateBitmapDataForFrame() - can't use texture with format %s, must be %s",
                            GR_Surface_FormatName(native->kind), GR_Surface_FormatName(kSurfaceRGBA8));
        return CBitmap32();
    }
    GR_Texture_EnsureCreated(native); // a texture made from encoded data is decoded when first made
    const std::vector<uint8_t> page = Texture_ReadbackRect(native, e->x, e->y, e->width, e->height);
    // A readback that did not deliver every pixel has a different size and would be read past its
    // end below.
    if (page.size() != size_t(e->width) * size_t(e->height) * 4) return CBitmap32();
    // The stored size can differ from the size the image takes up in the frame: an image stored as
    // 64x64 with a crop of 128x128 is doubled here.
    const CBitmap32 part = SpriteBuildSized_(CBitmap32::FromRGBA(page.data(), e->width, e->height, true, false, false),
                                             e->cropWidth, e->cropHeight);
    // The frame: clear, with the stored image at its place.
    std::vector<uint32_t> pixels(size_t(s->width) * size_t(s->height), 0);
    for (int32_t y = 0; y < e->cropHeight; ++y)
        for (int32_t x = 0; x < e->cropWidth; ++x) {
            const int32_t fx = e->xOffset + x, fy = e->yOffset + y;
            // Parts of the image that fall outside the frame are cut off, which keeps the index
            // inside the buffer. With offset 10, 5 the image's first pixel lands at row 5, column
            // 10.
            if (fx >= 0 && fy >= 0 && fx < s->width && fy < s->height)
                pixels[size_t(fy) * size_t(s->width) + size_t(fx)] = part.Pixel(x, y);
        }
    // Direct conversion keeps the alpha that was read back, so no background is removed a second
    // time.
    return CBitmap32::FromRGBA(reinterpret_cast<const uint8_t*>(pixels.data()), s->width, s->height, true, false,
                               false);
}

// All or nothing: the frames collect in a local list, and one that cannot be read leaves the
// sprite unchanged. After success the entry list is empty, so a sprite that is to be drawn needs
// SpriteBuild_RebuildTextures and then its entries rebuilt.
bool SpriteBuild_GenerateFrameBitmaps(CSprite* s)
{
    if (!s || s->kind != 0 || s->frameCount <= 0 || !Image_SizeAllowed(s->width, s->height)) return false;
    std::vector<CBitmap32> out;
    for (int32_t i = 0; i < s->frameCount; ++i) {
        CBitmap32 frame = SpriteBuild_GenerateBitmapDataForFrame(s, i);
        if (!frame.Valid()) return false;
        out.push_back(std::move(frame));
    }
    // The data-file entries stay the data file's; only the frames become the sprite's.
    s->tpes.clear();
    SpriteBuildEnsureFrames_(s).bitmaps = std::move(out);
    return true;
}

// The pointer leads into the sprite's own list and holds only until its frames change. A strip
// that was filled without bitmaps gives null.
const CBitmap32* SpriteBuild_FrameBitmap(const CSprite* s, int32_t frame)
{
    const SpriteFrames* f = SpriteBuild_Frames(s);
    if (!f || s->kind != 0 || frame < 0 || frame >= s->frameCount || size_t(frame) >= f->bitmaps.size()) return nullptr;
    return f->bitmaps[size_t(frame)].Valid() ? &f->bitmaps[size_t(frame)] : nullptr;
}

void SpriteBuild_RebuildTextures(CSprite* s)
{
    SpriteFrames* f = SpriteBuild_Frames(s);
    if (!f) return;
    // The existing entries name the old textures from here on, so the entries have to be rebuilt
    // after this function.
    f->UnloadTextures();
    for (const CBitmap32& b : f->bitmaps) f->textures.push_back(SpriteBuildTextureOf_(b, s->preload));
}

// Sprites without a frame store are left alone, because their entries are not theirs to release.
void SpriteBuild_RebuildEntries(CSprite* s)
{
    if (SpriteBuild_Frames(s)) SpriteBuildBuildEntries_(s);
}

// Box mode 2 keeps the box as it is, mode 1 takes the whole frame and mode 0 fits the visible
// pixels. The steps run from general to specific, each overwriting the last. The radius is
// refreshed in every mode.
void SpriteBuild_ComputeBBox(CSprite* s)
{
    if (!s) return;
    s->ComputeRadius();
    if (s->bboxMode == 2) return;
    if (!s->transparent || s->bboxMode == 1) {
        float box[4];
        if (s->kind == 2 && SkeletonInstance_SetupBounds(SkeletonSprite_Of(s), box)) {
            // The kit's y grows upwards unless the skeleton drawing turned y-down on.
            if (!spBone_isYDown()) box[1] = -box[1], box[3] = -box[3];
            std::copy(box, box + 4, s->bbox);
        } else {
            // Inclusive edges: a 64x32 frame gives 0, 0, 63, 31. For an opaque bitmap sprite in
            // mode 0 this is only the fallback, replaced below once pixels are found.
            s->bbox[0] = 0, s->bbox[1] = 0, s->bbox[2] = float(s->width - 1), s->bbox[3] = float(s->height - 1);
        }
    }
    if (s->frameCount == 0) s->bbox[0] = s->bbox[1] = s->bbox[2] = s->bbox[3] = 0;
    // Vector sprites take their header's bounds.
    if (s->kind == 1 || s->kind == 3) {
        float box[4];
        if (VectorSprite_HeaderBox(s, box)) std::copy(box, box + 4, s->bbox);
        return;
    }
    // Past this point only bitmap sprites in automatic mode remain, whether transparent or not.
    if (s->bboxMode != 0 || s->kind != 0) return;
    const SpriteFrames* f = SpriteBuild_Frames(s);
    if (f && !f->bitmaps.empty()) return SpriteBuildOpaqueBox_(f->bitmaps, s->width, s->height, s->bbox);
    // Frames without pixels here (data-file pages, a strip's one texture) are
    // read back for the box alone, up to the first that cannot be.
    std::vector<CBitmap32> read;
    for (int32_t i = 0; i < s->frameCount; ++i) {
        CBitmap32 b = SpriteBuild_GenerateBitmapDataForFrame(s, i);
        if (!b.Valid()) break;
        read.push_back(std::move(b));
    }
    // When no frame could be read, the box set before this point stays.
    if (!read.empty()) SpriteBuildOpaqueBox_(read, s->width, s->height, s->bbox);
}

void SpriteBuild_BuildPreciseMasks(CSprite* s)
{
    if (!s) return;
    // Old masks go before the checks, so a sprite that no longer qualifies does not keep masks of
    // its former frames.
    s->FreeMasks();
    const SpriteFrames* f = SpriteBuild_Frames(s);
    if (s->collisionKind != 1 || !s->transparent || s->frameCount == 0 || s->kind != 0 || !f || f->bitmaps.empty())
        return;
    // Relies on size, frame count and box being current, which is why callers build the masks
    // last.
    SpriteBuildMasksOf_(s, f->bitmaps);
}

int32_t Sprite_MakePlaceholder(int32_t sprite)
{
    CSprite* s = Sprite_FromIndex(sprite);
    if (!s) return -1;
    constexpr int32_t kSide = 64;
    constexpr float kRadius = 32.0f;
    const uint32_t colour = Draw_GetColour(); // 0xBBGGRR
    // Starts as all zeros, so pixels outside the disc need no writing.
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide * kSide) * 4, 0);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            // Measured from the pixel's centre. Pixel 0, 0 lies 31.5 away on each axis, and 992.25
            // twice is 1984.5, above 1024, so the corner stays out; pixel 31, 0 gives 992.5 and is
            // in.
            const float dx = static_cast<float>(x) + 0.5f - kRadius, dy = static_cast<float>(y) + 0.5f - kRadius;
            if (dx * dx + dy * dy > kRadius * kRadius) continue;
            uint8_t* p = &rgba[static_cast<size_t>(y * kSide + x) * 4];
            // The colour has red in its low byte while the pixels are stored red first, so the
            // bytes go out lowest first.
            p[0] = static_cast<uint8_t>(colour & 0xFF);
            p[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
            p[2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
            p[3] = 0xFF;
        }
    return SpriteBuild_CreateFromImage(s, rgba.data(), kSide, kSide, 1, true, true, false, 0, 0, false) ? sprite : -1;
}

// The disc takes the draw colour current at this call; changing the colour later does not alter
// the sprite.
int32_t Sprite_MakeDefaultAvatar()
{
    const int32_t index = Sprite_AddEmpty();
    Sprite_MakePlaceholder(index);
    return index;
}

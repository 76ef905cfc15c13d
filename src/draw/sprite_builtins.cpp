// The sprite resource builtins; see the header.
#include "draw/sprite_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "builtins/argpad.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "draw/font_builtins.h"
#include "draw/nine_slice_struct.h"
#include "draw/sprite_add_async.h"
#include "draw/skeleton_load_async.h"
#include "draw/skeleton_sprite.h"
#include "draw/sprite_build.h"
#include "draw/sprite_download.h"
#include "draw/vector_sprite.h"
#include "gfx/image_decode.h"
#include "gfx/image_request.h"
#include "gfx/readback.h"
#include "gfx/surface.h"
#include "gfx/surface_table.h"
#include "gfx/texture.h"
#include "gfx/texture_group.h"
#include "gfx/texture_page.h"
#include "world/sequence_service.h"
#include "gfx/vertex_batch.h"
#include "core/array.h"
#include "platform/console.h"
#include "builtins/ds_map.h"
#include "builtins/sandbox.h"
#include "runner/async_events.h"
#include "runner/event.h"
#include "runner/startup.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_list.h"
#include "world/sprites.h"

namespace sprite_resource_builtins {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

void Real(RValue& result, double d) { RValue_AssignReal(&result, d); }

void SpriteRef(RValue& result, int32_t index)
{
    RValue_FreeIfRef(&result);
    result.flags = 0;
    RValue_InitRefTag(&result, REFKIND_SPRITE, index);
}

// The sprite argument, checked (an invalid reference is reported).
CSprite* Checked(const RValue* args, int i)
{
    return Sprite_FromIndex(Arg_GetRefChecked(args, i, REFKIND_SPRITE, &Sprite_Exists, false));
}
// The sprite argument without the range check (type errors only).
CSprite* Unchecked(const RValue* args, int i)
{
    return Sprite_FromIndex(Arg_GetRefChecked(args, i, REFKIND_SPRITE, nullptr, true));
}

bool IsVector(const CSprite* s) { return s->kind == 1 || s->kind == 3; }
bool IsSkeleton(const CSprite* s) { return s->kind == 2; }
bool Flag(const RValue* args, int i) { return Arg_GetInt32(args, i) > 0; }

// ---- queries ----

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    Real(result, Sprite_Exists(Arg_GetRefIndex(a.get(), 0, REFKIND_SPRITE, true)) ? 1 : 0);
}

void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t index = Arg_GetRefChecked(a.get(), 0, REFKIND_SPRITE, nullptr, true);
    RValue_FreeIfRef(&result);
    RValue_InitString(&result, Sprite_GetName(index));
}

// One number of the sprite (-1 when it does not exist); Check selects the
// checked reader.
template <bool Check, double (*Field)(const CSprite*)>
void F_SpriteQuery(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const CSprite* s = Check ? Checked(a.get(), 0) : Unchecked(a.get(), 0);
    Real(result, s ? Field(s) : -1);
}
double FrameCount(const CSprite* s) { return s->frameCount; }
double Width(const CSprite* s) { return s->width; }
double Height(const CSprite* s) { return s->height; }
double XOrigin(const CSprite* s) { return s->xOrigin; }
double YOrigin(const CSprite* s) { return s->yOrigin; }
double BBoxMode(const CSprite* s) { return s->bboxMode; }
double BBoxLeft(const CSprite* s) { return s->bbox[0]; }
double BBoxTop(const CSprite* s) { return s->bbox[1]; }
double BBoxRight(const CSprite* s) { return s->bbox[2]; }
double BBoxBottom(const CSprite* s) { return s->bbox[3]; }

// sprite_get_speed (the speed) and sprite_get_speed_type (its type).
template <bool Type>
void F_SpriteGetSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t index = Arg_GetRefChecked(a.get(), 0, REFKIND_SPRITE, &Sprite_Exists, false);
    const CSprite* s = Sprite_FromIndex(index);
    if (!s) {
        g_DebugConsole.Output("Sprite id %d not found\n", index);
        return Real(result, -1);
    }
    // A sprite built on a sequence plays at the sequence's speed.
    float speed = s->playbackSpeed;
    int32_t type = s->playbackSpeedType;
    if (s->sequence) {
        const SpriteSequenceInfo played = SequenceService_Get().spriteSequenceInfo(s->sequence);
        speed = played.playbackSpeed;
        type = played.playbackSpeedType;
    }
    Real(result, Type ? double(type) : double(speed));
}

void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    const int32_t index = Arg_GetRefChecked(a.get(), 0, REFKIND_SPRITE, &Sprite_Exists, false);
    CSprite* s = Sprite_FromIndex(index);
    if (!s) return g_DebugConsole.Output("Sprite id %d not found\n", index);
    s->playbackSpeed = Arg_GetFloat(a.get(), 1);
    s->playbackSpeedType = Arg_GetInt32(a.get(), 2);
    if (s->sequence) SequenceService_Get().setSpriteSequenceSpeed(s->sequence, s->playbackSpeed, s->playbackSpeedType);
}

void F_SpriteGetTpe(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    Checked(a.get(), 0);
    if (RValue_Kind(&a.get()[1]) != RV_NUMBER)
        return Runtime_ReportError("%s argument %d should be a Real!", "sprite_get_tpe", 1);
    Real(result, 0);
}

// No frame cache is kept: both setters answer 0. Each has a routine of its own,
// so a routine names one builtin.
void F_SpriteSetCacheSize(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 0); }
void F_SpriteSetCacheSizeExt(RValue& result, CInstance*, CInstance*, int, RValue*) { Real(result, 0); }

// ---- edits ----

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    if (!s) return;
    s->xOrigin = Arg_GetInt32(a.get(), 1);
    s->yOrigin = Arg_GetInt32(a.get(), 2);
    s->ComputeRadius();
    Sprite_MarkInstancesDirty(s->index);
}

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    if (!s) return;
    const int32_t mode = Arg_GetInt32(a.get(), 1);
    if (IsSkeleton(s) && mode == 0)
        return Runtime_ReportError(
            "sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)");
    if (uint32_t(mode) <= 2 && mode != s->bboxMode) {
        s->bboxMode = mode;
        SpriteBuild_ComputeBBox(s);
    }
    Sprite_MarkInstancesDirty(s->index);
}

void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<5> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    if (!s) return;
    float box[4];
    for (int i = 0; i < 4; ++i) box[i] = Arg_GetFloat(a.get(), 1 + i);
    // Stored as given (edges not reordered), and only in manual mode.
    if (s->bboxMode == 2 && !std::equal(box, box + 4, s->bbox)) {
        std::copy(box, box + 4, s->bbox);
        SpriteBuild_BuildPreciseMasks(s);
    }
    Sprite_MarkInstancesDirty(s->index);
}

// Trims a frame's own entry to the frame's pixels whose alpha is not 0 (a
// frame without any keeps a 1 x 1 crop). Measured from the frame's place on
// the page, so that trimming again gives the same entry.
void TrimOwnEntry(TexturePageEntry* e, const CBitmap32& b)
{
    e->x = int16_t(e->x - e->xOffset), e->y = int16_t(e->y - e->yOffset);
    int32_t x0 = b.GetWidth(), y0 = b.GetHeight(), x1 = -1, y1 = -1;
    for (int32_t y = 0; y < b.GetHeight(); ++y)
        for (int32_t x = 0; x < b.GetWidth(); ++x)
            if (b.Pixel(x, y) & 0xFF000000u)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0) {
        e->xOffset = e->yOffset = 0, e->cropWidth = e->cropHeight = 1;
        return;
    }
    e->x = int16_t(e->x + x0), e->y = int16_t(e->y + y0);
    e->xOffset = int16_t(x0), e->yOffset = int16_t(y0);
    e->width = e->cropWidth = int16_t(x1 - x0 + 1);
    e->height = e->cropHeight = int16_t(y1 - y0 + 1);
}

// The box of sprite_collision_mask on a bitmap sprite with its own frames.
// The automatic box comes from `bitmaps` (up to the first missing one); only
// the sprite's own bitmaps (`own`) also trim the frames' own entries.
void CollisionBox(CSprite* s, const SpriteFrames* f, const std::vector<CBitmap32>* bitmaps, bool own,
                  int32_t mode, int32_t shape, const float rect[4], uint32_t tolerance)
{
    const float maxX = float(s->width - 1), maxY = float(s->height - 1);
    // An ellipse or diamond fills the manual rectangle as given, also outside
    // the frame, while its mask stays within an image's size.
    const bool asGiven = mode == 2 && (shape == 2 || shape == 3) && std::isfinite(rect[0]) &&
                         std::isfinite(rect[1]) && std::isfinite(rect[2]) && std::isfinite(rect[3]) &&
                         Image_SizeAllowed(int64_t(double(rect[2]) - rect[0] + 1), int64_t(double(rect[3]) - rect[1] + 1));
    if (mode == 1) {
        s->bbox[0] = 0, s->bbox[1] = 0, s->bbox[2] = maxX, s->bbox[3] = maxY;
    } else if (asGiven) {
        std::copy(rect, rect + 4, s->bbox);
    } else if (mode == 2) {
        auto clamp = [](float v, float hi) { return v < 0 ? 0.0f : std::min(v, hi); };
        s->bbox[0] = clamp(rect[0], maxX), s->bbox[2] = clamp(rect[2], maxX);
        s->bbox[1] = clamp(rect[1], maxY), s->bbox[3] = clamp(rect[3], maxY);
    } else if (mode == 0 && bitmaps) {
        float box[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        const bool ownEntries = own && f && !f->entries.empty() && s->tpes == f->entries;
        for (size_t i = 0; i < bitmaps->size(); ++i) {
            const CBitmap32& b = (*bitmaps)[i];
            if (!own && !b.Valid()) break;
            if (!b.Valid() || b.GetWidth() != s->width || b.GetHeight() != s->height) continue;
            for (int32_t y = 0; y < s->height; ++y)
                for (int32_t x = 0; x < s->width; ++x)
                    if ((b.Pixel(x, y) & 0xFF000000u) > tolerance) {
                        box[0] = std::min(box[0], float(x)), box[1] = std::min(box[1], float(y));
                        box[2] = std::max(box[2], float(x)), box[3] = std::max(box[3], float(y));
                    }
            if (ownEntries && i < s->tpes.size())
                if (TexturePageEntry* e = TPE_Get(s->tpes[i])) TrimOwnEntry(e, b);
        }
        if (box[0] == 3.4028235e38f) std::fill(box, box + 4, 0.0f);
        std::copy(box, box + 4, s->bbox);
    }
}

void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<9> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    const bool separate = Flag(a.get(), 1);
    const int32_t mode = Arg_GetInt32(a.get(), 2);
    float rect[4] = {Arg_GetFloat(a.get(), 3), Arg_GetFloat(a.get(), 4), Arg_GetFloat(a.get(), 5),
                     Arg_GetFloat(a.get(), 6)};
    int32_t kind = Arg_GetInt32(a.get(), 7);
    const int32_t tolerance = Arg_GetInt32(a.get(), 8);
    if (rect[1] > rect[3]) std::swap(rect[1], rect[3]);
    if (rect[0] > rect[2]) std::swap(rect[0], rect[2]);
    if (!s || s->frameCount <= 0) return;
    if (IsVector(s)) return Runtime_ReportError("sprite_collision_mask: not supported for this sprite type");
    if (IsSkeleton(s)) {
        if (mode != 1 && mode != 2)
            return Runtime_ReportError(
                "sprite_collision_mask: bboxmode must be bboxmode_fullimage or bboxmode_manual for Spine sprites");
        if (kind != 1 && kind != 4)
            return Runtime_ReportError(
                "sprite_collision_mask: kind must be bboxkind_rectangular or bboxkind_spine for Spine sprites");
        // The mode, the manual box (in manual mode only), then the box again:
        // the full image of a skeleton is its setup pose's bounds.
        s->bboxMode = mode;
        if (mode == 2) std::copy(rect, rect + 4, s->bbox);
        SpriteBuild_ComputeBBox(s);
        s->collisionKind = kind == 1 ? 0 : 3;
        return Sprite_MarkInstancesDirty(s->index);
    }
    // Reported; while errors are suppressed the masks are made clear.
    if (kind == 4) Runtime_ReportError("sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
    s->collisionKind = kind == 1 ? 0 : 1;
    const SpriteFrames* f = SpriteBuild_Frames(s);
    s->FreeMasks();
    // Data-file frames keep their stored masks: only frames of the sprite's own are rebuilt.
    if (!f && !s->tpes.empty()) return;
    s->bboxMode = mode;
    // The tolerance goes into the top byte as given: only its low 8 bits count.
    const uint32_t alpha = uint32_t(tolerance) << 24;
    // A sprite without bitmaps (a strip loaded in the background) is read back
    // into temporary bitmaps: its textures and entries stay as they are.
    std::vector<CBitmap32> readBack;
    const bool own = f && !f->bitmaps.empty();
    if (f && !own && !(mode != 0 && kind == 1))
        for (int32_t i = 0; i < s->frameCount; ++i) readBack.push_back(SpriteBuild_GenerateBitmapDataForFrame(s, i));
    const std::vector<CBitmap32>* bitmaps = own ? &f->bitmaps : f ? &readBack : nullptr;
    CollisionBox(s, f, bitmaps, own, mode, kind, rect, alpha);
    if (kind != 1) {
        std::vector<const uint32_t*> frames(size_t(s->frameCount), nullptr);
        for (size_t i = 0; bitmaps && i < frames.size() && i < bitmaps->size(); ++i)
            if ((*bitmaps)[i].Valid() && (*bitmaps)[i].GetWidth() == s->width &&
                (*bitmaps)[i].GetHeight() == s->height)
                frames[i] = reinterpret_cast<const uint32_t*>((*bitmaps)[i].Bytes());
        s->BuildMasksFromPixels(frames.data(), separate, kind, alpha);
    }
    Sprite_MarkInstancesDirty(s->index);
}

// ---- constructors ----

bool IsUrl(const char* name)
{
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

// A skeleton's pair of files: a name ending in ".json" (any case).
bool IsSkeletonFile(const char* name)
{
    const size_t n = std::strlen(name);
    return n >= 5 && strcasecmp(name + n - 5, ".json") == 0;
}

// A vector file: a name ending in ".vvs" (any case).
bool IsVectorFile(const char* name)
{
    const size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".vvs") == 0;
}

// A vector file's bytes into the sprite; a damaged file is refused with its
// reason on the console.
bool LoadVectorData(CSprite* s, const char* name, const SandboxBlock& bytes, size_t size, int32_t xo, int32_t yo)
{
    std::string error;
    if (VectorSprite_Load(s, static_cast<const uint8_t*>(bytes.get()), size, xo, yo, &error)) return true;
    g_DebugConsole.Output("sprite_add: %s is not a vector sprite (%s)\n", name, error.c_str());
    return false;
}

// Reads a vector file through the sandbox (the save area first).
bool LoadVectorFile(CSprite* s, const char* name, int32_t xo, int32_t yo)
{
    SandboxBlock bytes;
    size_t size = 0;
    return LoadSave_ReadFromEither(name, bytes, &size) && LoadVectorData(s, name, bytes, size, xo, yo);
}

void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<6> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    const int32_t frames = Arg_GetInt32(a.get(), 1);
    const bool transparent = Flag(a.get(), 2), smooth = Flag(a.get(), 3);
    const int32_t xo = Arg_GetInt32(a.get(), 4), yo = Arg_GetInt32(a.get(), 5);
    SpriteRef(result, -1);
    if (!name) return;
    if (IsUrl(name)) {
        // The slot at once, filled when the download ends.
        const int32_t index = Sprite_AddEmpty();
        const uint32_t flags = (transparent ? kSpriteDownloadTransparent : 0) | (smooth ? kSpriteDownloadSmooth : 0);
        SpriteDownload_Start(index, name, frames, xo, yo, flags, false);
        return SpriteRef(result, index);
    }
    auto s = std::make_unique<CSprite>();
    // A ".json" name is a skeleton's pair of files first, else an image.
    const bool skeleton = IsSkeletonFile(name) && SkeletonSprite_LoadFromFile(*s, name);
    const bool loaded = skeleton || (IsVectorFile(name) ? LoadVectorFile(s.get(), name, xo, yo)
                                                         : SpriteBuild_LoadFromFile(s.get(), name, frames, 0, transparent,
                                                                                    smooth, xo, yo, !transparent));
    if (!loaded) return;
    SpriteRef(result, Sprite_AddMade(std::move(s)));
}

// The Image Loaded event of sprite_add_ext's refusals: "filename", "id" -1,
// "http_status" 0, "status".
void PostImageLoaded(const char* name, int32_t status)
{
    const DSMapTriple triples[] = {
        {"filename", 0, name}, {"id", -1, nullptr}, {"http_status", 0, nullptr}, {"status", double(status), nullptr}};
    CreateAsyncEventContext(DS_MapBuild(4, triples), EVENT_OTHER_ASYNC_IMAGE_LOADED);
}

// sprite_add_ext: the slot is made at once and filled by the texture load
// manager's image request, which posts the Image Loaded event; a missing file
// gives -1 and the event with status -3 at once, a vector file loads at once
// (no event unless it fails: -4).
void F_SpriteAddExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<5> a(argc, args);
    const char* name = Arg_GetString(a.get(), 0);
    const int32_t frames = std::max(1, Arg_GetInt32(a.get(), 1));
    const int32_t xo = Arg_GetInt32(a.get(), 2), yo = Arg_GetInt32(a.get(), 3);
    const bool prefetch = Flag(a.get(), 4);
    SpriteRef(result, -1);
    if (!name) return;
    if (IsUrl(name)) {
        const int32_t index = Sprite_AddEmpty();
        SpriteAddAsync_FromUrl(index, name, frames, xo, yo, prefetch);
        return SpriteRef(result, index);
    }
    if (!LoadSave_ExistsInSaveArea(name) && !LoadSave_ExistsInGameFolder(name)) return PostImageLoaded(name, -3);
    if (IsSkeletonFile(name)) {
        // A skeleton's pair of files loads in the background into the new slot.
        const int32_t index = Sprite_AddEmpty();
        SkeletonLoadAsync_Start(index, name);
        return SpriteRef(result, index);
    }
    if (IsVectorFile(name)) {
        auto s = std::make_unique<CSprite>();
        if (!LoadVectorFile(s.get(), name, xo, yo)) return PostImageLoaded(name, -4);
        return SpriteRef(result, Sprite_AddMade(std::move(s)));
    }
    const int32_t index = Sprite_AddEmpty();
    SpriteAddAsync_FromFile(index, name, frames, xo, yo, prefetch);
    SpriteRef(result, index);
}

void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<7> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    const char* name = Arg_GetString(a.get(), 1);
    const int32_t frames = Arg_GetInt32(a.get(), 2);
    const bool transparent = Flag(a.get(), 3), smooth = Flag(a.get(), 4);
    const int32_t xo = Arg_GetInt32(a.get(), 5), yo = Arg_GetInt32(a.get(), 6);
    if (!s) return SpriteRef(result, -1);
    SpriteRef(result, Sprite_Replace(s->index, name, frames, 1, transparent, smooth, xo, yo) ? 1 : 0);
}

// The rectangle of an rgba8 surface as RGBA rows (zeros outside the surface);
// empty when the surface or the size will not do (sides within the image
// limit, checked first).
std::vector<uint8_t> SurfacePixels(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w < 1 || h < 1 || !Image_SizeAllowed(w, h)) return {};
    return GR_Surface_ReadPart(surface, x, y, w, h);
}

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<9> a(argc, args);
    const int32_t x = Arg_GetInt32(a.get(), 1), y = Arg_GetInt32(a.get(), 2);
    const int32_t w = Arg_GetInt32(a.get(), 3), h = Arg_GetInt32(a.get(), 4);
    const bool transparent = Flag(a.get(), 5), smooth = Flag(a.get(), 6);
    const int32_t xo = Arg_GetInt32(a.get(), 7), yo = Arg_GetInt32(a.get(), 8);
    SpriteRef(result, -1);
    if (w <= 0 || h <= 0) return;
    // The sprite is made before the copy: a size no image may have leaves it empty.
    const int32_t index = Sprite_AddEmpty();
    SpriteRef(result, index);
    const std::vector<uint8_t> px = SurfacePixels(Arg_GetSurface(a.get(), 0), x, y, w, h);
    if (px.empty()) return;
    SpriteBuild_CreateFromImage(Sprite_FromIndex(index), px.data(), w, h, 1, transparent, smooth, false, xo, yo,
                                !transparent);
}

void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<8> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    if (!s) return;
    if (s->kind != 0) return Runtime_ReportError("sprite_add_from_surface: not supported with vector sprites");
    if (!SpriteBuild_Frames(s))
        return Runtime_ReportError("sprite_add_from_surface() requires the destination sprite to have been duplicated");
    const int32_t w = Arg_GetInt32(a.get(), 4), h = Arg_GetInt32(a.get(), 5);
    const bool transparent = Flag(a.get(), 6), smooth = Flag(a.get(), 7);
    const std::vector<uint8_t> px =
        SurfacePixels(Arg_GetSurface(a.get(), 1), Arg_GetInt32(a.get(), 2), Arg_GetInt32(a.get(), 3), w, h);
    if (px.empty()) return;
    SpriteBuild_AddFrame(s, px.data(), w, h, transparent, smooth, !transparent);
    Sprite_MarkInstancesDirty(s->index);
}

void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const CSprite* s = Checked(a.get(), 0);
    if (!s) return SpriteRef(result, -1);
    if (IsVector(s)) return Runtime_ReportError("sprite_duplicate: not supported for vector sprites");
    if (IsSkeleton(s)) return Runtime_ReportError("sprite_duplicate: not supported for skeleton based sprites");
    const int32_t index = Sprite_AddEmpty();
    SpriteBuild_Duplicate(Sprite_FromIndex(index), Sprite_FromIndex(s->index));
    SpriteRef(result, index);
}

// The kind checks sprite_assign and sprite_merge share; false once reported.
bool KindsAllow(const CSprite* d, const CSprite* s, const char* who, const char* missing)
{
    if (!d || !s) return Runtime_ReportError("%s", missing), false;
    if (IsVector(d))
        return Runtime_ReportError("%s: not supported for vector sprites - destination sprite is a vector sprite", who),
               false;
    if (IsVector(s))
        return Runtime_ReportError("%s: not supported for vector sprites - source sprite is a vector sprite", who), false;
    if (IsSkeleton(d))
        return Runtime_ReportError(
                   "%s: not supported for skeleton based sprites - destination sprite is a skeleton sprite", who),
               false;
    if (IsSkeleton(s))
        return Runtime_ReportError("%s: not supported for skeleton based sprites - source sprite is a skeleton sprite",
                                   who),
               false;
    return true;
}

void F_SpriteAssign(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CSprite* d = Checked(a.get(), 0);
    const CSprite* s = Checked(a.get(), 1);
    if (!KindsAllow(d, s, "sprite_assign", "Cannot assign to or from non-existing sprite") || d == s) return;
    // The slot receives a new record copied from the source.
    auto copy = std::make_unique<CSprite>();
    SpriteBuild_Assign(copy.get(), s);
    const int32_t index = d->index;
    const std::string name = Sprite_GetName(index);
    Sprite_SetSlot(index, std::move(copy), name.c_str());
    Sprite_MarkInstancesDirty(index);
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CSprite* d = Checked(a.get(), 0);
    const CSprite* s = Checked(a.get(), 1);
    if (!KindsAllow(d, s, "sprite_merge", "Cannot merge to or from non-existing sprite")) return;
    if (SpriteBuild_Merge(d, s)) Sprite_MarkInstancesDirty(d->index);
}

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const int32_t index = Arg_GetRefChecked(a.get(), 0, REFKIND_SPRITE, &Sprite_Exists, false);
    if (!Sprite_Exists(index)) return Real(result, -1);
    TextureLoadManager_CancelImageLoads(index);
    Real(result, Sprite_Delete(index) ? 1 : 0);
}

void F_SpriteSave(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<3> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    const int32_t frame = Arg_GetInt32(a.get(), 1);
    const char* name = Arg_GetString(a.get(), 2);
    if (!s) return;
    if (s->kind != 0) return Runtime_ReportError("sprite_save: not supported for vector sprites");
    SpriteBuild_EnsureBitmaps(s);
    const CBitmap32* b = SpriteBuild_FrameBitmap(s, frame);
    if (!b) return g_DebugConsole.Output("sprite_save() failed - no bitmap data available\n");
    // Into the save area through the sandbox, as every file builtin writes.
    if (name) write_png_file(name, b->Bytes(), b->GetWidth(), b->GetHeight());
}

void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CSprite* s = Checked(a.get(), 0);
    const char* name = Arg_GetString(a.get(), 1);
    if (!s || !name || s->frameCount <= 0) return;
    if (s->kind != 0) return Runtime_ReportError("sprite_save_strip: not supported for vector sprites");
    SpriteBuild_EnsureBitmaps(s);
    const int64_t stripWidth = int64_t(s->width) * s->frameCount;
    if (stripWidth > kImageMaxSide || !Image_SizeAllowed(stripWidth, s->height))
        return g_DebugConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
    const size_t w = size_t(stripWidth), rowBytes = size_t(s->width) * 4;
    std::vector<uint32_t> strip(w * size_t(s->height), 0xFF000000u);
    for (int32_t i = 0; i < s->frameCount; ++i) {
        const CBitmap32* b = SpriteBuild_FrameBitmap(s, i);
        if (!b || b->GetWidth() != s->width || b->GetHeight() != s->height)
            return g_DebugConsole.Output("sprite_save_strip() failed - Missing bitmap data\n");
        for (int32_t y = 0; y < s->height; ++y)
            std::memcpy(&strip[size_t(y) * w + size_t(i) * size_t(s->width)], b->Bytes() + size_t(y) * rowBytes,
                        rowBytes);
    }
    write_png_file(name, reinterpret_cast<const uint8_t*>(strip.data()), int32_t(w), s->height);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<2> a(argc, args);
    CSprite* d = Checked(a.get(), 0);
    CSprite* src = Checked(a.get(), 1);
    if (!d || !src) return;
    if (d->kind != 0)
        return Runtime_ReportError(
            "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite");
    if (src->kind != 0)
        return Runtime_ReportError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                                   "transparency from is a vector sprite");
    if (src->frameCount <= 0) return;
    SpriteBuild_EnsureBitmaps(d);
    SpriteBuild_EnsureBitmaps(src);
    SpriteFrames* f = SpriteBuild_Frames(d);
    const SpriteFrames* sf = SpriteBuild_Frames(src);
    if (!f) return Runtime_ReportError("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    if (!sf || sf->bitmaps.empty())
        return Runtime_ReportError("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    for (size_t i = 0; i < f->bitmaps.size(); ++i) f->bitmaps[i].ApplyAlphaMask(sf->bitmaps[i % sf->bitmaps.size()]);
    // Textures and entries again; box and masks stay.
    SpriteBuild_RebuildTextures(d);
    SpriteBuild_RebuildEntries(d);
}

// Prefetch (make the texture resident) or flush (release its device
// texture) of one texture; *group takes a prefetched texture's group.
void TouchTexture(int32_t texture, bool prefetch, int32_t* group)
{
    TexturePage* p = prefetch ? Texture_Fetch(texture, false, true, true, true) : Texture_GetEntry(texture);
    if (!p || !p->texture || p->loadFailure == -1) return;
    if (prefetch) {
        GR_Texture_EnsureCreated(p->texture);
        *group = p->group;
    } else {
        GR_Texture_ForceRelease(p->texture);
    }
}

// Every frame's texture of a bitmap sprite; the last texture group seen is
// refreshed after a prefetch.
void TouchFrames(const CSprite* s, bool prefetch)
{
    int32_t group = -1;
    for (int32_t i = 0; i < s->frameCount; ++i)
        if (const TexturePageEntry* e = TPE_Get(s->GetFrameTPE(i))) TouchTexture(e->texture, prefetch, &group);
    if (prefetch && group >= 0) TextureGroup_RefreshStatus(group);
}

// Every atlas page's texture of a skeleton; a page without one is named.
void TouchAtlasPages(const CSkeletonSprite* skeleton, bool prefetch, const char* who, int32_t index)
{
    for (int32_t page = 0, n = skeleton->GetAtlasPageCount(); page < n; ++page) {
        const int32_t texture = skeleton->GetAtlasPageTexture(page);
        if (texture < 0) {
            g_DebugConsole.Output("%s: spine sprite atlas texture not valid (sprite id %d)\n", who, index);
            continue;
        }
        int32_t group = -1;
        TouchTexture(texture, prefetch, &group);
        if (prefetch && group >= 0) TextureGroup_RefreshStatus(group);
    }
}

// One sprite of sprite_prefetch(_multi) and sprite_flush(_multi); false when
// the walk of a multi form ends here. who is the builtin's name.
bool PrefetchOne(int32_t index, bool prefetch, const char* who)
{
    const CSprite* s = Sprite_FromIndex(index);
    if (!s) {
        g_DebugConsole.Output("%s: Sprite id %d not found\n", who, index);
        return true;
    }
    if (IsVector(s)) {
        g_DebugConsole.Output("%s: not supported for vector sprites (sprite id %d)\n", who, index);
        return false;
    }
    if (IsSkeleton(s)) {
        // Its atlas pages, when it has a skeleton; either way a multi form
        // ends here.
        if (const CSkeletonSprite* skeleton = SkeletonSprite_Of(s)) TouchAtlasPages(skeleton, prefetch, who, index);
        else g_DebugConsole.Output("%s: spine sprite does not have skeleton (sprite id %d)\n", who, index);
        return false;
    }
    TouchFrames(s, prefetch);
    return true;
}

template <bool Prefetch>
void F_SpritePrefetch(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* who = Prefetch ? "sprite_prefetch" : "sprite_flush";
    Real(result, -1);
    const int32_t index = Arg_GetRefChecked(a.get(), 0, REFKIND_SPRITE, &Sprite_Exists, false);
    const CSprite* s = Sprite_FromIndex(index);
    if (s && !Prefetch) GR_VertexBatch_Flush();
    if (!s) return g_DebugConsole.Output("%s: Sprite id %d not found\n", who, index), Real(result, 0);
    if (PrefetchOne(index, Prefetch, who) && s->kind == 0) Real(result, 0);
}

template <bool Prefetch>
void F_SpritePrefetchMulti(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    const char* who = Prefetch ? "sprite_prefetch_multi" : "sprite_flush_multi";
    Real(result, -1);
    const RValue* v = a.get();
    if (v->kind != RV_ARRAY) return g_DebugConsole.Output("%s: parameter should be array of sprite indices\n", who);
    if (!v->arr) return g_DebugConsole.Output("%s: array parameter invalid\n", who);
    if (!Prefetch) GR_VertexBatch_Flush();
    for (int32_t i = 0; i < v->arr->Length(); ++i) {
        const int32_t index = Arg_GetRefChecked(v->arr->ItemAt(i), 0, REFKIND_SPRITE, &Sprite_Exists, false);
        if (!PrefetchOne(index, Prefetch, who)) return;
    }
    Real(result, 0);
}

// The sprites part of "Resource.." in the family's order (font_set_cache_size
// and the nine-slice rows among them have their routines in font_builtins and
// nine_slice_struct).
constexpr BuiltinEntry kSpriteRows[] = {
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteQuery<false, FrameCount>, 1},
    {"sprite_get_width", F_SpriteQuery<false, Width>, 1},
    {"sprite_get_height", F_SpriteQuery<true, Height>, 1},
    {"sprite_get_xoffset", F_SpriteQuery<true, XOrigin>, 1},
    {"sprite_get_yoffset", F_SpriteQuery<true, YOrigin>, 1},
    {"sprite_get_bbox_mode", F_SpriteQuery<true, BBoxMode>, 1},
    {"sprite_get_bbox_left", F_SpriteQuery<true, BBoxLeft>, 1},
    {"sprite_get_bbox_right", F_SpriteQuery<true, BBoxRight>, 1},
    {"sprite_get_bbox_top", F_SpriteQuery<true, BBoxTop>, 1},
    {"sprite_get_bbox_bottom", F_SpriteQuery<true, BBoxBottom>, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSizeExt, 3},
    {"font_set_cache_size", F_FontSetCacheSize, 2},
    {"sprite_get_tpe", F_SpriteGetTpe, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_add_ext", F_SpriteAddExt, 5},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_prefetch", F_SpritePrefetch<true>, 1},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti<true>, 1},
    {"sprite_flush", F_SpritePrefetch<false>, 1},
    {"sprite_flush_multi", F_SpritePrefetchMulti<false>, 1},
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_get_speed_type", F_SpriteGetSpeed<true>, 1},
    {"sprite_get_speed", F_SpriteGetSpeed<false>, 1},
    {"sprite_get_nineslice", F_SpriteGetNineSlice, 1},
    {"sprite_set_nineslice", F_SpriteSetNineSlice, 2},
    {"sprite_nineslice_create", F_SpriteNineSliceCreate, 0},
};

} // namespace sprite_resource_builtins

void Sprite_MarkInstancesDirty(int32_t sprite)
{
    CRoom* room = Room_Current();
    if (!room) return;
    for (CInstanceList* list : {&room->active, &room->deactivated})
        for (CInstance* i = list->head; i; i = i->room_list_next)
            if (i->sprite_index == sprite) {
                i->instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
                i->MarkMoved();
            }
}

namespace {

// An empty slot gets a new sprite, named as sprites made at run time are.
void FillEmptySlot(int32_t index)
{
    if (!Sprite_FromIndex(index)) Sprite_SetMadeSlot(index, std::make_unique<CSprite>());
}

} // namespace

bool Sprite_Replace(int32_t index, const char* name, int32_t frames, int32_t collisionKind, bool transparent,
                    bool smooth, int32_t xOrigin, int32_t yOrigin)
{
    using namespace sprite_resource_builtins;
    if (index < 0 || index >= Sprite_SlotCount() || !name) return false;
    if (IsUrl(name)) {
        // The sprite changes when the download ends.
        FillEmptySlot(index);
        const uint32_t flags = (collisionKind != 0 ? kSpriteDownloadPrecise : 0) |
                               (transparent ? kSpriteDownloadTransparent : 0) | (smooth ? kSpriteDownloadSmooth : 0);
        SpriteDownload_Start(index, name, frames, xOrigin, yOrigin, flags, false);
        return false;
    }
    if (!LoadSave_ExistsInSaveArea(name) && !LoadSave_ExistsInGameFolder(name)) return false;
    FillEmptySlot(index);
    CSprite* s = Sprite_FromIndex(index);
    // A ".json" name is a skeleton's pair of files first, else an image.
    const bool ok = (IsSkeletonFile(name) && SkeletonSprite_LoadFromFile(*s, name)) ||
                    SpriteBuild_LoadFromFile(s, name, frames, collisionKind, transparent, smooth, xOrigin, yOrigin,
                                             !transparent);
    Sprite_MarkInstancesDirty(index);
    return ok;
}

void SpriteBuiltins_Register() { Code_Function_AddRows(sprite_resource_builtins::kSpriteRows); }

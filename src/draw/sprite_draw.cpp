// Sprite drawing and the sprite builtins; see the header.
#include "draw/sprite_draw.h"

#include <algorithm>
#include <cmath>

#include "core/arg.h"
#include "core/array.h"
#include "core/error.h"
#include "core/maths.h"
#include "core/object.h"
#include "draw/graphics_builtins.h"
#include "core/value.h"
#include "draw/draw_state.h"
#include "draw/nine_slice.h"
#include "draw/nine_slice_struct.h"
#include "draw/skeleton_draw.h"
#include "draw/skeleton_instance.h"
#include "draw/vector_sprite.h"
#include "gfx/draw_helpers.h"
#include "gfx/frame.h"
#include "gfx/texture_page.h"
#include "gfx/textured_quad.h"
#include "platform/console.h"
#include "runner/profiler.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/sequence_service.h"
#include "world/sprites.h"
#include "world/room.h"
#include "world/room_list.h"
#include "draw/skeleton_sprite.h"

namespace {

// Degrees to radians in single precision: the product first, then the division
// (another rounding than multiplying by a folded constant).
float Radians(float degrees) { return degrees * 3.1415927f / 180.0f; }
// The most copies one tiled vector draw makes.
constexpr int64_t kVectorMaxTiles = 16384;

// The frame's texture-page entry, or null (no entry, not a bitmap).
bool IsVector(const CSprite* s) { return s->kind == 1 || s->kind == 3; }

// A negative frame gives null without asking the sprite, so the draw paths need only one null test
// to cover both a bad frame and a missing entry. The frame is handed to GetFrameTPE as it is;
// wrapping it into range is the caller's work, done by SpriteDraw_FrameOf or
// Maths_WrapFramePosition.
TexturePageEntry* FrameEntry(const CSprite* s, int32_t frame)
{
    return frame < 0 ? nullptr : TPE_Get(s->GetFrameTPE(frame));
}

// The argument is first turned into a table index and checked against the sprite table, then
// looked up. The result can be null, so each caller either tests it or passes it to a routine that
// draws nothing for null.
CSprite* SpriteArg(RValue* args, int index)
{
    return Sprite_FromIndex(Graphics_ArgTableRef(args, index, REFKIND_SPRITE, &Sprite_Exists, Sprite_Count()));
}

// Whether self is an instance (a struct's method has no image fields).
bool SelfIsInstance(const CInstance* self) { return self && CInstance_ObjectKind(self) == OBJKIND_INSTANCE; }

// The subimage argument; negative from an instance means its own image index
// (from a struct's method it stays negative: the last frame).
float SubimageArg(RValue* args, int index, CInstance* self)
{
    const float subimg = Arg_GetFloat(args, index);
    // The test is on the value before any rounding, so -0.5 already means the instance's own
    // index. NaN compares false, stays NaN and is turned away later by SpriteDraw_FrameOf.
    return subimg < 0 && SelfIsInstance(self) ? self->GetImageIndex() : subimg;
}

// Whether a sprite reaching radius around (x, y) at the drawing depth lies
// wholly outside the view while sprite culling is on.
bool Culled(float x, float y, float radius)
{
    // The radius must already include the scale; callers pass the larger of the two scaled radii.
    // The depth comes from the current draw state, so it must be set before the sprite is drawn.
    return !GR_SpriteCullOff() && !GR_SphereInView(x, y, Draw_CurrentDepth(), radius);
}

// The frame drawing failed: the message with the sprite's name.
void DrawFailed(const CSprite* s, const char* code)
{
    // The code in brackets tells which draw path failed, since several paths share this message. A
    // sprite without a name prints an empty one, because %s must not be given null.
    g_DebugConsole.Output("Error attempting to draw sprite %s%s\n", code, s->name ? s->name : "");
}

// The layer walk's drawing of an instance without a Draw event: its sprite
// with its transform (CSprite::DrawInstance), or, while its plain-draw flag
// says scale 1, angle 0, white and alpha 1, unscaled in white with the draw
// alpha, the frame truncated (CSprite::DrawInstancePlain). A skeleton takes
// the frames its animation wrapped since the last draw.
void DrawInstanceSprite(CInstance* inst)
{
    const CSprite* s = Sprite_FromIndex(inst->sprite_index);
    if (!s) return;
    // The flag picks the whole path below: the plain form ignores the instance's scale, angle,
    // blend and alpha, so the flag must be cleared when one of them takes another value.
    const bool plain = (inst->instanceFlags & INSTANCE_FLAG_PLAIN_DRAW) != 0;
    // The plain form opens its marker before the frame count check, the other after it.
    if (!plain && s->frameCount <= 0) return;
    const ProfilerScope profile(PROFILE_SECTION, plain ? PROFILE_SECTION_SPRITE_DRAW_SIMPLE : PROFILE_SECTION_SPRITE_DRAW);
    if (s->frameCount <= 0) return;
    float index = inst->GetImageIndex();
    if (s->kind == 2) {
        // The carry is added once and cleared at once, so a second draw before the next animation
        // step does not count the same wrapped frames again.
        index += inst->image_wrap_carry;
        inst->image_wrap_carry = 0;
        // The scope must stay open across the skeleton draw, which is why both draws return from
        // inside this block.
        SkeletonOwnerScope owner(inst);
        if (plain) return SkeletonSprite_DrawFrame(s, index, inst->x, inst->y, 1, 1, 0, 0xFFFFFF, 1);
        return SkeletonSprite_DrawFrame(s, index, inst->x, inst->y, inst->image_xscale, inst->image_yscale,
                                        inst->image_angle, inst->image_blend, inst->image_alpha);
    }
    if (s->kind != 0 && !IsVector(s)) return;
    const float r = float(s->radius);
    if (plain) {
        // This path calls Maths_WrapFramePosition directly rather than through SpriteDraw_FrameOf,
        // so it has to turn away NaN and infinite indices itself. At scale 1 the sprite's radius
        // serves as the cull radius unchanged.
        if (Culled(inst->x, inst->y, r) || !std::isfinite(index)) return;
        const int32_t frame = Maths_WrapFramePosition(index, s->frameCount);
        if (IsVector(s)) return VectorSprite_Draw(s, frame, inst->x, inst->y, 1, 1, 0, 0xFFFFFF, 1);
        // The nine-slice drawer takes the index wrapped first, then truncated
        // (-0.5 shows the last frame there, frame 0 elsewhere).
        if (s->nineSlice.enabled)
            return NineSlice_Draw(s, int32_t(Maths_Wrap(double(index), double(s->frameCount))), inst->x, inst->y,
                                  float(s->width), float(s->height), 0, 0xFFFFFFFFu, 1, false);
        TexturePageEntry* e = FrameEntry(s, frame);
        // GR_TPE_DrawAt is given no origin, so the origin is taken off the position first: an
        // instance at x 100 with an x origin of 16 is drawn from 84.
        if (!e || !GR_TPE_DrawAt(e, inst->x - float(s->xOrigin), inst->y - float(s->yOrigin))) DrawFailed(s, "(9) ");
        return;
    }
    // Here the index is floored before it is wrapped, unlike in the plain form above, so -0.5
    // shows the last frame instead of frame 0.
    const int32_t frame = SpriteDraw_FrameOf(s, index);
    if (frame < 0) return;
    // The larger scaled radius bounds the sprite at any angle, and fabs keeps mirrored scales from
    // giving a negative reach: radius 20 with scales -3 and 1 culls with 60.
    if (Culled(inst->x, inst->y, std::max(std::fabs(r * inst->image_xscale), std::fabs(r * inst->image_yscale))))
        return;
    if (IsVector(s))
        return VectorSprite_Draw(s, frame, inst->x, inst->y, inst->image_xscale, inst->image_yscale, inst->image_angle,
                                 inst->image_blend, inst->image_alpha);
    // The nine-slice drawer wants the final size rather than a scale: a frame 32 wide at x scale 2
    // is drawn 64 wide.
    if (s->nineSlice.enabled)
        return NineSlice_Draw(s, frame, inst->x, inst->y, float(s->width) * inst->image_xscale,
                              float(s->height) * inst->image_yscale, inst->image_angle, inst->image_blend,
                              inst->image_alpha, false);
    TexturePageEntry* e = FrameEntry(s, frame);
    // A missing entry and a draw that answers false are reported alike. The angle is kept in
    // degrees on the instance and turned into radians only for this call, while the vector,
    // skeleton and nine-slice drawers above are given degrees.
    if (!e || !GR_TPE_Draw(e, float(s->xOrigin), float(s->yOrigin), inst->x, inst->y, inst->image_xscale,
                           inst->image_yscale, Radians(inst->image_angle), inst->image_blend,
                           inst->image_alpha))
        DrawFailed(s, "(3) ");
}

void DrawSpriteElement(const float*, CLayer* layer, CLayerElement* element)
{
    // The kind must be tested before the cast below, since a layer holds elements of several kinds
    // and only this one is a CSpriteElement.
    if (!element || element->kind != LAYER_ELEMENT_SPRITE) return;
    auto* e = static_cast<CSpriteElement*>(element);
    const CSprite* s = Sprite_FromIndex(e->spriteIndex);
    if (!s) return;
    // Element positions are relative to their layer, so moving the layer moves the sprite: an
    // element at x 10 on a layer at x 50 is drawn at 60.
    SpriteDraw_Ext(s, e->imageIndex, e->x + layer->x, e->y + layer->y, e->xscale, e->yscale, e->angle, e->blend,
                   e->alpha);
}

} // namespace

int32_t SpriteDraw_FrameOf(const CSprite* s, float imageIndex)
{
    // Returns -1 for no sprite, no frames, NaN or infinity, and callers must test for it before
    // drawing. Otherwise the index is floored and then wrapped into 0 to frameCount - 1: with 4
    // frames, 5.7 becomes 5 and then 1, and -0.5 becomes -1 and then 3.
    if (!s || s->frameCount <= 0 || !std::isfinite(imageIndex)) return -1;
    return Maths_WrapFramePosition(std::floor(double(imageIndex)), s->frameCount);
}

namespace {

// A sprite built on its own sequence shows nothing for a negative image
// index (the sequence's frames track gave none).
bool SequenceHides(const CSprite* s, float imageIndex) { return s && s->sequence && imageIndex < 0; }

} // namespace

void SpriteDraw_Ext(const CSprite* s, float imageIndex, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha)
{
    // This test is all that sets this routine apart from SpriteDraw_Any. A caller that wants a
    // negative index wrapped to a frame, even for a sprite with its own sequence, must call
    // SpriteDraw_Any.
    if (SequenceHides(s, imageIndex)) return;
    SpriteDraw_Any(s, imageIndex, x, y, xscale, yscale, angle, colour, alpha);
}

void SpriteDraw_Any(const CSprite* s, float imageIndex, float x, float y, float xscale, float yscale, float angle,
                    uint32_t colour, float alpha)
{
    // The count is tested before the profiler scope opens, so empty sprites leave no marker, and
    // before the skeleton draw, which does not go through SpriteDraw_FrameOf.
    if (!s || s->frameCount <= 0) return;
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_SPRITE_DRAW);
    // Skeletons take the image index itself and are never culled.
    if (s->kind == 2) return SkeletonSprite_DrawFrame(s, imageIndex, x, y, xscale, yscale, angle, colour, alpha);
    // Kinds other than bitmap, vector and skeleton draw nothing and report nothing.
    if (s->kind != 0 && !IsVector(s)) return;
    const int32_t frame = SpriteDraw_FrameOf(s, imageIndex);
    if (frame < 0) return;
    const float r = float(s->radius);
    // Culling comes before the split between vector, nine-slice and plain bitmap frames, so all
    // three are skipped alike when out of view.
    if (Culled(x, y, std::max(std::fabs(r * xscale), std::fabs(r * yscale)))) return;
    if (IsVector(s)) return VectorSprite_Draw(s, frame, x, y, xscale, yscale, angle, colour, alpha);
    // Nine-slice frames stretch their slices to the scaled size instead.
    if (s->nineSlice.enabled)
        return NineSlice_Draw(s, frame, x, y, float(s->width) * xscale, float(s->height) * yscale, angle, colour, alpha,
                              false);
    // The origin goes to the drawer as the pivot for scale and rotation, so (x, y) is where the
    // origin lands and not the frame's corner.
    TexturePageEntry* e = FrameEntry(s, frame);
    if (!e || !GR_TPE_Draw(e, float(s->xOrigin), float(s->yOrigin), x, y, xscale, yscale, Radians(angle),
                           colour, alpha))
        DrawFailed(s, "");
}

// Draws one frame as a bare quad, with no wrapping, culling, profiler marker or nine-slice
// handling. The angle is passed on unconverted, so unlike in SpriteDraw_Ext it must already be in
// radians. Failure is answered with false instead of a console message, leaving the caller to
// decide what to do.
bool SpriteDraw_FrameQuad(int32_t sprite, int32_t frame, float x, float y, float xscale, float yscale, float angle,
                          uint32_t colour, float alpha)
{
    const CSprite* s = Sprite_FromIndex(sprite);
    TexturePageEntry* e = s ? FrameEntry(s, frame) : nullptr;
    return e && GR_TPE_Draw(e, float(s->xOrigin), float(s->yOrigin), x, y, xscale, yscale, angle, colour, alpha);
}

void SpriteDraw_Simple(const CSprite* s, float imageIndex, float x, float y)
{
    // The same steps as SpriteDraw_Ext with scale 1 and angle 0 fixed, which lets bitmap frames
    // use the cheaper GR_TPE_DrawAt and lets the cull use the radius unscaled.
    if (!s || s->frameCount <= 0 || SequenceHides(s, imageIndex)) return;
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_SPRITE_DRAW_SIMPLE);
    // Skeletons take the image index itself, unscaled in white, never culled.
    if (s->kind == 2) return SkeletonSprite_DrawFrame(s, imageIndex, x, y, 1, 1, 0, 0xFFFFFF, 1);
    if (s->kind != 0 && !IsVector(s)) return;
    const int32_t frame = SpriteDraw_FrameOf(s, imageIndex);
    if (frame < 0 || Culled(x, y, float(s->radius))) return;
    if (IsVector(s)) return VectorSprite_Draw(s, frame, x, y, 1, 1, 0, 0xFFFFFF, 1);
    if (s->nineSlice.enabled)
        return NineSlice_Draw(s, frame, x, y, float(s->width), float(s->height), 0, 0xFFFFFFFFu, 1, false);
    TexturePageEntry* e = FrameEntry(s, frame);
    // No origin is passed here, so the top-left corner is worked out from the position first.
    if (!e || !GR_TPE_DrawAt(e, x - float(s->xOrigin), y - float(s->yOrigin)))
        DrawFailed(s, "(7) ");
}

void SpriteDraw_Stretched(const CSprite* s, float imageIndex, float x, float y, float width, float height,
                          uint32_t colour, float alpha)
{
    // The negated comparisons turn away NaN as well as zero and negative sizes. The sprite's own
    // width and height must be positive because they are divisors below. Skeletons are dropped
    // silently here; the builtins report them before calling.
    if (!s || (s->kind != 0 && !IsVector(s)) || s->frameCount < 1 || !(width > 0) || !(height > 0) || s->width <= 0 ||
        s->height <= 0 || SequenceHides(s, imageIndex))
        return;
    // Vector frames take the image index truncated, bitmap frames its floor.
    const int32_t frame = SpriteDraw_FrameOf(s, IsVector(s) ? std::trunc(imageIndex) : imageIndex);
    if (frame < 0) return;
    // The vector drawer places the sprite by its origin, so the scaled origin is added to bring
    // the top-left corner to (x, y). For a sprite 64 wide with x origin 16 stretched to 128, the
    // scale is 2 and the draw position is x + 32.
    if (IsVector(s))
        return VectorSprite_Draw(s, frame, x + float(s->xOrigin) * width / float(s->width),
                                 y + float(s->yOrigin) * height / float(s->height), width / float(s->width),
                                 height / float(s->height), 0, colour, alpha);
    // The frame's top-left at (x, y) whatever the origin.
    if (s->nineSlice.enabled) return NineSlice_Draw(s, frame, x, y, width, height, 0, colour, alpha, true);
    TexturePageEntry* e = FrameEntry(s, frame);
    // An origin of (0, 0) pins the frame's top-left corner to (x, y), and the scale is the wanted
    // size over the sprite's size: 128 over 64 gives 2.
    if (!e || !GR_TPE_Draw(e, 0, 0, x, y, width / float(s->width), height / float(s->height), 0, colour, alpha))
        DrawFailed(s, "(10) ");
}

void SpriteDraw_Tiled(const CSprite* s, float imageIndex, float x, float y, float xscale, float yscale, bool tileX,
                      bool tileY, const float area[4], uint32_t colour, float alpha)
{
    // The scales must be finite, since the tile sizes and counts are derived from them. Culling is
    // not used in this routine, as the copies are spread over an area and not around one point.
    if (!s || s->frameCount <= 0 || !std::isfinite(xscale) || !std::isfinite(yscale) || SequenceHides(s, imageIndex))
        return;
    if (IsVector(s)) {
        // Whole frames from the first place before the area's edge, the origin kept.
        if (xscale == 0 || yscale == 0 || s->width <= 0 || s->height <= 0) return;
        // The size of one tile on screen. It is kept positive so the copies step right and down
        // even when the scale mirrors the sprite.
        const float w = std::fabs(xscale) * float(s->width), h = std::fabs(yscale) * float(s->height);
        float vx = float(s->xOrigin) * xscale, vy = float(s->yOrigin) * yscale;
        // Makes vx the distance from a tile's left edge to its origin. With width 50, x origin 10
        // and x scale -1, vx is -10 and becomes 40, because mirroring puts the origin 40 from the
        // left edge; vy is treated the same way.
        if (vx < 0) vx += w;
        if (vy < 0) vy += h;
        const float left = tileX ? area[0] : 0, top = tileY ? area[1] : 0;
        // How far the tile's left and top edges lie from the area's edge, brought into one tile
        // below. With x 0, left 0, origin 10 and width 50, c is -10 and wraps to 40.
        float c = x - left - vx, d = y - top - vy;
        if (w > 0 && !(c >= 0 && c < w)) c = Maths_Wrap(c, w);
        if (h > 0 && !(d >= 0 && d < h)) d = Maths_Wrap(d, h);
        // A positive remainder is moved back one tile, so the first copy starts at or before the
        // area's edge. In the example c is 40, so x0 is 10 + 40 - 50 = 0, and with its origin
        // there the copy covers -10 to 40.
        const float x0 = vx + left + (c > 0 ? c - w : c), y0 = vy + top + (d > 0 ? d - h : d);
        // One copy more than fits, because the first may start up to a tile before the edge: 320
        // across with tiles 50 wide gives 7 + 1 = 8 copies, 400 in all, which still covers the
        // area.
        const double cols = tileX ? std::ceil(double(area[2]) / w) + 1 : 1;
        const double rows = tileY ? std::ceil(double(area[3]) / h) + 1 : 1;
        // Written as a negated test so that NaN fails it too. The limit also keeps both counts
        // within int32_t for the loops below. A draw past it makes no copies at all: a 1 x 1 tile
        // over 1000 x 1000 would need 1001 x 1001.
        if (!(cols >= 1 && rows >= 1 && cols * rows <= double(kVectorMaxTiles))) return;
        const int32_t frame = SpriteDraw_FrameOf(s, std::trunc(imageIndex));
        for (int32_t i = 0; i < int32_t(rows); ++i)
            for (int32_t j = 0; j < int32_t(cols); ++j)
                VectorSprite_Draw(s, frame, x0 + float(j) * w, y0 + float(i) * h, xscale, yscale, 0, colour, alpha);
        return;
    }
    const int32_t frame = SpriteDraw_FrameOf(s, imageIndex);
    if (frame < 0) return;
    if (s->kind == 0 && s->nineSlice.enabled)
        return Runtime_ReportError("This function can't be used to draw sprites that have nine-slice drawing enabled");
    TexturePageEntry* e = FrameEntry(s, frame);
    // The bitmap drawer is not given the area, so that argument matters only to vector sprites.
    if (!e || !GR_TPE_DrawTiled(e, float(s->xOrigin), float(s->yOrigin), x, y, xscale, yscale, tileX, tileY, colour,
                                alpha))
        DrawFailed(s, "(16) ");
}

void SpriteDraw_Instance(CInstance* inst) { DrawInstanceSprite(inst); }

void SpriteDraw_Element(const float rect[4], CLayer* layer, CLayerElement* element)
{
    DrawSpriteElement(rect, layer, element);
}

void Instance_DrawSelf(CInstance* inst)
{
    // A struct's method has no instance fields to draw from (or to reset).
    if (!SelfIsInstance(inst)) return;
    const CSprite* s = Sprite_FromIndex(inst->sprite_index);
    if (!s) return;
    // The carry is added for every kind of sprite here, while the layer walk's draw uses it for
    // skeletons alone. It is read and cleared after the sprite lookup, so an instance showing no
    // sprite keeps its carry.
    const float index = inst->GetImageIndex() + float(inst->image_wrap_carry);
    inst->image_wrap_carry = 0;
    SkeletonOwnerScope owner(inst);
    SpriteDraw_Ext(s, index, inst->x, inst->y, inst->image_xscale, inst->image_yscale, inst->image_angle,
                   inst->image_blend, inst->image_alpha);
}

namespace {

// The instance whose own skeleton a draw of the sprite shows: self when the
// sprite is its own, else none.
CInstance* OwnSkeleton(CInstance* self, const CSprite* s)
{
    // SelfIsInstance must come first: it covers a null self, and sprite_index may be read only
    // from a real instance.
    return SelfIsInstance(self) && s && s->index == self->sprite_index ? self : nullptr;
}

} // namespace

void Draw_SpriteExt(CInstance* self, int32_t sprite, float subimage, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha)
{
    // Unlike the script builtins, which draw nothing for a missing sprite, this entry and
    // Draw_SpriteDirect report it.
    const CSprite* s = Sprite_FromIndex(sprite);
    if (!s) return Runtime_ReportError("Unable to render sprite %d\n", sprite);
    if (subimage < 0 && SelfIsInstance(self)) subimage = self->GetImageIndex();
    SkeletonOwnerScope owner(OwnSkeleton(self, s));
    // Only the low 24 bits of the colour are kept, so a value such as 0xFF00FF00 draws as 0x00FF00
    // and opacity comes from the alpha argument alone.
    SpriteDraw_Ext(s, subimage, x, y, xscale, yscale, angle, colour & 0xFFFFFF, alpha);
}

void Draw_SpriteDirect(CInstance* self, int32_t sprite, float subimage, float x, float y)
{
    const CSprite* s = Sprite_FromIndex(sprite);
    if (!s) return Runtime_ReportError("Unable to render sprite %d\n", sprite);
    // The same rule as SubimageArg, repeated because the subimage arrives here as a plain float
    // and not as a script argument.
    if (subimage < 0 && SelfIsInstance(self)) subimage = self->GetImageIndex();
    SpriteDraw_Simple(s, subimage, x, y);
}

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) { Instance_DrawSelf(self); }

void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float subimg = SubimageArg(args, 1, self);
    const CSprite* s = SpriteArg(args, 0);
    // A null sprite is passed on as it is; SpriteDraw_Simple draws nothing for it.
    SpriteDraw_Simple(s, subimg, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float subimg = SubimageArg(args, 1, self);
    const CSprite* s = SpriteArg(args, 0);
    // The instance's own skeleton draws when the sprite is its own.
    SkeletonOwnerScope owner(OwnSkeleton(self, s));
    // The colour is read as a signed integer and cast with its bits unchanged, and the top byte is
    // not masked off as it is in Draw_SpriteExt.
    SpriteDraw_Ext(s, subimg, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4), Arg_GetFloat(args, 5),
                   Arg_GetFloat(args, 6), uint32_t(Arg_GetInt32(args, 7)), Arg_GetFloat(args, 8));
}

// draw_sprite_stretched (colour white, the draw alpha) and draw_sprite_stretched_ext.
template <bool Ext>
void F_DrawSpriteStretchedT(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const float subimg = SubimageArg(args, 1, self);
    const CSprite* s = SpriteArg(args, 0);
    // Skeletons are refused here with the builtin's own name, since SpriteDraw_Stretched would
    // drop them without a message.
    if (s && s->kind == 2)
        return Runtime_ReportError("%s: not supported for skeleton based sprites",
                                   Ext ? "draw_sprite_stretched_ext" : "draw_sprite_stretched");
    // The plain form takes six arguments, so indices 6 and 7 are read only in the Ext form;
    // otherwise white and the current draw alpha stand in.
    SpriteDraw_Stretched(s, subimg, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                         Arg_GetFloat(args, 5), Ext ? uint32_t(Arg_GetInt32(args, 6)) : 0xFFFFFFu,
                         Ext ? Arg_GetFloat(args, 7) : Draw_GetAlpha());
}

void F_DrawSpriteStretched(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_DrawSpriteStretchedT<false>(r, self, other, argc, args);
}
void F_DrawSpriteStretchedExt(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_DrawSpriteStretchedT<true>(r, self, other, argc, args);
}

namespace {

// The steps the part, general, pos and tiled draws share: the kind refusals
// (vector sprites are refused by who, or, for the tiled draws, handed back
// with their frame), the frame, and the refusal of enabled nine-slice
// settings. The sprite to draw (null: nothing), its frame in *frame.
const CSprite* PlainFrame(RValue* args, CInstance* self, const char* who, bool vectorsDrawn, int32_t* frame,
                          bool refuseNineSlice = true)
{
    // Callers must test the returned sprite and not the frame: a nine-slice refusal returns null
    // after the frame has already been set to a valid number.
    const float subimg = SubimageArg(args, 1, self);
    const CSprite* s = SpriteArg(args, 0);
    *frame = -1;
    if (!s) return nullptr;
    // The kind is refused before anything is drawn, a hidden sequence frame included.
    if (IsVector(s)) {
        // The comma expression reports first and then yields null, which keeps each refusal to a
        // single return.
        if (!vectorsDrawn) return Runtime_ReportError("%s: not supported for vector sprites", who), nullptr;
        if (SequenceHides(s, subimg)) return nullptr;
        *frame = SpriteDraw_FrameOf(s, subimg);
        return *frame >= 0 ? s : nullptr;
    }
    if (s->kind == 2) return Runtime_ReportError("%s: not supported for skeleton based sprites", who), nullptr;
    if (SequenceHides(s, subimg)) return nullptr;
    *frame = SpriteDraw_FrameOf(s, subimg);
    if (*frame < 0) return nullptr;
    // The general draw passes false here and makes the same refusal itself in SpriteDraw_General,
    // after its cull.
    if (refuseNineSlice && s->nineSlice.enabled)
        return Runtime_ReportError("This function can't be used to draw sprites that have nine-slice drawing enabled"),
               nullptr;
    return s;
}

} // namespace

void SpriteDraw_General(const CSprite* s, float imageIndex, float left, float top, float width, float height, float x,
                        float y, float xscale, float yscale, float angle, const uint32_t colours[4], float alpha)
{
    // Draws a rectangle of the frame turned about its own top-left corner, with one colour for
    // each corner. The sprite's origin plays no part: (x, y) is where the rectangle's corner
    // lands.
    if (!s || s->frameCount <= 0 || SequenceHides(s, imageIndex)) return;
    const int32_t frame = SpriteDraw_FrameOf(s, imageIndex);
    if (frame < 0 || s->kind != 0) return;
    const float radians = Radians(angle);
    // The part's turned centre, reaching half its diagonal.
    const float w = width * xscale, h = height * yscale, c = std::cos(radians), sn = std::sin(radians);
    // A part scaled to 100 x 40 at angle 0 has its centre at (x + 50, y + 20) and a radius of
    // about 53.9. At 90 degrees the centre moves to (x + 20, y - 50), since angles turn
    // counter-clockwise while y grows downwards.
    if (Culled(x + (w * c + h * sn) / 2, y + (h * c - w * sn) / 2, std::sqrt(w * w + h * h) / 2)) return;
    // Coming after the cull, this reports only for draws that are in view.
    if (s->nineSlice.enabled)
        return Runtime_ReportError("This function can't be used to draw sprites that have nine-slice drawing enabled");
    TexturePageEntry* e = FrameEntry(s, frame);
    if (!e || !GR_TPE_DrawGeneral(e, left, top, width, height, x, y, xscale, yscale, radians, colours[0], colours[1],
                                  colours[2], colours[3], alpha))
        DrawFailed(s, "(14) ");
}

void SpriteDraw_Part(const CSprite* s, float imageIndex, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, uint32_t colour, float alpha)
{
    // Like SpriteDraw_General, this ignores the sprite's origin, but it has no rotation and does
    // no culling.
    if (!s || s->kind != 0 || SequenceHides(s, imageIndex)) return;
    const int32_t frame = SpriteDraw_FrameOf(s, imageIndex);
    if (frame < 0) return;
    if (s->nineSlice.enabled)
        return Runtime_ReportError("This function can't be used to draw sprites that have nine-slice drawing enabled");
    TexturePageEntry* e = FrameEntry(s, frame);
    if (!e || !GR_TPE_DrawPart(e, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha))
        DrawFailed(s, "(12) ");
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame;
    // PlainFrame has already resolved the frame, so float(frame) passes through SpriteDraw_FrameOf
    // unchanged. Being zero or more, it also cannot be hidden again as a negative sequence index.
    if (const CSprite* s = PlainFrame(args, self, "draw_sprite_part", false, &frame))
        SpriteDraw_Part(s, float(frame), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                        Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), 1, 1, 0xFFFFFF,
                        Draw_GetAlpha());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame;
    if (const CSprite* s = PlainFrame(args, self, "draw_sprite_part_ext", false, &frame))
        SpriteDraw_Part(s, float(frame), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                        Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                        Arg_GetFloat(args, 9), uint32_t(Arg_GetInt32(args, 10)), Arg_GetFloat(args, 11));
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame;
    // The general draw culls before it refuses nine-slice settings.
    const CSprite* s = PlainFrame(args, self, "draw_sprite_general", false, &frame, false);
    if (!s) return;
    // The corner colours keep their argument order, 11 to 14, and come before alpha in argument
    // 15.
    const uint32_t colours[4] = {uint32_t(Arg_GetInt32(args, 11)), uint32_t(Arg_GetInt32(args, 12)),
                                 uint32_t(Arg_GetInt32(args, 13)), uint32_t(Arg_GetInt32(args, 14))};
    SpriteDraw_General(s, float(frame), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                       Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                       Arg_GetFloat(args, 9), Arg_GetFloat(args, 10), colours, Arg_GetFloat(args, 15));
}

void F_DrawSpritePos(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    int32_t frame;
    const CSprite* s = PlainFrame(args, self, "draw_sprite_pos", false, &frame);
    if (!s) return;
    TexturePageEntry* e = FrameEntry(s, frame);
    // Arguments 2 to 9 are four corner points as x, y pairs, so the sprite's origin, scale and
    // size have no say in where it lands, and nothing is culled.
    if (!e || !GR_TPE_DrawCorners(e, Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                                  Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7),
                                  Arg_GetFloat(args, 8), Arg_GetFloat(args, 9), 0xFFFFFFFFu, Arg_GetFloat(args, 10)))
        DrawFailed(s, "(5) ");
}

namespace {

// draw_sprite_tiled (scale 1, white, the draw alpha) and draw_sprite_tiled_ext.
template <bool Ext>
void F_DrawSpriteTiledT(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    // The room's size is needed for the tiled area, so without a current room nothing is drawn and
    // the arguments are not even read.
    const CRoom* room = Room_Current();
    if (!room) return;
    int32_t frame;
    // Vector sprites are let through here. Their frame has already been floored by PlainFrame, so
    // the truncation in SpriteDraw_Tiled does not change it.
    const CSprite* s = PlainFrame(args, self, Ext ? "draw_sprite_tiled_ext" : "draw_sprite_tiled", true, &frame);
    if (!s) return;
    // Tiled both ways over the room (bitmap frames tile over the view).
    const float area[4] = {0, 0, float(room->width), float(room->height)};
    SpriteDraw_Tiled(s, float(frame), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Ext ? Arg_GetFloat(args, 4) : 1,
                     Ext ? Arg_GetFloat(args, 5) : 1, true, true, area, Ext ? uint32_t(Arg_GetInt32(args, 6)) : 0xFFFFFFu,
                     Ext ? Arg_GetFloat(args, 7) : Draw_GetAlpha());
}

} // namespace

void F_DrawSpriteTiled(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_DrawSpriteTiledT<false>(r, self, other, argc, args);
}
void F_DrawSpriteTiledExt(RValue& r, CInstance* self, CInstance* other, int argc, RValue* args)
{
    F_DrawSpriteTiledT<true>(r, self, other, argc, args);
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const CSprite* s = SpriteArg(args, 0);
    const float subimg = Arg_GetFloat(args, 1);
    // Converting a float outside the int32_t range is undefined, so NaN, infinity and magnitudes
    // from 2e9 up are replaced by 0. Truncation also means -0.5 becomes frame 0 and does not count
    // as negative below.
    int32_t frame = std::isfinite(subimg) && std::fabs(subimg) < 2e9f ? int32_t(subimg) : 0;
    // A negative subimage takes the calling instance's current frame, wrapped; when self is not an
    // instance it is frame 0.
    if (frame < 0) frame = SelfIsInstance(self) ? SpriteDraw_FrameOf(s, self->GetImageIndex()) : 0;
    if (s && s->kind != 0) {
        Runtime_ReportError("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    Graphics_SetEntryUVs(result, s ? TPE_Get(s->GetFrameTPE(frame)) : nullptr, true);
}

void F_SpriteGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CSprite* s = SpriteArg(args, 0);
    // The result is set before any check, so each refusal or missing entry below leaves -1 for the
    // script.
    RValue_AssignReal(&result, -1);
    if (!s) return;
    if (IsVector(s)) return Runtime_ReportError("sprite_get_texture: not supported for vector sprites");
    if (s->kind == 2) return Runtime_ReportError("sprite_get_texture: not supported for skeleton based sprites");
    if (s->kind != 0) return;
    const float subimg = Arg_GetFloat(args, 1);
    // The range check guards the cast, as in F_SpriteGetUVs. The value found is an entry index,
    // which the next line turns into a handle for the script.
    const int32_t index = std::isfinite(subimg) && std::fabs(subimg) < 2e9f ? s->GetFrameTPE(int32_t(subimg)) : -1;
    if (index >= 0) RValue_AssignReal(&result, TPE_Handle(index));
}

namespace {

// One frame's entry as sprite_get_info shows it (zeros for a missing entry).
void AddFrameInfo(RValue* cell, const TexturePageEntry* e)
{
    RValue_NewStruct(cell);
    InitStructObject(cell->obj);
    const TexturePageEntry none{};
    if (!e) e = &none;
    VVObjectBase* f = cell->obj;
    f->AddReal("x", e->x);
    f->AddReal("y", e->y);
    f->AddReal("w", e->width);
    f->AddReal("h", e->height);
    f->AddReal("x_offset", e->xOffset);
    f->AddReal("y_offset", e->yOffset);
    f->AddReal("crop_width", e->cropWidth);
    f->AddReal("crop_height", e->cropHeight);
    f->AddReal("original_width", e->frameWidth);
    f->AddReal("original_height", e->frameHeight);
    f->AddReal("texture", e->texture);
}

} // namespace

void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CSprite* s = SpriteArg(args, 0);
    // For a missing sprite the result is left untouched.
    if (!s) return;
    // Whatever the result held is released before it is overwritten with the new struct.
    RValue_FreeIfRef(&result);
    RValue_NewStruct(&result);
    InitStructObject(result.obj);
    VVObjectBase* info = result.obj;
    info->AddReal("width", s->width);
    info->AddReal("height", s->height);
    info->AddReal("xoffset", s->xOrigin);
    info->AddReal("yoffset", s->yOrigin);
    info->AddBool("transparent", s->transparent);
    info->AddBool("smooth", s->smooth);
    info->AddBool("preload", s->preload);
    info->AddReal("type", s->kind);
    info->AddReal("bbox_left", s->bbox[0]);
    info->AddReal("bbox_top", s->bbox[1]);
    info->AddReal("bbox_right", s->bbox[2]);
    info->AddReal("bbox_bottom", s->bbox[3]);
    info->AddString("name", s->name ? s->name : "");
    // A bitmap sprite whose first entry is missing shows no frames.
    const int32_t frames = s->kind == 0 && !TPE_Get(s->GetFrameTPE(0)) ? 0 : std::max(s->frameCount, 0);
    info->AddReal("num_subimages", frames);
    // A sprite built on its own sequence plays at the sequence's speed.
    const SequenceService& sequences = SequenceService_Get();
    // Without a sequence the empty info is only a filler: both uses below check s->sequence first
    // and fall back to the sprite's own speed and type.
    const SpriteSequenceInfo played = s->sequence ? sequences.spriteSequenceInfo(s->sequence) : SpriteSequenceInfo{};
    info->AddReal("frame_speed", s->sequence ? played.playbackSpeed : s->playbackSpeed);
    info->AddReal("frame_type", s->sequence ? played.playbackSpeedType : s->playbackSpeedType);
    info->AddBool("use_mask", s->collisionKind == 1);
    info->AddBool("rotated_bounds", s->collisionKind == 2);
    // Until masks have been built for the sprite, the count is that of the masks stored in the
    // data file.
    info->AddReal("num_masks", s->masksBuilt ? s->maskCount : s->storedMaskCount);
    if (s->kind == 0) {
        RValue list;
        list.flags = 0;
        if (frames == 0) {
            // With no frames to show, the field is the number 0 and not an empty array, so a
            // script has to check its type before indexing it.
            RValue_AssignReal(&list, 0);
        } else {
            RValue_NewArray(&list, frames);
            for (int32_t i = 0; i < frames; ++i)
                AddFrameInfo(list.arr->ItemAt(i),
                             size_t(i) < s->tpes.size() ? TPE_Get(s->tpes[size_t(i)]) : nullptr);
        }
        info->AddRValue("frames", &list);
        RValue_FreeIfRef(&list);
    }
    SkeletonSprite_AddInfo(*s, info);
    // Settings that exist (installed, or read from the data file) are handed
    // out as the sprite's struct.
    const SpriteNineSlice& n = s->nineSlice;
    // One non-zero margin is enough even when the settings are disabled. The tile modes are not
    // looked at, so settings that differ only there do not count by themselves.
    const bool hasSettings = s->nineSliceData || n.enabled || n.left || n.top || n.right || n.bottom;
    RValue nine;
    nine.flags = 0;
    if (CNineSliceData* d = NineSlice_StructOf(s, hasSettings))
        RValue_InitObject(&nine, d);
    else
        RValue_InitUndefined(&nine);
    info->AddRValue("nineslice", &nine);
    RValue messages{}, frameInfo{};
    // Both values start as undefined so that the two fields exist for every sprite; a sprite with
    // its own sequence has them filled in before they are added.
    RValue_InitUndefined(&messages);
    RValue_InitUndefined(&frameInfo);
    if (s->sequence) sequences.describeSpriteSequence(s->sequence, &messages, &frameInfo);
    info->AddRValue("messages", &messages);
    info->AddRValue("frame_info", &frameInfo);
    // The local references are given up only after both values have been added to the struct.
    RValue_FreeIfRef(&messages);
    RValue_FreeIfRef(&frameInfo);
}

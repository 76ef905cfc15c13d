// Bounding boxes and the precise collision tests; see collision_shape.h.
#include "world/collision_shape.h"

#include <cmath>
#include <utility>

#include "core/error.h"
#include "core/profiler_service.h"
#include "core/instance_service.h"
#include "world/instance.h"
#include "world/sprites.h"

// Computes an instance's bounding box from its mask sprite or skeleton, and tests the instance
// against other instances, points, rectangles, lines and ellipses. The shape tests bring the box
// up to date with EnsureBoundingBox, reject on it, try the oriented box for collision kind 2, and
// only then ask the sprite or skeleton for a precise answer. ComputeBoundingBox writes the bbox
// fields and the dirty and precise flags that the later tests read, so it has to run before them.
// Skeletons are cached on the instance and rebuilt when their source changes. The flag defined
// here is read by nearly every step and selects between two sets of edge rules.
bool g_CollisionCompatMode = false;

namespace {

constexpr float kShapePi = 3.1415927f;
// An instance carrying either flag meets nothing: CollidesWith checks both sides, and the four
// shape tests check their own instance before any box work.
constexpr uint32_t kShapeUntestable = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_ROLLBACK_DESTROY;

// Nearest integer, ties to even, kept as a float (no integer conversion).
inline float ShapeNearest(float v) { return std::nearbyint(v); }

// image_index truncated toward zero as a frame number; a non-finite or huge
// index gives frame 0 instead of an undefined conversion.
int32_t ShapeFrameOf(float imageIndex)
{
    // The negated comparison also catches NaN, which compares false with everything. The limit is
    // the largest float below 2^31, so the cast is always in range. An index of 2.9 gives frame 2,
    // and -0.5 gives frame 0.
    if (!(std::fabs(imageIndex) < 2147483520.0f)) return 0;
    return static_cast<int32_t>(imageIndex);
}

const CSprite* ShapeMaskSprite(const CInstance* inst)
{
    // A mask_index of 0 or more is used alone: if it names no sprite, the result is null and
    // sprite_index is not tried instead.
    return Sprite_FromIndex(inst->mask_index >= 0 ? inst->mask_index : inst->sprite_index);
}

// The instance's pose for the precise tests: the frame, its box, position,
// scales and angle (the position as given; tests that want integers round).
SpritePose ShapePose(const CInstance* inst, float x, float y)
{
    // The pose copies the stored box, so the box must be current before this is called.
    return SpritePose{ShapeFrameOf(inst->image_index),
                      {inst->bbox_left, inst->bbox_top, inst->bbox_right, inst->bbox_bottom},
                      x,
                      y,
                      inst->image_xscale,
                      inst->image_yscale,
                      inst->image_angle};
}

const CSprite* ShapeMaskWithFrames(const CInstance* inst)
{
    const CSprite* s = ShapeMaskSprite(inst);
    // A mask without frames counts as no mask, and every test that gets null here answers false.
    return s && s->frameCount > 0 ? s : nullptr;
}

// Unrotated mask edges relative to the position: a nine-slice sprite's
// scaled box (its whole-pixel edges in either mode), else the box scaled
// about the origin.
void ShapeMaskEdges(const CSprite* s, float sx, float sy, float* L, float* T, float* R, float* B)
{
    // The edges are relative to the position, so callers add x and y themselves. The false
    // argument asks for the box without compatibility rounding, whichever mode is on.
    if (s->nineSlice.enabled) {
        float box[4];
        s->GetScaledBBox(sx, sy, false, box);
        *L = box[0], *T = box[1], *R = box[2], *B = box[3];
        return;
    }
    // The sprite's box names its last pixel inclusively, hence the + 1 on the far edges. With box
    // 0 to 15, origin 8 and scale 2, L is -16 and R is 2 * (15 - 8 + 1) = 16, a width of 32. A
    // negative scale leaves L greater than R, so callers must not assume the edges are sorted.
    const float l = s->bbox[0], t = s->bbox[1], r = s->bbox[2], b = s->bbox[3];
    const float ox = static_cast<float>(s->xOrigin), oy = static_cast<float>(s->yOrigin);
    *L = sx * (std::fmin(l, r) - ox);
    *R = sx * (std::fmax(l, r) - ox + 1);
    *T = sy * (std::fmin(t, b) - oy);
    *B = sy * (std::fmax(t, b) - oy + 1);
}

// Projection of n points on the axis (ax, ay).
void ShapeProject(const float* xs, const float* ys, int n, float ax, float ay, float* lo, float* hi)
{
    // The range is seeded from point 0, so n must be at least 1; ContainsPoint passes exactly 1.
    float mn = xs[0] * ax + ys[0] * ay, mx = mn;
    for (int i = 1; i < n; ++i) {
        const float p = xs[i] * ax + ys[i] * ay;
        mn = std::fmin(mn, p);
        mx = std::fmax(mx, p);
    }
    *lo = mn;
    *hi = mx;
}

// The normal of the edge p -> q; false for a zero-length edge (no axis).
bool ShapeEdgeNormal(float px, float py, float qx, float qy, float* ax, float* ay)
{
    const float dx = qx - px, dy = qy - py;
    const float len = std::sqrt(dx * dx + dy * dy);
    // The negated test refuses a NaN length as well as zero, before the division below. The result
    // has unit length, which OverlapsEllipse relies on when it compares projections with a radius.
    if (!(len > 0)) return false;
    *ax = -dy / len;
    *ay = dx / len;
    return true;
}

// Whether the two point sets are separated on the normal of edge p -> q.
bool ShapeSeparatedOn(float px, float py, float qx, float qy, const float* ax, const float* ay, int an,
                      const float* bx, const float* by, int bn)
{
    float nx, ny;
    // An edge without length gives no axis, so it cannot separate anything. A mask scaled to zero
    // is then decided by the remaining axes.
    if (!ShapeEdgeNormal(px, py, qx, qy, &nx, &ny)) return false;
    float alo, ahi, blo, bhi;
    ShapeProject(ax, ay, an, nx, ny, &alo, &ahi);
    ShapeProject(bx, by, bn, nx, ny, &blo, &bhi);
    // The comparisons are strict, so intervals that share only an end point are not separated.
    return ahi < blo || bhi < alo;
}

// fmin and fmax pass a NaN over: a NaN shape is refused before them.
inline bool ShapeAnyNaN(float a, float b, float c, float d)
{
    return std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d);
}

// The skeleton pose of an instance's collision skeleton.
SkeletonPose ShapeSkeletonPose(const CInstance* inst, float frame, float x, float y)
{
    return SkeletonPose{frame, x, y, inst->image_xscale, inst->image_yscale, inst->image_angle};
}

// A sprite of skeleton collision kind (a missing sprite has none).
bool ShapeSkeletonKind(const CSprite* s) { return s && s->collisionKind == 3; }

// The edges are inverted on purpose: with left at +inf and right at -inf, the box comparisons of
// every test fail whatever the other shape is.
void ShapeSetEmptyBox(CInstance* inst)
{
    inst->bbox_left = inst->bbox_top = INFINITY;
    inst->bbox_right = inst->bbox_bottom = -INFINITY;
}

} // namespace

bool CollisionShape_BoxIsEmpty(float left, float top, float right, float bottom)
{
    // A box of zero width or height is not empty, since left may equal right. The negated form
    // makes a box with a NaN edge count as empty.
    return !(left <= right && top <= bottom);
}

// ---- oriented boxes ---------------------------------------------------------------------------

bool OrientedBox::Overlaps(const OrientedBox& o) const
{
    // Opposite sides of a rectangle share a normal, so two adjacent edges of each box supply all
    // the axes needed.
    return !(ShapeSeparatedOn(x[0], y[0], x[1], y[1], x, y, 4, o.x, o.y, 4) ||
             ShapeSeparatedOn(x[1], y[1], x[2], y[2], x, y, 4, o.x, o.y, 4) ||
             ShapeSeparatedOn(o.x[0], o.y[0], o.x[1], o.y[1], x, y, 4, o.x, o.y, 4) ||
             ShapeSeparatedOn(o.x[1], o.y[1], o.x[2], o.y[2], x, y, 4, o.x, o.y, 4));
}

// rx must not be zero, because the squash factor divides by it. CollisionEllipse ensures this by
// sending ellipses whose sides round to the same number to the rectangle test. With rx 20 and ry
// 10 the factor is 0.5, so x values halve and the radius becomes 10.
bool OrientedBox::OverlapsEllipse(float cx, float cy, float rx, float ry) const
{
    // Squash x so that the ellipse becomes a circle of radius |ry|.
    const float k = std::fabs(ry / rx), r = std::fabs(ry);
    float bx[4], by[4];
    for (int i = 0; i < 4; ++i) bx[i] = x[i] * k, by[i] = y[i];
    const float ccx = cx * k;
    for (int e = 0; e < 2; ++e) {
        float nx, ny;
        // A collapsed edge is skipped rather than treated as a miss.
        if (!ShapeEdgeNormal(bx[e], by[e], bx[e + 1], by[e + 1], &nx, &ny)) continue;
        float lo, hi;
        ShapeProject(bx, by, 4, nx, ny, &lo, &hi);
        const float c = ccx * nx + cy * ny;
        if (hi < c - r || c + r < lo) return false;
    }
    return true;
}

// The third axis is the line's own normal. Without it, a slanted line passing a corner of the box
// would be reported as a hit.
bool OrientedBox::OverlapsLine(float x1, float y1, float x2, float y2) const
{
    const float lx[2] = {x1, x2}, ly[2] = {y1, y2};
    return !(ShapeSeparatedOn(x[0], y[0], x[1], y[1], x, y, 4, lx, ly, 2) ||
             ShapeSeparatedOn(x[1], y[1], x[2], y[2], x, y, 4, lx, ly, 2) ||
             ShapeSeparatedOn(x1, y1, x2, y2, x, y, 4, lx, ly, 2));
}

// A point has no edges, so the two normals of the box are enough.
bool OrientedBox::ContainsPoint(float px, float py) const
{
    const float pxs[1] = {px}, pys[1] = {py};
    return !(ShapeSeparatedOn(x[0], y[0], x[1], y[1], x, y, 4, pxs, pys, 1) ||
             ShapeSeparatedOn(x[1], y[1], x[2], y[2], x, y, 4, pxs, pys, 1));
}

// ---- skeletons --------------------------------------------------------------------------------

SkeletonCollider* CInstance::GetSkeleton()
{
    // This is the skeleton of sprite_index, whatever mask_index says. The cached one is kept while
    // its source matches and is replaced when the sprite's source differs. The instance owns it,
    // so a returned pointer must not be held across a sprite change.
    const SkeletonSource* data = Sprite_SkeletonSource(Sprite_FromIndex(sprite_index));
    if (!data) {
        skeleton.reset();
        return nullptr;
    }
    if (!skeleton || skeleton->Source() != data->Source()) skeleton = data->NewSkeleton();
    return skeleton.get();
}

// Unlike GetSkeleton this never builds a skeleton: it only drops a cached one once the sprite is
// no longer of the skeleton kind, and tells whether one remains.
bool CInstance::ValidateSkeleton()
{
    if (!skeleton) return false;
    const CSprite* s = Sprite_FromIndex(sprite_index);
    if (s && s->kind == SPRITE_KIND_SKELETON) return true;
    skeleton.reset();
    return false;
}

// Keeps the cached mask skeleton in step with mask_index. Dropping or creating one marks the box
// dirty and the instance moved, because the box now comes from another shape. That is why
// EnsureBoundingBox calls this before it looks at the dirty flag.
SkeletonCollider* CInstance::GetMaskSkeleton()
{
    const CSprite* mask = mask_index >= 0 ? Sprite_FromIndex(mask_index) : nullptr;
    const SkeletonSource* data = ShapeSkeletonKind(mask) ? Sprite_SkeletonSource(mask) : nullptr;
    if (maskSkeleton && !(data && maskSkeleton->Source() == data->Source())) {
        maskSkeleton.reset();
        instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        MarkMoved();
    }
    // Runs both for a first skeleton and straight after the drop above, so changing from one
    // skeleton mask to another finishes in a single call.
    if (data && !maskSkeleton) {
        maskSkeleton = data->NewSkeleton();
        instanceFlags |= INSTANCE_FLAG_BBOX_DIRTY;
        MarkMoved();
    }
    return maskSkeleton.get();
}

// A set mask_index decides alone: if that mask is not a skeleton, the result is null even when the
// instance's own sprite is one.
SkeletonCollider* CInstance::GetSkeletonForCollision()
{
    if (mask_index >= 0) return GetMaskSkeleton();
    return ShapeSkeletonKind(Sprite_FromIndex(sprite_index)) ? GetSkeleton() : nullptr;
}

// Answers without building or dropping a skeleton. For a mask only the collision kind is checked,
// not whether a source exists, so callers still have to test GetSkeletonForCollision for null.
bool CInstance::UsesSkeletonCollision()
{
    if (mask_index >= 0) return ShapeSkeletonKind(Sprite_FromIndex(mask_index));
    const CSprite* s = Sprite_FromIndex(sprite_index);
    return ShapeSkeletonKind(s) && Sprite_SkeletonSource(s);
}

// With consumeCarry the carry is added once and then cleared: image_index 0.5 with a carry of 10
// gives 10.5 on the first call and 0.5 on the next. Passing false leaves the carry for a later
// caller. A mask skeleton stays at frame 0 and does not touch the carry.
float CInstance::GetSkeletonFrame(bool consumeCarry)
{
    if (mask_index >= 0 && ShapeSkeletonKind(Sprite_FromIndex(mask_index))) return 0;
    if (!consumeCarry) return image_index;
    const float frame = image_index + image_wrap_carry;
    image_wrap_carry = 0;
    return frame;
}

// ---- bounding boxes -----------------------------------------------------------------------------

bool CInstance::ComputeBoundingBox(bool updateTree)
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_BOUNDING_BOX);
    // Saved before the fields are overwritten, because UpdateCollisionTree is handed the previous
    // box.
    const float oldBox[4] = {bbox_left, bbox_top, bbox_right, bbox_bottom};
    const bool compat = g_CollisionCompatMode;
    const CSprite* s = ShapeMaskSprite(this);
    float left, top, right, bottom;
    // This call may set the dirty flag, so the flag is cleared only further down, after the box
    // has been worked out.
    SkeletonCollider* maskSkel = GetMaskSkeleton();
    SkeletonCollider* skel = maskSkel ? maskSkel : mask_index < 0 ? GetSkeletonForCollision() : nullptr;
    if (skel) {
        // The mask's skeleton stands at frame 0 and sends no events; the
        // sprite's own follows the image index and reports to the instance.
        const float frame = maskSkel ? 0.0f : GetSkeletonFrame(true);
        float box[4];
        if (skel->ComputeBounds(maskSkel ? nullptr : this, ShapeSkeletonPose(this, frame, x, y), box)) {
            left = box[0], top = box[1], right = box[2], bottom = box[3];
            instanceFlags |= INSTANCE_FLAG_PRECISE;
        } else {
            // Without bounds from the skeleton, the box shrinks to the position and the tree is
            // left alone.
            left = right = x;
            top = bottom = y;
            instanceFlags &= ~INSTANCE_FLAG_PRECISE;
            updateTree = false;
        }
    } else if (!s) {
        // Nothing meets an instance without a mask sprite: its tree entry stays.
        left = right = x;
        top = bottom = y;
        instanceFlags &= ~INSTANCE_FLAG_PRECISE;
        updateTree = false;
    } else {
        const float sx = image_xscale, sy = image_yscale;
        // The exact comparison with 0 keeps unrotated boxes free of sine and cosine rounding.
        if (image_angle == 0 && s->nineSlice.enabled) {
            float box[4];
            s->GetScaledBBox(sx, sy, compat, box);
            left = box[0] + x, top = box[1] + y, right = box[2] + x, bottom = box[3] + y;
        } else if (image_angle == 0) {
            const float l = s->bbox[0], t = s->bbox[1], r = s->bbox[2], b = s->bbox[3];
            const float ox = static_cast<float>(s->xOrigin), oy = static_cast<float>(s->yOrigin);
            // With box 0 to 15, origin 8, scale 1 and x 100, left is 92 and right is 16 + 92 =
            // 108. A scale of -1 gives 108 and 92, which the swap puts back in order.
            left = (l - ox) * sx + x;
            right = sx * (r - l + 1) + left;
            if (compat) left = ShapeNearest(left), right = ShapeNearest(right);
            if (left > right) std::swap(left, right);
            top = (t - oy) * sy + y;
            bottom = sy * (b - t + 1) + top;
            if (compat) top = ShapeNearest(top), bottom = ShapeNearest(bottom);
            if (top > bottom) std::swap(top, bottom);
            // Subtracted after the swap, so it always comes off the larger edge. The 92 to 108 of
            // the example is stored as 92 to 107, whose right edge is the last pixel covered.
            if (compat) right -= 1, bottom -= 1;
        } else { // a NaN angle takes this path too
            float L, T, R, B;
            ShapeMaskEdges(s, sx, sy, &L, &T, &R, &B);
            const float theta = image_angle * kShapePi / 180.0f;
            const float c = std::cos(theta), sn = std::sin(theta);
            // Each corner is a sum of one term from L or R and one from T or B, so the extremes
            // can be taken per term without building four corners. At 90 degrees a mask from 0 to
            // 16 across and 0 to 4 down spans x to x + 4 and y - 16 to y.
            left = x + std::fmin(c * L, c * R) + std::fmin(sn * T, sn * B);
            right = x + std::fmax(c * L, c * R) + std::fmax(sn * T, sn * B);
            top = y + std::fmin(c * T, c * B) - std::fmax(sn * L, sn * R);
            bottom = y + std::fmax(c * T, c * B) - std::fmin(sn * L, sn * R);
            if (compat) {
                left = ShapeNearest(left), right = ShapeNearest(right) - 1;
                top = ShapeNearest(top), bottom = ShapeNearest(bottom) - 1;
            }
        }
        // CollisionRectangle, CollisionLine and CollisionEllipse read this flag to decide whether
        // a precise test applies, so it is refreshed together with the box.
        if (s->collisionKind == 1) instanceFlags |= INSTANCE_FLAG_PRECISE;
        else instanceFlags &= ~INSTANCE_FLAG_PRECISE;
    }
    instanceFlags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) {
        // Empty before the report, which may throw: no test meets the
        // instance, and its tree entry goes (an empty box never enters).
        ShapeSetEmptyBox(this);
        if (updateTree) UpdateCollisionTree(oldBox);
        if (object)
            Runtime_ReportError("Attempting to set Instance id %d with Object Index %d (%s) with invalid bound top %f "
                                "bottom %f left %f right %f\n",
                                id, objectIndex, Object_GetName(objectIndex), top, bottom, left, right);
        else
            Runtime_ReportError(
                "Attempting to set Instance id %d with Object Index %d with invalid bound top %f bottom %f left %f "
                "right %f\n",
                id, objectIndex, top, bottom, left, right);
        return false;
    }
    // The new box must be in the fields before the tree update, which is passed only the old one.
    bbox_left = left, bbox_top = top, bbox_right = right, bbox_bottom = bottom;
    return updateTree ? UpdateCollisionTree(oldBox) : true;
}

// A clear dirty flag is enough for sprite masks but not for skeletons, whose box also depends on
// the pose, so those are compared with their last pose each time. The result is true when nothing
// had to be done, otherwise that of ComputeBoundingBox.
bool CInstance::EnsureBoundingBox(bool updateTree)
{
    GetMaskSkeleton();
    if (!(instanceFlags & INSTANCE_FLAG_BBOX_DIRTY)) {
        if (!UsesSkeletonCollision()) return true;
        // A skeleton's box follows its pose: recomputed only when it moved.
        SkeletonCollider* k = GetSkeletonForCollision();
        if (!k) return true;
        const float frame = GetSkeletonFrame(k == skeleton.get());
        if (!k->PoseChanged(ShapeSkeletonPose(this, frame, x, y), Sprite_FromIndex(sprite_index))) return true;
    }
    return ComputeBoundingBox(updateTree);
}

void CInstance::GetOrientedBox(OrientedBox* out)
{
    const CSprite* s = ShapeMaskSprite(this);
    float L = 0, T = 0, R = 0, B = 0;
    if (s) ShapeMaskEdges(s, image_xscale, image_yscale, &L, &T, &R, &B);
    // The angle is negated here, while ComputeBoundingBox keeps it and turns the signs of the sine
    // terms instead; both place the corners alike. At 90 degrees the mask point (16, 0) lands at
    // (x, y - 16).
    const float theta = -image_angle * kShapePi / 180.0f;
    const float c = std::cos(theta), sn = std::sin(theta);
    const float us[4] = {L, R, R, L}, vs[4] = {T, T, B, B};
    for (int i = 0; i < 4; ++i) {
        out->x[i] = x + c * us[i] - sn * vs[i];
        out->y[i] = y + sn * us[i] + c * vs[i];
    }
}

// ---- the tests ----------------------------------------------------------------------------------

bool CInstance::CollidesWith(CInstance* other, bool refreshBoxes)
{
    const ProfilerScope profile(PROFILE_SECTION, PROFILE_SECTION_COLLISION_INSTANCE);
    if (!other || other == this || (instanceFlags & kShapeUntestable) || (other->instanceFlags & kShapeUntestable))
        return false;
    // Skeleton tests run from the skeleton's side, so the pair is turned round when only the other
    // instance has one. These paths ignore refreshBoxes, since CollidesWithSkeleton brings both
    // boxes up to date itself.
    if (UsesSkeletonCollision()) return CollidesWithSkeleton(other, true);
    if (other->UsesSkeletonCollision()) return other->CollidesWithSkeleton(this, true);
    // With refreshBoxes false the stored boxes are used as they are, so the caller must have
    // updated them.
    if (refreshBoxes) {
        if (other->instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) other->ComputeBoundingBox(true);
        if (instanceFlags & INSTANCE_FLAG_BBOX_DIRTY) ComputeBoundingBox(true);
    }
    const bool compat = g_CollisionCompatMode;
    // Compatibility boxes name their last pixel, so 1 turns that into an exclusive edge. Boxes 0
    // to 15 and 16 to 31 do not meet, as 16 < 15 + 1 is false, while 0 to 15 and 15 to 30 do.
    const float e = compat ? 1.0f : 0.0f;
    if (!(other->bbox_left < bbox_right + e && bbox_left < other->bbox_right + e &&
          other->bbox_top < bbox_bottom + e && bbox_top < other->bbox_bottom + e))
        return false;
    const CSprite* s1 = ShapeMaskWithFrames(this);
    const CSprite* s2 = ShapeMaskWithFrames(other);
    if (!s1 || !s2) return false;
    const int32_t k1 = s1->collisionKind, k2 = s2->collisionKind;
    const bool precise = k1 == 1 || k2 == 1;
    // Kind 2 is tested as a turned rectangle. For a precise pair, a rotation on either side makes
    // the bounding boxes loose, so this cheaper test goes before the mask comparison.
    if (k1 == 2 || k2 == 2 || (precise && (image_angle != 0 || other->image_angle != 0))) {
        OrientedBox a, b;
        GetOrientedBox(&a);
        other->GetOrientedBox(&b);
        if (!a.Overlaps(b)) return false;
    }
    if (precise) {
        const SpritePose p1 = ShapePose(this, x, y), p2 = ShapePose(other, other->x, other->y);
        return compat ? s1->PreciseCollisionCompat(p1, s2, p2) : s1->PreciseCollision(p1, s2, p2);
    }
    // Compatibility boxes lie on whole pixels, so passing the box test already means a shared
    // pixel.
    if (compat) return true;
    // The overlap must cover a pixel centre in each axis.
    const float L = std::fmax(bbox_left, other->bbox_left), R = std::fmin(bbox_right, other->bbox_right);
    const float T = std::fmax(bbox_top, other->bbox_top), B = std::fmin(bbox_bottom, other->bbox_bottom);
    // An overlap from 10 to 10.4 gives floors 10 and 10 and misses; one from 10.2 to 10.6 gives 10
    // and 11 and hits, as it covers 10.5. The 0.49999 on the low side lets an overlap that starts
    // exactly at 10.5 count.
    return std::floor(L + 0.49999f) != std::floor(R + 0.5f) && std::floor(T + 0.49999f) != std::floor(B + 0.5f);
}

// This instance must be the one with the skeleton; the other may have either a skeleton or a
// sprite mask. With precise false the answer rests on the boxes and on the other having a mask
// with frames.
bool CInstance::CollidesWithSkeleton(CInstance* other, bool precise)
{
    if (!other) return false;
    EnsureBoundingBox(true);
    other->EnsureBoundingBox(true);
    // The second and fourth comparisons keep 1 in both modes.
    const float t = g_CollisionCompatMode ? 1.0f : -0.00001f;
    if (!(other->bbox_left < bbox_right + t && bbox_left < other->bbox_right + 1 &&
          other->bbox_top < bbox_bottom + t && bbox_top < other->bbox_bottom + 1))
        return false;
    const CSprite* otherMask = ShapeMaskWithFrames(other);
    if (!otherMask) return false;
    if (!precise) return true;
    SkeletonCollider* mine = GetSkeletonForCollision();
    if (!mine) return false;
    const SkeletonPose pose = ShapeSkeletonPose(this, GetSkeletonFrame(true), x, y);
    if (other->UsesSkeletonCollision()) {
        SkeletonCollider* theirs = other->GetSkeletonForCollision();
        if (!theirs) return false;
        return mine->CollidesWithSkeleton(pose, *theirs,
                                          ShapeSkeletonPose(other, other->GetSkeletonFrame(true), other->x, other->y));
    }
    // Only kind 1 has a mask worth comparing pixel by pixel; for other kinds the box test above
    // settles it.
    if (otherMask->collisionKind != 1) return true;
    return mine->CollidesWithMask(pose, otherMask, ShapePose(other, other->x, other->y));
}

bool CInstance::CollisionPoint(float px, float py, bool precise)
{
    if (instanceFlags & kShapeUntestable) return false;
    EnsureBoundingBox(true);
    const bool compat = g_CollisionCompatMode;
    const float e = compat ? 1.0f : 0.0f;
    // Left and top edges are inclusive, right and bottom exclusive: a box from 0 to 16 holds 0 but
    // not 16. In compatibility mode the same sprite is stored as 0 to 15, and the added 1 gives
    // the same limit.
    if (!(px < bbox_right + e && px >= bbox_left && py < bbox_bottom + e && py >= bbox_top)) return false;
    const CSprite* s = ShapeMaskWithFrames(this);
    if (!s) return false;
    if (s->collisionKind == 2) {
        OrientedBox box;
        GetOrientedBox(&box);
        if (!box.ContainsPoint(px, py)) return false;
    }
    if (!precise) return true;
    // Asked before the kind check below, which would otherwise accept a skeleton on its box alone.
    if (SkeletonCollider* k = GetSkeletonForCollision())
        return k->ContainsPoint(ShapeSkeletonPose(this, GetSkeletonFrame(true), x, y), px, py);
    if (s->collisionKind != 1) return true;
    if (compat) {
        // Clamped before the cast, because converting a float outside the int32 range is
        // undefined.
        auto near = [](float v) { return static_cast<int32_t>(std::fmax(-2147483520.0f, std::fmin(ShapeNearest(v), 2147483520.0f))); };
        return s->PrecisePointCompat(ShapeFrameOf(image_index), near(x), near(y), near(px), near(py), image_xscale,
                                     image_yscale, image_angle);
    }
    return s->PrecisePoint(ShapeFrameOf(image_index), std::trunc(x), std::trunc(y), image_xscale, image_yscale,
                           image_angle, px, py);
}

// The corners may come in any order; they are sorted before the box and mask tests. NaN has to be
// refused first, since the sorting would hide it.
bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise)
{
    if ((instanceFlags & kShapeUntestable) || ShapeAnyNaN(x1, y1, x2, y2)) return false;
    EnsureBoundingBox(true);
    const bool compat = g_CollisionCompatMode;
    const float e = compat ? 1.0f : 0.0f;
    const float minx = std::fmin(x1, x2), maxx = std::fmax(x1, x2), miny = std::fmin(y1, y2),
                maxy = std::fmax(y1, y2);
    if (!(minx < bbox_right + e && bbox_left <= maxx && miny < bbox_bottom + e && bbox_top <= maxy)) return false;
    const CSprite* s = ShapeMaskWithFrames(this);
    if (!s) return false;
    if (s->collisionKind == 2) {
        OrientedBox box, quad = {{x1, x2, x1, x2}, {y1, y1, y2, y2}};
        GetOrientedBox(&box);
        if (!box.Overlaps(quad)) return false;
    }
    // EnsureBoundingBox above has refreshed this flag, which is set for kind 1 masks and for
    // skeletons that gave bounds.
    if (precise && (instanceFlags & INSTANCE_FLAG_PRECISE)) {
        if (SkeletonCollider* k = GetSkeletonForCollision())
            return k->CollidesWithRectangle(ShapeSkeletonPose(this, GetSkeletonFrame(true), x, y), x1, y1, x2, y2);
        if (compat)
            return s->PreciseRectangleCompat(ShapePose(this, ShapeNearest(x), ShapeNearest(y)), ShapeNearest(minx),
                                             ShapeNearest(miny), ShapeNearest(maxx), ShapeNearest(maxy));
        return s->PreciseRectangle(ShapePose(this, x, y), minx, miny, maxx, maxy);
    }
    if (compat) return true;
    // As between instances, the overlap must take in a pixel centre, but here both sides add 0.5,
    // so an overlap starting exactly at 10.5 does not count that centre. A rectangle of zero width
    // or height gives equal floors and ends in false here.
    return std::floor(std::fmax(minx, bbox_left) + 0.5f) != std::floor(std::fmin(maxx, bbox_right) + 0.5f) &&
           std::floor(std::fmax(miny, bbox_top) + 0.5f) != std::floor(std::fmin(maxy, bbox_bottom) + 0.5f);
}

// Rejects on the line's bounding box, cuts the line to the x range of the instance's box, then
// compares the heights of the cut ends. The later tests receive the cut segment, not the original
// line.
bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise)
{
    if ((instanceFlags & kShapeUntestable) || ShapeAnyNaN(x1, y1, x2, y2)) return false;
    EnsureBoundingBox(true);
    const bool compat = g_CollisionCompatMode;
    float m;
    if (compat) {
        if (!(std::fmin(x1, x2) < bbox_right + 1 && bbox_left <= std::fmax(x1, x2) &&
              std::fmin(y1, y2) < bbox_bottom + 1))
            return false;
        m = 1.0f;
    } else {
        if (!(bbox_right > std::fmin(x1, x2) && bbox_left <= std::fmax(x1, x2) && bbox_bottom > std::fmin(y1, y2)))
            return false;
        m = -0.00001f;
    }
    if (!(bbox_top <= std::fmax(y1, y2))) return false;
    // The ends are swapped as pairs, so the line stays the same but runs left to right, which the
    // clipping below depends on.
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    // A vertical line (x1 = x2) is not clipped: it lies inside the x range already,
    // and its zero width must not be divided by.
    if (bbox_left > x1 && x2 != x1) {
        // For a line from (0, 0) to (20, 10) and a left edge of 10, y1 becomes 0 + 10 * 10 / 20 =
        // 5. y1 must be computed before x1 is overwritten.
        y1 = y1 + (bbox_left - x1) * (y2 - y1) / (x2 - x1);
        x1 = bbox_left;
    }
    const float g = bbox_right + m;
    // Continuing that example with g at 15, cy2 is 10 + (15 - 20) * 5 / 10 = 7.5. The x2 != x1
    // check is needed again because the left clip may have moved x1 onto x2.
    const float cy2 = (x2 > g && x2 != x1) ? y2 + (g - x2) * (y2 - y1) / (x2 - x1) : y2;
    const float cx2 = std::fmin(x2, g);
    // Both cut ends lie within the x range, so the line misses the box only if both are above it
    // or both below. One end on each side means it crosses.
    if (bbox_top > y1 && bbox_top > cy2) return false;
    if (compat ? (y1 >= bbox_bottom + 1 && cy2 >= bbox_bottom + 1) : (bbox_bottom < y1 && bbox_bottom < cy2))
        return false;
    const CSprite* s = ShapeMaskWithFrames(this);
    if (!s) return false;
    if (s->collisionKind == 2) {
        OrientedBox box;
        GetOrientedBox(&box);
        if (!box.OverlapsLine(x1, y1, cx2, cy2)) return false;
    }
    if (!precise || !(instanceFlags & INSTANCE_FLAG_PRECISE)) return true;
    if (SkeletonCollider* k = GetSkeletonForCollision())
        return k->CollidesWithLine(ShapeSkeletonPose(this, GetSkeletonFrame(true), x, y), x1, y1, cx2, cy2);
    if (compat)
        return s->PreciseLineCompat(ShapePose(this, ShapeNearest(x), ShapeNearest(y)), ShapeNearest(x1),
                                    ShapeNearest(y1), ShapeNearest(cx2), ShapeNearest(cy2));
    return s->PreciseLine(ShapePose(this, x, y), x1, y1, cx2, cy2);
}

// The arguments are opposite corners of the rectangle around the ellipse, in any order.
bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise)
{
    if ((instanceFlags & kShapeUntestable) || ShapeAnyNaN(x1, y1, x2, y2)) return false;
    EnsureBoundingBox(true);
    const bool compat = g_CollisionCompatMode;
    const float t = compat ? 1.0f : -0.00001f;
    if (!(std::fmin(x1, x2) < bbox_right + t && bbox_left <= std::fmax(x1, x2) &&
          std::fmin(y1, y2) < bbox_bottom + t && bbox_top <= std::fmax(y1, y2)))
        return false;
    // Sides that round to the same whole number would give a zero radius and a division by zero
    // below. An ellipse from x 10.2 to 10.4 rounds to 10 on both sides and is tested as a
    // rectangle.
    if (ShapeNearest(x1) == ShapeNearest(x2) || ShapeNearest(y1) == ShapeNearest(y2))
        return CollisionRectangle(x1, y1, x2, y2, precise);
    const float gx1 = ShapeNearest(std::fmin(x1, x2)), gx2 = ShapeNearest(std::fmax(x1, x2));
    const float gy1 = ShapeNearest(std::fmin(y1, y2)), gy2 = ShapeNearest(std::fmax(y1, y2));
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    // When the centre is outside the box on both axes, the nearest point of the box is a corner,
    // so some corner must lie in the ellipse. For an ellipse from (0, 0) to (20, 10) and a box
    // starting at (18, 9), both offsets are -0.8 and 0.64 + 0.64 = 1.28 exceeds 1: a miss,
    // although the bounding boxes overlap.
    if ((cx < bbox_left || cx > bbox_right) && (cy < bbox_top || cy > bbox_bottom)) {
        const double ecx = (static_cast<double>(gx1) + gx2) / 2, ecy = (static_cast<double>(gy1) + gy2) / 2;
        const double erx = (static_cast<double>(gx2) - gx1) / 2, ery = (static_cast<double>(gy2) - gy1) / 2;
        const float corners[4][2] = {
            {bbox_left, bbox_top}, {bbox_right, bbox_top}, {bbox_right, bbox_bottom}, {bbox_left, bbox_bottom}};
        bool inside = false;
        for (const auto& c : corners) {
            const double dx = (ecx - c[0]) / erx, dy = (ecy - c[1]) / ery;
            if (dx * dx + dy * dy <= 1.0) inside = true;
        }
        if (!inside) return false;
    }
    const CSprite* s = ShapeMaskWithFrames(this);
    if (!s) return false;
    if (s->collisionKind == 2) {
        OrientedBox box;
        GetOrientedBox(&box);
        // The oriented test takes the exact centre and radii, whereas the corner check and the
        // precise tests use the rounded edges.
        if (!box.OverlapsEllipse(cx, cy, std::fabs(x1 - x2) / 2, std::fabs(y2 - y1) / 2)) return false;
    }
    if (!precise || !(instanceFlags & INSTANCE_FLAG_PRECISE)) return true;
    // Here the skeleton is given a rounded position, unlike in the other shape tests, to match the
    // whole-number ellipse edges passed with it.
    if (SkeletonCollider* k = GetSkeletonForCollision())
        return k->CollidesWithEllipse(
            ShapeSkeletonPose(this, GetSkeletonFrame(true), ShapeNearest(x), ShapeNearest(y)), gx1, gy1, gx2, gy2);
    return s->PreciseEllipse(ShapePose(this, ShapeNearest(x), ShapeNearest(y)), gx1, gy1, gx2, gy2);
}

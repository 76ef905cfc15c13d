#include "skeleton/ik_constraint.h"

#include <cmath>

#include "skeleton/bone_math.h"
#include "skeleton/skeleton.h"

using namespace bone_math;

namespace {

// The applied values a constraint starts from.
struct Applied {
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
};

Applied AppliedOf(spBone* bone)
{
    if (!bone->appliedValid) spBone_updateAppliedTransform(bone);
    return {bone->ax, bone->ay, bone->arotation, bone->ascaleX, bone->ascaleY, bone->ashearX, bone->ashearY};
}

void Pose(spBone* bone, const Applied& v)
{
    spBone_updateWorldTransformWith(bone, v.x, v.y, v.rotation, v.scaleX, v.scaleY, v.shearX, v.shearY);
}

// The local rotation that lays the bone's x axis along the direction (x, y)
// given in the frame its rotation turns in.
float RotationAlong(const Applied& v, float x, float y)
{
    return std::atan2(y, x) * kRadDeg - v.shearX - (v.scaleX < 0 ? 180.0f : 0.0f);
}

} // namespace

void spIkConstraint_update(spIkConstraint* self)
{
    if (self->mix == 0 || !self->target) return;
    const spBone* target = self->target;
    if (self->bonesCount == 1)
        spIkConstraint_apply1(self->bones[0], target->worldX, target->worldY, self->compress, self->stretch, self->data->uniform, self->mix);
    else if (self->bonesCount == 2)
        spIkConstraint_apply2(self->bones[0], self->bones[1], target->worldX, target->worldY, self->bendDirection, self->stretch, self->data->uniform, self->softness, self->mix);
}

void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, int compress, int stretch, int uniform, float alpha)
{
    Applied v = AppliedOf(bone);
    Matrix2 inverse;
    if (!Invert(ModeParentOf(bone), inverse)) return;
    float x, y;
    Apply(inverse, targetX - bone->worldX, targetY - bone->worldY, x, y);
    v.rotation += WrapDegrees(RotationAlong(v, x, y) - v.rotation) * alpha;
    if (compress || stretch) {
        const float length = bone->data->length * std::fabs(v.scaleX);
        const float distance = std::sqrt(x * x + y * y);
        if (length > 0.0001f && ((compress && distance < length) || (stretch && distance > length))) {
            const float s = (distance / length - 1) * alpha + 1;
            v.scaleX *= s;
            if (uniform) v.scaleY *= s;
        }
    }
    Pose(bone, v);
}

void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int bendDirection, int stretch,
                           int uniform, float softness, float alpha)
{
    Applied p = AppliedOf(parent);
    const Applied c = AppliedOf(child);
    // The frame the parent's rotation turns in, from the parent's position.
    const Matrix2 frame = ModeParentOf(parent);
    Matrix2 inverse;
    if (!Invert(frame, inverse)) return;
    float tx, ty;
    Apply(inverse, targetX - parent->worldX, targetY - parent->worldY, tx, ty);
    float distance = std::sqrt(tx * tx + ty * ty);
    // First segment: parent to child, as the parent's scale and shear make it
    // (the parent's rotation turns it by a1 more).
    auto segment = [&](float& length, float& angle) {
        const Matrix2 shape = LocalMatrix(0, p.scaleX, p.scaleY, p.shearX, p.shearY);
        float x, y;
        Apply(shape, c.x, c.y, x, y);
        length = std::sqrt(x * x + y * y);
        angle = std::atan2(y, x);
    };
    float l1, a1;
    segment(l1, a1);
    // Second segment: the child's length along its x axis as it lies now.
    float cx, cy;
    Apply(inverse, child->a, child->c, cx, cy);
    float l2 = child->data->length * std::sqrt(cx * cx + cy * cy);
    const float reach = l1 + l2;
    if (stretch && reach > 0.0001f && distance > reach) {
        const float s = (distance / reach - 1) * alpha + 1;
        p.scaleX *= s;
        if (uniform) p.scaleY *= s;
        segment(l1, a1);
        l2 *= s;
    } else if (softness > 0 && distance > reach - softness && distance > 0) {
        const float start = reach - softness;
        const float eased = start + softness * (1 - std::exp(-(distance - start) / softness));
        tx *= eased / distance;
        ty *= eased / distance;
        distance = eased;
    }
    float bend = 0;
    if (l1 > 0 && l2 > 0) {
        float cosine = (distance * distance - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        cosine = cosine < -1 ? -1 : (cosine > 1 ? 1 : cosine);
        bend = std::acos(cosine) * (bendDirection < 0 ? -1.0f : 1.0f);
    }
    const float first = std::atan2(ty, tx) - std::atan2(l2 * std::sin(bend), l1 + l2 * std::cos(bend));
    const float parentRotation = (first - a1) * kRadDeg;
    // The child's rotation is solved with the parent at its solved rotation:
    // the second segment's direction in the frame, into the child's frame.
    Applied solved = p;
    solved.rotation = parentRotation;
    Pose(parent, solved);
    Matrix2 childInverse;
    float childRotation = c.rotation;
    if (Invert(ModeParentOf(child), childInverse)) {
        float wx, wy, lx, ly;
        Apply(frame, std::cos(first + bend), std::sin(first + bend), wx, wy);
        Apply(childInverse, wx, wy, lx, ly);
        childRotation = RotationAlong(c, lx, ly);
    }
    Applied mixedParent = p;
    mixedParent.rotation = p.rotation + WrapDegrees(parentRotation - p.rotation) * alpha;
    Applied mixedChild = c;
    mixedChild.rotation = c.rotation + WrapDegrees(childRotation - c.rotation) * alpha;
    Pose(parent, mixedParent);
    Pose(child, mixedChild);
}

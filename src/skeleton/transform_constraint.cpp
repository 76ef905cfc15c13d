/*
 * Pulls each constrained bone toward the target bone's transform, or adds the target's transform
 * to it. spTransformConstraint_update leaves early when there is nothing to do, then picks one of
 * two loops. ApplyWorld edits the world matrix and position in place, while ApplyLocal blends the
 * applied values and rebuilds the world transform from them. Both start from what the bones hold
 * now, so the target and the bones must be computed before the call.
 */
#include "skeleton/transform_constraint.h"

#include <cmath>

#include "skeleton/bone_math.h"
#include "skeleton/skeleton.h"

using namespace bone_math;

namespace {

float AxisLength(float x, float y) { return std::sqrt(x * x + y * y); }

void ApplyWorld(spTransformConstraint* self)
{
    const spTransformConstraintData* data = self->data;
    const spBone* target = self->target;
    const float ta = target->a, tb = target->b, tc = target->c, td = target->d;
    // The sign of the determinant tells a reflected target: a=1, d=-1, b=c=0 gives -1, so a
    // rotation offset of 30 degrees turns the bone by -30. A determinant of exactly 0 also takes
    // the -1 branch.
    const float mirror = ta * td - tb * tc > 0 ? 1.0f : -1.0f;
    const float offsetRotation = data->offsetRotation * kDegRad * mirror;
    const float offsetShearY = data->offsetShearY * kDegRad * mirror;
    const bool relative = data->relative != 0;
    float targetX, targetY;
    Apply(WorldOf(target), data->offsetX, data->offsetY, targetX, targetY);
    targetX += target->worldX;
    targetY += target->worldY;
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (self->mixRotate != 0) {
            // Target at 170 degrees, bone at -170: the difference of 340 wraps to -20, and a mix
            // of 0.5 turns the bone by -10.
            float turn = std::atan2(tc, ta) + offsetRotation;
            if (!relative) turn -= std::atan2(bone->c, bone->a);
            Turn(bone, WrapRadians(turn) * self->mixRotate);
        }
        if (self->mixX != 0 || self->mixY != 0) {
            // With the target point at 10, the bone at 4 and a mix of 0.5, the relative form gives
            // 9 and the other gives 7.
            if (relative) {
                bone->worldX += targetX * self->mixX;
                bone->worldY += targetY * self->mixY;
            } else {
                bone->worldX += (targetX - bone->worldX) * self->mixX;
                bone->worldY += (targetY - bone->worldY) * self->mixY;
            }
        }
        // Multiplies one matrix column, so the axis changes length but keeps its direction. Length
        // 2, target 3, mix 0.5, no offset: s is 2.5 / 2 = 1.25; relative, s is (3 - 1) * 0.5 + 1 =
        // 2.
        auto scaleAxis = [&](float& x, float& y, float targetLength, float offset, float mix) {
            if (mix == 0) return;
            const float length = AxisLength(x, y);
            float s;
            if (relative) {
                s = (targetLength - 1 + offset) * mix + 1;
            } else {
                // An axis of length 0 has no direction to stretch along, and the next line would
                // divide by it.
                if (length == 0) return;
                s = (length + (targetLength - length + offset) * mix) / length;
            }
            x *= s;
            y *= s;
        };
        scaleAxis(bone->a, bone->c, AxisLength(ta, tc), data->offsetScaleX, self->mixScaleX);
        scaleAxis(bone->b, bone->d, AxisLength(tb, td), data->offsetScaleY, self->mixScaleY);
        if (self->mixShearY != 0) {
            // The y axis' angle from the x axis moves toward the target's (plus the offset).
            const float yAxis = std::atan2(bone->d, bone->b);
            const float targetShear = std::atan2(td, tb) - std::atan2(tc, ta);
            float turn = targetShear + offsetShearY;
            // Unsheared axes stand 90 degrees apart, so taking 90 away leaves the target's own
            // shear: axes 100 degrees apart add 10.
            if (relative) turn -= 90 * kDegRad;
            else turn -= yAxis - std::atan2(bone->c, bone->a);
            const float angle = yAxis + WrapRadians(turn) * self->mixShearY;
            // Measured after the scale step, so turning the y axis keeps the length that step gave
            // it.
            const float length = AxisLength(bone->b, bone->d);
            bone->b = std::cos(angle) * length;
            bone->d = std::sin(angle) * length;
        }
        bone->appliedValid = 0;
    }
}

void ApplyLocal(spTransformConstraint* self)
{
    const spTransformConstraintData* data = self->data;
    spBone* target = self->target;
    // An earlier world-form constraint may have left these values stale.
    if (!target->appliedValid) spBone_updateAppliedTransform(target);
    const bool relative = data->relative != 0;
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (!bone->appliedValid) spBone_updateAppliedTransform(bone);
        float rotation = bone->arotation, x = bone->ax, y = bone->ay;
        float scaleX = bone->ascaleX, scaleY = bone->ascaleY, shearY = bone->ashearY;
        if (relative) {
            rotation += (target->arotation + data->offsetRotation) * self->mixRotate;
            x += (target->ax + data->offsetX) * self->mixX;
            y += (target->ay + data->offsetY) * self->mixY;
            // Scale is combined as a factor: target scale 1.5 with mix 0.5 multiplies by 1.25, and
            // mix 0 multiplies by 1.
            scaleX *= (target->ascaleX - 1 + data->offsetScaleX) * self->mixScaleX + 1;
            scaleY *= (target->ascaleY - 1 + data->offsetScaleY) * self->mixScaleY + 1;
            shearY += (target->ashearY + data->offsetShearY) * self->mixShearY;
        } else {
            rotation += WrapDegrees(target->arotation + data->offsetRotation - rotation) * self->mixRotate;
            x += (target->ax + data->offsetX - x) * self->mixX;
            y += (target->ay + data->offsetY - y) * self->mixY;
            scaleX += (target->ascaleX + data->offsetScaleX - scaleX) * self->mixScaleX;
            scaleY += (target->ascaleY + data->offsetScaleY - scaleY) * self->mixScaleY;
            shearY += WrapDegrees(target->ashearY + data->offsetShearY - shearY) * self->mixShearY;
        }
        // The x shear has no mix of its own and passes through unchanged.
        spBone_updateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
    }
}

} // namespace

void spTransformConstraint_update(spTransformConstraint* self)
{
    if (!self->target) return;
    if (self->mixRotate == 0 && self->mixX == 0 && self->mixY == 0 && self->mixScaleX == 0 && self->mixScaleY == 0 && self->mixShearY == 0) return;
    if (self->data->local) ApplyLocal(self);
    else ApplyWorld(self);
}

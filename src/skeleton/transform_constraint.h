// Transform constraints: the constrained bones take the target bone's
// rotation, position, scale and shear, each by its own mix and with offsets.
//
// Four forms (skeleton space):
// - world (default): each bone's world transform moves toward the target's
//   (rotation and the y axis' shear turned the short way, the position toward
//   the target's transform of the offset point, the axes' lengths toward the
//   target's plus the scale offsets);
// - world relative: the target's world rotation, position, scale and shear
//   are added to each bone's;
// - local: each bone's local (applied) values move toward the target's;
// - local relative: the target's local values are added to each bone's.
// Offsets of rotation and shear are mirrored when the target is reflected.
//
// Invariants:
// - Only the constrained bones change; the target is read, never moved. With
//   no target or every mix 0 nothing changes, and a mix of 0 leaves its
//   property as posed.
// - The world forms set the bones' world transforms directly and mark their
//   applied values stale, so the next reader of local values recomputes them.
#pragma once

#include "skeleton/skeleton_data.h"

struct spBone;

struct spTransformConstraintData {
    const char* name;
    int order;
    int skinRequired;
    int bonesCount;
    spBoneData** bones;
    spBoneData* target;
    float mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY;
    float offsetRotation, offsetX, offsetY, offsetScaleX, offsetScaleY, offsetShearY;
    int relative;
    int local;
};

struct spTransformConstraint {
    spTransformConstraintData* data;
    int bonesCount;
    spBone** bones;
    spBone* target;
    float mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY;
    int active;
};

void spTransformConstraint_update(spTransformConstraint* self);

// IK constraints: one bone turned to point at a target bone, or two bones
// (a parent and its child) bent so the child's tip reaches it.
//
// The solve works in skeleton space (before the skeleton's own position,
// scale and y-down flip), in the frame the first bone's rotation turns in:
// - One bone: the bone's x axis is turned toward the target. With compress
//   or stretch (a bone length above 0) the bone is scaled along x to end at
//   the target when it is nearer (compress) or farther (stretch) than the
//   bone's length; uniform scales y alike.
// - Two bones: the first segment runs from the parent to the child's
//   position, the second is the child's length along its x axis. The bones
//   bend by the law of cosines, the child turning the positive way (counter-
//   clockwise with y up) when the bend direction is 1. Softness > 0 eases the
//   chain straight as the target nears full reach: a target farther than
//   reach - softness is drawn in to reach - softness * exp(-excess / softness).
//   Stretch (instead, when the target is out of reach) scales the parent
//   along x (and y with uniform) so the straight chain reaches it.
// - The mix moves each rotation (the short way) and each scale from the pose
//   toward the solved one.
//
// Invariants:
// - bonesCount is 1 or 2, and with 2 the second bone is the first's child
//   (the reader refuses anything else).
// - Only the constrained bones change; the target is read, never moved. With
//   mix 0 or no target nothing changes, and a bone whose parent frame has no
//   inverse (a zero scale) is left as posed.
#pragma once

#include "skeleton/skeleton_data.h"

struct spBone;
struct spSkeleton;

struct spIkConstraintData {
    const char* name;
    int order;
    int skinRequired;
    int bonesCount; // 1 or 2 (a parent and its child)
    spBoneData** bones;
    spBoneData* target;
    int bendDirection; // 1 or -1
    int compress, stretch, uniform;
    float mix;
    float softness;
};

struct spIkConstraint {
    spIkConstraintData* data;
    int bonesCount;
    spBone** bones;
    spBone* target;
    int bendDirection;
    int compress, stretch;
    float mix;
    float softness;
    int active;
};

void spIkConstraint_update(spIkConstraint* self);
// Points one bone at (targetX, targetY) (skeleton space).
void spIkConstraint_apply1(spBone* bone, float targetX, float targetY, int compress, int stretch, int uniform, float alpha);
// Bends parent and child so the child's tip reaches (targetX, targetY).
void spIkConstraint_apply2(spBone* parent, spBone* child, float targetX, float targetY, int bendDirection, int stretch,
                           int uniform, float softness, float alpha);

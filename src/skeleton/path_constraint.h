// Path constraints: the constrained bones are placed along the path
// attachment shown by the target slot, one after another, and turned along it.
//
// The path is a chain of cubic Bezier curves through its points (each point
// has an in handle and an out handle; a closed path also joins the last point
// to the first). Distances along it are true arc lengths when the path has
// constant speed; otherwise a distance picks the curve by the setup lengths
// the file gives and moves through it evenly in the curve's parameter.
// - Position: where the first bone sits, a distance ("fixed") or a fraction
//   of the path's length ("percent").
// - Spacing between one bone and the next: the bone's length plus the
//   spacing ("length"), the spacing alone ("fixed"), the spacing as a fraction
//   of the path ("percent"), or the spacing as the fraction of the path the
//   chain covers, shared by the bones by their lengths ("proportional").
// - Rotation: along the path's tangent ("tangent"), toward the next bone's
//   place ("chain"), and also scaled along x to reach it ("chainScale");
//   plus the rotation offset.
// A closed path wraps distances round; an open one continues straight past
// its ends along their tangents. The mixes move each bone's position (x, y)
// and its rotation (and chain scale) from its pose toward the path's.
//
// Invariants:
// - Only the constrained bones change. A target slot not showing a path
//   attachment, every mix 0, a path of no whole curve, or a varying-speed path
//   with fewer setup lengths than curves leaves them as posed.
// - The scratch arrays are grown to this update's sizes before any of them is
//   written (a failed growth leaves the bones as posed), and freed only by
//   spPathConstraint_disposeScratch.
#pragma once

#include "skeleton/kit.h"
#include "skeleton/skeleton_data.h"

struct spBone;
struct spSlot;

enum spPositionMode { SP_POSITION_MODE_FIXED = 0, SP_POSITION_MODE_PERCENT = 1 };
enum spSpacingMode {
    SP_SPACING_MODE_LENGTH = 0,
    SP_SPACING_MODE_FIXED = 1,
    SP_SPACING_MODE_PERCENT = 2,
    SP_SPACING_MODE_PROPORTIONAL = 3,
};
enum spRotateMode { SP_ROTATE_MODE_TANGENT = 0, SP_ROTATE_MODE_CHAIN = 1, SP_ROTATE_MODE_CHAIN_SCALE = 2 };

struct spPathConstraintData {
    const char* name;
    int order;
    int skinRequired;
    int bonesCount;
    spBoneData** bones;
    spSlotData* target;
    spPositionMode positionMode;
    spSpacingMode spacingMode;
    spRotateMode rotateMode;
    float offsetRotation;
    float position, spacing;
    float mixRotate, mixX, mixY;
};

struct spPathConstraint {
    spPathConstraintData* data;
    int bonesCount;
    spBone** bones;
    spSlot* target;
    float position, spacing;
    float mixRotate, mixX, mixY;
    int active;
    // Scratch reused by every update (grown, never shrunk).
    spFloatArray* world;     // the path's world vertices
    spFloatArray* spaces;    // distance from each bone to the next
    spFloatArray* points;    // x, y, tangent angle per place along the path
    spFloatArray* lengths;   // running length at the end of each curve
    spFloatArray* segments;  // running length at the end of each curve's pieces
};

void spPathConstraint_update(spPathConstraint* self);
void spPathConstraint_disposeScratch(spPathConstraint* self);

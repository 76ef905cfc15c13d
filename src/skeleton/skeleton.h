// A posable skeleton made from skeleton data: bones with local and world
// transforms, slots with their colour, attachment and deform, the draw order,
// the skin, and the constraints with the order they are applied in.
//
// World transform: a bone's world matrix [a b; c d] and position (worldX,
// worldY). Its local matrix has the x axis at rotation + shearX scaled by
// scaleX and the y axis at rotation + 90 + shearY scaled by scaleY; the world
// matrix is the parent's matrix (as the bone's transform mode keeps of it)
// times the local one, and the position the parent's transform of (x, y).
// The whole pose is computed in skeleton space first (the root's parent is
// the identity), bones and constraints in the update order, then placed by the
// skeleton's x, y, scaleX and scaleY; with y-down on (spBone_setYDown(1),
// process-wide) the placing also flips the y axis, so data made with y up
// draws upright in y-down space (local y up on screen, rotations
// counter-clockwise on screen).
//
// Update order: each active constraint, by its order, comes after the bones
// it reads (its target, the constrained bones and their parents) and before
// the bones that hang below the ones it moves, which are computed again after
// it; the remaining bones follow. Bones and constraints a skin requires take
// part only while the skin lists them (the skin's bones with their parents).
//
// Invariants:
// - World transforms are computed in the update order only: a constraint after
//   every bone it reads and before the bones below those it moves.
// - Bones and constraints a skin requires take part only while the current skin
//   lists them; the update list is rebuilt when the skin changes.
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/ik_constraint.h"
#include "skeleton/kit.h"
#include "skeleton/path_constraint.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/transform_constraint.h"
#include "skeleton/update_order.h"

struct spSkeleton;

struct spBone {
    spBoneData* data;
    spSkeleton* skeleton;
    spBone* parent;
    int childrenCount;
    spBone** children;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;         // local pose
    float ax, ay, arotation, ascaleX, ascaleY, ashearX, ashearY;  // applied: the local values the world transform shows
    int appliedValid; // 0 after a constraint moved the world transform directly
    float a, b, worldX; // world matrix row 1 and position x
    float c, d, worldY; // world matrix row 2 and position y
    int sorted;
    int active;
};
void spBone_setYDown(int yDown);
int spBone_isYDown();
void spBone_setToSetupPose(spBone* self);
// The bone's world transform from its local pose (skeleton space while the
// skeleton updates; the parent's must be current).
void spBone_updateWorldTransform(spBone* self);
void spBone_updateWorldTransformWith(spBone* self, float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY);
// The applied values from the world transform (after a constraint moved it).
void spBone_updateAppliedTransform(spBone* self);
// World rotations of the bone's x and y axes (degrees) and world scales.
float spBone_getWorldRotationX(spBone* self);
float spBone_getWorldRotationY(spBone* self);
float spBone_getWorldScaleX(spBone* self);
float spBone_getWorldScaleY(spBone* self);
// A world position into this bone's local space, and back.
void spBone_worldToLocal(spBone* self, float worldX, float worldY, float* localX, float* localY);
void spBone_localToWorld(spBone* self, float localX, float localY, float* worldX, float* worldY);

struct spSlot {
    spSlotData* data;
    spBone* bone;
    spColor color;
    spColor* darkColor; // null when the data has none
    spAttachment* attachment;
    int attachmentState;
    int deformCount; // floats of deform in use; 0: the attachment's own vertices
    int deformCapacity;
    float* deform;
};
// Shows attachment (null: nothing); the deform goes unless the new one
// follows the same deform keys. Logged.
void spSlot_setAttachment(spSlot* self, spAttachment* attachment);
// The same without the log (the kit's own calls).
void spSlot_setAttachmentQuietly(spSlot* self, spAttachment* attachment);
void spSlot_setToSetupPose(spSlot* self);
// Room for count floats of deform; false when memory fails.
int spSlot_ensureDeform(spSlot* self, int count);

struct spUpdateItem {
    spUpdateKind kind;
    void* item;
};

struct spSkeleton {
    spSkeletonData* data;
    int bonesCount;
    spBone** bones; // parents before children (data order)
    spBone* root;
    int slotsCount;
    spSlot** slots;
    spSlot** drawOrder;
    spSkin* skin; // null when none
    spColor color;
    float time;
    float scaleX, scaleY;
    float x, y;
    int ikConstraintsCount;
    spIkConstraint** ikConstraints;
    int transformConstraintsCount;
    spTransformConstraint** transformConstraints;
    int pathConstraintsCount;
    spPathConstraint** pathConstraints;
    int updateCacheCount;
    int updateCacheCapacity;
    spUpdateItem* updateCache;
    spUpdateStep* updateSteps; // the build's output, updateCacheCapacity of them
    unsigned char* activeFlags; // a byte per bone, then per constraint (IK, transform, path)
    spUpdateOrderScratch updateScratch;
};
spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* self);
// Rebuilds the update order (after the skin or the constraints' data changed).
void spSkeleton_updateCache(spSkeleton* self);
void spSkeleton_updateWorldTransform(spSkeleton* self);
void spSkeleton_setToSetupPose(spSkeleton* self);
// Bones and constraints to their data's values.
void spSkeleton_setBonesToSetupPose(spSkeleton* self);
// Draw order = slot order; slots take their data's colours and setup attachment.
void spSkeleton_setSlotsToSetupPose(spSkeleton* self);
spBone* spSkeleton_findBone(const spSkeleton* self, const char* boneName);
int spSkeleton_findBoneIndex(const spSkeleton* self, const char* boneName);
spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* slotName);
int spSkeleton_findSlotIndex(const spSkeleton* self, const char* slotName);
spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* self, const char* constraintName);
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* self, const char* constraintName);
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* self, const char* constraintName);
// Changes the skin. From no skin, every slot with a setup attachment name
// shows the new skin's attachment of that name (when it has one); from
// another skin, slots that show an attachment of the old skin take the new
// skin's of the same name. Null removes the skin. The update order follows
// the bones and constraints the skin requires. Logged.
void spSkeleton_setSkin(spSkeleton* self, spSkin* skin);
// 1 when the data has the skin (then set); 0 and nothing changes otherwise.
// A null name removes the skin. Logged.
int spSkeleton_setSkinByName(spSkeleton* self, const char* skinName);
// Looks in the skeleton's skin, then the data's default skin; null when none.
spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* self, const char* slotName, const char* attachmentName);
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* attachmentName);
// 1 when the slot exists and the attachment was found (or name null: cleared).
int spSkeleton_setAttachment(spSkeleton* self, const char* slotName, const char* attachmentName);
void spSkeleton_update(spSkeleton* self, float deltaTime);

// A posable skeleton made from skeleton data: bones with local and world
// transforms, slots with their colour and attachment, the draw order and skin.
//
// World transform: a bone's world matrix [a b; c d] and position (worldX,
// worldY) come from its parent's and its own x, y, rotation (degrees) and
// scales; the root takes the skeleton's x, y, scaleX and scaleY. With y-down
// on (spBone_setYDown(1), process-wide) the root flips the y axis, so data made
// with y up draws upright in y-down space (local y up on screen, rotations
// counter-clockwise on screen).
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/kit.h"
#include "skeleton/skeleton_data.h"

struct spSkeleton;

struct spBone {
    spBoneData* data;
    spSkeleton* skeleton;
    spBone* parent;
    int childrenCount;
    spBone** children;
    float x, y, rotation, scaleX, scaleY;       // local pose
    float ax, ay, arotation, ascaleX, ascaleY;  // applied (last world transform)
    int appliedValid;
    float a, b, worldX; // world matrix row 1 and position x
    float c, d, worldY; // world matrix row 2 and position y
    int sorted;
    int active;
};
void spBone_setYDown(int yDown);
int spBone_isYDown();
void spBone_setToSetupPose(spBone* self);
void spBone_updateWorldTransform(spBone* self);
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
    int deformCount; // always 0
    float* deform;
};
// Shows attachment (null: nothing). Logged.
void spSlot_setAttachment(spSlot* self, spAttachment* attachment);
void spSlot_setToSetupPose(spSlot* self);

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
};
spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* self);
void spSkeleton_updateWorldTransform(spSkeleton* self);
void spSkeleton_setToSetupPose(spSkeleton* self);
void spSkeleton_setBonesToSetupPose(spSkeleton* self);
// Draw order = slot order; slots take their data's colours and setup attachment.
void spSkeleton_setSlotsToSetupPose(spSkeleton* self);
spBone* spSkeleton_findBone(const spSkeleton* self, const char* boneName);
int spSkeleton_findBoneIndex(const spSkeleton* self, const char* boneName);
spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* slotName);
int spSkeleton_findSlotIndex(const spSkeleton* self, const char* slotName);
// Changes the skin. From no skin, every slot with a setup attachment name
// shows the new skin's attachment of that name (when it has one); from
// another skin, slots that show an attachment of the old skin take the new
// skin's of the same name. Null removes the skin. Logged.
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

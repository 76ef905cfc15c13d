// Skeleton data shared by every skeleton made from it: bones, slots,
// constraints, skins, events and animations, as the JSON reader builds them;
// and skins.
//
// Invariants:
// - Bones are listed parents before children; every index a slot, constraint or
//   skin holds is inside its list.
// - A skin's entries are keyed by slot index and name, in the order they were
//   set; setting a key again replaces its attachment and releases the old one.
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/kit.h"

struct spAnimation;
struct spIkConstraintData;
struct spPathConstraintData;
struct spTransformConstraintData;

enum spBlendMode {
    SP_BLEND_MODE_NORMAL = 0,
    SP_BLEND_MODE_ADDITIVE = 1,
    SP_BLEND_MODE_MULTIPLY = 2,
    SP_BLEND_MODE_SCREEN = 3,
};

// What a bone takes from its parent besides its position (which always
// follows the parent): everything, nothing ("onlyTranslation"), the parent's
// scale and shear but not its rotation or reflection, its rotation and
// reflection but not its scale, or its rotation alone.
enum spTransformMode {
    SP_TRANSFORMMODE_NORMAL = 0,
    SP_TRANSFORMMODE_ONLYTRANSLATION = 1,
    SP_TRANSFORMMODE_NOROTATIONORREFLECTION = 2,
    SP_TRANSFORMMODE_NOSCALE = 3,
    SP_TRANSFORMMODE_NOSCALEORREFLECTION = 4,
};

struct spBoneData {
    int index;
    const char* name;
    spBoneData* parent;
    float length;
    float x, y, rotation, scaleX, scaleY; // rotation in degrees
    float shearX, shearY;                 // degrees: the x and y axes turned on their own
    spTransformMode transformMode;
    int skinRequired; // the bone takes part only while the skin lists it
    spColor color;
};

struct spSlotData {
    int index;
    const char* name;
    spBoneData* boneData;
    const char* attachmentName; // setup attachment, null when none
    spColor color;
    spColor* darkColor; // null when the slot has no dark colour
    spBlendMode blendMode;
};

struct spEventData {
    const char* name;
    int intValue;
    float floatValue;
    const char* stringValue; // "" when none
    const char* audioPath;   // null when none
    float volume, balance;
};

// One attachment of a skin: slot index and name to attachment.
struct spSkinEntry {
    int slotIndex;
    const char* name;
    spAttachment* attachment;
    spSkinEntry* next;
};

struct spSkin {
    const char* name;
    int bonesCount;
    spBoneData** bones;   // bones the skin requires
    spSkinEntry* entries; // in the order they were set
    int ikConstraintsCount;
    spIkConstraintData** ikConstraints; // constraints the skin requires, likewise
    int transformConstraintsCount;
    spTransformConstraintData** transformConstraints;
    int pathConstraintsCount;
    spPathConstraintData** pathConstraints;
};
spSkin* spSkin_create(const char* name);
// Releases the skin's hold on its attachments (spAttachment_dispose each).
void spSkin_dispose(spSkin* self);
// Replaces an entry of the same slot and name (the old attachment released).
void spSkin_setAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name);
// Every entry, required bone and required constraint of other, added
// (entries replace same keys).
void spSkin_addSkin(spSkin* self, const spSkin* other);
// The entry list, in set order.
spSkinEntry* spSkin_getAttachments(const spSkin* self);

struct spSkeletonData {
    const char* version; // "" when the text has none
    const char* hash;
    float x, y, width, height;
    int bonesCount;
    spBoneData** bones; // parents before children
    int slotsCount;
    spSlotData** slots;
    int skinsCount;
    spSkin** skins;
    spSkin* defaultSkin; // the skin named "default", null when none
    int eventsCount;
    spEventData** events;
    int animationsCount;
    spAnimation** animations;
    int ikConstraintsCount;
    spIkConstraintData** ikConstraints;
    int transformConstraintsCount;
    spTransformConstraintData** transformConstraints;
    int pathConstraintsCount;
    spPathConstraintData** pathConstraints;
    // The longest update list (bones and constraints in the order they are
    // computed) a skeleton of this data can need; the reader refuses data
    // whose list would pass the kit's bound.
    int updateCacheLimit;
};
void spSkeletonData_dispose(spSkeletonData* self);
spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* boneName);
int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* boneName);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* slotName);
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* slotName);
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* skinName);
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* eventName);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* animationName);
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* self, const char* constraintName);
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* self, const char* constraintName);
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* self, const char* constraintName);

// Skeleton data shared by every skeleton made from it: bones, slots, skins,
// events and animations, as the JSON reader builds them; and skins.
#pragma once

#include "skeleton/attachments.h"
#include "skeleton/kit.h"

struct spAnimation;

enum spBlendMode {
    SP_BLEND_MODE_NORMAL = 0,
    SP_BLEND_MODE_ADDITIVE = 1,
    SP_BLEND_MODE_MULTIPLY = 2,
    SP_BLEND_MODE_SCREEN = 3,
};

struct spBoneData {
    int index;
    const char* name;
    spBoneData* parent;
    float length;
    float x, y, rotation, scaleX, scaleY; // rotation in degrees
    int skinRequired;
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
    spBoneData** bones; // bones the skin requires (kept, not used)
    spSkinEntry* entries; // in the order they were set
};
spSkin* spSkin_create(const char* name);
// Releases the skin's hold on its attachments (spAttachment_dispose each).
void spSkin_dispose(spSkin* self);
// Replaces an entry of the same slot and name (the old attachment released).
void spSkin_setAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name);
// Every entry and required bone of other, added (entries replace same keys).
void spSkin_addSkin(spSkin* self, const spSkin* other);
// The entry list, in set order.
spSkinEntry* spSkin_getAttachments(const spSkin* self);

struct spSkeletonData {
    const char* version; // "" when the text has none
    const char* hash;
    float x, y, width, height;
    int bonesCount;
    spBoneData** bones;
    int slotsCount;
    spSlotData** slots;
    int skinsCount;
    spSkin** skins;
    spSkin* defaultSkin; // the skin named "default", null when none
    int eventsCount;
    spEventData** events;
    int animationsCount;
    spAnimation** animations;
};
void spSkeletonData_dispose(spSkeletonData* self);
spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* boneName);
int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* boneName);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* slotName);
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* slotName);
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* skinName);
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* eventName);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* animationName);

#include "skeleton/skeleton.h"

#include <cmath>
#include <cstring>

#include "skeleton/kit_internal.h"

namespace {

constexpr float kBoneDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kBoneRadDeg = 180.0f / 3.14159265358979323846f;

// Process-wide, as the drawing code expects: it sets it before every pose.
int g_yDown = 0;

void SetSkinNoLog(spSkeleton* self, spSkin* skin)
{
    if (skin == self->skin) return;
    if (skin) {
        if (self->skin) {
            // Slots showing an attachment of the old skin take the new skin's of the same name.
            for (spSkinEntry* entry = self->skin->entries; entry; entry = entry->next) {
                if (entry->slotIndex < 0 || entry->slotIndex >= self->slotsCount) continue;
                spSlot* slot = self->slots[entry->slotIndex];
                if (slot->attachment != entry->attachment) continue;
                if (spAttachment* replacement = spSkin_getAttachment(skin, entry->slotIndex, entry->name)) slot->attachment = replacement;
            }
        } else {
            for (int i = 0; i < self->slotsCount; ++i) {
                spSlot* slot = self->slots[i];
                if (!slot->data->attachmentName) continue;
                if (spAttachment* attachment = spSkin_getAttachment(skin, i, slot->data->attachmentName)) slot->attachment = attachment;
            }
        }
    }
    self->skin = skin;
}

void SlotSetupNoLog(spSlot* self)
{
    self->color = self->data->color;
    if (self->darkColor && self->data->darkColor) *self->darkColor = *self->data->darkColor;
    self->attachment = self->data->attachmentName ? spSkeleton_getAttachmentForSlotIndex(self->bone->skeleton, self->data->index, self->data->attachmentName) : nullptr;
}

} // namespace

void spBone_setYDown(int yDown)
{
    spKit_log("spBone_setYDown(%d)", yDown);
    g_yDown = yDown;
}

int spBone_isYDown() { return g_yDown; }

void spBone_setToSetupPose(spBone* self)
{
    const spBoneData* data = self->data;
    self->x = data->x;
    self->y = data->y;
    self->rotation = data->rotation;
    self->scaleX = data->scaleX;
    self->scaleY = data->scaleY;
}

void spBone_updateWorldTransform(spBone* self)
{
    self->ax = self->x;
    self->ay = self->y;
    self->arotation = self->rotation;
    self->ascaleX = self->scaleX;
    self->ascaleY = self->scaleY;
    self->appliedValid = 1;
    const float cosine = std::cos(self->rotation * kBoneDegRad);
    const float sine = std::sin(self->rotation * kBoneDegRad);
    // The local matrix: rotation times scale.
    const float la = cosine * self->scaleX, lb = -sine * self->scaleY;
    const float lc = sine * self->scaleX, ld = cosine * self->scaleY;
    if (const spBone* parent = self->parent) {
        self->a = parent->a * la + parent->b * lc;
        self->b = parent->a * lb + parent->b * ld;
        self->c = parent->c * la + parent->d * lc;
        self->d = parent->c * lb + parent->d * ld;
        self->worldX = parent->a * self->x + parent->b * self->y + parent->worldX;
        self->worldY = parent->c * self->x + parent->d * self->y + parent->worldY;
        return;
    }
    const spSkeleton* skeleton = self->skeleton;
    const float sx = skeleton->scaleX;
    const float sy = g_yDown ? -skeleton->scaleY : skeleton->scaleY;
    self->a = sx * la;
    self->b = sx * lb;
    self->c = sy * lc;
    self->d = sy * ld;
    self->worldX = sx * self->x + skeleton->x;
    self->worldY = sy * self->y + skeleton->y;
}

float spBone_getWorldRotationX(spBone* self) { return std::atan2(self->c, self->a) * kBoneRadDeg; }
float spBone_getWorldRotationY(spBone* self) { return std::atan2(self->d, self->b) * kBoneRadDeg; }
float spBone_getWorldScaleX(spBone* self) { return std::sqrt(self->a * self->a + self->c * self->c); }
float spBone_getWorldScaleY(spBone* self) { return std::sqrt(self->b * self->b + self->d * self->d); }

void spBone_worldToLocal(spBone* self, float worldX, float worldY, float* localX, float* localY)
{
    const float determinant = self->a * self->d - self->b * self->c;
    const float x = worldX - self->worldX;
    const float y = worldY - self->worldY;
    if (determinant == 0) {
        *localX = 0;
        *localY = 0;
        return;
    }
    *localX = (x * self->d - y * self->b) / determinant;
    *localY = (y * self->a - x * self->c) / determinant;
}

void spBone_localToWorld(spBone* self, float localX, float localY, float* worldX, float* worldY)
{
    *worldX = localX * self->a + localY * self->b + self->worldX;
    *worldY = localX * self->c + localY * self->d + self->worldY;
}

void spSlot_setAttachment(spSlot* self, spAttachment* attachment)
{
    spKit_log("spSlot_setAttachment(%s, %s)", self->data->name, attachment ? attachment->name : "null");
    self->attachment = attachment;
}

void spSlot_setToSetupPose(spSlot* self) { SlotSetupNoLog(self); }

spSkeleton* spSkeleton_create(spSkeletonData* data)
{
    if (!data) return nullptr;
    spSkeleton* self = SP_NEW(spSkeleton);
    if (!self) return nullptr;
    self->data = data;
    self->scaleX = self->scaleY = 1;
    self->color = {1, 1, 1, 1};
    self->bones = SP_NEW_ARRAY(spBone*, data->bonesCount + 1);
    self->slots = SP_NEW_ARRAY(spSlot*, data->slotsCount + 1);
    self->drawOrder = SP_NEW_ARRAY(spSlot*, data->slotsCount + 1);
    if (!self->bones || !self->slots || !self->drawOrder) {
        spSkeleton_dispose(self);
        return nullptr;
    }
    for (int i = 0; i < data->bonesCount; ++i) {
        spBone* bone = SP_NEW(spBone);
        if (!bone) {
            spSkeleton_dispose(self);
            return nullptr;
        }
        bone->data = data->bones[i];
        bone->skeleton = self;
        bone->active = 1;
        // Bone data lists parents first, so the parent already exists.
        if (bone->data->parent) bone->parent = self->bones[bone->data->parent->index];
        self->bones[self->bonesCount++] = bone;
        spBone_setToSetupPose(bone);
    }
    self->root = self->bonesCount ? self->bones[0] : nullptr;
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone* bone = self->bones[i];
        if (!bone->parent) continue;
        spBone* parent = bone->parent;
        void* grown = spKit_reallocate(parent->children, sizeof(spBone*) * static_cast<size_t>(parent->childrenCount + 1), __FILE__, __LINE__);
        if (!grown) {
            spSkeleton_dispose(self);
            return nullptr;
        }
        parent->children = static_cast<spBone**>(grown);
        parent->children[parent->childrenCount++] = bone;
    }
    for (int i = 0; i < data->slotsCount; ++i) {
        spSlot* slot = SP_NEW(spSlot);
        if (!slot) {
            spSkeleton_dispose(self);
            return nullptr;
        }
        slot->data = data->slots[i];
        slot->bone = self->bones[slot->data->boneData->index];
        self->slots[self->slotsCount++] = slot;
        if (slot->data->darkColor && !(slot->darkColor = SP_NEW(spColor))) {
            spSkeleton_dispose(self);
            return nullptr;
        }
    }
    for (int i = 0; i < self->slotsCount; ++i) SlotSetupNoLog(self->slots[i]);
    for (int i = 0; i < self->slotsCount; ++i) self->drawOrder[i] = self->slots[i];
    return self;
}

void spSkeleton_dispose(spSkeleton* self)
{
    if (!self) return;
    for (int i = 0; i < self->bonesCount; ++i) {
        SP_FREE(self->bones[i]->children);
        SP_FREE(self->bones[i]);
    }
    for (int i = 0; i < self->slotsCount; ++i) {
        SP_FREE(self->slots[i]->darkColor);
        SP_FREE(self->slots[i]);
    }
    SP_FREE(self->bones);
    SP_FREE(self->slots);
    SP_FREE(self->drawOrder);
    SP_FREE(self);
}

void spSkeleton_updateWorldTransform(spSkeleton* self)
{
    spKit_log("spSkeleton_updateWorldTransform()");
    for (int i = 0; i < self->bonesCount; ++i) spBone_updateWorldTransform(self->bones[i]);
}

void spSkeleton_setBonesToSetupPose(spSkeleton* self)
{
    for (int i = 0; i < self->bonesCount; ++i) spBone_setToSetupPose(self->bones[i]);
}

void spSkeleton_setSlotsToSetupPose(spSkeleton* self)
{
    spKit_log("spSkeleton_setSlotsToSetupPose()");
    for (int i = 0; i < self->slotsCount; ++i) self->drawOrder[i] = self->slots[i];
    for (int i = 0; i < self->slotsCount; ++i) SlotSetupNoLog(self->slots[i]);
}

void spSkeleton_setToSetupPose(spSkeleton* self)
{
    spSkeleton_setBonesToSetupPose(self);
    spSkeleton_setSlotsToSetupPose(self);
}

spBone* spSkeleton_findBone(const spSkeleton* self, const char* boneName)
{
    const int at = spSkeleton_findBoneIndex(self, boneName);
    return at < 0 ? nullptr : self->bones[at];
}

int spSkeleton_findBoneIndex(const spSkeleton* self, const char* boneName)
{
    return spSkeletonData_findBoneIndex(self->data, boneName);
}

spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* slotName)
{
    const int at = spSkeleton_findSlotIndex(self, slotName);
    return at < 0 ? nullptr : self->slots[at];
}

int spSkeleton_findSlotIndex(const spSkeleton* self, const char* slotName)
{
    return spSkeletonData_findSlotIndex(self->data, slotName);
}

void spSkeleton_setSkin(spSkeleton* self, spSkin* skin)
{
    spKit_log("spSkeleton_setSkin(%s)", skin ? skin->name : "null");
    SetSkinNoLog(self, skin);
}

int spSkeleton_setSkinByName(spSkeleton* self, const char* skinName)
{
    spKit_log("spSkeleton_setSkinByName(%s)", skinName ? skinName : "null");
    if (!skinName) {
        SetSkinNoLog(self, nullptr);
        return 1;
    }
    spSkin* skin = spSkeletonData_findSkin(self->data, skinName);
    if (!skin) return 0;
    SetSkinNoLog(self, skin);
    return 1;
}

spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* self, const char* slotName, const char* attachmentName)
{
    return spSkeleton_getAttachmentForSlotIndex(self, spSkeleton_findSlotIndex(self, slotName), attachmentName);
}

spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* attachmentName)
{
    if (slotIndex < 0 || !attachmentName) return nullptr;
    if (self->skin)
        if (spAttachment* attachment = spSkin_getAttachment(self->skin, slotIndex, attachmentName)) return attachment;
    if (self->data->defaultSkin) return spSkin_getAttachment(self->data->defaultSkin, slotIndex, attachmentName);
    return nullptr;
}

int spSkeleton_setAttachment(spSkeleton* self, const char* slotName, const char* attachmentName)
{
    const int at = spSkeleton_findSlotIndex(self, slotName);
    if (at < 0) return 0;
    spAttachment* attachment = nullptr;
    if (attachmentName && !(attachment = spSkeleton_getAttachmentForSlotIndex(self, at, attachmentName))) return 0;
    spSlot_setAttachment(self->slots[at], attachment);
    return 1;
}

void spSkeleton_update(spSkeleton* self, float deltaTime) { self->time += deltaTime; }

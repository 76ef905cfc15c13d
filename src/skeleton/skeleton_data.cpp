#include "skeleton/skeleton_data.h"

#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/kit_internal.h"

spSkin* spSkin_create(const char* name)
{
    spSkin* self = SP_NEW(spSkin);
    if (!self) return nullptr;
    self->name = spKit_copyText(name ? name : "");
    if (!self->name) {
        SP_FREE(self);
        return nullptr;
    }
    return self;
}

void spSkin_dispose(spSkin* self)
{
    if (!self) return;
    for (spSkinEntry* entry = self->entries; entry;) {
        spSkinEntry* next = entry->next;
        spAttachment_dispose(entry->attachment);
        SP_FREE(entry->name);
        SP_FREE(entry);
        entry = next;
    }
    SP_FREE(self->bones);
    SP_FREE(self->name);
    SP_FREE(self);
}

void spSkin_setAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment)
{
    if (!self || !name || !attachment) return;
    spSkinEntry** link = &self->entries;
    for (; *link; link = &(*link)->next) {
        spSkinEntry* entry = *link;
        if (entry->slotIndex == slotIndex && std::strcmp(entry->name, name) == 0) {
            if (entry->attachment != attachment) {
                ++attachment->refCount;
                spAttachment_dispose(entry->attachment);
                entry->attachment = attachment;
            }
            return;
        }
    }
    spSkinEntry* entry = SP_NEW(spSkinEntry);
    if (!entry) return;
    entry->name = spKit_copyText(name);
    if (!entry->name) {
        SP_FREE(entry);
        return;
    }
    entry->slotIndex = slotIndex;
    entry->attachment = attachment;
    ++attachment->refCount;
    *link = entry;
}

spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name)
{
    if (!self || !name) return nullptr;
    for (const spSkinEntry* entry = self->entries; entry; entry = entry->next)
        if (entry->slotIndex == slotIndex && std::strcmp(entry->name, name) == 0) return entry->attachment;
    return nullptr;
}

void spSkin_addSkin(spSkin* self, const spSkin* other)
{
    if (!self || !other || self == other) return;
    for (int i = 0; i < other->bonesCount; ++i) {
        bool have = false;
        for (int j = 0; j < self->bonesCount && !have; ++j) have = self->bones[j] == other->bones[i];
        if (have) continue;
        void* grown = spKit_reallocate(self->bones, sizeof(spBoneData*) * static_cast<size_t>(self->bonesCount + 1), __FILE__, __LINE__);
        if (!grown) return;
        self->bones = static_cast<spBoneData**>(grown);
        self->bones[self->bonesCount++] = other->bones[i];
    }
    for (const spSkinEntry* entry = other->entries; entry; entry = entry->next)
        spSkin_setAttachment(self, entry->slotIndex, entry->name, entry->attachment);
}

spSkinEntry* spSkin_getAttachments(const spSkin* self)
{
    return self ? self->entries : nullptr;
}

void spSkeletonData_dispose(spSkeletonData* self)
{
    if (!self) return;
    for (int i = 0; i < self->skinsCount; ++i) spSkin_dispose(self->skins[i]);
    SP_FREE(self->skins);
    for (int i = 0; i < self->bonesCount; ++i) {
        if (!self->bones[i]) continue;
        SP_FREE(self->bones[i]->name);
        SP_FREE(self->bones[i]);
    }
    SP_FREE(self->bones);
    for (int i = 0; i < self->slotsCount; ++i) {
        spSlotData* slot = self->slots[i];
        if (!slot) continue;
        SP_FREE(slot->name);
        SP_FREE(slot->attachmentName);
        SP_FREE(slot->darkColor);
        SP_FREE(slot);
    }
    SP_FREE(self->slots);
    for (int i = 0; i < self->eventsCount; ++i) {
        spEventData* event = self->events[i];
        if (!event) continue;
        SP_FREE(event->name);
        SP_FREE(event->stringValue);
        SP_FREE(event->audioPath);
        SP_FREE(event);
    }
    SP_FREE(self->events);
    for (int i = 0; i < self->animationsCount; ++i) spAnimation_dispose(self->animations[i]);
    SP_FREE(self->animations);
    SP_FREE(self->version);
    SP_FREE(self->hash);
    SP_FREE(self);
}

namespace {

template <typename T>
int FindNamed(T* const* items, int count, const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < count; ++i)
        if (items[i] && std::strcmp(items[i]->name, name) == 0) return i;
    return -1;
}

template <typename T>
T* FindNamedItem(T* const* items, int count, const char* name)
{
    const int at = FindNamed(items, count, name);
    return at < 0 ? nullptr : items[at];
}

} // namespace

spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* boneName) { return FindNamedItem(self->bones, self->bonesCount, boneName); }
int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* boneName) { return FindNamed(self->bones, self->bonesCount, boneName); }
spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* slotName) { return FindNamedItem(self->slots, self->slotsCount, slotName); }
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* slotName) { return FindNamed(self->slots, self->slotsCount, slotName); }
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* skinName) { return FindNamedItem(self->skins, self->skinsCount, skinName); }
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* eventName) { return FindNamedItem(self->events, self->eventsCount, eventName); }
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* animationName) { return FindNamedItem(self->animations, self->animationsCount, animationName); }

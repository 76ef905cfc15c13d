/*
 * Manages the ownership and lookup of shared skeleton data. A skin is a linked list of entries
 * that each hold a counted reference to an attachment, so several skins can share one; its bone
 * and constraint lists merely point at items the skeleton data owns. spSkin_addSkin merges skins
 * through spSkin_setAttachment and AddDistinct, and spSkeletonData_dispose frees the whole tree.
 * The find functions are linear searches by name over the same lists.
 */
#include "skeleton/skeleton_data.h"

#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/ik_constraint.h"
#include "skeleton/kit_internal.h"
#include "skeleton/path_constraint.h"
#include "skeleton/transform_constraint.h"

namespace {

// Appends item to a list of distinct pointers; false when memory fails.
template <typename T>
bool AddDistinct(T**& items, int& count, T* item)
{
    for (int i = 0; i < count; ++i)
        if (items[i] == item) return true;
    // Grows by one slot per new item. items and count change only after the growth succeeds, so a
    // failure leaves the list as it was.
    void* grown = spKit_reallocate(items, sizeof(T*) * static_cast<size_t>(count + 1), __FILE__, __LINE__);
    if (!grown) return false;
    items = static_cast<T**>(grown);
    items[count++] = item;
    return true;
}

// Serves the three constraint types, which all have name and bones. The bones array is freed but
// not the bones in it, which belong to the skeleton data.
template <typename T>
void DisposeConstraintData(T** items, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!items[i]) continue;
        SP_FREE(items[i]->name);
        SP_FREE(items[i]->bones);
        SP_FREE(items[i]);
    }
    SP_FREE(items);
}

} // namespace

// A null name is stored as an empty one. The skin keeps its own copy of the text; if that copy
// fails, nothing is left allocated and null is returned.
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
        // Read before the entry is freed.
        spSkinEntry* next = entry->next;
        spAttachment_dispose(entry->attachment);
        SP_FREE(entry->name);
        SP_FREE(entry);
        entry = next;
    }
    // These free the pointer arrays alone; the bones and constraints listed belong to the skeleton
    // data.
    SP_FREE(self->bones);
    SP_FREE(self->ikConstraints);
    SP_FREE(self->transformConstraints);
    SP_FREE(self->pathConstraints);
    SP_FREE(self->name);
    SP_FREE(self);
}

void spSkin_setAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment)
{
    if (!self || !name || !attachment) return;
    // link is the address of the pointer that leads to the current entry. When the loop ends
    // without a match it addresses the list's final null, or entries itself in an empty skin, so
    // appending needs no special case.
    spSkinEntry** link = &self->entries;
    for (; *link; link = &(*link)->next) {
        spSkinEntry* entry = *link;
        if (entry->slotIndex == slotIndex && std::strcmp(entry->name, name) == 0) {
            // Setting the same attachment again leaves its count alone. Otherwise the new one is
            // retained before the old one is released, and the entry keeps its place in the list.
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
    // The entry isn't linked yet and the attachment isn't counted, so giving up here leaves the
    // skin unchanged. The caller gets no sign of the failure.
    if (!entry->name) {
        SP_FREE(entry);
        return;
    }
    entry->slotIndex = slotIndex;
    entry->attachment = attachment;
    // The skin adds its own hold; whatever hold the caller has stays the caller's.
    ++attachment->refCount;
    *link = entry;
}

spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name)
{
    // The result is borrowed: refCount isn't raised, so it is good only while something still
    // holds the attachment.
    if (!self || !name) return nullptr;
    for (const spSkinEntry* entry = self->entries; entry; entry = entry->next)
        if (entry->slotIndex == slotIndex && std::strcmp(entry->name, name) == 0) return entry->attachment;
    return nullptr;
}

void spSkin_addSkin(spSkin* self, const spSkin* other)
{
    // Adding a skin to itself would change nothing, so it ends here.
    if (!self || !other || self == other) return;
    // A failed growth in any of the four lists ends the call: what was added so far stays, and no
    // attachments are taken over.
    for (int i = 0; i < other->bonesCount; ++i)
        if (!AddDistinct(self->bones, self->bonesCount, other->bones[i])) return;
    for (int i = 0; i < other->ikConstraintsCount; ++i)
        if (!AddDistinct(self->ikConstraints, self->ikConstraintsCount, other->ikConstraints[i])) return;
    for (int i = 0; i < other->transformConstraintsCount; ++i)
        if (!AddDistinct(self->transformConstraints, self->transformConstraintsCount, other->transformConstraints[i])) return;
    for (int i = 0; i < other->pathConstraintsCount; ++i)
        if (!AddDistinct(self->pathConstraints, self->pathConstraintsCount, other->pathConstraints[i])) return;
    // Attachments are shared, not copied. If self maps slot 3 "hand" to A and other maps it to B,
    // self ends up with B at A's old position, and A loses one hold.
    for (const spSkinEntry* entry = other->entries; entry; entry = entry->next)
        spSkin_setAttachment(self, entry->slotIndex, entry->name, entry->attachment);
}

spSkinEntry* spSkin_getAttachments(const spSkin* self)
{
    // This is the live list, not a copy; an empty skin gives null, as a null skin does.
    return self ? self->entries : nullptr;
}

// Slots of a skeleton point at this data, so skeletons made from it must be gone first. Null items
// in the bone, slot, event and constraint lists are skipped, so partly filled lists can be
// disposed too.
void spSkeletonData_dispose(spSkeletonData* self)
{
    if (!self) return;
    // defaultSkin is one of these skins and so gets no release of its own.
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
    DisposeConstraintData(self->ikConstraints, self->ikConstraintsCount);
    DisposeConstraintData(self->transformConstraints, self->transformConstraintsCount);
    DisposeConstraintData(self->pathConstraints, self->pathConstraintsCount);
    SP_FREE(self->version);
    SP_FREE(self->hash);
    SP_FREE(self);
}

namespace {

// The first exact, case-sensitive match wins, and null items are passed over. A null name gives
// -1, the same as a name not found.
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
    // Turns the -1 of FindNamed into null, so it is never used as an index.
    const int at = FindNamed(items, count, name);
    return at < 0 ? nullptr : items[at];
}

} // namespace

// These lookups need a non-null self, unlike the dispose functions. The index variants return a
// position in the list or -1, the others a borrowed pointer or null. Each call scans from the
// start, so a result used often is better kept.
spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* boneName) { return FindNamedItem(self->bones, self->bonesCount, boneName); }
int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* boneName) { return FindNamed(self->bones, self->bonesCount, boneName); }
spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* slotName) { return FindNamedItem(self->slots, self->slotsCount, slotName); }
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* slotName) { return FindNamed(self->slots, self->slotsCount, slotName); }
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* skinName) { return FindNamedItem(self->skins, self->skinsCount, skinName); }
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* eventName) { return FindNamedItem(self->events, self->eventsCount, eventName); }
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* animationName) { return FindNamedItem(self->animations, self->animationsCount, animationName); }
spIkConstraintData* spSkeletonData_findIkConstraint(const spSkeletonData* self, const char* constraintName) { return FindNamedItem(self->ikConstraints, self->ikConstraintsCount, constraintName); }
spTransformConstraintData* spSkeletonData_findTransformConstraint(const spSkeletonData* self, const char* constraintName) { return FindNamedItem(self->transformConstraints, self->transformConstraintsCount, constraintName); }
spPathConstraintData* spSkeletonData_findPathConstraint(const spSkeletonData* self, const char* constraintName) { return FindNamedItem(self->pathConstraints, self->pathConstraintsCount, constraintName); }

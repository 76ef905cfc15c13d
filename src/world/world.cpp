/*
 * Supplies the core with its ways to find, visit and name instances, objects, rooms and timelines,
 * as a table of function pointers installed by World_Install. The lookups draw on the active
 * instance list and on two pending lists (0: created this frame, 1: activation changes), and they
 * differ in which of these they try first. Collecting for a with block also uses a shared
 * file-local list threaded through the instances, which is emptied at the start of each
 * collection.
 */
#include "world/world.h"

#include "core/instance_service.h"
#include "core/memory.h"
#include "core/event_context.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/room_list.h"
#include "world/builtin_variables.h"
#include "world/timeline.h"

namespace {

// ---- the with collection -------------------------------------------------------------------------
// Instances gathered for `with (object)`: a list through each instance's
// withLink, so an instance met twice (on the object's list and waiting in an
// activation list) is visited once, at its first place.

struct WithListHead {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
};
// The address of this head also serves as the owner mark in withLink, which is how an instance is
// known to be on the list.
WithListHead s_withList;

// Does nothing for an instance that is not on the list, so WithList_Append can call it
// unconditionally.
void WithList_Unlink(CInstance* inst)
{
    InstanceLink& l = inst->withLink;
    if (l.owner != &s_withList) return;
    // No previous instance means this one is the head, so the head moves on; the tail is handled
    // the same way below.
    if (l.previous) l.previous->withLink.next = l.next;
    else s_withList.first = l.next;
    if (l.next) l.next->withLink.previous = l.previous;
    else s_withList.last = l.previous;
    // An unlinked instance points at itself and has no owner; the owner is what the test above
    // reads.
    l.next = inst;
    l.previous = inst;
    l.owner = nullptr;
}

// Unlinks first, so an instance already on the list moves to the end instead of appearing twice:
// appending A, B, A leaves B, A.
void WithList_Append(CInstance* inst)
{
    WithList_Unlink(inst);
    inst->withLink.owner = &s_withList;
    inst->withLink.next = nullptr;
    inst->withLink.previous = s_withList.last;
    if (s_withList.last) s_withList.last->withLink.next = inst;
    else s_withList.first = inst;
    s_withList.last = inst;
}

// Gathers every match before the first visit, so the walks over the object's list and the pending
// lists are finished when visit runs. An unknown object index leaves the list empty and visits
// nothing.
void CollectObjectForWith(int32_t objectIndex, InstanceVisitor visit, void* context)
{
    while (s_withList.first) WithList_Unlink(s_withList.first);
    ObjectInfo* object = ObjectInfo_Find(objectIndex);
    if (!object) return;
    for (CObjectInstanceNode* n = object->first; n && n->instance; n = n->next)
        if (Instance_IsVisitable(n->instance)) WithList_Append(n->instance);
    // Pending instances are appended after those on the object's own list; here the object has to
    // be tested, as these lists are not kept per object.
    for (int list = 0; list < 2; ++list) {
        const int32_t count = Instance_ActivationChangeCount(list);
        for (int32_t i = 0; i < count; ++i) {
            CInstance* inst = Instance_ActivationChangeAt(list, i);
            if (Instance_IsVisitable(inst) && Instance_IsOfObject(inst, objectIndex)) WithList_Append(inst);
        }
    }
    while (CInstance* inst = s_withList.first) {
        // Taken off before the visit, so the loop moves forward whatever visit does with the
        // instance's link.
        WithList_Unlink(inst);
        visit(inst, context);
    }
}

// ---- instances an id or object index names -----------------------------------------------------------

void VisitActive(InstanceVisitor visit, void* context)
{
    // The next link is read after visit returns, so visit must leave this instance's memory and
    // room_list_next usable.
    for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
        if (Instance_IsVisitable(i)) visit(i, context);
}

CInstance* FirstActiveOfObject(int32_t objectIndex)
{
    for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
        if (Instance_IsVisitable(i) && Instance_IsOfObject(i, objectIndex)) return i;
    return nullptr;
}

// list 0: instances created this frame; list 1: activation changes.
CInstance* FirstPendingOfObject(int list, int32_t objectIndex)
{
    // Pending instances are tested with Instance_IsLive here, not with Instance_IsVisitable as on
    // the active list.
    const int32_t n = Instance_ActivationChangeCount(list);
    for (int32_t k = 0; k < n; ++k) {
        CInstance* i = Instance_ActivationChangeAt(list, k);
        if (i && Instance_IsLive(i) && Instance_IsOfObject(i, objectIndex)) return i;
    }
    return nullptr;
}

// Visits while walking, with nothing gathered first; an instance found both on the active list and
// on a pending list is visited from each.
void VisitObject(int32_t objectIndex, InstanceVisitor visit, void* context)
{
    for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
        if (Instance_IsVisitable(i) && Instance_IsOfObject(i, objectIndex)) visit(i, context);
    for (int list = 0; list < 2; ++list) {
        // The count is read before the visits, so entries that a visit adds at the end of this
        // list are not reached.
        const int32_t count = Instance_ActivationChangeCount(list);
        for (int32_t k = 0; k < count; ++k) {
            CInstance* i = Instance_ActivationChangeAt(list, k);
            if (i && Instance_IsLive(i) && Instance_IsOfObject(i, objectIndex)) visit(i, context);
        }
    }
}

// Prefers an active instance, then one created this frame, then an activation change; null when
// none of the three has a match.
CInstance* FindForObject(int32_t objectIndex)
{
    if (CInstance* i = FirstActiveOfObject(objectIndex)) return i;
    if (CInstance* i = FirstPendingOfObject(0, objectIndex)) return i;
    return FirstPendingOfObject(1, objectIndex);
}

// Numbers from INSTANCE_FIRST_ID up are instance ids, lower ones object indexes.
CInstance* FindByIdOrObject(int32_t id)
{
    if (id >= INSTANCE_FIRST_ID) return Instance_FindById(id);
    // Without an active instance the answer is null, even when a pending one exists. With one,
    // pending instances still win: list 1 first, then list 0, and the active instance only when
    // both have no match.
    if (!FirstActiveOfObject(id)) return nullptr;
    if (CInstance* i = FirstPendingOfObject(1, id)) return i;
    if (CInstance* i = FirstPendingOfObject(0, id)) return i;
    return FirstActiveOfObject(id);
}

// Leaves the meaning of id to InstanceIterator, which also gets self and other; reading Current
// without advancing yields the first match.
CInstance* FindFirstById(CInstance* self, CInstance* other, int32_t id)
{
    InstanceIterator it;
    InstanceIterator::Init(&it, id, self, other, false);
    return InstanceIterator::Current(&it);
}

// Null says that there is no such object, while an empty text says that the object exists without
// a name.
const char* ObjectName(int32_t objectIndex)
{
    const ObjectInfo* o = ObjectInfo_Find(objectIndex);
    if (!o) return nullptr;
    return o->name ? o->name : "";
}

} // namespace

// Only the service table is guarded against a second install; the builtin variables are bound on
// each call.
void World_Install()
{
    // Once: a later call (the runner's start-up after the program's
    // registration, a test environment's) keeps the installed table.
    if (!InstanceService_IsInstalled()) InstanceService_Install(InstanceService{
        .findById = &Instance_FindById,
        .visitActive = &VisitActive,
        .visitObject = &VisitObject,
        .collectObjectForWith = &CollectObjectForWith,
        .findForObject = &FindForObject,
        .findByIdOrObject = &FindByIdOrObject,
        .findFirstById = &FindFirstById,
        .isVisitable = [](const CInstance* inst) { return Instance_IsVisitable(inst); },
        .idOf = [](const CInstance* inst) { return inst->id; },
        .objectOf = [](const CInstance* inst) { return inst->objectIndex; },
        .objectName = &ObjectName,
        .roomName = &Room_Name,
        // Error reports name the timeline of a moment.
        .timelineName = &TimeLine_Name,
    });
    // The world's builtin variables (the phy_ ones are the physics area's).
    World_BindBuiltinVariables();
}

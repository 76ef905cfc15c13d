/*
 * Keeps a small world of instances and objects in file-level state: a map from id to instance, a
 * map from index to object, a linked list of active instances and two lists of activation changes.
 * Creating an instance enters it in the id map, the active list and its object's own list;
 * destroying it only flags it and drops its id. The iterator at the end walks the active list and
 * skips what is flagged, and a reset empties everything.
 */
#include "core/instance_stand_in.h"

#include "core/gc.h"
#include "core/hash_map.h"
#include "core/memory.h"

namespace {

// Both maps are made on first use, and the lookups treat a null map as an empty one.
IntHashMap<CInstance*>* s_byId = nullptr;
IntHashMap<CObject*>* s_objects = nullptr;
// Linked through activeNext in creation order. Destroyed instances stay linked until the reset.
CInstance* s_activeHead = nullptr;
CInstance* s_activeTail = nullptr;
// Only counts up, so an id is not used again before a reset.
int32_t s_nextId = INSTANCE_FIRST_ID;

struct InstanceList {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
// Entries are appended without a check for duplicates, and only the reset removes them.
InstanceList s_activationChanges[2];

// Frees the object and its list nodes, but not the instances the nodes point to.
void FreeObject(CObject* o)
{
    CObjectInstanceNode* n = o->first;
    while (n) {
        CObjectInstanceNode* next = n->next;
        MEM_FREE(n);
        n = next;
    }
    MEM_FREE(o);
}

} // namespace

CInstance::CInstance(int32_t instanceId, int32_t object)
    : VVObjectBase(g_InstanceVariableCount, RV_UNSET), id(instanceId), objectIndex(object)
{
    // A link that points at itself is a ring of one, with no owner yet.
    withLink.next = this;
    withLink.previous = this;
    withLink.owner = nullptr;
    Register(OBJKIND_INSTANCE);
    InitStructObject(this);
    OBJECT_KIND = OBJKIND_INSTANCE;
}

CInstance::~CInstance() = default;

CInstance* Instance_FindById(int32_t id)
{
    if (id < 0 || !s_byId) return nullptr;
    CInstance** found = s_byId->Find(id);
    return found ? *found : nullptr;
}

CInstance* Instance_ActiveHead() { return s_activeHead; }

CObject* Object_FindByIndex(int32_t index)
{
    if (!s_objects) return nullptr;
    CObject** found = s_objects->Find(index);
    return found ? *found : nullptr;
}

bool Instance_IsOfObject(const CInstance* inst, int32_t objectIndex)
{
    // Bounded walk: a parent cycle in broken data must not hang.
    int32_t index = inst->objectIndex;
    // The instance's own object is compared before any lookup, so it matches even when undefined.
    // With object 5 a child of 2, asking for 2 compares 5, steps to the parent and matches.
    for (int depth = 0; index >= 0 && depth < 1000; ++depth) {
        if (index == objectIndex) return true;
        CObject* o = Object_FindByIndex(index);
        if (!o) return false;
        index = o->parentIndex;
    }
    return false;
}

int32_t Instance_ActivationChangeCount(int list) { return (list == 0 || list == 1) ? s_activationChanges[list].count : 0; }

CInstance* Instance_ActivationChangeAt(int list, int32_t i)
{
    if (list != 0 && list != 1) return nullptr;
    const InstanceList& l = s_activationChanges[list];
    return (i >= 0 && i < l.count) ? l.items[i] : nullptr;
}

void Object_StandInDefine(int32_t index, int32_t parentIndex, const char* name)
{
    if (!s_objects) s_objects = new IntHashMap<CObject*>(8);
    // The first definition of an index stands; a later one changes neither parent nor name.
    if (Object_FindByIndex(index)) return;
    auto* o = static_cast<CObject*>(MEM_ALLOC(sizeof(CObject)));
    o->index = index;
    o->parentIndex = parentIndex;
    // The pointer is stored, not a copy, so the text must outlive the object.
    o->name = name;
    o->first = nullptr;
    s_objects->Insert(index, o);
}

CInstance* Instance_StandInCreate(int32_t objectIndex)
{
    if (!s_byId) s_byId = new IntHashMap<CInstance*>(8);
    auto* inst = new CInstance(s_nextId++, objectIndex);
    GCObjectContainer_Keep(inst);
    s_byId->Insert(inst->id, inst);
    if (s_activeTail) s_activeTail->activeNext = inst;
    else s_activeHead = inst;
    s_activeTail = inst;
    // An object defined only after this gets no node for the instance.
    if (CObject* o = Object_FindByIndex(objectIndex)) {
        auto* node = static_cast<CObjectInstanceNode*>(MEM_ALLOC(sizeof(CObjectInstanceNode)));
        node->instance = inst;
        node->next = nullptr;
        node->previous = nullptr;
        // Walks to the null link at the end, so the first node and later ones are attached the
        // same way; previous ends up as the last node passed.
        CObjectInstanceNode** tail = &o->first;
        while (*tail) {
            node->previous = *tail;
            tail = &(*tail)->next;
        }
        *tail = node;
    }
    return inst;
}

void Instance_StandInDestroy(CInstance* inst)
{
    if (!inst) return;
    // The instance stays on the active list, so an iterator standing on it can still step on.
    inst->instanceFlags |= INSTANCE_FLAG_DESTROYED;
    if (s_byId) s_byId->Delete(inst->id);
}

void Instance_StandInNoteActivationChange(int list, CInstance* inst)
{
    if (list != 0 && list != 1) return;
    InstanceList& l = s_activationChanges[list];
    if (l.count == l.capacity) {
        // Capacity goes 0, 8, 16, 32.
        l.capacity = l.capacity ? l.capacity * 2 : 8;
        l.items = static_cast<CInstance**>(MEM_REALLOC(l.items, sizeof(CInstance*) * l.capacity));
    }
    l.items[l.count++] = inst;
}

void Instance_StandInReset()
{
    // Must run before the head is cleared, since the list is the only way to reach destroyed
    // instances, which have left the id map.
    for (CInstance* i = s_activeHead; i; i = i->activeNext) GCObjectContainer_Remove(i);
    s_activeHead = s_activeTail = nullptr;
    delete s_byId;
    s_byId = nullptr;
    if (s_objects) {
        s_objects->ForEach([](const int32_t&, CObject* o) { FreeObject(o); });
        delete s_objects;
        s_objects = nullptr;
    }
    for (InstanceList& l : s_activationChanges) {
        MEM_FREE(l.items);
        l = InstanceList{};
    }
    // Ids start over, so one remembered from before the reset may name a new instance.
    s_nextId = INSTANCE_FIRST_ID;
}

// ---- the iterator ------------------------------------------------------------------------------

void InstanceIterator::Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                            bool includeDeactivated)
{
    it->target = target;
    it->includeDeactivated = includeDeactivated;
    it->single = nullptr;
    it->cursor = nullptr;
    // Target 5 is an object index and walks the active list; 100003 is an id and gives at most one
    // instance. Negative targets other than -1, -2 and -3 leave both fields null, so the iteration
    // is empty.
    if (target == -1) it->single = self;
    else if (target == -2) it->single = other;
    else if (target == -3 || (target >= 0 && target < INSTANCE_FIRST_ID)) it->cursor = s_activeHead;
    else if (target >= INSTANCE_FIRST_ID) it->single = Instance_FindById(target);
}

namespace {

bool Matches(const InstanceIterator* it, CInstance* inst)
{
    if (inst->instanceFlags & INSTANCE_FLAG_DESTROYED) return false;
    if (!it->includeDeactivated && !Instance_IsVisitable(inst)) return false;
    return it->target == -3 || Instance_IsOfObject(inst, it->target);
}

} // namespace

// Moves the cursor only past instances that do not match, so calling it again without Next gives
// the same answer.
CInstance* InstanceIterator::Current(InstanceIterator* it)
{
    if (it->single) {
        // Self and other may be structs: only instances are answered.
        if (it->single->OBJECT_KIND != OBJKIND_INSTANCE) return nullptr;
        if (it->single->instanceFlags & INSTANCE_FLAG_DESTROYED) return nullptr;
        if (!it->includeDeactivated && !Instance_IsVisitable(it->single)) return nullptr;
        return it->single;
    }
    while (it->cursor && !Matches(it, it->cursor)) it->cursor = it->cursor->activeNext;
    return it->cursor;
}

void InstanceIterator::Next(InstanceIterator* it)
{
    if (it->single) {
        // With the cursor null as well, the following Current answers null.
        it->single = nullptr;
        it->target = -4; // exhausted
        return;
    }
    if (it->cursor) it->cursor = it->cursor->activeNext;
}

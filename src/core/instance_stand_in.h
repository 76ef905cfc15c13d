// The least instance model that script calls and `with` need until game
// objects, instances and rooms exist: instances with ids, the active-instance
// list, objects with parents and instance lists, the two activation-change
// lists, the instance-id lookup and the instance iterator.
//
// Invariants:
// - Instance ids are unique; Instance_FindById answers only live instances.
// - The active list is in creation order; destroyed instances stay in it with
//   the destroyed flag set until Instance_StandInReset.
// - A CInstance's with-link is self-linked with a null owner when unlisted.
#pragma once

#include <cstdint>

#include "core/object.h"

// Instance flags: bit value 4 is "active"; any of 0x100003 means destroyed or deactivated.
constexpr uint32_t INSTANCE_FLAG_ACTIVE = 0x4;
constexpr uint32_t INSTANCE_FLAG_DESTROYED = 0x1;
constexpr uint32_t INSTANCE_FLAG_DEACTIVATED = 0x2;
constexpr uint32_t INSTANCE_FLAGS_GONE = 0x100003;
constexpr int32_t INSTANCE_FIRST_ID = 100000;

class CInstance;

// The intrusive link of the with-collection list: {next, previous, owner list}.
struct InstanceLink {
    CInstance* next;
    CInstance* previous;
    void* owner;
};

class CInstance : public VVObjectBase {
public:
    CInstance(int32_t id, int32_t objectIndex);
    ~CInstance() override;

    int32_t id;
    int32_t objectIndex;
    uint32_t instanceFlags = INSTANCE_FLAG_ACTIVE;
    CInstance* activeNext = nullptr; // the next instance of the active-instance list
    InstanceLink withLink;
};

// Whether `with` may visit the instance: active and neither destroyed nor deactivated.
inline bool Instance_IsVisitable(const CInstance* inst)
{
    return inst && (inst->instanceFlags & INSTANCE_FLAG_ACTIVE) && !(inst->instanceFlags & INSTANCE_FLAGS_GONE);
}

// An object of the game: its index, parent index (-1 none) and instance list.
struct CObjectInstanceNode {
    CObjectInstanceNode* next;
    CObjectInstanceNode* previous;
    CInstance* instance; // null ends a walk
};
struct CObject {
    int32_t index;
    int32_t parentIndex;
    const char* name;
    CObjectInstanceNode* first; // in list order
};

// ---- lookups -----------------------------------------------------------------------------

// The live instance with this id, or null (also for negative ids).
CInstance* Instance_FindById(int32_t id);
// The head of the active-instance list (walk with activeNext).
CInstance* Instance_ActiveHead();
// The object with this index, or null.
CObject* Object_FindByIndex(int32_t index);
// Whether the instance's object is `objectIndex` or descends from it.
bool Instance_IsOfObject(const CInstance* inst, int32_t objectIndex);
// The two activation-change lists: count and entry i of list 0 or 1.
int32_t Instance_ActivationChangeCount(int list);
CInstance* Instance_ActivationChangeAt(int list, int32_t i);

// ---- the stand-in's own building operations (tests, later replaced) ---------------------------

// Defines object `index` with a parent (-1 none); the name lives for the run.
void Object_StandInDefine(int32_t index, int32_t parentIndex, const char* name);
// A new active instance of an object with the next free id, at the list tail.
CInstance* Instance_StandInCreate(int32_t objectIndex);
// Sets the destroyed flag and drops the id from the lookup.
void Instance_StandInDestroy(CInstance* inst);
// Appends an instance to activation-change list 0 or 1.
void Instance_StandInNoteActivationChange(int list, CInstance* inst);
// Forgets every instance, object and list (the collector frees the instances).
void Instance_StandInReset();

// ---- the instance iterator -------------------------------------------------------------------

// Iterates the instances that a target names: -1 self, -2 other, -3 every
// active instance, an object index its instances, else the instance with that id.
struct InstanceIterator {
    int32_t target = 0;
    CInstance* single = nullptr;    // -1, -2 and instance ids
    CInstance* cursor = nullptr;    // -3 and object indices: next candidate of the active list
    bool includeDeactivated = false;

    static void Init(InstanceIterator* it, int32_t target, CInstance* self, CInstance* other,
                     bool includeDeactivated);
    // The current matching instance (non-matching ones skipped), or null.
    static CInstance* Current(InstanceIterator* it);
    // Steps past the current instance.
    static void Next(InstanceIterator* it);
};

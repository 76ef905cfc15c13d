// What the core needs of the instances of game objects, which live in the
// world area above it (CInstance is a collected object of kind 1 there): the
// `with` statement, instance-id targets of variable access and the names error
// reports give.
//
// Declared here because core is the lowest area that calls it; installed
// whole by world (World_Install). Until then there are no instances, objects
// or rooms.
//
// Invariant: the core never reads an instance's fields; it asks through here.
#pragma once

#include <cstdint>

#include "core/seams.h"

class CInstance;

// Ids of instances start here; below are object indices and special targets.
constexpr int32_t INSTANCE_FIRST_ID = 100000;

// Visits one instance; the context is the caller's.
typedef void (*InstanceVisitor)(CInstance* inst, void* context);

struct InstanceService {
    // The instance with this id (any state), or null.
    CInstance* (*findById)(int32_t id);
    // Every visitable instance of the current room, in list order.
    void (*visitActive)(InstanceVisitor visit, void* context);
    // The instances a write through an object index reaches: the visitable
    // active instances of the object or its children in list order, then the
    // live ones waiting in the activation lists.
    void (*visitObject)(int32_t objectIndex, InstanceVisitor visit, void* context);
    // What `with (object)` visits: the visitable instances on the object's
    // list, then the visitable ones of it waiting in the activation lists,
    // each once, in that order.
    void (*collectObjectForWith)(int32_t objectIndex, InstanceVisitor visit, void* context);
    // The first live instance of the object (or its children), active ones
    // first, then those waiting in the activation lists; null when none.
    CInstance* (*findForObject)(int32_t objectIndex);
    // An instance id's instance; for an object index, when one of its
    // instances is active, the first waiting to change activation (then the
    // first created this frame, then the first active).
    CInstance* (*findByIdOrObject)(int32_t id);
    // The first live instance an id names (an instance id, an object index,
    // self or other as -1 or -2), or null.
    CInstance* (*findFirstById)(CInstance* self, CInstance* other, int32_t id);
    // `with` may visit it: creation begun, neither destroyed nor deactivated.
    bool (*isVisitable)(const CInstance* inst);
    int32_t (*idOf)(const CInstance* inst);
    int32_t (*objectOf)(const CInstance* inst);
    // The object's name, or null when there is no such object.
    const char* (*objectName)(int32_t objectIndex);
    // The room's name ("<undefined>" when there is no such room).
    const char* (*roomName)(int32_t roomIndex);
    // The timeline's name ("<undefined>" without the world's timelines).
    const char* (*timelineName)(int32_t index);
};
HV_SERVICE_DECLARE(InstanceService);

// The object's name: "<undefined>" when there is no such object, "" for one without a name.
const char* Object_GetName(int32_t objectIndex);
// The first live instance the id names (see findFirstById), or null.
CInstance* Instance_FindFirstById(CInstance* self, CInstance* other, int32_t id);

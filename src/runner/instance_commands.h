// The command layer of instances: creation with its event order, object
// changes, destruction of one instance or of a target, counting, nearest and
// furthest, and the caches of active and deactivated instances.
//
// Invariants:
// - Creation order: the instance exists in the room, PreCreate (14, 0), the
//   creation struct's members, the created flag (4), Create (0, 0).
// - An instance runs its Destroy and Clean Up events at most once
//   (flag 0x80 is set before they run).
// - Operations that run events over several instances first take the ids,
//   then find each again by id before touching it: a handler that destroys,
//   frees or creates instances never makes them read a freed instance.
// - Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class VVObjectBase;

// Creation; each answers the new instance or null.
CInstance* Command_CreateAtDepth(int32_t object, float x, float y, float depth, VVObjectBase* sequenceInstance,
                                 VVObjectBase* initial);
CInstance* Command_CreateOnLayer(int32_t object, float x, float y, int32_t layerId, VVObjectBase* sequenceInstance,
                                 VVObjectBase* initial);
CInstance* Command_CreateOnLayerName(int32_t object, float x, float y, const char* layerName,
                                     VVObjectBase* sequenceInstance, VVObjectBase* initial);

// Change and destruction.
void Command_ChangeInstance(CInstance* inst, int32_t object, bool perform);
void Command_ChangePosition(float x, float y, int32_t object, bool perform);
// Destroys what the target names (iterated as InstanceIterator does); see the .cpp.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool perform, bool bypassRollback);
void Command_DestroyAtPosition(float x, float y);

// Counting and finding.
int32_t Command_CountInstances(int32_t target);
CInstance* Command_FindNearest(float x, float y, int32_t target);
CInstance* Command_FindFurthest(float x, float y, int32_t target);

// The caches: rebuilt when dirty (the deactivated one also whenever a visitor
// is given; the visitor sees each entry before it is appended).
struct InstanceCache {
    CInstance** items;
    int32_t count;
};
InstanceCache Command_GetActiveInstances();
InstanceCache Command_GetDeactivatedInstances(void (*visitor)(CInstance* inst, void* context), void* context);
void Command_MarkActiveCacheDirty();
void Command_MarkDeactivatedCacheDirty();
// The rollback-managed mode: instances with flag 0x200000 stay out of the
// collision trees while it lasts; both rebuild the trees.
void Rollback_SetManagedMode();
void Rollback_ClearManagedMode();
// Frees both caches' storage (shut-down and tests).
void Command_ReleaseCaches();

// The command layer of instances; see instance_commands.h.
#include "runner/instance_commands.h"

#include "core/error.h"
#include "core/gc.h"
#include "core/managed_vector.h"
#include "core/memory.h"
#include "core/rollback_service.h"
#include "platform/console.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/instance_query.h"
#include "runner/object_table.h"
#include "world/collision_tree.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// Carries out creation, change, destruction, counting and searching of instances for the builtins.
// The creation commands let the room make the instance and then share one helper that runs its
// events. Events run script code that may free instances, so commands on several instances collect
// ids first and look each up again before touching it. Two cached lists, one of active and one of
// deactivated instances, are rebuilt on request when they are marked dirty or when global counters
// have moved. The flags here are set together on an instance made for a sequence.
constexpr uint32_t kSequenceOwnedFlags = 0x10000 | INSTANCE_FLAG_IN_SEQUENCE | 0x800000;

// A reusable list of instances. The array belongs to the cache and survives rebuilds; the
// instances in it are borrowed. A new cache starts dirty, so the first request fills it.
struct CommandCache {
    CInstance** items = nullptr;
    int32_t count = 0, capacity = 0;
    bool dirty = true;
    // What the entries were taken from: any change of these also rebuilds, so
    // an entry is never an instance freed or a list replaced since.
    uint64_t freeStamp = 0;
    uint64_t activationStamp = 0; // activation changes made by any area
    int32_t nextId = 0;
    const CInstanceList* list = nullptr;

    bool Stale()
    {
        // One difference is enough to rebuild. The next id is compared because a new instance
        // takes an id, so a moved value means the cache may lack one; the list pointer catches a
        // change of active list.
        return dirty || freeStamp != g_InstanceFreeCount || activationStamp != g_InstanceActivationChangeCount ||
               nextId != Instance_NextId() || list != Instance_ActiveList();
    }
    // Runs before the walk that fills the cache. The stamps are thus those from before the walk,
    // and a change made during it, such as a visitor activating an instance, leaves the cache
    // stale afterwards. Setting count to 0 keeps the array for reuse.
    void Restart()
    {
        dirty = false;
        count = 0;
        freeStamp = g_InstanceFreeCount;
        activationStamp = g_InstanceActivationChangeCount;
        nextId = Instance_NextId();
        list = Instance_ActiveList();
    }

    void Append(CInstance* inst)
    {
        // Capacity goes 0, 32, 64, 128. Growing may move the array, so an InstanceCache handed out
        // earlier must not be used after a call that may rebuild the same cache.
        if (count == capacity) {
            const int32_t grown = capacity ? capacity * 2 : 32;
            items = static_cast<CInstance**>(MEM_REALLOC(items, sizeof(CInstance*) * grown));
            capacity = grown;
        }
        items[count++] = inst;
    }
};
CommandCache s_activeCache, s_deactivatedCache;

// PreCreate, the struct's members, the created flag, Create.
CInstance* CommandFinishCreate(CInstance* inst, VVObjectBase* sequenceInstance, VVObjectBase* initial)
{
    if (!inst) return nullptr;
    if (sequenceInstance) {
        inst->instanceFlags |= kSequenceOwnedFlags;
        inst->sequence_instance = sequenceInstance;
        // Tells the collector about the new link from the instance to the sequence object, and so
        // follows the store.
        GC_WriteBarrier(inst, sequenceInstance);
    }
    // Read before the event, because afterwards inst may no longer be valid and the id is what it
    // is looked up by.
    const int32_t id = inst->id;
    PerformEventSafe(inst, inst, EVENT_PRECREATE, 0);
    // A PreCreate handler may have freed the instance.
    if (Instance_FindById(id) != inst) return (inst->instanceFlags & INSTANCE_FLAG_DESTROYED) ? inst : nullptr;
    // After PreCreate and before Create: the struct's values replace those PreCreate set, and
    // Create already sees them.
    if (initial) Instance_CopyStructMembers(inst, initial);
    inst->instanceFlags |= INSTANCE_FLAG_ACTIVE;
    PerformEventSafe(inst, inst, EVENT_CREATE, 0);
    return inst;
}

// The index is appended to the message, as in "Creating instance for non-existing object: 42", so
// messages end with a space.
bool CommandObjectOk(int32_t object, const char* message)
{
    if (Object_Exists(object)) return true;
    Runtime_ReportError("%s%d", message, object);
    return false;
}

// The ids of the instances the iterator yields for a target.
void CommandCollectIds(ManagedVector<int32_t>& out, int32_t target, CInstance* self, CInstance* other,
                       bool includeDeactivated)
{
    InstanceIterator it;
    InstanceIterator::Init(&it, target, self, other, includeDeactivated);
    for (CInstance* i = InstanceIterator::Current(&it); i; InstanceIterator::Next(&it), i = InstanceIterator::Current(&it))
        if (Query_IsInstance(i)) out.push_back(i->id);
}

// The change of one instance's object, with its events.
void CommandChangeOne(CInstance* inst, int32_t object, bool perform)
{
    // Changing to the same object does nothing, not even run events.
    if (inst->objectIndex == object) return;
    const int32_t id = inst->id;
    // An instance that has already had its Destroy event through CInstance::Destroy does not get
    // Destroy and CleanUp again. After each event here the id is looked up again, since the
    // handler may have removed the instance.
    if (perform && !(inst->instanceFlags & INSTANCE_FLAG_DESTROY_DONE)) {
        PerformEventSafe(inst, inst, EVENT_DESTROY, 0);
        if (Instance_FindById(id) != inst) return;
        PerformEventSafe(inst, inst, EVENT_CLEANUP, 0);
        if (Instance_FindById(id) != inst) return;
    }
    // Stands between the two pairs of events: Destroy and CleanUp run while the instance still has
    // its old object, PreCreate and Create once it has the new one.
    inst->ChangeObject(object);
    if (!perform) return;
    PerformEventSafe(inst, inst, EVENT_PRECREATE, 0);
    if (Instance_FindById(id) != inst) return;
    PerformEventSafe(inst, inst, EVENT_CREATE, 0);
}

// The live instances of the room's active list whose mask covers the point, by id.
void CommandIdsAtPoint(ManagedVector<int32_t>& out, float x, float y)
{
    // Collects ids, not pointers, because the callers run events that can free instances found
    // here.
    for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next) {
        if (!Instance_IsLive(i)) continue;
        if (!Query_IsInstance(i)) {
            Runtime_ReportError("not an instance");
            continue;
        }
        if (i->CollisionPoint(x, y, true)) out.push_back(i->id);
    }
}

// One search for nearest and furthest. It compares squared distances, which order the same as real
// ones without a square root: offsets 3 and 4 compare as 25.
template <bool Nearest>
CInstance* CommandFindExtreme(float x, float y, int32_t target)
{
    // Accepts -3 for all and object indices from 0 to 99999. Self, other and instance ids answer
    // null.
    if (!Room_Current() || target < -3 || target == -1 || target == -2 || target >= 100000) return nullptr;
    CInstance* best = nullptr;
    // Starting values that the first candidate beats: for furthest, -1 loses even to an instance
    // exactly on the point, whose distance is 0.
    float bestDistance = Nearest ? 3.4028235e38f : -1.0f;
    auto consider = [&](CInstance* i) {
        if (!Query_IsInstance(i) || !Instance_IsLive(i)) return;
        if (target != -3 && !Instance_IsOfObject(i, target)) return;
        const float dx = i->x - x, dy = i->y - y;
        const float d = dx * dx + dy * dy;
        // Strict comparison, so among equal distances the first instance walked is kept.
        if (Nearest ? d < bestDistance : d > bestDistance) {
            bestDistance = d;
            best = i;
        }
    };
    if (target == -3) {
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next) consider(i);
        return best;
    }
    const CObject* object = Object_FindByIndex(target);
    const ObjectInfo* info = ObjectInfo_Find(target);
    // An object's own list does not hold its children's instances. With children the whole active
    // list is walked and consider filters it by object; without them the shorter own list is
    // enough.
    if (object && object->m_Children.Used() > 0) {
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next) consider(i);
    } else if (info) {
        for (const CObjectInstanceNode* n = info->first; n; n = n->next) consider(n->instance);
    }
    return best;
}

bool CommandLiveDeactivated(const CInstance* i)
{
    // Of the bits in INSTANCE_FLAGS_GONE, deactivated must be the one that is set; an instance
    // that carries another of them as well is not taken.
    return (i->instanceFlags & INSTANCE_FLAGS_GONE) == INSTANCE_FLAG_DEACTIVATED;
}

} // namespace

// ---- creation ---------------------------------------------------------------------------------------

CInstance* Command_CreateAtDepth(int32_t object, float x, float y, float depth, VVObjectBase* sequenceInstance,
                                 VVObjectBase* initial)
{
    CRoom* room = Room_Current();
    // Without a room this form returns before the object is checked, so a wrong object index is
    // not reported then.
    if (!room) return nullptr;
    if (!CommandObjectOk(object, "Creating instance for non-existing object: ")) return nullptr;
    return CommandFinishCreate(room->CreateInstanceAtDepth(x, y, depth, object), sequenceInstance, initial);
}

CInstance* Command_CreateOnLayer(int32_t object, float x, float y, int32_t layerId, VVObjectBase* sequenceInstance,
                                 VVObjectBase* initial)
{
    // Without a room no layer exists: the layer forms still report.
    if (!CommandObjectOk(object, "Creating instance for non-existing object: ")) return nullptr;
    CRoom* room = Room_Current();
    CLayer* layer = room ? CLayerManager::GetLayerFromID(room, layerId) : nullptr;
    if (!layer) {
        // The id form just writes to the debug console, while the name form below raises a script
        // error for the same case.
        g_DebugConsole.Output("Specified layer does not exist\n");
        return nullptr;
    }
    return CommandFinishCreate(room->CreateInstanceOnLayer(x, y, layer, object), sequenceInstance, initial);
}

CInstance* Command_CreateOnLayerName(int32_t object, float x, float y, const char* layerName,
                                     VVObjectBase* sequenceInstance, VVObjectBase* initial)
{
    if (!CommandObjectOk(object, "Creating instance for non-existing object: ")) return nullptr;
    CRoom* room = Room_Current();
    // A null name is looked up as an empty one, and the message below prints it the same way.
    CLayer* layer = room ? CLayerManager::GetLayerFromName(room, layerName ? layerName : "") : nullptr;
    if (!layer) {
        Runtime_ReportError("instance_create_layer :: specified layer \"%s\" does not exist",
                            layerName ? layerName : "");
        return nullptr;
    }
    return CommandFinishCreate(room->CreateInstanceOnLayer(x, y, layer, object), sequenceInstance, initial);
}

// ---- change and destruction -------------------------------------------------------------------------

void Command_ChangeInstance(CInstance* inst, int32_t object, bool perform)
{
    // The object is checked before the instance, so a wrong index is reported even when inst is
    // null; a null inst with a valid object returns silently.
    if (!CommandObjectOk(object, "Asking to change into non-existing object: ")) return;
    if (!inst) return;
    if (Query_IsInstance(inst) && inst->objectIndex == object) return;
    if (!Query_IsInstance(inst)) {
        Runtime_ReportError("not an instance");
        return;
    }
    CommandChangeOne(inst, object, perform);
}

void Command_ChangePosition(float x, float y, int32_t object, bool perform)
{
    if (!CommandObjectOk(object, "Asking to change into non-existing object: ")) return;
    // The ids are fixed before the first change. Events may move, free or create instances, and
    // ones that reach the point later are not changed. The loop looks each id up and tests it
    // again, because an earlier change may have removed it.
    ManagedVector<int32_t> ids;
    CommandIdsAtPoint(ids, x, y);
    for (int32_t id : ids)
        if (CInstance* inst = Instance_FindById(id); inst && Instance_IsLive(inst)) CommandChangeOne(inst, object, perform);
}

void CInstance::Destroy()
{
    if (!Query_IsInstance(this)) {
        Runtime_ReportError("not an instance");
        return;
    }
    if (instanceFlags & INSTANCE_FLAG_DESTROY_DONE) return;
    // Set before the events run, so a Destroy handler that destroys its own instance again returns
    // at the test above instead of recursing.
    instanceFlags |= INSTANCE_FLAG_DESTROY_DONE;
    PerformEventSafe(this, this, EVENT_DESTROY, 0);
    PerformEventSafe(this, this, EVENT_CLEANUP, 0);
    // Read after the events, which may have deactivated the instance: the cache to mark is the one
    // for the state it is in now.
    if (instanceFlags & INSTANCE_FLAG_DEACTIVATED) s_deactivatedCache.dirty = true;
    else s_activeCache.dirty = true;
    Instance_MarkForDeletion(this);
}

namespace
{

// Instance_Destroy of the instance that has the id, when it is still there.
void DestroyById(int32_t id, bool perform, bool bypassRollback)
{
    // Looked up afresh, since the events of instances destroyed earlier in the same call may have
    // removed this one.
    CInstance* inst = Instance_FindById(id);
    if (!inst) return;
    const bool managed = (inst->instanceFlags & INSTANCE_FLAG_MANAGED) && RollbackService_Get().isManaged(inst);
    // Comes before bypassRollback is looked at, so bypassing rollback does not lift this refusal.
    if (managed && RollbackService_Get().writesForbidden()) {
        Runtime_ReportError("Unable to destroy managed object during draw or destroy event and before the "
                            "rollback start event.");
        return;
    }
    // Covers an instance that an earlier event in the same call destroyed or deactivated.
    if (inst->instanceFlags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED)) return;
    if (managed && !bypassRollback) {
        // A rollback game may still take this frame back: the room destroys the
        // instance once its frame is confirmed (CRoom::RemoveDeadInstances).
        if (!(inst->instanceFlags & INSTANCE_FLAG_ROLLBACK_DESTROY)) {
            // Done for the first request alone. Asking again while the destroy is pending leaves
            // the frame as it was and does not raise the pending count a second time.
            inst->instanceFlags |= INSTANCE_FLAG_ROLLBACK_DESTROY;
            ++g_RollbackPendingDestroyCount;
            inst->rollback_destroy_frame = RollbackService_Get().currentFrame();
            // Remembers whether events were wanted, as the destroy happens later, when perform is
            // no longer at hand.
            if (perform) inst->instanceFlags |= INSTANCE_FLAG_FULL_DESTROY;
            else inst->instanceFlags &= ~INSTANCE_FLAG_FULL_DESTROY;
        }
        return;
    }
    if (perform) {
        inst->Destroy();
        return;
    }
    // Without perform the Destroy event is left out, but CleanUp still runs. Its handler may
    // remove the instance, hence the lookup before the flags are read.
    PerformEventSafe(inst, inst, EVENT_CLEANUP, 0);
    if (Instance_FindById(id) != inst) return;
    if (inst->instanceFlags & INSTANCE_FLAG_DEACTIVATED) s_deactivatedCache.dirty = true;
    else s_activeCache.dirty = true;
    Instance_MarkForDeletion(inst);
}

} // namespace

void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool perform, bool bypassRollback)
{
    // Self, other or an id names one instance at most: its id needs no list.
    if (target == -1 || target == -2 || target >= INSTANCE_FIRST_ID) {
        InstanceIterator it;
        InstanceIterator::Init(&it, target, self, other, false);
        if (CInstance* i = InstanceIterator::Current(&it); i && Query_IsInstance(i)) DestroyById(i->id, perform, bypassRollback);
        return;
    }
    // An object or -3 can name many instances. The ids are complete before the first destroy,
    // because walking the lists while events change them could lead through a freed instance.
    ManagedVector<int32_t> ids;
    CommandCollectIds(ids, target, self, other, false);
    for (int32_t id : ids)
        DestroyById(id, perform, bypassRollback);
}

void Command_DestroyAtPosition(float x, float y)
{
    // Collected first, as in Command_ChangePosition: destroying one instance runs events that may
    // remove others on the list.
    ManagedVector<int32_t> ids;
    CommandIdsAtPoint(ids, x, y);
    for (int32_t id : ids)
        if (CInstance* inst = Instance_FindById(id); inst && Instance_IsLive(inst)) inst->Destroy();
}

// ---- counting and finding ---------------------------------------------------------------------------

int32_t Command_CountInstances(int32_t target)
{
    if (!Room_Current()) return 0;
    if (target == -3) {
        int32_t n = 0;
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
            if (Instance_IsLive(i)) ++n;
        return n;
    }
    if (target >= 100000) {
        CInstance* inst = Instance_FindById(target);
        return inst && Query_IsInstance(inst) && Instance_IsLive(inst) ? 1 : 0;
    }
    // The other negative targets count as 0; self and other have to be resolved by the caller.
    if (target < 0) return 0;
    int32_t n = 0;
    // The object's own list and its descendants' (instances whose object
    // changed this frame are counted with the new object, below).
    ManagedVector<const CObject*> pending;
    // pending is a stack of objects still to be counted. Starting with object 3, whose children
    // are 5 and 8, it counts 3, pushes 5 and 8, and goes on until their descendants are done too.
    // If the object itself is not found but its instance list is, that list alone is counted.
    if (const CObject* o = Object_FindByIndex(target)) pending.push_back(o);
    else if (const ObjectInfo* info = ObjectInfo_Find(target)) {
        for (const CObjectInstanceNode* node = info->first; node; node = node->next)
            if (Instance_IsLive(node->instance) && !(node->instance->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED)) ++n;
    }
    while (!pending.empty()) {
        const CObject* o = pending.back();
        pending.pop_back();
        if (const ObjectInfo* info = ObjectInfo_Find(o->m_Index))
            for (const CObjectInstanceNode* node = info->first; node; node = node->next) {
                const CInstance* i = node->instance;
                // An instance whose object changed this frame may still stand in its old object's
                // list, so it is left for the loop below, which goes by its present object.
                if (Instance_IsLive(i) && !(i->instanceFlags & INSTANCE_FLAG_OBJECT_CHANGED)) ++n;
            }
        const_cast<CObject*>(o)->m_Children.ForEach([&](int32_t, CObject* child) { pending.push_back(child); });
    }
    // Changed into the target this frame, or activated again this frame.
    const int32_t changes = Instance_ActivationChangeCount(1);
    for (int32_t k = 0; k < changes; ++k) {
        const CInstance* i = Instance_ActivationChangeAt(1, k);
        if (!i || !Instance_IsLive(i) || !Instance_IsOfObject(i, target)) continue;
        // An entry with neither flag is left to the lists walked above; counting it here as well
        // would count it twice.
        if (i->instanceFlags & (INSTANCE_FLAG_OBJECT_CHANGED | INSTANCE_FLAG_KEPT_DEACTIVATED)) ++n;
    }
    return n;
}

CInstance* Command_FindNearest(float x, float y, int32_t target)
{
    return CommandFindExtreme<true>(x, y, target);
}

CInstance* Command_FindFurthest(float x, float y, int32_t target)
{
    return CommandFindExtreme<false>(x, y, target);
}

// ---- caches -----------------------------------------------------------------------------------------

InstanceCache Command_GetActiveInstances()
{
    CommandCache& c = s_activeCache;
    if (c.Stale()) {
        c.Restart();
        for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next)
            if (Instance_IsLive(i)) c.Append(i);
        CRoom* room = Room_Current();
        // Instances activated this frame may still be linked in the deactivated list, so it is
        // walked too while changes are pending. The live test keeps out the rest.
        if (room && Instance_ActivationChangeCount(1) > 0)
            for (CInstance* i = room->deactivated.head; i; i = i->room_list_next)
                if (Instance_IsLive(i)) c.Append(i);
    }
    // Lends the cache's own array without a copy; it holds until the cache is next rebuilt or
    // released.
    return InstanceCache{c.items, c.count};
}

InstanceCache Command_GetDeactivatedInstances(void (*visitor)(CInstance* inst, void* context), void* context)
{
    CommandCache& c = s_deactivatedCache;
    // The visitor has to see each instance, so a cache that is up to date is walked again for it.
    if (c.Stale() || visitor) {
        c.Restart();
        auto take = [&](CInstance* i) {
            if (!CommandLiveDeactivated(i)) return;
            // Runs before the append, so an instance the visitor activates is still listed; such a
            // caller must mark the caches dirty afterwards. The walks read room_list_next after
            // this call, so the visitor must not relink or free the instance.
            if (visitor) visitor(i, context);
            c.Append(i);
        };
        CRoom* room = Room_Current();
        // The reverse of the active walk: an instance deactivated this frame may still be linked
        // in the active list.
        if (Instance_ActivationChangeCount(1) > 0)
            for (CInstance* i = Instance_ActiveHead(); i; i = i->room_list_next) take(i);
        if (room)
            for (CInstance* i = room->deactivated.head; i; i = i->room_list_next) take(i);
    }
    return InstanceCache{c.items, c.count};
}

void Command_MarkActiveCacheDirty()
{
    s_activeCache.dirty = true;
}

void Command_MarkDeactivatedCacheDirty()
{
    s_deactivatedCache.dirty = true;
}

void Rollback_SetManagedMode()
{
    // The mask has to change before the rebuild, which is what brings the trees into line with it.
    g_CollisionTreeExclusionMask |= INSTANCE_FLAG_MANAGED;
    Collision_RebuildTrees(true);
}

void Rollback_ClearManagedMode()
{
    // Clears just the managed bit, so other exclusions in the mask stay, and rebuilds for the same
    // reason as above.
    g_CollisionTreeExclusionMask &= ~INSTANCE_FLAG_MANAGED;
    Collision_RebuildTrees(true);
}

void Command_ReleaseCaches()
{
    for (CommandCache* c : {&s_activeCache, &s_deactivatedCache}) {
        // The reset after freeing leaves a null array, zero capacity and dirty set, so a later
        // request starts from an empty cache. InstanceCache values handed out before this are no
        // longer valid.
        MEM_FREE(c->items);
        *c = CommandCache{};
    }
}

#include "rollback/game_state.h"

#include <algorithm>
#include <optional>

#include "builtins/random.h"
#include "core/array.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/hash_map.h"
#include "core/ibuffer.h"
#include "core/instance_service.h"
#include "core/object.h"
#include "core/variable.h"
#include "platform/console.h"
#include "rollback/report_text.h"
#include "rollback/state_format.h"
#include "rollback/state_reader.h"
#include "rollback/state_writer.h"
#include "runner/frame_step.h"
#include "runner/instance_commands.h"
#include "runner/room_transition.h"
#include "world/instance.h"
#include "world/layer.h"
#include "world/layer_placement.h"
#include "world/physics_service.h"
#include "world/room.h"
#include "world/room_list.h"

namespace
{

// Marks that keep an instance out of the managed list.
constexpr uint32_t kUnlisted =
    INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED | INSTANCE_FLAG_ROLLBACK_DESTROY;

// A state's bytes as a buffer of exactly their length (not owned, not written).
class StateBytes
{
  public:
    StateBytes(const uint8_t* bytes, int32_t length)
        : m_buffer(const_cast<uint8_t*>(bytes), length > 0 ? length : 0, BUFFER_FIXED, 1, false)
    {
        m_buffer.usedSize = m_buffer.size;
    }
    IBuffer* Buffer() { return &m_buffer; }

  private:
    IBuffer m_buffer;
};

// Instances lie apart in memory and a record touches most of one: the one
// a few records ahead is fetched while this one is written or read.
constexpr size_t kFetchAhead = 3;

void FetchAhead(const CInstance* inst)
{
    const auto* bytes = reinterpret_cast<const char*>(inst);
    for (size_t at = 0; at < sizeof(CInstance); at += 64)
        __builtin_prefetch(bytes + at, 1);
}

// A restore's member stores (and a capture's reads) wait mostly on the
// instance's member storage:
// its extra block, then the map's elements, then the cells they name. The
// three are asked for two, one and no records ahead, each once the step
// before it has brought in the pointer it needs.
void FetchExtra(const CInstance* inst)
{
    if (inst->extra) __builtin_prefetch(inst->extra, 1);
}
void FetchElements(const CInstance* inst)
{
    const ObjectExtra* x = inst->extra;
    if (!x) return;
    const PropertyMap& m = x->members;
    const auto* bytes = reinterpret_cast<const char*>(&m.ElementAt(0));
    const size_t size = sizeof(PropertyMap::Element) * static_cast<size_t>(m.Capacity());
    for (size_t at = 0; at < size && at < 1024; at += 64)
        __builtin_prefetch(bytes + at, 0);
}
void FetchCells(const CInstance* inst)
{
    const ObjectExtra* x = inst->extra;
    if (!x) return;
    const PropertyMap& m = x->members;
    const int32_t n = m.Capacity() < 64 ? m.Capacity() : 64;
    for (int32_t i = 0; i < n; ++i)
        if (m.IsLive(i)) __builtin_prefetch(m.ElementAt(i).value, 1);
}

// The home slot of a key in one of the room's maps, fetched for writing.
template <typename Map, typename Key>
void FetchHome(const Map& map, const Key& key)
{
    if (map.Capacity() > 0) __builtin_prefetch(&map.ElementAt(Map::HashOf(key) & map.Mask()), 1);
}

// The layer fix asks the room's element map for each matched instance: its
// slot is fetched two records ahead and the element it names one ahead.
void FetchElementSlot(const CRoom* room, const CInstance* inst)
{
    if (inst->layer_id != -1) FetchHome(room->instanceElementMap, inst->id);
}
void FetchElement(CRoom* room, const CInstance* inst)
{
    if (inst->layer_id == -1) return;
    if (CInstanceElement* const* found = room->instanceElementMap.Find(inst->id)) __builtin_prefetch(*found, 0);
}

// A re-created instance's id is first looked for in the id table, whose
// buckets are long chains: the buckets of the next few ids to make are
// walked side by side ahead of their lookups (kWarmIds of them, within
// kWarmSpan records), so each lookup finds its nodes fetched. Their layer
// elements' places in the room's two element maps (by instance id, and by
// element id: the ids the element counter gives next) are fetched too.
// Answers the record after the last one warmed.
constexpr int32_t kWarmIds = 8;
constexpr int32_t kWarmSpan = 128;

int32_t WarmIdBuckets(CRoom* room, const int32_t* ids, const ManagedVector<CInstance*>& matched, int32_t from,
                      int32_t records, ManagedVector<int32_t>& scratch)
{
    scratch.clear();
    int32_t k = from;
    for (; k < records && k < from + kWarmSpan && static_cast<int32_t>(scratch.size()) < kWarmIds; ++k)
        if (!matched[static_cast<size_t>(k)]) scratch.push_back(ids[k]);
    const int32_t element = LayerElement_PeekId();
    for (size_t j = 0; j < scratch.size(); ++j) {
        FetchHome(room->instanceElementMap, scratch[j]);
        FetchHome(room->elementMap, element + static_cast<int32_t>(j));
    }
    CInstance* found[kWarmIds];
    Instance_FindByIds(scratch.data(), static_cast<int32_t>(scratch.size()), found);
    return k;
}

// The layer fix of a matched instance: when the layer its layer id names
// exists and is not the one holding its element, it goes back onto it.
void FixLayer(CRoom* room, CInstance* inst)
{
    if (inst->layer_id == -1) return;
    // Usually it is still on its layer: one lookup settles that.
    const int32_t holding = CLayerManager::GetInstanceLayerID(room, inst->id);
    if (holding == inst->layer_id) return;
    CLayer* named = CLayerManager::GetLayerFromID(room, inst->layer_id);
    if (!named) return;
    inst->layer_id = holding;
    CLayerManager::AddInstanceToLayer(room, named, inst);
}

// Empties a table of ids (kept across loads), with room for count of them.
void EmptyIdTable(IntHashMap<int32_t>& table, int32_t count)
{
    if (table.Capacity() < count * 2 + 8)
        table = IntHashMap<int32_t>(count * 2 + 8);
    else if (table.Used() > 0)
        table.Clear();
}

// Whether a room instance is one a load has just restored: managed, and
// neither destroyed, deactivated nor left pending destruction.
bool Restored(const CInstance* i)
{
    const uint32_t f = i->instanceFlags;
    return (f & INSTANCE_FLAG_MANAGED) && !(f & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED |
                                                 INSTANCE_FLAG_ROLLBACK_DESTROY));
}

// The room's active list with the saved instances' places taken by them in
// saved order (other instances keep their places), told apart by Restored
// when every saved instance passed it and as many instances of the list do;
// false when they do not. listed: the list's instances in its order, when
// known (read side by side instead of link by link).
bool OrderByMark(CRoom* room, const ManagedVector<CInstance*>& saved, const ManagedVector<CInstance*>* listed,
                 ManagedVector<CInstance*>& order, bool* same)
{
    size_t next = 0;
    auto place = [&](CInstance* i) {
        if (!Restored(i)) {
            order.push_back(i);
            return true;
        }
        if (next == saved.size()) return false;
        *same = *same && saved[next] == i;
        order.push_back(saved[next++]);
        return true;
    };
    if (listed) {
        constexpr size_t kAhead = 16;
        const size_t n = listed->size();
        for (size_t k = 0; k < n; ++k) {
            if (k + kAhead < n) __builtin_prefetch(&(*listed)[k + kAhead]->instanceFlags, 0);
            if (!place((*listed)[k])) return false;
        }
    } else {
        for (CInstance* i = room->active.head; i; i = i->room_list_next)
            if (!place(i)) return false;
    }
    return next == saved.size();
}

// The same told apart by id.
void OrderById(CRoom* room, const ManagedVector<CInstance*>& saved, ManagedVector<CInstance*>& order,
               IntHashMap<int32_t>& rank, bool* same)
{
    EmptyIdTable(rank, static_cast<int32_t>(saved.size()));
    for (size_t k = 0; k < saved.size(); ++k)
        rank.Insert(saved[k]->id, static_cast<int32_t>(k));
    size_t next = 0;
    for (CInstance* i = room->active.head; i; i = i->room_list_next) {
        const int32_t* r = rank.Find(i->id);
        // Not an older instance under a re-created one's id.
        if (r && saved[static_cast<size_t>(*r)] == i) {
            *same = *same && saved[next] == i;
            order.push_back(saved[next++]);
        } else {
            order.push_back(i);
        }
    }
}

// The saved instances stand in the active list (and a re-created one's
// object list) in their saved order again, so a frame simulated again meets
// them in the order it met them the first time. Other instances keep their
// places. marked: every saved instance is on the active list and Restored;
// listed: the active list's instances in its order, or null.
void RestoreOrder(CRoom* room, RollbackWorkspace& work, bool recreated, bool marked,
                  const ManagedVector<CInstance*>* listed)
{
    const ManagedVector<CInstance*>& saved = work.saved;
    ManagedVector<CInstance*>& order = work.order;
    order.clear();
    bool same = true;
    if (!marked || !OrderByMark(room, saved, listed, order, &same)) {
        order.clear();
        same = true;
        OrderById(room, saved, order, work.wanted, &same);
    }
    if (same && !recreated) return;
    if (!same) {
        InstanceList_Relink(&room->active, order.data(), order.size());
        Command_MarkActiveCacheDirty();
    }
    // Object lists: each object of a saved instance is listed again in active order.
    IntHashMap<int32_t> objects(16);
    for (CInstance* i : saved)
        objects.Insert(i->objectIndex, 1);
    ObjectInfo_ListInOrder(order.data(), order.size(), objects, work.nodes);
}

// Applies a checked section: destroys the managed instances the list lacks,
// matches or makes the rest, reads every record, binds references.
bool ApplySection(IBuffer* buffer, CRoom* room, RollbackWorkspace& work, const int32_t* ids, int32_t idCount)
{
    RollbackStateReader& reader = work.reader;
    // The room usually still lists the saved instances in the saved order:
    // they are matched in step with the list. Both usually rise by id (a
    // list of rising ids, a room listing instances in the order they were
    // made), and then the ids a churn took out are passed over in step too;
    // the id table is made only when the two part otherwise.
    IntHashMap<int32_t>& wanted = work.wanted;
    bool tabled = false;
    bool inOrder = true;
    int32_t next = 0;
    bool merging = ids != nullptr;
    for (int32_t k = 1; merging && k < idCount; ++k)
        merging = ids[k - 1] < ids[k];
    int32_t previousId = INT32_MIN;
    ManagedVector<CInstance*>& matched = work.matched;
    matched.assign(ids ? static_cast<size_t>(idCount) : 0, nullptr);
    // The active list as walked here, then each instance made again as it is
    // appended: while nothing else links or unlinks, the order put back reads it.
    ManagedVector<CInstance*>& walk = work.walked;
    walk.clear();
    const int64_t loadedFrame = Run_GetRollbackFrame();
    // A Clean Up below may change the list: the walk stands for it only when
    // every change was an instance appended and then walked.
    const uint32_t walkedAt = room->active.changes;
    const size_t walkedCount = static_cast<size_t>(room->active.count);
    for (CInstance* i = room->active.head; i; i = i->room_list_next) {
        walk.push_back(i);
        const uint32_t f = i->instanceFlags;
        if (!(f & INSTANCE_FLAG_MANAGED) || (f & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED)))
            continue;
        if (ids && inOrder && next < idCount && ids[next] == i->id) {
            previousId = i->id;
            matched[static_cast<size_t>(next++)] = i;
            continue;
        }
        bool listed = false;
        if (merging && inOrder && i->id > previousId) {
            // Ids below this one that the list holds here are not in the
            // room (the room's ids rise): they are passed over.
            previousId = i->id;
            while (next < idCount && ids[next] < i->id)
                ++next;
            if (next < idCount && ids[next] == i->id) {
                matched[static_cast<size_t>(next++)] = i;
                continue;
            }
        } else if (ids) {
            if (!tabled) {
                EmptyIdTable(wanted, idCount);
                for (int32_t k = 0; k < idCount; ++k)
                    wanted.Insert(ids[k], k);
                tabled = true;
            }
            if (const int32_t* at = wanted.Find(i->id)) {
                inOrder = false;
                matched[static_cast<size_t>(*at)] = i;
                listed = true;
            }
        }
        if (listed) continue;
        // Pending destruction since the loaded frame or before: it stays pending.
        if ((f & INSTANCE_FLAG_ROLLBACK_DESTROY) && i->rollback_destroy_frame <= loadedFrame) continue;
        // Made after the saved frame: only its Clean Up runs, now, so that an
        // instance that Clean Up makes or sets pending further on is judged as
        // the walk reaches it.
        if (f & INSTANCE_FLAG_ROLLBACK_DESTROY) {
            i->instanceFlags &= ~INSTANCE_FLAG_ROLLBACK_DESTROY;
            if (g_RollbackPendingDestroyCount > 0) --g_RollbackPendingDestroyCount;
        }
        if (i->registered) Instance_Destroy(i, i, -1, false, true);
    }
    StateIn in(buffer);
    const int32_t count = in.S32();
    in.Commit(buffer);
    const int32_t records = ids ? idCount : count;
    ManagedVector<CInstance*>& saved = work.saved;
    saved.clear();
    bool recreated = false;
    bool marked = true;
    int32_t warmedTo = 0;
    for (int32_t k = 0; k < records; ++k) {
        if (ids) {
            const auto at = static_cast<size_t>(k);
            if (at + kFetchAhead < static_cast<size_t>(records) && matched[at + kFetchAhead])
                FetchAhead(matched[at + kFetchAhead]);
            if (at + 2 < static_cast<size_t>(records) && matched[at + 2]) {
                FetchExtra(matched[at + 2]);
                FetchElementSlot(room, matched[at + 2]);
            }
            if (at + 1 < static_cast<size_t>(records) && matched[at + 1]) {
                FetchElements(matched[at + 1]);
                FetchElement(room, matched[at + 1]);
            }
            if (matched[at]) FetchCells(matched[at]);
        }
        CInstance* inst = ids ? matched[static_cast<size_t>(k)] : nullptr;
        const bool made = inst == nullptr;
        if (made) {
            const int32_t objectIndex = RollbackStateReader::PeekObjectIndex(buffer);
            if (ids && k >= warmedTo) warmedTo = WarmIdBuckets(room, ids, matched, k, records, work.warm);
            if (ids) inst = room->CreateInstanceWithId(0, 0, ids[k], objectIndex);
            // Without a list, or when the id is held by an instance the load
            // does not manage, the instance takes the next id.
            if (!inst) inst = room->CreateInstance(0, 0, objectIndex);
            if (!inst) return false;
            recreated = true;
            walk.push_back(inst);
        }
        if (!reader.ReadInstance(buffer, inst, false)) return false;
        // Made at (0, 0): its body goes where the record put the instance,
        // or the next physics step would pull it back there.
        if (made && inst->physicsObject) PhysicsService_Get().rebuildBody(inst, room);
        if (!made) FixLayer(room, inst);
        marked = marked && Restored(inst) && inst->room_list == &room->active;
        saved.push_back(inst);
    }
    // Matched in step with the list and nothing made again: the order stands.
    // Each instance made again was appended once.
    const bool current = room->active.changes - walkedAt == static_cast<uint32_t>(walk.size() - walkedCount) &&
                         static_cast<size_t>(room->active.count) == walk.size();
    if (ids && !(inOrder && !recreated)) RestoreOrder(room, work, recreated, marked, current ? &walk : nullptr);
    reader.ResolvePendingInstances();
    return true;
}

bool CheckIds(const int32_t* ids, int32_t idCount, int64_t at)
{
    // Ids rising through the list (instances listed in the order they were
    // made) cannot repeat.
    bool rising = idCount <= 0 || !ids || ids[0] >= INSTANCE_FIRST_ID;
    for (int32_t i = 1; rising && ids && i < idCount; ++i)
        rising = ids[i - 1] < ids[i];
    if (rising) return true;
    IntHashMap<int32_t> seen(idCount > 0 ? idCount * 2 : 8);
    for (int32_t i = 0; ids && i < idCount; ++i) {
        if (ids[i] < INSTANCE_FIRST_ID || seen.Find(ids[i])) {
            Rollback_ReportMalformed(at);
            return false;
        }
        seen.Insert(ids[i], i);
    }
    return true;
}

} // namespace

void Rollback_ManagedInstances(ManagedVector<CInstance*>& out)
{
    out.clear();
    CRoom* room = Room_Current();
    if (!room) return;
    for (CInstance* i = room->active.head; i; i = i->room_list_next)
        if ((i->instanceFlags & INSTANCE_FLAG_MANAGED) && !(i->instanceFlags & kUnlisted)) out.push_back(i);
}

namespace
{

bool SaveInstancesWith(IBuffer* buffer, ManagedVector<int32_t>& ids, int32_t& count, RollbackWorkspace& work)
{
    ManagedVector<CInstance*>& list = work.instances;
    Rollback_ManagedInstances(list);
    count = static_cast<int32_t>(list.size());
    ids.clear();
    for (CInstance* i : list)
        ids.push_back(i->id);
    RollbackStateWriter& writer = work.writer;
    writer.Begin(list.data(), count);
    StateOut(buffer).S32(count);
    for (size_t k = 0; k < list.size(); ++k) {
        if (k + kFetchAhead < list.size()) FetchAhead(list[k + kFetchAhead]);
        if (k + 2 < list.size()) FetchExtra(list[k + 2]);
        if (k + 1 < list.size()) FetchElements(list[k + 1]);
        FetchCells(list[k]);
        if (!writer.WriteInstance(buffer, list[k])) return false;
    }
    return true;
}

} // namespace

bool SaveInstances(IBuffer* buffer, ManagedVector<int32_t>& ids, int32_t& count)
{
    RollbackWorkspace work;
    return SaveInstancesWith(buffer, ids, count, work);
}

bool LoadInstances(IBuffer* buffer, const int32_t* ids, int32_t idCount)
{
    CRoom* room = Room_Current();
    if (!room) return false;
    if (!CheckIds(ids, idCount, buffer->position)) return false;
    RollbackWorkspace work;
    work.reader.Begin(ids, idCount);
    int64_t end = 0;
    if (!work.reader.CheckSection(buffer, ids ? idCount : -1, &end)) return false;
    const bool applied = ApplySection(buffer, room, work, ids, idCount);
    work.reader.End();
    return applied;
}

bool ReadInstancesDetached(IBuffer* buffer, ManagedVector<CInstance*>& instances)
{
    RollbackStateReader reader(nullptr, 0);
    // Only looked at: the curves read stay out of the game's curve list.
    reader.SetCurvesListed(false);
    int64_t end = 0;
    if (!reader.CheckSection(buffer, -1, &end)) return false;
    StateIn in(buffer);
    const int32_t count = in.S32();
    in.Commit(buffer);
    for (int32_t k = 0; k < count; ++k) {
        // Id 0, in no room and on no object list: nothing else can meet it.
        auto* inst = new CInstance(0, 0, 0, RollbackStateReader::PeekObjectIndex(buffer), false);
        instances.push_back(inst);
        if (!reader.ReadInstance(buffer, inst, false)) return false;
    }
    return true;
}

// ---- the reference check ---------------------------------------------------------------------

namespace
{

class RollbackRefCheck
{
  public:
    explicit RollbackRefCheck(const ManagedVector<CInstance*>& instances)
    {
        for (CInstance* i : instances)
            m_ids.Insert(i->id, 1);
    }
    void CheckInstanceReferences(CInstance* inst)
    {
        m_self = inst;
        CheckMembers(inst);
        Drain();
    }

  private:
    struct Item {
        const RValue* value;
        int32_t slot; // the variable the warning names
    };
    // Pushed in reverse, so that they are taken in storage order.
    void CheckMembers(VVObjectBase* object)
    {
        const size_t first = m_todo.size();
        object->ForEachMember([&](int32_t id, const RValue* cell) {
            if (RValue_Kind(cell) != RV_UNSET) m_todo.push_back(Item{cell, id});
        });
        std::reverse(m_todo.begin() + static_cast<std::ptrdiff_t>(first), m_todo.end());
    }
    bool FirstVisit(const void* thing)
    {
        if (m_visited.Find(thing)) return false;
        m_visited.Insert(thing, 1);
        return true;
    }
    void Drain()
    {
        while (!m_todo.empty()) {
            const Item item = m_todo.back();
            m_todo.pop_back();
            const RValue* v = item.value;
            switch (RValue_Kind(v)) {
            case RV_ARRAY: {
                const ArrayRecord* a = v->arr;
                if (!a || a->owner == static_cast<VVObjectBase*>(m_self) || !FirstVisit(a->owner)) break;
                for (int32_t k = a->length - 1; k >= 0; --k)
                    m_todo.push_back(Item{a->items + k, item.slot});
                break;
            }
            case RV_OBJECT: {
                VVObjectBase* o = v->obj;
                if (!o || o->OBJECT_KIND == OBJKIND_INSTANCE || !FirstVisit(o)) break;
                CheckMembers(o);
                break;
            }
            case RV_REF:
                if (!m_ids.Find(RValue_RefIndex(v)))
                    VM_DebugPrint(
                        "Warning! Object referenced in variable '%s' does not exist in the current room. "
                        "Likely caused by creating the object in a different room. This reference will be "
                        "replaced with 'undefined' in Rollback state.\n",
                        Code_Variable_GetName(item.slot));
                break;
            default:
                break;
            }
        }
    }

    IntHashMap<int32_t> m_ids{16};
    PointerKeyMap<int32_t> m_visited{16};
    ManagedVector<Item> m_todo;
    CInstance* m_self = nullptr;
};

} // namespace

void Rollback_CheckManagedReferences()
{
    ManagedVector<CInstance*> list;
    Rollback_ManagedInstances(list);
    RollbackRefCheck check(list);
    for (CInstance* i : list)
        if (i->instanceFlags & INSTANCE_FLAG_PERSISTENT) check.CheckInstanceReferences(i);
}

// ---- whole states ----------------------------------------------------------------------------

bool Rollback_SaveState(IBuffer* buffer, uint64_t frame, const uint8_t* input, int32_t inputLength,
                        ManagedVector<int32_t>& ids, RollbackWorkspace* work)
{
    StateOut out(buffer);
    out.U64(frame);
    out.S32(g_CurrentRoomIndex);
    int32_t count = 0;
    std::optional<RollbackWorkspace> own;
    if (!work) work = &own.emplace();
    if (!SaveInstancesWith(buffer, ids, count, *work)) return false;
    if (inputLength > 0) out.Bytes(input, inputLength);
    RandomState random;
    Random_GetState(random);
    out.Bytes(&random, sizeof random);
    return true;
}

bool Rollback_LoadState(const uint8_t* state, int32_t length, const int32_t* ids, int32_t idCount,
                        uint8_t* input, int32_t inputLength, RollbackWorkspace* work)
{
    StateBytes bytes(state, length);
    IBuffer* buffer = bytes.Buffer();
    StateIn in(buffer);
    const uint64_t frame = in.U64();
    const int32_t room = in.S32();
    if (in.Failed()) {
        Rollback_ReportMalformed(in.Position());
        return false;
    }
    in.Commit(buffer);
    if (!CheckIds(ids, idCount, kStateHeaderBytes)) return false;
    std::optional<RollbackWorkspace> own;
    if (!work) work = &own.emplace();
    RollbackStateReader& reader = work->reader;
    reader.Begin(ids, idCount);
    int64_t end = 0;
    if (!reader.CheckSection(buffer, ids ? idCount : -1, &end)) return false;
    const int64_t tail = static_cast<int64_t>(inputLength < 0 ? 0 : inputLength) + kRandomStateBytes;
    const bool otherRoom = room != g_CurrentRoomIndex;
    if (length - end != tail || (otherRoom && !ids && !Room_Exists(room))) {
        Rollback_ReportMalformed(otherRoom && length - end == tail ? 8 : end);
        return false;
    }
    Run_SetRollbackFrame(static_cast<int64_t>(frame));
    if (!ids) {
        if (otherRoom) Room_Switch(room);
        if (CRoom* current = Room_Current()) current->RemoveManagedInstances();
    }
    CRoom* current = Room_Current();
    const bool applied = current && ApplySection(buffer, current, *work, ids, idCount);
    reader.End();
    if (!applied) return false;
    StateIn rest(buffer);
    rest.SetPosition(end);
    if (inputLength > 0) rest.Bytes(input, inputLength);
    RandomState random;
    rest.Bytes(&random, sizeof random);
    Random_SetState(random);
    return true;
}

std::string Rollback_StateSummary(const uint8_t* state, int32_t length, int32_t inputLength)
{
    std::string text;
    StateBytes bytes(state, length);
    IBuffer* buffer = bytes.Buffer();
    StateIn in(buffer);
    const uint64_t frame = in.U64();
    const int32_t room = in.S32();
    in.Commit(buffer);
    Rollback_Appendf(text, "** state summary **\n");
    Rollback_Appendf(text, "current frame: %d, current room: %d\n", static_cast<int32_t>(frame), room);
    Rollback_Appendf(text, "size: %d bytes\n\n", length);
    ManagedVector<CInstance*> instances;
    if (in.Failed() || !ReadInstancesDetached(buffer, instances)) return text;
    Rollback_Appendf(text, "number of instances: %d\n", static_cast<int32_t>(instances.size()));
    for (CInstance* i : instances)
        Rollback_Appendf(text, "- %s, x: %4f, y: %4f\n", Object_GetName(i->objectIndex), i->x, i->y);
    Rollback_Appendf(text, "\n");
    StateIn rest(buffer);
    Rollback_Appendf(text, "\ninput data:\n");
    for (int32_t k = 0; k < inputLength && rest.Left() > 0; ++k)
        Rollback_Appendf(text, "%02x ", rest.U8());
    Rollback_Appendf(text, "\n");
    RandomState random;
    if (rest.Bytes(&random, sizeof random)) {
        Rollback_Appendf(text, "random state:\n");
        Rollback_Appendf(text, "seed: %d\n", static_cast<int32_t>(random.seed));
        Rollback_Appendf(text, "index: %d\n", static_cast<int32_t>(random.index));
        Rollback_Appendf(text, "state: ");
        for (uint32_t w : random.words)
            Rollback_Appendf(text, "%04x ", w);
        Rollback_Appendf(text, "\n");
    }
    return text;
}

void Rollback_PrintStateSummary(const uint8_t* state, int32_t length, int32_t inputLength)
{
    g_DebugConsole.Output("%s", Rollback_StateSummary(state, length, inputLength).c_str());
}

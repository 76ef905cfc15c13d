/*
 * Indexes the object table by event, so that callers need not search every object. One index lists
 * the objects that handle each type and subtype; the other holds the pairs of objects joined by a
 * collision event. ObjectLists_Build fills both by scanning the objects present at that moment, so
 * it has to run after they are loaded. The lookups give empty answers before a build or after
 * ObjectLists_Free.
 */
#include "runner/event_lists.h"

#include "core/hash_map.h"
#include "core/memory.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "runner/event.h"
#include "runner/game_header.h"
#include "core/managed_vector.h"
#include "runner/object_table.h"

namespace
{

struct ObjectList {
    int32_t capacity = 0;
    int32_t* items = nullptr;
};

// Counts live apart from the buffers, so a rebuild can reset them and reuse the memory.
struct Lists {
    HV_MEMORY_MANAGED;
    int32_t count[OBJECT_LIST_TYPES][OBJECT_LIST_SUBTYPES] = {};
    ObjectList list[OBJECT_LIST_TYPES][OBJECT_LIST_SUBTYPES] = {};
};
Lists* s_lists = nullptr;

// The set answers membership and the vector gives access by position; both hold the same keys.
EventHashMap<int32_t>* s_pairSet = nullptr;
ManagedVector<int64_t> s_pairOrder;

constexpr uint64_t kOptionPairMode = 1ull << 57;

// Does no range check, so the caller must keep type and subtype in bounds. Buffers grow by five:
// the sixth entry takes the capacity from 5 to 10 and may move the items.
void Append(int32_t type, int32_t subtype, int32_t index)
{
    ObjectList& l = s_lists->list[type][subtype];
    int32_t& n = s_lists->count[type][subtype];
    if (n >= l.capacity) {
        l.capacity += 5;
        l.items = static_cast<int32_t*>(MEM_REALLOC(l.items, sizeof(int32_t) * l.capacity));
    }
    l.items[n++] = index;
}

bool InRange(int32_t type, int32_t subtype)
{
    return s_lists && type >= 0 && type < OBJECT_LIST_TYPES && subtype >= 0 && subtype < OBJECT_LIST_SUBTYPES;
}

} // namespace

void ObjectLists_BuildType(int32_t type, int32_t lastSubtype)
{
    if (type < 0 || type >= OBJECT_LIST_TYPES) return;
    if (!s_lists) s_lists = new Lists();
    // Clears every subtype of the type, also those above lastSubtype, so no old entry survives a
    // rebuild.
    for (int32_t& n : s_lists->count[type])
        n = 0;
    if (lastSubtype >= OBJECT_LIST_SUBTYPES) lastSubtype = OBJECT_LIST_SUBTYPES - 1;
    const int32_t objects = Object_Count();
    for (int32_t s = 0; s <= lastSubtype; ++s)
        for (int32_t i = 0; i < objects; ++i) {
            CObject* o = Object_FindByIndex(i);
            if (!o) continue;
            const CEvent* e = o->FindEvent(type, s);
            // An alarm counts even without code: the alarm still has to count down.
            if (e && (e->code >= 0 || type == EVENT_ALARM)) Append(type, s, i);
        }
}

void ObjectLists_Build()
{
    // The last subtype is included. Collision has -1, which only clears its lists: its subtypes
    // are object indices, and the pairs below cover them.
    static constexpr struct {
        int32_t type, last;
    } kRanges[] = {{EVENT_CREATE, 0},     {EVENT_DESTROY, 0},      {EVENT_ALARM, 12},
                   {EVENT_STEP, 16},      {EVENT_COLLISION, -1},   {EVENT_KEYBOARD, 128},
                   {EVENT_MOUSE, 128},    {EVENT_OTHER, 128},      {EVENT_DRAW, 77},
                   {EVENT_KEYPRESS, 128}, {EVENT_KEYRELEASE, 128}, {EVENT_GESTURE, 128},
                   {EVENT_PRECREATE, 0}};
    for (const auto& r : kRanges)
        ObjectLists_BuildType(r.type, r.last);
    CreateColPairs();
}

// Marks both sides of each collision event in every mode, but records pairs only in pair mode. The
// set is not emptied first, so a second call adds only new pairs.
void CreateColPairs()
{
    const int64_t start = Timing_Microseconds();
    const int32_t objects = Object_Count();
    // The header bit, a managed object or a single physics object is enough to turn pair mode on
    // for the whole game.
    bool pairMode = (g_GameHeader.optionFlags & kOptionPairMode) != 0 || g_ObjectSomeManaged;
    for (int32_t i = 0; i < objects && !pairMode; ++i)
        if (const CObject* o = Object_FindByIndex(i)) pairMode = o->m_PhysicsEnabled;

    if (!s_pairSet) s_pairSet = new EventHashMap<int32_t>(8);
    int32_t collisionObjects = 0;
    for (int32_t i = 0; i < objects; ++i) {
        CObject* o = Object_FindByIndex(i);
        if (!o) continue;
        bool counted = false;
        o->m_Events.ForEach([&](int64_t key, CEvent*) {
            if ((key >> 32) != EVENT_COLLISION) return;
            // Event_Key puts the type in the high half and the subtype in the low half; here the
            // low half is the other object's index.
            const int32_t j = static_cast<int32_t>(static_cast<uint32_t>(key));
            o->m_Flags |= OBJECT_HAS_COLLISIONS;
            CObject* other = Object_FindByIndex(j);
            if (other) other->m_Flags |= OBJECT_HAS_COLLISIONS;
            if (!pairMode) return;
            // Counts an object once, however many collision events it has.
            if (!counted) {
                counted = true;
                ++collisionObjects;
            }
            if (!other) return;
            // The larger index goes first, so 3 meeting 7 and 7 meeting 3 both give (7 << 32) | 3,
            // and the pair is stored once even when both objects define the event.
            const int32_t hi = i > j ? i : j, lo = i > j ? j : i;
            const int64_t pair = (static_cast<int64_t>(hi) << 32) | static_cast<uint32_t>(lo);
            if (s_pairSet->Contains(pair)) return;
            s_pairSet->Insert(pair, 1);
            s_pairOrder.push_back(pair);
        });
    }
    Object_SyncCoreRecords(); // the instances read the collision flag from the core's records
    const int64_t elapsed = Timing_Microseconds() - start;
    g_ReleaseConsole.Output("CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d "
                            "physobjcount=%d resizes %d final "
                            "size %d\n",
                            static_cast<double>(elapsed) / 1000000.0, static_cast<long long>(elapsed),
                            objects, collisionObjects, 0, 0, static_cast<int32_t>(s_pairOrder.size()));
}

void ObjectLists_Free()
{
    if (s_lists) {
        for (auto& row : s_lists->list)
            for (ObjectList& l : row)
                MEM_FREE(l.items);
        delete s_lists;
        s_lists = nullptr;
    }
    delete s_pairSet;
    s_pairSet = nullptr;
    // Swapping with an empty vector gives the storage back; clear() could keep it.
    ManagedVector<int64_t>().swap(s_pairOrder);
}

int32_t ObjectLists_Count(int32_t type, int32_t subtype)
{
    return InRange(type, subtype) ? s_lists->count[type][subtype] : 0;
}

// The pointer holds only until the next rebuild or free; its length comes from ObjectLists_Count.
const int32_t* ObjectLists_Items(int32_t type, int32_t subtype)
{
    return ObjectLists_Count(type, subtype) > 0 ? s_lists->list[type][subtype].items : nullptr;
}

int32_t ColPairs_Count()
{
    return static_cast<int32_t>(s_pairOrder.size());
}
// Returns 0 when i is out of range, but 0 is also the pair of object 0 with itself, so loop up to
// ColPairs_Count and do not stop at 0.
int64_t ColPairs_At(int32_t i)
{
    return (i >= 0 && i < ColPairs_Count()) ? s_pairOrder[i] : 0;
}

// The order of a and b does not matter. Outside pair mode nothing is recorded, so false does not
// prove that the two have no collision event.
bool ColPairs_Contains(int32_t a, int32_t b)
{
    const int32_t hi = a > b ? a : b, lo = a > b ? b : a;
    return s_pairSet && s_pairSet->Contains((static_cast<int64_t>(hi) << 32) | static_cast<uint32_t>(lo));
}

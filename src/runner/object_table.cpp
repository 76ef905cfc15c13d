#include "runner/object_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/builtin.h"
#include "world/instance.h"
#include "core/script_table.h"
#include "core/value.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "runner/data_file.h"
#include "runner/event.h"
#include "runner/event_dispatch.h"
#include "runner/game_header.h"

bool g_ObjectSomeManaged = false;

namespace {

struct ObjectTable {
    IdHashTable<CObject>* table = nullptr;
    // Names to the first object in table order with each; the objects own the texts.
    NameIdMap* byName = nullptr;
    int32_t count = 0;
    int32_t internalIndex = -1;
    // The table's objects by index (dense: 0 to the count), for the lookups
    // that linking and the collision widening make by the tens of thousands.
    ManagedVector<CObject*> byIndex;
};
ObjectTable g_Objects;

void Object_AddToTable(CObject* o)
{
    g_Objects.table->Insert(o->m_Index, o);
    if (g_Objects.byIndex.size() <= size_t(o->m_Index)) g_Objects.byIndex.resize(size_t(o->m_Index) + 1, nullptr);
    g_Objects.byIndex[size_t(o->m_Index)] = o;
}

// Pairs (event, other object) of the collision widening; kept between calls.
struct CollisionPair {
    CEvent* event;
    CObject* other;
};
ManagedVector<CollisionPair> g_CollisionScratch;
// Work lists of the linking walks, kept between calls so that linking ten
// thousand objects does not allocate and grow a list per object.
ManagedVector<CObject*> g_WalkScratch;
ManagedVector<CObject*> g_ChainScratch;
// Event records read from the OBJT chunk so far: a bound against lists that
// hostile offsets make the reader visit over and over.
uint64_t g_EventRecordsRead = 0;
// Entries that linking adds to the event tables (inherited events, collision
// events widened to the target's descendants and taken from the parent). One
// event can land in the table of every descendant, once per descendant of
// its target: a few kilobytes of objects could ask for 10^8 entries, so the
// sum is held to a budget of the file's size (at least kEventTableFloor).
uint64_t g_EventTableEntries = 0;
constexpr uint64_t kEventTableFloor = uint64_t(1) << 18;
constexpr uint64_t kFileBytesPerEntry = 16;

constexpr char kInternalPrefix[] = "__VVInternalObject__";

int32_t SubtypeOf(int64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }
int32_t TypeOf(int64_t key) { return static_cast<int32_t>(key >> 32); }

} // namespace

// ---- CObject --------------------------------------------------------------------------------

CObject::CObject(int32_t index) : m_Index(index) {}

CObject::~CObject()
{
    for (CEvent* e : m_OwnEvents) delete e;
    VM_Free(m_pName);
}

void CObject::SetName(const char* name)
{
    VM_Free(m_pName);
    m_pName = name ? VM_StrDup(name) : nullptr;
}

bool CObject::Load(ChunkReader& chunk, uint32_t record)
{
    const uint64_t r = record;
    const uint8_t v = g_GameHeader.version;
    SetName(nullptr);
    m_Events.Clear();
    for (CEvent* e : m_OwnEvents) delete e;
    m_OwnEvents.clear();

    const char* name = chunk.Text(chunk.U32(r));
    uint32_t sprite = chunk.U32(r + 4);
    // Bit 31 is a marker unless bits 28 to 30 say the value is negative.
    if (((sprite >> 28) & 7u) == 0) sprite &= 0x7FFFFFFFu;
    m_SpriteIndex = static_cast<int32_t>(sprite);
    m_Flags = OBJECT_CREATED;
    if (chunk.U32(r + 8)) m_Flags |= OBJECT_VISIBLE;
    if (chunk.U32(r + 12)) m_Flags |= OBJECT_MANAGED;
    if (chunk.U32(r + 16)) m_Flags |= OBJECT_SOLID;
    m_Depth = chunk.I32(r + 20);
    if (chunk.U32(r + 24)) m_Flags |= OBJECT_PERSISTENT;
    m_ParentIndex = chunk.I32(r + 28);
    m_MaskIndex = chunk.I32(r + 32);
    if (m_Flags & OBJECT_MANAGED) g_ObjectSomeManaged = true;

    uint64_t events = r + 36;
    m_PhysicsPoints.clear();
    if (v >= 6) {
        m_PhysicsEnabled = chunk.U32(r + 36) != 0;
        m_PhysicsSensor = chunk.U32(r + 40) != 0;
        m_PhysicsShape = chunk.I32(r + 44);
        m_Density = chunk.F32(r + 48);
        m_Restitution = chunk.F32(r + 52);
        m_PhysicsGroup = chunk.I32(r + 56);
        m_LinearDamping = chunk.F32(r + 60);
        m_AngularDamping = chunk.F32(r + 64);
        const uint32_t points = chunk.U32(r + 68);
        uint64_t pointsAt = r + 72;
        if (v >= 9) {
            m_Friction = chunk.F32(r + 72);
            m_PhysicsAwake = chunk.U32(r + 76) != 0;
            m_PhysicsKinematic = chunk.U32(r + 80) != 0;
            pointsAt = r + 84;
        } else {
            m_Friction = 0.2f;
            m_PhysicsAwake = true;
            m_PhysicsKinematic = false;
        }
        if (!chunk.Table(pointsAt, points, 8)) return false;
        m_PhysicsPointCount = static_cast<int32_t>(points);
        m_PhysicsPoints.reserve(points);
        for (uint32_t i = 0; i < points; ++i)
            m_PhysicsPoints.push_back({chunk.F32(pointsAt + 8ull * i), chunk.F32(pointsAt + 8ull * i + 4)});
        events = pointsAt + 8ull * points;
    }
    if (!chunk.Ok()) return false;
    SetName(name);

    const uint32_t types = chunk.U32(events);
    if (!chunk.Table(events + 4, types, 4)) return false;
    const uint64_t maxRecords = chunk.File().Size() / 12;
    for (uint32_t t = 0; t < types && chunk.Ok(); ++t) {
        const uint64_t list = chunk.U32(events + 4 + 4ull * t);
        const uint32_t count = chunk.U32(list);
        if (!chunk.Table(list + 4, count, 4)) break;
        g_EventRecordsRead += count;
        if (g_EventRecordsRead > maxRecords) return chunk.Fail("more event records than the file can hold", list);
        for (uint32_t k = 0; k < count && chunk.Ok(); ++k) {
            const uint64_t rec = chunk.U32(list + 4 + 4ull * k);
            const int32_t subtype = chunk.I32(rec);
            auto* event = new CEvent;
            event->owner = m_Index;
            m_OwnEvents.push_back(event);
            if (!CEvent_Load(event, chunk, rec + 4)) break;
            const int64_t key = Event_Key(static_cast<int32_t>(t), subtype);
            // A later record with the same key replaces the earlier one.
            m_Events.Insert(key, event);
        }
    }
    return chunk.Ok();
}

CEvent* CObject::FindEvent(int32_t type, int32_t subtype)
{
    CEvent** e = m_Events.Find(Event_Key(type, subtype));
    return e ? *e : nullptr;
}

bool CObject::HasEvent(int32_t type, int32_t subtype) const { return m_Events.Contains(Event_Key(type, subtype)); }

bool CObject::IsDescendantOf(int32_t index) const
{
    for (const CObject* p = m_pParent; p != nullptr; p = p->m_pParent)
        if (p->m_Index == index) return true;
    return false;
}

void CObject::InheritEvents(const ManagedVector<uint8_t>& inherited)
{
    for (CObject* a = m_pParent; a != nullptr; a = a->m_pParent) {
        a->m_Events.ForEach([this](int64_t key, CEvent* event) {
            if (m_Events.Contains(key)) return;
            m_Events.Insert(key, event);
            ++g_EventTableEntries;
        });
        // An ancestor that has inherited already holds every key of those
        // above it: walking on would insert nothing.
        if (size_t(a->m_Index) < inherited.size() && inherited[size_t(a->m_Index)]) break;
    }
}

void CObject::AddCollisionEventForChildren(CEvent* event, CObject* other)
{
    // Depth-first over the other object's descendants; a child whose key this
    // table holds already is passed over together with its descendants.
    ManagedVector<CObject*>& pending = g_WalkScratch;
    pending.clear();
    pending.push_back(other);
    while (!pending.empty()) {
        CObject* o = pending.back();
        pending.pop_back();
        o->m_Children.ForEach([&](int32_t childIndex, CObject* child) {
            const int64_t key = Event_Key(EVENT_COLLISION, childIndex);
            if (m_Events.Contains(key)) return;
            m_Events.Insert(key, event);
            ++g_EventTableEntries;
            pending.push_back(child);
        });
    }
}

void CObject::BuildOwnCollisionEvents()
{
    g_CollisionScratch.clear();
    if (g_CollisionScratch.capacity() < 256) g_CollisionScratch.reserve(256);
    m_Events.ForEach([this](int64_t key, CEvent* event) {
        if (TypeOf(key) != EVENT_COLLISION || event->owner != m_Index) return;
        CObject* other = Object_FindByIndex(SubtypeOf(key));
        if (other != nullptr && other->m_Children.Used() > 0) g_CollisionScratch.push_back({event, other});
    });
    // The widening inserts into this table, so it runs over the remembered pairs.
    for (const CollisionPair& p : g_CollisionScratch) AddCollisionEventForChildren(p.event, p.other);

    if (m_pParent != nullptr) {
        m_pParent->m_Events.ForEach([this](int64_t key, CEvent* event) {
            if (TypeOf(key) != EVENT_COLLISION || !Object_Exists(SubtypeOf(key)) || m_Events.Contains(key)) return;
            m_Events.Insert(key, event);
            ++g_EventTableEntries;
        });
    }
    m_Flags |= OBJECT_COLLISIONS_BUILT;
}

void CObject::BuildCollisionEvents()
{
    // Ancestors first, from the top down.
    ManagedVector<CObject*>& chain = g_ChainScratch;
    chain.clear();
    for (CObject* o = this; o != nullptr && !(o->m_Flags & OBJECT_COLLISIONS_BUILT); o = o->m_pParent)
        chain.push_back(o);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->BuildOwnCollisionEvents();
}

void CObject::MarkTracked()
{
    if (m_Flags & (OBJECT_HAS_COLLISIONS | OBJECT_TRACKED)) return;
    ManagedVector<CObject*> pending;
    pending.push_back(this);
    while (!pending.empty()) {
        CObject* o = pending.back();
        pending.pop_back();
        o->m_Flags |= OBJECT_TRACKED;
        o->m_Children.ForEach([&](int32_t, CObject* child) { pending.push_back(child); });
    }
}

// ---- loading ------------------------------------------------------------------------------

bool CEvent_Load(CEvent* event, ChunkReader& chunk, uint64_t recordFromSecondWord)
{
    event->code = -1;
    const uint32_t action = chunk.U32(recordFromSecondWord + 4);
    if (action != 0) {
        const int32_t code = chunk.I32(uint64_t(action) + 32);
        if (code != -1) event->code = code;
    }
    return chunk.Ok();
}

void Object_Init()
{
    Object_Free();
    g_Objects.table = new IdHashTable<CObject>(512);
    g_ObjectSomeManaged = false;
}

namespace {

// Whether the tables are within the budget; otherwise the load error naming
// the object whose linking passed it.
bool WithinEventTableBudget(const CObject* o, uint64_t budget)
{
    if (g_EventTableEntries <= budget) return true;
    LoadGame_Error("OBJT chunk: object %s (%d) takes the event tables past %llu entries (events inherited from "
                   "parents and collision events widened to the descendants of their targets); the file is refused",
                   o->m_pName ? o->m_pName : "", o->m_Index, static_cast<unsigned long long>(budget));
    Object_Init();
    return false;
}

} // namespace

bool Object_LinkAll(uint64_t fileSize)
{
    // The table's order, once: every pass below runs in it (the event tables'
    // insertion order, and so their layout, depends on it).
    ManagedVector<CObject*> order;
    order.reserve(size_t(g_Objects.table->Count()));
    g_Objects.table->ForEach([&](int32_t, CObject* o) { order.push_back(o); });

    for (CObject* o : order) {
        o->m_pParent = nullptr;
        if (o->m_ParentIndex < 0 || o->m_ParentIndex > 99999) continue;
        CObject* parent = Object_FindByIndex(o->m_ParentIndex);
        if (parent == nullptr) continue;
        o->m_pParent = parent;
        parent->m_Children.Insert(o->m_Index, o);
    }

    // Refuse parent cycles before anything walks the parents. Each object is
    // walked once: 0 unseen, 1 on the current path, 2 known to end. Indices
    // are the table's dense ones, so the states sit in a flat array.
    ManagedVector<uint8_t> state(g_Objects.byIndex.size(), 0);
    ManagedVector<CObject*>& path = g_WalkScratch;
    const CObject* cyclic = nullptr;
    for (CObject* start : order) {
        path.clear();
        CObject* o = start;
        while (o != nullptr) {
            uint8_t& s = state[size_t(o->m_Index)];
            if (s == 2) break;
            if (s == 1) {
                cyclic = o;
                break;
            }
            s = 1;
            path.push_back(o);
            o = o->m_pParent;
        }
        if (cyclic != nullptr) break;
        for (CObject* p : path) state[size_t(p->m_Index)] = 2;
    }
    if (cyclic != nullptr) {
        LoadGame_Error("OBJT chunk: object %s (%d) is its own ancestor; parent cycles are refused",
                       cyclic->m_pName ? cyclic->m_pName : "", cyclic->m_Index);
        Object_Init();
        return false;
    }

    const int64_t start = Timing_Microseconds();
    // The state array is reused: 1 marks an object that has inherited.
    std::fill(state.begin(), state.end(), uint8_t{0});
    const uint64_t budget = std::max(kEventTableFloor, fileSize / kFileBytesPerEntry);
    g_EventTableEntries = 0;
    for (CObject* o : order) {
        o->InheritEvents(state);
        state[size_t(o->m_Index)] = 1;
        if (!WithinEventTableBudget(o, budget)) return false;
    }
    for (CObject* o : order) {
        o->BuildCollisionEvents();
        if (!WithinEventTableBudget(o, budget)) return false;
    }
    g_ReleaseConsole.Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Microseconds() - start));
    Object_SyncCoreRecords();
    return true;
}

void Object_SyncCoreRecord(const CObject* o)
{
    ObjectInfo* info = ObjectInfo_Define(o->m_Index, o->m_pParent ? o->m_pParent->m_Index : -1, o->m_pName);
    info->flags = o->m_Flags;
    info->spriteIndex = o->m_SpriteIndex;
    info->maskIndex = o->m_MaskIndex;
    info->depth = o->m_Depth;
}

void Object_SyncCoreRecords()
{
    if (g_Objects.table == nullptr) return;
    g_Objects.table->ForEach([](int32_t, CObject* o) { Object_SyncCoreRecord(o); });
}

bool OBJT_Load(ChunkReader& chunk)
{
    Object_Init();
    g_EventRecordsRead = 0;
    const uint64_t body = chunk.Body();
    const uint32_t count = chunk.U32(body);
    if (!chunk.BodyHas(4 + 4ull * count) || count > 99999) {
        if (chunk.Ok()) chunk.Fail("too many objects", body);
        return false;
    }
    g_Objects.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = chunk.U32(body + 4 + 4ull * i);
        if (record == 0) continue;
        auto* o = new CObject(static_cast<int32_t>(i));
        if (!o->Load(chunk, record)) {
            delete o;
            Object_Init();
            return false;
        }
        Object_AddToTable(o);
    }
    if (!Object_LinkAll(chunk.File().Size())) return false;

    auto* internal = new CObject(static_cast<int32_t>(count));
    char name[48];
    std::snprintf(name, sizeof name, "%s%u", kInternalPrefix, count);
    internal->SetName(name);
    Object_AddToTable(internal);
    g_Objects.internalIndex = internal->m_Index;
    // Sized for every name at once: it is only looked up, never walked.
    g_Objects.byName = new NameIdMap(NameIdMap::CapacityFor(g_Objects.table->Count(), 16));
    g_Objects.table->ForEach([](int32_t index, CObject* o) {
        if (o->m_pName && !g_Objects.byName->Contains(o->m_pName)) g_Objects.byName->Insert(o->m_pName, index);
    });
    // Linking synced every other object's record.
    Object_SyncCoreRecord(internal);
    g_Objects.count = static_cast<int32_t>(count) + 1;
    return true;
}

// ---- lookups ------------------------------------------------------------------------------

CObject* Object_FindByIndex(int32_t index)
{
    return index >= 0 && size_t(index) < g_Objects.byIndex.size() ? g_Objects.byIndex[size_t(index)] : nullptr;
}

bool Object_Exists(int32_t index) { return Object_FindByIndex(index) != nullptr; }

int32_t Object_FindByName(const char* name)
{
    if (g_Objects.byName == nullptr || name == nullptr) return -1;
    const int32_t* found = g_Objects.byName->Find(name);
    return found ? *found : -1;
}

void Object_CollectIds(ManagedVector<int32_t>& out)
{
    if (g_Objects.table == nullptr) return;
    g_Objects.table->ForEach([&](int32_t index, CObject* o) {
        if (o->m_pName && std::strncmp(o->m_pName, kInternalPrefix, sizeof kInternalPrefix - 1) == 0) return;
        out.push_back(index);
    });
}

int32_t Object_Count() { return g_Objects.count; }
int32_t Object_InternalIndex() { return g_Objects.internalIndex; }

bool Object_Prepare()
{
    g_pStartupConsole->Output("Preparing %d objects:\n", g_Objects.count);
    return true;
}

void Object_Free()
{
    ObjectInfo_Reset(); // the records borrow the objects' names
    if (g_Objects.table != nullptr) {
        g_Objects.table->ClearAndDelete();
        delete g_Objects.table;
    }
    delete g_Objects.byName;
    g_Objects = ObjectTable{};
    ManagedVector<CollisionPair>().swap(g_CollisionScratch);
    ManagedVector<CObject*>().swap(g_WalkScratch);
    ManagedVector<CObject*>().swap(g_ChainScratch);
}

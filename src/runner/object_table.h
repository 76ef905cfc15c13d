// Game objects: the object record CObject, the object table filled from the
// OBJT chunk, each object's event table with the events inherited from its
// parents and the collision events widened to the children of their target.
//
// Invariants:
// - Parent links form a forest: a file whose parents make a cycle (an object
//   its own ancestor) is refused at load, so every walk up the parents ends.
// - Event tables are fixed after Object_LinkAll: an object's own events first,
//   then its nearest ancestor's for keys it lacks; dispatch never walks parents.
// - An event belongs to the object that loaded it; tables that inherit it
//   hold the same CEvent without owning it.
#pragma once

#include <cstdint>

#include "core/hash_map.h"
#include "core/managed_vector.h"
#include "world/event_unit.h"

class ChunkReader;
class CInstance;

// Keyed by type << 32 | subtype.
using EventMap = EventHashMap<CEvent*>;

// Object flags.
enum : uint32_t {
    OBJECT_SOLID = 0x1,
    OBJECT_VISIBLE = 0x2,
    OBJECT_PERSISTENT = 0x4,
    OBJECT_HAS_COLLISIONS = 0x8,
    OBJECT_CREATED = 0x10,
    OBJECT_TRACKED = 0x20,
    OBJECT_COLLISIONS_BUILT = 0x40,
    OBJECT_MANAGED = 0x80,
};

struct PhysicsPoint {
    float x, y;
};

class CObject {
public:
    HV_MEMORY_MANAGED;
    explicit CObject(int32_t index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Fills the object from its record at file offset `record`.
    bool Load(ChunkReader& chunk, uint32_t record);
    CEvent* FindEvent(int32_t type, int32_t subtype);
    bool HasEvent(int32_t type, int32_t subtype) const;
    // True when index names the parent, grandparent, and so on.
    bool IsDescendantOf(int32_t index) const;
    // Adds the ancestors' events for keys the table lacks, nearest first.
    // `inherited[i]` marks object i as having run this already.
    void InheritEvents(const ManagedVector<uint8_t>& inherited);
    // Builds the parent's first; runs once per object (flag 0x40).
    void BuildCollisionEvents();
    void AddCollisionEventForChildren(CEvent* event, CObject* other);
    // Unless flag 0x8 or 0x20 is set, sets 0x20 here and on every descendant.
    void MarkTracked();
    void SetName(const char* name);

    char* m_pName = nullptr; // owned; null for an object without a name
    CObject* m_pParent = nullptr;
    IntHashMap<CObject*> m_Children{4};
    EventMap m_Events{8};
    ManagedVector<PhysicsPoint> m_PhysicsPoints;
    bool m_PhysicsEnabled = false, m_PhysicsSensor = false, m_PhysicsAwake = true, m_PhysicsKinematic = false;
    int32_t m_PhysicsShape = 0;
    int32_t m_PhysicsGroup = 0;
    float m_Density = 0.5f, m_Restitution = 0.1f, m_LinearDamping = 0.1f, m_AngularDamping = 0.1f;
    float m_Friction = 0.2f;
    int32_t m_PhysicsPointCount = 0;
    uint32_t m_Flags = OBJECT_VISIBLE | OBJECT_CREATED;
    int32_t m_SpriteIndex = -1;
    int32_t m_Depth = 0;
    int32_t m_ParentIndex = -1;
    int32_t m_MaskIndex = -1;
    int32_t m_Index;

private:
    void BuildOwnCollisionEvents();
    ManagedVector<CEvent*> m_OwnEvents; // owned, freed with the object
};

// Set when some object is managed (flag 0x80).
extern bool g_ObjectSomeManaged;

// Empties the object table (512 buckets) and the object count.
void Object_Init();
// Reads the OBJT chunk: the objects, their links and the internal object.
bool OBJT_Load(ChunkReader& chunk);
// Sets the event's code from an event record read from its second word.
bool CEvent_Load(CEvent* event, ChunkReader& chunk, uint64_t recordFromSecondWord);
// Links parents and builds every event table. False (with a load error, the
// table emptied) when the parents form a cycle, or when the entries linking
// adds to the tables pass a sixteenth of the file's size (at least 262,144).
bool Object_LinkAll(uint64_t fileSize = 0);

CObject* Object_FindByIndex(int32_t index);
bool Object_Exists(int32_t index);
// The object's name (core/instance.h, Object_GetName) comes from the core's
// object records, which this refreshes from the table: parent, name, flags,
// sprite, mask and depth. Run after linking and after the flags change.
void Object_SyncCoreRecords();
// The same for one object (after a builtin changed its flags, sprite or mask).
void Object_SyncCoreRecord(const CObject* object);
// First object in table order whose name equals the text (byte compare), else -1.
int32_t Object_FindByName(const char* name);
// Appends every object index except the internal object's.
void Object_CollectIds(ManagedVector<int32_t>& out);
int32_t Object_Count();
int32_t Object_InternalIndex();
bool Object_Prepare();
// Deletes every object and the table.
void Object_Free();

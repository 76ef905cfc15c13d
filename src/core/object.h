// The collected script object: VVObjectBase, its member storage, the member
// cell pool, the global object table and the allocator with per-kind reuse.
//
// Invariants:
// - Objects, the object table, member maps and the fast cell list belong to
//   the main thread; the collector thread only frees objects that the main
//   thread has already taken out of the table.
// - tableIndex is -1 exactly while the object is not registered.
// - A plain object is one 56-byte record. Its first member lives inline
//   (inlineId, inlineCell; inlineId is OBJECT_NO_MEMBER when none does); the
//   inline cell's address is fixed for the object's life. Further members live
//   in the map of the extra block, each in its own cell from the cell pages.
//   While the extra block exists its map lists every member, the inline one
//   too (pointing at the inline cell): member walks follow the map's order.
// - The extra block (null until first needed) holds the map, the weak
//   references to the object, its fixed slots and an unlisted class name. An
//   object with fixed slots keeps member id i (i < slot count) in slot i.
// - Objects are never deleted by their holders: only the collector frees them.
// - On a reuse list an object's prototype field is its link (nextFree).
#pragma once

#include <cstdint>

#include "core/hash_map.h"
#include "core/memory.h"
#include "core/object_table.h"
#include "core/value.h"

class CInstance;
struct GCHandOff;
class CWeakRef;
class GCVisitor;

// OBJECT_KIND values.
constexpr int32_t OBJKIND_STRUCT = 0;
constexpr int32_t OBJKIND_INSTANCE = 1;
constexpr int32_t OBJKIND_ACCESSOR = 2;
constexpr int32_t OBJKIND_METHOD = 3;
constexpr int32_t OBJKIND_PROPERTY = 4;
constexpr int32_t OBJKIND_ARRAY = 5;
constexpr int32_t OBJKIND_WEAKREF = 6;
constexpr int32_t OBJKIND_PROXY = 7;
constexpr int32_t OBJKIND_PROTOTYPE = 29;
constexpr int32_t OBJKIND_COUNT = 30;

// flags bits.
constexpr uint32_t OBJFLAG_EXTENSIBLE = 0x1;
constexpr uint32_t OBJFLAG_DISPOSED = 0x2;
constexpr uint32_t OBJFLAG_CONSTRUCTOR = 0x4;
constexpr uint32_t OBJFLAG_NAMED = 0x8;
constexpr uint32_t OBJFLAG_GRAY = 0x10;
constexpr uint32_t OBJFLAG_REMEMBERED = 0x20; // in its generation's list of remembered holders
constexpr uint32_t OBJFLAG_PROBING = 0x40;    // a remembered root whose children are being checked
// Has property hooks of its own (the script object layer's): set 0, the
// default hooks, needs no extra block; any other set is ObjectExtra::hookSet.
constexpr uint32_t OBJFLAG_HOOKED = 0x80;

// The no-index marker of element reads and writes: the whole value.
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;

// inlineId of an object whose inline member place is free. No variable id is
// below -1 (callers check ids taken from scripts), so none is ever this one.
constexpr int32_t OBJECT_NO_MEMBER = INT32_MIN;

// The parts of an object that few objects need, in one block made on first
// need (a second member, a weak reference, fixed slots, an unlisted class name).
struct ObjectExtra {
    HV_MEMORY_MANAGED;
    ObjectExtra();
    PropertyMap members;              // every member, the inline one too
    CWeakRef** weakRefs = nullptr;    // back-list of the weak references to the object
    RValue* fixedSlots = nullptr;     // member storage by slot id, or null
    const char* className = nullptr;  // when the class-name list is full
    uint32_t weakRefCount = 0;
    int32_t slotCount = 0;
    int32_t slotCapacity = 0;
    uint32_t hookSet = 0;             // property hooks, read when OBJFLAG_HOOKED is set
};

// Abstract root: the destructor and the two lookups.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* FindOrCreateMember(int32_t id) = 0;
    virtual RValue* FindOrCreateOwnMember(int32_t id) = 0;
};

class VVObjectBase : public CInstanceBase {
public:
    HV_MEMORY_MANAGED;

    // Base defaults: extensible, generation 0, unregistered, kind 0. New
    // members start undefined when defaultKind is RV_UNDEFINED, else unset.
    VVObjectBase(int32_t slotCount, uint32_t defaultKind);
    ~VVObjectBase() override;
    VVObjectBase(const VVObjectBase&) = delete;
    VVObjectBase& operator=(const VVObjectBase&) = delete;

    // The standard way to make a plain object (reuse list of `kind` first),
    // registered in the table and in the new-object generation.
    static VVObjectBase* Allocate(int32_t slotCount, uint32_t defaultKind, int32_t kind, bool withFixedSlots);
    // The collector's direct free path: release, then recycle or delete.
    static void Destroy(VVObjectBase* object);
    // Destroy in two steps, for a sweep that frees many objects at once: every
    // object's values are released before any object is deleted, so no release
    // reaches an array record that the same sweep already deleted.
    static void DestroyRelease(VVObjectBase* object);
    static void DestroyFinish(VVObjectBase* object);

    // ---- virtual operations ----
    // Own member, else a prototype's cell, else a new own member.
    RValue* FindOrCreateMember(int32_t id) override;
    RValue* FindOrCreateOwnMember(int32_t id) override;
    // Traverses this object (when due) and shades its children.
    bool MarkChildren(uint32_t* bitmap, int32_t bitmapWords);
    // Hands every object this one keeps alive to the visitor: the one walk of
    // an object's references, shared by marking, checking and pruning.
    // Classes that hold more (array elements, proxied structures) extend it.
    virtual void VisitReferences(GCVisitor& visitor);
    // Main-thread free (no hand-off context).
    virtual void Free(bool keepSmallMap);
    // Collector-thread free with the hand-off context.
    virtual void FreeDeferred(bool keepSmallMap, GCHandOff* context);
    // Clears weak references that target this object (main thread).
    virtual void PreFree();
    // The "@@Dispose@@" member holding an object while the game runs, or null.
    virtual RValue* GetDisposeHook();

    // ---- members (slot ids are variable ids) ----
    RValue* GetOrCreateSlot(int32_t id);
    // The own member (inline or in the map), made when missing.
    RValue* GetOrCreateMapMember(int32_t id);
    // Before `count` members are added to an object that has no extra block
    // yet: its member map is made once at a size they fit without growing
    // (nothing otherwise).
    void ReserveMembers(int32_t count);
    // The own member, or null: the inline one is tested first.
    RValue* FindOwnMember(int32_t id)
    {
        if (inlineId == id) return &inlineCell;
        if (!extra) return nullptr;
        RValue** own = extra->members.FindHomeFirst(id);
        return own ? *own : nullptr;
    }
    RValue* FindOrCreateMemberByName(const char* name);
    RValue* FindMemberByName(const char* name);
    bool HasMember(const char* name);
    // Takes an own member out: value released, cell freed (false when absent).
    bool RemoveMember(int32_t id);
    // Own members (inline and map; fixed slots not included).
    int32_t MemberCount() const
    {
        return extra ? extra->members.Used() : (inlineId != OBJECT_NO_MEMBER ? 1 : 0);
    }
    // Member positions, for walks that may add or remove members between
    // steps: position 0 is the inline place while there is no map, 1 + i the
    // map's element i (in table order, which changes when the map grows). MemberAt answers the
    // cell at a position and its id, or null when the position is empty.
    int32_t MemberPositions() const { return 1 + (extra ? extra->members.Capacity() : 0); }
    RValue* MemberAt(int32_t position, int32_t* id)
    {
        if (position == 0) {
            *id = inlineId;
            return inlineId != OBJECT_NO_MEMBER && !extra ? &inlineCell : nullptr;
        }
        if (!extra || !extra->members.IsLive(position - 1)) return nullptr;
        const PropertyMap::Element& e = extra->members.ElementAt(position - 1);
        *id = e.key;
        return e.value;
    }
    // f(id, cell) for every own member, in the map's order (the map lists the
    // inline one too); f must not add or remove members of this object.
    template <typename F>
    void ForEachMember(F&& f)
    {
        if (extra) extra->members.ForEach(f);
        else if (inlineId != OBJECT_NO_MEMBER) f(inlineId, &inlineCell);
    }
    template <typename F>
    void ForEachMember(F&& f) const
    {
        const_cast<VVObjectBase*>(this)->ForEachMember([&](int32_t id, RValue* cell) { f(id, static_cast<const RValue*>(cell)); });
    }

    // ---- fixed slots ----
    bool HasFixedSlots() const { return extra && extra->fixedSlots; }
    int32_t FixedSlotCount() const { return extra && extra->fixedSlots ? extra->slotCount : 0; }
    // Fixed slot `id`, or null when the object has none of that id.
    RValue* FixedSlot(int32_t id)
    {
        return (extra && extra->fixedSlots && id >= 0 && id < extra->slotCount) ? &extra->fixedSlots[id] : nullptr;
    }

    // Grows the fixed slots to `capacity` (new slots unset); the slot count stays.
    void GrowFixedSlots(int32_t capacity);

    // ---- property hooks (the script object layer's sets, by number) ----
    // The object's own set, or -1 when it has none.
    int32_t PropertyHookSet() const
    {
        return (flags & OBJFLAG_HOOKED) ? (extra ? static_cast<int32_t>(extra->hookSet) : 0) : -1;
    }
    void SetPropertyHookSet(uint32_t set);

    // ---- class name ----
    // Names are kept as small numbers into a list of the names ever given
    // (names are texts that live as long as the program); past the list's
    // size the name goes to the extra block.
    const char* ClassName() const;
    void SetClassName(const char* name);

    // Adders: answer the cell, or null and no change when not extensible.
    RValue* SetSlotInt(int32_t id, int32_t value, uint32_t propFlags = 0);
    RValue* SetSlotReal(int32_t id, double value, uint32_t propFlags = 0);
    RValue* SetSlotBool(int32_t id, int32_t value, uint32_t propFlags = 0);
    RValue* AddString(const char* name, const char* text, uint32_t propFlags = 0);
    RValue* AddRValue(const char* name, const RValue* value, uint32_t propFlags = 0);
    RValue* AddInt(const char* name, int32_t value, uint32_t propFlags = 0);
    RValue* AddReal(const char* name, double value, uint32_t propFlags = 0);
    RValue* AddObject(const char* name, VVObjectBase* object, uint32_t propFlags = 0);
    RValue* AddPtr(const char* name, void* p, uint32_t propFlags = 0);
    RValue* AddInt64(const char* name, int64_t value, uint32_t propFlags = 0);
    RValue* AddBool(const char* name, int32_t value, uint32_t propFlags = 0);
    RValue* AddRef(const char* name, int64_t ref, uint32_t propFlags = 0);

    // ---- weak references ----
    // Appends a weak reference to the back-list (exactly one more entry).
    void AddWeakRef(CWeakRef* weakRef);
    // Removes a weak reference from the back-list (last entry takes its place).
    void RemoveWeakRef(CWeakRef* weakRef);
    uint32_t WeakRefCount() const { return extra ? extra->weakRefCount : 0; }
    // Clears every weak reference to this object and drops the back-list; the
    // collector's list of weak targets is the caller's to update.
    void DropWeakRefs();

    // Releases fixed slots and members; cells go to the context or the fast list.
    void FreeMembers(bool keepSmallMap, GCHandOff* context);
    // Main thread, before an object goes to the collector thread: releases the
    // values of its fixed slots and of its inline member.
    void ReleaseHeldValues();

    // The kind a new member's cell starts with: unset, or undefined for the
    // objects made so (the script object layer's backing objects).
    uint32_t DefaultKind() const { return membersUndefined ? RV_UNDEFINED : RV_UNSET; }

    // ---- fields (56 bytes with the table pointer: one block of the object pool) ----
    union {
        VVObjectBase* prototype = nullptr;
        VVObjectBase* nextFree; // on a reuse list
    };
    ObjectExtra* extra = nullptr;
    int32_t tableIndex = -1;
    uint32_t markStamp = 0;
    uint32_t flags : 8 = OBJFLAG_EXTENSIBLE;
    uint32_t classIndex : 15 = 0; // 0: no class name
    uint32_t generation : 3 = 0;  // below the collector's generation count
    uint32_t membersUndefined : 1 = 0;
    uint32_t OBJECT_KIND : 5 = OBJKIND_STRUCT; // below OBJKIND_COUNT
    int32_t inlineId = OBJECT_NO_MEMBER;
    RValue inlineCell;

protected:
    // Registers in the table and the new-object generation (derived constructors).
    void Register(int32_t kind);
    // Releases the cell's value and writes the adder's payload header.
    RValue* AdderCell(int32_t id);

private:
    ObjectExtra* Extra();
    // A new own member under an id that has none.
    RValue* NewOwnMember(int32_t id);
};

// ---- member cells -------------------------------------------------------------------
// 16-byte cells from a main-thread fast list, fed by a locked shared list of pages.
RValue* RValueCell_Alloc();
// Back to the context's list when given (collector thread), else the fast list.
void RValueCell_Free(RValue* cell, GCHandOff* context);
// 16 x (shared + fast free cells).
int64_t RValueCell_FreeBytes();
// Puts a chain of cells {head .. tail, count} on the fast list (main thread).
void RValueCell_SpliceFast(RValue* head, RValue* tail, int64_t count);

// ---- reuse lists ---------------------------------------------------------------------
// Splices a chain of `count` objects (linked through nextFree) in front of reuse list `kind`.
void ObjectReuse_Splice(int32_t kind, VVObjectBase* head, VVObjectBase* tail, int32_t count);
// Deletes every object on the reuse lists (shut-down).
void ObjectReuse_FreeAll();
int32_t ObjectReuse_Count(int32_t kind);

// ---- structs ------------------------------------------------------------------------------
// Instance-variable count of the compiled code (2 when none was given).
extern int32_t g_InstanceVariableCount;
// Whether the game runs (dispose hooks are looked up only then).
extern bool g_GameRunning;

// The member layout count: bumped (main thread only) whenever a member's cell
// may stop being that member's while a reader still holds the cell: a member
// removed, a live object's members freed, an object made or taken from a
// reuse list (it may sit at a freed object's address). A reader that found
// member id of object o in cell c while the count was n may take c again for
// (o, id) while the count is still n: the interpreter's member read caches.
// It starts at 1, so a cache stamped 0 never matches.
extern uint64_t g_MemberLayoutCount;
inline void Struct_MemberLayoutChanged() { ++g_MemberLayoutCount; }

// value := a new plain struct.
void RValue_NewStruct(RValue* value);
// Makes the object a plain struct with the shared struct prototype.
void InitStructObject(VVObjectBase* object);
// A struct with class name "[[Method]]" on the base prototype, kept by the runtime.
VVObjectBase* NewMethodStruct();
// The shared prototypes (made on first use, kept by the object container).
VVObjectBase* Struct_Prototype();
VVObjectBase* Struct_BasePrototype();
// The prototype of every instance: a method struct named "[[Instance]]".
VVObjectBase* Struct_InstancePrototype();
// Adds the member "toString" (configurable, writable): a function object of
// the struct-to-text routine.
void Struct_AddToString(VVObjectBase* object);
// Forgets the runtime's shared prototypes (collector shut-down).
void Struct_ForgetPrototypes();

// Stores value into cell (a member of holder) with the write barrier.
void Struct_StoreMember(VVObjectBase* holder, RValue* cell, const RValue* value);

// The loaded game-data image [begin, end]; text inside it is never freed.
void Struct_SetGameDataImage(const void* begin, const void* end);
bool IsGameDataPointer(const void* p);

// The object's kind (OBJKIND_*), -1 for null.
int VVObjectBase_Kind(const VVObjectBase* object);
// The object kind of self as passed to a builtin (-1 for null): a struct's
// method runs with the struct as self, so self is not always an instance.
int CInstance_ObjectKind(const CInstance* self);

// Answers its argument (compiled code takes value-slot addresses through it).
void* IdentityPointer(void* p);

// Growable pointer list: index of p, appended when absent.
struct PointerList {
    void** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
int32_t PointerList_AddUnique(PointerList* list, void* p);
void PointerList_Free(PointerList* list);

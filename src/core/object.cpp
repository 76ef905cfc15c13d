/*
 * Implements the common object base: member storage, object birth and death, and the recycling of
 * member cells and objects. The first member lives in the object's inline cell; further members,
 * fixed slots and weak references go to an extra block made on demand. Allocate takes an object
 * from its kind's reuse list or the heap and registers it with the collector; Destroy releases its
 * contents, then recycles or deletes it. Frees given a GCHandOff context queue cells and text or
 * array releases there instead of touching the unlocked lists. Code that stores an object
 * reference must follow it with a write barrier.
 */
#include "core/object.h"

#include <cstring>
#include <new>

#include "core/array.h"
#include "core/container_text.h"
#include "core/function_object.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/nursery.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/main_thread.h"
#include "platform/mutex.h"

int32_t g_InstanceVariableCount = 2;
bool g_GameRunning = false;
uint64_t g_MemberLayoutCount = 1;

// ---- member cells ------------------------------------------------------------------------

namespace {

// 65535 cells of 16 bytes take 1048560 bytes; with the 32-byte page header that is 1048592, which
// fits the 1048608 bytes of a page.
constexpr int32_t kCellsPerPage = 65535;
constexpr uint64_t kCellPageBytes = 1048576 + 32;

// Cells leave the shared list one at a time and come back through the fast list, which needs no
// lock. handedOut counts cells taken from the shared list, not allocations served by the fast one.
struct CellPool {
    RValue* fast = nullptr; // main thread only
    int64_t fastCount = 0;
    SlimLock lock;          // guards the shared list, its count and the pages
    RValue* shared = nullptr;
    int64_t sharedCount = 0;
    int64_t handedOut = 0;
    void* pages = nullptr;
};
CellPool s_cells;

// A free cell holds the link in its first bytes, over the payload, so a value must be released
// before its cell is linked into a list.
RValue* CellNext(RValue* cell)
{
    RValue* next;
    std::memcpy(&next, cell, sizeof next);
    return next;
}
void CellSetNext(RValue* cell, RValue* next) { std::memcpy(cell, &next, sizeof next); }

// Carves a new page onto the shared list (lock held).
void NewCellPage()
{
    char* page = static_cast<char*>(MEM_ALLOC_RAW(kCellPageBytes));
    // The fill comes before the page link and the cell links are written, since it would erase
    // them.
    std::memset(page, 0x78, kCellPageBytes);
    std::memcpy(page, &s_cells.pages, sizeof(void*));
    s_cells.pages = page;
    char* first = page + 32;
    // Runs from the last cell to the first, so the list starts at the lowest address and a new
    // page is handed out in ascending order.
    for (int32_t i = kCellsPerPage - 1; i >= 0; --i) {
        RValue* cell = reinterpret_cast<RValue*>(first + 16 * static_cast<size_t>(i));
        CellSetNext(cell, s_cells.shared);
        s_cells.shared = cell;
    }
    s_cells.sharedCount += kCellsPerPage;
}

} // namespace

// Pops the fast list without a lock and falls back to the shared list, carving a page when that is
// empty too. The cell comes back unset with zero flags; a caller wanting another kind sets it
// afterwards, as NewOwnMember does.
RValue* RValueCell_Alloc()
{
    RValue* cell;
    if (s_cells.fast) {
        cell = s_cells.fast;
        s_cells.fast = CellNext(cell);
        // Freed cells lie scattered: the next one is fetched while this one is used.
        __builtin_prefetch(s_cells.fast, 1);
        --s_cells.fastCount;
    } else {
        SlimGuard hold(s_cells.lock);
        if (!s_cells.shared) NewCellPage();
        cell = s_cells.shared;
        s_cells.shared = CellNext(cell);
        --s_cells.sharedCount;
        ++s_cells.handedOut;
    }
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = RV_UNSET;
    return cell;
}

// The cell's value must already be released or moved out. With a context the cell joins the end of
// a private chain, whose head, tail and count are what RValueCell_SpliceFast takes later; without
// one it goes straight onto the main thread's fast list.
void RValueCell_Free(RValue* cell, GCHandOff* context)
{
    if (context) {
        CellSetNext(cell, nullptr);
        if (context->cellsTail) CellSetNext(context->cellsTail, cell);
        else context->cellsHead = cell;
        context->cellsTail = cell;
        ++context->cellCount;
        return;
    }
    CellSetNext(cell, s_cells.fast);
    s_cells.fast = cell;
    ++s_cells.fastCount;
}

// Joins a whole chain in constant time. The tail must be the chain's last cell and count its true
// length: 3 cells spliced before a list of 10 leave 13, with the chain's head handed out first.
void RValueCell_SpliceFast(RValue* head, RValue* tail, int64_t count)
{
    if (!head) return;
    CellSetNext(tail, s_cells.fast);
    s_cells.fast = head;
    s_cells.fastCount += count;
}

int64_t RValueCell_FreeBytes()
{
    SlimGuard hold(s_cells.lock);
    // The lock covers sharedCount alone; fastCount is main-thread state. 5 shared and 3 fast cells
    // give 128 bytes.
    return 16 * (s_cells.sharedCount + s_cells.fastCount);
}


// ---- reuse lists ------------------------------------------------------------------------------

namespace {
// Destroyed objects by kind, still constructed and linked through nextFree, which shares its
// storage with prototype.
VVObjectBase* s_reuse[OBJKIND_COUNT];
int32_t s_reuseCount[OBJKIND_COUNT];
} // namespace

void ObjectReuse_Splice(int32_t kind, VVObjectBase* head, VVObjectBase* tail, int32_t n)
{
    if (!head || kind < 0 || kind >= OBJKIND_COUNT) return;
    tail->nextFree = s_reuse[kind];
    s_reuse[kind] = head;
    s_reuseCount[kind] += n;
}

void ObjectReuse_FreeAll()
{
    for (int32_t k = 0; k < OBJKIND_COUNT; ++k) {
        while (VVObjectBase* o = s_reuse[k]) {
            // The head moves on before the delete, because the link is stored in the object
            // itself.
            s_reuse[k] = o->nextFree;
            delete o;
        }
        s_reuseCount[k] = 0;
    }
}

int32_t ObjectReuse_Count(int32_t kind) { return (kind >= 0 && kind < OBJKIND_COUNT) ? s_reuseCount[kind] : 0; }

// ---- class names ---------------------------------------------------------------------------------

namespace {
// Class names by number (0: none; kClassNameInExtra: in the extra block), in
// chunks that never move, so a reader on another thread never sees a list
// being reallocated. Numbers are handed out on the main thread.
constexpr uint32_t kClassNameChunk = 256;
constexpr uint32_t kClassNameInExtra = 0x7FFF; // the largest classIndex
// 32767 / 256 + 1 gives 128 chunks. Number 300 is entry 44 of chunk 1.
const char** s_classNameChunks[kClassNameInExtra / kClassNameChunk + 1];
uint32_t s_classNameCount = 1;
PointerKeyMap<uint32_t>* s_classNameNumbers = nullptr;

// Hands out numbers from 1 upwards and answers a known name with its old number, even once the
// numbers have run out. The table keeps the pointer and not a copy of the text, so a name must
// outlive the objects that use it.
uint32_t ClassNameNumber(const char* name)
{
    if (!s_classNameNumbers) s_classNameNumbers = new PointerKeyMap<uint32_t>(16);
    if (uint32_t* found = s_classNameNumbers->Find(name)) return *found;
    // Past the last number every new name answers the marker, and SetClassName then stores the
    // pointer in the object's own extra block.
    if (s_classNameCount >= kClassNameInExtra) return kClassNameInExtra;
    const uint32_t n = s_classNameCount;
    const char**& chunk = s_classNameChunks[n / kClassNameChunk];
    if (!chunk) chunk = static_cast<const char**>(MEM_ALLOC(sizeof(const char*) * kClassNameChunk));
    chunk[n % kClassNameChunk] = name;
    s_classNameNumbers->Insert(name, n);
    s_classNameCount = n + 1;
    return n;
}
} // namespace

const char* VVObjectBase::ClassName() const
{
    if (classIndex == 0) return nullptr;
    if (classIndex == kClassNameInExtra) return extra ? extra->className : nullptr;
    return s_classNameChunks[classIndex / kClassNameChunk][classIndex % kClassNameChunk];
}

// A null name gives number 0. classIndex alone decides where ClassName looks, so a pointer left in
// the extra block by an earlier name does no harm.
void VVObjectBase::SetClassName(const char* name)
{
    const uint32_t n = name ? ClassNameNumber(name) : 0;
    if (n == kClassNameInExtra) Extra()->className = name;
    classIndex = n & kClassNameInExtra;
}

// The flag goes on for set 0 as well, but only a nonzero set is worth creating an extra block for.
void VVObjectBase::SetPropertyHookSet(uint32_t set)
{
    flags |= OBJFLAG_HOOKED;
    // A recycled object's extra block may still name its previous set.
    if (set != 0) Extra()->hookSet = set;
    else if (extra) extra->hookSet = 0;
}

// Only ever grows, and may move the slots, so pointers to them taken earlier are void afterwards.
// Going from 4 to 10 sets slots 4 to 9 to unset, as the reallocated memory holds no valid kinds.
// slotCount is left alone: the visiting and releasing loops stop there, so the caller has to raise
// it before using the new slots.
void VVObjectBase::GrowFixedSlots(int32_t capacity)
{
    ObjectExtra* x = Extra();
    if (capacity <= x->slotCapacity) return;
    x->fixedSlots = static_cast<RValue*>(MEM_REALLOC(x->fixedSlots, sizeof(RValue) * capacity));
    for (int32_t i = x->slotCapacity; i < capacity; ++i) {
        x->fixedSlots[i].v64 = 0;
        x->fixedSlots[i].flags = 0;
        x->fixedSlots[i].kind = RV_UNSET;
    }
    x->slotCapacity = capacity;
}

// ---- VVObjectBase -------------------------------------------------------------------------------

namespace {
// The member map starts with room for 8 and grows as maps do. Once it exists
// it lists every member, the inline one too (its entry points at the inline
// cell), so member names come out in the one map's order, whatever cell holds
// the first.
constexpr int32_t kFirstMemberCapacity = 8;
} // namespace

ObjectExtra::ObjectExtra() : members(kFirstMemberCapacity) {}

// A plain struct with one member is one block of the object pool.
static_assert(sizeof(VVObjectBase) == MemoryManager::kObjectBlockSize, "a plain struct is one object-pool block");
static_assert(OBJKIND_COUNT <= 32, "object kinds fit OBJECT_KIND");
static_assert(sizeof(ObjectExtra) <= 64, "the extra block must fit one 64-byte pool block");

// The slot count is ignored here; Allocate sets up fixed slots. membersUndefined remembers whether
// new members start as undefined or unset. A new object may sit at the address of a freed one,
// which is why it counts as a layout change.
VVObjectBase::VVObjectBase(int32_t, uint32_t k) : membersUndefined((k & RV_KIND_MASK) == RV_UNDEFINED)
{
    inlineCell.v64 = 0;
    inlineCell.flags = 0;
    inlineCell.kind = RV_UNSET;
    Struct_MemberLayoutChanged();
}

// Takes the object out of the collector's records before its contents go. Each step checks whether
// it is still needed, so an object already emptied by DestroyRelease passes through without a
// second release.
VVObjectBase::~VVObjectBase()
{
    if (tableIndex >= 0) ObjectTable_Remove(this);
    if (flags & OBJFLAG_REMEMBERED) GC_RemoveFromRememberedSets(this);
    if (WeakRefCount() > 0) {
        GC_ForgetWeakTarget(this);
        DropWeakRefs();
    }
    FreeMembers(false, nullptr);
    delete extra;
    extra = nullptr;
}

ObjectExtra* VVObjectBase::Extra()
{
    if (!extra) {
        extra = new ObjectExtra();
        // Without this entry a walk over the map would miss the first member. VisitReferences
        // relies on it and reads the inline cell directly only while there is no extra block.
        if (inlineId != OBJECT_NO_MEMBER) extra->members.Insert(inlineId, &inlineCell);
    }
    return extra;
}

void VVObjectBase::ReserveMembers(int32_t count)
{
    // The map grows from its first size as members come, so their order is
    // the one it would have had without the reservation.
    if (extra || count < 3) return;
    Extra();
}

void VVObjectBase::Register(int32_t kind)
{
    OBJECT_KIND = kind;
    ObjectTable_Add(this);
    generation = GC_NewObjectGeneration();
    ObjectTable_NoteGeneration(this);
    if (GC_IsEnabled()) GC_NoteRegistered(this);
}

// Recycled objects skip the constructor, so the fields it would set are set by hand here, while
// DestroyRelease and FreeMembers have already reset the others. The count n creates slots only
// when withFixedSlots is true.
VVObjectBase* VVObjectBase::Allocate(int32_t n, uint32_t k, int32_t kind, bool withFixedSlots)
{
    VVObjectBase* o = (kind >= 0 && kind < OBJKIND_COUNT) ? s_reuse[kind] : nullptr;
    if (o) {
        s_reuse[kind] = o->nextFree;
        __builtin_prefetch(o->nextFree, 1); // the next reuse, fetched ahead as the pools do
        --s_reuseCount[kind];
        o->prototype = nullptr; // was the reuse link
        o->membersUndefined = (k & RV_KIND_MASK) == RV_UNDEFINED;
        o->OBJECT_KIND = kind;
        Struct_MemberLayoutChanged();
    } else {
        o = new VVObjectBase(n, k);
        o->OBJECT_KIND = kind;
    }
    // A freed object has no fixed slots (FreeMembers dropped them).
    if (withFixedSlots && n > 0) {
        ObjectExtra* x = o->Extra();
        x->fixedSlots = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue) * n));
        x->slotCount = x->slotCapacity = n;
        if (k != RV_UNDEFINED)
            for (int32_t i = 0; i < n; ++i) x->fixedSlots[i].kind = k;
    }
    o->Register(kind);
    o->flags = OBJFLAG_EXTENSIBLE;
    // Plain objects of the allocator: the base PreFree and no fixed slots.
    if (!o->HasFixedSlots() && (kind == OBJKIND_STRUCT || kind == OBJKIND_ACCESSOR || kind == OBJKIND_PROPERTY))
        ObjectTable_SetInfoBits(o, OBJINFO_PLAIN);
    return o;
}

// The two halves can also be run apart, in this order. DestroyFinish reads OBJECT_KIND again, so
// the release must leave it intact.
void VVObjectBase::Destroy(VVObjectBase* o)
{
    DestroyRelease(o);
    DestroyFinish(o);
}

void VVObjectBase::DestroyRelease(VVObjectBase* o)
{
    if (o->tableIndex >= 0) ObjectTable_Remove(o);
    // Methods are deleted by DestroyFinish and not recycled, so they skip the resets below.
    // PreFree goes first, so weak references to the method are cleared before its contents are
    // freed.
    if (o->OBJECT_KIND == OBJKIND_METHOD) {
        o->PreFree();
        o->Free(false);
        return;
    }
    o->generation = 0;
    // A "dispose" member ran earlier as a finaliser (see the collector), never here:
    // the object is being freed and must not be handed to script code again.
    o->classIndex = 0;
    o->prototype = nullptr;
    o->flags = OBJFLAG_EXTENSIBLE;
    const int32_t k = o->OBJECT_KIND;
    // The three kinds that DestroyFinish recycles may keep a small member map for their next life;
    // the others give it up.
    o->Free(k == OBJKIND_STRUCT || k == OBJKIND_ACCESSOR || k == OBJKIND_PROPERTY);
}

void VVObjectBase::DestroyFinish(VVObjectBase* o)
{
    const int32_t k = o->OBJECT_KIND;
    if (k == OBJKIND_STRUCT || k == OBJKIND_ACCESSOR || k == OBJKIND_PROPERTY) {
        // This link overwrites the prototype field, so it must come after DestroyRelease. The
        // object is not destructed, and Allocate pops it from here.
        o->nextFree = s_reuse[k];
        s_reuse[k] = o;
        ++s_reuseCount[k];
        return;
    }
    delete o;
}

RValue* VVObjectBase::FindOrCreateOwnMember(int32_t id) { return GetOrCreateMapMember(id); }

// The caller must have checked that the id is absent, since nothing here looks for a duplicate.
// With ids 7 and then 9 on an empty object, 7 takes the inline cell and needs no extra block; 9
// takes a pool cell and creates the block, whose map then lists both.
RValue* VVObjectBase::NewOwnMember(int32_t id)
{
    if (inlineId == OBJECT_NO_MEMBER) {
        inlineId = id;
        inlineCell.v64 = 0;
        inlineCell.flags = 0;
        inlineCell.kind = DefaultKind();
        // An extra block can exist while the inline cell is free, for instance after RemoveMember
        // took the inline member out, so the map has to learn of the new one.
        if (extra) extra->members.Insert(id, &inlineCell);
        return &inlineCell;
    }
    RValue* cell = RValueCell_Alloc();
    cell->kind = DefaultKind();
    Extra()->members.Insert(id, cell);
    return cell;
}

// Looks in the object, then up the prototype chain, and creates the member on the object itself
// only when neither has it. The cell returned may therefore belong to a prototype, and a write
// through it would show in every object that inherits it. For a native property the result is a
// scratch copy: writing to it does not reach the property.
RValue* VVObjectBase::FindOrCreateMember(int32_t id)
{
    RValue* cell = FindOwnMember(id);
    if (!cell) {
        for (VVObjectBase* p = prototype; p && !cell; p = p->prototype) cell = p->FindOwnMember(id);
        if (!cell) cell = NewOwnMember(id);
    }
    if (Array_IsPropertyValue(cell)) {
        // A native property answers its getter's value, in frame scratch memory.
        RValue* scratch = Nursery_AllocValue();
        Array_ReadElement(scratch, cell, reinterpret_cast<CInstance*>(this), ARRAY_INDEX_NONE);
        return scratch;
    }
    return cell;
}

// Leaves the prototype chain out, so a write through this cell shadows an inherited member instead
// of changing it.
RValue* VVObjectBase::GetOrCreateMapMember(int32_t id)
{
    if (RValue* own = FindOwnMember(id)) return own;
    return NewOwnMember(id);
}

RValue* VVObjectBase::GetOrCreateSlot(int32_t id)
{
    // Ids beyond the fixed slots (names added at run time) are members.
    if (RValue* slot = FixedSlot(id)) return slot;
    return GetOrCreateMapMember(id);
}

// Removes a member of the object itself, never an inherited one, and returns false when there is
// none. An emptied inline cell is open to the next new member.
bool VVObjectBase::RemoveMember(int32_t id)
{
    if (id == OBJECT_NO_MEMBER) return false;
    RValue* cell;
    if (inlineId == id) {
        cell = &inlineCell;
        inlineId = OBJECT_NO_MEMBER;
        if (extra) extra->members.Delete(id);
    } else {
        RValue** found = extra ? extra->members.Find(id) : nullptr;
        if (!found) return false;
        cell = *found;
        extra->members.Delete(id);
    }
    // By now the member is unlinked, so a lookup made while its value is being released no longer
    // finds it.
    RValue_FreeIfRef(cell);
    cell->kind = RV_UNDEFINED;
    // The inline cell is part of the object and must not enter the pool, which would hand it out
    // to another object.
    if (cell != &inlineCell) RValueCell_Free(cell, nullptr);
    Struct_MemberLayoutChanged();
    return true;
}

RValue* VVObjectBase::FindOrCreateMemberByName(const char* name)
{
    int32_t id = Code_Variable_FindAlloc(name);
    return id < 0 ? nullptr : GetOrCreateSlot(id);
}

RValue* VVObjectBase::FindMemberByName(const char* name)
{
    int32_t id = Code_Variable_Find(name);
    if (id < 0) return nullptr;
    if (RValue* slot = FixedSlot(id)) return slot;
    return FindOwnMember(id);
}

// Asks for an own member only, without the fixed-slot lookup FindMemberByName makes first. An
// unset cell counts as absent, one holding undefined as present.
bool VVObjectBase::HasMember(const char* name)
{
    int32_t id = Code_Variable_Find(name);
    if (id < 0) return false;
    RValue* cell = FindOwnMember(id);
    return cell && RValue_Kind(cell) != RV_UNSET;
}

// Returns the slot with its old reference released but its fields still stale, so the caller must
// write payload, flags and kind at once. An object that is not extensible refuses to replace
// existing members here, not just to add new ones.
RValue* VVObjectBase::AdderCell(int32_t id)
{
    if (!(flags & OBJFLAG_EXTENSIBLE) || id < 0) return nullptr;
    RValue* cell = GetOrCreateSlot(id);
    RValue_FreeIfRef(cell);
    return cell;
}

RValue* VVObjectBase::SetSlotInt(int32_t id, int32_t value, uint32_t propFlags)
{
    // Integers are stored as real numbers; a double holds each 32-bit value exactly.
    return SetSlotReal(id, value, propFlags);
}

RValue* VVObjectBase::SetSlotReal(int32_t id, double value, uint32_t propFlags)
{
    RValue* c = AdderCell(id);
    if (!c) return nullptr;
    c->val = value;
    c->flags = propFlags;
    c->kind = RV_NUMBER;
    return c;
}

RValue* VVObjectBase::SetSlotBool(int32_t id, int32_t value, uint32_t propFlags)
{
    RValue* c = AdderCell(id);
    if (!c) return nullptr;
    // Only the low byte counts: 1 is true, while 256 has a low byte of 0 and is false.
    c->val = (value & 0xFF) ? 1.0 : 0.0;
    c->flags = propFlags;
    c->kind = RV_BOOL;
    return c;
}

RValue* VVObjectBase::AddString(const char* name, const char* text, uint32_t propFlags)
{
    // AdderCell makes the same check, but doing it first keeps a refused add from reaching
    // Code_Variable_FindAlloc.
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    RValue* c = AdderCell(Code_Variable_FindAlloc(name));
    if (!c) return nullptr;
    RValue_InitString(c, text);
    // Written after the string is set up, so the caller's flags are the ones that stay.
    c->flags = propFlags;
    return c;
}

RValue* VVObjectBase::AddRValue(const char* name, const RValue* value, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    RValue* c = GetOrCreateSlot(Code_Variable_FindAlloc(name));
    const uint32_t oldKind = RValue_Kind(c);
    void* oldPayload = c->ptr;
    RValue saved = *value; // the value may live in the cell being replaced
    // The new reference is taken before the old one is released below. The other way round,
    // storing a value over itself could free the text or array it is about to keep.
    if (RValue_KindHoldsRef(saved.kind)) RValue_CopyRefPayload(c, &saved);
    else c->v64 = saved.v64;
    if (RValue_KindHoldsRef(oldKind)) {
        // The cell already holds the new payload, so the old value is rebuilt from the pointer and
        // kind noted earlier in order to release it.
        RValue old;
        old.v64 = reinterpret_cast<int64_t>(oldPayload);
        old.flags = 0;
        old.kind = oldKind;
        RValue_Free(&old);
    }
    c->flags = propFlags;
    c->kind = saved.kind;
    // Comes after the kind is written, because the barrier reads the finished cell.
    GC_WriteBarrierValue(this, c);
    if (RValue_Kind(&saved) == RV_UNDEFINED && oldPayload &&
        (oldKind == RV_ARRAY || oldKind == RV_OBJECT || oldKind == RV_ACCESSOR)) {
        RValue old;
        old.ptr = oldPayload;
        old.flags = 0;
        old.kind = oldKind;
        if (VVObjectBase* target = GC_ValueTarget(&old)) GC_NoteDroppedReference(target);
    }
    return c;
}

RValue* VVObjectBase::AddInt(const char* name, int32_t value, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    return SetSlotInt(Code_Variable_FindAlloc(name), value, propFlags);
}

RValue* VVObjectBase::AddReal(const char* name, double value, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    return SetSlotReal(Code_Variable_FindAlloc(name), value, propFlags);
}

RValue* VVObjectBase::AddObject(const char* name, VVObjectBase* object, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    RValue* c = AdderCell(Code_Variable_FindAlloc(name));
    if (!c) return nullptr;
    c->obj = object;
    c->flags = propFlags;
    c->kind = RV_OBJECT;
    // The object is stored as a plain pointer; the barrier tells the collector that this object
    // now refers to it.
    GC_WriteBarrier(this, object);
    return c;
}

// Stores the bare pointer without a barrier, so the collector is not told of it and the caller
// remains responsible for what it points to.
RValue* VVObjectBase::AddPtr(const char* name, void* p, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    RValue* c = AdderCell(Code_Variable_FindAlloc(name));
    if (!c) return nullptr;
    c->ptr = p;
    c->flags = propFlags;
    c->kind = RV_PTR;
    return c;
}

RValue* VVObjectBase::AddInt64(const char* name, int64_t value, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    RValue* c = AdderCell(Code_Variable_FindAlloc(name));
    if (!c) return nullptr;
    c->v64 = value;
    c->flags = propFlags;
    c->kind = RV_INT64;
    return c;
}

RValue* VVObjectBase::AddBool(const char* name, int32_t value, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    return SetSlotBool(Code_Variable_FindAlloc(name), value, propFlags);
}

RValue* VVObjectBase::AddRef(const char* name, int64_t ref, uint32_t propFlags)
{
    if (!(flags & OBJFLAG_EXTENSIBLE)) return nullptr;
    RValue* c = AdderCell(Code_Variable_FindAlloc(name));
    if (!c) return nullptr;
    c->v64 = ref;
    c->flags = propFlags;
    c->kind = RV_REF;
    return c;
}

// The collector hears of the target at its first weak reference only, matching the single
// GC_ForgetWeakTarget when the last one goes. Duplicates are not checked: a reference added twice
// takes two entries, and RemoveWeakRef takes out one per call.
void VVObjectBase::AddWeakRef(CWeakRef* weakRef)
{
    ObjectExtra* x = Extra();
    if (x->weakRefCount == 0) GC_NoteWeakTarget(this);
    x->weakRefs = static_cast<CWeakRef**>(MEM_REALLOC(x->weakRefs, sizeof(CWeakRef*) * (x->weakRefCount + 1)));
    x->weakRefs[x->weakRefCount++] = weakRef;
    // VisitReferences reports the back-list as ordinary references, so a live target keeps its
    // weak-reference objects alive, though they do not keep it.
    GC_WriteBarrier(this, weakRef);
}

void VVObjectBase::RemoveWeakRef(CWeakRef* weakRef)
{
    ObjectExtra* x = extra;
    for (uint32_t i = 0; x && i < x->weakRefCount; ++i) {
        if (x->weakRefs[i] == weakRef) {
            // The last entry fills the gap, so order is not kept: removing a from a, b, c leaves
            // c, b.
            x->weakRefs[i] = x->weakRefs[--x->weakRefCount];
            if (x->weakRefCount == 0) {
                // The list exists exactly while the collector knows the object
                // as a weak target (it may be deleted on the collector thread).
                GC_ForgetWeakTarget(this);
                MEM_FREE(x->weakRefs);
                x->weakRefs = nullptr;
            }
            return;
        }
    }
}

// Clears each target field directly, because SetTarget would edit the very list being walked. The
// callers here run GC_ForgetWeakTarget first, since this function does not.
void VVObjectBase::DropWeakRefs()
{
    ObjectExtra* x = extra;
    if (!x || !x->weakRefs) return;
    for (uint32_t i = 0; i < x->weakRefCount; ++i) x->weakRefs[i]->target = nullptr;
    MEM_FREE(x->weakRefs);
    x->weakRefs = nullptr;
    x->weakRefCount = 0;
}

// Returns false without visiting when GC_BeginTraverse declines the object. The visit is a virtual
// call, so a derived type's override can report its own references too.
bool VVObjectBase::MarkChildren(uint32_t* bitmap, int32_t bitmapWords)
{
    if (!GC_BeginTraverse(this, bitmap, bitmapWords)) return false;
    GCVisitor marker;
    VisitReferences(marker);
    return true;
}

void VVObjectBase::VisitReferences(GCVisitor& v)
{
    v.Object(prototype);
    // With an extra block the inline cell is in the member map and is visited there; this test
    // avoids reporting it twice.
    if (inlineId != OBJECT_NO_MEMBER && !extra) v.Value(&inlineCell);
    if (ObjectExtra* x = extra) {
        x->members.ForEach([&](int32_t, RValue* cell) { v.Value(cell); });
        if (x->fixedSlots) v.Values(x->fixedSlots, x->slotCount);
        for (uint32_t i = 0; i < x->weakRefCount; ++i) v.Object(x->weakRefs[i]);
    }
}

void VVObjectBase::PreFree()
{
    if (WeakRefCount() == 0) return;
    GC_ForgetWeakTarget(this);
    DropWeakRefs();
}

void VVObjectBase::Free(bool keepSmallMap)
{
    PreFree();
    FreeMembers(keepSmallMap, nullptr);
}

// Unlike Free this leaves weak references alone, so PreFree has to run beforehand.
void VVObjectBase::FreeDeferred(bool keepSmallMap, GCHandOff* context) { FreeMembers(keepSmallMap, context); }

// Answers the object's own hook only: the fixed slot if the id has one, otherwise a member, but
// not an inherited one. A value that is not an object counts as no hook, as does any call while
// the game is not running.
RValue* VVObjectBase::GetDisposeHook()
{
    int32_t id = GC_DisposeSlotId();
    if (!g_GameRunning || id < 0) return nullptr;
    RValue* cell = FixedSlot(id);
    if (!cell) cell = FindOwnMember(id);
    return (cell && RValue_Kind(cell) == RV_OBJECT) ? cell : nullptr;
}

// Releases values but keeps the slot block and the inline member's id for FreeMembers to clear. It
// belongs before a FreeMembers call with a context, which frees the slot block without releasing
// the slots again. Cells from the pool are not touched here.
void VVObjectBase::ReleaseHeldValues()
{
    if (ObjectExtra* x = extra; x && x->fixedSlots)
        for (int32_t i = 0; i < x->slotCount; ++i) RValue_FreeIfRef(&x->fixedSlots[i]);
    if (inlineId != OBJECT_NO_MEMBER) {
        RValue_FreeIfRef(&inlineCell);
        // Marks the cell as empty, so that FreeMembers does not release the same value again.
        inlineCell.kind = RV_UNDEFINED;
    }
}

// Works through the inline cell, the fixed slots and the mapped cells, then clears the map or
// deletes the extra block. The context decides who releases: without one everything goes now, with
// one text and arrays are queued and emptied pool cells are chained for later.
void VVObjectBase::FreeMembers(bool keepSmallMap, GCHandOff* context)
{
    // A live object's members go on the main thread (no context); the
    // collector thread frees only unreachable objects, whose address is
    // counted again when it is reused, and never counts itself (a destructor
    // there finds the members already gone).
    if (!context && MemberCount() > 0) Struct_MemberLayoutChanged();
    if (inlineId != OBJECT_NO_MEMBER) {
        inlineId = OBJECT_NO_MEMBER;
        const uint32_t k = RValue_Kind(&inlineCell);
        // The collector thread leaves text and array releases to the main
        // thread; the object (recycled, or an array holder deleted only after
        // that release) keeps the inline cell until then. Objects deleted
        // at once had their inline value released first (ReleaseHeldValues).
        if (context && (k == RV_STRING || k == RV_ARRAY)) {
            GCHandOff_AddRelease(context, &inlineCell, false);
        } else {
            RValue_FreeIfRef(&inlineCell);
            inlineCell.kind = RV_UNDEFINED;
        }
    }
    ObjectExtra* x = extra;
    if (!x) return;
    if (x->fixedSlots) {
        // With a context the collector's main-thread step already released them.
        if (!context)
            for (int32_t i = 0; i < x->slotCount; ++i) RValue_FreeIfRef(&x->fixedSlots[i]);
        MEM_FREE(x->fixedSlots);
        x->fixedSlots = nullptr;
        x->slotCount = x->slotCapacity = 0;
    }
    PropertyMap& map = x->members;
    for (int32_t i = 0; i < map.Capacity(); ++i) {
        if (!map.IsLive(i)) continue;
        RValue* cell = map.ElementAt(i).value;
        if (cell == &inlineCell) continue; // released above
        const uint32_t k = RValue_Kind(cell);
        if (context && (k == RV_STRING || k == RV_ARRAY)) {
            // The queued release still needs the payload, so the cell must not go to
            // RValueCell_Free yet: its list link would overwrite it. The last argument is true for
            // pool cells and false for the inline cell, which stays in the object.
            GCHandOff_AddRelease(context, cell, true);
            continue;
        }
        RValue_FreeIfRef(cell);
        cell->kind = RV_UNDEFINED;
        RValueCell_Free(cell, context);
    }
    // A recycled object keeps a small map for its next life; the block goes
    // while it holds nothing else (weak references are cleared before a free).
    if (keepSmallMap && map.Capacity() <= 8) {
        // The first map size is 8, so only a map that has not grown is kept. className and hookSet
        // stay in the block as well, which is why classIndex and SetPropertyHookSet must settle
        // what the next life sees.
        map.Clear();
    } else if (!x->weakRefs) {
        delete x;
        extra = nullptr;
    } else {
        // The weak-reference list lives in this block, so only the map is emptied and the
        // destructor deletes the block later.
        map.Clear();
    }
}

// ---- structs and prototypes ---------------------------------------------------------------------

namespace {
VVObjectBase* s_structPrototype = nullptr;
VVObjectBase* s_basePrototype = nullptr;
VVObjectBase* s_instancePrototype = nullptr;

void StructToStringRoutine(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    Struct_ToString(&result, reinterpret_cast<VVObjectBase*>(self));
}

VVObjectBase* MakePrototype(const char* className)
{
    VVObjectBase* p = VVObjectBase::Allocate(g_InstanceVariableCount, RV_UNSET, OBJKIND_PROTOTYPE, false);
    p->SetClassName(className);
    // The prototype is registered as kept before Struct_AddToString creates a function object,
    // since no static pointer names it until this function returns.
    GCObjectContainer_Keep(p);
    Struct_AddToString(p);
    return p;
}
} // namespace

void Struct_AddToString(VVObjectBase* object)
{
    CScriptRef* toString = JS_NewFunctionObject(StructToStringRoutine, 0, false);
    toString->name = "toString";
    object->AddObject("toString", toString, RV_FLAG_CONFIGURABLE | RV_FLAG_WRITABLE);
}

VVObjectBase* Struct_Prototype()
{
    if (!s_structPrototype) s_structPrototype = MakePrototype("___struct___");
    return s_structPrototype;
}

VVObjectBase* Struct_BasePrototype()
{
    if (!s_basePrototype) s_basePrototype = MakePrototype("Object");
    return s_basePrototype;
}

// Made on first use as a struct whose own prototype is the base prototype, already kept by
// NewMethodStruct; only its class name is replaced.
VVObjectBase* Struct_InstancePrototype()
{
    if (!s_instancePrototype) {
        s_instancePrototype = NewMethodStruct();
        s_instancePrototype->SetClassName("[[Instance]]");
    }
    return s_instancePrototype;
}

// Only forgets the pointers: nothing is freed or taken off the kept list here. The next request
// for a prototype makes a new one.
void Struct_ForgetPrototypes()
{
    s_structPrototype = nullptr;
    s_basePrototype = nullptr;
    s_instancePrototype = nullptr;
}

// Overwrites the value without releasing what it held and leaves its flags as they were, so the
// caller clears or sets those, as NewMethodStruct does. The count creates no storage, because no
// fixed slots are asked for.
void RValue_NewStruct(RValue* value)
{
    int32_t n = g_InstanceVariableCount > 0 ? g_InstanceVariableCount : 2;
    VVObjectBase* o = VVObjectBase::Allocate(n, RV_UNSET, OBJKIND_STRUCT, false);
    value->kind = RV_OBJECT;
    value->obj = o;
}

void InitStructObject(VVObjectBase* object)
{
    object->flags |= OBJFLAG_EXTENSIBLE;
    object->SetClassName("Object");
    object->prototype = Struct_Prototype();
    GC_WriteBarrier(object, object->prototype);
}

VVObjectBase* NewMethodStruct()
{
    RValue v;
    v.flags = 0;
    RValue_NewStruct(&v);
    VVObjectBase* o = v.obj;
    o->flags |= OBJFLAG_EXTENSIBLE;
    o->SetClassName("[[Method]]");
    o->prototype = Struct_BasePrototype();
    GC_WriteBarrier(o, o->prototype);
    // Nothing else refers to the new struct yet, so it is registered as kept before the pointer is
    // handed out.
    GCObjectContainer_Keep(o);
    return o;
}

// The cell must belong to the holder, as the barrier records the reference under that object. It
// runs after the assignment because it reads the new value from the cell.
void Struct_StoreMember(VVObjectBase* holder, RValue* cell, const RValue* value)
{
    RValue_Assign(cell, value);
    GC_WriteBarrierValue(holder, cell);
}

namespace {
const char* s_gameDataBegin = nullptr;
const char* s_gameDataEnd = nullptr;
} // namespace

void Struct_SetGameDataImage(const void* begin, const void* end)
{
    s_gameDataBegin = static_cast<const char*>(begin);
    s_gameDataEnd = static_cast<const char*>(end);
}

// False until an image has been set. Both bounds count as inside: with an image from 100 to 200,
// 200 is accepted and 201 is not.
bool IsGameDataPointer(const void* p)
{
    const char* c = static_cast<const char*>(p);
    return s_gameDataBegin && c >= s_gameDataBegin && c <= s_gameDataEnd;
}

void* IdentityPointer(void* p) { return p; }

// A null object answers -1, as it does in CInstance_ObjectKind.
int VVObjectBase_Kind(const VVObjectBase* object) { return object ? object->OBJECT_KIND : -1; }

int CInstance_ObjectKind(const CInstance* self)
{
    return self ? reinterpret_cast<const VVObjectBase*>(self)->OBJECT_KIND : -1;
}

// Returns the index of the pointer, old or new, after a linear search. Capacity starts at 4 and
// doubles, so the fifth distinct pointer grows the list to 8. Indices stay valid as it grows, but
// items may move.
int32_t PointerList_AddUnique(PointerList* list, void* p)
{
    for (int32_t i = 0; i < list->count; ++i)
        if (list->items[i] == p) return i;
    if (list->count == list->capacity) {
        int32_t cap = list->capacity ? list->capacity * 2 : 4;
        list->items = static_cast<void**>(MEM_REALLOC(list->items, sizeof(void*) * cap));
        list->capacity = cap;
    }
    list->items[list->count] = p;
    return list->count++;
}

// Frees the array but not the things its entries point to. The list is then reset to empty, so it
// can be filled again.
void PointerList_Free(PointerList* list)
{
    MEM_FREE(list->items);
    *list = PointerList{};
}

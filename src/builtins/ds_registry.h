// The data-structure registry: the six slot tables that name every ds_map,
// ds_list, ds_stack, ds_queue, ds_grid and ds_priority to scripts, the lock
// DsMutex, the marks by which lists and maps own nested structures, the
// collector proxy seam and the shared precision.
//
// Invariants:
// - Slot i of a table holds the structure with index i, or null; a table's
//   length never shrinks and every slot from length on is null.
// - A structure reference is RV_REF with the kind's tag in the upper 32 bits
//   and the slot index in the lower 32 bits.
// - Map tables, list creation/clear and everything other threads call are
//   used under DsMutex; the other kinds belong to the main thread.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class DS_GCProxy;
class CDS_Map;
class CDS_List;

// DSKind numbers (ds_exists type, proxy kind).
constexpr int32_t DS_KIND_MAP = 1;
constexpr int32_t DS_KIND_LIST = 2;
constexpr int32_t DS_KIND_STACK = 3;
constexpr int32_t DS_KIND_QUEUE = 4;
constexpr int32_t DS_KIND_GRID = 5;
constexpr int32_t DS_KIND_PRIORITY = 6;

// Reference tags.
constexpr uint32_t DS_TAG_MAP = 0x2000002;
constexpr uint32_t DS_TAG_LIST = 0x2000001;
constexpr uint32_t DS_TAG_STACK = 0x2000010;
constexpr uint32_t DS_TAG_QUEUE = 0x2000008;
constexpr uint32_t DS_TAG_GRID = 0x2000004;
constexpr uint32_t DS_TAG_PRIORITY = 0x2000020;

// Marks on the kind word of a value held by a list or map.
constexpr uint32_t DS_MARK_LIST = 0x40000000;
constexpr uint32_t DS_MARK_MAP = 0x80000000;
constexpr uint32_t DS_MARKS = DS_MARK_LIST | DS_MARK_MAP;

struct DSSlotTable {
    void** slots = nullptr;
    int32_t length = 0;    // highest index ever handed out + 1
    int32_t allocated = 0; // entries in slots (>= length)
    int32_t firstFree = 0; // every slot below it is filled (a slot empties only in DS_DestroySlot)
};

// The table of a DSKind (1..6); null for any other number.
DSSlotTable* DS_Table(int32_t kind);
uint32_t DS_KindTag(int32_t kind);
// The slot rule: first free slot, else a new one. The search starts at
// firstFree and the array grows geometrically, so a run of creations costs
// time in proportion to its length.
int32_t DS_AllocSlot(DSSlotTable& table);

// ---- the lock -------------------------------------------------------------------
void DsMutex_Enter();
void DsMutex_Leave();
class DsLock {
public:
    DsLock() { DsMutex_Enter(); }
    ~DsLock() { DsMutex_Leave(); }
    DsLock(const DsLock&) = delete;
    DsLock& operator=(const DsLock&) = delete;
};

// ---- lookups ----------------------------------------------------------------------
// Under DsMutex: the live map at index, or null (silently).
CDS_Map* DS_GetMap(int32_t index);
// The live list at index, or null after reporting "Data structure with index does not exist.".
CDS_List* DS_GetList(int32_t index);
void** DS_GetStackTable(int32_t* length);
void** DS_GetQueueTable(int32_t* length);
void** DS_GetGridTable(int32_t* length);
void** DS_GetPriorityTable(int32_t* length);
// Slot indices for a map or list that the caller stores itself (map: locks; list: caller holds the lock).
int32_t DS_MapAllocSlot();
int32_t DS_ListAllocSlot();

// Non-null slots of a table; last index (-1 when none) and the table's length.
int32_t DS_CountUsedMaps(int32_t* lastIndex, int32_t* length);
int32_t DS_CountUsedLists(int32_t* lastIndex, int32_t* length);
int32_t DS_CountUsedStacks(int32_t* lastIndex, int32_t* length);
int32_t DS_CountUsedQueues(int32_t* lastIndex, int32_t* length);
int32_t DS_CountUsedGrids(int32_t* lastIndex, int32_t* length);
int32_t DS_CountUsedPriorities(int32_t* lastIndex, int32_t* length);

// Resolves a structure argument (reference or index) of the running builtin;
// reports the reader's error and answers null when it does not name a live
// structure. withSlots false: only the bound test (the destroy builtins).
void* DS_ArgStructure(const RValue* args, int index, int32_t kind, bool withSlots = true);
template <class T>
T* DS_Arg(const RValue* args, int index, int32_t kind)
{
    return static_cast<T*>(DS_ArgStructure(args, index, kind));
}

// ---- precision -----------------------------------------------------------------------
// The epsilon of every data-structure comparison (1e-08 until changed).
extern double DS_Precision;
double DS_SetPrecision(double x);
// RValue_Compare at DS_Precision, equality mode, marks ignored.
int DS_Compare(const RValue* a, const RValue* b);

// ---- held values ---------------------------------------------------------------------
// Array, struct or accessor: a value the collector must see through a proxy.
bool DS_IsCollectable(const RValue* value);
// dst (holding nothing) := a reference-taking copy of src, kind word whole.
void DS_CopyIn(RValue* dst, const RValue* src);
// result := a copy of held with the top byte of its kind word cleared.
void DS_CopyOut(RValue* result, const RValue* held);
// Destruction of a marked value: destroys the map or list it names, unless
// that structure is already being torn down (the visited set that keeps
// cycles of nested structures from being walked twice).
void DS_DestroyMarked(const RValue* value);
// Teardown guard of one list or map: enters it into the visited set for the
// scope; nested teardowns of a structure already inside are skipped.
class DsTeardownScope {
public:
    explicit DsTeardownScope(uint32_t& visitFlag);
    ~DsTeardownScope();
    DsTeardownScope(const DsTeardownScope&) = delete;
    DsTeardownScope& operator=(const DsTeardownScope&) = delete;

private:
    uint32_t& m_flag;
};

// Holds back the report of a marked value that does not read as an int32
// until the outermost clear or destroy of lists and maps has finished, so a
// report never leaves a destructor or a half-cleared structure. Release()
// ends the gate and, when it was the outermost, raises the held report; a
// gate that ends unreleased (a destructor, shut-down) drops it.
class DsReportGate {
public:
    DsReportGate();
    ~DsReportGate();
    void Release();
    DsReportGate(const DsReportGate&) = delete;
    DsReportGate& operator=(const DsReportGate&) = delete;

private:
    bool m_open = true;
};

// Destroys the structure in a slot (null slot: nothing) and empties the slot;
// a held-back report of its marked values is raised once it is gone.
void DS_DestroySlot(int32_t kind, int32_t index);
// Destroys every structure of every kind; tables keep their sizes.
void DS_FreeAll();

// ---- collector proxy seam ----------------------------------------------------------
// The proxy of a structure, made on first need.
DS_GCProxy* DS_ProxyMake(int32_t kind, void* structure);
// Detaches: proxy kind -1, out of the object container; the pointer becomes null.
void DS_ProxyDetach(DS_GCProxy*& proxy);
// Makes the proxy when value is collectable and there is none yet.
void DS_ProxyNeed(DS_GCProxy*& proxy, int32_t kind, void* structure, const RValue* value);
// The write barrier for a value just stored into the structure (no proxy:
// nothing collectable was ever stored, nothing to do).
void DS_Stored(DS_GCProxy* proxy, const RValue* value);
// The barrier for many values stored at once (copies, resizes, fills).
void DS_StoredBulk(DS_GCProxy* proxy);
// Calls visit for every value the structure holds, in the marking order.
void DS_ForEachHeldValue(int32_t kind, void* structure, void (*visit)(const RValue*, void*), void* context);

// ---- builtins --------------------------------------------------------------------------
// Registers every data-structure builtin with the builtin registry.
void Function_Data_Structures_Init();

void F_DsSetPrecision(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DsExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

/*
 * Keeps the six tables that turn script indices into maps, lists, stacks, queues, grids and
 * priority queues, and destroys structures together with the nested ones they own. A creator takes
 * an index from DS_AllocSlot and fills the slot; DS_DestroySlot later empties it and deletes the
 * structure. Marked values met during a teardown go to DS_DestroyMarked, which queues the map or
 * list they name in a shared pending list instead of recursing. Errors met meanwhile are held
 * until the outermost DsReportGate closes. A structure that holds arrays or objects also gets a
 * proxy, through which the garbage collector finds them.
 */
#include "builtins/ds_registry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "builtins/argpad.h"
#include "builtins/ds_grid.h"
#include "builtins/ds_list.h"
#include "builtins/ds_map.h"
#include "builtins/ds_stack_queue.h"
#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/operators.h"
#include "core/value.h"
#include "platform/mutex.h"

// ---- the collected proxy -----------------------------------------------------------------

// The collected object through which the collector sees a structure's values.
class DS_GCProxy : public VVObjectBase {
public:
    DS_GCProxy(int32_t kind, void* structure) : VVObjectBase(0, 0xFFFFFF), m_kind(kind), m_structure(structure)
    {
        Register(OBJKIND_PROXY);
        GCObjectContainer_Keep(this);
    }

    void VisitReferences(GCVisitor& v) override
    {
        VVObjectBase::VisitReferences(v);
        if (m_kind > 0)
            DS_ForEachHeldValue(
                m_kind, m_structure, [](const RValue* value, void* ctx) { static_cast<GCVisitor*>(ctx)->Value(value); },
                &v);
    }
    // The proxy holds nothing of its own beyond members; the collector
    // deletes the object after these run.
    void Free(bool keepSmallMap) override { FreeMembers(keepSmallMap, nullptr); }
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override { FreeMembers(keepSmallMap, context); }

    int32_t m_kind;      // DSKind, -1 once detached
    void* m_structure;
};

DS_GCProxy* DS_ProxyMake(int32_t kind, void* structure)
{
    // Without a collector there is nothing to keep alive and no container to join.
    if (!GC_Container())
        return nullptr;
    return new DS_GCProxy(kind, structure);
}

// The proxy object is not deleted here, so the collector may still visit it. Kind -1 makes
// VisitReferences skip the structure, which may be about to disappear. Setting the caller's
// pointer to null turns later DS_Stored calls into no-ops and lets DS_ProxyNeed make a new proxy.
void DS_ProxyDetach(DS_GCProxy*& proxy)
{
    if (!proxy)
        return;
    proxy->m_kind = -1;
    proxy->m_structure = nullptr;
    GCObjectContainer_Remove(proxy);
    proxy = nullptr;
}

// The proxy is made lazily, with the first collectable value, so a structure of plain numbers
// costs the collector nothing. This has to run before DS_Stored for that value, because DS_Stored
// does nothing while the proxy is null.
void DS_ProxyNeed(DS_GCProxy*& proxy, int32_t kind, void* structure, const RValue* value)
{
    if (!proxy && DS_IsCollectable(value))
        proxy = DS_ProxyMake(kind, structure);
}

void DS_Stored(DS_GCProxy* proxy, const RValue* value)
{
    if (proxy)
        GC_WriteBarrierValue(proxy, value);
}

void DS_StoredBulk(DS_GCProxy* proxy)
{
    if (proxy)
        GC_WriteBarrierBulk(proxy);
}

void DS_ForEachHeldValue(int32_t kind, void* structure, void (*visit)(const RValue*, void*), void* context)
{
    if (!structure)
        return;
    switch (kind) {
    case DS_KIND_MAP:
        static_cast<CDS_Map*>(structure)->ForEach([&](const DSMapNode* n) {
            // Keys are dynamic values too and may be arrays or objects, so the collector has to
            // see them as well as the values.
            visit(&n->key, context);
            visit(&n->value, context);
        });
        break;
    case DS_KIND_LIST: {
        auto* list = static_cast<CDS_List*>(structure);
        for (int32_t i = 0; i < list->Size(); ++i)
            visit(list->GetItem(i), context);
        break;
    }
    case DS_KIND_STACK: {
        auto* stack = static_cast<CDS_Stack*>(structure);
        for (int32_t i = 0; i < stack->Size(); ++i)
            visit(stack->Items() + i, context);
        break;
    }
    case DS_KIND_QUEUE: {
        auto* queue = static_cast<CDS_Queue*>(structure);
        // The live items of a queue lie from the head index up to, but not including, the tail
        // index, so the walk does not start at 0 as it does for a stack.
        for (int32_t i = queue->HeadIndex(); i < queue->TailIndex(); ++i)
            visit(queue->Items() + i, context);
        break;
    }
    case DS_KIND_GRID: {
        auto* grid = static_cast<CDS_Grid*>(structure);
        for (int64_t i = 0; i < grid->CellCount(); ++i)
            visit(grid->Cells() + i, context);
        break;
    }
    case DS_KIND_PRIORITY: {
        auto* prio = static_cast<CDS_Priority*>(structure);
        for (int32_t i = 0; i < prio->Size(); ++i)
            visit(prio->Values() + i, context);
        // Priorities are dynamic values held in an array of their own, parallel to the values, and
        // need their own pass.
        for (int32_t i = 0; i < prio->Size(); ++i)
            visit(prio->Priorities() + i, context);
        break;
    }
    default:
        break;
    }
}

// ---- tables and lock ---------------------------------------------------------------------

namespace {

DSSlotTable g_Tables[6];
// Indexed by kind - 1 like g_Tables, so the order here has to follow the numbering of the DS_KIND
// constants.
constexpr uint32_t kTags[6] = {DS_TAG_MAP, DS_TAG_LIST, DS_TAG_STACK, DS_TAG_QUEUE, DS_TAG_GRID, DS_TAG_PRIORITY};

// Made on first use; a function-local static so two threads cannot race to make it.
Mutex& DsMutex()
{
    static Mutex mutex("DsMutex");
    return mutex;
}

void** TableOf(int32_t kind, int32_t* length)
{
    DSSlotTable* t = DS_Table(kind);
    *length = t->length;
    return t->slots;
}

// Both out pointers may be null. lastIndex gets the highest used slot, or -1 when there is none:
// with slots 0 and 3 used in a table of length 5, the answer is 2, lastIndex 3 and length 5.
int32_t CountUsed(int32_t kind, int32_t* lastIndex, int32_t* length)
{
    // Other threads may be adding maps while the debug command counts.
    DsLock lock;
    DSSlotTable* t = DS_Table(kind);
    int32_t used = 0, last = -1;
    for (int32_t i = 0; i < t->length; ++i) {
        if (t->slots[i]) {
            ++used;
            last = i;
        }
    }
    if (lastIndex)
        *lastIndex = last;
    if (length)
        *length = t->length;
    return used;
}

// The int32 a value reads as, quietly: false where the reader would report.
bool QuietInt32(const RValue* v, int32_t* out)
{
    switch (RValue_Kind(v)) {
    case RV_STRING:
        return v->str && Text_ParseInt32(v->str->m_text, out);
    case RV_NUMBER:
    case RV_BOOL:
        // The bounds are open and one beyond the int32 range because the cast truncates toward
        // zero: -2147483648.5 still fits, as -2147483648. The negated test also turns NaN away,
        // since each comparison with it is false.
        if (!(v->val > -2147483649.0 && v->val < 2147483648.0))
            return false;
        *out = static_cast<int32_t>(v->val);
        return true;
    case RV_INT32:
    case RV_INT64:
    case RV_PTR:
    case RV_REF:
        *out = static_cast<int32_t>(v->v64 & 0xFFFFFFFF);
        return true;
    default:
        return false;
    }
}

} // namespace

// Kinds run from 1 to 6; another number gives null. TableOf, CountUsed and DS_ArgStructure use the
// answer unchecked, so they must be given a valid kind, while F_DsExists tests it because its kind
// comes from the script.
DSSlotTable* DS_Table(int32_t kind) { return kind >= 1 && kind <= 6 ? &g_Tables[kind - 1] : nullptr; }
uint32_t DS_KindTag(int32_t kind) { return kind >= 1 && kind <= 6 ? kTags[kind - 1] : 0; }

// No slot below firstFree is empty: the search moves it up only past used slots, and
// DS_DestroySlot lowers it again. The lowest empty index is therefore handed out first: with 0, 1
// and 3 used in a table of length 4, the answer is 2. A second call before slot 2 is filled
// answers 2 again, so the caller must store its structure before the next allocation.
int32_t DS_AllocSlot(DSSlotTable& table)
{
    // The slot handed out may stay empty (its caller fills it): the next
    // search starts at it, not past it.
    for (int32_t i = table.firstFree; i < table.length; ++i)
        if (!table.slots[i])
            return table.firstFree = i;
    table.firstFree = table.length;
    if (table.length >= table.allocated) {
        // Grows by half but by at least 16 slots: 0 becomes 16, then 32, 48 and 72. The sum is
        // made in 64 bits and capped, so it cannot overflow an int32.
        const int64_t wanted = int64_t{table.length} + std::max<int64_t>(16, table.length / 2);
        const int32_t grown = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
        table.slots = static_cast<void**>(MEM_REALLOC(table.slots, sizeof(void*) * static_cast<uint64_t>(grown)));
        // The slots past length must read as null, because DS_GetMap checks an index against
        // allocated rather than length.
        for (int32_t i = table.allocated; i < grown; ++i)
            table.slots[i] = nullptr;
        table.allocated = grown;
    }
    return table.length++;
}

void DsMutex_Enter() { DsMutex().Lock(); }
void DsMutex_Leave() { DsMutex().Unlock(); }

// Unlike DS_GetList this reports nothing; a bad or empty index simply gives null. The lock covers
// the lookup alone, so a caller that goes on to use the map has to hold DsMutex for that whole
// time.
CDS_Map* DS_GetMap(int32_t index)
{
    DsLock lock;
    DSSlotTable& t = g_Tables[DS_KIND_MAP - 1];
    if (index < 0 || index >= t.allocated)
        return nullptr;
    return static_cast<CDS_Map*>(t.slots[index]);
}

CDS_List* DS_GetList(int32_t index)
{
    DSSlotTable& t = g_Tables[DS_KIND_LIST - 1];
    if (index < 0 || index >= t.length || !t.slots[index]) {
        Runtime_ReportError("Data structure with index does not exist.");
        return nullptr;
    }
    return static_cast<CDS_List*>(t.slots[index]);
}

void** DS_GetStackTable(int32_t* length) { return TableOf(DS_KIND_STACK, length); }
void** DS_GetQueueTable(int32_t* length) { return TableOf(DS_KIND_QUEUE, length); }
void** DS_GetGridTable(int32_t* length) { return TableOf(DS_KIND_GRID, length); }
void** DS_GetPriorityTable(int32_t* length) { return TableOf(DS_KIND_PRIORITY, length); }

int32_t DS_MapAllocSlot()
{
    // The slot is still empty when this lock ends, so the allocation and the store that fills it
    // belong under one hold of DsMutex; otherwise another thread could be given the same index.
    DsLock lock;
    return DS_AllocSlot(g_Tables[DS_KIND_MAP - 1]);
}

int32_t DS_ListAllocSlot() { return DS_AllocSlot(g_Tables[DS_KIND_LIST - 1]); }

int32_t DS_CountUsedMaps(int32_t* lastIndex, int32_t* length) { return CountUsed(DS_KIND_MAP, lastIndex, length); }
int32_t DS_CountUsedLists(int32_t* lastIndex, int32_t* length) { return CountUsed(DS_KIND_LIST, lastIndex, length); }
int32_t DS_CountUsedStacks(int32_t* lastIndex, int32_t* length) { return CountUsed(DS_KIND_STACK, lastIndex, length); }
int32_t DS_CountUsedQueues(int32_t* lastIndex, int32_t* length) { return CountUsed(DS_KIND_QUEUE, lastIndex, length); }
int32_t DS_CountUsedGrids(int32_t* lastIndex, int32_t* length) { return CountUsed(DS_KIND_GRID, lastIndex, length); }
int32_t DS_CountUsedPriorities(int32_t* lastIndex, int32_t* length)
{
    return CountUsed(DS_KIND_PRIORITY, lastIndex, length);
}

// When withSlots is false the reader is not given the slots, so an index within the table whose
// slot is empty comes back as null and the caller has to test for it.
void* DS_ArgStructure(const RValue* args, int index, int32_t kind, bool withSlots)
{
    DSSlotTable* t = DS_Table(kind);
    const int32_t i = Arg_GetRef(args, index, DS_KindTag(kind), t->length, withSlots ? t->slots : nullptr, false);
    // The reader only returns on a bad argument while errors are suppressed.
    if (i < 0 || i >= t->length)
        return nullptr;
    return t->slots[i];
}

// ---- precision and values ----------------------------------------------------------------

double DS_Precision = 1e-08;

double DS_SetPrecision(double x)
{
    // The sign is dropped, so -0.01 sets a tolerance of 0.01. DS_Compare uses it for all later
    // comparisons.
    DS_Precision = std::fabs(x);
    return DS_Precision;
}

int DS_Compare(const RValue* a, const RValue* b) { return RValue_Compare(a, b, DS_Precision, false); }

bool DS_IsCollectable(const RValue* value)
{
    const uint32_t k = RValue_Kind(value);
    return k == RV_ARRAY || k == RV_OBJECT || k == RV_ACCESSOR;
}

void DS_CopyIn(RValue* dst, const RValue* src) { RValue_CopyConstruct(dst, src); }

void DS_CopyOut(RValue* result, const RValue* held)
{
    RValue_Assign(result, held);
    // The marks say that the container owns the map or list the value names. They are bookkeeping
    // of the container and must not travel out with the copy.
    result->kind &= RV_KIND_MASK;
}

DsTeardownScope::DsTeardownScope(uint32_t& visitFlag) : m_flag(visitFlag) { m_flag = 1; }
DsTeardownScope::~DsTeardownScope() { m_flag = 0; }

namespace {

// The first report met by the teardown in progress, and how many gates are open.
std::optional<VVHVLException> g_HeldReport;
int32_t g_GateDepth = 0;

} // namespace

DsReportGate::DsReportGate() { ++g_GateDepth; }

DsReportGate::~DsReportGate()
{
    // m_open is still set when Release was not reached, either because an exception passed through
    // or because the reports are to be dropped, as in DS_FreeAll. Only the last gate to close
    // clears the held report, so an inner gate cannot lose one that an outer gate has yet to
    // throw.
    if (m_open && --g_GateDepth == 0)
        g_HeldReport.reset();
}

void DsReportGate::Release()
{
    // Cleared first so that the destructor, which also runs when the throw below leaves the scope,
    // does not lower the depth a second time.
    m_open = false;
    if (--g_GateDepth != 0 || !g_HeldReport)
        return;
    // Copied out and reset before the throw, so the next teardown starts with no report held.
    const VVHVLException report = *g_HeldReport;
    g_HeldReport.reset();
    throw report;
}

namespace {

// Structures named by marked values, waiting to be destroyed. The outermost
// destruction drains the list in a loop, so a long chain of nested maps and
// lists never recurses deeper than one level. Used under DsMutex.
struct PendingTeardown {
    int32_t kind;
    int32_t index;
};
PendingTeardown* g_Pending = nullptr;
int32_t g_PendingCount = 0;
int32_t g_PendingCapacity = 0;
bool g_Draining = false;

// Only maps and lists carry a visit flag, and only those two kinds enter the pending list; a kind
// other than map is read as a list.
uint32_t& VisitFlag(int32_t kind, void* s)
{
    return kind == DS_KIND_MAP ? static_cast<CDS_Map*>(s)->m_visit : static_cast<CDS_List*>(s)->m_visit;
}

// Ends a drain; after an error report it forgets what was still waiting.
class DrainScope {
public:
    DrainScope() { g_Draining = true; }
    ~DrainScope()
    {
        // After a normal drain the list is already empty. When an exception cuts the drain short,
        // the waiting structures stay alive, and their flags must go back to 0 or DS_DestroyMarked
        // would pass over them from then on.
        while (g_PendingCount > 0) {
            const PendingTeardown p = g_Pending[--g_PendingCount];
            if (void* s = g_Tables[p.kind - 1].slots[p.index])
                VisitFlag(p.kind, s) = 0;
        }
        g_Draining = false;
    }
    DrainScope(const DrainScope&) = delete;
    DrainScope& operator=(const DrainScope&) = delete;
};

} // namespace

void DS_DestroyMarked(const RValue* value)
{
    const uint32_t marks = value->kind & DS_MARKS;
    if (!marks)
        return;
    RValue plain = *value;
    plain.kind &= RV_KIND_MASK;
    int32_t index = -1;
    try {
        index = RValue_AsInt32(&plain);
    } catch (const VVHVLException& report) {
        // Held until the teardown is complete; nothing is destroyed for it.
        if (g_GateDepth == 0)
            throw;
        if (!g_HeldReport)
            g_HeldReport.emplace(report);
        return;
    }
    // Both marks: treated as a map.
    const int32_t kind = (marks & DS_MARK_MAP) ? DS_KIND_MAP : DS_KIND_LIST;
    DSSlotTable& t = g_Tables[kind - 1];
    if (index < 0 || index >= t.length || !t.slots[index])
        return;
    // The visited set: a structure being torn down (itself, an outer link of a
    // cycle) or already waiting is not taken again.
    uint32_t& visit = VisitFlag(kind, t.slots[index]);
    if (visit)
        return;
    visit = 1;
    if (g_PendingCount >= g_PendingCapacity) {
        const int32_t grown = g_PendingCapacity ? g_PendingCapacity * 2 : 32;
        g_Pending = static_cast<PendingTeardown*>(
            MEM_REALLOC(g_Pending, sizeof(PendingTeardown) * static_cast<uint64_t>(grown)));
        g_PendingCapacity = grown;
    }
    g_Pending[g_PendingCount++] = {kind, index};
    // Take a chain where map 0 owns map 1 and map 1 owns map 2. Destroying 0 meets the mark for 1
    // and starts the loop below; destroying 1 meets the mark for 2, which is only queued here
    // because a drain is running, and the same loop takes it next.
    if (g_Draining)
        return;
    DrainScope drain;
    while (g_PendingCount > 0) {
        const PendingTeardown p = g_Pending[--g_PendingCount];
        DS_DestroySlot(p.kind, p.index);
    }
}

void DS_DestroySlot(int32_t kind, int32_t index)
{
    DSSlotTable* t = DS_Table(kind);
    if (!t || index < 0 || index >= t->length || !t->slots[index])
        return;
    // C++ destructors are noexcept by default, so an error thrown out of the deletes below would
    // end the program. With a gate open DS_DestroyMarked stores the error instead, and Release
    // throws it once the structure is gone, unless an outer gate is still open.
    DsReportGate gate;
    void* s = t->slots[index];
    if (index < t->firstFree)
        t->firstFree = index;
    // The slot empties first: a marked value met during the teardown that
    // names this index finds nothing to destroy.
    t->slots[index] = nullptr;
    switch (kind) {
    case DS_KIND_MAP: {
        auto* map = static_cast<CDS_Map*>(s);
        map->m_visit = 1;
        delete map;
        break;
    }
    case DS_KIND_LIST: {
        auto* list = static_cast<CDS_List*>(s);
        list->m_visit = 1;
        delete list;
        break;
    }
    case DS_KIND_STACK:
        delete static_cast<CDS_Stack*>(s);
        break;
    case DS_KIND_QUEUE:
        delete static_cast<CDS_Queue*>(s);
        break;
    case DS_KIND_GRID:
        delete static_cast<CDS_Grid*>(s);
        break;
    case DS_KIND_PRIORITY:
        delete static_cast<CDS_Priority*>(s);
        break;
    default:
        break;
    }
    gate.Release();
}

void DS_FreeAll()
{
    DsLock lock;
    // Release is not called on this gate. It keeps the depth above 0, so the gates inside
    // DS_DestroySlot do not throw and one bad value cannot stop the loop; its destructor then
    // drops what was held.
    DsReportGate gate; // shut-down and game change: nobody to report to
    for (int32_t kind = DS_KIND_MAP; kind <= DS_KIND_PRIORITY; ++kind) {
        DSSlotTable* t = DS_Table(kind);
        // Slots already emptied because an earlier structure owned theirs are skipped by
        // DS_DestroySlot. The tables keep their memory and length, and firstFree falls back, so
        // new structures reuse the low indices.
        for (int32_t i = 0; i < t->length; ++i)
            DS_DestroySlot(kind, i);
    }
}

// ---- builtins ----------------------------------------------------------------------------

void F_DsSetPrecision(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    ArgPad<1> a(argc, args);
    DS_SetPrecision(Arg_GetReal(a.get(), 0));
}

void F_DsExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    DsLock lock;
    // Stored before the checks, so that each early return below answers false.
    RValue_AssignBool(&result, 0);
    if (argc < 2)
        return;
    int32_t type = 0;
    if (!QuietInt32(&args[1], &type))
        return;
    DSSlotTable* t = DS_Table(type);
    if (!t)
        return;
    int32_t index = -1;
    // A reference carries the tag of its kind, so a list reference asked about as a map is false
    // even when a map with the same index exists. A plain number has no tag and is checked by
    // index alone.
    if (RValue_Kind(&args[0]) == RV_REF) {
        if (RValue_RefTag(&args[0]) != DS_KindTag(type))
            return;
        index = RValue_RefIndex(&args[0]);
    } else if (!QuietInt32(&args[0], &index)) {
        return;
    }
    RValue_AssignBool(&result, index >= 0 && index < t->length && t->slots[index] != nullptr);
}

void Function_Data_Structures_Init()
{
    Code_Function_Add("ds_set_precision", F_DsSetPrecision, 1);
    Code_Function_Add("ds_exists", F_DsExists, 2);
    DS_StackRegister();
    DS_QueueRegister();
    DS_ListRegister();
    DS_MapRegister();
    DS_PriorityRegister();
    DS_GridRegister();
}

// The collector (core/gc.h says what it keeps): its lists and state, the
// "GC Thread" that only frees, the barrier, marking and the root stack, and
// the collection itself, a step at a time.
//
// Sections:
// - growable lists, the gray list and the collection's state (GCState)
// - the collector thread's work
// - checking mode
// - hand-off context
// - generation records
// - object container
// - write barrier, marking
// - root stack
// - state
// - start-up and shut-down
// - collection (GC_Collect, GC_CollectAll)
// - a step's budget, sweeping and finalisers (SweepSome, FinishSome)
// - pruning windows and sliced arrays
// - compaction and promotion (CompactSome)
// - a step of a collection (GC_MarkAndSweep)
#include "core/gc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/array.h"
#include "core/error.h"
#include "core/method.h"
#include "core/run_flags.h"
#include "core/script_frame.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/frame_pacer.h"
#include "platform/main_thread.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace {

// ---- growable lists, the gray list and the collection's state -----------------------------------

// Makes room for one more item in a growable list of the collector (doubling;
// the first block holds `first` items). The lists are kept between frames, so
// a steady frame allocates nothing.
template <typename T>
void GrowForOne(T*& items, int32_t count, int32_t& capacity, int32_t first)
{
    if (count < capacity) return;
    const int32_t cap = capacity ? capacity * 2 : first;
    items = static_cast<T*>(MEM_REALLOC(items, sizeof(T) * cap));
    capacity = cap;
}

// Moves a list to a block of `capacity` items, copying only its first
// `count` (a reallocation would copy the whole old block and touch every page
// of the new one). The new block is faulted in as the steps that fill it get
// there: mapping it all at once stalled the step that grew it.
template <typename T>
void GrowKeeping(T*& items, int32_t count, int64_t capacity)
{
    const size_t bytes = sizeof(T) * static_cast<size_t>(capacity);
    T* fresh = static_cast<T*>(MEM_ALLOC_RAW(bytes));
    if (count > 0) std::memcpy(fresh, items, sizeof(T) * static_cast<size_t>(count));
    MEM_FREE(items);
    items = fresh;
}

constexpr int32_t kGenerations = 5;
constexpr int32_t kNoGeneration = 5;
// Objects marked by one young collection beyond which its survivors move up.
constexpr int32_t kPromoteLiveSet = 65536;
// Arrays longer than this are traced in slices of this many elements.
constexpr int32_t kSliceElements = 4096;

// A gray entry: the object with its force flag in the low bit (objects are
// aligned), 8 bytes, so that the entries of a large array take half the
// memory to write (memory is costly to touch the first time).
struct GrayEntry {
    uintptr_t bits;
    GrayEntry(VVObjectBase* o, bool force) : bits(reinterpret_cast<uintptr_t>(o) | (force ? 1u : 0u)) {}
    VVObjectBase* Object() const { return reinterpret_cast<VVObjectBase*>(bits & ~uintptr_t{1}); }
    bool Force() const { return (bits & 1u) != 0; }
};

struct GCThreadState {
    std::unique_ptr<Thread> thread;
    Mutex termMutex;
    GCHandOff context;
    VVObjectBase** queue = nullptr;
    int32_t queueCount = 0;
    int32_t queueCapacity = 0;
    // The queue's entries below this one are mapped (or were asked to be);
    // a sweep maps the stretch it is about to fill, never the whole block.
    int32_t queueMapped = 0;
    int32_t batchSize = 0;
    std::atomic<uint32_t> posted{0};
    std::atomic<uint32_t> done{0};
    std::atomic<int64_t> lastBatchTime{0};
    VVObjectBase* returnedHead[OBJKIND_COUNT] = {};
    VVObjectBase* returnedTail[OBJKIND_COUNT] = {};
    int32_t returnedCount[OBJKIND_COUNT] = {};
};

// Where a collection stands after it has started (phase 1). Every stage is
// resumable, so that a step stays within its budget: marking, sweeping, the
// release of deleted objects (main-thread freeing) and compaction.
enum class GCStage : uint8_t { Mark, Sweep, Finish, Compact };

struct GCState {
    bool enabled = true;
    bool droppedHint = true;
    bool automatic = true;
    bool forced = false;
    bool requested = false;
    int32_t frame = 0;
    int32_t step = 0;
    int32_t phase = 0;
    int32_t toCollect = 0;
    int32_t lastCollected = 0;
    int32_t collected = kNoGeneration;
    bool forceNextMark = false;
    int32_t dropped = -1;
    int32_t sweepFirst = 0;
    int32_t sweepEnd = 0;
    GrayEntry* gray = nullptr;
    int32_t grayCount = 0;
    int32_t grayCapacity = 0;
    int32_t grayPos = 0;
    uint32_t* bitmap = nullptr;
    int32_t bitmapWords = 0;
    int32_t touchedCounter = 0;
    float meanGrowth = 0.0f;
    int32_t lastLive = -1;
    VVObjectBase** rootStack = nullptr;
    int32_t rootDepth = 0;
    int32_t rootCapacity = 0;
    int32_t disposeSlot = -1;
    bool threadMode = false;
    bool multithreaded = true;
    int64_t budget = 100;
    bool completed = false;
    int32_t newGeneration = 0;
    VVObjectBase* global = nullptr;
    GCObjectContainer* container = nullptr;
    GCGeneration gen[kGenerations];
    bool checkMode = false;
    int32_t checkFaults = 0;
    // Index ranges of objects registered while a collection runs; they lie
    // outside the sweep range and must survive the range reset of compaction.
    int32_t duringLow[kGenerations] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    int32_t duringHigh[kGenerations] = {-1, -1, -1, -1, -1};
    // Objects of the current sweep released but not yet deleted: another
    // garbage object's release may still reach their array records.
    VVObjectBase** doomed = nullptr;
    int32_t doomedCount = 0;
    int32_t doomedCapacity = 0;
    // The collection in progress: its generation (also after marking, when
    // `collected` already says none), stage and position in that stage.
    GCStage stage = GCStage::Mark;
    int32_t current = kNoGeneration;
    int32_t cursor = 0;
    int32_t sweptFreed = 0;
    int32_t survivorsSeen = 0;
    int32_t sweptMarked = 0;
    int64_t sweepRemovedBefore = 0; // objects that had left the table when the sweep began
    int32_t place = 0;
    int32_t lastPlaced = -1;
    int32_t compactEnd = 0; // compaction covers [sweepFirst, compactEnd)
    bool sweepThreaded = false;
    uint32_t* reachable = nullptr; // checking mode: reachable at the start of the sweep
    PointerHashMap* checkLive = nullptr; // checking mode: the live objects after a collection
    // Objects with weak references to them: their references are cleared as
    // soon as marking finds them dead, before the sweep spans frames.
    PointerHashMap* weakTargets = nullptr;
    // Registrations counted at the previous step (allocation between steps),
    // the previous step's count and their mean, and the work the collection
    // in progress owes for them (units; see the quota).
    int64_t lastAdded = -1;
    int64_t lastRecent = -1; // -1: not measured yet
    float recentMean = 0.0f;
    int64_t owed = 0;
    // While an array holder is traversed its elements are queued without
    // being looked at: a large array is then one cheap pass, and each element
    // is examined when its gray entry comes up, within the step's budget.
    bool lazyShade = false;
    // Scratch list of the remembered-set and weak-reference passes (kept, so a
    // steady frame allocates nothing).
    VVObjectBase** scratch = nullptr;
    int32_t scratchCount = 0;
    int32_t scratchCapacity = 0;
    // Pruning of remembered roots. A root traversed in one go is checked
    // while it is traversed (probeMin: the youngest child's generation). A
    // root whose children are queued unexamined (arrays, proxies) is checked
    // when marking reaches the end of its window of gray entries; a barrier
    // on it meanwhile clears OBJFLAG_PROBING and so keeps it remembered.
    bool probing = false;
    int32_t probeMin = 0;
    struct PruneWindow {
        VVObjectBase* holder;
        int32_t start, end, youngest;
        int32_t slice; // a slice of the sliced root at this stack index reports to it; -1: none
    };
    PruneWindow* windows = nullptr;
    int32_t windowCount = 0;
    int32_t windowCapacity = 0;
    int32_t windowAt = 0;
    // Large arrays traced in slices: the holder itself is traversed when its
    // gray entry comes up, its elements a slice at a time whenever the gray
    // list has run dry, so that no step queues a whole large array (or keeps
    // a gray list as long as it). A stack: an element may be a large array
    // too; the top one is sliced first. Every array on it is stamped. A
    // remembered root (probe) gathers the youngest generation its slices'
    // windows saw, and is judged once its last slice has been processed.
    struct Slice {
        GCArrayThing* holder;
        int32_t at; // elements before it are queued
        bool probe;
        int32_t youngest;
    };
    Slice* slices = nullptr;
    int32_t sliceCount = 0;
    int32_t sliceCapacity = 0;
};

GCState s_gc;
GCThreadState s_thread;

GCGeneration& Gen(int32_t g) { return s_gc.gen[g]; }

void ScratchPush(VVObjectBase* o)
{
    GrowForOne(s_gc.scratch, s_gc.scratchCount, s_gc.scratchCapacity, 64);
    s_gc.scratch[s_gc.scratchCount++] = o;
}


PointerHashMap& Remembered(int32_t g)
{
    if (!s_gc.gen[g].remembered) s_gc.gen[g].remembered = new PointerHashMap(16);
    return *s_gc.gen[g].remembered;
}

bool IsStamped(const VVObjectBase* o) { return o->markStamp == static_cast<uint32_t>(s_gc.frame); }

bool InSweepRange(const VVObjectBase* o)
{
    return o->tableIndex >= s_gc.sweepFirst && o->tableIndex < s_gc.sweepEnd;
}

bool Marking() { return s_gc.phase == 1 && s_gc.stage == GCStage::Mark; }

// Whether compaction of the collection in progress will still move the object
// up a generation: it lies in the swept range, is young enough and has not
// been passed by the compaction cursor yet.
bool PromotionPending(const VVObjectBase* o)
{
    if (s_gc.phase != 1 || s_gc.current < 2 || s_gc.current >= kGenerations) return false;
    if (!InSweepRange(o) || o->generation >= s_gc.current - 1) return false;
    return s_gc.stage != GCStage::Compact || o->tableIndex >= s_gc.cursor;
}

// The generation the object has once the collection in progress completes.
int32_t SettledGeneration(const VVObjectBase* o) { return o->generation + (PromotionPending(o) ? 1 : 0); }

bool ThreadIdle() { return s_thread.done.load(std::memory_order_acquire) >= s_thread.posted.load(std::memory_order_acquire); }

void WaitThreadIdle()
{
    while (!ThreadIdle()) {
        if (s_thread.thread) s_thread.thread->Wake();
        std::this_thread::yield();
    }
}

// Room on the gray list for `count` more entries (the elements of an array,
// the objects of the container, about to be queued), taken in one step
// rather than by doubling (the list is kept between frames).
// False when the list cannot hold that many.
bool ReserveGray(int64_t count)
{
    const int64_t need = static_cast<int64_t>(s_gc.grayCount) + count;
    if (need <= s_gc.grayCapacity) return true;
    if (need > 0x7FFFFFFF) return false;
    const int64_t cap = std::min(std::max(need, 2 * static_cast<int64_t>(s_gc.grayCapacity)), int64_t{0x7FFFFFFF});
    GrowKeeping(s_gc.gray, s_gc.grayCount, cap);
    s_gc.grayCapacity = static_cast<int32_t>(cap);
    return true;
}

void PushGray(VVObjectBase* o, bool force)
{
    GrowForOne(s_gc.gray, s_gc.grayCount, s_gc.grayCapacity, 1);
    o->flags |= OBJFLAG_GRAY;
    s_gc.gray[s_gc.grayCount++] = {o, force};
}

// The smallest power of two at least v (v >= 1).
int32_t PowerOfTwoAtLeast(int32_t v)
{
    uint32_t x = static_cast<uint32_t>(v) - 1;
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return static_cast<int32_t>(x + 1);
}

// (int)(count * 1.6666666), the product in single precision.
int32_t RoomFor(int32_t count) { return static_cast<int32_t>(static_cast<float>(count) * 1.6666666f); }

void RememberedShrink(int32_t g)
{
    PointerHashMap* set = s_gc.gen[g].remembered;
    if (!set || set->Capacity() <= 16 || set->Used() * 16 >= set->Capacity()) return;
    int32_t want = static_cast<int32_t>(set->Used() * 1.6666666);
    if (want < 16) want = 16;
    const int32_t cap = PowerOfTwoAtLeast(want);
    if (cap <= set->Capacity()) set->Rebuild(cap);
}

// ---- the collector thread's work --------------------------------------------------------------

bool ReusedKind(int32_t k) { return k == OBJKIND_STRUCT || k == OBJKIND_ACCESSOR || k == OBJKIND_PROPERTY; }

void DeletePendingArrays(GCHandOff* ctx)
{
    for (int32_t i = ctx->pendingCount - 1; i >= 0; --i) {
        VVObjectBase* o = ctx->pendingArrays[i];
        if (!o) {
            g_DebugConsole.Output("NULL array found in free list\n");
            continue;
        }
        if (!static_cast<GCArrayThing*>(o)->record) g_DebugConsole.Output("Array in free list is malformed\n");
        delete o;
    }
    ctx->pendingCount = 0;
}

void RunBatch()
{
    GCThreadState& t = s_thread;
    DeletePendingArrays(&t.context);
    for (int32_t i = 0; i < t.queueCount; ++i) {
        VVObjectBase* o = t.queue[i];
        o->tableIndex = -1; // the sweep may have left the table without touching it
        const int32_t k = o->OBJECT_KIND;
        o->FreeDeferred(ReusedKind(k), &t.context);
        if (ReusedKind(k)) {
            o->SetClassName(nullptr);
            o->prototype = nullptr;
            o->flags = OBJFLAG_EXTENSIBLE;
            o->generation = 0;
            o->nextFree = nullptr;
            if (t.returnedTail[k]) t.returnedTail[k]->nextFree = o;
            else t.returnedHead[k] = o;
            t.returnedTail[k] = o;
            ++t.returnedCount[k];
        } else if (k != OBJKIND_ARRAY) {
            delete o;
        }
    }
    t.queueCount = 0;
}

int64_t GCThreadMain(void* arg)
{
    Thread* self = static_cast<Thread*>(arg);
    int64_t previous = -1;
    double sleep = 0.0;
    while (!self->StopRequested()) {
        const int64_t start = Timing_Microseconds();
        int64_t target = -1;
        const bool work = !ThreadIdle();
        if (previous >= 0) {
            int64_t f = FramePacer::GetWholeFPS();
            if (f < 2) f = 1;
            const int64_t p = 1000000 / f;
            int64_t wait = work ? start - previous : p;
            if (wait > p) wait = p;
            if (wait > 40000) wait = 40000;
            if (wait < 0) wait = 0;
            target = start + wait;
        }
        previous = start;
        if (work) {
            RunBatch();
            s_thread.lastBatchTime.store(Timing_Microseconds() - start, std::memory_order_relaxed);
            s_thread.done.fetch_add(1, std::memory_order_acq_rel);
        }
        int64_t us = 40000;
        if (target >= 0) {
            const int64_t now = Timing_Microseconds();
            const double remaining = static_cast<double>(target - now);
            if (sleep > 0.7 * remaining) sleep = 0.7 * remaining;
            else sleep += 0.02 * (remaining - sleep);
            if (sleep < 0) sleep = 0;
            us = static_cast<int64_t>(sleep);
        }
        // Woken early when a batch is posted or the thread is stopped. The
        // test runs under the wait lock, so a post made after it cannot be lost
        // (Wake takes the same lock). Waits are whole milliseconds.
        if (us < 1000) us = 1000;
        self->Lock();
        if (ThreadIdle() && !self->StopRequested()) self->Wait(us);
        else self->Unlock();
    }
    return 0;
}

// ---- checking mode -------------------------------------------------------------------------

// Bitmap by table index of everything reachable from the true roots (the
// global struct, the container and the extra root lists), walked with the
// same visitor marking uses.
uint32_t* FullReachability()
{
    const int32_t cap = ObjectTable_Capacity();
    struct Walk {
        uint32_t* seen;
        int32_t cap;
        VVObjectBase** stack = nullptr;
        int32_t depth = 0, capacity = 0;
        static void Push(void* ctx, VVObjectBase* o)
        {
            auto* w = static_cast<Walk*>(ctx);
            const int32_t i = o->tableIndex;
            if (i < 0 || i >= w->cap || (w->seen[i >> 5] & (1u << (i & 31)))) return;
            w->seen[i >> 5] |= 1u << (i & 31);
            GrowForOne(w->stack, w->depth, w->capacity, 64);
            w->stack[w->depth++] = o;
        }
    } walk{static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * ((cap + 31) / 32 + 1))), cap};
    std::memset(walk.seen, 0, sizeof(uint32_t) * ((cap + 31) / 32 + 1));
    GCVisitor visitor(&Walk::Push, &walk);
    visitor.Object(s_gc.global);
    visitor.Object(s_gc.container);
    for (int32_t g = 0; g < kGenerations; ++g)
        for (int32_t i = 0; i < s_gc.gen[g].rootCount; ++i) visitor.Object(s_gc.gen[g].roots[i]);
    while (walk.depth > 0) walk.stack[--walk.depth]->VisitReferences(visitor);
    MEM_FREE(walk.stack);
    return walk.seen;
}

// The remembered-holder invariant after a collection: every live object that
// holds a younger one is remembered. Each holder that is not, and each
// reference to an object no longer in the table, counts as a fault.
void CheckRememberedHolders()
{
    if (!s_gc.checkLive) s_gc.checkLive = new PointerHashMap(1024);
    PointerHashMap& live = *s_gc.checkLive;
    live.Clear();
    for (int32_t i = 0; i < ObjectTable_Capacity(); ++i)
        if (VVObjectBase* o = ObjectTable_At(i)) live.Insert(o, o);
    struct Probe {
        PointerHashMap* live;
        int32_t youngest;
        int32_t dangling = 0;
        static void Note(void* ctx, VVObjectBase* o)
        {
            auto* p = static_cast<Probe*>(ctx);
            if (!p->live->Find(o)) {
                ++p->dangling; // freed: never read through it
                return;
            }
            if (o->generation < p->youngest) p->youngest = o->generation;
        }
    };
    for (int32_t i = 0; i < ObjectTable_Capacity(); ++i) {
        VVObjectBase* o = ObjectTable_At(i);
        if (!o) continue;
        Probe probe{&live, static_cast<int32_t>(o->generation)};
        GCVisitor visitor(&Probe::Note, &probe);
        o->VisitReferences(visitor);
        if (probe.dangling) {
            s_gc.checkFaults += probe.dangling;
            g_DebugConsole.Output("GC check: object %d (kind %d) holds %d freed object(s)\n", i, o->OBJECT_KIND,
                                  probe.dangling);
        }
        // The global struct is a root of every collection: it needs no list.
        if (probe.youngest >= o->generation || o == s_gc.global || GC_IsRememberedHolder(o)) continue;
        ++s_gc.checkFaults;
        g_DebugConsole.Output("GC check: object %d (kind %d, generation %d) holds generation %d but is not "
                              "remembered\n",
                              i, o->OBJECT_KIND, o->generation, probe.youngest);
    }
}

// A store of an object that the sweep in progress will still free: marking
// found it unreachable (it was held only outside the heap, such as in a C++
// local across the collection's start), and no barrier can bring it back
// after marking. Named at the store, before it becomes a freed object held.
void CheckStoreOfDoomed(const VVObjectBase* target)
{
    const int32_t i = target->tableIndex;
    if (i < s_gc.cursor || i >= s_gc.sweepEnd || target->generation > s_gc.current) return;
    if (ObjectTable_At(i) != target || ((s_gc.bitmap[i >> 5] >> (i & 31)) & 1u)) return;
    ++s_gc.checkFaults;
    g_DebugConsole.Output("GC check: object %d (kind %d, generation %d) stored while the sweep frees it\n", i,
                          target->OBJECT_KIND, target->generation);
}

} // namespace

// ---- hand-off context ----------------------------------------------------------------------------

void GCHandOff_AddRelease(GCHandOff* c, RValue* value, bool isCell)
{
    if (c->releaseCount == c->releaseCapacity) {
        int32_t cap = c->releaseCapacity ? c->releaseCapacity * 2 : 64;
        c->release = static_cast<RValue**>(MEM_REALLOC(c->release, sizeof(RValue*) * cap));
        c->releaseIsCell = static_cast<uint8_t*>(MEM_REALLOC(c->releaseIsCell, cap));
        c->releaseCapacity = cap;
    }
    c->release[c->releaseCount] = value;
    c->releaseIsCell[c->releaseCount] = isCell ? 1 : 0;
    ++c->releaseCount;
}

void GCHandOff_AddPendingArray(GCHandOff* c, VVObjectBase* holder)
{
    GrowForOne(c->pendingArrays, c->pendingCount, c->pendingCapacity, 64);
    c->pendingArrays[c->pendingCount++] = holder;
}

// ---- generation records -----------------------------------------------------------------------

GCGeneration::~GCGeneration()
{
    delete remembered;
    remembered = nullptr;
    MEM_FREE(roots);
    roots = nullptr;
    rootCount = rootCapacity = 0;
}

void GCGeneration::RemoveRemembered(VVObjectBase* object)
{
    if (object && remembered) remembered->Delete(object);
}

void GCGeneration::Reset()
{
    ClearRoots();
    if (remembered) remembered->Clear();
    lowest = 0x7FFFFFFF;
    highest = -1;
    lastStep = -1;
    refTouched = refFreed = 0;
    touched = freed = 0;
    freedRatio = 4096.0f;
    refGeneration = 0;
}

void GCGeneration::ClearRoots() { rootCount = 0; }

// ---- object container ----------------------------------------------------------------------------

GCObjectContainer::GCObjectContainer() : VVObjectBase(g_InstanceVariableCount, RV_UNSET), kept(new PointerHashMap(8))
{
    Register(OBJKIND_PROXY);
}

GCObjectContainer::~GCObjectContainer()
{
    delete kept;
    kept = nullptr;
}

void GCObjectContainer::VisitReferences(GCVisitor& v)
{
    VVObjectBase::VisitReferences(v);
    kept->ForEach([&](VVObjectBase* k, VVObjectBase*) { v.Object(k); });
}

void GCObjectContainer::Free(bool keepSmallMap) { FreeMembers(keepSmallMap, nullptr); }
void GCObjectContainer::FreeDeferred(bool keepSmallMap, GCHandOff* context) { FreeMembers(keepSmallMap, context); }

namespace {
// Objects kept before the container exists (made before start-up finished);
// GC_Init moves them into it.
PointerList s_keepBeforeInit;
} // namespace

void GCObjectContainer_Keep(VVObjectBase* object)
{
    if (!object) return;
    if (!s_gc.container) {
        PointerList_AddUnique(&s_keepBeforeInit, object);
        return;
    }
    s_gc.container->kept->Insert(object, object);
    GC_WriteBarrier(s_gc.container, object);
}

void GCObjectContainer_Remove(VVObjectBase* object)
{
    if (!object) return;
    // An instance's physics body is gone already: every path that lets an
    // instance go unregisters or frees it (its Forget) before this removal.
    GCObjectContainer* c = s_gc.container;
    if (!c) {
        // Not kept yet: forget a pending keep, so that start-up does not revive it.
        for (int32_t i = 0; i < s_keepBeforeInit.count; ++i)
            if (s_keepBeforeInit.items[i] == object) s_keepBeforeInit.items[i] = s_keepBeforeInit.items[--s_keepBeforeInit.count];
        return;
    }
    // No write barrier and no flag change: dropping a reference needs neither.
    GCObjectContainer_RemoveFromSet(*c->kept, object);
}

void GCObjectContainer_RemoveFromSet(PointerHashMap& set, VVObjectBase* object)
{
    set.Delete(object);
    // Checked after every removal, also of an absent object. The new capacity
    // (at least 8, a power of two above 4 x count) never exceeds the old one;
    // a set of 8 holding at most one object is rebuilt at 8.
    const int32_t n = set.Used();
    if (4 * n >= set.Capacity()) return;
    int32_t v = RoomFor(n);
    if (v < 8) v = 8;
    set.Rebuild(PowerOfTwoAtLeast(v));
}

VVObjectBase* GC_GlobalObject() { return s_gc.global; }
GCObjectContainer* GC_Container() { return s_gc.container; }

// ---- write barrier, marking -----------------------------------------------------------------------

VVObjectBase* GC_ValueTarget(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_ARRAY:
        return v->arr ? v->arr->owner : nullptr;
    case RV_OBJECT:
    case RV_ACCESSOR:
        return v->obj;
    default:
        return nullptr;
    }
}

// The value layer's seam: overwriting a reference with undefined is a hint.
void GC_NoteDroppedValue(uint32_t oldKind, void* oldPayload)
{
    RValue old;
    old.ptr = oldPayload;
    old.flags = 0;
    old.kind = oldKind;
    if (VVObjectBase* target = GC_ValueTarget(&old)) GC_NoteDroppedReference(target);
}

void GC_WriteBarrierValue(VVObjectBase* holder, const RValue* value)
{
    if (VVObjectBase* t = GC_ValueTarget(value)) GC_WriteBarrier(holder, t);
}

namespace {

// The holder joins its generation's list (a barrier on a root being probed
// keeps it there).
void RememberHolder(VVObjectBase* holder)
{
    if (holder->flags & OBJFLAG_REMEMBERED) {
        holder->flags &= ~OBJFLAG_PROBING;
        return;
    }
    // A holder of generation 0 is listed too when the collection in progress
    // is about to promote it past what it holds; promotion moves it on.
    const int32_t g = holder->generation;
    if (g < 0 || g >= kGenerations) return;
    holder->flags |= OBJFLAG_REMEMBERED;
    ObjectTable_SetInfoBits(holder, OBJINFO_REMEMBERED);
    Remembered(g).Insert(holder, holder);
}

void ForgetHolder(VVObjectBase* holder)
{
    if (!(holder->flags & OBJFLAG_REMEMBERED)) return;
    const int32_t g = holder->generation;
    if (g >= 0 && g < kGenerations) s_gc.gen[g].RemoveRemembered(holder);
    holder->flags &= ~(OBJFLAG_REMEMBERED | OBJFLAG_PROBING);
}

// Whether marking will still traverse the holder if it is reachable: it lies
// in the swept range, is young enough and has not been traversed yet.
bool TraversalPending(const VVObjectBase* holder)
{
    return InSweepRange(holder) && holder->generation <= s_gc.collected && !IsStamped(holder);
}

} // namespace

void GC_WriteBarrier(VVObjectBase* holder, VVObjectBase* target)
{
    if (!s_gc.enabled) return;
    CheckMainThread("You are copying a struct/array to another struct/array or a data structure on a thread");
    if (s_gc.checkMode && target && s_gc.phase == 1 && s_gc.stage == GCStage::Sweep) CheckStoreOfDoomed(target);
    if (!holder || !target) return;
    // Incremental marking: a white target of this collection stored into a
    // holder that marking will not traverse (again) is shaded now.
    if (Marking() && InSweepRange(target) && !IsStamped(target) && target->generation <= s_gc.collected &&
        !(target->flags & OBJFLAG_GRAY) && !TraversalPending(holder))
        GC_MarkObject(target, false);
    // A younger target: now, or once a collection in progress has promoted
    // (either may hold when that collection is abandoned or completes).
    if (target->generation < holder->generation || SettledGeneration(target) < SettledGeneration(holder))
        RememberHolder(holder);
}

void GC_WriteBarrierBulk(VVObjectBase* holder)
{
    if (!s_gc.enabled || !holder) return;
    CheckMainThread("You are copying a struct/array to another struct/array or a data structure on a thread");
    if (SettledGeneration(holder) > 0 || holder->generation > 0) RememberHolder(holder);
    if (Marking() && !(holder->flags & OBJFLAG_GRAY) && !TraversalPending(holder)) {
        // Marking will not traverse it on its own (done already, made during
        // the collection, or older): traverse it now, so what it holds is shaded.
        if (IsStamped(holder)) holder->markStamp = static_cast<uint32_t>(s_gc.frame - 1);
        PushGray(holder, true);
    }
}

bool GC_IsRememberedHolder(const VVObjectBase* o)
{
    if (!o || !(o->flags & OBJFLAG_REMEMBERED) || o->generation < 0 || o->generation >= kGenerations) return false;
    const PointerHashMap* set = s_gc.gen[o->generation].remembered;
    return set && set->Find(const_cast<VVObjectBase*>(o)) != nullptr;
}

void GC_MarkObject(VVObjectBase* o, bool force)
{
    if (s_gc.probing && o && o->generation < s_gc.probeMin) s_gc.probeMin = o->generation;
    if (s_gc.lazyShade) {
        // An array element (marking is on): queued unexamined and without the
        // gray flag; the traversal's own tests (stamp, generation) sort it out
        // when the entry comes up.
        if (o) {
            GrowForOne(s_gc.gray, s_gc.grayCount, s_gc.grayCapacity, 1);
            s_gc.gray[s_gc.grayCount++] = {o, force};
        }
        return;
    }
    // Shading outside marking would leave gray entries behind for objects
    // that the sweep may free before the next collection clears them.
    if (!o || !Marking() || (o->flags & OBJFLAG_GRAY) || IsStamped(o)) return;
    if (!force && o->generation > s_gc.collected) return;
    PushGray(o, force);
}

void RValue_GCMarkReferent(const RValue* v)
{
    if (!v) return;
    if (VVObjectBase* t = GC_ValueTarget(v)) GC_MarkObject(t, false);
}

void RValue_GCMark(const RValue* v) { RValue_GCMarkReferent(v); }

void GCVisitor::Values(const RValue* values, int32_t count)
{
    if (!m_callback) {
        GC_MarkValues(values, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) Value(&values[i]);
}

void GC_MarkValues(const RValue* values, int32_t count)
{
    if (!s_gc.lazyShade || count <= 0) {
        for (int32_t i = 0; i < count; ++i) RValue_GCMarkReferent(&values[i]);
        return;
    }
    // An array's elements while it is traversed: queued unexamined, as in
    // GC_MarkObject, in one pass over the items with the room taken first.
    if (!ReserveGray(count)) {
        for (int32_t i = 0; i < count; ++i) RValue_GCMarkReferent(&values[i]);
        return;
    }
    GrayEntry* gray = s_gc.gray;
    int32_t n = s_gc.grayCount;
    for (int32_t i = 0; i < count; ++i)
        if (VVObjectBase* t = GC_ValueTarget(&values[i])) gray[n++] = {t, false};
    s_gc.grayCount = n;
}

bool GC_BeginTraverse(VVObjectBase* o, uint32_t* bitmap, int32_t bitmapWords)
{
    if (!s_gc.forceNextMark && o->generation > s_gc.collected) return false;
    s_gc.forceNextMark = false;
    if (IsStamped(o)) return false;
    o->markStamp = static_cast<uint32_t>(s_gc.frame);
    ++s_gc.touchedCounter;
    o->flags &= ~OBJFLAG_DISPOSED;
    const int32_t i = o->tableIndex;
    if (i >= 0 && (i >> 5) < bitmapWords) bitmap[i >> 5] |= 1u << (i & 31);
    return true;
}

void GC_NoteDroppedReference(VVObjectBase* o)
{
    if (o && o->generation > s_gc.dropped) s_gc.dropped = o->generation;
}

int32_t GC_NewObjectGeneration() { return s_gc.newGeneration; }
void GC_SetNewObjectGeneration(int32_t g) { s_gc.newGeneration = (g >= 0 && g < kGenerations) ? g : 0; }

void GC_RemoveFromRememberedSets(VVObjectBase* o) { ForgetHolder(o); }

void GC_NoteWeakTarget(VVObjectBase* o)
{
    if (!s_gc.weakTargets) s_gc.weakTargets = new PointerHashMap(16);
    s_gc.weakTargets->Insert(o, o);
}

void GC_ForgetWeakTarget(VVObjectBase* o)
{
    if (s_gc.weakTargets) s_gc.weakTargets->Delete(o);
}

namespace {
// Widens generation's index range (and its range of objects registered during
// the collection, while one runs) to index.
void WidenRangeAt(int32_t generation, int32_t index)
{
    GCGeneration& G = Gen(generation);
    if (index < G.lowest) G.lowest = index;
    if (index > G.highest) G.highest = index;
    if (s_gc.phase != 0) {
        int32_t& lo = s_gc.duringLow[generation];
        int32_t& hi = s_gc.duringHigh[generation];
        if (index < lo) lo = index;
        if (index > hi) hi = index;
    }
}
void WidenRange(VVObjectBase* o) { WidenRangeAt(o->generation, o->tableIndex); }
} // namespace

void GC_NoteRegistered(VVObjectBase* o)
{
    if (o->generation < 0 || o->generation >= kGenerations) return;
    // While compaction rebuilds the ranges of the collected generations, such
    // an object ahead of its cursor is left to it: compaction moves it down
    // and widens the range to where it ends up.
    if (s_gc.phase == 1 && s_gc.stage == GCStage::Compact && o->generation <= s_gc.current &&
        o->tableIndex >= s_gc.cursor) {
        if (o->tableIndex + 1 > s_gc.compactEnd) s_gc.compactEnd = o->tableIndex + 1;
        return;
    }
    WidenRange(o);
}

// ---- root stack --------------------------------------------------------------------------------------

void GC_PushRoot(VVObjectBase* o)
{
    if (!s_gc.enabled) return;
    GrowForOne(s_gc.rootStack, s_gc.rootDepth, s_gc.rootCapacity, 1);
    s_gc.rootStack[s_gc.rootDepth++] = o;
}

// One store, made only when the condition read the depth: GCC 12 deletes the
// first store of "depth = d; if (d < 0) depth = 0;" on the exception path of a
// scope destructor it inlines (the unity build of core inlines this one), and
// a throw through a GCRootScope then left its entry on the stack.
void GC_RestoreRootDepth(int32_t depth)
{
    if (depth < s_gc.rootDepth) s_gc.rootDepth = depth > 0 ? depth : 0;
}

void GC_PopRoots(int32_t n) { GC_RestoreRootDepth(s_gc.rootDepth - n); }
void GC_PopRoot() { GC_PopRoots(1); }
VVObjectBase* GC_RootTop() { return s_gc.rootDepth > 0 ? s_gc.rootStack[s_gc.rootDepth - 1] : nullptr; }
int32_t GC_RootDepth() { return s_gc.rootDepth; }

// ---- state ----------------------------------------------------------------------------------------------

bool GC_IsEnabled() { return s_gc.enabled; }
int32_t GC_CollectorFrame() { return s_gc.frame; }
int32_t GC_StepCounter() { return s_gc.step; }
int32_t GC_Phase() { return s_gc.phase; }
GCStageId GC_Stage()
{
    if (s_gc.phase != 1) return GC_STAGE_IDLE;
    switch (s_gc.stage) {
    case GCStage::Mark: return GC_STAGE_MARK;
    case GCStage::Sweep: return GC_STAGE_SWEEP;
    case GCStage::Finish: return GC_STAGE_FINISH;
    case GCStage::Compact: return GC_STAGE_COMPACT;
    }
    return GC_STAGE_IDLE;
}
int32_t GC_CollectedGeneration() { return s_gc.collected; }
int32_t GC_LastCollected() { return s_gc.lastCollected; }
bool GC_CollectionCompleted() { return s_gc.completed; }
void GC_SweepRange(int32_t* first, int32_t* end)
{
    *first = s_gc.sweepFirst;
    *end = s_gc.sweepEnd;
}
int32_t GC_DisposeSlotId()
{
    if (s_gc.disposeSlot < 0) s_gc.disposeSlot = Code_Variable_Find("@@Dispose@@");
    return s_gc.disposeSlot;
}
void GC_SetAutomatic(bool on) { s_gc.automatic = on; }
bool GC_IsAutomatic() { return s_gc.automatic; }
void GC_SetMultithreaded(bool on) { s_gc.multithreaded = on; }
bool GC_ThreadRunning() { return s_thread.thread != nullptr; }
uint32_t GC_ThreadBatchesDone() { return s_thread.done.load(std::memory_order_acquire); }
int64_t GC_ThreadLastBatchTime() { return s_thread.lastBatchTime.load(std::memory_order_relaxed); }
int64_t GC_QueueMappedBytes() { return int64_t{s_thread.queueMapped} * static_cast<int64_t>(sizeof(VVObjectBase*)); }
void GC_SetTimeBudget(int64_t us) { s_gc.budget = us > 0 ? us : 1; }
void GC_RequestCollect() { s_gc.requested = true; }
bool GC_CollectRequested() { return s_gc.requested; }
void GC_SetCheckMode(bool on)
{
    s_gc.checkMode = on;
    s_gc.checkFaults = 0;
}
int32_t GC_CheckFaults() { return s_gc.checkFaults; }

GCGenerationStats GC_GetGenerationStats(int32_t g)
{
    GCGenerationStats st{};
    if (g < 0 || g >= kGenerations) return st;
    const GCGeneration& G = s_gc.gen[g];
    st.lowestIndex = G.lowest;
    st.highestIndex = G.highest;
    st.lastStep = G.lastStep;
    st.touched = G.touched;
    st.freed = G.freed;
    st.rememberedCount = G.remembered ? G.remembered->Used() : 0;
    st.timeMicroseconds = G.time;
    return st;
}

// ---- start-up and shut-down ------------------------------------------------------------------------------

void GC_Init()
{
    if (s_gc.global) return;
    const int32_t saved = s_gc.newGeneration;
    s_gc.newGeneration = kGenerations - 1;
    for (int32_t g = 0; g < kGenerations; ++g) s_gc.gen[g].number = g;
    s_gc.global = VVObjectBase::Allocate(g_InstanceVariableCount, RV_UNSET, OBJKIND_STRUCT, false);
    s_gc.global->SetClassName("Object");
    s_gc.container = new GCObjectContainer();
    s_gc.global->flags |= OBJFLAG_REMEMBERED;
    ObjectTable_SetInfoBits(s_gc.global, OBJINFO_REMEMBERED);
    Remembered(kGenerations - 1).Insert(s_gc.global, s_gc.global);
    // The global struct holds the container, which holds every runtime-held object.
    s_gc.global->AddObject("@@ObjectContainer@@", s_gc.container);
    s_gc.newGeneration = saved;
    for (int32_t i = 0; i < s_keepBeforeInit.count; ++i)
        GCObjectContainer_Keep(static_cast<VVObjectBase*>(s_keepBeforeInit.items[i]));
    PointerList_Free(&s_keepBeforeInit);
}

namespace {

// Ends the thread without touching the heap: the way out of the process (an
// unhandled exception's exit, a return from main) may already have torn down
// what a sweep would reach. The batch in hand is finished first.
void StopThreadAtExit()
{
    if (!s_thread.thread) return;
    s_thread.thread->RequestStop();
    s_thread.thread->Join();
    s_thread.thread.reset();
}

// Splices what the idle thread handed back and releases its values.
void FlushDecRefListIdle();

} // namespace

void GC_StartThread()
{
    if (s_thread.thread || !s_gc.enabled) return;
    if (!s_thread.termMutex.IsInitialised()) s_thread.termMutex.Init("TermMutex");
    // Registered after the collector's own statics were made, so it runs
    // before their destructors on every exit path.
    static const bool atExit = std::atexit(StopThreadAtExit) == 0;
    (void)atExit;
    // The hand-off lists get their first blocks now, on the main thread,
    // rather than in the middle of the game from the thread's first batch.
    GCHandOff& c = s_thread.context;
    if (c.releaseCapacity == 0) {
        c.release = static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * 64));
        c.releaseIsCell = static_cast<uint8_t*>(MEM_ALLOC(64));
        c.releaseCapacity = 64;
    }
    if (c.pendingCapacity == 0) {
        c.pendingArrays = static_cast<VVObjectBase**>(MEM_ALLOC(sizeof(VVObjectBase*) * 64));
        c.pendingCapacity = 64;
    }
    s_thread.thread = std::make_unique<Thread>();
    s_thread.thread->termMutex = &s_thread.termMutex;
    if (!s_thread.thread->Start(GCThreadMain, s_thread.thread.get(), "GC Thread", 1)) s_thread.thread.reset();
}

void GC_StopThread()
{
    if (!s_thread.thread) return;
    GC_CompleteSweep();
    WaitThreadIdle();
    s_thread.thread->RequestStop();
    s_thread.thread->Join();
    s_thread.thread.reset();
    FlushDecRefListIdle();
    DeletePendingArrays(&s_thread.context);
}

void GC_FlushDecRefList()
{
    // The thread's lists may only be touched while it is idle.
    if (s_thread.thread) WaitThreadIdle();
    FlushDecRefListIdle();
}

namespace {
void FlushDecRefListIdle()
{
    GCThreadState& t = s_thread;
    for (int32_t k = 0; k < OBJKIND_COUNT; ++k) {
        if (t.returnedHead[k]) ObjectReuse_Splice(k, t.returnedHead[k], t.returnedTail[k], t.returnedCount[k]);
        t.returnedHead[k] = t.returnedTail[k] = nullptr;
        t.returnedCount[k] = 0;
    }
    GCHandOff& c = t.context;
    for (int32_t i = c.releaseCount - 1; i >= 0; --i) {
        RValue* v = c.release[i];
        switch (RValue_Kind(v)) {
        case RV_STRING:
            RValue_Free(v);
            break;
        case RV_ARRAY:
            if (v->arr) ArrayRecord_OnValueFree(v->arr);
            break;
        default:
            g_DebugConsole.Output("Invalid rval found in decref list\n");
            break;
        }
        v->kind = RV_UNSET;
        if (c.releaseIsCell[i]) RValueCell_Free(v, &c);
    }
    c.releaseCount = 0;
    RValueCell_SpliceFast(c.cellsHead, c.cellsTail, c.cellCount);
    c.cellsHead = c.cellsTail = nullptr;
    c.cellCount = 0;
    t.queueCount = 0;
}
} // namespace

void GC_ResetGenerations()
{
    GC_CompleteSweep();
    if (s_thread.thread) GC_FlushDecRefList();
    s_gc.toCollect = 0;
    s_gc.step = 0;
    // The statistics start afresh; remembered holders stay listed, since the
    // objects they hold keep their generations.
    s_gc.scratchCount = 0;
    for (int32_t g = 0; g < kGenerations; ++g)
        if (s_gc.gen[g].remembered)
            s_gc.gen[g].remembered->ForEach([](VVObjectBase* k, VVObjectBase*) { ScratchPush(k); });
    for (int32_t g = 0; g < kGenerations; ++g) s_gc.gen[g].Reset();
    for (int32_t k = 0; k < s_gc.scratchCount; ++k) Remembered(s_gc.scratch[k]->generation).Insert(s_gc.scratch[k], s_gc.scratch[k]);
    s_gc.scratchCount = 0;
    // Live objects keep their generations: widen the ranges again.
    for (int32_t i = 0; i < ObjectTable_Capacity(); ++i)
        if (VVObjectBase* o = ObjectTable_At(i)) GC_NoteRegistered(o);
}

void GC_Shutdown()
{
    GC_CompleteSweep();
    GC_StopThread();
    if (s_gc.global) GC_RemoveFromRememberedSets(s_gc.global);
    s_gc.global = nullptr;
    s_gc.container = nullptr;
    s_gc.disposeSlot = -1;
    Struct_ForgetPrototypes();
    Method_ForgetPrototype();
}

// ---- collection -------------------------------------------------------------------------------------------

void GC_Collect(int32_t g)
{
    s_gc.completed = false;
    // Only at a safe point: no value is being stored (root stack) and no
    // compiled function holds values in its locals (script stack).
    if (GC_RootDepth() != 0 || (g_ppScriptStackHead && *g_ppScriptStackHead)) {
        g_DebugConsole.Output("GC_Collect called outside a safe point (root depth %d, %s): skipped\n",
                              GC_RootDepth(),
                              g_ppScriptStackHead && *g_ppScriptStackHead ? (*g_ppScriptStackHead)->name : "no script");
        return;
    }
    if (s_gc.requested) {
        // A script's request is honoured here, at the safe point.
        s_gc.requested = false;
        s_gc.forced = true;
        if (g < 0) g = 3;
    }
    if (!s_gc.enabled) {
        s_gc.completed = true;
        return;
    }
    // Refused array writes may hold references: the safe point lets them go.
    Array_ReleaseDiscarded();
    if (!s_gc.automatic && !s_gc.forced) return;
    const bool restart = s_gc.forced || g >= 0;
    if (restart) {
        GC_CompleteSweep();
        s_gc.phase = 0;
        // This collection marks and sweeps everything up to g at once, so a
        // dropped reference it covers is answered: a stale hint would start a
        // needless old collection that spans frames. Drops made later (also by
        // finalisers this collection runs) set the hint again.
        const int32_t hinted = s_gc.dropped + 1 < 3 ? s_gc.dropped + 1 : 3;
        if (s_gc.dropped >= 0 && hinted <= g) s_gc.dropped = -1;
    }
    // Finalisers ran (possibly interrupted by a throw): start afresh.
    if (s_gc.phase == 2) s_gc.phase = 0;
    s_gc.forced = false;
    if (s_gc.phase == 0) {
        if (g >= 0) {
            s_gc.toCollect = g;
        } else if (s_gc.droppedHint) {
            int32_t hint = s_gc.dropped + 1 < 3 ? s_gc.dropped + 1 : 3;
            if (hint > s_gc.toCollect) s_gc.toCollect = hint;
            s_gc.dropped = -1;
        }
        for (int32_t k = 0; k < s_gc.toCollect && k < kGenerations; ++k) RememberedShrink(k);
    }
    const int32_t collecting = s_gc.toCollect;
    GC_MarkAndSweep(collecting, s_gc.step, restart);
    if (s_gc.phase == 1) return;
    if (s_gc.phase == 2) {
        s_gc.lastCollected = collecting;
        s_gc.phase = 0;
        ++s_gc.step;
        return;
    }
    s_gc.lastCollected = collecting;
    s_gc.toCollect = GC_ChooseNextGeneration(collecting, s_gc.gen);
    ++s_gc.step;
}

int32_t GC_ChooseNextGeneration(int32_t collecting, GCGeneration* gen)
{
    GCGeneration& G = gen[collecting];
    int32_t next = 0;
    if (G.touched <= 200 && G.time <= 500) {
        next = 0;
    } else {
        const int32_t denom = G.refTouched - G.refFreed;
        const double growth = denom > 0 ? static_cast<double>(G.touched - G.freed) / denom : 0.0;
        if (growth > 2.0) {
            next = collecting + 1;
        } else if (collecting < 3 && G.touched > 0) {
            const float r = G.freedRatio;
            if (r == 0.0f) {
                next = collecting + 1;
            } else if (r > 0.0f) {
                const float q = static_cast<float>(G.freed) / static_cast<float>(G.touched);
                if (q < 4.0f && q / r < 0.5f) next = collecting + 1;
            }
            G.freedRatio = r * 1.1f;
        } else if ((collecting == 1 || collecting == 2) && gen[collecting - 1].time > 0 &&
                   static_cast<double>(G.time) / gen[collecting - 1].time > 2.0) {
            next = collecting + 1;
        }
    }
    // A young collection that marked a large live set (a heap that grew at
    // once) hands the next one to generation 2, the youngest that promotes:
    // the young collections would otherwise mark the set again and again
    // over frames while garbage piles up behind them, whatever the
    // statistics that an earlier heap left (and a collection of generation
    // 1 in between would only mark it once more).
    if (next < 2 && collecting < 2 && G.touched > kPromoteLiveSet && G.touched > 2 * G.freed) next = 2;
    if (next > 3) {
        next = 3;
        gen[3].refTouched = gen[3].touched;
    }
    return next;
}

void GC_CollectAll()
{
    if (!s_gc.enabled || g_CommandLineHeadless) return;
    const bool saved = s_gc.automatic;
    s_gc.automatic = true;
    GC_Collect(kGenerations - 1);
    if (s_thread.thread) GC_FlushDecRefList();
    s_gc.automatic = saved;
}

namespace {

// ---- a step's budget, sweeping and finalisers ---------------------------------------------------

// Work of one step: after `quota` units the clock is read on every 32nd unit.
// A unit is one object traversed, freed or moved; entries that are only
// passed over (empty, marked, older) cost a unit per kPassedPerUnit.
constexpr int32_t kPassedPerUnit = 16;
struct StepBudget {
    int64_t deadline;
    int32_t quota;
    bool unlimited;
    int32_t units = 0;
    int32_t passed = 0;
    bool Spent()
    {
        if (unlimited) return false;
        ++units;
        if (units < quota || (units & 31) != 0) return false;
        return Timing_Microseconds() > deadline;
    }
    bool Passed() { return ++passed % kPassedPerUnit == 0 && Spent(); }
    // n entries passed in one go (a slice of an array queued unexamined).
    bool PassedMany(int32_t n)
    {
        if (unlimited) return false;
        units += n / kPassedPerUnit;
        return units >= quota && Timing_Microseconds() > deadline;
    }
};

bool Marked(int32_t i) { return (s_gc.bitmap[i >> 5] >> (i & 31)) & 1u; }

void PushDoomed(VVObjectBase* o)
{
    GrowForOne(s_gc.doomed, s_gc.doomedCount, s_gc.doomedCapacity, 64);
    s_gc.doomed[s_gc.doomedCount++] = o;
}

// Clears the weak references to every object that marking found dead, so that
// no script can reach one of them while the sweep spans frames.
void ClearWeakRefsOfDead(int32_t g)
{
    PointerHashMap* set = s_gc.weakTargets;
    if (!set || set->Used() == 0) return;
    s_gc.scratchCount = 0;
    set->ForEach([&](VVObjectBase* o, VVObjectBase*) {
        const int32_t i = o->tableIndex;
        if (i < s_gc.sweepFirst || i >= s_gc.sweepEnd || Marked(i) || o->generation > g) return;
        ScratchPush(o);
    });
    for (int32_t k = 0; k < s_gc.scratchCount; ++k) {
        VVObjectBase* o = s_gc.scratch[k];
        o->DropWeakRefs();
        set->Delete(o);
    }
    s_gc.scratchCount = 0;
}

// 9. Finalisers of the dead objects in the sweep range; true when any ran
// (the collection then frees nothing). The hook names are looked up once.
bool RunFinalisers(int32_t g, int32_t first, int32_t end)
{
    const int32_t plainDispose = Code_Variable_Find("dispose");
    const bool hookNamed = g_GameRunning && GC_DisposeSlotId() >= 0;
    if (!hookNamed && plainDispose < 0) return false;
    int32_t ran = 0;
    for (int32_t i = first; i < end; ++i) {
        VVObjectBase* o = ObjectTable_At(i);
        if (!o || Marked(i) || o->generation > g || (o->flags & OBJFLAG_DISPOSED)) continue;
        RValue hook;
        hook.flags = 0;
        hook.kind = RV_UNSET;
        if (hookNamed)
            if (RValue* h = o->GetDisposeHook()) hook = *h;
        if (RValue_Kind(&hook) == RV_UNSET && plainDispose >= 0 && o->OBJECT_KIND == OBJKIND_STRUCT &&
            !o->HasFixedSlots()) {
            for (VVObjectBase* p = o; p; p = p->prototype)
                if (RValue* m = p->FindOwnMember(plainDispose)) {
                    hook = *m;
                    break;
                }
        }
        if (!Method_IsCallable(&hook)) continue;
        o->flags |= OBJFLAG_DISPOSED;
        ++ran;
        RValue result;
        result.flags = 0;
        RValue_InitUndefined(&result);
        try {
            Method_CallSelf(o, &result, &hook, 0, nullptr);
        } catch (...) {
            RValue_FreeIfRef(&result);
            s_gc.phase = 2;
            s_gc.current = kNoGeneration;
            s_gc.sweepFirst = s_gc.sweepEnd = 0;
            throw;
        }
        RValue_FreeIfRef(&result);
    }
    return ran > 0;
}

// Entries of the thread's queue mapped at a time, at least, ahead of the
// stores that fill them (256 KiB; the pages of smaller pieces fault in as
// they are written, one by one, which costs far more).
constexpr int32_t kQueueStretch = 32768;

// The thread's queue lives in a reserved mapping (address space only): it
// grows in place, and the pages a sweep has filled stay mapped for the next
// ones (a new block at each growth faulted every page in again).
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kQueueReserve = int64_t{1} << 20; // the leak checker reads all of it
#else
constexpr int64_t kQueueReserve = int64_t{1} << 25;
#endif

// Makes the thread's queue hold `need` entries (keeping the queued ones) and
// maps it up to entry `ahead`; answers how many entries may be stored before
// asking again (mapped and within the capacity).
int32_t QueueRoom(int64_t need, int64_t ahead)
{
    GCThreadState& t = s_thread;
    if (need > t.queueCapacity) {
        // Past the reservation: a larger one, with the queued entries copied.
        int64_t want = t.queueCapacity ? 2 * static_cast<int64_t>(t.queueCapacity) : kQueueReserve;
        while (want < need) want *= 2;
        if (want > 0x7FFFFFFF) want = 0x7FFFFFFF;
        auto* fresh =
            static_cast<VVObjectBase**>(MemoryManager::MapRegion(sizeof(VVObjectBase*) * static_cast<uint64_t>(want)));
        if (!fresh) throw std::bad_alloc();
        if (t.queueCount > 0) std::memcpy(fresh, t.queue, sizeof(VVObjectBase*) * static_cast<size_t>(t.queueCount));
        if (t.queue) MemoryManager::UnmapRegion(t.queue, sizeof(VVObjectBase*) * static_cast<uint64_t>(t.queueCapacity));
        t.queue = fresh;
        t.queueCapacity = static_cast<int32_t>(want);
        t.queueMapped = t.queueCount; // the copy wrote these
    }
    if (ahead > t.queueCapacity) ahead = t.queueCapacity;
    if (ahead > t.queueMapped) {
        int64_t upTo = static_cast<int64_t>(t.queueMapped) + kQueueStretch;
        if (upTo < ahead) upTo = ahead;
        if (upTo > t.queueCapacity) upTo = t.queueCapacity;
        const size_t bytes = sizeof(VVObjectBase*) * static_cast<size_t>(upTo - t.queueMapped);
        MemoryManager::Prefault(t.queue + t.queueMapped, bytes);
        t.queueMapped = static_cast<int32_t>(upTo);
    }
    return t.queueMapped;
}

// 10. Sweeps from the cursor; false when the budget ran out first.
bool SweepSome(int32_t g, StepBudget& budget)
{
    const int32_t end = s_gc.sweepEnd;
    const bool threaded = s_gc.sweepThreaded;
    uint32_t* reachable = s_gc.reachable;
    // Nothing registers while a step sweeps, so the table stays where it is.
    const ObjectTableEntry* entries = ObjectTable_Entries();
    const uint32_t* bitmap = s_gc.bitmap;
    // A plain object that is in no remembered set goes to the thread untouched.
    const bool handOverUntouched = threaded && !reachable;
    int32_t i = s_gc.cursor;
    // The sweep stops early once it has passed as many survivors as there
    // are live objects. An object freed directly between steps (a destroyed
    // instance) may be one it has passed: each is counted as if it were, so
    // that no garbage is left behind.
    const int64_t removed = ObjectTable_AddedCount() - ObjectTable_LiveCount();
    if (i == s_gc.sweepFirst) s_gc.sweepRemovedBefore = removed;
    const int64_t direct = removed - s_gc.sweepRemovedBefore - s_gc.sweptFreed;
    int32_t live = ObjectTable_LiveCount() + static_cast<int32_t>(direct > 0 ? direct : 0);
    // The counters live in locals while the loop runs (the table calls would
    // otherwise make every one a reload); `save` writes them back.
    int32_t queued = s_thread.queueCount;
    int32_t survivors = s_gc.survivorsSeen, marks = s_gc.sweptMarked, freed = s_gc.sweptFreed;
    // Room in the thread's queue for everything left in the range (address
    // space only: the queue is a reserved mapping kept between sweeps), so
    // that handing an object over is a store and a compare. Only what this
    // step can fill before it reads the clock is mapped now; a store that
    // reaches `queueLimit` maps the next stretch.
    int32_t queueLimit = 0;
    if (threaded) {
        const int64_t room = static_cast<int64_t>(queued) + (end - i);
        const int64_t quotaLeft = budget.quota > budget.units ? budget.quota - budget.units : 0;
        const int64_t ahead = budget.unlimited ? room : static_cast<int64_t>(queued) + quotaLeft;
        queueLimit = QueueRoom(room, ahead < room ? ahead : room);
    }
    VVObjectBase** queue = s_thread.queue;
    auto makeRoom = [&] {
        s_thread.queueCount = queued;
        queueLimit = QueueRoom(static_cast<int64_t>(queued) + 1, static_cast<int64_t>(queued) + kQueueStretch);
        queue = s_thread.queue;
    };
    // A run of neighbouring entries handed over untouched leaves the table in
    // one call when the run ends (before anything else looks at the table).
    int32_t runFirst = -1;
    auto save = [&](int32_t cursor) {
        if (runFirst >= 0) {
            ObjectTable_RemoveRun(runFirst, cursor);
            runFirst = -1;
        }
        s_thread.queueCount = queued;
        s_gc.survivorsSeen = survivors;
        s_gc.sweptMarked = marks;
        s_gc.sweptFreed = freed;
        s_gc.cursor = cursor;
    };
    // Objects freed here are touched one after another at scattered
    // addresses: the garbage a few entries ahead is fetched meanwhile (not
    // when it goes to the thread untouched; survivors are only passed).
    const bool fetchAhead = !handOverUntouched;
    for (; i < end; ++i) {
        // Early stop: every remaining live object has been passed (counting
        // survivors only, so garbage is never left behind).
        if (survivors >= live) break;
        if (fetchAhead && i + 12 < end) {
            const int32_t a = i + 12;
            if (!((bitmap[a >> 5] >> (a & 31)) & 1u) && (ObjectTable_EntryInfo(entries[a]) & OBJINFO_GENERATION) <= g)
                if (const VVObjectBase* ahead = ObjectTable_EntryObject(entries[a])) {
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
                }
        }
        const ObjectTableEntry entry = entries[i];
        VVObjectBase* o = ObjectTable_EntryObject(entry);
        const bool marked = o && ((bitmap[i >> 5] >> (i & 31)) & 1u);
        const uint8_t bits = ObjectTable_EntryInfo(entry);
        if (!o || marked || (bits & OBJINFO_GENERATION) > g) {
            if (runFirst >= 0) {
                ObjectTable_RemoveRun(runFirst, i);
                runFirst = -1;
            }
            if (o) {
                if (marked) ++marks;
                ++survivors;
            }
            if (budget.Passed()) {
                save(i + 1);
                return false;
            }
            continue;
        }
        if (budget.Spent()) {
            save(i);
            return false;
        }
        ++freed;
        --live;
        if (o->tableIndex != i) g_DebugConsole.Output("Entry in wrong slot - entry = %d, actual = %d\n", i, o->tableIndex);
        if (handOverUntouched && (bits & (OBJINFO_PLAIN | OBJINFO_REMEMBERED)) == OBJINFO_PLAIN) {
            if (queued >= queueLimit) [[unlikely]]
                makeRoom();
            if (runFirst < 0) runFirst = i;
            queue[queued++] = o;
            continue;
        }
        save(i);
        if (reachable && (reachable[i >> 5] >> (i & 31)) & 1u) {
            ++s_gc.checkFaults;
            g_DebugConsole.Output("GC check: reachable object %d (kind %d, generation %d) swept by a generation %d "
                                  "collection\n",
                                  i, o->OBJECT_KIND, o->generation, g);
        }
        ForgetHolder(o);
        if (!threaded) {
            const int32_t k = o->OBJECT_KIND;
            VVObjectBase::DestroyRelease(o);
            // Recycled kinds hold no record that a later release could reach;
            // deleted ones wait until the whole sweep has released its values.
            if (k == OBJKIND_STRUCT || k == OBJKIND_ACCESSOR || k == OBJKIND_PROPERTY) VVObjectBase::DestroyFinish(o);
            else PushDoomed(o);
            continue;
        }
        o->PreFree();
        o->ReleaseHeldValues();
        ObjectTable_Remove(o);
        if (queued >= queueLimit) [[unlikely]]
            makeRoom();
        queue[queued++] = o;
    }
    save(i); // the run ends where the loop stopped
    s_gc.cursor = end;
    return true;
}

bool FinishSome(StepBudget& budget)
{
    while (s_gc.cursor < s_gc.doomedCount) {
        if (budget.Spent()) return false;
        VVObjectBase::DestroyFinish(s_gc.doomed[s_gc.cursor++]);
    }
    s_gc.doomedCount = 0;
    return true;
}

// ---- pruning windows and sliced arrays ----------------------------------------------------------

// Pruning windows of lazily traversed roots (see GCState::windows).
void OpenWindow(VVObjectBase* holder, int32_t start, int32_t end, int32_t slice = -1)
{
    if (start == end) {
        if (slice < 0) ForgetHolder(holder); // nothing held at all
        return;
    }
    GrowForOne(s_gc.windows, s_gc.windowCount, s_gc.windowCapacity, 8);
    // A sliced root was flagged once, when its traversal began: a barrier
    // between its slices must stay seen.
    if (slice < 0) holder->flags |= OBJFLAG_PROBING;
    s_gc.windows[s_gc.windowCount++] = {holder, start, end, kGenerations, slice};
}

void CloseWindow(int32_t w)
{
    const GCState::PruneWindow& win = s_gc.windows[w];
    if (win.slice >= 0) {
        // One slice of a sliced root: the root is judged after its last one.
        GCState::Slice& root = s_gc.slices[win.slice];
        if (win.youngest < root.youngest) root.youngest = win.youngest;
        return;
    }
    VVObjectBase* holder = win.holder;
    if (!(holder->flags & OBJFLAG_PROBING)) return; // a barrier kept it
    holder->flags &= ~OBJFLAG_PROBING;
    if (win.youngest >= holder->generation) ForgetHolder(holder);
}

// Windows are disjoint and ordered by gray position.
void NoteWindowEntry(int32_t pos, const VVObjectBase* o)
{
    while (s_gc.windowAt < s_gc.windowCount && s_gc.windows[s_gc.windowAt].end <= pos) CloseWindow(s_gc.windowAt++);
    if (s_gc.windowAt == s_gc.windowCount) return;
    GCState::PruneWindow& win = s_gc.windows[s_gc.windowAt];
    if (pos >= win.start && o->generation < win.youngest) win.youngest = o->generation;
}

// Abandons the pruning of a marking that will not finish (restart), and the
// arrays it was tracing in slices.
void DropWindows()
{
    for (int32_t w = s_gc.windowAt; w < s_gc.windowCount; ++w) s_gc.windows[w].holder->flags &= ~OBJFLAG_PROBING;
    s_gc.windowCount = s_gc.windowAt = 0;
    for (int32_t k = 0; k < s_gc.sliceCount; ++k)
        if (s_gc.slices[k].probe) s_gc.slices[k].holder->flags &= ~OBJFLAG_PROBING;
    s_gc.sliceCount = 0;
}

// Traverses an array that is too long to queue at once: its own references
// now, its elements by slices (QueueSlice). A remembered root (probe) is
// checked over all its slices, as a root queued at once is over its window.
void BeginSlicedArray(GCArrayThing* holder, bool probe)
{
    if (probe) {
        s_gc.probing = true;
        s_gc.probeMin = kGenerations;
    }
    const bool traversed = GC_BeginTraverse(holder, s_gc.bitmap, s_gc.bitmapWords);
    if (traversed) {
        GCVisitor marker;
        holder->VVObjectBase::VisitReferences(marker);
    }
    s_gc.probing = false;
    if (!traversed) return;
    GrowForOne(s_gc.slices, s_gc.sliceCount, s_gc.sliceCapacity, 4);
    s_gc.slices[s_gc.sliceCount++] = {holder, 0, probe, probe ? s_gc.probeMin : kGenerations};
    if (probe) holder->flags |= OBJFLAG_PROBING;
}

// Queues the next slice of the top array's elements unexamined, as a whole
// array's are, and drops the array once all are queued (a probe one call
// later: its last slice's window must have closed). Answers the count.
// Called only with the gray list drained and every window closed.
int32_t QueueSlice()
{
    GCState::Slice& top = s_gc.slices[s_gc.sliceCount - 1];
    const ArrayRecord* record = top.holder->record;
    const int32_t length = record ? record->length : 0;
    int32_t n = length - top.at;
    if (n > kSliceElements) n = kSliceElements;
    if (n > 0) {
        const int32_t before = s_gc.grayCount;
        s_gc.lazyShade = true;
        GC_MarkValues(record->items + top.at, n);
        s_gc.lazyShade = false;
        top.at += n;
        if (top.probe) OpenWindow(top.holder, before, s_gc.grayCount, s_gc.sliceCount - 1);
        if (top.probe || top.at < length) return n;
    } else if (top.probe) {
        // A barrier on the root meanwhile cleared OBJFLAG_PROBING: it stays.
        VVObjectBase* holder = top.holder;
        if (holder->flags & OBJFLAG_PROBING) {
            holder->flags &= ~OBJFLAG_PROBING;
            if (top.youngest >= holder->generation) ForgetHolder(holder);
        }
    }
    --s_gc.sliceCount;
    return n > 0 ? n : 0;
}

} // namespace

void GC_NoteElementsMoved(VVObjectBase* holder)
{
    // Elements not yet queued may have moved below the slice cursor: queue
    // the array again from its start (queuing an element twice is harmless).
    for (int32_t k = 0; k < s_gc.sliceCount; ++k)
        if (s_gc.slices[k].holder == holder) s_gc.slices[k].at = 0;
}

namespace {

// ---- compaction and promotion -------------------------------------------------------------------

// 13. Compaction and promotion from the cursor; false when the budget ran out.
// The generation comes from the entry's summary byte: an object that neither
// moves nor is promoted is not touched (each one is a cache miss).
bool CompactSome(int32_t g, StepBudget& budget)
{
    const int32_t end = s_gc.compactEnd;
    const int32_t sweepEnd = s_gc.sweepEnd;
    // Nothing registers while a step compacts, so the table stays where it is.
    const ObjectTableEntry* entries = ObjectTable_Entries();
    int32_t i = s_gc.cursor;
    int32_t place = s_gc.place;
    int32_t lastPlaced = s_gc.lastPlaced;
    for (; i < end; ++i) {
        VVObjectBase* o = ObjectTable_EntryObject(entries[i]);
        if (!o) {
            if (budget.Passed()) {
                ++i;
                break;
            }
            continue;
        }
        if (budget.Spent()) break;
        // Once a hole has been passed every object moves, and from generation 2
        // up the young ones are promoted: fetch ahead.
        if ((place < i || g >= 2) && i + 16 < end && entries[i + 16])
            __builtin_prefetch(ObjectTable_EntryObject(entries[i + 16]));
        while (place < i && entries[place]) ++place;
        int32_t at = i;
        if (place < i) {
            ObjectTable_Move(i, place);
            at = place;
        }
        const uint8_t info = ObjectTable_EntryInfo(entries[at]);
        int32_t gen = info & OBJINFO_GENERATION;
        if (gen < g - 1 && i < sweepEnd) {
            // A remembered holder moves to the next generation's list with it.
            const bool remembered = (info & OBJINFO_REMEMBERED) && (o->flags & OBJFLAG_REMEMBERED);
            if (remembered) s_gc.gen[o->generation].RemoveRemembered(o);
            ++o->generation;
            ObjectTable_NoteGeneration(o);
            gen = o->generation;
            if (remembered) Remembered(gen).Insert(o, o);
        }
        lastPlaced = at;
        if (gen < kGenerations) WidenRangeAt(gen, at);
    }
    s_gc.place = place;
    s_gc.lastPlaced = lastPlaced;
    s_gc.cursor = i;
    if (i < end) return false;
    ObjectTable_ResetFreeRanges(lastPlaced + 1 > 0 ? lastPlaced + 1 : 0);
    return true;
}

void BeginCompaction(int32_t g)
{
    // The ranges are rebuilt by the objects compaction places; objects made
    // meanwhile below the sweep range (a sparse table's holes) keep theirs.
    for (int32_t k = 0; k <= g; ++k) {
        const bool below = s_gc.duringLow[k] < s_gc.sweepFirst;
        s_gc.gen[k].lowest = below ? s_gc.duringLow[k] : 0x7FFFFFFF;
        s_gc.gen[k].highest = below ? s_gc.duringHigh[k] : -1;
    }
    // Objects of these generations made while the collection ran lie above the
    // sweep range; they move down too (not promoted: they were not marked), so
    // that the next young range does not span an empty gap that every later
    // sweep and compaction would have to pass.
    s_gc.compactEnd = s_gc.sweepEnd;
    for (int32_t k = 0; k <= g; ++k)
        if (s_gc.duringHigh[k] + 1 > s_gc.compactEnd) s_gc.compactEnd = s_gc.duringHigh[k] + 1;
    s_gc.stage = GCStage::Compact;
    s_gc.cursor = s_gc.sweepFirst;
    s_gc.place = s_gc.sweepFirst;
    s_gc.lastPlaced = s_gc.sweepFirst - 1;
    // A sweep that passed no survivor left its range empty (nothing registers
    // inside it): the walk starts at the objects made meanwhile, if any.
    if (s_gc.survivorsSeen == 0) s_gc.cursor = s_gc.sweepEnd;
}

} // namespace

// ---- a step of a collection ---------------------------------------------------------------------

void GC_MarkAndSweep(int32_t g, int32_t step, bool restart)
{
    // 1. The mark bitmap covers the table.
    const int32_t words = (ObjectTable_Capacity() + 31) / 32;
    if (words > s_gc.bitmapWords || s_gc.phase == 0) {
        const int32_t old = s_gc.phase == 0 ? 0 : s_gc.bitmapWords;
        if (words > s_gc.bitmapWords) {
            s_gc.bitmap = static_cast<uint32_t*>(MEM_REALLOC(s_gc.bitmap, sizeof(uint32_t) * (words + 1)));
            s_gc.bitmapWords = words;
        }
        // After GC_Shutdown the table may be empty and the bitmap gone.
        if (s_gc.bitmapWords > old) std::memset(s_gc.bitmap + old, 0, sizeof(uint32_t) * (s_gc.bitmapWords - old));
    }
    const int64_t start = Timing_Microseconds();
    if (s_gc.phase != 0) {
        g = s_gc.current;
    } else {
        // 3. Start a collection of g.
        if (g > kGenerations - 1) return;
        ++s_gc.frame;
        GCGeneration& G = Gen(g);
        G.time = 0;
        int32_t lo = 0x7FFFFFFF, hi = -1;
        for (int32_t k = 0; k <= g; ++k) {
            if (s_gc.gen[k].lowest < lo) lo = s_gc.gen[k].lowest;
            if (s_gc.gen[k].highest > hi) hi = s_gc.gen[k].highest;
        }
        s_gc.sweepFirst = hi >= 0 ? lo : 0;
        s_gc.sweepEnd = hi >= 0 ? hi + 1 : 0;
        for (int32_t i = s_gc.grayPos; i < s_gc.grayCount; ++i) s_gc.gray[i].Object()->flags &= ~OBJFLAG_GRAY;
        s_gc.grayCount = s_gc.grayPos = 0;
        s_gc.phase = 1;
        s_gc.stage = GCStage::Mark;
        s_gc.current = g;
        for (int32_t k = 0; k < kGenerations; ++k) {
            s_gc.duringLow[k] = 0x7FFFFFFF;
            s_gc.duringHigh[k] = -1;
        }
        s_gc.touchedCounter = 0;
        s_gc.collected = g;
        // Roots: the global struct, and every remembered holder older than g
        // (what it holds of generation g or younger is reached through it).
        if (s_gc.global) PushGray(s_gc.global, true);
        // The keep-alive container is a root of its own: the global member that
        // also holds it is a variable that script code (byte code from outside
        // too) can overwrite.
        if (s_gc.container && s_gc.container->generation <= g && !(s_gc.container->flags & OBJFLAG_GRAY))
            PushGray(s_gc.container, true);
        for (int32_t k = g + 1; k < kGenerations; ++k) {
            if (!s_gc.gen[k].remembered) continue;
            s_gc.gen[k].remembered->ForEach([&](VVObjectBase* o, VVObjectBase*) {
                if ((o->flags & OBJFLAG_GRAY) || IsStamped(o)) return;
                PushGray(o, true);
            });
        }
        DropWindows();
        // 4. Extra roots of this collection: the list starts empty. Its refill
        // from the event state belongs to the runner; until then the event
        // instances are reached through the keep-alive container.
        G.ClearRoots();
    }
    GCGeneration& G = Gen(g);
    // 5. Quota of work units before the clock is read.
    const int32_t live = ObjectTable_LiveCount();
    if (s_gc.lastLive >= 0) {
        const int32_t grown = live > s_gc.lastLive ? live - s_gc.lastLive : 0;
        s_gc.meanGrowth = 0.02f * 3.0f * static_cast<float>(grown) + 0.98f * s_gc.meanGrowth;
    }
    s_gc.lastLive = live;
    // The stages that the sweep spreads over frames must still outpace the
    // program: 3 units of work are owed for every object registered since the
    // previous step (the growth factor of the quota), else the heap runs away.
    // A step pays what is owed at the rate the program allocates at (its
    // previous step or its mean, whichever is more), or a sixteenth of the
    // debt when that is more: a heap built within one frame is then paid
    // over the next frames instead of in one long step. Until the program's
    // rate has been measured once, what is owed is paid at once.
    const int64_t added = ObjectTable_AddedCount();
    const bool measured = s_gc.lastAdded >= 0;
    const int64_t recent = measured ? added - s_gc.lastAdded : 0;
    s_gc.lastAdded = added;
    s_gc.owed += 3 * recent;
    int64_t pace = s_gc.owed;
    if (s_gc.lastRecent >= 0) {
        pace = 3 * std::max(s_gc.lastRecent, static_cast<int64_t>(s_gc.recentMean));
        if (pace < s_gc.owed / 16) pace = s_gc.owed / 16;
    }
    if (measured) {
        s_gc.recentMean = 0.75f * s_gc.recentMean + 0.25f * static_cast<float>(recent);
        s_gc.lastRecent = recent;
    }
    int64_t quota = std::min(s_gc.owed, pace);
    if (quota < static_cast<int64_t>(s_gc.meanGrowth)) quota = static_cast<int64_t>(s_gc.meanGrowth);
    if (quota > 0x7FFFFFFF) quota = 0x7FFFFFFF;
    StepBudget budget{start + s_gc.budget, static_cast<int32_t>(quota), restart};
    auto outOfTime = [&] {
        G.time += Timing_Microseconds() - start;
        s_gc.owed = budget.units < s_gc.owed ? s_gc.owed - budget.units : 0;
    };

    if (s_gc.stage == GCStage::Mark) {
        // 6. Drain the gray list (it grows while processed), and the slices
        // of large arrays whenever it runs dry.
        for (;;) {
            if (s_gc.grayPos == s_gc.grayCount) {
                if (s_gc.sliceCount == 0) break;
                // Every entry has been processed: the windows are complete,
                // and the list starts again from its beginning.
                while (s_gc.windowAt < s_gc.windowCount) CloseWindow(s_gc.windowAt++);
                s_gc.windowCount = s_gc.windowAt = 0;
                s_gc.grayCount = s_gc.grayPos = 0;
                if (budget.PassedMany(QueueSlice())) return outOfTime();
                continue;
            }
            // The objects a few entries ahead are fetched while this one is traversed.
            if (s_gc.grayPos + 8 < s_gc.grayCount) __builtin_prefetch(s_gc.gray[s_gc.grayPos + 8].Object());
            const int32_t pos = s_gc.grayPos++;
            VVObjectBase* const object = s_gc.gray[pos].Object();
            const bool force = s_gc.gray[pos].Force();
            if (s_gc.windowAt < s_gc.windowCount) NoteWindowEntry(pos, object);
            if (force) s_gc.forceNextMark = true;
            const int32_t kind = object->OBJECT_KIND;
            // A remembered holder older than this collection, traced as a root:
            // it leaves its list when it holds nothing younger than itself.
            const bool probe = force && (object->flags & OBJFLAG_REMEMBERED) && object->generation > g;
            if (kind == OBJKIND_ARRAY) {
                GCArrayThing* holder = static_cast<GCArrayThing*>(object);
                if (holder->record && holder->record->length > kSliceElements) {
                    BeginSlicedArray(holder, probe);
                    s_gc.forceNextMark = false;
                    object->flags &= ~OBJFLAG_GRAY;
                    if (budget.Spent()) return outOfTime();
                    continue;
                }
            }
            s_gc.lazyShade = kind == OBJKIND_ARRAY || kind == OBJKIND_PROXY;
            // The container's objects are queued one by one: room for all first
            // (an array's elements take theirs in GC_MarkValues).
            if (object == s_gc.container && !IsStamped(object) && (force || object->generation <= s_gc.collected))
                ReserveGray(s_gc.container->kept->Used());
            const int32_t before = s_gc.grayCount;
            if (probe && !s_gc.lazyShade) {
                s_gc.probing = true;
                s_gc.probeMin = kGenerations;
            }
            const bool traversed = object->MarkChildren(s_gc.bitmap, s_gc.bitmapWords);
            if (probe && traversed) {
                if (s_gc.lazyShade) OpenWindow(object, before, s_gc.grayCount);
                else if (s_gc.probeMin >= object->generation) ForgetHolder(object);
            }
            s_gc.probing = false;
            s_gc.lazyShade = false;
            s_gc.forceNextMark = false;
            object->flags &= ~OBJFLAG_GRAY;
            if (budget.Spent()) return outOfTime();
        }
        while (s_gc.windowAt < s_gc.windowCount) CloseWindow(s_gc.windowAt++);
        s_gc.windowCount = s_gc.windowAt = 0;
        s_gc.grayCount = s_gc.grayPos = 0;
        // 7. The thread must be idle before anything is swept.
        if (s_thread.thread) {
            if (!restart && !ThreadIdle()) return outOfTime();
            GC_FlushDecRefList();
        }
        // 8. Marking is over.
        s_gc.collected = kNoGeneration;
        s_gc.threadMode = s_gc.multithreaded && s_thread.thread != nullptr;
        // 9. Finalisers run before anything is freed; the objects are freed by
        // a later collection unless the finaliser made them reachable.
        if (RunFinalisers(g, s_gc.sweepFirst, s_gc.sweepEnd)) {
            s_gc.phase = 2;
            s_gc.current = kNoGeneration;
            s_gc.sweepFirst = s_gc.sweepEnd = 0;
            return outOfTime();
        }
        ClearWeakRefsOfDead(g);
        s_gc.stage = GCStage::Sweep;
        s_gc.sweepThreaded = s_gc.threadMode && !restart;
        s_gc.cursor = s_gc.sweepFirst;
        s_gc.sweptFreed = s_gc.survivorsSeen = s_gc.sweptMarked = 0;
        s_gc.doomedCount = 0;
        if (s_gc.checkMode) s_gc.reachable = FullReachability();
    }
    if (s_gc.stage == GCStage::Sweep) {
        if (!SweepSome(g, budget)) return outOfTime();
        MEM_FREE(s_gc.reachable);
        s_gc.reachable = nullptr;
        G.freed = s_gc.sweptFreed;
        // 11. Hand the sweep to the thread (idle since marking ended).
        if (s_gc.sweepThreaded) {
            if (s_thread.queueCount > 0 || s_thread.context.pendingCount > 0) {
                s_thread.batchSize = s_thread.queueCount;
                // Not woken: the thread takes the batch on its next turn. (Woken
                // at once, its freeing overlapped the next steps and tripled
                // their time at a million objects.)
                s_thread.posted.fetch_add(1, std::memory_order_acq_rel);
            } else {
                s_thread.lastBatchTime.store(0, std::memory_order_relaxed);
            }
        }
        s_gc.stage = GCStage::Finish;
        s_gc.cursor = 0;
    }
    if (s_gc.stage == GCStage::Finish) {
        if (!FinishSome(budget)) return outOfTime();
        // 13. Compaction when the range is sparse, and promotion from generation 2 up.
        if ((s_gc.sweepEnd - s_gc.sweepFirst) > 2 * s_gc.sweptMarked || g > 1) BeginCompaction(g);
    }
    if (s_gc.stage == GCStage::Compact && !CompactSome(g, budget)) return outOfTime();
    // 14. Statistics.
    const int32_t freed = G.freed;
    if (G.lastStep < 0) {
        G.refTouched = s_gc.touchedCounter;
        G.refFreed = freed;
        G.refGeneration = g;
    } else if (step - G.lastStep > 1) {
        G.refGeneration = g;
        for (int32_t k = g + 1; k < kGenerations; ++k) {
            if (s_gc.gen[k].lastStep > G.lastStep) {
                G.refTouched = s_gc.touchedCounter;
                G.freedRatio = s_gc.touchedCounter ? static_cast<float>(freed) / s_gc.touchedCounter : 4096.0f;
                G.refGeneration = k;
            }
        }
    }
    G.lastStep = step;
    G.touched = s_gc.touchedCounter;
    G.time += Timing_Microseconds() - start;
    s_gc.owed = 0; // the next collection covers what is allocated from now on
    s_gc.phase = 0;
    s_gc.stage = GCStage::Mark;
    s_gc.current = kNoGeneration;
    s_gc.sweepFirst = s_gc.sweepEnd = 0;
    if (s_gc.checkMode) CheckRememberedHolders();
    // 15.
    s_gc.completed = true;
}

// Brings a collection that has started sweeping to its end at once: its
// objects are half freed, so it cannot simply be abandoned by a restart.
void GC_CompleteSweep()
{
    if (s_gc.phase != 1 || s_gc.stage == GCStage::Mark) return;
    const int32_t g = s_gc.current;
    GC_MarkAndSweep(g, s_gc.step, true);
    s_gc.lastCollected = g;
    ++s_gc.step;
}

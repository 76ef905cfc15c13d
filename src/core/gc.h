// The generational collector: incremental mark and sweep over the object
// table, five generations with lists of remembered holders, the write
// barrier, the root stack, the object container and "GC Thread", which only
// frees.
//
// Safe points (the collector's central invariant):
// - Marking and sweeping run only inside GC_Collect and GC_CollectAll, which
//   the frame step calls at the frame's safe point, teardown calls at the end,
//   and frame code calls where it says so explicitly. They never run inside a
//   builtin or while compiled code holds values in C++ locals: such values are
//   not roots. GC_Collect refuses to run while the root stack or the script
//   stack is not empty. A script's request to collect (GC_RequestCollect) only
//   sets a flag that the next safe point honours. A value that code driving
//   the collector (a test, a tool) keeps outside the heap across a step is
//   dead to a collection that starts meanwhile: stored into the heap later,
//   before that collection's sweep (spread over steps) reaches it, it is
//   freed all the same.
// - The barrier runs where a reference lands in a heap cell (a member, an
//   array element, a slot of a data structure, a field of a runtime object),
//   never on a plain value copy: locals and results are not heap cells.
// - Remembered holders: every object that holds a reference to an object of a
//   younger generation carries OBJFLAG_REMEMBERED and sits in the list of its
//   own generation. The lists are keyed by the holder alone, so promotion only
//   moves a holder to the next list when its generation changes; a collection
//   of generation g traces every remembered holder older than g (and the
//   global struct) as a root. A traced root that no longer holds anything
//   younger than itself leaves its list.
// - A collection may span frames in every stage (marking, sweeping, release,
//   compaction), each step bounded by the budget and paced by allocation.
//   Objects registered meanwhile get indices above the swept range (the table
//   grows by a quarter when none is free), and the compaction that ends the
//   collection moves those of the collected generations down beside the
//   survivors, so young ranges stay short and the table bounded; weak
//   references to dead objects are cleared when marking ends, so no script
//   reaches an object that a later step of the same sweep frees.
// - "GC Thread" touches only objects already out of the table, the hand-off
//   context and the returned lists; strings and array counts are released on
//   the main thread (GC_FlushDecRefList). The thread is stopped on every way
//   out of the process.
#pragma once

#include <cstdint>

#include "core/hash_map.h"
#include "core/object.h"

struct RValue;

// What the collector thread hands back to the main thread.
struct GCHandOff {
    RValue* cellsHead = nullptr; // returned member cells, linked through their first 8 bytes
    RValue* cellsTail = nullptr;
    int64_t cellCount = 0;
    RValue** release = nullptr; // values to release on the main thread
    uint8_t* releaseIsCell = nullptr;
    int32_t releaseCount = 0;
    int32_t releaseCapacity = 0;
    VVObjectBase** pendingArrays = nullptr; // array holders to delete in the next batch
    int32_t pendingCount = 0;
    int32_t pendingCapacity = 0;
};
// Queues a value for release on the main thread (collector thread).
void GCHandOff_AddRelease(GCHandOff* context, RValue* value, bool isCell);
void GCHandOff_AddPendingArray(GCHandOff* context, VVObjectBase* holder);

// Keeps the objects that the runtime itself holds alive.
class GCObjectContainer : public VVObjectBase {
public:
    GCObjectContainer();
    ~GCObjectContainer() override;
    void VisitReferences(GCVisitor& visitor) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override;

    PointerHashMap* kept;
};

// ---- generation records -----------------------------------------------------------------
// One generation's collector record (main thread). It owns its set of
// remembered holders (made on first use, capacity 16) and its list of extra
// roots.
// Invariants: an object is in the set exactly while it carries
// OBJFLAG_REMEMBERED and has this generation; [lowest, highest] covers the
// table indices of the generation's objects, (0x7FFFFFFF, -1) when it has none.
struct GCGeneration {
    GCGeneration() = default;
    ~GCGeneration();
    GCGeneration(const GCGeneration&) = delete;
    GCGeneration& operator=(const GCGeneration&) = delete;

    // Takes the object out of the remembered set; null does nothing. Neither
    // the set's size nor the object's flag changes.
    void RemoveRemembered(VVObjectBase* object);
    // Empties the remembered set (at its capacity) and the root list and
    // restores the statistics; the number, the root list's storage and the
    // traversal time stay. The caller keeps the objects' flags in step.
    void Reset();
    // Empties the root list; its storage stays.
    void ClearRoots();

    PointerHashMap* remembered = nullptr;
    VVObjectBase** roots = nullptr;
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t number = 0;
    int32_t lowest = 0x7FFFFFFF;
    int32_t highest = -1;
    int32_t lastStep = -1; // step counter at its last completed collection; -1 never
    int32_t refTouched = 0;
    int32_t refFreed = 0;
    int32_t touched = 0;
    int32_t freed = 0;
    float freedRatio = 4096.0f;
    int32_t refGeneration = 0;
    int64_t time = 0; // microseconds of the current or last collection, over its steps
};

// ---- per-generation statistics -------------------------------------------------------
struct GCGenerationStats {
    int32_t lowestIndex, highestIndex;
    int32_t lastStep;
    int32_t touched, freed;
    int32_t rememberedCount;
    int64_t timeMicroseconds;
};
GCGenerationStats GC_GetGenerationStats(int32_t generation);

// ---- entry points ----------------------------------------------------------------------
// Start-up: makes the global struct and the object container (generation 4 while
// loading) and puts the global struct in generation 4's remembered set.
void GC_Init();
// Per-frame step (-1: scheduler's choice) or a full collection of a generation.
void GC_Collect(int32_t generation);
// The scheduler: the generation to collect after a completed collection of
// `collected`, read from the five generation records (it ages the collected
// one's freed ratio and may move generation 3's reference point).
int32_t GC_ChooseNextGeneration(int32_t collected, GCGeneration* generations);
// Full collection that completes now (teardown, game change).
void GC_CollectAll();
// One step of one collection. Every stage of a collection (marking, sweeping,
// releasing, compaction) resumes where the previous step's budget ran out.
void GC_MarkAndSweep(int32_t generation, int32_t step, bool restart);
// Completes at once a collection that has begun to sweep (restart, teardown).
void GC_CompleteSweep();
// Drains the thread, forgets generations (remembered sets, ranges, stats).
void GC_ResetGenerations();
// Stops the thread, forgets the runtime's global objects.
void GC_Shutdown();
void GC_StartThread();
void GC_StopThread();
// Main thread: splices returned objects and cells, releases the hand-off values.
void GC_FlushDecRefList();

// A script's request: collect at the next safe point (full, restarting).
void GC_RequestCollect();
bool GC_CollectRequested();

// After a reference to target was stored into holder.
void GC_WriteBarrier(VVObjectBase* holder, VVObjectBase* target);
// The barrier for a value just stored into a heap cell of holder (arrays,
// structs, accessors; other kinds do nothing).
void GC_WriteBarrierValue(VVObjectBase* holder, const RValue* value);
// The barrier for many stores into one holder at once (a bulk copy, a
// restored record): the holder is remembered and, when marking has already
// traversed it, traversed again. Costs nothing per stored value.
void GC_WriteBarrierBulk(VVObjectBase* holder);
// After elements of an array moved within it without a store (a deletion,
// an insertion, an in-place reverse or shuffle): marking that traces the
// array in slices queues it again from the start.
void GC_NoteElementsMoved(VVObjectBase* holder);
// The object a value keeps alive (array holder, struct, accessor), or null.
VVObjectBase* GC_ValueTarget(const RValue* value);
// Start of a traversal: the generation and stamp tests, the mark bit, the
// touched count. False when the object is not to be traversed now.
bool GC_BeginTraverse(VVObjectBase* object, uint32_t* bitmap, int32_t bitmapWords);
void GC_MarkObject(VVObjectBase* object, bool force);
void RValue_GCMark(const RValue* value);
// RValue_GCMark of each of `count` values (an array's elements, in one pass).
void GC_MarkValues(const RValue* values, int32_t count);
// Shades the object a value refers to (an array's holder, a struct, an
// accessor); other kinds and null pointers do nothing.
void RValue_GCMarkReferent(const RValue* value);
void GC_NoteDroppedReference(VVObjectBase* object);
int32_t GC_NewObjectGeneration();
// 4 while the data file loads, 0 afterwards.
void GC_SetNewObjectGeneration(int32_t generation);
void GC_RemoveFromRememberedSets(VVObjectBase* object);
// Objects that weak references point at (the object keeps these in step with
// its weakRefs list; main thread).
void GC_NoteWeakTarget(VVObjectBase* object);
void GC_ForgetWeakTarget(VVObjectBase* object);
// Widens the generation's index range to the object's table index.
void GC_NoteRegistered(VVObjectBase* object);

// Root stack: names the object whose cell the array write path may replace
// with a new or copied array (not a root set). Pushed and popped only through
// GCRootScope, so a throw never leaves an entry behind.
void GC_PushRoot(VVObjectBase* object);
void GC_PopRoots(int32_t n);
void GC_PopRoot();
VVObjectBase* GC_RootTop();
int32_t GC_RootDepth();
// Drops the entries above a depth that GC_RootDepth answered earlier (never
// raises the depth). What a scope's destructor and a caught throw call.
void GC_RestoreRootDepth(int32_t depth);

class GCRootScope {
public:
    explicit GCRootScope(VVObjectBase* object) : m_depth(GC_RootDepth()) { GC_PushRoot(object); }
    ~GCRootScope() { GC_RestoreRootDepth(m_depth); }
    GCRootScope(const GCRootScope&) = delete;
    GCRootScope& operator=(const GCRootScope&) = delete;

private:
    int32_t m_depth;
};

// The one walk over an object's references (VVObjectBase::VisitReferences).
// Without a callback it marks (shades each child); with one it hands each
// child to the callback, which the checking mode and the tests use.
class GCVisitor {
public:
    using Callback = void (*)(void* context, VVObjectBase* child);
    GCVisitor() = default;
    GCVisitor(Callback callback, void* context) : m_callback(callback), m_context(context) {}
    void Object(VVObjectBase* child)
    {
        if (!child) return;
        if (m_callback) m_callback(m_context, child);
        else GC_MarkObject(child, false);
    }
    void Value(const RValue* value) { Object(GC_ValueTarget(value)); }
    void Values(const RValue* values, int32_t count);

private:
    Callback m_callback = nullptr;
    void* m_context = nullptr;
};

// ---- collector state read by other modules -----------------------------------------------
bool GC_IsEnabled();
int32_t GC_CollectorFrame();
int32_t GC_StepCounter();
int32_t GC_Phase();
// The stage of the collection in progress: GC_STAGE_IDLE when none.
enum GCStageId : int32_t { GC_STAGE_IDLE, GC_STAGE_MARK, GC_STAGE_SWEEP, GC_STAGE_FINISH, GC_STAGE_COMPACT };
GCStageId GC_Stage();
int32_t GC_CollectedGeneration(); // 5 when none
int32_t GC_LastCollected();
bool GC_CollectionCompleted();
// [first, end) of table indices being collected; first == end when idle.
void GC_SweepRange(int32_t* first, int32_t* end);
int32_t GC_DisposeSlotId();
// Per-frame automatic collection (gc_enable); -headless clears it.
void GC_SetAutomatic(bool on);
bool GC_IsAutomatic();
// Whether swept objects go to the collector thread (read at the end of marking).
void GC_SetMultithreaded(bool on);
bool GC_ThreadRunning();
// Batches the collector thread has finished, and the time of its last one (us).
uint32_t GC_ThreadBatchesDone();
int64_t GC_ThreadLastBatchTime();
// Bytes of the collector thread's queue that are mapped (it lives apart from
// the C heap; the memory report adds them).
int64_t GC_QueueMappedBytes();
void GC_SetTimeBudget(int64_t microseconds);

// The global struct and the object container.
VVObjectBase* GC_GlobalObject();
GCObjectContainer* GC_Container();
void GCObjectContainer_Keep(VVObjectBase* object);
// Lets go of a runtime-held object; the collector frees it once nothing else
// refers to it. Without a container only the instance step runs.
void GCObjectContainer_Remove(VVObjectBase* object);
// The container's removal on a set: removes the object (absent: nothing), then
// rebuilds the set smaller when fewer than a quarter of its slots are live.
void GCObjectContainer_RemoveFromSet(PointerHashMap& set, VVObjectBase* object);

// Checking mode for tests: before every sweep a full walk from the roots runs
// and any reachable object the sweep frees is counted as a fault; after every
// collection each holder of a younger object must be remembered (a fault too);
// and a store, while a sweep is in progress, of an object it will still free
// is a fault named at the store.
void GC_SetCheckMode(bool on);
int32_t GC_CheckFaults();
// Whether the object is a remembered holder (in its generation's list).
bool GC_IsRememberedHolder(const VVObjectBase* object);

// The keep-alive container's removal and shrink rule, the generation record
// helpers and the marking of a value's referent.
#include <gtest/gtest.h>

#include <vector>

#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/main_thread.h"
#include "support.h"

namespace {

// Distinct keys for sets that never look at the objects behind them.
alignas(64) char s_keyStore[2048 * 64];
// Slots lie 64 bytes apart, so i must stay within 0 to 2047. The result is an address to hash and
// compare and must never be dereferenced, since no object is built there.
VVObjectBase* Key(int i) { return reinterpret_cast<VVObjectBase*>(&s_keyStore[i * 64]); }

// Fixture for the tests that create real objects and run collections. Tests that only work on
// their own sets or generation records use plain TEST and need no running collector.
class GcContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::StartCheckedCollector();
    }
    void TearDown() override
    {
        // The marking test lowers the budget to 1, so it is put back here, even when an assertion
        // ended that test early.
        GC_SetTimeBudget(100);
        coretest::StopCheckedCollector();
    }
    // Stores the value as a member of the global object, which makes it reachable for collections
    // until Drop overwrites that member.
    static void Keep(const char* name, const RValue& v) { GC_GlobalObject()->AddRValue(name, &v); }
    // Overwrites the member with undefined, so the global object stops referring to the old value.
    // The value is only freed by a later collection or by its last release.
    static void Drop(const char* name)
    {
        RValue u{};
        u.kind = RV_UNDEFINED;
        GC_GlobalObject()->AddRValue(name, &u);
    }
};

// A set shrinks when four times its live count is below its capacity. The new capacity is the live
// count times 1.6666666, cut to an integer and raised to a power of two of at least 8. For 100
// live in 1024: 400 < 1024, 166 gives 256, and the threshold is 0.6 x 256 cut to 153. With 16 live
// in 64, 64 is not below 64 and nothing changes.
TEST(GcContainerShrink, CapacityAfterARemovalFollowsTheLiveCount)
{
    struct Row {
        int32_t capacity;
        int32_t countAfter; // live objects once the removal is done
        bool absent;        // the removed object was not in the set
        int32_t capacityAfter;
        int32_t thresholdAfter;
    };
    const Row rows[] = {
        {64, 15, false, 32, 19},     {64, 16, false, 64, 38},   {1024, 100, false, 256, 153},
        {1024, 255, false, 512, 307}, {1024, 256, false, 1024, 614},
        {32, 5, false, 8, 4},         {16, 3, false, 8, 4},       {8, 0, false, 8, 4},
        {8, 1, false, 8, 4},          {64, 15, true, 32, 19},     {8, 1, true, 8, 4},
        // 39 x 1.6666666 rounds up to 65 in single precision: 128, not 64.
        {256, 39, false, 128, 76},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.capacity << " holding " << r.countAfter << (r.absent ? " (absent)" : ""));
        PointerHashMap set(r.capacity);
        // A present victim needs one extra entry to end at countAfter; an absent one removes
        // nothing. The absent rows show that the shrink check runs even when the key was not
        // found.
        const int32_t inserted = r.countAfter + (r.absent ? 0 : 1);
        for (int i = 0; i < inserted; ++i) set.Insert(Key(i), Key(i));
        // Guards the row itself: had the insertions already grown the set, the shrink would start
        // from another capacity.
        ASSERT_EQ(set.Capacity(), r.capacity);
        // Key(countAfter) is the last one inserted, so keys 0 to countAfter - 1 must survive.
        // Key(2000) is beyond what any row inserts.
        GCObjectContainer_RemoveFromSet(set, r.absent ? Key(2000) : Key(r.countAfter));
        EXPECT_EQ(set.Used(), r.countAfter);
        EXPECT_EQ(set.Capacity(), r.capacityAfter);
        EXPECT_EQ(set.Mask(), r.capacityAfter - 1);
        EXPECT_EQ(set.GrowThreshold(), r.thresholdAfter);
        // A smaller mask changes where keys belong, so every survivor is looked up again to show
        // that it was moved and not lost.
        for (int i = 0; i < r.countAfter; ++i) {
            const VVObjectBase* const* v = set.Find(Key(i));
            ASSERT_NE(v, nullptr) << "key " << i;
            EXPECT_EQ(*v, Key(i));
        }
    }
}

TEST(GcContainerShrink, ShrunkSetGrowsAgainOnTheNextInsertion)
{
    PointerHashMap set(32);
    // Six entries, so that the removal leaves 5: 20 < 32 shrinks, and 5 x 1.6666666 cut to 8 gives
    // capacity 8. The set is then already over its threshold of 4.
    for (int i = 0; i < 6; ++i) set.Insert(Key(i), Key(i));
    GCObjectContainer_RemoveFromSet(set, Key(5));
    ASSERT_EQ(set.Capacity(), 8);
    set.Insert(Key(5), Key(5)); // 5 live > threshold 4: doubles first
    EXPECT_EQ(set.Capacity(), 16);
    EXPECT_EQ(set.Used(), 6);
}

TEST_F(GcContainerTest, RemovedObjectShrinksTheContainerAndIsCollectedOnceUnreferenced)
{
    PointerHashMap& set = *GC_Container()->kept;
    std::vector<VVObjectBase*> kept;
    std::vector<int32_t> indices;
    for (int i = 0; i < 40; ++i) {
        RValue s{};
        RValue_NewStruct(&s);
        // Neither the local value nor the vector of raw pointers is a root, so this entry alone
        // keeps the struct alive.
        GCObjectContainer_Keep(s.obj);
        kept.push_back(s.obj);
        // Saved now because a freed object can no longer be asked for its table index.
        indices.push_back(s.obj->tableIndex);
    }
    GC_Collect(4);
    for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(ObjectTable_At(indices[i]), kept[i]) << "held by the container";
    const int32_t grown = set.Capacity();
    ASSERT_GE(grown, 64);
    for (VVObjectBase* o : kept) {
        GCObjectContainer_Remove(o);
        EXPECT_EQ(set.Find(o), nullptr);
        // The shrink rule must hold after every single removal, not just at the end. Capacity 8 is
        // the exception because it is the floor: 1 live in 8 is under a quarter but stays.
        EXPECT_TRUE(4 * set.Used() >= set.Capacity() || set.Capacity() == 8)
            << set.Used() << " in " << set.Capacity();
    }
    EXPECT_LT(set.Capacity(), grown);
    GC_Collect(4);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(ObjectTable_At(indices[i]), nullptr) << "freed after removal";
}

TEST(GcGenerationRecord, ResetEmptiesTheSetsAtTheirSizeAndKeepsNumberAndTime)
{
    GCGeneration g;
    g.remembered = new PointerHashMap(16);
    // 150 entries stay under the threshold of 153 at capacity 256, while the 76 of capacity 128 is
    // exceeded. A reset that reallocated at the initial 16 would therefore show.
    for (int i = 0; i < 150; ++i) g.remembered->Insert(Key(i), Key(i));
    ASSERT_EQ(g.remembered->Capacity(), 256);
    g.roots = static_cast<VVObjectBase**>(MEM_ALLOC(sizeof(VVObjectBase*) * 4));
    g.rootCapacity = 4;
    g.rootCount = 3;
    g.number = 3;
    g.lowest = 10;
    g.highest = 500;
    g.lastStep = 7;
    g.refTouched = g.refFreed = g.touched = g.freed = 9;
    g.freedRatio = 0.5f;
    g.refGeneration = 2;
    g.time = 1234;
    // Remembered to prove that Reset keeps the same block of roots and does not allocate a new
    // one.
    VVObjectBase** storage = g.roots;

    g.Reset();
    EXPECT_EQ(g.remembered->Capacity(), 256);
    EXPECT_EQ(g.remembered->Used(), 0);
    EXPECT_EQ(g.remembered->Find(Key(1)), nullptr);
    EXPECT_EQ(g.rootCount, 0);
    EXPECT_EQ(g.roots, storage);
    EXPECT_EQ(g.rootCapacity, 4);
    // The two bounds now form an empty range: lowest is above every index and highest is below
    // every valid one.
    EXPECT_EQ(g.lowest, 0x7FFFFFFF);
    EXPECT_EQ(g.highest, -1);
    EXPECT_EQ(g.lastStep, -1);
    // Each counter was 9, so one left out of the reset would make the sum 9.
    EXPECT_EQ(g.refTouched + g.refFreed + g.touched + g.freed, 0);
    EXPECT_EQ(g.freedRatio, 4096.0f);
    EXPECT_EQ(g.refGeneration, 0);
    EXPECT_EQ(g.number, 3);
    EXPECT_EQ(g.time, 1234);
}

// The scheduler's rules in their order, one row each: few objects quickly
// collected go back to 0; survivors more than doubled since the reference
// point go up; below 3 the freed ratio decides (unknown goes up, freeing much
// less than before goes up, and it ages by 1.1 whenever it is read); 1 and 2
// go up when they took more than twice the time of the one below; a young
// collection of a large live set hands over to 2; nothing goes past 3.
TEST(GcScheduler, ChoosesTheNextGenerationFromTheCollectedOnesFigures)
{
    struct Row {
        const char* what;
        int32_t collected;
        int32_t touched, freed, refTouched, refFreed;
        float ratio;
        int64_t time, timeBelow;
        int32_t next;
        float ratioAfter;
    };
    // Survivors are touched minus freed. In the third row 600 is more than twice 300 - 50 = 250,
    // so generation 1 follows; in the fourth 500 - 400 = 100 is not. "freeing far less" compares
    // 100 / 1000 = 0.1 with a ratio of 1.0. That row leaves 900 survivors against a zero reference
    // and still reads the ratio, so a zero reference does not count as growth.
    const Row rows[] = {
        {"few, quickly", 1, 200, 0, 0, 0, 0.0f, 500, 0, 0, 0.0f},
        {"few, slowly", 1, 200, 0, 0, 0, 0.0f, 501, 0, 2, 0.0f},
        {"survivors more than doubled", 0, 600, 0, 300, 50, 4096.0f, 0, 0, 1, 4096.0f},
        {"freeing as before", 0, 500, 400, 300, 50, 1.0f, 0, 0, 0, 1.1f},
        {"ratio unknown", 1, 300, 300, 0, 0, 0.0f, 0, 0, 2, 0.0f},
        {"freeing far less", 0, 1000, 100, 0, 0, 1.0f, 0, 0, 1, 1.1f},
        {"slower than twice the one below", 2, 0, 0, 0, 0, 1.0f, 1200, 500, 3, 1.0f},
        {"twice the one below", 2, 0, 0, 0, 0, 1.0f, 1000, 500, 0, 1.0f},
        {"generation 3 grown", 3, 600, 0, 300, 50, 1.0f, 0, 0, 3, 1.0f},
        {"generation 3 otherwise", 3, 600, 500, 300, 50, 1.0f, 0, 0, 0, 1.0f},
        {"large young live set", 0, 70000, 1000, 0, 0, 0.01f, 0, 0, 2, 0.011f},
        {"large, freeing half", 0, 70000, 35000, 0, 0, 0.01f, 0, 0, 0, 0.011f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Fresh records for each row, because the choice writes to them: it ages the ratio and can
        // move generation 3's reference.
        GCGeneration gen[5];
        GCGeneration& G = gen[r.collected];
        G.touched = r.touched;
        G.freed = r.freed;
        G.refTouched = r.refTouched;
        G.refFreed = r.refFreed;
        G.freedRatio = r.ratio;
        G.time = r.time;
        // Generation 0 has no generation below it to compare times with.
        if (r.collected > 0) gen[r.collected - 1].time = r.timeBelow;
        // Read before the call, which may change it; in the row "generation 3 grown" it goes from
        // 300 to 600.
        const int32_t refTouched3 = gen[3].refTouched;
        EXPECT_EQ(GC_ChooseNextGeneration(r.collected, gen), r.next);
        EXPECT_FLOAT_EQ(G.freedRatio, r.ratioAfter);
        // Going past 3 moves generation 3's reference to its touched count.
        EXPECT_EQ(gen[3].refTouched, r.collected == 3 && r.next == 3 ? gen[3].touched : refTouched3);
    }
}

TEST(GcGenerationRecord, RemoveRememberedAndClearRootsTouchNothingElse)
{
    GCGeneration g;
    g.RemoveRemembered(Key(1)); // no set yet: nothing
    g.remembered = new PointerHashMap(16);
    for (int i = 0; i < 20; ++i) g.remembered->Insert(Key(i), Key(i));
    const int32_t capacity = g.remembered->Capacity();
    // Leaves one entry in a set of at least 32. The container's rule would shrink that to 8, so
    // the unchanged capacity below shows that this removal does not apply it.
    for (int i = 0; i < 19; ++i) g.RemoveRemembered(Key(i));
    // Null and a key that was never inserted must both be accepted and leave the remaining entry
    // alone.
    g.RemoveRemembered(nullptr);
    g.RemoveRemembered(Key(1000));
    EXPECT_EQ(g.remembered->Used(), 1);
    EXPECT_NE(g.remembered->Find(Key(19)), nullptr);
    EXPECT_EQ(g.remembered->Capacity(), capacity) << "not shrunk here";

    g.roots = static_cast<VVObjectBase**>(MEM_ALLOC(sizeof(VVObjectBase*) * 2));
    g.rootCapacity = 2;
    g.rootCount = 2;
    g.lowest = 5;
    g.time = 8;
    // Unlike Reset, this empties only the root list: the block, its capacity, the lowest index and
    // the time stay.
    g.ClearRoots();
    EXPECT_EQ(g.rootCount, 0);
    EXPECT_EQ(g.rootCapacity, 2);
    EXPECT_NE(g.roots, nullptr);
    EXPECT_EQ(g.lowest, 5);
    EXPECT_EQ(g.time, 8);
}

TEST_F(GcContainerTest, MarkReferentShadesOnlyWhatAReferenceKindPointsAt)
{
    // An old chain to mark, so that a collection of generation 2 spans frames.
    RValue head{};
    RValue_NewStruct(&head);
    Keep("chain", head);
    VVObjectBase* at = head.obj;
    for (int i = 0; i < 20000; ++i) {
        RValue next{};
        RValue_NewStruct(&next);
        at->AddRValue("next", &next);
        at = next.obj;
    }
    GC_Collect(2);
    // The array is made in generation 4, older than the collection that follows, so that marking
    // must skip it. The setting goes back to 0 at once so that the later probe and array are
    // young.
    GC_SetNewObjectGeneration(4);
    RValue oldArray{};
    RValue_NewArray(&oldArray, 1);
    GC_SetNewObjectGeneration(0);
    Keep("old", oldArray);
    GC_NoteDroppedReference(head.obj);
    // With this budget one step cannot mark 20000 links, so the collection stays in phase 1 and
    // the calls below run while marking is in progress.
    GC_SetTimeBudget(1);
    GC_Collect(-1);
    ASSERT_EQ(GC_Phase(), 1) << "the collection should need several frames";

    RValue probe{};
    RValue_NewStruct(&probe);
    Keep("probe", probe);
    VVObjectBase* target = probe.obj;
    // Checked after the store into the global object: the flag is still clear, so a later change
    // can only come from the marking calls.
    ASSERT_FALSE(target->flags & OBJFLAG_GRAY);
    // Payloads that point at the struct under kinds that hold no object.
    for (uint32_t kind : {RV_NUMBER, RV_STRING, RV_UNDEFINED, RV_INT64, RV_PTR}) {
        RValue v{};
        v.obj = target;
        v.kind = kind;
        RValue_GCMarkReferent(&v);
        EXPECT_FALSE(target->flags & OBJFLAG_GRAY) << "kind " << kind;
    }
    // Reference kinds with a null payload, and a null value pointer, must be ignored. There is no
    // flag to check; returning normally is the test.
    RValue nullArray{}, nullObject{};
    nullArray.kind = RV_ARRAY;
    nullObject.kind = RV_OBJECT;
    RValue_GCMarkReferent(&nullArray);
    RValue_GCMarkReferent(&nullObject);
    RValue_GCMarkReferent(nullptr);

    RValue arr{};
    RValue_NewArray(&arr, 1);
    Keep("arr", arr);
    // An array value points at a record, and the gray flag sits on the object that owns the
    // record, not on the record.
    VVObjectBase* owner = arr.arr->owner;
    ASSERT_FALSE(owner->flags & OBJFLAG_GRAY);
    // Only the copy gets the altered kind word, so arr can still be released normally at the end.
    RValue marked = arr;
    marked.kind = RV_ARRAY | 0x80000000u; // the high bits of the kind word are the holder's
    RValue_GCMarkReferent(&marked);
    EXPECT_TRUE(owner->flags & OBJFLAG_GRAY) << "the array's owning object";
    RValue_GCMarkReferent(&oldArray);
    EXPECT_FALSE(oldArray.arr->owner->flags & OBJFLAG_GRAY) << "older than the collected generation";

    RValue object{};
    object.obj = target;
    object.kind = RV_OBJECT;
    RValue_GCMarkReferent(&object);
    EXPECT_TRUE(target->flags & OBJFLAG_GRAY);

    // Bounds the stepping, so that a collection that never ends fails the phase check below and
    // does not hang the test.
    int guard = 0;
    while (GC_Phase() == 1 && guard++ < 100000) GC_Collect(-1);
    EXPECT_EQ(GC_Phase(), 0);
    for (const char* name : {"chain", "old", "probe", "arr"}) Drop(name);
    // The array locals hold references of their own besides the global members, so they are
    // released separately.
    RValue_FreeIfRef(&oldArray);
    RValue_FreeIfRef(&arr);
}

} // namespace

// The collector: reachability, the write barrier across generations,
// finalisers, safe points, promotion and a simulated frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "core/variable.h"
#include "platform/main_thread.h"
#include "platform/thread.h"
#include "gc_harness.h"
#include "support.h"

namespace {

class GcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::StartCheckedCollector();
        baseline = ObjectTable_LiveCount();
    }
    void TearDown() override
    {
        GC_StopThread();
        coretest::StopCheckedCollector();
        GC_SetTimeBudget(100);
        g_GameRunning = false;
    }
    // A global member that roots a value; undefined drops it again.
    void Keep(const char* name, const RValue& v) { GC_GlobalObject()->AddRValue(name, &v); }
    void Drop(const char* name)
    {
        RValue u{};
        u.kind = RV_UNDEFINED;
        GC_GlobalObject()->AddRValue(name, &u);
    }
    static RValue NewStruct()
    {
        RValue v{};
        RValue_NewStruct(&v);
        InitStructObject(v.obj);
        return v;
    }
    // A chain of `length` + 1 structs linked through "next", kept as global
    // `name`: its head goes to `head`, its tail is the answer.
    VVObjectBase* KeepChain(const char* name, int length, RValue& head)
    {
        head = NewStruct();
        Keep(name, head);
        VVObjectBase* at = head.obj;
        for (int i = 0; i < length; ++i) {
            RValue next = NewStruct();
            at->AddRValue("next", &next);
            at = next.obj;
        }
        return at;
    }
    // Idle frames, after which the pace left by earlier tests (their
    // allocation) has faded, so that a collection spreads over many steps;
    // none is in progress afterwards.
    static void LetThePaceFade()
    {
        for (int frame = 0; frame < 150; ++frame) GC_Collect(-1);
        for (int guard = 0; GC_Phase() != 0 && guard < 100000; ++guard) GC_Collect(-1);
    }
    // `count` structs that nothing holds.
    static void MakeGarbage(int count)
    {
        for (int i = 0; i < count; ++i) {
            RValue g{};
            RValue_NewStruct(&g);
        }
    }
    int32_t baseline = 0;
};

bool Alive(VVObjectBase* o, int32_t index) { return ObjectTable_At(index) == o && o->tableIndex == index; }

TEST_F(GcTest, UnreachableStructIsCollectedAndReachableOneIsNot)
{
    RValue kept = NewStruct(), lost = NewStruct();
    Keep("kept", kept);
    Keep("lost", lost);
    GC_Collect(0);
    ASSERT_TRUE(Alive(lost.obj, lost.obj->tableIndex));
    const int32_t lostIndex = lost.obj->tableIndex;
    Drop("lost");
    // Stored into the old global struct, it is remembered in its own generation;
    // the dropped reference steers the next frame's collection past that root.
    GC_Collect(-1);
    EXPECT_NE(ObjectTable_At(lostIndex), lost.obj);
    EXPECT_TRUE(Alive(kept.obj, kept.obj->tableIndex));
    Drop("kept");
}

TEST_F(GcTest, YoungObjectStoredOnlyInOldOneSurvivesYoungCollections)
{
    GC_SetNewObjectGeneration(4);
    RValue old = NewStruct();
    GC_SetNewObjectGeneration(0);
    Keep("old", old);
    ASSERT_EQ(old.obj->generation, 4);

    RValue young = NewStruct();
    ASSERT_EQ(young.obj->generation, 0);
    old.obj->AddRValue("child", &young);
    // The old holder is remembered in its own generation's list; the young
    // target is reached through it.
    EXPECT_TRUE(GC_IsRememberedHolder(old.obj));
    EXPECT_FALSE(young.obj->flags & OBJFLAG_REMEMBERED);
    EXPECT_GT(GC_GetGenerationStats(4).rememberedCount, 0);
    for (int32_t g : {0, 1, 2, 3}) {
        GC_Collect(g);
        EXPECT_TRUE(Alive(young.obj, young.obj->tableIndex)) << "generation " << g;
    }
    EXPECT_EQ(GC_CheckFaults(), 0);
    Drop("old");
}

TEST_F(GcTest, CheckingModeCatchesAStoreThatSkippedTheBarrier)
{
    // A bare old struct (no prototype): nothing else makes it a remembered holder.
    GC_SetNewObjectGeneration(4);
    RValue old{};
    RValue_NewStruct(&old);
    GC_SetNewObjectGeneration(0);
    Keep("old", old);
    RValue young = NewStruct();
    // The faulty store: a raw assignment, so no barrier ran.
    RValue* cell = old.obj->GetOrCreateSlot(Code_Variable_FindAlloc("unguarded"));
    RValue_Assign(cell, &young);
    GC_Collect(0);
    // The sweep freed a reachable object, and afterwards the holder is left
    // with a reference to a freed one: both are reported.
    EXPECT_EQ(GC_CheckFaults(), 2);
    RValue_SetUndefined(cell);
    GC_SetCheckMode(true); // the fault was the point: start counting afresh
    Drop("old");
}

TEST_F(GcTest, YoungArrayElementOfOldArraySurvives)
{
    GC_SetNewObjectGeneration(4);
    RValue arr{};
    RValue_NewArray(&arr, 1);
    GC_SetNewObjectGeneration(0);
    Keep("arr", arr);
    RValue young = NewStruct();
    Array_SetElement(&arr, &young, nullptr, 0);
    GC_Collect(0);
    EXPECT_TRUE(Alive(young.obj, young.obj->tableIndex));
    Drop("arr");
}

TEST_F(GcTest, GarbageArraysHoldingEachOtherAreFreedInOneSweep)
{
    // Whatever order the sweep meets them in, no release reaches a freed record.
    for (int i = 0; i < 50; ++i) {
        RValue outer{}, inner{};
        RValue_NewArray(&outer, 1);
        RValue_NewArray(&inner, 1);
        Array_SetElementInPlace(&outer, &inner, nullptr, 0);
        Array_SetElementInPlace(&inner, &outer, nullptr, 0);
        RValue_FreeIfRef(&outer);
        RValue_FreeIfRef(&inner);
    }
    const int32_t live = ObjectTable_LiveCount();
    GC_Collect(4);
    EXPECT_EQ(ObjectTable_LiveCount(), live - 100);
}

TEST_F(GcTest, ScriptRequestOnlyTakesEffectAtTheSafePoint)
{
    RValue s = NewStruct();
    const int32_t index = s.obj->tableIndex;
    // A "builtin" asks for a collection: nothing may be freed while it runs.
    GC_RequestCollect();
    EXPECT_TRUE(GC_CollectRequested());
    EXPECT_TRUE(Alive(s.obj, index));
    GC_SetAutomatic(false);
    GC_Collect(-1); // the frame's safe point honours the request even when not automatic
    GC_SetAutomatic(true);
    EXPECT_FALSE(GC_CollectRequested());
    EXPECT_NE(ObjectTable_At(index), s.obj);
}

int g_disposeCalls = 0;
bool g_disposeResurrects = false;
void CountingDispose(RValue&, CInstance* self, CInstance*, int, RValue*)
{
    ++g_disposeCalls;
    if (g_disposeResurrects) {
        RValue me{};
        me.kind = RV_OBJECT;
        me.obj = reinterpret_cast<VVObjectBase*>(self);
        GC_GlobalObject()->AddRValue("resurrected", &me);
    }
}

TEST_F(GcTest, DisposeRunsOnceAsFinaliserAndObjectIsFreedLater)
{
    struct Row {
        const char* member;
        bool gameRunning;
    };
    for (const Row& row : {Row{"dispose", false}, Row{"@@Dispose@@", true}}) {
        SCOPED_TRACE(row.member);
        g_GameRunning = row.gameRunning;
        g_disposeCalls = 0;
        g_disposeResurrects = false;
        RValue s = NewStruct();
        RValue fn{};
        VM_MakeNativeMethod(&fn, CountingDispose, "dispose");
        s.obj->AddRValue(row.member, &fn);
        const int32_t index = s.obj->tableIndex;
        const int32_t live = ObjectTable_LiveCount();
        GC_Collect(0);
        EXPECT_EQ(g_disposeCalls, 1);
        EXPECT_EQ(ObjectTable_LiveCount(), live) << "the collection that ran a finaliser frees nothing";
        EXPECT_TRUE(Alive(s.obj, index));
        GC_Collect(0);
        EXPECT_EQ(g_disposeCalls, 1);
        EXPECT_NE(ObjectTable_At(index), s.obj);
    }
}

TEST_F(GcTest, DisposeThatStoresSelfKeepsTheObjectValid)
{
    g_disposeCalls = 0;
    g_disposeResurrects = true;
    RValue s = NewStruct();
    s.obj->AddReal("hp", 7);
    RValue fn{};
    VM_MakeNativeMethod(&fn, CountingDispose, "dispose");
    s.obj->AddRValue("dispose", &fn);
    GC_Collect(0);
    GC_Collect(0);
    GC_Collect(0);
    EXPECT_EQ(g_disposeCalls, 1);
    RValue* back = GC_GlobalObject()->FindMemberByName("resurrected");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->obj, s.obj);
    EXPECT_TRUE(Alive(s.obj, s.obj->tableIndex));
    EXPECT_EQ(s.obj->FindMemberByName("hp")->val, 7.0);
    g_disposeResurrects = false;
    Drop("resurrected");
    // Reachable again, it was traversed: its finaliser may run once more.
    GC_Collect(-1);
    EXPECT_EQ(g_disposeCalls, 2);
}

void AllocateDuringSweep(RValue&, CInstance*, CInstance*, int, RValue*)
{
    int32_t first, end;
    GC_SweepRange(&first, &end);
    ASSERT_LT(first, end);
    for (int i = 0; i < 64; ++i) {
        RValue v{};
        RValue_NewStruct(&v);
        EXPECT_TRUE(v.obj->tableIndex < first || v.obj->tableIndex >= end) << v.obj->tableIndex;
    }
}

TEST_F(GcTest, RegistrationDuringACollectionStaysOutsideTheSweepRange)
{
    // Leave free entries inside the range so that a careless allocator would take them.
    for (int i = 0; i < 200; ++i) {
        RValue v{};
        RValue_NewStruct(&v);
    }
    RValue s = NewStruct();
    RValue fn{};
    VM_MakeNativeMethod(&fn, AllocateDuringSweep, "dispose");
    s.obj->AddRValue("dispose", &fn);
    GC_Collect(0);
}

TEST_F(GcTest, OnlyCollectionsOfGenerationTwoAndUpPromote)
{
    RValue s = NewStruct();
    Keep("s", s);
    GC_Collect(0);
    GC_Collect(1);
    EXPECT_EQ(s.obj->generation, 0);
    GC_Collect(2);
    EXPECT_EQ(s.obj->generation, 1);
    GC_Collect(4);
    EXPECT_EQ(s.obj->generation, 2);
    Drop("s");
}

TEST_F(GcTest, IncrementalMarkingResumesAndSparesObjectsMadeMeanwhile)
{
    // A long chain rooted in the global struct, promoted so that it is traced.
    RValue head{};
    VVObjectBase* at = KeepChain("chain", 20000, head);
    GC_SetTimeBudget(1);
    GC_Collect(-1);
    if (GC_Phase() == 1) {
        RValue fresh{};
        RValue_NewStruct(&fresh);
        const int32_t index = fresh.obj->tableIndex;
        int guard = 0;
        while (GC_Phase() == 1 && guard++ < 100000) GC_Collect(-1);
        EXPECT_EQ(GC_Phase(), 0);
        EXPECT_TRUE(Alive(fresh.obj, index)) << "made during marking, outside the sweep range";
    }
    EXPECT_TRUE(Alive(at, at->tableIndex));
    GC_SetTimeBudget(100);
    Drop("chain");
}

TEST_F(GcTest, CollectionSpreadOverFramesKeepsYoungObjectsStoredIntoPromotedOnes)
{
    // An old chain to mark (so that a young collection spans frames) and a
    // generation-0 holder that the collection of generation 2 promotes.
    RValue head{};
    KeepChain("chain", 20000, head);
    GC_Collect(2);
    ASSERT_EQ(head.obj->generation, 1);
    RValue holder = NewStruct();
    Keep("holder", holder);
    GC_Collect(0);
    // A dropped reference to a generation-1 object steers the next frame to generation 2.
    GC_NoteDroppedReference(head.obj);
    GC_SetTimeBudget(1);
    GC_Collect(-1);
    ASSERT_EQ(GC_Phase(), 1) << "the collection should need several frames";
    // Made between steps (outside the swept range) and stored into the holder
    // before the holder moves up a generation.
    RValue young = NewStruct();
    holder.obj->AddRValue("child", &young);
    int guard = 0;
    while (GC_Phase() == 1 && guard++ < 100000) GC_Collect(-1);
    ASSERT_EQ(GC_Phase(), 0);
    EXPECT_EQ(holder.obj->generation, 1);
    EXPECT_EQ(young.obj->generation, 0);
    GC_SetTimeBudget(100);
    GC_Collect(0);
    EXPECT_TRUE(Alive(young.obj, young.obj->tableIndex));
    EXPECT_EQ(GC_CheckFaults(), 0);
    Drop("holder");
    Drop("chain");
}

TEST_F(GcTest, ObjectsMadeDuringASpreadCollectionMoveDownAndTheTableStaysBounded)
{
    LetThePaceFade();
    RValue head{};
    KeepChain("chain", 20000, head);
    GC_Collect(2);
    for (int i = 0; i < 2000; ++i) {
        RValue g{};
        RValue_NewStruct(&g); // garbage inside the sweep range: room to move down into
    }
    const int32_t capacity = ObjectTable_Capacity();
    GC_NoteDroppedReference(head.obj);
    GC_SetTimeBudget(1);
    GC_Collect(-1);
    ASSERT_EQ(GC_Phase(), 1) << "the collection should need several frames";
    int32_t first = 0, end = 0;
    GC_SweepRange(&first, &end);
    // Garbage made between the steps of marking and sweeping (less than the
    // 2,000 holes) lies above the sweep range until compaction moves it down.
    int32_t made = 0, guard = 0;
    while (GC_Phase() == 1 && guard++ < 100000) {
        for (int i = 0; i < 50 && made < 1000 && GC_Stage() != GC_STAGE_COMPACT; ++i, ++made) {
            RValue g{};
            RValue_NewStruct(&g);
            EXPECT_GE(g.obj->tableIndex, end);
        }
        GC_Collect(-1);
    }
    ASSERT_EQ(GC_Phase(), 0);
    const GCGenerationStats young = GC_GetGenerationStats(0);
    EXPECT_LT(young.highestIndex, end) << "moved down beside the survivors, no gap left for young sweeps";
    EXPECT_EQ(young.highestIndex - young.lowestIndex + 1, made);
    EXPECT_LE(ObjectTable_Capacity(), capacity + capacity / 2 + 16) << "growth does not follow the sweep range";
    GC_SetTimeBudget(100);
    Drop("chain");
}

TEST_F(GcTest, TheTableShrinksWhenTheHeapFallsAndGrowsAgainSound)
{
    // A heap of 60,000 structs, then nearly all of it dropped: the full
    // collection's compaction leaves the table within twice what it holds.
    RValue head{};
    KeepChain("chain", 60000, head);
    GC_CollectAll();
    ASSERT_GE(ObjectTable_Capacity(), 60000);
    Drop("chain");
    GC_CollectAll();
    const int32_t live = ObjectTable_LiveCount();
    EXPECT_LE(ObjectTable_Capacity(), 2 * std::max(live, 4096)) << "the table keeps the old heap's size";
    // Entries past the new end read as free and empty, and the table grows
    // again from there without losing any object.
    VVObjectBase* tail = KeepChain("again", 30000, head);
    GC_CollectAll();
    EXPECT_TRUE(Alive(tail, tail->tableIndex));
    int32_t count = 0;
    for (VVObjectBase* o = head.obj; o; ++count) {
        ASSERT_TRUE(Alive(o, o->tableIndex));
        RValue* next = o->FindOwnMember(Code_Variable_FindAlloc("next"));
        o = next && RValue_Kind(next) == RV_OBJECT ? next->obj : nullptr;
    }
    EXPECT_EQ(count, 30001);
    EXPECT_EQ(GC_CheckFaults(), 0);
    Drop("again");
}

TEST_F(GcTest, AYoungHeapThatGrewAtOnceIsPromotedWhateverEarlierStatisticsSay)
{
    // Statistics of small young collections first (garbage only) ...
    for (int frame = 0; frame < 5; ++frame) {
        MakeGarbage(1000);
        GC_Collect(-1);
    }
    // ... then a large live heap appears at once, with garbage every frame:
    // it must move out of the young generation rather than be marked by
    // every young collection.
    RValue head{};
    VVObjectBase* tail = KeepChain("big", 70000, head);
    int frames = 0;
    std::vector<int32_t> collected;
    for (; tail->generation == 0 && frames < 400; ++frames) {
        MakeGarbage(1000);
        GC_Collect(-1);
        if (GC_CollectionCompleted()) collected.push_back(GC_LastCollected());
    }
    EXPECT_GE(tail->generation, 1) << "young collections kept marking the grown heap for " << frames << " frames";
    // Straight from the young collection that marked it to one that promotes.
    EXPECT_EQ(std::count(collected.begin(), collected.end(), 1), 0);
    EXPECT_GE(head.obj->generation, 1);
    EXPECT_EQ(GC_CheckFaults(), 0);
    Drop("big");
}

TEST_F(GcTest, AHeapBuiltWithinOneFrameIsMarkedOverTheFollowingFrames)
{
    // A steady program first: 1,000 objects a frame.
    for (int frame = 0; frame < 10; ++frame) {
        MakeGarbage(1000);
        GC_Collect(-1);
    }
    for (int guard = 0; GC_Phase() == 1 && guard < 1000; ++guard) GC_Collect(-1);
    // Then 200,000 live objects at once: the step after them pays for them
    // at the program's pace (and a share of the debt), not all at once ...
    RValue head{};
    VVObjectBase* tail = KeepChain("burst", 200000, head);
    GC_SetTimeBudget(1);
    MakeGarbage(1000);
    GC_Collect(-1);
    EXPECT_EQ(GC_Stage(), GC_STAGE_MARK) << "the first step marked the whole burst";
    // ... and the collection still ends within a few dozen frames.
    int frames = 1;
    for (; GC_Phase() == 1 && frames < 60; ++frames) {
        MakeGarbage(1000);
        GC_Collect(-1);
    }
    EXPECT_EQ(GC_Phase(), 0) << "still collecting after " << frames << " frames";
    EXPECT_TRUE(Alive(tail, tail->tableIndex));
    EXPECT_EQ(GC_CheckFaults(), 0);
    GC_SetTimeBudget(100);
    Drop("burst");
}

TEST_F(GcTest, AnOldObjectAboveAYoungCollectionKeepsTheTableFromShrinkingPastIt)
{
    // Young garbage, then an old object (as loading a data file makes them)
    // above it: the young collection frees and compacts everything below the
    // old object, which must keep its entry.
    for (int i = 0; i < 60000; ++i) {
        RValue g{};
        RValue_NewStruct(&g);
    }
    GC_SetNewObjectGeneration(4);
    RValue old = NewStruct();
    GC_SetNewObjectGeneration(0);
    Keep("old", old);
    const int32_t index = old.obj->tableIndex;
    GC_Collect(0);
    EXPECT_TRUE(Alive(old.obj, index)) << "the old object left the table";
    EXPECT_GT(ObjectTable_Capacity(), index);
    GC_CollectAll();
    EXPECT_TRUE(Alive(old.obj, old.obj->tableIndex));
    EXPECT_EQ(GC_CheckFaults(), 0);
    Drop("old");
}

TEST_F(GcTest, LargeArrayElementsSurviveAMarkingSpreadOverFrames)
{
    RValue arr{};
    RValue_NewArray(&arr, 20000);
    std::vector<VVObjectBase*> elements;
    for (int i = 0; i < 20000; ++i) {
        RValue s = NewStruct();
        Array_SetElementInPlace(&arr, &s, nullptr, i);
        elements.push_back(s.obj);
    }
    Keep("big", arr);
    GC_Collect(2);
    GC_NoteDroppedReference(arr.arr->owner); // steers the next frame to generation 2
    GC_SetTimeBudget(1);
    GC_Collect(-1);
    ASSERT_EQ(GC_Phase(), 1) << "the collection should need several frames";
    // Stored between steps, over an element whose entry may still be pending.
    RValue fresh = NewStruct();
    Array_SetElement(&arr, &fresh, nullptr, 0);
    int guard = 0;
    while (GC_Phase() == 1 && guard++ < 100000) GC_Collect(-1);
    ASSERT_EQ(GC_Phase(), 0);
    EXPECT_TRUE(Alive(fresh.obj, fresh.obj->tableIndex));
    for (size_t i = 1; i < elements.size(); ++i)
        ASSERT_TRUE(Alive(elements[i], elements[i]->tableIndex)) << "element " << i;
    EXPECT_EQ(GC_CheckFaults(), 0);
    GC_SetTimeBudget(100);
    Drop("big");
}

TEST_F(GcTest, ALongRememberedArrayIsCheckedOverAllItsSlices)
{
    // An old array of 10,000 elements (three slices): an old struct in its
    // first slice, young ones in the other two, the last one heading a long
    // young chain so that young collections need many steps.
    RValue arr{};
    GC_SetNewObjectGeneration(4);
    RValue_NewArray(&arr, 10000);
    RValue old = NewStruct();
    GC_SetNewObjectGeneration(0);
    Keep("old", arr);
    Array_SetElement(&arr, &old, nullptr, 0);
    RValue middle = NewStruct(), last = NewStruct();
    Array_SetElement(&arr, &middle, nullptr, 5000);
    Array_SetElement(&arr, &last, nullptr, 9999);
    VVObjectBase* at = last.obj;
    for (int i = 0; i < 50000; ++i) {
        RValue next = NewStruct();
        at->AddRValue("next", &next);
        at = next.obj;
    }
    VVObjectBase* holder = arr.arr->owner;
    ASSERT_TRUE(GC_IsRememberedHolder(holder));
    GC_Collect(0); // what was just made is paid for: the next ones pace slowly
    const auto youngCollection = [](const std::function<void()>& meanwhile) {
        GC_SetTimeBudget(1);
        GC_MarkAndSweep(0, GC_StepCounter(), false);
        EXPECT_EQ(GC_Phase(), 1) << "the collection should need several steps";
        meanwhile();
        for (int guard = 0; GC_Phase() == 1 && guard < 100000; ++guard) GC_Collect(-1);
        GC_SetTimeBudget(100);
    };
    // The first slice holds nothing younger than the array; a store while
    // its slices are checked keeps it remembered as well.
    RValue stored = NewStruct();
    youngCollection([&] { Array_SetElement(&arr, &stored, nullptr, 100); });
    EXPECT_TRUE(GC_IsRememberedHolder(holder)) << "forgotten after a slice that held nothing younger";
    // Reached only through the remembered root in the next young collection.
    youngCollection([] {});
    for (VVObjectBase* o : {middle.obj, last.obj, at, stored.obj}) EXPECT_TRUE(Alive(o, o->tableIndex));
    // Once it holds nothing younger, a young collection forgets it.
    RValue zero{};
    RValue_InitReal(&zero, 0);
    for (int32_t i : {100, 5000, 9999}) Array_SetElement(&arr, &zero, nullptr, i);
    youngCollection([] {});
    EXPECT_FALSE(GC_IsRememberedHolder(holder));
    EXPECT_EQ(GC_CheckFaults(), 0);
    Drop("old");
}

TEST_F(GcTest, AStoreBetweenTheSlicesOfARememberedArrayKeepsItRemembered)
{
    // An old array of 40,000 old structs (ten slices, each over several
    // 1 us steps) that is remembered but holds nothing younger any more.
    constexpr int32_t kLength = 40000;
    RValue arr{}, old{};
    GC_SetNewObjectGeneration(4);
    RValue_NewArray(&arr, kLength);
    for (int32_t i = 0; i < kLength; ++i) {
        old = NewStruct();
        Array_SetElementInPlace(&arr, &old, nullptr, i);
    }
    GC_SetNewObjectGeneration(0);
    Keep("old", arr);
    struct AtEnd {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } dropAtEnd{[this] { Drop("old"); }}; // also when an assertion ends the test
    VVObjectBase* holder = arr.arr->owner;
    const auto rememberAgain = [&] {
        RValue young = NewStruct();
        Array_SetElement(&arr, &young, nullptr, kLength - 1);
        Array_SetElement(&arr, &old, nullptr, kLength - 1);
    };
    rememberAgain();
    GC_Collect(0); // what was just made is paid for: the next ones pace slowly
    LetThePaceFade();
    rememberAgain();
    // A young collection over it, storing a young struct below the slice
    // cursor at step `storeAt`; answers the marking's steps and the struct.
    const auto collect = [&](int storeAt, VVObjectBase** stored) {
        EXPECT_EQ(GC_Phase(), 0);
        GC_SetTimeBudget(1);
        GC_MarkAndSweep(0, GC_StepCounter(), false);
        int steps = 1;
        for (; GC_Phase() == 1 && GC_Stage() == GC_STAGE_MARK; ++steps) {
            if (steps == storeAt) {
                RValue young = NewStruct();
                Array_SetElement(&arr, &young, nullptr, 0);
                *stored = young.obj;
            }
            GC_Collect(-1);
        }
        for (int guard = 0; GC_Phase() == 1 && guard < 100000; ++guard) GC_Collect(-1);
        GC_SetTimeBudget(100);
        return steps;
    };
    VVObjectBase* stored = nullptr;
    const int steps = collect(-1, &stored);
    ASSERT_GE(steps, 4) << "marking should take several steps";
    EXPECT_FALSE(GC_IsRememberedHolder(holder)) << "it held nothing younger";
    // Stored while the middle slice is checked: the later slices' windows
    // see only old structs, the barrier keeps the array remembered.
    rememberAgain();
    collect(steps / 2, &stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(GC_IsRememberedHolder(holder));
    collect(-1, &stored);
    EXPECT_TRUE(Alive(stored, stored->tableIndex));
    EXPECT_EQ(GC_CheckFaults(), 0);
}

TEST_F(GcTest, CollectionThatCoversADroppedReferenceClearsTheHint)
{
    GC_ResetGenerations(); // earlier tests' statistics must not choose the next generation
    GC_SetNewObjectGeneration(3);
    RValue old = NewStruct();
    GC_SetNewObjectGeneration(0);
    Keep("old", old);
    Drop("old"); // hints a collection of generation 3
    GC_Collect(4);
    GC_Collect(-1);
    for (int guard = 0; GC_Phase() == 1 && guard < 100000; ++guard) GC_Collect(-1); // however many steps it takes
    EXPECT_LT(GC_LastCollected(), 3) << "a stale hint started a needless old collection";
}

TEST_F(GcTest, WeakReferenceToCollectedStructIsCleared)
{
    RValue lost = NewStruct();
    CWeakRef* weak = WeakRef_Create(lost.obj);
    GC_GlobalObject()->AddObject("weak", weak);
    GC_Collect(0);
    EXPECT_EQ(weak->target, nullptr);
    EXPECT_EQ(GC_GlobalObject()->FindMemberByName("weak")->obj, weak) << "the weak reference itself stays";
    Drop("weak");
}

// Builds per frame `count` structs and arrays in pairs that point at each other, and drops them.
void BuildGarbage(int count)
{
    for (int i = 0; i < count / 2; ++i) {
        RValue s{};
        RValue_NewStruct(&s);
        RValue a{};
        RValue_NewArray(&a, 2);
        s.obj->AddRValue("items", &a);
        Array_SetElement(&a, &s, nullptr, 0);
        RValue n{};
        RValue_InitReal(&n, i);
        Array_SetElement(&a, &n, nullptr, 1);
        RValue_FreeIfRef(&a);
    }
}

TEST_F(GcTest, FrameLoopReturnsToBaselineWithAndWithoutTheThread)
{
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "thread on" : "thread off");
        GC_SetMultithreaded(threaded);
        if (threaded) GC_StartThread();
        const uint32_t batches = GC_ThreadBatchesDone();
        GC_CollectAll();
        RValue kept = NewStruct();
        Keep("survivor", kept);
        const int32_t base = ObjectTable_LiveCount();
        for (int frame = 0; frame < 5; ++frame) {
            BuildGarbage(100000);
            GC_Collect(-1);
        }
        // Later frames, a millisecond apart, let the thread finish its batches.
        for (int frame = 0; frame < 5000 && ObjectTable_LiveCount() != base; ++frame) {
            Thread::Sleep(1);
            GC_Collect(-1);
        }
        EXPECT_EQ(ObjectTable_LiveCount(), base);
        EXPECT_TRUE(Alive(kept.obj, kept.obj->tableIndex));
        if (threaded) {
            EXPECT_GT(GC_ThreadBatchesDone(), batches) << "the sweeps went to the thread";
        }
        Drop("survivor");
        GC_StopThread();
        GC_SetMultithreaded(false);
    }
}

} // namespace

namespace {

TEST_F(GcTest, ExceptionStructCarriesTheReportAndSurvivesCollections)
{
    const char* frames[] = {"hvl_Script_inner (line 3)", "hvl_Script_outer (line 9)"};
    RValue e{};
    Exception_MakeStruct(&e, "boom", "long boom", "hvl_Script_inner", 3, frames, 2);
    GC_Collect(4);
    ASSERT_TRUE(Exception_IsStruct(&e));
    EXPECT_STREQ(RValue_GetText(e.obj->FindMemberByName("message")), "boom");
    EXPECT_STREQ(RValue_GetText(e.obj->FindMemberByName("longMessage")), "long boom");
    EXPECT_STREQ(RValue_GetText(e.obj->FindMemberByName("script")), "hvl_Script_inner");
    EXPECT_EQ(e.obj->FindMemberByName("line")->val, 3.0);
    RValue* trace = e.obj->FindMemberByName("stacktrace");
    ASSERT_EQ(RValue_Kind(trace), RV_ARRAY);
    ASSERT_EQ(trace->arr->length, 2);
    EXPECT_STREQ(RValue_GetText(&trace->arr->items[0]), frames[0]);
    EXPECT_STREQ(RValue_GetText(&trace->arr->items[1]), frames[1]);
    const int32_t index = e.obj->tableIndex;
    Exception_ReleaseStruct(&e);
    GC_Collect(4);
    EXPECT_NE(ObjectTable_At(index), e.obj);
}

TEST_F(GcTest, RuntimeErrorsThrowTheExceptionStruct)
{
    VVObjectBase* thrown = nullptr;
    try {
        Runtime_ReportError("bad thing %d", 42);
    } catch (const VVHVLException& e) {
        ASSERT_TRUE(Exception_IsStruct(&e.Value()));
        thrown = e.Value().obj;
        GC_Collect(4); // only the C++ exception holds it
        EXPECT_EQ(ObjectTable_At(thrown->tableIndex), thrown);
        EXPECT_STREQ(RValue_GetText(thrown->FindMemberByName("message")), "bad thing 42");
        EXPECT_STREQ(e.Message(), "bad thing 42");
    }
    ASSERT_NE(thrown, nullptr);
    const int32_t index = thrown->tableIndex;
    GC_Collect(4);
    EXPECT_NE(ObjectTable_At(index), thrown) << "released with the last copy of the exception";
}

} // namespace

namespace {

// Garbage interleaved with survivors, swept by the thread over many short
// steps: the runs of garbage leave the table in blocks, and every step may end
// inside one. Afterwards each occupied entry names its object, the live count
// matches the occupied entries, and the survivors are where they say.
TEST_F(GcTest, ThreadedSweepOfInterleavedGarbageLeavesTheTableConsistent)
{
    GC_SetCheckMode(false); // checking mode takes the slow path of the sweep
    GC_SetMultithreaded(true);
    GC_StartThread();
    NewStruct(); // the shared prototypes are made with the first struct
    GC_CollectAll();
    const int32_t base = ObjectTable_LiveCount();
    std::vector<VVObjectBase*> kept;
    {
        RValue arr{};
        RValue_NewArray(&arr, 0);
        for (int i = 0; i < 30000; ++i) {
            RValue s = NewStruct();
            // Runs of 1, 2 and 3 garbage entries between survivors.
            if (i % 7 == 0 || i % 7 == 2 || i % 7 == 5) {
                Array_SetElementInPlace(&arr, &s, nullptr, static_cast<int32_t>(kept.size()));
                kept.push_back(s.obj);
            }
        }
        Keep("mixed", arr);
        RValue_FreeIfRef(&arr);
    }
    const int32_t expected = base + static_cast<int32_t>(kept.size()) + 1; // and the array's holder
    GC_SetTimeBudget(1);
    for (int frame = 0; frame < 20000 && (ObjectTable_LiveCount() != expected || GC_Phase() != 0); ++frame) {
        if (frame % 16 == 0) Thread::Sleep(1);
        GC_Collect(-1);
    }
    GC_SetTimeBudget(100);
    ASSERT_EQ(ObjectTable_LiveCount(), expected);
    int32_t occupied = 0;
    for (int32_t i = 0; i < ObjectTable_Capacity(); ++i) {
        VVObjectBase* o = ObjectTable_At(i);
        if (!o) continue;
        ++occupied;
        ASSERT_EQ(o->tableIndex, i);
    }
    EXPECT_EQ(occupied, expected);
    for (VVObjectBase* o : kept) ASSERT_TRUE(Alive(o, o->tableIndex));
    Drop("mixed");
    GC_CollectAll();
    EXPECT_EQ(ObjectTable_LiveCount(), base);
}

// Garbage whose first member (kept in the object's record) holds text or an
// array, freed by the thread: recycled structs, array holders and methods
// (deleted at once, so their values are released before the hand-over).
// Survivors keep theirs; the sanitizer sees any release missed or made twice.
TEST_F(GcTest, ThreadedFreeReleasesInlineTextAndArrays)
{
    GC_SetCheckMode(false);
    GC_SetMultithreaded(true);
    GC_StartThread();
    NewStruct();
    GC_CollectAll();
    const int32_t base = ObjectTable_LiveCount();
    RValue keeper = NewStruct();
    Keep("inline_keeper", keeper);
    std::vector<VVObjectBase*> kept;
    for (int frame = 0; frame < 40; ++frame) {
        for (int i = 0; i < 500; ++i) {
            RValue s = NewStruct();
            RValue items{};
            RValue_NewArray(&items, 2);
            switch (i % 4) {
            case 0: s.obj->AddString("text", "freed by the thread"); break;
            case 1: s.obj->AddRValue("items", &items); break;
            case 2: {
                RValue m{};
                VM_MakeNativeMethod(&m, nullptr, "m");
                m.obj->AddString("text", "held by a method");
                s.obj->AddRValue("method", &m);
                break;
            }
            default: {
                RValue holder{};
                RValue_NewArray(&holder, 1);
                holder.arr->owner->AddString("text", "held by an array holder");
                s.obj->AddRValue("holder", &holder);
                RValue_FreeIfRef(&holder);
                break;
            }
            }
            RValue_FreeIfRef(&items);
            if (i % 50 < 4) {
                keeper.obj->AddRValue(("k" + std::to_string(kept.size())).c_str(), &s);
                kept.push_back(s.obj);
            }
        }
        GC_Collect(-1);
    }
    GC_CollectAll();
    GC_FlushDecRefList();
    for (VVObjectBase* o : kept) {
        ASSERT_TRUE(Alive(o, o->tableIndex));
        ASSERT_EQ(o->MemberCount(), 1);
        RValue* text = o->FindMemberByName("text");
        if (RValue* m = o->FindMemberByName("method")) text = m->obj->FindMemberByName("text");
        if (RValue* h = o->FindMemberByName("holder")) text = h->arr->owner->FindMemberByName("text");
        if (RValue* items = o->FindMemberByName("items")) {
            EXPECT_EQ(items->arr->length, 2);
            continue;
        }
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(RValue_GetText(text)).find(" by "), std::string::npos);
    }
    Drop("inline_keeper");
    GC_CollectAll();
    GC_FlushDecRefList();
    EXPECT_EQ(ObjectTable_LiveCount(), base);
}

// A sweep handed to the thread over many short steps while the program frees
// marked objects of its range directly between the steps (as a destroyed
// instance leaves its entry), before and behind the cursor: the emptied
// entries never make the sweep hand over more than the room it made, and the
// passed survivors freed meanwhile do not make it stop before the garbage
// ahead. The dead objects, of both hand-over paths (plain structs untouched,
// methods released first), outnumber what the queue maps at a time; each is
// freed once, by this collection, and every survivor keeps its tag.
TEST_F(GcTest, ThreadedSweepWithEntriesFreedBetweenItsStepsHandsOverEachDeadObjectOnce)
{
    GC_SetCheckMode(false); // checking mode takes the slow path of the sweep
    LetThePaceFade();
    GC_SetMultithreaded(true);
    GC_StartThread();
    NewStruct();
    GC_CollectAll();
    const int32_t base = ObjectTable_LiveCount();
    // Fewer than a young collection promotes, all reachable at first.
    constexpr int kObjects = 60000;
    RValue kept{}, doomed{}, dead{};
    RValue_NewArray(&kept, 0);
    RValue_NewArray(&doomed, 0);
    RValue_NewArray(&dead, 0);
    std::vector<VVObjectBase*> doomedObjects;
    int32_t keptCount = 0, deadCount = 0;
    for (int i = 0; i < kObjects; ++i) {
        RValue v{};
        if (i % 6 == 0) {
            v = gctest::Tagged(i);
            Array_SetElementInPlace(&kept, &v, nullptr, keptCount++);
        } else if (i % 6 == 3) {
            v = NewStruct();
            Array_SetElementInPlace(&doomed, &v, nullptr, static_cast<int32_t>(doomedObjects.size()));
            doomedObjects.push_back(v.obj);
        } else {
            if (i % 6 == 1) VM_MakeNativeMethod(&v, nullptr, "m");
            else v = NewStruct();
            Array_SetElementInPlace(&dead, &v, nullptr, deadCount++);
        }
    }
    Keep("queue_kept", kept);
    Keep("queue_doomed", doomed);
    Keep("queue_dead", dead);
    for (RValue* a : {&kept, &doomed, &dead}) RValue_FreeIfRef(a);
    // A full young collection first, so that the next one starts with no
    // growth to pace and spreads its sweep over many steps.
    GC_Collect(0);
    Drop("queue_dead");
    ASSERT_TRUE(gctest::StepTo(0, GC_STAGE_SWEEP));
    RValue* held = gctest::Rooted("queue_doomed");
    RValue none{};
    none.kind = RV_UNDEFINED;
    size_t next = 0;
    auto destroyNext = [&] {
        Array_SetElementInPlace(held, &none, nullptr, static_cast<int32_t>(next));
        VVObjectBase::Destroy(doomedObjects[next++]);
    };
    int sweepSteps = 0;
    for (; GC_Phase() == 1 && GC_Stage() == GC_STAGE_SWEEP; ++sweepSteps) {
        for (int k = 0; k < 400 && next < doomedObjects.size(); ++k) destroyNext();
        GC_Collect(-1);
    }
    gctest::StepToEnd();
    EXPECT_GE(sweepSteps, 2); // objects were freed between two steps of the sweep
    while (next < doomedObjects.size()) destroyNext();
    EXPECT_EQ(ObjectTable_LiveCount(), base + keptCount + 2); // and the two arrays' holders
    const RValue* survivors = gctest::Rooted("queue_kept");
    for (int32_t k = 0; k < keptCount; ++k) ASSERT_TRUE(gctest::HasTag(&survivors->arr->items[k], 6.0 * k));
    Drop("queue_kept");
    Drop("queue_doomed");
    GC_CollectAll();
    GC_FlushDecRefList();
    EXPECT_EQ(ObjectTable_LiveCount(), base);
}

} // namespace

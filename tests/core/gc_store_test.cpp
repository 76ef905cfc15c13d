// Stores made while a collection is in progress, in every stage, between
// holders and targets of every generation and promotion state; the causes of
// reachable objects freed in the past; and the core's store paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/array.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/ibuffer.h"
#include "world/instance.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_frame.h"
#include "core/value.h"
#include "core/variable.h"
#include "gc_harness.h"
#include "support.h"

namespace {

using namespace gctest;

class GcStoreTest : public ::testing::Test {
protected:
    void SetUp() override { coretest::StartCheckedCollector(); }
    void TearDown() override
    {
        StepToEnd();
        coretest::StopCheckedCollector();
        GC_SetTimeBudget(100);
    }
};

constexpr int kNew = 5; // made while the collection is in progress

// Work for every stage of a collection of generation 2 and up: a long rooted
// chain to mark, and garbage arrays of generation 1 to sweep and free (out of
// reach of the collection of generation 0 that settles the allocation rate).
void RootChainAndGarbage()
{
    RootChain("chain", 20000);
    GenerationScope scope(1);
    for (int i = 0; i < 20000; ++i) {
        RValue a{};
        RValue_NewArray(&a, 1);
        RValue_FreeIfRef(&a);
    }
}

const char* StageName(GCStageId s)
{
    switch (s) {
    case GC_STAGE_MARK: return "mark";
    case GC_STAGE_SWEEP: return "sweep";
    case GC_STAGE_FINISH: return "finish";
    case GC_STAGE_COMPACT: return "compact";
    default: return "idle";
    }
}

// Every holder generation (0 to 4, or made during the collection) against
// every target generation, stored in one stage of a collection of generation
// g that spreads over frames; then collections of every generation. The
// targets are moved: the only other reference, held by a rooted source, is
// dropped in the same step.
TEST_F(GcStoreTest, StoresInEveryStageKeepTheTargetAlive)
{
    struct Pair {
        int holderGen, targetGen;
        std::string holderName;
    };
    for (int g : {2, 3, 4}) {
        for (GCStageId stage : {GC_STAGE_MARK, GC_STAGE_SWEEP, GC_STAGE_FINISH, GC_STAGE_COMPACT}) {
            for (bool pairsFirst : {true, false}) {
                SCOPED_TRACE(std::string("collection of generation ") + std::to_string(g) + ", " +
                             StageName(stage) + (pairsFirst ? ", pairs below the chain" : ", pairs above the chain"));
                std::vector<Pair> pairs;
                RValue source = StructOf(4);
                Root("source", source);
                auto makePairs = [&] {
                    for (int h = 0; h <= kNew; ++h) {
                        for (int t = 0; t <= kNew; ++t) {
                            Pair p{h, t, "holder_" + std::to_string(pairs.size())};
                            if (h < kNew) Root(p.holderName.c_str(), StructOf(h));
                            if (t < kNew) {
                                GenerationScope scope(t);
                                RValue target = Tagged(static_cast<double>(pairs.size()));
                                source.obj->AddRValue(("t" + std::to_string(pairs.size())).c_str(), &target);
                            }
                            pairs.push_back(p);
                        }
                    }
                };
                auto makeLoad = [&] { RootChainAndGarbage(); };
                if (pairsFirst) {
                    makePairs();
                    makeLoad();
                } else {
                    makeLoad();
                    makePairs();
                }
                GC_Collect(0); // settles the allocation rate that paces the steps
                ASSERT_TRUE(StepTo(g, stage)) << "the collection did not reach the stage";
                for (size_t i = 0; i < pairs.size(); ++i) {
                    const Pair& p = pairs[i];
                    if (p.holderGen == kNew) {
                        RValue h{};
                        RValue_NewStruct(&h);
                        Root(p.holderName.c_str(), h);
                    }
                    const std::string t = "t" + std::to_string(i);
                    RValue target{};
                    if (p.targetGen == kNew) target = Tagged(static_cast<double>(i));
                    else target = *source.obj->FindMemberByName(t.c_str());
                    Rooted(p.holderName.c_str())->obj->AddRValue("child", &target);
                    RValue u{};
                    u.kind = RV_UNDEFINED;
                    if (p.targetGen != kNew) source.obj->AddRValue(t.c_str(), &u);
                }
                StepToEnd();
                for (int after = 0; after <= 4; ++after) {
                    GC_Collect(after);
                    for (size_t i = 0; i < pairs.size(); ++i) {
                        const Pair& p = pairs[i];
                        RValue* child = Rooted(p.holderName.c_str())->obj->FindMemberByName("child");
                        ASSERT_TRUE(HasTag(child, static_cast<double>(i)))
                            << "holder generation " << p.holderGen << ", target generation " << p.targetGen
                            << ", then a collection of generation " << after;
                    }
                    ASSERT_EQ(GC_CheckFaults(), 0) << "after a collection of generation " << after;
                }
                for (const Pair& p : pairs) Unroot(p.holderName.c_str());
                Unroot("source");
                Unroot("chain");
                GC_CollectAll();
            }
        }
    }
}

// A holder whose promotion is pending (inside the swept range of a collection
// of generation 3) is given a target made during that collection: after
// promotion the holder is older than the target, and young collections must
// still reach it.
TEST_F(GcStoreTest, HolderPromotedPastATargetMadeDuringTheCollection)
{
    RValue holder = StructOf(1);
    Root("holder", holder);
    {
        GenerationScope scope(1);
        for (int i = 0; i < 200000; ++i) {
            RValue garbage{};
            RValue_NewStruct(&garbage);
        }
    }
    GC_Collect(0);
    GC_Collect(0);
    ASSERT_TRUE(StepTo(3, GC_STAGE_SWEEP));
    RValue made = Tagged(1);
    holder.obj->AddRValue("a", &made);
    StepToEnd();
    ASSERT_EQ(holder.obj->generation, 2);
    ASSERT_EQ(made.obj->generation, 0);
    GC_Collect(1);
    EXPECT_TRUE(HasTag(holder.obj->FindMemberByName("a"), 1));
    GC_Collect(0);
    EXPECT_TRUE(HasTag(holder.obj->FindMemberByName("a"), 1));
    Unroot("holder");
}

// A young target whose promotion is still pending is stored into an old
// holder late in the collection (release and compaction stages): once
// promoted it is still younger than the holder.
TEST_F(GcStoreTest, TargetPromotedLateStaysReachableFromAnOldHolder)
{
    for (GCStageId stage : {GC_STAGE_FINISH, GC_STAGE_COMPACT}) {
        SCOPED_TRACE(StageName(stage));
        RValue old = StructOf(4);
        Root("old", old);
        RValue source = StructOf(4);
        Root("source", source);
        RValue target = Tagged(2);
        source.obj->AddRValue("t", &target);
        RootChainAndGarbage();
        GC_Collect(0);
        ASSERT_TRUE(StepTo(3, stage));
        old.obj->AddRValue("t", &target);
        Unroot("source");
        StepToEnd();
        EXPECT_EQ(target.obj->generation, 1);
        GC_Collect(1);
        GC_Collect(0);
        EXPECT_TRUE(HasTag(old.obj->FindMemberByName("t"), 2));
        Unroot("old");
        Unroot("chain");
        GC_CollectAll();
    }
}

// A holder that no longer holds anything younger leaves its list when it is
// traced as a root; one given a younger object meanwhile stays.
TEST_F(GcStoreTest, RemembersHoldersOnlyWhileTheyHoldSomethingYounger)
{
    // Bare old objects: no prototype of a younger generation keeps them listed.
    RValue old{}, arr{};
    {
        GenerationScope scope(4);
        RValue_NewStruct(&old);
        RValue_NewArray(&arr, 3);
    }
    Root("old", old);
    Root("arr", arr);
    RValue young = Tagged(3);
    old.obj->AddRValue("y", &young);
    Array_SetElement(&arr, &young, nullptr, 1);
    EXPECT_TRUE(GC_IsRememberedHolder(old.obj));
    EXPECT_TRUE(GC_IsRememberedHolder(arr.arr->owner));
    GC_Collect(0);
    EXPECT_TRUE(GC_IsRememberedHolder(old.obj)) << "still holds a younger struct";
    RValue u{};
    u.kind = RV_UNDEFINED;
    old.obj->AddRValue("y", &u);
    Array_SetElement(&arr, &u, nullptr, 1);
    GC_Collect(0);
    EXPECT_FALSE(GC_IsRememberedHolder(old.obj));
    EXPECT_FALSE(GC_IsRememberedHolder(arr.arr->owner)) << "an array is checked through its queued elements";
    Unroot("old");
    Unroot("arr");
}

// A write through an old holder's member whose array another value shares,
// made from another write context by code that has pushed nothing on the root
// stack (compiled code, the runtime's member write), copies the array into the
// member: the copy is younger than the holder, which the write path must
// remember for it, or a young collection frees the copy while the holder
// still holds it. Each path with the collector idle and while marking.
TEST_F(GcStoreTest, ArrayCopiedOnWriteIntoAnOldHolderSurvivesYoungCollections)
{
    struct Path {
        const char* name;
        void (*write)(VVObjectBase* holder, const RValue& value);
        const RValue* (*read)(VVObjectBase* holder);
    };
    static const VariableSlot member{"cow_m", Code_Variable_FindAlloc("cow_m")};
    static const Path paths[] = {
        {"compiled m[1] = v",
         [](VVObjectBase* h, const RValue& v) { hvl::SetElement(reinterpret_cast<CInstance*>(h), member, 1, v); },
         [](VVObjectBase* h) -> const RValue* { return &h->FindOwnMember(member.id)->arr->items[1]; }},
        {"compiled m[0][1] = v",
         [](VVObjectBase* h, const RValue& v) { hvl::SetElement(reinterpret_cast<CInstance*>(h), member, 0, 1, v); },
         [](VVObjectBase* h) -> const RValue* { return &h->FindOwnMember(member.id)->arr->items[0].arr->items[1]; }},
        {"runtime m[1] = v", [](VVObjectBase* h, const RValue& v) { Variable_SetOnObject(h, member.id, 1, &v); },
         [](VVObjectBase* h) -> const RValue* { return &h->FindOwnMember(member.id)->arr->items[1]; }},
    };
    for (const Path& path : paths) {
        for (bool marking : {false, true}) {
            SCOPED_TRACE(std::string(path.name) + (marking ? ", while marking" : ""));
            // Bare old objects: no younger prototype keeps the holder listed.
            RValue holder{}, shared{}, inner{};
            {
                GenerationScope scope(4);
                RValue_NewStruct(&holder);
                RValue_NewArray(&shared, 2);
                RValue_NewArray(&inner, 2);
            }
            Root("holder", holder);
            Root("inner", inner); // shared too: the inner array of m[0][1]
            Array_SetElement(&shared, &inner, nullptr, 0);
            {
                ArrayOwnerScope first(1);
                holder.obj->AddRValue("cow_m", &shared); // one array, two values
                Root("shared", shared);
            }
            ArrayRecord* before = shared.arr;
            RValue_FreeIfRef(&shared);
            RValue_FreeIfRef(&inner);
            ASSERT_FALSE(GC_IsRememberedHolder(holder.obj));
            if (marking) {
                RootChain("chain", 20000);
                GC_Collect(0);
                ASSERT_TRUE(StepTo(0, GC_STAGE_MARK));
            }
            RValue target = Tagged(11);
            Root("target", target);
            {
                ArrayOwnerScope second(2);
                ASSERT_EQ(GC_RootDepth(), 0);
                path.write(holder.obj, target);
            }
            Unroot("target");
            ASSERT_NE(holder.obj->FindOwnMember(member.id)->arr, before) << "the shared array was copied";
            StepToEnd();
            for (int g = 0; g <= 4; ++g) {
                GC_Collect(g);
                if (GC_CheckFaults() != 0) {
                    // The copy was freed: the member forgets it unread (and
                    // unreleased), so that the collections after the test go on.
                    holder.obj->FindOwnMember(member.id)->kind = RV_UNDEFINED;
                    FAIL() << "the copy was freed by a collection of generation " << g;
                }
                ASSERT_TRUE(HasTag(path.read(holder.obj), 11)) << "after a collection of generation " << g;
            }
            Unroot("holder");
            Unroot("shared");
            Unroot("inner");
            Unroot("chain");
            GC_CollectAll();
        }
    }
}

// An array held only outside the heap (a C++ local here) across the start of
// a collection is dead to it: stored into an old holder while the sweep that
// frees it is still going over later steps, it would be freed all the same
// and the holder left holding it. The checking mode names that store.
TEST_F(GcStoreTest, CheckingModeNamesAStoreOfWhatTheSweepFrees)
{
    RValue holder{}, outside{};
    {
        GenerationScope scope(4);
        RValue_NewStruct(&holder);
    }
    Root("holder", holder);
    RootChainAndGarbage();
    {
        GenerationScope scope(1); // after the garbage: swept last
        RValue_NewArray(&outside, 1);
    }
    GC_Collect(0); // settles the allocation rate that paces the steps
    ASSERT_TRUE(StepTo(2, GC_STAGE_SWEEP));
    VVObjectBase* array = outside.arr->owner;
    ASSERT_EQ(ObjectTable_At(array->tableIndex), array) << "not swept yet";
    holder.obj->AddRValue("m", &outside);
    EXPECT_EQ(GC_CheckFaults(), 1);
    // Let go of it before the sweep gets there: nothing is left holding it.
    RValue u{};
    u.kind = RV_UNDEFINED;
    holder.obj->AddRValue("m", &u);
    RValue_FreeIfRef(&outside);
    StepToEnd();
    Unroot("holder");
    Unroot("chain");
    GC_SetCheckMode(true); // the fault was the point
}

// The handler of uncaught exceptions lives only where the runtime keeps it.
TEST_F(GcStoreTest, UnhandledExceptionHandlerSurvivesCollections)
{
    RValue handler{};
    VM_MakeNativeMethod(&handler, [](RValue& r, CInstance*, CInstance*, int, RValue*) { RValue_InitReal(&r, 5); },
                        "handler");
    Error_SetUnhandledHandler(&handler);
    const int32_t index = handler.obj->tableIndex;
    for (int g = 0; g <= 4; ++g) GC_Collect(g);
    EXPECT_EQ(ObjectTable_At(index), handler.obj);
    EXPECT_TRUE(Method_IsCallable(Error_UnhandledHandler()));
    RValue none{};
    none.kind = RV_UNDEFINED;
    Error_SetUnhandledHandler(&none);
    GC_Collect(4);
    EXPECT_NE(ObjectTable_At(index), handler.obj) << "the previous handler is let go";
}

// Copying an instance into an older one carries young values with the barrier.
TEST_F(GcStoreTest, InstanceCopyKeepsYoungMembersOfTheSource)
{
    CInstance* target;
    {
        GenerationScope scope(4);
        target = new CInstance(0, 0, 0, -1, false);
    }
    GCObjectContainer_Keep(target);
    CInstance* source = new CInstance(0, 0, 0, -1, false);
    GCObjectContainer_Keep(source);
    RValue young = Tagged(4);
    source->AddRValue("payload", &young);
    target->Copy(source, false);
    GCObjectContainer_Remove(source);
    for (int g = 0; g <= 3; ++g) GC_Collect(g);
    EXPECT_TRUE(HasTag(target->FindMemberByName("payload"), 4));
    target->Unregister();
    GCObjectContainer_Remove(target);
}

// A record restored into an old instance (a saved game) keeps its young values.
TEST_F(GcStoreTest, RestoredInstanceKeepsItsValues)
{
    CInstance* saved = new CInstance(0, 0, 0, -1, false);
    GCObjectContainer_Keep(saved);
    RValue arr{};
    RValue_NewArray(&arr, 2);
    RValue n{};
    RValue_InitReal(&n, 9);
    Array_SetElement(&arr, &n, nullptr, 1);
    saved->AddRValue("list", &arr);
    IBuffer buffer(64, BUFFER_GROW, 1);
    saved->SaveState(&buffer);
    CInstance* loaded;
    {
        GenerationScope scope(4);
        loaded = new CInstance(0, 0, 0, -1, false);
    }
    GCObjectContainer_Keep(loaded);
    buffer.Seek(0, 0);
    loaded->LoadState(&buffer, false);
    for (int g = 0; g <= 3; ++g) GC_Collect(g);
    RValue* list = loaded->FindMemberByName("list");
    ASSERT_EQ(RValue_Kind(list), RV_ARRAY);
    ASSERT_EQ(list->arr->length, 2);
    EXPECT_EQ(list->arr->items[1].val, 9);
    saved->Unregister();
    loaded->Unregister();
    GCObjectContainer_Remove(saved);
    GCObjectContainer_Remove(loaded);
}

// An old struct whose only member (kept in the record itself) is given young
// objects through the store path of compiled code: every young collection
// still reaches them, and the holder stays listed while it holds them.
TEST_F(GcStoreTest, InlineMemberOfAnOldHolderKeepsYoungValues)
{
    RValue old = StructOf(4);
    Root("old", old);
    const int32_t id = Code_Variable_FindAlloc("only");
    for (int round = 0; round < 3; ++round) {
        RValue young = Tagged(10 + round);
        RValue* cell = old.obj->GetOrCreateMapMember(id);
        ASSERT_EQ(cell, &old.obj->inlineCell);
        Struct_StoreMember(old.obj, cell, &young);
        EXPECT_TRUE(GC_IsRememberedHolder(old.obj));
        for (int i = 0; i < 3; ++i) {
            // Garbage made between the collections takes the freed places.
            for (int k = 0; k < 100; ++k) {
                RValue g = Tagged(-1);
                (void)g;
            }
            GC_Collect(0);
            ASSERT_TRUE(HasTag(old.obj->FindOwnMember(id), 10 + round)) << "round " << round;
        }
    }
    Unroot("old");
}

// A throw in the middle of a store leaves nothing on the root stack, and a
// collection outside a safe point does nothing.
TEST_F(GcStoreTest, CollectionsRunOnlyAtSafePoints)
{
    RValue holder = StructOf(0);
    try {
        GCRootScope root(holder.obj);
        Runtime_ReportError("thrown while storing");
    } catch (const VVHVLException&) {
    }
    EXPECT_EQ(GC_RootDepth(), 0);

    RValue garbage{};
    RValue_NewStruct(&garbage);
    const int32_t index = garbage.obj->tableIndex;
    {
        GCRootScope root(holder.obj);
        GC_Collect(0);
        EXPECT_EQ(ObjectTable_At(index), garbage.obj) << "a store in progress is not a safe point";
    }
    {
        ScriptStackFrame frame("hvl_Script_running", 0);
        GC_Collect(0);
        EXPECT_EQ(ObjectTable_At(index), garbage.obj) << "a running script is not a safe point";
    }
    GC_Collect(0);
    EXPECT_NE(ObjectTable_At(index), garbage.obj);
}

// The core's store paths, each with the holder young and old, while idle and
// while marking, followed by collections of every generation.
TEST_F(GcStoreTest, CoreStorePathsKeepTheirTargets)
{
    struct Path {
        const char* name;
        bool arrayHolder;
        void (*store)(RValue& holder, const RValue& target);
        const RValue* (*read)(RValue& holder);
    };
    static const Path paths[] = {
        {"AddRValue", false, [](RValue& h, const RValue& t) { h.obj->AddRValue("m", &t); },
         [](RValue& h) -> const RValue* { return h.obj->FindMemberByName("m"); }},
        {"Struct_StoreMember", false,
         [](RValue& h, const RValue& t) {
             Struct_StoreMember(h.obj, h.obj->GetOrCreateSlot(Code_Variable_FindAlloc("m")), &t);
         },
         [](RValue& h) -> const RValue* { return h.obj->FindMemberByName("m"); }},
        {"Variable_SetOnObject", false,
         [](RValue& h, const RValue& t) {
             Variable_SetOnObject(h.obj, Code_Variable_FindAlloc("m"), ARRAY_INDEX_NONE, &t);
         },
         [](RValue& h) -> const RValue* { return h.obj->FindMemberByName("m"); }},
        {"Variable_SetOnObject element", false,
         [](RValue& h, const RValue& t) { Variable_SetOnObject(h.obj, Code_Variable_FindAlloc("m"), 2, &t); },
         [](RValue& h) -> const RValue* {
             RValue* a = h.obj->FindMemberByName("m");
             return a && RValue_Kind(a) == RV_ARRAY && a->arr->length > 2 ? &a->arr->items[2] : nullptr;
         }},
        {"Array_SetElement", true, [](RValue& h, const RValue& t) { Array_SetElement(&h, &t, nullptr, 3); },
         [](RValue& h) -> const RValue* { return h.arr->length > 3 ? &h.arr->items[3] : nullptr; }},
        {"Array_Copy", true,
         [](RValue& h, const RValue& t) {
             RValue tmp{};
             RValue_NewArray(&tmp, 1);
             Array_SetElement(&tmp, &t, nullptr, 0);
             ArrayRecord* copy = Array_Copy(tmp.arr, g_CurrentArrayOwner, 0, 1);
             RValue c{};
             c.kind = RV_ARRAY;
             c.arr = copy;
             Array_SetElement(&h, &c, nullptr, 0);
             RValue_FreeIfRef(&c);
             RValue_FreeIfRef(&tmp);
         },
         [](RValue& h) -> const RValue* {
             RValue* inner = &h.arr->items[0];
             return RValue_Kind(inner) == RV_ARRAY && inner->arr->length == 1 ? &inner->arr->items[0] : nullptr;
         }},
        {"VM_MakeMethod bound self", false,
         [](RValue& h, const RValue& t) {
             RValue m{};
             VM_MakeMethod(&m, nullptr, t.obj);
             h.obj->AddRValue("m", &m);
         },
         [](RValue& h) -> const RValue* {
             RValue* m = h.obj->FindMemberByName("m");
             return m && RValue_Kind(m) == RV_OBJECT ? &static_cast<CScriptRef*>(m->obj)->boundSelf : nullptr;
         }},
    };
    for (const Path& path : paths) {
        for (int holderGen : {0, 4}) {
            for (bool marking : {false, true}) {
                SCOPED_TRACE(std::string(path.name) + (holderGen ? ", old holder" : ", young holder") +
                             (marking ? ", while marking" : ""));
                RValue holder{};
                {
                    GenerationScope scope(holderGen);
                    if (path.arrayHolder) RValue_NewArray(&holder, 4);
                    else holder = StructOf(holderGen);
                }
                Root("holder", holder);
                RValue source = StructOf(4);
                Root("source", source);
                RValue target = Tagged(7);
                source.obj->AddRValue("t", &target);
                if (marking) {
                    RootChain("chain", 20000);
                    GC_Collect(0);
                    ASSERT_TRUE(StepTo(2, GC_STAGE_MARK));
                }
                path.store(*Rooted("holder"), target);
                Unroot("source");
                StepToEnd();
                for (int g = 0; g <= 4; ++g) {
                    GC_Collect(g);
                    ASSERT_TRUE(HasTag(path.read(*Rooted("holder")), 7)) << "after a collection of generation " << g;
                }
                ASSERT_EQ(GC_CheckFaults(), 0);
                Unroot("holder");
                Unroot("chain");
                GC_CollectAll();
            }
        }
    }
}

} // namespace

namespace {

// An uncaught script error ends the process while "GC Thread" holds a batch:
// the thread is stopped before the process's own teardown runs under it.
TEST(GcExit, UnhandledErrorEndsTheProcessWithTheThreadRunning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Thread_MarkMainThread();
            GC_Init();
            g_CommandLineHeadless = true;
            GC_SetMultithreaded(true);
            GC_StartThread();
            for (int frame = 0; frame < 5; ++frame) {
                for (int i = 0; i < 20000; ++i) {
                    RValue s{};
                    RValue_NewStruct(&s);
                    s.obj->AddReal("x", i);
                }
                GC_Collect(frame == 0 ? 0 : -1);
            }
            try {
                Runtime_ReportError("the end");
            } catch (const VVHVLException& e) {
                VM_ReportUnhandledException(e);
            }
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace

namespace {

using namespace gctest;

class GcValueTest : public ::testing::Test {
protected:
    void SetUp() override { coretest::StartCheckedCollector(); }
    void TearDown() override { coretest::StopCheckedCollector(); }
};

// A write refused while errors are suppressed lands in a discard cell that
// the next safe point empties: the value is not kept for ever.
TEST_F(GcValueTest, RefusedArrayWritesKeepNothingPastTheSafePoint)
{
    RValue text{};
    RValue_InitString(&text, "kept only by this value");
    RefString* s = text.str;
    RValue arr{};
    RValue_NewArray(&arr, 1);
    g_bSuppressErrors = true;
    for (int i = 0; i < 10; ++i) {
        RValue* slot = RValue_GetWritableArray(&arr, -1);
        ASSERT_NE(slot, nullptr);
        RValue_Assign(slot, &text);
    }
    g_bSuppressErrors = g_bErrorPending = false;
    EXPECT_LE(s->m_refCount, 5) << "discard cells are reused, not piled up";
    RValue_FreeIfRef(&arr); // a local is no root: released before the collection frees its array
    GC_Collect(0);
    EXPECT_EQ(s->m_refCount, 1);
    RValue_FreeIfRef(&text);
}

// Copies of an owned pointer never own it: releasing both destroys it once.
TEST_F(GcValueTest, CopiesOfAnOwnedPointerDoNotOwnIt)
{
    static int destroyed = 0;
    struct Owned : RValueOwned {
        ~Owned() override { ++destroyed; }
    };
    destroyed = 0;
    RValue owner{};
    owner.kind = RV_PTR;
    owner.flags = RV_FLAG_OWNED;
    owner.ptr = new Owned();
    RValue copy{}, assigned{};
    RValue_CopyConstruct(&copy, &owner);
    RValue_Assign(&assigned, &owner);
    EXPECT_FALSE(copy.flags & RV_FLAG_OWNED);
    EXPECT_FALSE(assigned.flags & RV_FLAG_OWNED);
    RValue_Free(&copy);
    RValue_Free(&assigned);
    EXPECT_EQ(destroyed, 0);
    RValue_Free(&owner);
    EXPECT_EQ(destroyed, 1);
}

// The sequence instance attached to an instance lives as long as the instance.
TEST_F(GcValueTest, AnInstanceKeepsItsSequenceInstance)
{
    CInstance* inst;
    {
        GenerationScope scope(4);
        inst = new CInstance(0, 0, 0, -1, false);
    }
    GCObjectContainer_Keep(inst);
    RValue sequence = Tagged(6);
    inst->sequence_instance = sequence.obj;
    GC_WriteBarrier(inst, sequence.obj);
    for (int g = 0; g <= 4; ++g) GC_Collect(g);
    RValue back{};
    back.kind = RV_OBJECT;
    back.obj = inst->sequence_instance;
    EXPECT_TRUE(HasTag(&back, 6));
    inst->sequence_instance = nullptr;
    inst->Unregister();
    GCObjectContainer_Remove(inst);
}

} // namespace

// The collector and the builtins that store values into heap cells: every
// store path with young and old holders, with self null, young and old, idle
// and while marking; the checking mode sees what data structures hold; and a
// randomized program that moves young values between containers while
// collections run over many short steps, with and without "GC Thread".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/gc_harness.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"
#include "builtins/ds_list.h"
#include "ds_support_test.h"
#include "platform/main_thread.h"
#include "type_test_support.h"

namespace {

using callbyname::Num;
using callbyname::Str;
using callbyname::Value;
using namespace gctest;

class GcBuiltinStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        dstest::Register();
        typetest::RegisterAll();
        GC_CollectAll();
        GC_SetCheckMode(true);
    }
    void TearDown() override
    {
        StepToEnd();
        GC_StopThread();
        GC_SetMultithreaded(false);
        GC_CollectAll();
        EXPECT_EQ(GC_CheckFaults(), 0);
        GC_SetCheckMode(false);
        GC_SetTimeBudget(100);
    }
};

// Calls a builtin as compiled code does: self on the root stack meanwhile.
Value B(const char* name, std::vector<Value> args, VVObjectBase* self = nullptr)
{
    Value result;
    bool raised = false;
    std::string error;
    GCRootScope root(self);
    auto* asSelf = reinterpret_cast<CInstance*>(self);
    callbyname::CallInto(name, args, *result.get(), &raised, &error, asSelf, asSelf);
    if (raised) ADD_FAILURE() << name << " raised: " << error;
    return result;
}

Value Wrap(const RValue& r)
{
    Value v;
    RValue_Assign(v.get(), &r);
    return v;
}

// One way of storing a value into a heap cell, and of reading it back.
struct StorePath {
    const char* name;
    Value (*make)();                                                  // the holder
    void (*store)(const Value& holder, const Value& target, VVObjectBase* self);
    Value (*read)(const Value& holder);
};

Value NewList() { return B("ds_list_create", {}); }
Value NewMap() { return B("ds_map_create", {}); }
Value NewGrid() { return B("ds_grid_create", {Num(2), Num(2)}); }
Value NewStack() { return B("ds_stack_create", {}); }
Value NewQueue() { return B("ds_queue_create", {}); }
Value NewPriority() { return B("ds_priority_create", {}); }
Value NewArray() { return B("array_create", {Num(2), Num(0)}); }
Value NewStructValue() { return Wrap(StructOf(0)); }

const StorePath kPaths[] = {
    {"ds_list_add", NewList,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("ds_list_clear", {h}, s); B("ds_list_add", {h, t}, s); },
     [](const Value& h) { return B("ds_list_find_value", {h, Num(0)}); }},
    {"ds_list_set", NewList, [](const Value& h, const Value& t, VVObjectBase* s) { B("ds_list_set", {h, Num(0), t}, s); },
     [](const Value& h) { return B("ds_list_find_value", {h, Num(0)}); }},
    {"ds_list_replace", NewList,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         B("ds_list_set", {h, Num(0), Num(1)}, s);
         B("ds_list_replace", {h, Num(0), t}, s);
     },
     [](const Value& h) { return B("ds_list_find_value", {h, Num(0)}); }},
    {"ds_list_insert", NewList,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("ds_list_insert", {h, Num(0), t}, s); },
     [](const Value& h) { return B("ds_list_find_value", {h, Num(0)}); }},
    {"ds_list_copy", NewList,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value src = B("ds_list_create", {});
         B("ds_list_add", {src, t}, s);
         B("ds_list_copy", {h, src}, s);
         B("ds_list_destroy", {src}, s);
     },
     [](const Value& h) { return B("ds_list_find_value", {h, Num(0)}); }},
    {"ds_list_read", NewList,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         // A list text holding an array of the target's tag and check: the
         // read makes a new array and stores it into the list.
         const double tag = t.get()->obj->FindMemberByName("tag")->val;
         Value src = B("ds_list_create", {});
         Value arr = B("array_create", {Num(2), Num(0)});
         B("array_set", {arr, Num(0), Num(tag)}, s);
         B("array_set", {arr, Num(1), Num(tag * 3 + 1)}, s);
         B("ds_list_add", {src, arr}, s);
         Value text = B("ds_list_write", {src});
         B("ds_list_destroy", {src}, s);
         B("ds_list_read", {h, text}, s);
     },
     [](const Value& h) { return B("ds_list_find_value", {h, Num(0)}); }},
    {"ds_map_set", NewMap, [](const Value& h, const Value& t, VVObjectBase* s) { B("ds_map_set", {h, Str("k"), t}, s); },
     [](const Value& h) { return B("ds_map_find_value", {h, Str("k")}); }},
    {"ds_map_add", NewMap,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         B("ds_map_delete", {h, Str("k")}, s);
         B("ds_map_add", {h, Str("k"), t}, s);
     },
     [](const Value& h) { return B("ds_map_find_value", {h, Str("k")}); }},
    {"ds_map_replace", NewMap,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("ds_map_replace", {h, Str("k"), t}, s); },
     [](const Value& h) { return B("ds_map_find_value", {h, Str("k")}); }},
    {"ds_map_copy", NewMap,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value src = B("ds_map_create", {});
         B("ds_map_set", {src, Str("k"), t}, s);
         B("ds_map_copy", {h, src}, s);
         B("ds_map_destroy", {src}, s);
     },
     [](const Value& h) { return B("ds_map_find_value", {h, Str("k")}); }},
    {"ds_grid_set", NewGrid,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("ds_grid_set", {h, Num(1), Num(1), t}, s); },
     [](const Value& h) { return B("ds_grid_get", {h, Num(1), Num(1)}); }},
    {"ds_grid_copy", NewGrid,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value src = B("ds_grid_create", {Num(2), Num(2)});
         B("ds_grid_set", {src, Num(1), Num(1), t}, s);
         B("ds_grid_copy", {h, src}, s);
         B("ds_grid_destroy", {src}, s);
     },
     [](const Value& h) { return B("ds_grid_get", {h, Num(1), Num(1)}); }},
    {"ds_grid_resize", NewGrid,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         B("ds_grid_set", {h, Num(1), Num(1), t}, s);
         B("ds_grid_resize", {h, Num(3), Num(3)}, s);
     },
     [](const Value& h) { return B("ds_grid_get", {h, Num(1), Num(1)}); }},
    {"ds_stack_push", NewStack,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("ds_stack_clear", {h}, s); B("ds_stack_push", {h, t}, s); },
     [](const Value& h) { return B("ds_stack_top", {h}); }},
    {"ds_stack_copy", NewStack,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value src = B("ds_stack_create", {});
         B("ds_stack_push", {src, t}, s);
         B("ds_stack_copy", {h, src}, s);
         B("ds_stack_destroy", {src}, s);
     },
     [](const Value& h) { return B("ds_stack_top", {h}); }},
    {"ds_queue_enqueue", NewQueue,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         B("ds_queue_clear", {h}, s);
         B("ds_queue_enqueue", {h, t}, s);
     },
     [](const Value& h) { return B("ds_queue_head", {h}); }},
    {"ds_queue_copy", NewQueue,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value src = B("ds_queue_create", {});
         B("ds_queue_enqueue", {src, t}, s);
         B("ds_queue_copy", {h, src}, s);
         B("ds_queue_destroy", {src}, s);
     },
     [](const Value& h) { return B("ds_queue_head", {h}); }},
    {"ds_priority_add", NewPriority,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         B("ds_priority_clear", {h}, s);
         B("ds_priority_add", {h, t, Num(1)}, s);
     },
     [](const Value& h) { return B("ds_priority_find_max", {h}); }},
    {"ds_priority_copy", NewPriority,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value src = B("ds_priority_create", {});
         B("ds_priority_add", {src, t, Num(1)}, s);
         B("ds_priority_copy", {h, src}, s);
         B("ds_priority_destroy", {src}, s);
     },
     [](const Value& h) { return B("ds_priority_find_max", {h}); }},
    {"array_set", NewArray, [](const Value& h, const Value& t, VVObjectBase* s) { B("array_set", {h, Num(1), t}, s); },
     [](const Value& h) { return B("array_get", {h, Num(1)}); }},
    {"array_push", NewArray,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         B("array_resize", {h, Num(0)}, s);
         B("array_push", {h, t}, s);
     },
     [](const Value& h) { return B("array_get", {h, Num(0)}); }},
    {"array_insert", NewArray,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("array_insert", {h, Num(0), t}, s); },
     [](const Value& h) { return B("array_get", {h, Num(0)}); }},
    {"array_copy", NewArray,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value src = B("array_create", {Num(1), Num(0)});
         B("array_set", {src, Num(0), t}, s);
         B("array_copy", {h, Num(1), src, Num(0), Num(1)}, s);
     },
     [](const Value& h) { return B("array_get", {h, Num(1)}); }},
    {"struct_set", NewStructValue,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("struct_set", {h, Str("m"), t}, s); },
     [](const Value& h) { return B("struct_get", {h, Str("m")}); }},
    {"variable_struct_set", NewStructValue,
     [](const Value& h, const Value& t, VVObjectBase* s) { B("variable_struct_set", {h, Str("m"), t}, s); },
     [](const Value& h) { return B("variable_struct_get", {h, Str("m")}); }},
    {"variable_clone", NewStructValue,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value made = B("variable_clone", {t}, s);
         B("struct_set", {h, Str("m"), made}, s);
     },
     [](const Value& h) { return B("struct_get", {h, Str("m")}); }},
    {"static_set", NewStructValue,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         Value inner = Wrap(StructOf(0));
         B("struct_set", {h, Str("m"), inner}, s);
         B("static_set", {inner, t}, s);
     },
     [](const Value& h) { return B("static_get", {B("struct_get", {h, Str("m")})}); }},
    {"method", NewStructValue,
     [](const Value& h, const Value& t, VVObjectBase* s) {
         int32_t id = -1;
         Code_FunctionIdByName("is_struct", &id);
         Value bound = B("method", {t, Num(id)}, s);
         B("struct_set", {h, Str("m"), bound}, s);
     },
     [](const Value& h) { return B("method_get_self", {B("struct_get", {h, Str("m")})}); }},
};

// Destroys a structure holder (arrays and structs are left to the collector).
void Release(const StorePath& path, const Value& holder)
{
    const std::string name = path.name;
    for (const char* kind : {"ds_list", "ds_map", "ds_grid", "ds_stack", "ds_queue", "ds_priority"})
        if (name.rfind(std::string(kind) + "_", 0) == 0) {
            B((std::string(kind) + "_destroy").c_str(), {holder});
            return;
        }
}

// A ds reference or an array or struct value made old: three full
// collections promote what it holds to generation 3.
void Age(const StorePath& path, const Value& holder)
{
    Value dummy = Wrap(Tagged(0));
    path.store(holder, dummy, nullptr);
    for (int i = 0; i < 3; ++i) GC_Collect(4);
}

TEST_F(GcBuiltinStoreTest, EveryStorePathKeepsItsTarget)
{
    int tag = 100;
    for (const StorePath& path : kPaths) {
        for (bool oldHolder : {false, true}) {
            for (int selfKind : {0, 1, 2}) {
                // Self matters to stores that replace a cell's array; marking
                // to every store: each is tried once.
                for (bool marking : {false, true}) {
                    if (marking && selfKind != 0) continue;
                    SCOPED_TRACE(std::string(path.name) + (oldHolder ? ", old holder" : ", young holder") +
                                 (selfKind == 0 ? ", no self" : selfKind == 1 ? ", young self" : ", old self") +
                                 (marking ? ", while marking" : ""));
                    Value holder = path.make();
                    Root("holder", *holder.get());
                    if (oldHolder) Age(path, holder);
                    RValue self{};
                    if (selfKind) {
                        self = StructOf(selfKind == 1 ? 0 : 4);
                        Root("self", self);
                    }
                    RValue source = StructOf(4);
                    Root("source", source);
                    ++tag;
                    RValue target = Tagged(tag);
                    source.obj->AddRValue("t", &target);
                    if (marking) {
                        RootChain("chain", 5000);
                        GC_Collect(0);
                        ASSERT_TRUE(StepTo(2, GC_STAGE_MARK));
                    }
                    path.store(holder, Wrap(target), selfKind ? self.obj : nullptr);
                    Unroot("source");
                    StepToEnd();
                    for (int g = 0; g <= 4; ++g) {
                        GC_Collect(g);
                        Value back = path.read(holder);
                        ASSERT_TRUE(HasTag(back.get(), tag)) << "after a collection of generation " << g;
                    }
                    ASSERT_EQ(GC_CheckFaults(), 0);
                    Release(path, holder);
                    holder = Value(); // a C++ local is no root: let go before the collection
                    Unroot("holder");
                    Unroot("self");
                    Unroot("chain");
                    GC_CollectAll();
                }
            }
        }
    }
}

// struct_foreach hands out member values as variable_struct_get reads them:
// a weak reference's "ref" arrives as its target, not as the raw property.
TEST_F(GcBuiltinStoreTest, StructForeachReadsPropertiesThroughTheirGetters)
{
    RValue target = Tagged(1);
    Root("target", target);
    Value weak = B("weak_ref_create", {Wrap(target)});
    static std::vector<uint32_t> kinds;
    static std::vector<double> tags;
    kinds.clear();
    tags.clear();
    RValue fn{};
    VM_MakeNativeMethod(&fn, [](RValue&, CInstance*, CInstance*, int argc, RValue* args) {
        if (argc < 2) return;
        kinds.push_back(RValue_Kind(&args[1]));
        RValue* tag = RValue_Kind(&args[1]) == RV_OBJECT ? args[1].obj->FindMemberByName("tag") : nullptr;
        tags.push_back(tag ? tag->val : -1);
    }, "visit");
    B("struct_foreach", {weak, Wrap(fn)});
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], RV_OBJECT);
    EXPECT_EQ(tags[0], 1) << "the target itself, not the property object";
    EXPECT_EQ(GC_RootDepth(), 0);
    Unroot("target");
}

// The checking mode walks a data structure's values as marking does: a value
// stored into a list without the barrier is reported when a young collection
// frees it.
TEST_F(GcBuiltinStoreTest, CheckingModeSeesWhatAStructureHolds)
{
    Value list = NewList();
    Value dummy = Wrap(StructOf(0));
    B("ds_list_add", {list, dummy});
    for (int i = 0; i < 3; ++i) GC_Collect(4); // the list's proxy is old now
    RValue young = Tagged(2);
    // The faulty store: written straight into the list's cell, no barrier.
    Value slot = B("ds_list_find_value", {list, Num(0)});
    ASSERT_EQ(RValue_Kind(slot.get()), RV_OBJECT);
    CDS_List* raw = DS_GetList(static_cast<int32_t>(RValue_AsInt64(list.get())));
    ASSERT_NE(raw, nullptr);
    RValue_Assign(raw->GetItem(0), &young);
    GC_Collect(0);
    EXPECT_GE(GC_CheckFaults(), 1);
    RValue_SetUndefined(raw->GetItem(0));
    B("ds_list_destroy", {list});
    GC_SetCheckMode(true); // the fault was the point
}

// ---- the randomized program --------------------------------------------------------------------

// Containers of every kind hold tagged structs and arrays; every frame the
// program makes young values, stores them through a random store path,
// moves values between containers and drops some, then the collector takes
// one step of 1 us. After every frame each reachable value must still carry
// its tag.
// A long young array is traced a slice at a time, over several steps; its
// elements moved by a builtin meanwhile (without a store) must still be
// traced: tagged structs sit at each slice boundary and at the end, behind
// numbers, so every move carries some of them below the slice cursor.
TEST_F(GcBuiltinStoreTest, ElementsMovedWhileALongArrayIsTracedInSlicesSurvive)
{
    constexpr int kSlice = 4096, kLength = 8 * kSlice;
    const struct {
        const char* name;
        std::vector<Value> (*args)(const Value& big);
    } moves[] = {
        {"array_delete", [](const Value& big) { return std::vector<Value>{big, Num(0), Num(kSlice)}; }},
        {"array_shift", [](const Value& big) { return std::vector<Value>{big}; }},
        {"array_reverse_ext", [](const Value& big) { return std::vector<Value>{big}; }},
        {"array_shuffle_ext", [](const Value& big) { return std::vector<Value>{big}; }},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        std::vector<double> tags;
        {
            Value big;
            RValue_NewArray(big.get(), kLength);
            for (int i = 0; i < kLength; ++i) {
                const bool tagged = i % kSlice == 0 || i >= kLength - 8;
                Value v = tagged ? Wrap(Tagged(i)) : Num(i);
                if (tagged) tags.push_back(i);
                Array_SetElement(big.get(), v.get(), nullptr, i);
            }
            Root("big", *big.get());
        }
        ASSERT_TRUE(StepTo(0, GC_STAGE_MARK));
        // One move once the first slices are queued, then marking goes on.
        for (int step = 0; step < 3 && GC_Stage() == GC_STAGE_MARK; ++step) GC_Collect(-1);
        ASSERT_EQ(GC_Stage(), GC_STAGE_MARK);
        B(move.name, move.args(Wrap(*Rooted("big"))));
        StepToEnd();
        GC_Collect(0);
        const ArrayRecord* r = Rooted("big")->arr;
        int found = 0, lost = 0;
        for (int i = 0; i < r->length; ++i) {
            if (RValue_Kind(&r->items[i]) != RV_OBJECT) continue;
            VVObjectBase* o = r->items[i].obj;
            const RValue* t = o->tableIndex >= 0 && ObjectTable_At(o->tableIndex) == o ? o->FindMemberByName("tag")
                                                                                       : nullptr;
            if (t && HasTag(&r->items[i], t->val)) ++found;
            else ++lost;
        }
        EXPECT_EQ(lost, 0);
        EXPECT_GE(found, static_cast<int>(tags.size()) - 1); // array_delete drops the struct at 0
        Unroot("big");
        GC_CollectAll();
    }
}

// What a program's heap looks like: roots old (made while loading) or a mix
// of young and old; values dropped by storing undefined or only overwritten
// by numbers. Dropped references steer the collector to older generations,
// whose collections promote. With tokens the write token changes from store
// to store (as scripts of different contexts write), members are also written
// and read as compiled code does (nothing on the root stack), arrays come
// from array_create too and a script asks for a collection now and then:
// element writes through a shared array copy it (more often while "GC
// Thread" holds back the releases that lower the counts).
struct ProgramShape {
    bool oldRoots = false;
    bool drops = false;
    bool tokens = false;
};

class Program {
public:
    explicit Program(uint32_t seed, ProgramShape shape = {}) : m_rng(seed), m_shape(shape)
    {
        for (int i = 0; i < 3; ++i) {
            m_lists.push_back(B("ds_list_create", {}));
            m_maps.push_back(B("ds_map_create", {}));
            m_grids.push_back(B("ds_grid_create", {Num(4), Num(4)}));
        }
        for (int i = 0; i < 4; ++i) {
            const int32_t g = (m_shape.oldRoots || i % 2) ? 4 : 0;
            RValue s = StructOf(g);
            Root(("holder" + std::to_string(i)).c_str(), s);
            RValue a{};
            {
                GenerationScope scope(g);
                RValue_NewArray(&a, i >= kLongArrays ? 5000 : kSlots); // long enough to be traced in slices
            }
            Root(("array" + std::to_string(i)).c_str(), a);
            RValue_FreeIfRef(&a);
        }
    }
    ~Program()
    {
        for (Value& l : m_lists) B("ds_list_destroy", {l});
        for (Value& m : m_maps) B("ds_map_destroy", {m});
        for (Value& g : m_grids) B("ds_grid_destroy", {g});
        for (int i = 0; i < 4; ++i) {
            Unroot(("holder" + std::to_string(i)).c_str());
            Unroot(("array" + std::to_string(i)).c_str());
        }
    }

    void Frame()
    {
        const int ops = 20 + static_cast<int>(m_rng() % 40);
        for (int i = 0; i < ops; ++i) {
            ArrayOwnerScope owner(m_shape.tokens ? Pick(4) : g_CurrentArrayOwner);
            switch (m_rng() % (m_shape.tokens ? 5 : 4)) {
            case 0:
            case 1: Store(MakeValue()); break;
            case 2: Store(Load()); break;
            case 4: WriteElement(); break;
            default:
                if (m_shape.drops && m_rng() % 2) Store(Value());
                else Store(Num(static_cast<double>(m_rng() % 100)));
                break;
            }
            if (m_rng() % 16 == 0) MoveElements();
            // A script's request: the next step restarts, finishing a sweep in progress at once.
            if (m_shape.tokens && m_rng() % 256 == 0) B("gc_collect", {});
        }
    }

    // Every value reachable from the containers still carries its tag.
    ::testing::AssertionResult Check()
    {
        for (int c = 0; c < kContainers; ++c)
            for (int s = 0; s < kSlots; ++s) {
                Value v = Read(c, s);
                if (!Valid(v.get(), 2)) return ::testing::AssertionFailure() << "container " << c << " slot " << s;
            }
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr int kSlots = 6;
    static constexpr int kContainers = 3 * 3 + 4 + 4;
    static constexpr int kLongArrays = 2; // arrays 2 (young) and 3 (old) are long

    int Pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }

    // A tagged struct or array, sometimes holding another young value.
    Value MakeValue()
    {
        const double tag = ++m_tag;
        Value v;
        if (m_rng() % 2) {
            *v.get() = Tagged(tag);
        } else if (m_shape.tokens && m_rng() % 2) {
            v = B("array_create", {Num(3), Num(0)});
            B("array_set", {v, Num(0), Num(tag)});
            B("array_set", {v, Num(1), Num(tag * 3 + 1)});
        } else {
            RValue_NewArray(v.get(), 3);
            RValue t{}, c{};
            RValue_InitReal(&t, tag);
            RValue_InitReal(&c, tag * 3 + 1);
            Array_SetElement(v.get(), &t, nullptr, 0);
            Array_SetElement(v.get(), &c, nullptr, 1);
        }
        if (m_rng() % 3 == 0) {
            Value inner = Wrap(Tagged(++m_tag));
            if (RValue_Kind(v.get()) == RV_ARRAY) B("array_set", {v, Num(2), inner});
            else B("struct_set", {v, Str("inner"), inner});
        }
        return v;
    }

    // A value read back from a random container and slot.
    Value Load() { return Read(Pick(kContainers), Pick(kSlots)); }

    Value Read(int c, int s)
    {
        if (c < 3) return B("ds_list_find_value", {m_lists[c], Num(s)});
        if (c < 6) return B("ds_map_find_value", {m_maps[c - 3], Num(s)});
        if (c < 9) return B("ds_grid_get", {m_grids[c - 6], Num(s % 4), Num(s / 4)});
        if (c < 13) {
            Value holder = Wrap(*Rooted(("holder" + std::to_string(c - 9)).c_str()));
            // A member the holder has: compiled code reads it as a script's holder.s0 does.
            if (m_shape.tokens && m_rng() % 2 && holder.get()->obj->FindMemberByName(Slot(s)))
                return Wrap(hvl::GetOn(*holder.get(), Member(s)));
            return B("struct_get", {holder, Str(Slot(s))});
        }
        return B("array_get", {Wrap(*Rooted(("array" + std::to_string(c - 13)).c_str())), Num(s)});
    }

    void Store(const Value& v)
    {
        const int c = Pick(kContainers), s = Pick(kSlots);
        VVObjectBase* self = (m_rng() % 2) ? Rooted("holder0")->obj : nullptr;
        if (c < 3) {
            switch (m_rng() % 3) {
            case 0: B("ds_list_set", {m_lists[c], Num(s), v}, self); break;
            case 1:
                B("ds_list_set", {m_lists[c], Num(s), Num(0)}, self);
                B("ds_list_replace", {m_lists[c], Num(s), v}, self);
                break;
            default: {
                Value copy = B("ds_list_create", {});
                B("ds_list_copy", {copy, m_lists[c]}, self);
                B("ds_list_set", {copy, Num(s), v}, self);
                B("ds_list_copy", {m_lists[c], copy}, self);
                B("ds_list_destroy", {copy}, self);
            }
            }
        } else if (c < 6) {
            if (m_rng() % 2) B("ds_map_set", {m_maps[c - 3], Num(s), v}, self);
            else B("ds_map_replace", {m_maps[c - 3], Num(s), v}, self);
        } else if (c < 9) {
            B("ds_grid_set", {m_grids[c - 6], Num(s % 4), Num(s / 4), v}, self);
        } else if (c < 13) {
            Value holder = Wrap(*Rooted(("holder" + std::to_string(c - 9)).c_str()));
            switch (m_rng() % (m_shape.tokens ? 5 : 3)) {
            case 0: B("struct_set", {holder, Str(Slot(s)), v}, self); break;
            case 1: B("variable_struct_set", {holder, Str(Slot(s)), v}, self); break;
            case 3: hvl::Set(reinterpret_cast<CInstance*>(holder.get()->obj), Member(s), *v.get()); break;
            case 4: hvl::SetOn(*holder.get(), Member(s), *v.get()); break;
            default:
                Variable_SetOnObject(holder.get()->obj, Code_Variable_FindAlloc(Slot(s)), ARRAY_INDEX_NONE, v.get());
            }
        } else {
            const std::string name = "array" + std::to_string(c - 13);
            const uint32_t how = m_rng() % (m_shape.tokens ? 3 : 2);
            if (how == 2) {
                // Through the global's member, as a script writes array0[s]:
                // a shared array is copied first.
                Variable_SetOnObject(GC_GlobalObject(), Code_Variable_FindAlloc(name.c_str()), s, v.get());
                return;
            }
            Value arr = Wrap(*Rooted(name.c_str()));
            if (how == 1) {
                B("array_set", {arr, Num(s), v}, self);
            } else {
                Value tmp = B("array_create", {Num(1), v});
                B("array_copy", {arr, Num(s), tmp, Num(0), Num(1)}, self);
            }
        }
    }

    // A young value written into element 2 of a holder's array member, as
    // compiled code and the runtime write holder.m[2] (or holder.m[2][2],
    // into an array held there): a shared array is copied first.
    void WriteElement()
    {
        const int h = Pick(4), s = Pick(kSlots);
        VVObjectBase* holder = Rooted(("holder" + std::to_string(h)).c_str())->obj;
        const RValue* cell = holder->FindMemberByName(Slot(s));
        if (!cell || RValue_Kind(cell) != RV_ARRAY || !cell->arr || cell->arr->length < 3) return;
        const RValue* inner = &cell->arr->items[2];
        const bool innerArray = RValue_Kind(inner) == RV_ARRAY && inner->arr && inner->arr->length >= 3;
        Value v = MakeValue();
        auto* self = reinterpret_cast<CInstance*>(holder);
        switch (m_rng() % 3) {
        case 0: hvl::SetElement(self, Member(s), 2, *v.get()); break;
        case 1: Variable_SetOnObject(holder, Member(s).id, 2, v.get()); break;
        default:
            if (innerArray) hvl::SetElement(self, Member(s), 2, 2, *v.get());
            else hvl::SetElement(self, Member(s), 2, *v.get());
        }
    }

    // Moves a long array's elements within it (no store): what lies past a
    // slice cursor lands before it.
    void MoveElements()
    {
        Value arr = Wrap(*Rooted(("array" + std::to_string(kLongArrays + Pick(2))).c_str()));
        switch (m_rng() % 3) {
        case 0: B("array_reverse_ext", {arr}); break;
        case 1: B("array_shuffle_ext", {arr}); break;
        default:
            B("array_insert", {arr, Num(0), Num(-1)});
            B("array_delete", {arr, Num(static_cast<double>(m_rng() % 5000)), Num(1)});
        }
    }

    static const char* Slot(int s)
    {
        static const char* names[kSlots] = {"s0", "s1", "s2", "s3", "s4", "s5"};
        return names[s];
    }
    static const VariableSlot& Member(int s)
    {
        static VariableSlot slots[kSlots];
        if (slots[s].name == nullptr) slots[s] = {Slot(s), Code_Variable_FindAlloc(Slot(s))};
        return slots[s];
    }

    // Numbers and undefined are valid; structs and arrays must carry tag and check.
    static bool Valid(const RValue* v, int depth)
    {
        const uint32_t k = RValue_Kind(v);
        if (k != RV_OBJECT && k != RV_ARRAY) return true;
        if (k == RV_OBJECT) {
            RValue* t = v->obj->FindMemberByName("tag");
            if (!t || !HasTag(v, t->val)) return false;
            RValue* inner = v->obj->FindMemberByName("inner");
            return !inner || depth == 0 || Valid(inner, depth - 1);
        }
        ArrayRecord* r = v->arr;
        if (!r || !r->owner || r->length < 2 || ObjectTable_At(r->owner->tableIndex) != r->owner) return false;
        if (r->items[1].val != r->items[0].val * 3 + 1) return false;
        return r->length < 3 || depth == 0 || Valid(&r->items[2], depth - 1);
    }

    std::mt19937 m_rng;
    ProgramShape m_shape;
    double m_tag = 0;
    std::vector<Value> m_lists, m_maps, m_grids;
};

// Runs a program for `frames` frames, one collector step of 1 us after
// each, and checks every reachable value after every frame.
void RunProgram(uint32_t seed, bool threaded, ProgramShape shape, int frames)
{
    GC_SetMultithreaded(threaded);
    if (threaded) GC_StartThread();
    {
        Program program(seed, shape);
        GC_SetTimeBudget(1);
        for (int frame = 0; frame < frames; ++frame) {
            program.Frame();
            GC_Collect(-1);
            ASSERT_TRUE(program.Check()) << "frame " << frame;
            ASSERT_EQ(GC_CheckFaults(), 0) << "frame " << frame;
        }
        StepToEnd();
    }
    GC_StopThread();
    GC_SetMultithreaded(false);
    GC_CollectAll();
}

TEST_F(GcBuiltinStoreTest, RandomizedProgramNeverLosesAReachableValue)
{
    for (bool threaded : {false, true}) {
        for (uint32_t seed : {1u, 2u, 3u, 4u}) {
            // The last seed with changing write tokens.
            ProgramShape shape;
            shape.tokens = seed == 4;
            SCOPED_TRACE(std::string(threaded ? "thread on" : "thread off") + ", seed " + std::to_string(seed));
            RunProgram(seed, threaded, shape, 400);
            if (HasFatalFailure()) return;
        }
    }
}

// "GC Thread" on, every root old, values dropped, write tokens changing:
// young values and copies land in old holders while batches wait for the
// thread, and the dropped references send collections to generations that
// promote. One seed here; the HV_GC_STRESS_SEEDS environment variable runs
// that many (from seed 1) by hand, under the sanitizers.
TEST_F(GcBuiltinStoreTest, ThreadedProgramWithOldRootsDropsAndChangingTokensNeverLosesAReachableValue)
{
    uint32_t seeds = 1;
    if (const char* many = std::getenv("HV_GC_STRESS_SEEDS")) seeds = static_cast<uint32_t>(std::strtoul(many, nullptr, 10));
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RunProgram(seed, true, {true, true, true}, 300);
        if (HasFatalFailure()) return;
    }
}

} // namespace

// A realistic object written with the kit: a player with events, a struct
// with static methods, a try statement and nested arrays; constructors that
// fail; member calls of unbound methods; a level loaded over several frames.
#include <gtest/gtest.h>

#include <string>

#include "compiled_fixture.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/object.h"
#include "gc_harness.h"
#include "support.h"

namespace {

int32_t AsInt(const RValue& v) { return RValue_AsInt32(&v); }
int32_t LengthOf(const RValue& a) { return RValue_Kind(&a) == RV_ARRAY && a.arr ? a.arr->length : 0; }

} // namespace

// function Inventory_add(item) {
//     for (var i = 0; i < array_length(items); i++) if (items[i] == undefined) { items[i] = item; return i; }
//     throw "inventory full";
// }
HVL_SCRIPT(Inventory_add, item)
{
    hvl::Value items = hvl::Get(self, HVL_VAR("items"));
    for (int32_t i = 0; i < LengthOf(items); ++i) {
        if (hvl::Index(items, i).Kind() == RV_UNDEFINED) {
            items = hvl::Undefined(); // the member's array is written in place, not a copy of it
            hvl::SetElement(self, HVL_VAR("items"), i, item);
            return hvl::Return(result, i);
        }
    }
    hvl::Throw(HVL_STR("inventory full"));
}

// function Inventory_count() { var n = 0; for (...) if (items[i] != undefined) n++; return n; }
HVL_SCRIPT(Inventory_count)
{
    hvl::Value items = hvl::Get(self, HVL_VAR("items"));
    int n = 0;
    for (int32_t i = 0; i < LengthOf(items); ++i) n += hvl::Index(items, i).Kind() != RV_UNDEFINED;
    return hvl::Return(result, n);
}

// function Inventory(size) constructor {
//     items = array_create(size, undefined);
//     static add = Inventory_add;  static count = Inventory_count;   (unbound: they run on the struct they are read from)
// }
HVL_CONSTRUCTOR(Inventory, size)
{
    HVL_STATICS(st);
    HVL_STATIC_INIT(st)
    {
        hvl::Set(st, HVL_VAR("add"), hvl::Method(HVL_SCRIPT_SLOT(Inventory_add), nullptr));
        hvl::Set(st, HVL_VAR("count"), hvl::Method(HVL_SCRIPT_SLOT(Inventory_count), nullptr));
    }
    for (int32_t i = AsInt(size) - 1; i >= 0; --i) hvl::SetElement(self, HVL_VAR("items"), i, hvl::Undefined());
    return result;
}

// obj_player Create: x = 0; hp = 100; steps = 0; full = 0; bag = new Inventory(2);
//                    for (y...) for (x...) seen[y][x] = false;
HVL_EVENT(obj_player, Create)
{
    hvl::Set(self, HVL_VAR("x"), hvl::Value(0));
    hvl::Set(self, HVL_VAR("hp"), hvl::Value(100));
    hvl::Set(self, HVL_VAR("steps"), hvl::Value(0));
    hvl::Set(self, HVL_VAR("full"), hvl::Value(0));
    hvl::Set(self, HVL_VAR("bag"), HVL_NEW(Inventory, 2));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) hvl::SetElement(self, HVL_VAR("seen"), y, x, hvl::Bool(false));
    return result;
}

// obj_player Step:
//     x += 1; seen[1][x mod 3] = true;
//     try { bag.add("coin"); } catch (e) { full += 1; last_error = e; } finally { steps += 1; }
HVL_EVENT(obj_player, Step, ev_step_normal)
{
    HVL_HERE;
    hvl::Set(self, HVL_VAR("x"), hvl::Add(hvl::Get(self, HVL_VAR("x")), 1));
    hvl::SetElement(self, HVL_VAR("seen"), 1, AsInt(hvl::Get(self, HVL_VAR("x"))) % 3, hvl::Bool(true));
    HVL_TRY {
        HVL_HERE;
        hvl::CallMember(self, other, hvl::Get(self, HVL_VAR("bag")), HVL_VAR("add"), HVL_STR("coin"));
    }
    HVL_CATCH(e) {
        hvl::Set(self, HVL_VAR("full"), hvl::Add(hvl::Get(self, HVL_VAR("full")), 1));
        hvl::Set(self, HVL_VAR("last_error"), e);
    }
    HVL_FINALLY {
        hvl::Set(self, HVL_VAR("steps"), hvl::Add(hvl::Get(self, HVL_VAR("steps")), 1));
    }
    HVL_END_TRY;
    return result;
}

// function Faulty(fail) constructor { made = true; if (fail) throw "no"; }
// function FaultyChild(fail) : Faulty(fail) constructor { child = true; }
HVL_CONSTRUCTOR(Faulty, fail)
{
    hvl::Set(self, HVL_VAR("made"), hvl::Bool(true));
    if (hvl::Truthy(fail)) hvl::Throw(HVL_STR("no"));
    return result;
}
HVL_CONSTRUCTOR_EXTENDS(FaultyChild, Faulty, (fail), fail)
{
    hvl::Set(self, HVL_VAR("child"), hvl::Bool(true));
    return result;
}

// obj_loader Step: builds four rows of a twelve-row level per frame; each
// tile is a tagged struct, and one scratch struct per tile is garbage.
HVL_EVENT(obj_loader, Step, ev_step_normal)
{
    const int32_t first = AsInt(hvl::Get(self, HVL_VAR("load_row")));
    if (first >= 12) return result;
    for (int32_t row = first; row < first + 4; ++row) {
        for (int32_t col = 0; col < 5; ++col) {
            const double tag = row * 100 + col;
            hvl::Value tile = hvl::NewStruct();
            hvl::SetOn(tile, HVL_VAR("tag"), hvl::Value(tag));
            hvl::SetOn(tile, HVL_VAR("chk"), hvl::Value(tag * 3 + 1));
            hvl::SetElement(self, HVL_VAR("level"), row, col, tile);
            hvl::Value scratch = hvl::NewStruct();
            hvl::SetOn(scratch, HVL_VAR("tile"), tile);
        }
    }
    hvl::Set(self, HVL_VAR("load_row"), hvl::Value(first + 4));
    return result;
}

namespace {

class CompiledObjectsTest : public coretest::CompiledProgramTest {
protected:
    static CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }
    template <typename F>
    static std::string ReportOf(F&& f)
    {
        try {
            f();
        } catch (const VVHVLException& e) {
            return e.IsReport() ? e.Message() : RValue_GetText(&e.Value());
        }
        return "";
    }
};

TEST_F(CompiledObjectsTest, PlayerWithEventsInventoryAndSeenGrid)
{
    CInstance* player = Instance_Create(0, 0, 0);
    hvl::Call(hvl_Object_obj_player_Create_0, player, player);
    for (int i = 0; i < 3; ++i) hvl::Call(hvl_Object_obj_player_Step_ev_step_normal, player, player);
    EXPECT_EQ(ScriptStackHead, nullptr);

    EXPECT_TRUE(hvl::Eq(hvl::Get(player, HVL_VAR("steps")), 3)); // the finally ran every step
    EXPECT_TRUE(hvl::Eq(hvl::Get(player, HVL_VAR("full")), 1));  // the third coin did not fit
    hvl::Value error = hvl::Get(player, HVL_VAR("last_error"));
    EXPECT_STREQ(RValue_GetText(&error), "inventory full");
    // The static methods ran on the bag they were read from, not on the player.
    hvl::Value bag = hvl::Get(player, HVL_VAR("bag"));
    EXPECT_TRUE(hvl::Eq(hvl::CallMember(player, player, bag, HVL_VAR("count")), 2));
    EXPECT_EQ(hvl::Get(player, HVL_VAR("items")).Kind(), RV_UNSET);
    EXPECT_EQ(bag.obj->prototype, VM_GetFunctionStatics(HVL_SCRIPT_ID(Inventory)));
    // x went 1, 2, 3: row 1 is all seen, rows 0 and 2 are not.
    for (int32_t y = 0; y < 3; ++y) {
        hvl::Value row = hvl::GetElement(player, HVL_VAR("seen"), y);
        ASSERT_EQ(LengthOf(row), 3);
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(hvl::Truthy(hvl::Index(row, x)), y == 1) << y << "," << x;
    }
}

TEST_F(CompiledObjectsTest, UnboundMethodsRunOnTheObjectTheyAreReadFrom)
{
    hvl::Value caller = hvl::NewStruct();
    CInstance* self = hvl::AsInstance(caller);
    hvl::Value a = hvl::New(self, self, hvl::Value(HVL_SCRIPT_ID(Inventory)), 1);
    hvl::Value b = hvl::New(self, self, hvl::Value(HVL_SCRIPT_ID(Inventory)), 1);
    EXPECT_TRUE(hvl::Eq(hvl::CallMember(self, self, a, HVL_VAR("add"), HVL_STR("gem")), 0));
    EXPECT_TRUE(hvl::Eq(hvl::CallMember(self, self, a, HVL_VAR("count")), 1));
    EXPECT_TRUE(hvl::Eq(hvl::CallMember(self, self, b, HVL_VAR("count")), 0));
    // Through an instance id the receiver is the instance.
    CInstance* inst = Instance_Create(0, 0, 0);
    hvl::Set(inst, HVL_VAR("items"), hvl::Get(hvl::AsInstance(b), HVL_VAR("items")));
    hvl::Set(inst, HVL_VAR("count"), hvl::GetOn(b, HVL_VAR("count")));
    EXPECT_TRUE(hvl::Eq(hvl::CallMember(self, self, hvl::Value(inst->id), HVL_VAR("count")), 0));
    // The same method value called as `f()` runs on the caller's self, which has no items.
    hvl::Value count = hvl::GetOn(a, HVL_VAR("count"));
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(self, self, count), 0));
    // A bound method keeps its bound self whoever reads it.
    hvl::SetOn(b, HVL_VAR("count_a"), hvl::Method(HVL_SCRIPT_SLOT(Inventory_count), a.obj));
    EXPECT_TRUE(hvl::Eq(hvl::CallMember(self, self, b, HVL_VAR("count_a")), 1));
}

TEST_F(CompiledObjectsTest, ErrorsInConstructorsLeaveNewWorking)
{
    hvl::Value faulty(HVL_SCRIPT_ID(Faulty));
    hvl::Value child(HVL_SCRIPT_ID(FaultyChild));
    // An error in the body, and an error in the parent's body.
    EXPECT_EQ(ReportOf([&] { hvl::New(Global(), Global(), faulty, hvl::Bool(true)); }), "no");
    EXPECT_EQ(PendingNewCount, 0);
    EXPECT_EQ(ReportOf([&] { hvl::New(Global(), Global(), child, hvl::Bool(true)); }), "no");
    EXPECT_EQ(PendingNewCount, 0);
    hvl::Value made = hvl::New(Global(), Global(), child, hvl::Bool(false));
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(made, HVL_VAR("made"))));
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(made, HVL_VAR("child"))));
    EXPECT_EQ(made.obj->prototype, VM_GetFunctionStatics(HVL_SCRIPT_ID(FaultyChild)));
    EXPECT_EQ(made.obj->prototype->prototype, VM_GetFunctionStatics(HVL_SCRIPT_ID(Faulty)));
    EXPECT_STREQ(made.obj->ClassName(), "hvl_Script_FaultyChild");
    // A direct call still reports after all that, before the parent runs.
    hvl::Value s = hvl::NewStruct();
    EXPECT_EQ(ReportOf([&] { hvl::Call(hvl_Script_FaultyChild, hvl::AsInstance(s), Global(), hvl::Bool(false)); }),
              "calling a constructor directly - constructors should only be called using new\n");
    EXPECT_EQ(s.obj->FindMemberByName("made"), nullptr);
    EXPECT_EQ(PendingNewCount, 0);
    EXPECT_EQ(ScriptStackHead, nullptr);
}

TEST_F(CompiledObjectsTest, ALevelLoadsOverFramesAndGarbageGoesBetweenThem)
{
    coretest::StartCheckedCollector();
    {
        hvl::Value loader = hvl::NewStruct();
        gctest::Root("kit_loader", loader);
        hvl::Set(hvl::AsInstance(loader), HVL_VAR("load_row"), hvl::Value(0));
        int frames = 0;
        while (hvl::Lt(hvl::Get(hvl::AsInstance(loader), HVL_VAR("load_row")), 12)) {
            // One frame: the event, then the frame's safe point.
            hvl::Call(hvl_Object_obj_loader_Step_ev_step_normal, hvl::AsInstance(loader), hvl::AsInstance(loader));
            const int32_t before = ObjectTable_LiveCount();
            GC_CollectAll();
            EXPECT_LE(ObjectTable_LiveCount(), before - 20) << "the frame's scratch structs are collected";
            ++frames;
        }
        EXPECT_EQ(frames, 3);
        for (int32_t row = 0; row < 12; ++row) {
            hvl::Value r = hvl::GetElement(hvl::AsInstance(loader), HVL_VAR("level"), row);
            ASSERT_EQ(LengthOf(r), 5);
            for (int32_t col = 0; col < 5; ++col) EXPECT_TRUE(gctest::HasTag(&r.arr->items[col], row * 100 + col));
        }
    }
    gctest::Unroot("kit_loader");
    coretest::StopCheckedCollector();
}

} // namespace

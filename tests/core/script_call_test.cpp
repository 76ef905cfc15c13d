// Script calls: argument packs, calling values, with-iteration, statics,
// constructor names and the call-stack builtin.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "compiled_fixture.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/event_context.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/property.h"
#include "world/instance.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "platform/main_thread.h"
#include "support.h"

namespace {

using coretest::ReportOf;

class ScriptCallTest : public coretest::CompiledProgramTest {};

TEST_F(ScriptCallTest, ArgPackCopiesPadsAndReleases)
{
    hvl::Value text = hvl::String("shared");
    hvl::Value n(5);
    RValue* args[] = {&n, &text};
    const int32_t before = text.str->m_refCount;
    ArgPack pack;
    ArgPack_Init(&pack, 2, 4, args);
    ASSERT_EQ(pack.count, 4);
    EXPECT_EQ(text.str->m_refCount, before + 1); // a reference, not a byte copy
    EXPECT_EQ(pack.values[1]->str, text.str);
    EXPECT_EQ(RValue_Kind(pack.values[3]), RV_UNDEFINED);
    ArgPack_Free(&pack);
    EXPECT_EQ(text.str->m_refCount, before);
    EXPECT_EQ(pack.values, nullptr);

    ArgPack more;
    ArgPack_Init(&more, 2, 1, args);
    EXPECT_EQ(more.count, 2);
    ArgPack_Free(&more);
}

// A compiled call sees the caller's own values, in order, however many; a
// list of pointers too long for the stack is freed when the call returns and
// when it throws.
TEST_F(ScriptCallTest, ACompiledCallSeesEveryArgumentAndFreesItsList)
{
    static std::vector<RValue*> seen;
    const ScriptFunction record = [](CInstance*, CInstance*, RValue& result, int argc, RValue** args) -> RValue& {
        seen.assign(args, args + argc);
        return result;
    };
    const ScriptFunction fail = [](CInstance*, CInstance*, RValue&, int, RValue**) -> RValue& {
        throw std::runtime_error("failed");
    };
    for (const int32_t count : {0, 3, 16, 17, 100}) {
        SCOPED_TRACE(count);
        std::vector<RValue> args(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) RValue_InitReal(&args[static_cast<size_t>(i)], i);
        const int32_t live = MemoryManager::GetHeapTotals().liveBlocks;
        RValue result{};
        VM_CallCompiled(record, nullptr, nullptr, result, count, args.data());
        ASSERT_EQ(seen.size(), static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], &args[static_cast<size_t>(i)]);
        EXPECT_EQ(MemoryManager::GetHeapTotals().liveBlocks, live);
        EXPECT_THROW(VM_CallCompiled(fail, nullptr, nullptr, result, count, args.data()), std::runtime_error);
        EXPECT_EQ(MemoryManager::GetHeapTotals().liveBlocks, live);
    }
}

struct WithRow {
    const char* what;
    RValue target;
    int32_t count;
    bool selfIsOldOther; // -2
};

TEST_F(ScriptCallTest, WithOverSpecialTargets)
{
    hvl::Value s1 = hvl::NewStruct(), s2 = hvl::NewStruct();
    auto* a = reinterpret_cast<CInstance*>(s1.obj);
    auto* b = reinterpret_cast<CInstance*>(s2.obj);
    auto num = [](double d) {
        RValue v{};
        RValue_InitReal(&v, d);
        return v;
    };
    RValue undef{};
    RValue_InitUndefined(&undef);
    const WithRow rows[] = {{"undefined", undef, -1, false}, {"-4", num(-4), -1, false}, {"-5", num(-5), -1, false},
                            {"-7", num(-7), -1, false},      {"-8", num(-8), 0, false},  {"-9", num(-9), 0, false},
                            {"-1", num(-1), 1, false},       {"-2", num(-2), 1, true},   {"missing id", num(100999), 0, false},
                            {"no object", num(77), 0, false}};
    for (const WithRow& row : rows) {
        CInstance* self = a;
        CInstance* other = b;
        WithIterator it;
        const int32_t n = VM_WithBegin(&it, self, other, &row.target);
        EXPECT_EQ(n, row.count) << row.what;
        std::vector<CInstance*> visited;
        if (n > 0) {
            do {
                visited.push_back(self);
                if (row.count == 1) {
                    EXPECT_EQ(other, a) << row.what;
                }
            } while (VM_WithNext(&it, self));
        }
        VM_WithEnd(&it, self, other);
        EXPECT_EQ(self, a) << row.what;
        EXPECT_EQ(other, b) << row.what;
        EXPECT_EQ(static_cast<int32_t>(visited.size()), n > 0 ? n : 0) << row.what;
        if (row.selfIsOldOther) {
            EXPECT_EQ(visited.at(0), b);
        }
    }
}

TEST_F(ScriptCallTest, WithOverAllVisitsBackwardsAndSkipsDestroyed)
{
    CInstance* a = Instance_Create(0, 0, 0);
    CInstance* gone = Instance_Create(0, 0, 0);
    CInstance* b = Instance_Create(0, 0, 0);
    CInstance* c = Instance_Create(0, 0, 0);
    Instance_MarkForDeletion(gone);
    CInstance* deactivated = Instance_Create(0, 0, 0);
    deactivated->instanceFlags |= INSTANCE_FLAG_DEACTIVATED;

    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    RValue all{};
    RValue_InitReal(&all, -3);
    ASSERT_EQ(VM_WithBegin(&it, self, other, &all), 3);
    std::vector<CInstance*> order;
    do order.push_back(self);
    while (VM_WithNext(&it, self));
    VM_WithEnd(&it, self, other);
    EXPECT_EQ(order, (std::vector<CInstance*>{c, b, a}));
    EXPECT_EQ(self, nullptr);

    // An instance id names one instance, active ones only.
    RValue id{};
    RValue_InitReal(&id, b->id);
    EXPECT_EQ(VM_WithBegin(&it, self, other, &id), 1);
    EXPECT_EQ(self, b);
    EXPECT_FALSE(VM_WithNext(&it, self));
    VM_WithEnd(&it, self, other);
    RValue_InitReal(&id, deactivated->id);
    EXPECT_EQ(VM_WithBegin(&it, self, other, &id), 0);
    VM_WithEnd(&it, self, other);
}

TEST_F(ScriptCallTest, WithOverObjectIndexListsEachInstanceOnceAtItsLastPlace)
{
    ObjectInfo_Define(10, -1, "obj_parent");
    ObjectInfo_Define(11, 10, "obj_child");
    CInstance* p1 = Instance_Create(0, 0, 10);
    CInstance* p2 = Instance_Create(0, 0, 10);
    CInstance* child = Instance_Create(0, 0, 11);   // only found through the activation-change list
    CInstance* stranger = Instance_Create(0, 0, 12); // other object: never visited
    Instance_NoteActivationChange(0, p1);      // p1 moves behind p2
    Instance_NoteActivationChange(1, child);
    Instance_NoteActivationChange(1, stranger);

    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    RValue target{};
    RValue_InitReal(&target, 10);
    ASSERT_EQ(VM_WithBegin(&it, self, other, &target), 3);
    std::vector<CInstance*> order;
    do order.push_back(self);
    while (VM_WithNext(&it, self));
    VM_WithEnd(&it, self, other);
    // Listed p2, p1, child; visited from the last listed back.
    EXPECT_EQ(order, (std::vector<CInstance*>{child, p1, p2}));
    // The collection list is empty again: every link is self-linked.
    EXPECT_EQ(p1->withLink.owner, nullptr);
    EXPECT_EQ(child->withLink.next, child);
}

TEST_F(ScriptCallTest, WithOverUnsupportedKindReports)
{
    hvl::Value array;
    RValue_NewArray(&array, 1);
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    WithIterator it;
    EXPECT_EQ(ReportOf([&] { VM_WithBegin(&it, self, other, &array); }), "invalid with reference");
    WithIterator_Free(&it);
}

TEST_F(ScriptCallTest, CallingValues)
{
    // A builtin index calls the builtin.
    const int32_t typeofIndex = HVL_FUNC("@@typeof@@").id;
    ASSERT_GE(typeofIndex, 0);
    hvl::Value byIndex(typeofIndex);
    hvl::Value r = hvl::CallMethod(nullptr, nullptr, byIndex, hvl::String("x"));
    EXPECT_STREQ(RValue_GetText(&r), "string");
    // A script id calls the script.
    hvl::Value byId(HVL_SCRIPT_ID(fib));
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(nullptr, nullptr, byId, 10), 55));
    hvl::Value scriptRef;
    RValue_InitRefTag(&scriptRef, REFKIND_SCRIPT, HVL_SCRIPT_ID(fib));
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(nullptr, nullptr, scriptRef, 10), 55));
    // A number names the script of its integer part; one past the int32
    // range names none.
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(nullptr, nullptr, hvl::Value(HVL_SCRIPT_ID(fib) + 0.75), 10), 55));
    EXPECT_EQ(ReportOf([&] { hvl::CallMethod(nullptr, nullptr, hvl::Value(4294967296.0 + HVL_SCRIPT_ID(fib))); }),
              "attempting to call invalid function with script index -2147483648");
    // Invalid ids, non-script references and non-methods report.
    EXPECT_EQ(ReportOf([&] { hvl::CallMethod(nullptr, nullptr, hvl::Value(-1)); }),
              "attempting to call invalid function with script index -1");
    hvl::Value ref;
    RValue_InitRefTag(&ref, 0x2000001, 0);
    EXPECT_EQ(ReportOf([&] { hvl::CallMethod(nullptr, nullptr, ref); }), "argument is not a method, unable to call");
    hvl::Value plain = hvl::NewStruct();
    EXPECT_EQ(ReportOf([&] { hvl::CallMethod(nullptr, nullptr, plain); }), "argument is not a method, unable to call");
    // While reports are suppressed the call does nothing and the result stays.
    g_bSuppressErrors = true;
    hvl::Value kept(7);
    VM_CallMethodValue(nullptr, nullptr, kept, 0, &plain, nullptr);
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    EXPECT_TRUE(hvl::Eq(kept, 7));
}

// function sc_self() { return self; }   function sc_other() { return other; }
HVL_SCRIPT(sc_self)
{
    return hvl::Return(result, hvl::Self(self));
}
HVL_SCRIPT(sc_other)
{
    return hvl::Return(result, hvl::Self(other));
}

// A struct whose prototype is `prototype`.
hvl::Value StructOn(VVObjectBase* prototype)
{
    hvl::Value o = hvl::NewStruct();
    o.obj->prototype = prototype;
    GC_WriteBarrier(o.obj, prototype);
    return o;
}

// A call by script id runs what the script is bound to when the call runs:
// another function after a rebinding at run time, the runtime's error once
// unbound, its own again once restored; an id past the table names nothing.
TEST_F(ScriptCallTest, ACallByIdFollowsTheScriptsBinding)
{
    const int32_t id = HVL_SCRIPT_ID(fib);
    CScript* fib = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    const CScript* seven = Script_GetByIndex(HVL_SCRIPT_ID(on_unhandled) - FUNCTION_ID_SCRIPT_BASE);
    ASSERT_TRUE(fib && seven);
    const ScriptTableEntry* own = fib->compiled;
    hvl::Value byId(id);
    hvl::Value scriptRef;
    RValue_InitRefTag(&scriptRef, REFKIND_SCRIPT, id);
    fib->compiled = seven->compiled;
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(nullptr, nullptr, byId, 10), 7));
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(nullptr, nullptr, scriptRef, 10), 7));
    fib->compiled = nullptr;
    const std::string invalid = "attempting to call invalid function with script index " + std::to_string(id);
    EXPECT_EQ(ReportOf([&] { hvl::CallMethod(nullptr, nullptr, byId, 10); }), invalid);
    EXPECT_EQ(ReportOf([&] { hvl::CallMethod(nullptr, nullptr, scriptRef, 10); }), invalid);
    fib->compiled = own;
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(nullptr, nullptr, byId, 10), 55));
    EXPECT_TRUE(hvl::Eq(hvl::CallMethod(nullptr, nullptr, scriptRef, 10), 55));
    const int32_t past = FUNCTION_ID_SCRIPT_BASE + Script_Count();
    EXPECT_EQ(ReportOf([&] { hvl::CallMethod(nullptr, nullptr, hvl::Value(past)); }),
              "attempting to call invalid function with script index " + std::to_string(past));
}

TEST_F(ScriptCallTest, MemberAndIdCallsChooseSelfAndOtherAndMakeNoObject)
{
    hvl::Value a = hvl::NewStruct();
    hvl::Value b = hvl::NewStruct();
    hvl::Value o = hvl::NewStruct();
    CInstance* sa = hvl::AsInstance(a);
    CInstance* sb = hvl::AsInstance(b);
    hvl::SetOn(o, HVL_VAR("s"), hvl::Method(HVL_SCRIPT_SLOT(sc_self), nullptr));
    hvl::SetOn(o, HVL_VAR("t"), hvl::Method(HVL_SCRIPT_SLOT(sc_other), nullptr));
    hvl::SetOn(o, HVL_VAR("bs"), hvl::Method(HVL_SCRIPT_SLOT(sc_self), b.obj));
    hvl::SetOn(o, HVL_VAR("bt"), hvl::Method(HVL_SCRIPT_SLOT(sc_other), b.obj));
    // The same members found on prototypes (constructor statics): directly
    // above, two levels up, under objects with hook sets of their own (the
    // defaults, as `new` gives, or another set, which the general path reads).
    hvl::Value child = StructOn(o.obj);
    hvl::Value grandchild = StructOn(child.obj);
    hvl::Value defaultHooks = StructOn(o.obj);
    defaultHooks.obj->SetPropertyHookSet(PROPERTY_HOOKS_DEFAULT);
    hvl::Value otherHooks = StructOn(o.obj);
    otherHooks.obj->SetPropertyHookSet(PROPERTY_HOOKS_ARGUMENTS);
    hvl::Value hookedBetween = StructOn(otherHooks.obj);
    // Holders with hook sets of their own, or under an object with another
    // set: the set in effect at the holder decides the path.
    auto holderOf = [&](int32_t hookSet, VVObjectBase* prototype) {
        hvl::Value h = StructOn(prototype);
        for (const char* name : {"s", "t", "bs", "bt"}) h.obj->AddRValue(name, o.obj->FindMemberByName(name));
        if (hookSet >= 0) h.obj->SetPropertyHookSet(static_cast<uint32_t>(hookSet));
        return h;
    };
    hvl::Value defaultHolder = holderOf(PROPERTY_HOOKS_DEFAULT, nullptr);
    hvl::Value otherHolder = holderOf(PROPERTY_HOOKS_ARGUMENTS, nullptr);
    hvl::Value hookedAbove = holderOf(-1, otherHooks.obj);
    hvl::Value onDefaultHolder = StructOn(defaultHolder.obj);
    hvl::Value onOtherHolder = StructOn(otherHolder.obj);
    hvl::Value underHookedAbove = StructOn(hookedAbove.obj);
    const hvl::Value selfId(HVL_SCRIPT_ID(sc_self));
    const hvl::Value otherId(HVL_SCRIPT_ID(sc_other));
    struct Row {
        const char* what;
        std::function<hvl::Value()> call;
        VVObjectBase* expected;
    };
    const std::pair<const char*, const hvl::Value*> receivers[] = {
        {"own", &o},
        {"prototype", &child},
        {"two up", &grandchild},
        {"default hooks", &defaultHooks},
        {"other hooks", &otherHooks},
        {"other hooks between", &hookedBetween},
        {"holder with default hooks", &onDefaultHolder},
        {"holder with other hooks", &onOtherHolder},
        {"other hooks above the holder", &underHookedAbove},
    };
    for (const auto& [name, receiver] : receivers) {
        const hvl::Value& t = *receiver;
        SCOPED_TRACE(name);
        const Row rows[] = {
            {"unbound member runs on its object", [&] { return hvl::CallMember(sa, sb, t, HVL_VAR("s")); }, t.obj},
            {"unbound member: other is the caller", [&] { return hvl::CallMember(sa, sb, t, HVL_VAR("t")); }, a.obj},
            {"member of self: other stays",
             [&] { return hvl::CallMember(hvl::AsInstance(t), sb, t, HVL_VAR("t")); }, b.obj},
            {"bound member runs on its bound self", [&] { return hvl::CallMember(sa, sb, t, HVL_VAR("bs")); }, b.obj},
            {"bound member: other is the caller", [&] { return hvl::CallMember(sa, sb, t, HVL_VAR("bt")); }, a.obj},
            {"script id runs on the caller's self", [&] { return hvl::CallMethod(sa, sb, selfId); }, a.obj},
            {"script id keeps the caller's other", [&] { return hvl::CallMethod(sa, sb, otherId); }, b.obj},
        };
        const int64_t made = ObjectTable_AddedCount();
        for (const Row& row : rows) EXPECT_EQ(row.call().obj, row.expected) << row.what;
        // Calls through members and ids allocate no method objects.
        EXPECT_EQ(ObjectTable_AddedCount(), made);
    }
}

// A method found on a prototype is the one the member read finds at the time
// of the call: an own member shadows it, and changes between calls count.
TEST_F(ScriptCallTest, PrototypeMethodsFollowShadowingAndReplacement)
{
    hvl::Value caller = hvl::NewStruct();
    CInstance* self = hvl::AsInstance(caller);
    hvl::Value base = hvl::NewStruct();
    hvl::Value statics = StructOn(base.obj);
    hvl::Value s = StructOn(statics.obj);
    auto call = [&] { return hvl::CallMember(self, self, s, HVL_VAR("f")).obj; };
    hvl::SetOn(base, HVL_VAR("f"), hvl::Method(HVL_SCRIPT_SLOT(sc_self), nullptr));
    EXPECT_EQ(call(), s.obj);
    // The nearer prototype wins once it holds the member.
    hvl::SetOn(statics, HVL_VAR("f"), hvl::Method(HVL_SCRIPT_SLOT(sc_other), nullptr));
    EXPECT_EQ(call(), caller.obj);
    // An own member shadows both; taken out, the prototype's is found again.
    hvl::SetOn(s, HVL_VAR("f"), hvl::Method(HVL_SCRIPT_SLOT(sc_self), caller.obj));
    EXPECT_EQ(call(), caller.obj);
    hvl::SetOn(s, HVL_VAR("f"), hvl::Method(HVL_SCRIPT_SLOT(sc_self), base.obj));
    EXPECT_EQ(call(), base.obj);
    ASSERT_TRUE(s.obj->RemoveMember(HVL_VAR("f").id));
    EXPECT_EQ(call(), caller.obj);
    // Replaced between calls: by another method, then by a script id (the
    // general path, which still runs it on s).
    hvl::SetOn(statics, HVL_VAR("f"), hvl::Method(HVL_SCRIPT_SLOT(sc_self), nullptr));
    EXPECT_EQ(call(), s.obj);
    hvl::SetOn(statics, HVL_VAR("f"), hvl::Value(HVL_SCRIPT_ID(sc_other)));
    EXPECT_EQ(call(), caller.obj);
    hvl::SetOn(statics, HVL_VAR("f"), hvl::Value(HVL_SCRIPT_ID(sc_self)));
    EXPECT_EQ(call(), s.obj);
    // A value that cannot be called reports as before.
    hvl::SetOn(statics, HVL_VAR("f"), hvl::NewStruct());
    EXPECT_EQ(ReportOf([&] { call(); }), "argument is not a method, unable to call");
}

TEST_F(ScriptCallTest, BoundMethodOtherFollowsTheGameOption)
{
    hvl::Value target = hvl::NewStruct();
    hvl::Value caller = hvl::NewStruct();
    hvl::Value callerOther = hvl::NewStruct();
    hvl::Value m = hvl::Method(HVL_FUNC("@@Other@@"), target.obj);
    auto* self = reinterpret_cast<CInstance*>(caller.obj);
    auto* other = reinterpret_cast<CInstance*>(callerOther.obj);
    EXPECT_EQ(hvl::CallMethod(self, other, m).obj, caller.obj);
    g_MethodCallPassesSelfAsOther = false;
    EXPECT_EQ(hvl::CallMethod(self, other, m).obj, callerOther.obj);
    g_MethodCallPassesSelfAsOther = true;
}

TEST_F(ScriptCallTest, StaticsAndConstructorNames)
{
    EXPECT_EQ(VM_GetFunctionStatics(3), nullptr);
    VVObjectBase* s = VM_GetFunctionStatics(100000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VM_GetFunctionStatics(100000), s);
    EXPECT_STREQ(s->ClassName(), "[[Method]]");
    EXPECT_EQ(s->prototype, Struct_BasePrototype()); // not the functions' prototype
    EXPECT_NE(s->prototype, Script_FunctionsPrototype());
    // The functions' prototype has the method prototype's shape, apart from it.
    VVObjectBase* functions = Script_FunctionsPrototype();
    EXPECT_NE(functions, Method_GetPrototype());
    EXPECT_EQ(functions->OBJECT_KIND, OBJKIND_PROTOTYPE);
    EXPECT_EQ(functions->prototype, nullptr);
    EXPECT_STREQ(functions->ClassName(), "[[Method]]");
    // A function id without a script record still gets a struct of its own.
    VVObjectBase* loose = VM_GetFunctionStatics(100000 + 5000);
    ASSERT_NE(loose, nullptr);
    EXPECT_NE(loose, s);

    hvl::Value o = hvl::NewStruct();
    VM_SetConstructorName(o.obj, "First");
    VM_SetConstructorName(o.obj, "Second");
    EXPECT_STREQ(o.obj->ClassName(), "First");
    VM_SetConstructorName(nullptr, "ignored");
}

RValue& NoRecord(CInstance*, CInstance*, RValue& result, int, RValue**) { return result; }

// A method over a script's compiled function takes the script's constructor
// flag and its static struct, the one the function's own statics and its
// constructor entry use, named after the function when the method made it.
TEST_F(ScriptCallTest, MethodsOfAScriptShareItsStaticStruct)
{
    hvl::Value a, b, plain, loose;
    VM_MakeMethod(&a, hvl_Script_Point, nullptr);
    VM_MakeMethod(&b, hvl_Script_Point, nullptr);
    auto* ma = static_cast<CScriptRef*>(a.obj);
    EXPECT_TRUE(ma->flags & OBJFLAG_CONSTRUCTOR);
    ASSERT_NE(ma->staticStruct, nullptr);
    EXPECT_EQ(ma->staticStruct, static_cast<CScriptRef*>(b.obj)->staticStruct);
    EXPECT_EQ(ma->staticStruct, VM_GetFunctionStatics(HVL_SCRIPT_ID(Point)));
    EXPECT_STREQ(ma->staticStruct->ClassName(), "hvl_Script_Point");
    VM_MakeMethod(&plain, hvl_Script_fib, nullptr);
    EXPECT_FALSE(plain.obj->flags & OBJFLAG_CONSTRUCTOR);
    EXPECT_EQ(static_cast<CScriptRef*>(plain.obj)->staticStruct, VM_GetFunctionStatics(HVL_SCRIPT_ID(fib)));
    // A function that no script record names has no static struct.
    VM_MakeMethod(&loose, NoRecord, nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(loose.obj)->staticStruct, nullptr);
    EXPECT_FALSE(loose.obj->flags & OBJFLAG_CONSTRUCTOR);
}

TEST_F(ScriptCallTest, ReportingReadNamesTheCause)
{
    ObjectInfo_Define(20, -1, "obj_lonely");
    hvl::Value out;
    EXPECT_EQ(ReportOf([&] { Variable_GetOrReport(20, HVL_VAR("x").id, ARRAY_INDEX_NONE, &out); }),
              "Unable to find any instance for object index '20' name '" + std::string(Object_GetName(20)) + "'");
    CInstance* inst = Instance_Create(0, 0, 20);
    hvl::Set(inst, HVL_VAR("x"), hvl::Value(8));
    EXPECT_TRUE(Variable_GetOrReport(inst->id, HVL_VAR("x").id, ARRAY_INDEX_NONE, &out));
    EXPECT_TRUE(hvl::Eq(out, 8));
}

TEST_F(ScriptCallTest, DebugGetCallstack)
{
    const FunctionSlot& slot = HVL_FUNC("debug_get_callstack");
    ASSERT_GE(slot.id, 0);
    hvl::Value none = hvl::CallBuiltin(nullptr, nullptr, slot);
    ASSERT_EQ(none.Kind(), RV_ARRAY);
    ASSERT_EQ(none.arr->length, 1);
    EXPECT_TRUE(hvl::Eq(hvl::Index(none, 0), 0));
    {
        ScriptStackFrame event("hvl_Object_obj_a_Step_0", 2);
        ScriptStackFrame inner("hvl_Script_inner", 6);
        hvl::Value one = hvl::CallBuiltin(nullptr, nullptr, slot, 1);
        ASSERT_EQ(one.arr->length, 2);
        EXPECT_STREQ(RValue_GetText(&one.arr->items[0]), "hvl_Script_inner:7");
        EXPECT_TRUE(hvl::Eq(hvl::Index(one, 1), 0));
        hvl::Value all = hvl::CallBuiltin(nullptr, nullptr, slot);
        ASSERT_EQ(all.arr->length, 3);
        EXPECT_STREQ(RValue_GetText(&all.arr->items[1]), "hvl_Object_obj_a_Step_0:3");
    }
    // The limit is read as a typed argument.
    EXPECT_EQ(ReportOf([&] { hvl::CallBuiltin(nullptr, nullptr, slot, hvl::String("two")); }),
              "debug_get_callstack argument 1 incorrect type (string) expecting a Number (VVGI32)");
}

} // namespace

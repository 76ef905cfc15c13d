// The script object layer: property flags, hooks, accessors, function,
// Arguments, Array and Error objects, conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compiled_fixture.h"
#include "core/arguments_object.h"
#include "core/array.h"
#include "core/array_object.h"
#include "core/compiled.h"
#include "core/conversion.h"
#include "core/error_object.h"
#include "core/function_object.h"
#include "core/js_value.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_frame.h"
#include "core/script_object.h"
#include "support.h"
#include "world/instance.h"

namespace objectlayertest {

using coretest::ReportOf;
using coretest::ThrownErrorOf;

// Drives the script object layer through its C++ entry points and checks both results and
// failures. Most tests build fresh objects, set prototypes, flags or slots directly on them, run
// one operation and then read the object back. ReportOf gives the text of a runtime report, empty
// when there was none, while ThrownErrorOf gives a script error as its name and message. Many
// cases sit in tables, where each row states the starting state and the expected outcome, so a new
// rule usually needs just a new row. Flags travel inside the values themselves, in the flags
// field.
class ObjectLayerTest : public coretest::CompiledProgramTest {};

hvl::Value NewObject()
{
    hvl::Value v;
    JS_NewObject(&v);
    return v;
}

// A data property with the given flags, defined on a fresh object.
void Define(VVObjectBase* o, const char* name, double value, uint32_t flags)
{
    // The flags go in through the descriptor value, and an answer of 1 means that the definition
    // was accepted.
    RValue d{};
    RValue_InitReal(&d, value);
    d.flags = flags;
    ASSERT_EQ(JS_DefineOwnProperty(o, name, &d, false), 1);
}

// Answers -999 for a property that is absent, so no test value may be -999. The lookup includes
// inherited properties; a test that needs only the object's own value calls JS_GetOwnProperty
// instead.
double Read(VVObjectBase* o, const char* name)
{
    RValue r;
    JS_GetProperty(o, &r, name);
    if (RValue_Kind(&r) == RV_UNSET) return -999;
    return RValue_AsReal(&r);
}

hvl::Value ObjectValue(VVObjectBase* o)
{
    hvl::Value v;
    RValue_InitObject(&v, o);
    return v;
}

// Each row combines an own property holding 1, an inherited one holding 7, extensibility and
// strictness, then writes 2. For "inherited writable" the write creates an own 2 on the object
// while the prototype still holds 7; for "inherited read-only" no own property appears and the
// strict write reports.
TEST_F(ObjectLayerTest, WritesHonourFlagsAndExtensibility)
{
    constexpr uint32_t kReadOnly = RV_FLAG_ENUMERABLE | RV_FLAG_CONFIGURABLE;
    struct Case {
        const char* what;
        uint32_t ownFlags;     // 0: no own property
        uint32_t inheritedFlags; // 0: nothing inherited
        bool extensible;
        bool strict;
        double expected;       // the own value after the write, -999 absent
        const char* report;
    } cases[] = {
        {"writable", JS_FLAGS_ALL, 0, true, true, 2, ""},
        {"read-only", kReadOnly, 0, true, false, 1, ""},
        {"read-only strict", kReadOnly, 0, true, true, 1, "NoMessage"},
        {"new on non-extensible", 0, 0, false, false, -999, ""},
        {"new on non-extensible strict", 0, 0, false, true, -999, "NoMessage"},
        {"inherited read-only", 0, kReadOnly, true, true, -999, "NoMessage"},
        {"inherited writable", 0, JS_FLAGS_ALL, true, true, 2, ""},
    };
    for (const Case& c : cases) {
        hvl::Value proto = NewObject();
        hvl::Value o = NewObject();
        o.obj->prototype = proto.obj;
        if (c.ownFlags) Define(o.obj, "p", 1, c.ownFlags);
        if (c.inheritedFlags) Define(proto.obj, "p", 7, c.inheritedFlags);
        // Extensibility is cleared only after the setup, because a non-extensible object takes no
        // new properties.
        if (!c.extensible) o.obj->flags &= ~OBJFLAG_EXTENSIBLE;
        hvl::Value two(2);
        EXPECT_EQ(ReportOf([&] { JS_Put(o.obj, &two, "p", c.strict); }), c.report) << c.what;
        RValue own;
        JS_GetOwnProperty(o.obj, &own, "p");
        // The own property is compared, not the result of Read, which would find the inherited 7
        // and hide a missing own value.
        EXPECT_EQ(RValue_Kind(&own) == RV_UNSET ? -999 : RValue_AsReal(&own), c.expected) << c.what;
        if (c.inheritedFlags) {
            EXPECT_EQ(Read(proto.obj, "p"), 7) << c.what << ": the prototype keeps its value";
        }
        if (!c.ownFlags && c.expected != -999) {
            // An own property created by a write gets the full set of flags.
            EXPECT_EQ(own.flags, JS_FLAGS_ALL) << c.what;
        }
        if (c.ownFlags) {
            EXPECT_EQ(own.flags, c.ownFlags) << c.what << ": a write keeps the flags";
        }
    }
}

TEST_F(ObjectLayerTest, DeletesHonourTheConfigurableFlag)
{
    constexpr uint32_t kFixed = RV_FLAG_ENUMERABLE | RV_FLAG_WRITABLE;
    struct Case {
        uint32_t flags; // 0: no such property
        bool strict;
        bool answer;
        bool kept;
        const char* report;
    } cases[] = {
        {JS_FLAGS_ALL, false, true, false, ""},
        {JS_FLAGS_ALL, true, true, false, ""},
        {kFixed, false, false, true, ""},
        {kFixed, true, false, true, "Trying to delete a non-configurable variable in a strict mode script."},
        {0, true, true, false, ""},
    };
    for (const Case& c : cases) {
        hvl::Value o = NewObject();
        if (c.flags) Define(o.obj, "p", 1, c.flags);
        // Starting from the opposite of the expected answer makes a call that never assigns it
        // fail the comparison.
        bool answer = !c.answer;
        EXPECT_EQ(ReportOf([&] { answer = JS_DeleteProperty(o.obj, "p", c.strict); }), c.report) << c.flags;
        // A delete that reports gives no answer to compare, so only the quiet rows check it.
        if (!*c.report) {
            EXPECT_EQ(answer, c.answer) << c.flags << " strict " << c.strict;
        }
        EXPECT_EQ(JS_HasProperty(o.obj, "p"), c.kept) << c.flags << " strict " << c.strict;
        // A deleted member stays in its place, marked unset.
        const int32_t id = Code_VariableIdByName("p");
        if (c.flags && !c.kept) {
            // FindOwnMember still returns the cell of a deleted member, although JS_HasProperty
            // already says the property is gone. Code that walks cells must therefore check for
            // RV_UNSET.
            RValue* cell = id >= 0 ? o.obj->FindOwnMember(id) : nullptr;
            ASSERT_NE(cell, nullptr) << c.flags;
            EXPECT_EQ(RValue_Kind(cell), RV_UNSET);
        }
    }
}

// Every row starts from a property holding 1 and tries one redefinition, once quietly and once
// with throwing asked for. A row that redefines a frozen 1 as 2 must still read 1 afterwards,
// while the configurable row ends up reading 5.
TEST_F(ObjectLayerTest, RedefinitionsThatFlagsForbidAreRejected)
{
    constexpr uint32_t kFrozen = RV_FLAG_ENUMERABLE;
    struct Case {
        uint32_t current;
        double value;
        uint32_t flags;
        int answer; // without throw; with throw a rejection answers 2
    } cases[] = {
        {kFrozen, 1, kFrozen | RV_FLAG_CONFIGURABLE, 0}, // cannot become configurable
        {RV_FLAG_WRITABLE, 1, JS_FLAGS_ALL & ~RV_FLAG_CONFIGURABLE, 0}, // cannot become enumerable
        {kFrozen, 2, kFrozen, 0},                          // frozen value cannot change
        {kFrozen, 1, kFrozen | RV_FLAG_WRITABLE, 0},      // nor become writable
        {kFrozen, 1, kFrozen, 1},                          // the same value and flags
        {JS_FLAGS_ALL, 5, RV_FLAG_ENUMERABLE, 1},         // configurable: anything goes
    };
    for (const Case& c : cases) {
        for (bool throwOnReject : {false, true}) {
            // A new object for each mode keeps an accepted redefinition from changing the start of
            // the next attempt.
            hvl::Value o = NewObject();
            Define(o.obj, "p", 1, c.current);
            RValue d{};
            RValue_InitReal(&d, c.value);
            d.flags = c.flags;
            // A quiet rejection answers 0 and turns into 2 when throwing is asked for; an accepted
            // definition answers 1 in both modes.
            const int expected = c.answer == 0 && throwOnReject ? 2 : c.answer;
            EXPECT_EQ(JS_DefineOwnProperty(o.obj, "p", &d, throwOnReject), expected) << c.current << "->" << c.flags;
            EXPECT_EQ(Read(o.obj, "p"), c.answer ? c.value : 1) << c.current << "->" << c.flags;
        }
    }
}

// Accessor routines: the getter answers self, the setter stores its argument as self's "seen".
void GetSelf(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    // An accessor call passes the same object as self and as other.
    EXPECT_EQ(self, other);
    // The result may already hold a reference, so it is released before being overwritten.
    RValue_FreeIfRef(&result);
    RValue_InitObject(&result, reinterpret_cast<VVObjectBase*>(self));
}
void SetSeen(RValue&, CInstance* self, CInstance* other, int argc, RValue* args)
{
    EXPECT_EQ(self, other);
    ASSERT_EQ(argc, 1);
    // The pointer passed as self is the script object the accessor runs on, so it is cast back to
    // its object base to store the member. Where "seen" turns up tells the test which object the
    // setter ran on.
    reinterpret_cast<VVObjectBase*>(self)->AddRValue("seen", &args[0], JS_FLAGS_ALL);
}

hvl::Value FunctionValue(BuiltinRoutine routine, bool constructible = false)
{
    return ObjectValue(JS_NewFunctionObject(routine, 0, constructible));
}

TEST_F(ObjectLayerTest, AccessorsRunWithTheObjectAsSelf)
{
    hvl::Value getter = FunctionValue(GetSelf), setter = FunctionValue(SetSeen);
    // The builtin takes the setter first and the getter second; undefined as the setter makes an
    // accessor that can only be read.
    hvl::Value both = hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@NewProperty@@"), setter, getter);
    hvl::Value getOnly = hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@NewProperty@@"), hvl::Undefined(), getter);
    ASSERT_TRUE(JS_IsAccessor(&both));

    hvl::Value proto = NewObject(), child = NewObject();
    child.obj->prototype = proto.obj;
    // Flags are set on the accessor values before they are defined, since the definition reads
    // them from there.
    both.flags = JS_FLAGS_ALL;
    getOnly.flags = JS_FLAGS_ALL;
    ASSERT_EQ(JS_DefineOwnProperty(proto.obj, "a", &both, false), 1);
    ASSERT_EQ(JS_DefineOwnProperty(proto.obj, "g", &getOnly, false), 1);

    // The inherited setter runs on the child, which gets no own "a".
    hvl::Value v(42);
    JS_Put(child.obj, &v, "a", true);
    EXPECT_EQ(Read(child.obj, "seen"), 42);
    // No "seen" on the prototype shows that the setter ran on the child and not on the object that
    // owns the accessor.
    EXPECT_EQ(Read(proto.obj, "seen"), -999);
    RValue own;
    JS_GetOwnProperty(child.obj, &own, "a");
    EXPECT_EQ(RValue_Kind(&own), RV_UNSET);

    RValue found;
    // The lookup yields the accessor itself without running it. JS_AccessorGet then calls the
    // getter with the child as self, so the answer is the child even though the accessor lives on
    // the prototype.
    JS_GetProperty(child.obj, &found, "a");
    hvl::Value got;
    JS_AccessorGet(child.obj, &got, &found);
    EXPECT_EQ(got.obj, child.obj);

    // An own accessor without a setter cannot be written; an inherited one
    // leaves the answer to the object's extensibility, and the write does nothing.
    EXPECT_FALSE(JS_CanPut(proto.obj, "g"));
    EXPECT_EQ(ReportOf([&] { JS_Put(proto.obj, &v, "g", true); }), "NoMessage");
    EXPECT_TRUE(JS_CanPut(child.obj, "g"));
    hvl::Value seven(7);
    EXPECT_EQ(ReportOf([&] { JS_Put(child.obj, &seven, "g", true); }), "");
    // The 7 just written went nowhere: the child's "seen" still holds the 42 from the earlier
    // setter call.
    EXPECT_EQ(Read(child.obj, "seen"), 42);
    JS_GetOwnProperty(child.obj, &own, "g");
    EXPECT_EQ(RValue_Kind(&own), RV_UNSET);
    EXPECT_TRUE(JS_CanPut(child.obj, "a"));

    // Accessor over accessor is the one redefinition that reports.
    EXPECT_EQ(ReportOf([&] { JS_DefineOwnProperty(proto.obj, "a", &getOnly, false); }),
              "these are both accessors i guess??");
}

TEST_F(ObjectLayerTest, InstanceofAndNewThroughTheFunctionHooks)
{
    hvl::Value F = FunctionValue(GetSelf, true);
    hvl::Value P = NewObject();
    hvl::Value instance = NewObject(), stranger = NewObject();
    instance.obj->prototype = P.obj;
    auto instanceOf = [&](const RValue& right, const RValue& left) {
        // The right-hand operand is passed first, the reverse of the order in script source.
        return hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@instanceof@@"), right, left);
    };
    // F has nothing in its first slot yet, so there is no prototype object to compare with, and
    // the check reports even though the left side is an object.
    EXPECT_EQ(ReportOf([&] { instanceOf(F, instance); }), "Left-hand side of instanceof is not an object");
    // From here on F's slot holds P, the object that instanceof looks for among the left side's
    // prototypes.
    Struct_StoreMember(F.obj, F.obj->GetOrCreateSlot(JS_SLOT_0), &P);

    struct Case {
        const RValue* left;
        bool answer;
    } cases[] = {{&instance, true}, {&stranger, false}, {&P, false}};
    for (const Case& c : cases) {
        hvl::Value r = instanceOf(F, *c.left);
        EXPECT_EQ(r.Kind(), RV_BOOL);
        EXPECT_EQ(RValue_AsBool(&r), c.answer);
    }
    hvl::Value number(3);
    hvl::Value notObject = instanceOf(F, number);
    // A number on the left is simply not an instance, whereas a number on the right is reported
    // below.
    EXPECT_FALSE(RValue_AsBool(&notObject));

    // A method made from a script function is callable but has neither the instanceof hook nor a
    // constructor, so it reaches reports that a plain object such as P does not.
    hvl::Value noHook = hvl::Method(HVL_SCRIPT_SLOT(fib), nullptr);
    hvl::Value unset;
    // An unset value stands for something that does not exist. On either side it raises a script
    // ReferenceError instead of a runtime report.
    RValue_InitUnset(&unset);
    EXPECT_EQ(ReportOf([&] { instanceOf(number, instance); }),
              "Trying to look for instances of something which isn't an object");
    EXPECT_EQ(ReportOf([&] { instanceOf(P, instance); }), "Trying to find instances of something which isn't a function (2)");
    EXPECT_EQ(ReportOf([&] { instanceOf(noHook, instance); }),
              "Trying to find instances of something which isn't a function (1)");
    EXPECT_EQ(ThrownErrorOf([&] { instanceOf(F, unset); }), "ReferenceError: lhs of instanceof does not exist");
    EXPECT_EQ(ThrownErrorOf([&] { instanceOf(unset, instance); }), "ReferenceError: rhs of instanceof does not exist");

    auto newOf = [&](const RValue& f) { return hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@new@@"), f, 1); };
    hvl::Value made = newOf(F);
    ASSERT_EQ(made.Kind(), RV_OBJECT);
    EXPECT_STREQ(made.obj->ClassName(), "Object");
    // The new object gets the base struct prototype, not the P stored in F's slot.
    EXPECT_EQ(made.obj->prototype, Struct_BasePrototype());
    EXPECT_EQ(ReportOf([&] { newOf(noHook); }), "Trying to construct something that does not have a constructor");
    EXPECT_EQ(ReportOf([&] { newOf(P); }), "Trying to construct something that isn't a function");
    EXPECT_EQ(ReportOf([&] { newOf(number); }), "Trying to construct something which isn't an object");
    EXPECT_EQ(ThrownErrorOf([&] { newOf(unset); }), "ReferenceError: Trying to find a constructor which does not exist");
}

TEST_F(ObjectLayerTest, ArgumentsReflectTheirBackingOnlyForIndices)
{
    hvl::Value function = FunctionValue(GetSelf);
    // The function declares three parameters but only two values are passed. The backing object
    // gets three slots, while the "length" member of the arguments object counts the two passed.
    function.obj->SetSlotReal(Code_Variable_FindAlloc("length"), 3);
    hvl::Value passed[] = {hvl::Value(10), hvl::String("s")};
    hvl::Value args;
    JS_NewArgumentsObject(&args, function.obj, 2, passed, false);
    VVObjectBase* a = args.obj;
    VVObjectBase* backing = JS_BackingObject(a);
    ASSERT_NE(backing, nullptr);
    EXPECT_STREQ(a->ClassName(), "Arguments");
    EXPECT_EQ(backing->FixedSlotCount(), 3);
    EXPECT_EQ(Read(a, "length"), 2);
    EXPECT_EQ(Read(a, "0"), 10);
    EXPECT_EQ(Read(a, ""), 10); // the empty name is index 0
    RValue r;
    JS_GetProperty(a, &r, "1");
    EXPECT_STREQ(RValue_GetText(&r), "s");
    JS_GetProperty(a, &r, "2");
    EXPECT_EQ(RValue_Kind(&r), RV_UNDEFINED); // room for the declared length
    JS_GetProperty(a, &r, "callee");
    EXPECT_EQ(r.obj, function.obj);

    // Index writes and deletes reach the backing object...
    hvl::Value five(5);
    JS_Put(a, &five, "0", true);
    EXPECT_TRUE(hvl::Eq(*backing->FixedSlot(0), 5));
    EXPECT_TRUE(JS_DeleteProperty(a, "1", true));
    // Deleting an index empties its slot to undefined and leaves the slot count alone, so later
    // indices do not move.
    EXPECT_EQ(RValue_Kind(backing->FixedSlot(1)), RV_UNDEFINED);
    // "7" lies past the three slots and does not exist yet. The answer is false without a report,
    // unlike a missing property on a plain object, where the delete answers true.
    EXPECT_FALSE(JS_DeleteProperty(a, "7", true));
    // ...names past it and other names do not.
    JS_Put(a, &five, "7", true);
    JS_Put(a, &five, "x", true);
    EXPECT_EQ(Read(a, "7"), 5);
    EXPECT_EQ(Read(a, "x"), 5);
    EXPECT_EQ(backing->FixedSlotCount(), 3);
    // Both names above became members of the arguments object itself, so the backing object still
    // has no named members.
    EXPECT_EQ(backing->MemberCount(), 0);
    // A member named like a builtin variable never reaches the hidden slots.
    JS_Put(a, &five, "y", true);
    EXPECT_EQ(JS_BackingObject(a), backing);

    hvl::Value bare;
    JS_NewArgumentsObject(&bare, function.obj, 0, nullptr, true);
    // Passing true as the last argument leaves "callee" out.
    EXPECT_FALSE(JS_HasProperty(bare.obj, "callee"));
}

TEST_F(ObjectLayerTest, ArrayObjectsGrowTheirBacking)
{
    hvl::Value array;
    JS_NewArrayObject(&array);
    VVObjectBase* backing = JS_BackingObject(array.obj);
    hvl::Value v(8);
    // Writing index 5 into an empty array grows the backing to six slots, 0 to 5, and the five
    // skipped ones are filled with undefined.
    JS_ArrayPut(array.obj, &v, "5");
    ASSERT_EQ(backing->FixedSlotCount(), 6);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(RValue_Kind(backing->FixedSlot(i)), RV_UNDEFINED) << i;
    EXPECT_TRUE(hvl::Eq(*backing->FixedSlot(5), 8));
    EXPECT_EQ(backing->FixedSlot(5)->flags, JS_FLAGS_HIDDEN);
    // This call takes the backing object, not the array object, and an index within the current
    // size does not grow it.
    JS_ArraySetIndex(backing, 2, &v);
    EXPECT_EQ(backing->FixedSlotCount(), 6);
    EXPECT_TRUE(hvl::Eq(*backing->FixedSlot(2), 8));
    // An index past any array's size is a named member, never a huge backing.
    JS_ArrayPut(array.obj, &v, "99999999999999");
    EXPECT_EQ(backing->FixedSlotCount(), 6);
    EXPECT_TRUE(array.obj->HasMember("99999999999999"));
    JS_ArrayPut(array.obj, &v, "name");
    EXPECT_EQ(Read(array.obj, "name"), 8);
}

TEST_F(ObjectLayerTest, ErrorObjectsCarryTheirMembers)
{
    hvl::Value proto = NewObject();
    hvl::Value message = hvl::String("bad thing");
    hvl::Value error;
    {
        // The frame exists only inside this block. The error records the call stack as text when
        // it is made, so "callstack" can still be read after the frame is gone.
        ScriptStackFrame frame("hvl_Script_thrower", 3);
        JS_NewErrorObject("TypeError", proto.obj, &error, 1, &message);
    }
    VVObjectBase* e = error.obj;
    EXPECT_STREQ(e->ClassName(), "Error");
    EXPECT_EQ(e->prototype, proto.obj);
    EXPECT_STREQ(RValue_GetText(e->FindMemberByName("message")), "bad thing");
    EXPECT_STREQ(RValue_GetText(e->FindMemberByName("name")), "TypeError");
    EXPECT_NE(std::string(RValue_GetText(e->FindMemberByName("callstack"))).find("hvl_Script_thrower (line 3)"),
              std::string::npos);
    // The hidden first slot holds an object whose "constructor" points back to the error, so the
    // two refer to each other in a cycle.
    RValue* slot = e->FindOwnMember(JS_SLOT_0);
    ASSERT_TRUE(slot && RValue_Kind(slot) == RV_OBJECT);
    EXPECT_EQ(slot->flags, JS_FLAGS_HIDDEN);
    RValue* constructor = slot->obj->FindMemberByName("constructor");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->obj, e);
    EXPECT_EQ(constructor->flags, JS_FLAGS_HIDDEN);

    hvl::Value empty;
    // With no arguments "message" still exists, as an empty text, so readers need not check for
    // its absence.
    JS_NewErrorObject("Error", proto.obj, &empty, 0, nullptr);
    EXPECT_STREQ(RValue_GetText(empty.obj->FindMemberByName("message")), "");
    EXPECT_EQ(ThrownErrorOf([] { JS_ThrowReferenceError("gone"); }), "ReferenceError: gone");
}

// Reals compare with plain double equality: NaN differs from itself, and 0.0 equals -0.0. Texts
// compare by content and objects by identity. Two true values, or two 32-bit integers both holding
// 4, still answer false, so callers cannot rely on this for those kinds.
TEST_F(ObjectLayerTest, SameValueComparesNumbersAsDoubles)
{
    hvl::Value o1 = NewObject(), o2 = NewObject();
    hvl::Value i32a, i32b, nul;
    RValue_InitInt32(&i32a, 4);
    RValue_InitInt32(&i32b, 4);
    nul.kind = RV_NULL;
    struct Case {
        hvl::Value a, b;
        bool same;
    } cases[] = {
        {hvl::Value(NAN), hvl::Value(NAN), false},
        {hvl::Value(0.0), hvl::Value(-0.0), true},
        {hvl::Value(1.5), hvl::Value(1.5), true},
        {hvl::Value(1.5), hvl::Value(2.5), false},
        {hvl::String("a"), hvl::String("a"), true},
        {hvl::String("a"), hvl::String("b"), false},
        {hvl::Undefined(), hvl::Undefined(), true},
        {nul, nul, true},
        {hvl::Undefined(), nul, false},
        {o1, o1, true},
        {o1, o2, false},
        {hvl::Bool(true), hvl::Bool(true), false},
        {i32a, i32b, false},
        {hvl::Value(1), hvl::String("1"), false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(JS_SameValue(&cases[i].a, &cases[i].b), cases[i].same) << i;
}

std::string TextOf(const RValue& v)
{
    hvl::Value r;
    // An answer of 0 means that the conversion succeeded. The text is copied into the returned
    // string before r goes out of scope.
    EXPECT_EQ(JS_ToString(&r, &v), 0);
    return RValue_GetText(&r);
}

TEST_F(ObjectLayerTest, ToStringForms)
{
    hvl::Value i32, i64, nul;
    RValue_InitInt32(&i32, 5);
    RValue_InitInt64(&i64, -1234567890123);
    nul.kind = RV_NULL;
    // The rows fix the exact spelling of numbers: -0.0 loses its sign, 0.0001 stays in plain form
    // while -2.5e-5 takes an exponent, 1e21 has no plus sign, and a third prints with sixteen
    // digits.
    struct Case {
        RValue v;
        const char* text;
    } cases[] = {
        {hvl::Value(0.1), "0.1"},         {hvl::Value(-0.0), "0"},       {hvl::Value(1e21), "1e21"},
        {i32, "5"},                       {i64, "-1234567890123"},       {hvl::Value(NAN), "NaN"},
        {hvl::Value(INFINITY), "Infinity"}, {hvl::Value(-INFINITY), "-Infinity"}, {hvl::Value(100), "100"},
        {hvl::Value(1e-7), "1e-7"},       {hvl::Value(0.0001), "0.0001"}, {hvl::Value(-2.5e-5), "-2.5e-5"},
        {hvl::Value(123456.75), "123456.75"}, {hvl::Value(1.0 / 3), "0.3333333333333333"},
        {hvl::Undefined(), "undefined"},  {nul, "null"},                 {hvl::Bool(true), "true"},
        {hvl::Bool(false), "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.v), c.text) << c.text;

    // Objects go through "toString": the base prototype's struct text, or the object's own.
    hvl::Value o = NewObject();
    Define(o.obj, "a", 1, JS_FLAGS_ALL);
    EXPECT_EQ(TextOf(o), "{ a : 1 }");
    hvl::Value array;
    // This is a bare runtime array rather than an array object, so it has no "toString" to go
    // through and the conversion reports.
    RValue_NewArray(&array, 0);
    hvl::Value r;
    EXPECT_EQ(ReportOf([&] { F_JS_ToPrimitive(&r, &array, JS_HINT_STRING); }), "unhandled type for F_JS_ToPrimitive (2)");
    // Without "valueOf" the number order gives NaN.
    EXPECT_EQ(F_JS_ToPrimitive(&r, &o, JS_HINT_NUMBER), 0);
    EXPECT_TRUE(std::isnan(RValue_AsReal(&r)));
}

// Ignores self and its arguments, so a result of 7 can only mean that this routine ran.
void AnswerSeven(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_InitReal(&result, 7); }

TEST_F(ObjectLayerTest, NumberConversionOfTextsObjectsAndInstances)
{
    // Each row gives the resulting kind as well as the value. "0x1F" gives the real 31, but
    // "0x80000000" is 2147483648, one more than a signed 32-bit integer holds, and comes back as a
    // 64-bit integer. Empty and blank texts give 0, while trailing letters or a bare "0x" give
    // NaN.
    struct Case {
        const char* text;
        uint32_t kind;
        double value; // NaN: not a number
    } cases[] = {
        {" 12 ", RV_NUMBER, 12},          {"0x1F", RV_NUMBER, 31},     {"0x80000000", RV_INT64, 2147483648.0},
        {"1X5", RV_NUMBER, NAN},          {"", RV_NUMBER, 0},          {"\t\n", RV_NUMBER, 0},
        {"Infinity", RV_NUMBER, INFINITY}, {"-Infinity", RV_NUMBER, -INFINITY}, {"0x", RV_NUMBER, NAN},
        {"12abc", RV_NUMBER, NAN},        {"1_000", RV_NUMBER, NAN},   {"-.5\xE3\x80\x80", RV_NUMBER, -0.5},
        {"abc", RV_NUMBER, NAN},          {"1e3", RV_NUMBER, 1000},
        // White space is read as UTF-8: a no-break space is trimmed; a
        // character cut short by the end of the text is none.
        {"\xC2\xA0" "7", RV_NUMBER, 7}, {"12\xE2\xA0", RV_NUMBER, NAN},
    };
    for (const Case& c : cases) {
        hvl::Value text = hvl::String(c.text);
        hvl::Value out;
        EXPECT_EQ(JS_ToNumber(&out, &text), 0) << c.text;
        ASSERT_EQ(RValue_Kind(&out), c.kind) << c.text;
        // A 64-bit result lives in v64 and a real one in val, so the field must be chosen by kind
        // before comparing.
        const double got = c.kind == RV_INT64 ? static_cast<double>(out.v64) : out.val;
        // NaN never equals itself, so those rows need their own test.
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(got)) << c.text;
        else EXPECT_EQ(got, c.value) << c.text;
    }
    hvl::Value out, undefinedValue = hvl::Undefined();
    EXPECT_EQ(JS_ToNumber(&out, &undefinedValue), 0);
    EXPECT_EQ(out.val, 0);

    // A decimal text is read as a double (the nearest one), unless 64 bits
    // are asked for: then a whole number past a double's exact range keeps them.
    hvl::Value big = hvl::String("9007199254740993");
    EXPECT_EQ(JS_ToNumber(&out, &big), 0);
    ASSERT_EQ(RValue_Kind(&out), RV_NUMBER);
    // The text is 2 to the power 53 plus 1, which no double can hold; the nearest one with an even
    // last bit is 9007199254740992.
    EXPECT_EQ(out.val, 9007199254740992.0);
    // The third argument asks for 64 bits, and the result then keeps the final 3 exactly.
    EXPECT_EQ(JS_ToNumber(&out, &big, true), 0);
    ASSERT_EQ(RValue_Kind(&out), RV_INT64);
    EXPECT_EQ(out.v64, 9007199254740993LL);

    // An instance converts as its id; a struct through its "valueOf", else NaN.
    CInstance* inst = Instance_Create(0, 0, 0);
    hvl::Value instanceValue = ObjectValue(reinterpret_cast<VVObjectBase*>(inst));
    EXPECT_EQ(JS_ToNumber(&out, &instanceValue), 0);
    ASSERT_EQ(RValue_Kind(&out), RV_INT32);
    EXPECT_EQ(out.v32, inst->id);
    // RValue_AsReal gives the same number as JS_ToNumber for an instance, so both ways of reading
    // it agree.
    EXPECT_EQ(RValue_AsReal(&instanceValue), inst->id);
    hvl::Value plain = NewObject();
    EXPECT_EQ(JS_ToNumber(&out, &plain), 0);
    EXPECT_TRUE(std::isnan(out.val));
    hvl::Value seven;
    VM_MakeNativeMethod(&seven, AnswerSeven, "valueOf");
    plain.obj->AddRValue("valueOf", &seven);
    // The same object gave NaN just before; adding "valueOf" is enough to change its conversion.
    EXPECT_EQ(RValue_AsReal(&plain), 7);
}

// Needs no running program, so it uses no fixture. The rows mark the edges: 13 is a space and 14
// is not, and 0x10FFFD is one while 0x110000, past the last code point, is not. Codes such as
// 0x903, 0xD800 and 0xE000 also count, so the function accepts more than visibly blank characters,
// and narrowing it would change which texts convert to numbers.
TEST(ObjectLayerWhiteSpace, CategoriesAndTheLatinRange)
{
    struct Case {
        uint32_t c;
        bool space;
    } cases[] = {
        {32, true},      {9, true},      {13, true},     {160, true},    {8232, true},   {0, false},
        {14, false},     {65, false},    {133, false},   {0x3000, true}, {0x2029, true}, {0x903, true},
        {0xFEFF, true},  {0xE000, true}, {0xD800, true}, {0x4E00, false}, {0x10FFFD, true}, {0x110000, false},
    };
    // A failure prints the code in hexadecimal, while some rows above are written in decimal: 8232
    // shows as 2028.
    for (const Case& c : cases) EXPECT_EQ(JS_IsWhiteSpace(c.c), c.space) << std::hex << c.c;
}

} // namespace objectlayertest

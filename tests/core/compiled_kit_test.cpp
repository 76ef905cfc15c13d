// The compiled-code kit end to end: a hand-written compiled program loads from
// SCPT and GLOB bodies, resolves its slots and runs.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "compiled_fixture.h"
#include "core/array.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/run_flags.h"
#include "world/instance.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/script_table.h"
#include "core/value_text.h"
#include "support.h"

// Line 3 of its declaration fails: the trace shows the line HVL_HERE recorded.
HVL_SCRIPT(fails_here)
{
    hvl::Value unused(1);
    HVL_HERE;
    hvl::CallBuiltin(self, other, HVL_FUNC("$FAIL"), HVL_STR("here"));
    return result;
}

// function kept_loop(first, later, n, tag) {
//     var held = tag, s = 0, t = first;
//     for (var i = 1; i <= n; i++) { s += t.x; if (i == 2) t = later; }
//     return s;
// }
HVL_SCRIPT(kept_loop, first, later, n, tag)
{
    hvl::Value held = tag;
    hvl::Value s(0);
    hvl::Value t = first;
    HVL_LINE(3);
    for (hvl::Value i(1); hvl::Le(i, n); i = hvl::Add(i, 1)) {
        s = hvl::Add(s, hvl::GetOn(t, HVL_VAR("x")));
        if (hvl::Eq(i, 2)) t = later;
    }
    return hvl::Return(result, s);
}

namespace {

class CompiledKitTest : public coretest::CompiledProgramTest {
protected:
    static CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }
};

TEST_F(CompiledKitTest, TableIsSortedAndSlotsResolve)
{
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    ASSERT_GT(d->functionCount, 10);
    for (int32_t i = 1; i < d->functionCount; ++i)
        EXPECT_LT(std::strcmp(d->functions[i - 1].name, d->functions[i].name), 0);
    EXPECT_EQ(hvl::CodeIndexOf("no_such_function"), -1);
    // Own slots resolve to script ids: every script in table order, one empty slot.
    int32_t id = 100000;
    for (int32_t i = 0; i < d->functionCount; ++i) {
        if (std::strncmp(d->functions[i].name, "hvl_Script_", 11) != 0) continue;
        if (id == 100000 + kFixtureEmptyScriptIndex) ++id;
        ASSERT_NE(d->functions[i].slot, nullptr) << d->functions[i].name;
        EXPECT_EQ(d->functions[i].slot->id, id) << d->functions[i].name;
        EXPECT_EQ(Script_GetName(id), std::string(d->functions[i].name + 11));
        ++id;
    }
    EXPECT_EQ(HVL_SCRIPT_ID(fib), HVL_SCRIPT_SLOT(fib).id);
    EXPECT_GE(HVL_FUNC("$FAIL").id, 0);
    EXPECT_GE(HVL_VAR("x").id, 100000);
    EXPECT_NE(HVL_VAR("x").id, HVL_VAR("y").id);
    EXPECT_FALSE(Script_Exists(100000 + kFixtureEmptyScriptIndex));
    // Events, global-initialisation and room code have no slot of their own.
    EXPECT_EQ(d->functions[hvl::CodeIndexOf("hvl_GlobalScript_fixture")].slot, nullptr);
    // Every name the core tests' compiled code uses resolves.
    char names[256];
    EXPECT_EQ(Code_ListUnresolved(d, names, sizeof names), 0) << names;
    EXPECT_TRUE(hvl::IsConstructor(hvl::CodeIndexOf("hvl_Script_Point3")));
    EXPECT_FALSE(hvl::IsConstructor(hvl::CodeIndexOf("hvl_Script_fib")));
}

TEST_F(CompiledKitTest, GlobalInitialisationRan)
{
    hvl::Value counter = hvl::GetGlobal(HVL_GLOBAL("counter"));
    EXPECT_TRUE(hvl::Eq(counter, 10));
    hvl::Value list = hvl::GetGlobal(HVL_GLOBAL("list"));
    ASSERT_EQ(list.Kind(), RV_ARRAY);
    EXPECT_TRUE(hvl::Eq(hvl::Index(list, 0), 1));
    EXPECT_TRUE(hvl::Eq(hvl::Index(list, 1), 2));
}

TEST_F(CompiledKitTest, ScriptsCallEachOtherAndFramesUnwind)
{
    hvl::Value r = hvl::Call(hvl_Script_fib, Global(), Global(), 15);
    EXPECT_TRUE(hvl::Eq(r, 610));
    EXPECT_EQ(ScriptStackHead, nullptr);
    // Fewer arguments than declared read undefined; more stay counted.
    hvl::Value few = hvl::Call(hvl_Script_count_args, Global(), Global(), 7);
    ASSERT_EQ(few.Kind(), RV_ARRAY);
    EXPECT_TRUE(hvl::Eq(hvl::Index(few, 0), 1));
    EXPECT_TRUE(hvl::Eq(hvl::Index(few, 1), 7));
    EXPECT_EQ(hvl::Index(few, 2).Kind(), RV_UNDEFINED);
    hvl::Value many = hvl::Call(hvl_Script_count_args, Global(), Global(), 1, 2, 3, 4);
    EXPECT_TRUE(hvl::Eq(hvl::Index(many, 0), 4));
    EXPECT_TRUE(hvl::Eq(hvl::Index(many, 2), 3));
}

TEST_F(CompiledKitTest, NewGivesConstructorStaticsAndMethodsCall)
{
    hvl::Value p = hvl::Call(hvl_Script_make_point, Global(), Global(), 3, 4);
    ASSERT_EQ(p.Kind(), RV_OBJECT);
    VVObjectBase* statics = VM_GetFunctionStatics(HVL_SCRIPT_ID(Point));
    ASSERT_NE(statics, nullptr);
    EXPECT_EQ(p.obj->prototype, statics);
    EXPECT_STREQ(p.obj->ClassName(), "hvl_Script_Point");
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(p, HVL_VAR("x")), 3));
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(p, HVL_VAR("y")), 4));
    EXPECT_EQ(PendingNewCount, 0);
    // The bound method reads its own struct's x, whoever calls it.
    hvl::Value m = hvl::GetOn(p, HVL_VAR("getx"));
    hvl::Value r = hvl::Call(hvl_Script_call_method, Global(), Global(), m);
    EXPECT_TRUE(hvl::Eq(r, 4));
}

TEST_F(CompiledKitTest, ParentConstructorLinksStatics)
{
    hvl::Value ctor(HVL_SCRIPT_ID(Point3));
    hvl::Value p = hvl::New(Global(), Global(), ctor, 1, 2, 3);
    ASSERT_EQ(p.Kind(), RV_OBJECT);
    VVObjectBase* own = VM_GetFunctionStatics(HVL_SCRIPT_ID(Point3));
    VVObjectBase* parent = VM_GetFunctionStatics(HVL_SCRIPT_ID(Point));
    EXPECT_EQ(p.obj->prototype, own);
    EXPECT_EQ(own->prototype, parent);
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(p, HVL_VAR("x")), 1));
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(p, HVL_VAR("z")), 3));
    EXPECT_EQ(PendingNewCount, 0);
}

TEST_F(CompiledKitTest, AConstructedStructPrintsItsMembers)
{
    // The struct inherits from its constructor's static struct, and that one
    // (and its parent's) from the base prototype: its text is its members,
    // never the "function" text of function objects.
    for (int32_t ctor : {HVL_SCRIPT_ID(Point), HVL_SCRIPT_ID(Point3)}) {
        hvl::Value p = hvl::New(Global(), Global(), hvl::Value(ctor), 1, 2, 3);
        ASSERT_EQ(p.Kind(), RV_OBJECT);
        const std::string text = ValueText(&p).Text();
        EXPECT_EQ(text.rfind("{ ", 0), 0u) << text;
        EXPECT_NE(text.find("x : 1"), std::string::npos) << text;
        EXPECT_NE(text.find("y : 2"), std::string::npos) << text;
        EXPECT_EQ(text.find("function"), std::string::npos) << text;
    }
    // A method still prints as a function.
    hvl::Value p = hvl::Call(hvl_Script_make_point, Global(), Global(), 3, 4);
    hvl::Value m = hvl::GetOn(p, HVL_VAR("getx"));
    EXPECT_EQ(std::string(ValueText(&m).Text()).rfind("function", 0), 0u);
}

TEST_F(CompiledKitTest, ConstructorCalledDirectlyReportsAndNewStillWorks)
{
    // A constructor with and without a parent, called without `new`, reports
    // before its body runs; the pending count stays right for the next `new`.
    for (ScriptFunction ctor : {hvl_Script_Point, hvl_Script_Point3}) {
        hvl::Value s = hvl::NewStruct();
        try {
            hvl::Call(ctor, hvl::AsInstance(s), Global(), 1, 2, 3);
            ADD_FAILURE() << "no exception";
        } catch (const VVHVLException& e) {
            EXPECT_STREQ(e.Message(), "calling a constructor directly - constructors should only be called using new\n");
        }
        EXPECT_EQ(PendingNewCount, 0);
        EXPECT_EQ(ScriptStackHead, nullptr);
        EXPECT_EQ(s.obj->FindMemberByName("x"), nullptr);
        hvl::Value p = hvl::New(Global(), Global(), hvl::Value(HVL_SCRIPT_ID(Point3)), 4, 5, 6);
        EXPECT_TRUE(hvl::Eq(hvl::GetOn(p, HVL_VAR("x")), 4));
        EXPECT_TRUE(hvl::Eq(hvl::GetOn(p, HVL_VAR("z")), 6));
        EXPECT_EQ(PendingNewCount, 0);
    }
    // With errors suppressed the body runs after the report; the count is still 0 after it.
    g_bSuppressErrors = true;
    hvl::Value s = hvl::NewStruct();
    hvl::Call(hvl_Script_Point, hvl::AsInstance(s), Global(), 1, 2);
    g_bSuppressErrors = false;
    g_bErrorPending = false;
    EXPECT_EQ(PendingNewCount, 0);
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(s, HVL_VAR("x")), 1));
}

TEST_F(CompiledKitTest, WithOverAllStandInInstancesRuns)
{
    CInstance* a = Instance_Create(0, 0, 0);
    CInstance* b = Instance_Create(0, 0, 0);
    CInstance* c = Instance_Create(0, 0, 1);
    CInstance* gone = Instance_Create(0, 0, 1);
    Instance_MarkForDeletion(gone);
    hvl::Value r = hvl::Call(hvl_Script_with_all, Global(), Global());
    EXPECT_TRUE(hvl::Eq(r, 13));
    // The body ran for the last instance first.
    EXPECT_TRUE(hvl::Eq(hvl::Get(c, HVL_VAR("hp")), 10));
    EXPECT_TRUE(hvl::Eq(hvl::Get(b, HVL_VAR("hp")), 11));
    EXPECT_TRUE(hvl::Eq(hvl::Get(a, HVL_VAR("hp")), 12));
    EXPECT_EQ(hvl::Get(gone, HVL_VAR("hp")).Kind(), RV_UNSET);
}

TEST_F(CompiledKitTest, WithBreakRestoresSelfAndThrownValuesCarryTheirValue)
{
    CInstance* a = Instance_Create(0, 0, 0);
    CInstance* b = Instance_Create(0, 0, 0);
    hvl::Set(a, HVL_VAR("hp"), hvl::Value(11));
    hvl::Set(b, HVL_VAR("hp"), hvl::Value(12));
    hvl::Value s = hvl::NewStruct();
    auto* self = reinterpret_cast<CInstance*>(s.obj);
    hvl::Value r = hvl::Call(hvl_Script_with_break, self, Global());
    EXPECT_EQ(r.obj, s.obj);

    try {
        hvl::Call(hvl_Script_throw_value, Global(), Global());
        FAIL() << "no exception";
    } catch (const VVHVLException& e) {
        EXPECT_FALSE(e.IsReport());
        EXPECT_STREQ(RValue_GetText(hvl::Caught(e).Ptr()), "oops");
    }
    EXPECT_EQ(ScriptStackHead, nullptr);
}

TEST_F(CompiledKitTest, ErrorThreeCallsDeepIsCaughtWithStacktrace)
{
    hvl::Value e = hvl::Call(hvl_Script_try_level1, Global(), Global());
    ASSERT_EQ(e.Kind(), RV_OBJECT);
    EXPECT_TRUE(hvl::Truthy(hvl::GetGlobal(HVL_GLOBAL("caught"))));
    EXPECT_TRUE(hvl::Truthy(hvl::GetGlobal(HVL_GLOBAL("finally_ran"))));
    RValue* message = e.obj->FindMemberByName("message");
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(RValue_GetText(message), "deep trouble");
    RValue* trace = e.obj->FindMemberByName("stacktrace");
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(RValue_Kind(trace), RV_ARRAY);
    ASSERT_GE(trace->arr->length, 4);
    const char* expected[] = {"hvl_Script_level3", "hvl_Script_level2", "hvl_Script_level1", "hvl_Script_try_level1"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::strncmp(RValue_GetText(&trace->arr->items[i]), expected[i], std::strlen(expected[i])), 0) << i;
    EXPECT_EQ(ScriptStackHead, nullptr);
}

TEST_F(CompiledKitTest, UncaughtErrorReachesTheUnhandledPath)
{
    const bool headless = g_CommandLineHeadless;
    g_CommandLineHeadless = true;
    // Raises an error three calls deep and hands it to the unhandled path as
    // the frame tick's catch point does; answers the exit code.
    auto unhandledExitCode = []() {
        try {
            hvl::Call(hvl_Script_level1, Global(), Global());
        } catch (const VVHVLException& e) {
            EXPECT_EQ(ScriptStackHead, nullptr);
            return Error_HandleUnhandled(e);
        }
        ADD_FAILURE() << "the error was not thrown";
        return -1;
    };

    // The game's handler answers the exit code and silences further reports.
    hvl::Value handler = hvl::Method(HVL_SCRIPT_SLOT(on_unhandled), nullptr);
    hvl::CallBuiltin(Global(), Global(), HVL_FUNC("exception_unhandled_handler"), handler);
    EXPECT_TRUE(Method_IsCallable(Error_UnhandledHandler()));
    EXPECT_EQ(unhandledExitCode(), 7);
    EXPECT_TRUE(g_bSuppressErrors);
    g_bSuppressErrors = false;

    // A handler that itself throws cannot answer: the report path runs.
    hvl::Value throwing = hvl::Method(HVL_SCRIPT_SLOT(throw_value), nullptr);
    hvl::Value previous = hvl::CallBuiltin(Global(), Global(), HVL_FUNC("exception_unhandled_handler"), throwing);
    EXPECT_EQ(previous.Kind(), RV_OBJECT);
    EXPECT_EQ(unhandledExitCode(), 1);
    EXPECT_FALSE(g_bSuppressErrors);
    EXPECT_TRUE(g_bAbortingOnError);

    g_CommandLineHeadless = headless;
    g_bAbortingOnError = false;
    g_bSuppressErrors = false;
    RValue none{};
    none.kind = RV_UNDEFINED;
    Error_SetUnhandledHandler(&none);
}

TEST_F(CompiledKitTest, UnhandledHandlerArguments)
{
    auto install = [this](hvl::Value handler) {
        return hvl::CallBuiltin(Global(), Global(), HVL_FUNC("exception_unhandled_handler"), handler);
    };
    auto reported = [&](hvl::Value handler) {
        try {
            install(handler);
        } catch (const VVHVLException& e) {
            return std::string(e.Message());
        }
        return std::string("(nothing)");
    };
    // A script id stands for a method of that script; the answer is the
    // previous handler, and undefined removes the handler.
    EXPECT_EQ(install(hvl::Value(HVL_SCRIPT_ID(on_unhandled))).Kind(), RV_UNDEFINED);
    ASSERT_TRUE(Method_IsCallable(Error_UnhandledHandler()));
    EXPECT_EQ(install(hvl::Value()).Kind(), RV_OBJECT);
    EXPECT_EQ(RValue_Kind(Error_UnhandledHandler()), RV_UNDEFINED);

    struct Row {
        hvl::Value handler;
        const char* message;
    } rows[] = {
        {hvl::Value(-1), "attempting to call invalid function with script index -1"},
        {hvl::Value(FUNCTION_ID_SCRIPT_BASE + 99999), "attempting to call invalid function with script index 199999"},
        {hvl::String("on_unhandled"), "argument needs to be callable"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(reported(r.handler), r.message);
        EXPECT_EQ(RValue_Kind(Error_UnhandledHandler()), RV_UNDEFINED);
    }
}

TEST_F(CompiledKitTest, MemberReadWriteThroughSlots)
{
    hvl::Value s = hvl::NewStruct();
    CInstance* self = reinterpret_cast<CInstance*>(s.obj);
    hvl::Set(self, HVL_VAR("x"), hvl::Value(41));
    hvl::Value r = hvl::Call(hvl_Script_member_rw, self, self);
    EXPECT_TRUE(hvl::Eq(r, 42));
    // Comparison with the runtime's epsilon.
    EXPECT_TRUE(hvl::Eq(hvl::Value(0.1 + 0.2), 0.3));
    EXPECT_FALSE(hvl::Lt(hvl::Value(1.0), 1.0 + 1e-7));
    EXPECT_TRUE(hvl::Truthy(hvl::Value(0.6)));
    EXPECT_FALSE(hvl::Truthy(hvl::Value(0.5)));
    // Literals are shared static strings.
    const RValue& lit = HVL_STR("hello");
    EXPECT_TRUE(lit.str->IsStatic());
    EXPECT_TRUE(hvl::Eq(hvl::String("hello"), lit));
}

// The six comparisons of two numbers agree with the runtime's comparison at
// and around its epsilon, for zero, infinities and NaN, at two epsilons.
TEST_F(CompiledKitTest, NumberComparisonsAgreeWithTheRuntime)
{
    const double saved = Math_Epsilon;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const double eps : {0.00001, 0.25}) {
        Math_Epsilon = eps; // as math_set_epsilon sets it: always positive
        const double ds[] = {0.0, -0.0, eps, -eps, eps * 0.5, -eps * 0.5, eps * 2, -eps * 2, 1e300, -1e300, inf, -inf, nan};
        for (const double a : {0.0, 1.0, -3.5, inf, -inf, nan})
            for (const double d : ds) {
                const hvl::Value x(a), y(a + d);
                const int c = RValue_Compare(&x, &y, Math_Epsilon, true), u = RValue_Compare(&x, &y, Math_Epsilon, false);
                const bool expected[] = {u == 0, u != 0, c == -1, c == -1 || c == 0, c == 1, c == 1 || c == 0};
                const bool got[] = {hvl::Eq(x, y), hvl::Ne(x, y), hvl::Lt(x, y), hvl::Le(x, y), hvl::Gt(x, y), hvl::Ge(x, y)};
                for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], expected[i]) << a << " " << a + d << " eps " << eps << " test " << i;
                EXPECT_EQ(hvl::Le(x, a + d), expected[3]);
            }
    }
    Math_Epsilon = saved;
}

// Member reads of a struct value give what was stored wherever the member
// sits (the inline place, its home in the member map or probed past it) and
// whatever its kind.
TEST_F(CompiledKitTest, MemberReadsOfAValueFromEveryPlace)
{
    hvl::Value s = hvl::NewStruct();
    const VariableSlot* slots[] = {&HVL_VAR("name"), &HVL_VAR("x"),  &HVL_VAR("y"),  &HVL_VAR("hp"),
                                   &HVL_VAR("speed"), &HVL_VAR("dir"), &HVL_VAR("age"), &HVL_VAR("team"),
                                   &HVL_VAR("level"), &HVL_VAR("score"), &HVL_VAR("timer"), &HVL_VAR("depth")};
    hvl::SetOn(s, *slots[0], hvl::String("ada"));
    for (int32_t i = 1; i < static_cast<int32_t>(std::size(slots)); ++i) hvl::SetOn(s, *slots[i], hvl::Value(i * 1.5));
    EXPECT_EQ(std::string(RValue_GetText(hvl::GetOn(s, *slots[0]).Ptr())), "ada");
    for (int32_t i = 1; i < static_cast<int32_t>(std::size(slots)); ++i)
        EXPECT_EQ(hvl::Num(hvl::GetOn(s, *slots[i])), i * 1.5) << i;
    hvl::SetOn(s, *slots[3], hvl::String("full"));
    EXPECT_EQ(std::string(RValue_GetText(hvl::GetOn(s, *slots[3]).Ptr())), "full");
}

// A number read from a member of a value is the runtime's copy bit for bit,
// from the inline place and from the member map: the cell's flags and the
// marks in its kind word come along.
TEST_F(CompiledKitTest, NumberMemberReadsCopyTheWholeCell)
{
    hvl::Value s = hvl::NewStruct();
    const VariableSlot* slots[] = {&HVL_VAR("x"), &HVL_VAR("y"), &HVL_VAR("hp")};
    for (const VariableSlot* slot : slots) hvl::SetOn(s, *slot, hvl::Value(2.5));
    const struct {
        uint32_t flags, mark;
    } heads[] = {{0, 0},
                 {RV_FLAG_ENUMERABLE | RV_FLAG_WRITABLE, 0},
                 {RV_FLAG_CONFIGURABLE, 0x01000000u},
                 {RV_FLAG_ENUMERABLE | RV_FLAG_CONFIGURABLE | RV_FLAG_WRITABLE, 0xFF000000u}};
    for (const VariableSlot* slot : slots)
        for (const auto& h : heads) {
            RValue* cell = s.obj->FindOwnMember(slot->id);
            ASSERT_NE(cell, nullptr);
            cell->flags = h.flags;
            cell->kind = RV_NUMBER | h.mark;
            const hvl::Value kit = hvl::GetOn(s, *slot);
            hvl::Value runtime;
            ASSERT_TRUE(Variable_GetOnTarget(&s, slot->id, ARRAY_INDEX_NONE, &runtime, false, false));
            EXPECT_EQ(hvl::Head(kit), hvl::Head(runtime)) << slot->id << " " << h.flags << " " << h.mark;
            EXPECT_EQ(kit.v64, runtime.v64);
            EXPECT_EQ(kit.flags, h.flags);
            // The read feeds arithmetic as the number it is.
            EXPECT_EQ(hvl::Num(hvl::Add(hvl::GetOn(s, *slot), 1)), 3.5);
        }
}

// An error raised in an out-of-line path inside a loop (a member read of a
// value that has none, an operator, a comparison) reaches the caller as the
// runtime's own error with the loop's line, releases the loop's values, and
// leaves nothing behind for the next out-of-line path.
TEST_F(CompiledKitTest, ErrorsOfOutOfLinePathsInALoop)
{
    const auto messageOf = [](const auto& f) {
        try {
            f();
        } catch (const VVHVLException& e) {
            return std::string(e.Message());
        }
        return std::string("(nothing)");
    };
    hvl::Value good = hvl::NewStruct();
    hvl::SetOn(good, HVL_VAR("x"), hvl::Value(1));
    hvl::Value text = hvl::NewStruct();
    hvl::SetOn(text, HVL_VAR("x"), hvl::String("text"));
    hvl::Value array;
    hvl::SetIndex(array, 0, hvl::Value(1));
    const hvl::Value undefined;
    const hvl::Value two(2.0), textX = hvl::GetOn(text, HVL_VAR("x"));
    struct Row {
        const hvl::Value& later;
        hvl::Value n;
        std::string message; // the runtime's own, raised outside the kit
    } rows[] = {
        {text, hvl::Value(5), messageOf([&] {
             hvl::Value r;
             RValue_Add(&r, &two, &textX);
         })},
        {undefined, hvl::Value(5), messageOf([&] {
             hvl::Value out;
             Variable_GetOnTarget(&undefined, HVL_VAR("x").id, ARRAY_INDEX_NONE, &out, false, false);
         })},
        {good, array, messageOf([&] { RValue_Compare(&two, &array, Math_Epsilon, true); })},
    };
    hvl::Value tag = hvl::String("held");
    for (const Row& r : rows) {
        ASSERT_NE(r.message, "(nothing)");
        try {
            hvl::Call(hvl_Script_kept_loop, Global(), Global(), good, r.later, r.n, tag);
            ADD_FAILURE() << r.message;
        } catch (const VVHVLException& e) {
            EXPECT_EQ(std::string(e.Message()), r.message);
            ASSERT_GE(e.StackTraceCount(), 1);
            EXPECT_STREQ(e.StackTraceAt(0), "hvl_Script_kept_loop (line 3)");
        }
        EXPECT_EQ(tag.str->m_refCount, 1) << r.message;
        // The next out-of-line paths (a string sum, an unequal comparison) run clean.
        EXPECT_STREQ(RValue_GetText(hvl::Add(tag, HVL_STR("!")).Ptr()), "held!");
        EXPECT_FALSE(hvl::Eq(tag, 1));
        EXPECT_TRUE(hvl::Eq(hvl::Call(hvl_Script_kept_loop, Global(), Global(), good, good, hvl::Value(4), tag), 4));
    }
}

TEST_F(CompiledKitTest, LinesComeFromWhereHereStands)
{
    try {
        hvl::Call(hvl_Script_fails_here, Global(), Global());
        FAIL() << "no exception";
    } catch (const VVHVLException& e) {
        ASSERT_GE(e.StackTraceCount(), 1);
        EXPECT_STREQ(e.StackTraceAt(0), "hvl_Script_fails_here (line 3)");
    }
}

} // namespace

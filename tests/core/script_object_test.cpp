// The internal builtins of compiled code and the method-call entry points.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiled_fixture.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/gc.h"
#include "world/instance.h"
#include "core/method.h"
#include "core/object.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/script_object.h"
#include "platform/console.h"
#include "support.h"

namespace {

using coretest::ReportOf;

// Exercises the internal builtins that compiled code calls by name, together with hvl::New and
// JS_Call, on the compiled program that the base fixture loads before each test and unloads after
// it. Builtins are reached through hvl::CallBuiltin with a function slot; where self and other
// matter, struct objects cast to CInstance pointers take their place. The checks look at returned
// values, object identity, prototype links or the text of a raised error. The last test stands
// outside the fixture and runs in a child process, because it frees the builtin table that the
// other tests share.
class ScriptObjectTest : public coretest::CompiledProgramTest {};

TEST_F(ScriptObjectTest, TypeofNames)
{
    hvl::Value array;
    RValue_NewArray(&array, 0);
    hvl::Value null = hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@Null@@"));
    hvl::Value method = hvl::Method(HVL_SCRIPT_SLOT(fib), nullptr);
    hvl::Value i64;
    RValue_InitInt64(&i64, 5);
    hvl::Value owned[] = {hvl::Value(1), i64, hvl::String("s"), hvl::Undefined(), method, hvl::NewStruct(), null,
                          hvl::Bool(true), array};
    // Entry i is the answer expected for owned[i], so both lists must grow together. The real 1
    // and the int64 5 share "number", while an array has no name of its own.
    const char* names[] = {"number", "number", "string", "undefined", "function", "object", "object", "boolean",
                           "[[unknown]]"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        hvl::Value t = hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@typeof@@"), owned[i]);
        EXPECT_STREQ(RValue_GetText(&t), names[i]) << i;
    }
}

TEST_F(ScriptObjectTest, LiteralsAndScopeValues)
{
    // The arguments are pairs of a name and a value: this call builds a struct with a = 1 and b =
    // 2.
    hvl::Value o = hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@NewObject@@"), HVL_STR("a"), 1, HVL_STR("b"), 2);
    ASSERT_EQ(o.Kind(), RV_OBJECT);
    RValue* a = o.obj->FindMemberByName("a");
    RValue* b = o.obj->FindMemberByName("b");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(hvl::Eq(*a, 1));
    EXPECT_TRUE(hvl::Eq(*b, 2));
    EXPECT_EQ(a->flags, 7u);
    EXPECT_EQ(b->flags, 7u);

    hvl::Value arr = hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@NewHVLArray@@"), 5, HVL_STR("x"), o);
    ASSERT_EQ(arr.Kind(), RV_ARRAY);
    ASSERT_EQ(arr.arr->length, 3);
    EXPECT_TRUE(hvl::Eq(hvl::Index(arr, 0), 5));
    EXPECT_STREQ(RValue_GetText(&arr.arr->items[1]), "x");
    // The array refers to the same struct that o holds; no copy is made of it.
    EXPECT_EQ(arr.arr->items[2].obj, o.obj);

    // Two distinct structs are needed so that a builtin that mixed up self and other would return
    // the wrong pointer.
    hvl::Value s1 = hvl::NewStruct(), s2 = hvl::NewStruct();
    auto* self = reinterpret_cast<CInstance*>(s1.obj);
    auto* other = reinterpret_cast<CInstance*>(s2.obj);
    EXPECT_EQ(hvl::CallBuiltin(self, other, HVL_FUNC("@@This@@")).obj, s1.obj);
    EXPECT_EQ(hvl::CallBuiltin(self, other, HVL_FUNC("@@Other@@")).obj, s2.obj);
    EXPECT_EQ(hvl::CallBuiltin(self, other, HVL_FUNC("@@Global@@")).obj, GC_GlobalObject());
    EXPECT_EQ(hvl::CallBuiltin(self, other, HVL_FUNC("@@GlobalScope@@")).obj, GC_GlobalObject());
    // The null object keeps the object kind and has a null pointer inside, so a check of the kind
    // alone does not make obj usable.
    hvl::Value nullObject = hvl::CallBuiltin(self, other, HVL_FUNC("@@NullObject@@"));
    EXPECT_EQ(nullObject.Kind(), RV_OBJECT);
    EXPECT_EQ(nullObject.obj, nullptr);

    ObjectInfo_Define(4, -1, "obj_probe"); // an object index names instances only of an object that exists
    CInstance* inst = Instance_Create(0, 0, 4);
    EXPECT_EQ(hvl::CallBuiltin(self, other, HVL_FUNC("@@GetInstance@@"), inst->id).obj, inst);
    // The object index 4 finds the same instance as its id does. The number 123456 below matches
    // neither and gives a null pointer, not an error.
    EXPECT_EQ(hvl::CallBuiltin(self, other, HVL_FUNC("@@GetInstance@@"), 4).obj, inst);
    EXPECT_EQ(hvl::CallBuiltin(self, other, HVL_FUNC("@@GetInstance@@"), 123456).obj, nullptr);
}

TEST_F(ScriptObjectTest, NewRejectsWhatCannotConstruct)
{
    hvl::Value notCtor = hvl::Method(HVL_SCRIPT_SLOT(fib), nullptr);
    EXPECT_EQ(ReportOf([&] { hvl::New(nullptr, nullptr, notCtor); }), "target function for 'new' must be a constructor");
    EXPECT_EQ(ReportOf([&] { hvl::New(nullptr, nullptr, hvl::String("Point")); }),
              "Trying to construct something that isn't a function");
    // The unset value is checked through the other helper because it throws an Error object, whose
    // name and message are joined to "ReferenceError: ...".
    hvl::Value unset;
    RValue_InitUnset(&unset);
    EXPECT_EQ(coretest::ThrownErrorOf([&] { hvl::New(nullptr, nullptr, unset); }),
              "ReferenceError: Trying to find a constructor which does not exist");
    // All three refusals left hvl::New by an exception; the count must still be 0 after them.
    EXPECT_EQ(PendingNewCount, 0);
    // A constructor by script id is also kept as a global method named after the script.
    hvl::Value byId(HVL_SCRIPT_ID(Point));
    hvl::Value p = hvl::New(nullptr, nullptr, byId, 1, 2);
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(p, HVL_VAR("y")), 2));
    RValue* kept = GC_GlobalObject()->FindMemberByName("Point");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(Method_IsCallable(kept));
}

TEST_F(ScriptObjectTest, FailBuiltinsRaiseTheirText)
{
    for (const char* name : {"$FAIL", "$ERROR", "ERROR", "testFailed"}) {
        int id = -1;
        ASSERT_TRUE(Code_FunctionIdByName(name, &id)) << name;
        // The name changes with each round, so the slot is filled by hand from the looked-up id.
        // All four builtins raise the text form of their argument, here the number 12 as "12".
        FunctionSlot slot{name, id};
        EXPECT_EQ(ReportOf([&] { hvl::CallBuiltin(nullptr, nullptr, slot, 12); }), "12") << name;
    }
}

// The 28 internal builtins take consecutive indices in their fixed order.
TEST_F(ScriptObjectTest, InternalBuiltinsRegisterInTheirOrder)
{
    const char* const order[] = {
        "@@NewHVLObject@@", "@@NewHVLArray@@", "@@This@@", "@@Global@@", "@@try_hook@@", "@@try_unhook@@",
        "@@throw@@", "@@finish_catch@@", "@@finish_finally@@", "$PRINT", "$FAIL", "$ERROR", "ERROR",
        "testFailed", "@@typeof@@", "@@new@@", "@@delete@@", "exception_unhandled_handler", "@@instanceof@@",
        "@@Null@@", "@@NullObject@@", "@@Other@@", "@@GetInstance@@", "@@GlobalScope@@", "@@NewObject@@",
        "@@NewProperty@@", "@@CopyStatic@@", "@@SetStatic@@"};
    int first = -1;
    ASSERT_TRUE(Code_FunctionIdByName(order[0], &first));
    for (int i = 0; i < 28; ++i) {
        int id = -1;
        EXPECT_TRUE(Code_FunctionIdByName(order[i], &id)) << order[i];
        // Only the first index is taken as found. The others must follow from it: "@@Null@@"
        // stands at place 19 and must get first + 19, so a builtin registered in between shifts
        // the rest and fails here.
        EXPECT_EQ(id, first + i) << order[i];
    }
}

// "$PRINT" writes the argument's text form as it is: no line end is added
// and a long text is not cut at a scratch buffer's size.
TEST_F(ScriptObjectTest, PrintWritesTheTextFormAsItIs)
{
    // The callback below captures nothing and can still reach a static string. It is cleared first
    // in case the test is repeated in one process.
    static std::string s_out;
    s_out.clear();
    // The callback is shared by the whole process, so it is put back before the result is checked.
    auto saved = g_ConsoleSettings.outputCallback;
    g_ConsoleSettings.outputCallback = [](const char* text) { s_out += text; };
    const std::string longText(2000, 'p');
    hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("$PRINT"), hvl::String("hello"));
    hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("$PRINT"), hvl::String(longText.c_str()));
    g_ConsoleSettings.outputCallback = saved;
    EXPECT_EQ(s_out, "hello" + longText);
}

TEST_F(ScriptObjectTest, ThrowAndStaticsOfTheRunningFunction)
{
    hvl::Value thrown = hvl::String("boom");
    try {
        hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@throw@@"), thrown);
        FAIL() << "no exception";
    } catch (const VVHVLException& e) {
        // A script throw carries the thrown value itself, here the string, and is therefore told
        // apart from a runtime report.
        EXPECT_FALSE(e.IsReport());
        EXPECT_STREQ(RValue_GetText(&e.Value()), "boom");
    }
    // @@delete@@ sees a bit copy: the caller's reference is never released by it.
    hvl::Value kept = hvl::String("kept");
    const int32_t refs = kept.str->m_refCount;
    EXPECT_EQ(hvl::CallBuiltin(nullptr, nullptr, HVL_FUNC("@@delete@@"), kept).Kind(), RV_UNDEFINED);
    EXPECT_EQ(kept.str->m_refCount, refs);

    hvl::Value s = hvl::NewStruct();
    auto* self = reinterpret_cast<CInstance*>(s.obj);
    VVObjectBase* own = VM_GetFunctionStatics(HVL_SCRIPT_ID(get_x));
    VVObjectBase* parent = VM_GetFunctionStatics(HVL_SCRIPT_ID(Point));
    {
        // The pushed frame tells the two builtins which function is running. CopyStatic puts
        // Point's statics behind those of get_x, then SetStatic makes the statics of get_x the
        // prototype of self. The block ends the frame, so that the last check really runs outside
        // any function.
        ScriptStackFrame running("hvl_Script_get_x", 0);
        hvl::CallBuiltin(self, self, HVL_FUNC("@@CopyStatic@@"), HVL_SCRIPT_ID(Point));
        hvl::CallBuiltin(self, self, HVL_FUNC("@@SetStatic@@"));
    }
    EXPECT_EQ(own->prototype, parent);
    EXPECT_EQ(s.obj->prototype, own);
    // Outside any compiled function both do nothing.
    hvl::Value t = hvl::NewStruct();
    VVObjectBase* before = t.obj->prototype;
    hvl::CallBuiltin(reinterpret_cast<CInstance*>(t.obj), nullptr, HVL_FUNC("@@SetStatic@@"));
    EXPECT_EQ(t.obj->prototype, before);
}

TEST_F(ScriptObjectTest, CallEntryPointsAndStaticsLinking)
{
    hvl::Value target = hvl::NewStruct();
    hvl::Value caller = hvl::NewStruct();
    auto* self = reinterpret_cast<CInstance*>(caller.obj);
    // "@@This@@" returns the self it was run with, which shows whose self the call used: the
    // caller's for the unbound method, the target's for the bound one.
    hvl::Value unbound = hvl::Method(HVL_FUNC("@@This@@"), nullptr);
    hvl::Value bound = hvl::Method(HVL_FUNC("@@This@@"), target.obj);
    hvl::Value r;
    EXPECT_EQ(JS_Call(self, nullptr, r, &unbound, 0, nullptr), 0);
    EXPECT_EQ(r.obj, caller.obj);
    EXPECT_EQ(JS_Call(self, nullptr, r, &bound, 0, nullptr), 0);
    EXPECT_EQ(r.obj, target.obj);
    // A plain struct is not callable. JS_Call answers this with 1 where success gives 0, and
    // raises no error.
    EXPECT_EQ(JS_Call(self, nullptr, r, &caller, 0, nullptr), 1);

    hvl::Value statics = hvl::NewStruct(), parent = hvl::NewStruct();
    // Two links are made in one call: self gets statics as its prototype, and statics gets parent.
    VM_LinkConstructorStatics(self, statics.obj, parent.obj);
    EXPECT_EQ(caller.obj->prototype, statics.obj);
    EXPECT_EQ(statics.obj->prototype, parent.obj);
}

} // namespace

TEST(InternalBuiltins, RegisterAgainAfterTheTableIsFreed)
{
    // A restart frees the builtin table; the internal builtins of compiled code
    // must come back with it. Run in a child process: the table is shared.
    auto restart = [] {
        // The first pair of calls makes sure there is a filled table to free. The second pair must
        // then register everything again and not take the earlier registration as still valid.
        JS_RegisterInternalBuiltins();
        ScriptCall_RegisterBuiltins();
        Code_Function_Free();
        JS_RegisterInternalBuiltins();
        ScriptCall_RegisterBuiltins();
        int a = -1;
        int b = -1;
        const bool ok = Code_FunctionIdByName("@@NewHVLObject@@", &a) &&
                        Code_FunctionIdByName("debug_get_callstack", &b) && a >= 0 && b >= 0;
        // The exit code is the only result the parent process looks at: 0 when both names were
        // found again with valid ids.
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(restart(), ::testing::ExitedWithCode(0), "");
}

/*
 * Checks the table of builtin functions: adding routines, finding their ids by name or through
 * slots, and calling them through VM_CallBuiltin and VM_CallExtension. The table keeps its entries
 * between tests, so the T_ routines are registered once and their ids are looked up by name, not
 * assumed. Routines leave what they saw in file-level variables, which the tests read after the
 * call. Around the calls the tests watch the result value, string reference counts and the running
 * builtin, which has to be null again once the outermost call is over.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/arg.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/extension_service.h"
#include "core/value.h"
#include "support.h"

namespace {

using coretest::ErrorOf;

const BuiltinEntry* s_seenEntry = nullptr;
int s_seenArgc = -1;

void T_Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Has to be noted during the call, because the running builtin is put back before the caller
    // can look.
    s_seenEntry = g_pCurrentBuiltin;
    s_seenArgc = argc;
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += Arg_GetReal(args, i);
    RValue_InitReal(&result, sum);
}

void T_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void T_Other(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_InitReal(&result, 99); }

// Calls t_sum from inside a builtin: the running builtin must come back afterwards.
void T_Outer(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    const BuiltinEntry* before = g_pCurrentBuiltin;
    int id;
    Code_FunctionIdByName("t_sum", &id);
    RValue a{};
    RValue_InitReal(&a, 2);
    RValue* args[] = {&a};
    VM_CallBuiltin(self, other, result, 1, id, args);
    // Checked inside the routine, since only here is the outer builtin still running. A call that
    // simply cleared the global would fail at this point.
    EXPECT_EQ(g_pCurrentBuiltin, before);
}

void T_Throws(RValue&, CInstance*, CInstance*, int, RValue*) { Runtime_ReportError("boom %d", 7); }

void RegisterOnce()
{
    // Adding does not replace an entry of the same name, so registering before each test would
    // fill the table with duplicates.
    static bool done = false;
    if (done) return;
    done = true;
    Code_Function_Add("t_sum", T_Sum, -1, true);
    Code_Function_Add("t_nothing", T_Nothing, 0, true);
    Code_Function_Add("t_outer", T_Outer, 0, true);
    Code_Function_Add("t_throws", T_Throws, 0, true);
    // Two entries under one name with different routines, added back to back:
    // DuplicateNamesAndReplace expects the second at the id right after the first.
    Code_Function_Add("t_twice", T_Nothing, 0, true);
    Code_Function_Add("t_twice", T_Other, 0, true);
}

class Builtins : public ::testing::Test {
protected:
    void SetUp() override { RegisterOnce(); }
};

} // namespace

TEST_F(Builtins, RegisterResolveThroughSlotAndCall)
{
    FunctionSlot slot{"t_sum", -1};
    // The list has no count; the null pointer ends it.
    FunctionSlot* slots[] = {&slot, nullptr};
    Code_Function_ResolveSlots(slots, nullptr, 0);
    ASSERT_GE(slot.id, 0);
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    Code_Function_GetEntry(slot.id, &name, &routine, &argc);
    EXPECT_STREQ(name, "t_sum");
    EXPECT_EQ(routine, &T_Sum);
    EXPECT_EQ(argc, -1);

    RValue a{}, b{}, result{};
    RValue_InitReal(&a, 1.5);
    RValue_InitString(&b, "2");
    RValue_InitString(&result, "old result"); // released by the call
    RValue* args[] = {&a, &b};
    // The string "2" is read as a number by Arg_GetReal, so the sum is 1.5 + 2 = 3.5. The call
    // returns the same result object it was given.
    EXPECT_EQ(&VM_CallBuiltin(nullptr, nullptr, result, 2, slot, args), &result);
    EXPECT_EQ(result.kind, RV_NUMBER);
    EXPECT_EQ(result.val, 3.5);
    EXPECT_EQ(s_seenArgc, 2);
    EXPECT_STREQ(Builtin_GetName(s_seenEntry), "t_sum");
    EXPECT_EQ(g_pCurrentBuiltin, nullptr);
    // Arguments are lent, not copied with references.
    EXPECT_EQ(b.str->m_refCount, 1);
    // The call only borrowed the string, so the test still owns its one reference and has to
    // release it.
    RValue_Free(&b);
}

TEST_F(Builtins, ResultStartsUndefinedAndRunningBuiltinIsRestored)
{
    int id;
    ASSERT_TRUE(Code_FunctionIdByName("t_nothing", &id));
    RValue result{};
    RValue_InitReal(&result, 5);
    // Leftover value and flags. T_Nothing never writes its result, so the call itself must clear
    // both.
    result.flags = 3;
    VM_CallBuiltin(nullptr, nullptr, result, 0, id, nullptr);
    EXPECT_EQ(result.kind, RV_UNDEFINED);
    EXPECT_EQ(result.flags, 0u);

    ASSERT_TRUE(Code_FunctionIdByName("t_outer", &id));
    VM_CallBuiltin(nullptr, nullptr, result, 0, id, nullptr);
    EXPECT_EQ(result.val, 2);
    EXPECT_EQ(g_pCurrentBuiltin, nullptr);

    // Also when the routine throws.
    ASSERT_TRUE(Code_FunctionIdByName("t_throws", &id));
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, result, 0, id, nullptr); }), "boom 7");
    // The error leaves the call as an exception, so the restore must happen on that path as well.
    // Otherwise later messages would name the wrong builtin.
    EXPECT_EQ(g_pCurrentBuiltin, nullptr);
}

TEST_F(Builtins, DuplicateNamesAndReplace)
{
    int first, id;
    ASSERT_TRUE(Code_FunctionIdByName("t_twice", &first));
    RValue result{};
    VM_CallBuiltin(nullptr, nullptr, result, 0, first, nullptr);
    EXPECT_EQ(result.kind, RV_UNDEFINED); // the first entry, T_Nothing
    // Replaces the routine of the first matching entry in place, so ids that were resolved earlier
    // stay valid.
    Code_Function_Replace("t_twice", T_Other);
    ASSERT_TRUE(Code_FunctionIdByName("t_twice", &id));
    EXPECT_EQ(id, first);
    VM_CallBuiltin(nullptr, nullptr, result, 0, id, nullptr);
    EXPECT_EQ(result.val, 99);
    // Put back because the table outlives the test, and a repeated run expects T_Nothing here
    // first.
    Code_Function_Replace("t_twice", T_Nothing);
    // The second entry was never touched.
    const BuiltinEntry* second = Code_Function_Entry(first + 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->routine, &T_Other);
    Code_Function_Replace("t_not_there", T_Other); // changes nothing, no crash
}

TEST_F(Builtins, LookupFailuresAndEntryBounds)
{
    // Starts at 5 so that the -1 must have been written by the failed lookup. Callers may rely on
    // the id even if they ignore the return value.
    int id = 5;
    EXPECT_FALSE(Code_FunctionIdByName("", &id));
    EXPECT_EQ(id, -1);
    id = 5;
    EXPECT_FALSE(Code_FunctionIdByName(nullptr, &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(Code_FunctionIdByName("t_missing", &id));
    EXPECT_EQ(id, -1);
    const char* name = "untouched";
    BuiltinRoutine routine = nullptr;
    int argc = 42;
    // The count is one past the last valid id, and -1 lies before the first. Both must leave the
    // outputs alone, hence the recognisable starting values.
    Code_Function_GetEntry(Code_Function_Count(), &name, &routine, &argc);
    Code_Function_GetEntry(-1, &name, &routine, &argc);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(argc, 42);
    EXPECT_STREQ(Builtin_GetName(nullptr), "Unknown Function");
}

TEST_F(Builtins, CallsOutsideTheTableReportInsteadOfReading)
{
    RValue result{};
    RValue_InitReal(&result, 1);
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, result, 0, -1, nullptr); }),
              "Unable to find function with index -1");
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, result, 0, Code_Function_Count(), nullptr); }),
              "Unable to find function with index " + std::to_string(Code_Function_Count()));
    // An unresolved slot still knows its name, so the error can name the function instead of
    // printing -1.
    FunctionSlot unresolved{"scr_never_loaded", -1};
    EXPECT_EQ(ErrorOf([&] { VM_CallBuiltin(nullptr, nullptr, result, 0, unresolved, nullptr); }),
              "Unable to find function scr_never_loaded");
    // The result went in as 1. After a failed call it is undefined, so no old value can pass for
    // an answer.
    EXPECT_EQ(result.kind, RV_UNDEFINED);
}

TEST_F(Builtins, CompiledFunctionSlotsKeepProvisionalIdsUnlessMatched)
{
    FunctionSlot own{"hvl_Script_unknown", 100007};
    FunctionSlot byBuiltin{"t_sum", 100008};
    // The last entry has no slot to fill in and must be skipped, although its name does match a
    // builtin.
    ScriptTableEntry table[] = {{"hvl_Script_unknown", nullptr, &own}, {"t_sum", nullptr, &byBuiltin},
                                {"t_nothing", nullptr, nullptr}};
    Code_Function_ResolveSlots(nullptr, table, 3);
    EXPECT_EQ(own.id, 100007);
    int sumId;
    Code_FunctionIdByName("t_sum", &sumId);
    // A match replaces the provisional id only when it is greater than 0. Should t_sum sit at id
    // 0, the slot keeps 100008, so both cases are accepted.
    EXPECT_EQ(byBuiltin.id, sumId > 0 ? sumId : 100008);
    FunctionSlot missing{"t_missing", 12};
    FunctionSlot* slots[] = {&missing, nullptr};
    Code_Function_ResolveSlots(slots, nullptr, 0);
    // Unlike the script table above, a slot from the plain list loses its old id, here 12, when
    // its name is not found.
    EXPECT_EQ(missing.id, -1);
}

TEST_F(Builtins, TableGrowsAndKeepsItsEntries)
{
    int before = Code_Function_Count();
    // Names new to the table on every run of the test (the table keeps
    // entries from a repeated run).
    static int s_run = 0;
    ++s_run;
    // Static, so the names stay alive after the test while their entries remain in the table.
    static char names[1200][32];
    for (int i = 0; i < 1200; ++i) {
        std::snprintf(names[i], sizeof names[i], "t_grow_%d_%d", s_run, i);
        // The argument count doubles as a serial number: the entry at before + 600 must hold 600,
        // which shows that growth kept the order.
        Code_Function_Add(names[i], T_Nothing, i, true);
    }
    EXPECT_EQ(Code_Function_Count(), before + 1200);
    int id;
    ASSERT_TRUE(Code_FunctionIdByName(names[1199], &id));
    EXPECT_EQ(id, before + 1199);
    EXPECT_EQ(Code_Function_Entry(before + 600)->argc, 600);
    ASSERT_TRUE(Code_FunctionIdByName("t_sum", &id));
    // t_sum was added before the growth, so its entry has to survive it with the routine intact.
    EXPECT_EQ(Code_Function_Entry(id)->routine, &T_Sum);
}

namespace {
struct ExtensionCallSeen {
    // The starting values of -1 differ from what a real call stores, so a field that was never
    // filled in stands out.
    int calls = 0;
    int native = -1;
    int argc = -1;
    int32_t argRefs = 0;
    uint32_t resultKind = 0;
} s_extensionCall;
} // namespace

// An extension function of a native library (kind 0) is called with its
// native number and value copies of the arguments (each holding its own
// reference while the call runs); a function of any other kind is not called.
TEST_F(Builtins, ExtensionCallsCallNativeFunctionsWithValueCopies)
{
    ExtensionService extensions = ExtensionService_Defaults();
    // Function 3 is of kind 0 with native number 7; every other number is of kind 1 and must not
    // be called.
    extensions.functionKind = [](int n, int* native) {
        *native = n == 3 ? 7 : -1;
        return n == 3 ? 0 : 1;
    };
    extensions.callFunction = [](CInstance*, CInstance*, int native, int argc, RValue* args, RValue& result) {
        ++s_extensionCall.calls;
        s_extensionCall.native = native;
        s_extensionCall.argc = argc;
        // Two references are expected during the call: the one held by s and the one held by the
        // copy.
        s_extensionCall.argRefs = args[0].str->m_refCount;
        s_extensionCall.resultKind = RValue_Kind(&result);
        RValue_AssignReal(&result, 11);
    };
    ExtensionService_ReplaceForTest(extensions);
    s_extensionCall = {};
    RValue s{}, result{};
    RValue_InitString(&s, "arg");
    RValue_InitReal(&result, 4);
    RValue* args[] = {&s};
    VM_CallExtension(nullptr, nullptr, result, 1, FUNCTION_ID_EXTENSION_BASE + 3, args);
    EXPECT_EQ(s_extensionCall.calls, 1);
    EXPECT_EQ(s_extensionCall.native, 7);
    EXPECT_EQ(s_extensionCall.argc, 1);
    EXPECT_EQ(s_extensionCall.argRefs, 2);
    EXPECT_EQ(result.val, 11);
    EXPECT_EQ(s.str->m_refCount, 1);
    // Function 4 is of kind 1, so the routine does not run and the call count stays at 1.
    VM_CallExtension(nullptr, nullptr, result, 1, FUNCTION_ID_EXTENSION_BASE + 4, args);
    EXPECT_EQ(s_extensionCall.calls, 1);
    EXPECT_EQ(result.val, 11); // left as it was
    // A slot naming an extension function calls it the same way.
    FunctionSlot slot{"ext_fn", FUNCTION_ID_EXTENSION_BASE + 3};
    // The id lies in the extension range, so the call has to go to the extension service and not
    // to the builtin table.
    VM_CallBuiltin(nullptr, nullptr, result, 1, slot, args);
    EXPECT_EQ(s_extensionCall.calls, 2);
    RValue_Free(&s);
    // The service is global. The next test relies on having no extensions, so the replacement must
    // not outlive this one.
    ExtensionService_Reset();
}

TEST_F(Builtins, ExtensionCallWithoutExtensionsReleasesItsCopies)
{
    RValue s{}, result{};
    RValue_InitString(&s, "arg");
    RValue_InitReal(&result, 4);
    RValue* args[] = {&s};
    VM_CallExtension(nullptr, nullptr, result, 1, 500000, args);
    // The argument copies must be released even when no function runs, or each such call would
    // leak a reference.
    EXPECT_EQ(s.str->m_refCount, 1);
    EXPECT_EQ(result.val, 4); // nothing was called
    RValue_Free(&s);
}

// The byte-code interpreter against the compiled-code kit: every operator
// family over every value kind, variables of every scope, calls, `with`,
// exceptions through bytecode frames, the debugger's watches, breakpoints and
// stepping, and the verifier's refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/debugger_service.h"
#include "core/event_context.h"
#include "core/extension_service.h"
#include "core/interpreter.h"
#include "core/operators.h"
#include "core/profiler_service.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/value_text.h"
#include "core/variable.h"
#include "core/error.h"
#include "core/error_object.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/object.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/platform_callbacks.h"
#include "support.h"
#include "support/bytecode_asm.h"

#include "bytecode_fixture.h"
#include "support/pause_catch.h"
#include "world/instance.h"

using namespace coretest;
using namespace bctest;
using bcasm::Asm;

namespace {

// ---- stack forms ---------------------------------------------------------------------------------

TEST_F(BytecodeTest, StackProgramsGiveTheirResults)
{
    // Most bodies emit no ret. The outermost run then answers the value left on top of its stack,
    // so a row such as popz shows what remained after the drop. Errors share the expected column
    // with results, since Outcome gives both as text.
    struct Row {
        const char* name;
        std::function<void(Asm&)> body;
        const char* expected;
    };
    // In the dup row the stack goes 1 2, then 1 2 1 2, since Dup(1) copies two values. The sub
    // gives 1 - 2 = -1, the first add 2 + -1 = 1 and the second 1 + 1 = 2. The isnullish rows show
    // that the test leaves its operand beneath the bool: dropping the bool uncovers the 3 again.
    // For chkindex, 32000 is the first index refused at the upper end and -1 the first at the
    // lower.
    const Row rows[] = {
        {"push.e", [](Asm& a) { a.PushE(-5); }, "int32 -5"},
        {"dup two", [](Asm& a) { a.PushD(1).PushD(2).Dup(1).Op(VM_OP_SUB).Op(VM_OP_ADD).Op(VM_OP_ADD); }, "number 2"},
        {"popz", [](Asm& a) { a.PushD(1).PushS("drop").Popz(); }, "number 1"},
        {"isnullish undefined", [](Asm& a) { a.PushBuiltin(Variable_BuiltIn_Find("undefined")).Break(VM_BREAK_ISNULLISH).Ret(); },
         "bool 1"},
        {"isnullish number", [](Asm& a) { a.PushD(3).Break(VM_BREAK_ISNULLISH).Popz(); }, "number 3"},
        {"chkindex", [](Asm& a) { a.PushI32(32000).Break(VM_BREAK_CHKINDEX); }, "error: Array index must be < 32000"},
        {"chkindex negative", [](Asm& a) { a.PushI32(-1).Break(VM_BREAK_CHKINDEX); }, "error: Array index must be positive"},
    };
    for (const Row& row : rows) {
        Asm a;
        row.body(a);
        auto unit = a.Unit();
        // The unit is run inside the lambda so that Outcome can turn an error raised by the run
        // into its "error: ..." text instead of letting it end the test.
        EXPECT_EQ(Outcome([&] { return Exec(unit.get()); }), row.expected) << row.name;
    }
}

// ---- branches and variables -------------------------------------------------------------------------

TEST_F(BytecodeTest, LoopsBranchBackAndForward)
{
    // local0 = 0; local1 = 0; while (local0 < 10) { local1 += local0; local0 += 1 } return local1
    Asm a;
    // Labels are made before they are bound, so the exit branch can name done while its place in
    // the code is still ahead.
    const int top = a.NewLabel(), done = a.NewLabel();
    a.PushD(0).PopLocal(0).PushD(0).PopLocal(1);
    // The test stands at the top and bf leaves when it is false, so the body runs for local0 = 0
    // to 9. The sum 0 + 1 + ... + 9 is the 45 expected below.
    a.Bind(top).PushLocal(0).PushD(10).Set(VM_CMP_LT).BF(done);
    a.PushLocal(1).PushLocal(0).Op(VM_OP_ADD).PopLocal(1);
    a.PushLocal(0).PushD(1).Op(VM_OP_ADD).PopLocal(0).B(top);
    a.Bind(done).PushLocal(1).Ret();
    // Unit(2) gives the call its two local slots. The verifier refuses a slot beyond the declared
    // number, so the count must follow the highest local used.
    EXPECT_EQ(Show(Exec(a.Unit(2).get())), "number 45");
}

// bt and bf take an integer as true when it is not zero, a number or bool above 0.5.
TEST_F(BytecodeTest, ConditionalBranchesTestTheirValue)
{
    struct Row {
        const char* name;
        std::function<void(Asm&)> push;
        bool taken; // by bt
    };
    // The two -1 rows differ on purpose: as an int32 it is not zero and so true, as a number it is
    // not above 0.5 and so false. 0.5 itself is the last number that counts as false.
    const Row rows[] = {
        {"int32 -1", [](Asm& a) { a.PushImm(-1); }, true},
        {"int32 0", [](Asm& a) { a.PushI32(0); }, false},
        {"int64 -5", [](Asm& a) { a.PushL(-5); }, true},
        {"int64 0", [](Asm& a) { a.PushL(0); }, false},
        {"bool true", [](Asm& a) { a.PushB(true); }, true},
        {"number 0.6", [](Asm& a) { a.PushD(0.6); }, true},
        {"number 0.5", [](Asm& a) { a.PushD(0.5); }, false},
        {"number -1", [](Asm& a) { a.PushD(-1); }, false},
    };
    for (const Row& row : rows)
        for (const uint8_t op : {VM_OP_BT, VM_OP_BF}) {
            Asm a;
            // Falling through returns 0 and jumping returns 1, so the result tells which way the
            // branch went, whatever the value tested was.
            const int jumped = a.NewLabel();
            row.push(a);
            (op == VM_OP_BT ? a.BT(jumped) : a.BF(jumped)).PushD(0).Ret();
            a.Bind(jumped).PushD(1).Ret();
            // bf must branch exactly where bt does not, so one taken column serves both opcodes.
            const bool expected = op == VM_OP_BT ? row.taken : !row.taken;
            EXPECT_EQ(Show(Exec(a.Unit().get())), expected ? "number 1" : "number 0")
                << row.name << (op == VM_OP_BT ? " bt" : " bf");
        }
}

// One program stores through self, global, static, argument and stack-top scopes and adds up what
// it reads back. Afterwards the native side reads the same variables through hvl::Get and
// GetGlobal, which shows that byte code and compiled code share one storage. The second half deals
// with who owns the statics and with scope numbers that arrive on the stack.
TEST_F(BytecodeTest, VariablesOfEveryScopeReadAndWriteAsTheKitDoes)
{
    const int32_t x = Code_Variable_FindAlloc("bc_x");
    const int32_t g = Code_Variable_FindAlloc("bc_global");
    const int32_t s = Code_Variable_FindAlloc("bc_static");
    hvl::Value self = hvl::NewStruct();
    CInstance* selfInstance = reinterpret_cast<CInstance*>(self.obj);
    hvl::Value target = hvl::NewStruct();
    // The target starts with 40 so that the 9 found at the end can have come only from the
    // program's store.
    hvl::Set(reinterpret_cast<CInstance*>(target.obj), VariableSlot{"bc_x", x}, hvl::Value(40));

    Asm a;
    a.PushD(2).PopVar(VARIABLE_TARGET_SELF, x);              // self.bc_x = 2
    a.PushD(3).PopVar(VARIABLE_TARGET_GLOBAL, g);            // global.bc_global = 3
    a.PushD(4).PopVar(VM_SCOPE_STATIC, s);                   // static bc_static = 4
    // This store changes argument0 from 10 to 11 but the value is left out of the sum below. It is
    // checked in the caller's array instead.
    a.PushArg(0).PushD(1).Op(VM_OP_ADD).PopVar(VM_SCOPE_ARGUMENT, 0); // argument0 += 1
    // A stack-top store takes the instance from the top and the value from beneath it, so the
    // value is pushed first. The matching read further down needs just the instance.
    a.PushD(9).PushArg(1).PopVar(VM_SCOPE_STACKTOP, x);      // argument1.bc_x = 9... beneath
    a.PushVar(VARIABLE_TARGET_SELF, x).PushGlobal(g).Op(VM_OP_ADD);
    a.PushVar(VM_SCOPE_STATIC, s).Op(VM_OP_ADD);
    a.PushArg(1).PushVar(VM_SCOPE_STACKTOP, x).Op(VM_OP_ADD); // + argument1.bc_x
    a.PushBuiltin(Variable_BuiltIn_Find("argument_count")).Op(VM_OP_ADD);
    a.Ret();
    auto unit = a.Unit(0, 2);
    std::vector<hvl::Value> args{hvl::Value(10), target};
    hvl::Value r;
    // VM_ExecCode is called directly with args.data(), so the program works on this very array and
    // its write to argument0 can be looked up in args[0] afterwards.
    VM_ExecCode(unit.get(), selfInstance, selfInstance, &r, 2, args.data());
    EXPECT_EQ(Show(r), "number 20"); // 2 + 3 + 4 + 9 + 2 arguments
    EXPECT_EQ(Show(hvl::Get(selfInstance, VariableSlot{"bc_x", x})), "number 2");
    EXPECT_EQ(Show(hvl::GetGlobal(VariableSlot{"bc_global", g})), "number 3");
    EXPECT_EQ(Show(args[0]), "number 11") << "an argument write is seen by the caller";
    EXPECT_EQ(Show(hvl::Get(reinterpret_cast<CInstance*>(target.obj), VariableSlot{"bc_x", x})), "number 9");
    // The static struct stays with the unit between runs.
    Asm b;
    // This unit has run nothing that sets bc_static, so its read must fail even though the first
    // unit has stored 4 under the same variable id.
    b.PushVar(VM_SCOPE_STATIC, s).Ret();
    EXPECT_EQ(Outcome([&] { return Exec(b.Unit().get()); }),
              "error: Variable static.bc_static(" + std::to_string(s) + ", " + std::to_string(ARRAY_INDEX_NONE) +
                  ") not set before reading it.")
        << "another unit has its own statics";
    Asm c;
    c.PushVar(VM_SCOPE_STATIC, s).Ret();
    auto again = c.Unit();
    // Handing over the first unit's statics struct is enough to make the 4 readable: the static
    // scope looks in CCode::statics of the running unit and nowhere else.
    again->statics = unit->statics;
    EXPECT_EQ(Show(Exec(again.get())), "number 4");
    // A scope popped from the stack must be an instance scope: the others
    // address slots (locals, the holder beneath) that nothing verified.
    for (int16_t scope : {VM_SCOPE_LOCAL, VM_SCOPE_STACKTOP, VM_SCOPE_ARGUMENT, VM_SCOPE_STATIC}) {
        // Both programs put the scope number on the stack as a plain value, so it is known first
        // at run time. The read also pushes an index of 0, which is why the push error ends in ",
        // 0)".
        Asm d;
        d.PushE(scope).PushImm(0).PushVarOnStack(x, true).Ret();
        Asm e;
        // The PushD(2) after the store gives ret a value. Had the store been let through, the
        // outcome would be "number 2" and not the pop error.
        e.PushD(1).PushE(scope).PopVarOnStack(x).PushD(2).Ret();
        EXPECT_EQ(Outcome([&] { return Exec(d.Unit().get()); }),
                  "error: Push :: Execution Error - Variable Get " + std::to_string(scope) + ".bc_x(" +
                      std::to_string(x) + ", 0)");
        EXPECT_EQ(Outcome([&] { return Exec(e.Unit().get()); }),
                  "error: Pop :: Execution Error - Variable references invalid object (" + std::to_string(scope) +
                      ").bc_x");
    }
}

// The builtin scope with a variable name: the global when the global-variable
// flags mark the name (a `globalvar`), else self's variable.
TEST_F(BytecodeTest, TheBuiltinScopeReadsAFlaggedNameAsAGlobalAndOtherNamesOnSelf)
{
    const int32_t flagged = Code_Variable_FindAlloc("bc_globalvar");
    const int32_t own = Code_Variable_FindAlloc("bc_own");
    Variable_Global_Init();
    // Just one of the two names is marked. The same scope and the same instructions must then lead
    // to two different places, the choice being made by the flag on the name.
    Global_SetFlag(flagged, true);
    hvl::Value self = hvl::NewStruct();
    CInstance* selfInstance = reinterpret_cast<CInstance*>(self.obj);

    Asm a;
    a.PushD(5).PopVar(VM_SCOPE_BUILTIN, flagged);
    a.PushD(7).PopVar(VM_SCOPE_BUILTIN, own);
    // The factor 10 keeps the two reads apart: 5 * 10 + 7 is 57, while swapped variables would
    // give 75.
    a.PushVar(VM_SCOPE_BUILTIN, flagged).PushD(10).Op(VM_OP_MUL).PushVar(VM_SCOPE_BUILTIN, own).Op(VM_OP_ADD).Ret();
    auto unit = a.Unit();
    EXPECT_EQ(Show(Exec(unit.get(), {}, selfInstance)), "number 57");
    EXPECT_EQ(Show(hvl::GetGlobal(VariableSlot{"bc_globalvar", flagged})), "number 5");
    EXPECT_EQ(Show(hvl::Get(selfInstance, VariableSlot{"bc_own", own})), "number 7");
    EXPECT_NE(Show(hvl::Get(selfInstance, VariableSlot{"bc_globalvar", flagged})), "number 5") << "not on self";
    Asm b;
    b.PushVar(VM_SCOPE_BUILTIN, own).Ret();
    // This self lacks bc_own. The read fails rather than falling back to a global, so an unmarked
    // name depends on the instance passed as self.
    hvl::Value other = hvl::NewStruct();
    EXPECT_EQ(Outcome([&] { return Exec(b.Unit().get(), {}, reinterpret_cast<CInstance*>(other.obj)); }),
              "error: Variable builtin.bc_own(" + std::to_string(own) + ", " + std::to_string(ARRAY_INDEX_NONE) +
                  ") not set before reading it.");
    // The setup is run again after the test, as it was before it, because the mark on bc_globalvar
    // belongs to state outside this test.
    Variable_Global_Init();
}

// The array forms take the index from the top of the stack and, for a store, the value from
// beneath it. Storing into a variable that holds nothing yet makes the array: index 2 in an unset
// self variable leaves a length of 3.
TEST_F(BytecodeTest, ArrayElementFormsReadAndWriteElements)
{
    const int32_t list = Code_Variable_FindAlloc("bc_list");
    hvl::Value self = hvl::NewStruct();
    CInstance* selfInstance = reinterpret_cast<CInstance*>(self.obj);
    Asm a;
    // self.bc_list[2] = "x"; local0[1] = 5; return self.bc_list[2] + string(local0[1])
    a.PushS("x").PushImm(2).PopVar(VARIABLE_TARGET_SELF, list, true);
    a.PushD(5).PushImm(1).PopVar(VM_SCOPE_LOCAL, 0, true);
    a.PushImm(2).PushVar(VARIABLE_TARGET_SELF, list, true);
    // The element 5 is converted to text before the add, so the add joins "x" and "5" instead of
    // adding numbers.
    a.PushImm(1).PushVar(VM_SCOPE_LOCAL, 0, true).Conv(VM_TYPE_VARIABLE, VM_TYPE_STRING).Op(VM_OP_ADD).Ret();
    hvl::Value r;
    auto unit = a.Unit(1);
    VM_ExecCode(unit.get(), selfInstance, selfInstance, &r, 0, nullptr);
    EXPECT_EQ(Show(r), "string x5");
    EXPECT_EQ(hvl::Length(selfInstance, VariableSlot{"bc_list", list}), 3);
    // A read outside the array reports the push's own text (self, not an instance, shown as -1).
    Asm b;
    // bc_list has length 3 from the store at index 2, so index 7 is outside. The message must show
    // both the index asked for and that length.
    b.PushImm(7).PushVar(VARIABLE_TARGET_SELF, list, true).Ret();
    auto outside = b.Unit();
    const std::string vm = Outcome([&] {
        hvl::Value v;
        VM_ExecCode(outside.get(), selfInstance, selfInstance, &v, 0, nullptr);
        return v;
    });
    EXPECT_EQ(vm, "error: Push :: Execution Error - Variable Index [7] out of range [3] - -1.bc_list(" +
                      std::to_string(list) + ",7)");
}

// Answers the array owner token in force at the moment of the call. Programs call it to make the
// token visible as an int64 result.
void F_BcOwner(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_InitInt64(&result, g_CurrentArrayOwner);
}

TEST_F(BytecodeTest, BreakFormsReadElementsKeepOwnersStaticsAndReferences)
{
    const int32_t ownerId = BuiltinId("bc_owner", F_BcOwner, 0);
    hvl::Value array = hvl::NewArray(hvl::Value(1), hvl::String("two"), hvl::Value(3));
    hvl::Value ref;
    // The kind of the reference sits above bit 24 and the number below it. pushref takes the same
    // packed form as its operand, so the row further down and the v64 comparison after it can use
    // this value.
    RValue_InitRef(&ref, (3u << 24) | 5u);
    struct Row {
        const char* name;
        std::function<void(Asm&)> build;
        std::string expected;
    };
    const Row rows[] = {
        {"pushaf reads an element", [](Asm& a) { a.PushArg(0).PushImm(1).Break(VM_BREAK_PUSHAF).Ret(); }, "string two"},
        {"pushaf outside the array reports the index", [](Asm& a) {
             a.PushArg(0).PushImm(5).Break(VM_BREAK_PUSHAF).Ret();
         }, "error: Variable Index [5] out of range [3]"},
        {"pushaf below the array reports the index", [](Asm& a) {
             a.PushArg(0).PushImm(-1).Break(VM_BREAK_PUSHAF).Ret();
         }, "error: Variable Index [-1] out of range [3]"},
        {"pushaf of no array", [](Asm& a) {
             a.PushD(4).PushImm(0).Break(VM_BREAK_PUSHAF).Ret();
         }, "error: trying to index a variable which is not an array"},
        {"setowner sets the token builtins see", [&](Asm& a) {
             // 77 is a value no real owner is expected to have here; it only has to come back from
             // the builtin unchanged to show that setowner reached the token builtins read.
             a.PushL(77).Break(VM_BREAK_SETOWNER).Call(ownerId, 0).Ret();
         }, "int64 77"},
        {"restorearef brings back what savearef kept", [&](Asm& a) {
             // The token is 77 when saved and is then overwritten with 5. Answering 77 needs both
             // steps, for without the restore the builtin would see 5.
             a.PushL(77).Break(VM_BREAK_SETOWNER).Break(VM_BREAK_SAVEAREF).PushL(5).Break(VM_BREAK_SETOWNER);
             a.Break(VM_BREAK_RESTOREAREF).Call(ownerId, 0).Ret();
         }, "int64 77"},
        {"pushref pushes an asset reference", [](Asm& a) { a.Break(VM_BREAK_PUSHREF, (3 << 24) | 5).Ret(); },
         Show(ref)},
    };
    // Taken before the rows run, so that after each run the global can be compared with what the
    // native caller had, also after the rows that end in an error.
    const int64_t owner = g_CurrentArrayOwner;
    for (const Row& row : rows) {
        Asm a;
        row.build(a);
        auto unit = a.Unit(0, 1);
        EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {array}); }), row.expected) << row.name;
        EXPECT_EQ(g_CurrentArrayOwner, owner) << row.name << ": the token does not outlive the run";
    }
    // Every call runs with its self's token; back from a bytecode call the
    // caller's token is its self's again, even after a setowner.
    hvl::Value self = hvl::NewStruct();
    CInstance* selfInstance = reinterpret_cast<CInstance*>(self.obj);
    const std::string selfToken = Show(I64(reinterpret_cast<intptr_t>(selfInstance)));
    Asm inner;
    // The callee sets no owner of its own. Its caller sets 77 just before the call, so an answer
    // equal to self's address shows that the 77 is not handed down.
    inner.Call(ownerId, 0).Ret();
    ScriptAsBytecode callee("level1", inner.Unit());
    Asm calls;
    calls.PushL(77).Break(VM_BREAK_SETOWNER).Call(callee.Id(), 0).Ret();
    EXPECT_EQ(Show(Exec(calls.Unit().get(), {}, selfInstance)), selfToken) << "the callee's token";
    Asm after;
    // The callee's answer is dropped and the token is read again in the caller. It is self's
    // address and no longer 77, so code that needs a special owner after a call has to set it
    // again.
    after.PushL(77).Break(VM_BREAK_SETOWNER).Call(callee.Id(), 0).Popz().Call(ownerId, 0).Ret();
    EXPECT_EQ(Show(Exec(after.Unit().get(), {}, selfInstance)), selfToken) << "the caller's token after the call";
    EXPECT_EQ(g_CurrentArrayOwner, owner) << "the native caller's token comes back";

    hvl::Value got;
    Asm r;
    r.Break(VM_BREAK_PUSHREF, (3 << 24) | 5).Ret();
    got = Exec(r.Unit().get());
    EXPECT_EQ(got.v64, ref.v64);
    // The statics marker: unset on the first run, set from then on.
    Asm s;
    // The flag is pushed before setstatic runs and is then returned, so each run reports the state
    // it found. Both runs must use the same unit, since the mark stays with it: bool 0 first, bool
    // 1 after.
    s.Break(VM_BREAK_ISSTATICOK).Break(VM_BREAK_SETSTATIC).Ret();
    auto unit = s.Unit();
    EXPECT_EQ(Show(Exec(unit.get())), "bool 0");
    EXPECT_EQ(Show(Exec(unit.get())), "bool 1");
}

// Grows the outer array of the element-reference test far past its capacity
// (its items move) and asks for a collection; answers its argument.
ArrayRecord* s_growRecord = nullptr;
void F_BcGrow(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Reaching the record through the static pointer lets the array change while a program holds
    // an open reference into it, without the array being passed to the call.
    Array_SetLength(s_growRecord, s_growRecord->length + 4096);
    GC_Collect(-1);
    // Answering the argument unchanged lets a program put this call around an index: the index
    // stays the same, but the growth happens between opening the element and using it.
    RValue_CopyConstruct(&result, &args[0]);
}

// pushac opens an element as a reference on the stack, and popaf or pushaf later uses it. The rows
// place bc_grow between the two, when a plain pointer to the old items would no longer hold. What
// is checked afterwards is both the program's result and the contents of the outer array's element
// 0.
TEST_F(BytecodeTest, ElementReferencesSurviveGrowthAndCollectionsInBetween)
{
    const int32_t growId = BuiltinId("bc_grow", F_BcGrow, 1);
    struct Row {
        const char* name;
        std::function<void(Asm&)> build;
        std::string expected;
        std::string after; // the outer array's element 0 afterwards
    };
    const Row rows[] = {
        // a[0][1] = "v", the index computed after the element was opened.
        {"popaf after growth", [&](Asm& a) {
             // The stack holds "v", then the reference to a[0], then the index 1 that has passed
             // through bc_grow. popaf takes all three, which turns [1,2] into [1,"v"].
             a.PushS("v").PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).PushImm(1).Call(growId, 1);
             a.Break(VM_BREAK_POPAF).PushD(1).Ret();
         }, "number 1", "[ 1,\"v\" ]"},
        // a[0][2][1] = 5: the first reference opens a new inner array at [2].
        {"two levels", [&](Asm& a) {
             // Opening index 2 of [1,2] appends an empty place that becomes an array. Storing 5 at
             // its index 1 fills index 0 with 0, hence [ 0,5 ] at the end. Growth falls between
             // both pairs of steps.
             a.PushD(5).PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).PushImm(2).Call(growId, 1);
             a.Break(VM_BREAK_PUSHAC).PushImm(1).Call(growId, 1).Break(VM_BREAK_POPAF).PushD(1).Ret();
         }, "number 1", "[ 1,2,[ 0,5 ] ]"},
        // pushaf through a reference reads the element as it is now.
        {"pushaf through a reference", [&](Asm& a) {
             a.PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).PushImm(1).Call(growId, 1).Break(VM_BREAK_PUSHAF).Ret();
         }, "number 2", "[ 1,2 ]"},
        // A number at [1] becomes an array when opened.
        {"pushac makes the element an array", [&](Asm& a) {
             // The 3 at outer index 1 is replaced by an array holding 7, which the two pushaf
             // steps then read back. Element 0 is not involved and stays [ 1,2 ].
             a.PushD(7).PushArg(0).PushImm(1).Break(VM_BREAK_PUSHAC).PushImm(0).Break(VM_BREAK_POPAF);
             a.PushArg(0).PushImm(1).Break(VM_BREAK_PUSHAF).PushImm(0).Break(VM_BREAK_PUSHAF).Ret();
         }, "number 7", "[ 1,2 ]"},
        {"popaf without a reference", [](Asm& a) {
             // Here popaf gets the array itself where it needs a reference opened by pushac, and
             // reports that instead of storing.
             a.PushD(7).PushArg(0).PushImm(0).Break(VM_BREAK_POPAF).PushD(1).Ret();
         }, "error: Array setup incorrect", "[ 1,2 ]"},
        {"pushac of a number", [](Asm& a) {
             a.PushD(7).PushImm(0).Break(VM_BREAK_PUSHAC).PushImm(0).Break(VM_BREAK_PUSHAF).Ret();
         }, "error: variable is not an array", "[ 1,2 ]"},
        {"pushac at a negative index", [](Asm& a) {
             // The 2 in this message is the length of the outer array, as the opening of the
             // element is what fails.
             a.PushArg(0).PushImm(-1).Break(VM_BREAK_PUSHAC).PushImm(0).Break(VM_BREAK_PUSHAF).Ret();
         }, "error: Variable Index [-1] out of range [2]", "[ 1,2 ]"},
        {"popaf at a negative index", [](Asm& a) {
             // Here the element was opened without trouble and the store fails, so the 2 is the
             // length of the inner array [1,2].
             a.PushD(7).PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).PushImm(-3).Break(VM_BREAK_POPAF).PushD(1).Ret();
         }, "error: Variable Index [-3] out of range [2]", "[ 1,2 ]"},
    };
    for (const Row& row : rows) {
        // A new array for every row, because the rows store into it and bc_grow lengthens it by
        // 4096.
        hvl::Value outer = hvl::NewArray(hvl::NewArray(hvl::Value(1), hvl::Value(2)), hvl::Value(3));
        // This is a bare pointer with no share in the array. It holds good because outer lives to
        // the end of the turn.
        s_growRecord = outer.arr;
        Asm a;
        row.build(a);
        auto unit = a.Unit(0, 1);
        EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {outer}); }), row.expected) << row.name;
        ValueText text(&outer.arr->items[0]);
        EXPECT_EQ(std::string(text.Text()), row.after) << row.name;
    }
    // The last row's array is gone by now, so the pointer is cleared rather than left aimed at it.
    s_growRecord = nullptr;
}

// An element opened far out is weighed against what the system can give, as
// the other write paths weigh it: refused, it is an index error and the array
// stays as it was.
TEST_F(BytecodeTest, AnElementOpenedFarPastTheMemoryIsAnIndexError)
{
    hvl::Value outer = hvl::NewArray(hvl::Value(1), hvl::Value(2));
    Asm a;
    // The index is pushed as a number, not an int32, and still appears as a whole number in the
    // message. The final PushD(1) gives ret a value should the store go through.
    a.PushD(7).PushArg(0).PushD(3000000).Break(VM_BREAK_PUSHAC).PushImm(0).Break(VM_BREAK_POPAF).PushD(1).Ret();
    auto unit = a.Unit(0, 1);
    // 16 MiB to give: 3,000,000 elements would take 48.
    MemoryManager::SetAvailableSource([]() -> uint64_t { return 16u << 20; });
    const std::string outcome = Outcome([&] { return Exec(unit.get(), {outer}); });
    // Outcome catches the index error, so this line is reached and memory requests are weighed
    // against the real source again before the checks below.
    MemoryManager::SetAvailableSource(nullptr);
    EXPECT_EQ(outcome, "error: Variable Index [3000000] out of range [2]");
    // The length shows that the refusal came before any growth, so a script that catches the error
    // still has its two elements.
    EXPECT_EQ(outer.arr->length, 2);
}

// ---- calls ------------------------------------------------------------------------------------------

TEST_F(BytecodeTest, CallsBuiltinsCompiledScriptsAndMethods)
{
    const int32_t fibId = ScriptId("fib");
    Asm a;
    // Arguments are pushed last first, so the top of the stack is argument 0. With the 7 from this
    // call beneath, fib(10) = 55 is added for 62.
    a.PushD(4).PushD(3).Call(addId, 2);                // bc_add(3, 4)
    a.PushD(10).Call(fibId, 1).Op(VM_OP_ADD).Ret();    // + fib(10), compiled
    EXPECT_EQ(Outcome([&] { return Exec(a.Unit().get()); }), "number 62");

    // A method value called with the value beneath as self.
    hvl::Value point;
    EXPECT_EQ(Outcome([&] { return point = hvl::Call(hvl_Script_make_point, nullptr, nullptr, hvl::Value(8), hvl::Value(9)); }), "kind 6");
    const int32_t getx = Code_Variable_FindAlloc("getx");
    Asm m;
    // callv takes the function from the top and self from beneath it. The point is pushed twice:
    // once as self for the call and once to be consumed by the read of getx. The 8 is the first
    // value given to make_point.
    m.PushArg(0).PushArg(0).PushVar(VM_SCOPE_STACKTOP, getx).CallV(0).Ret();
    auto unit = m.Unit(0, 1);
    EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {point}); }), "number 8");
}

// The call instruction carries an id counted from FUNCTION_ID_EXTENSION_BASE. The table's
// functionKind turns the number into a native id or says there is none, and callFunction then gets
// that id with the arguments. Both are replaced here, so the test sees exactly what the
// interpreter passes.
TEST_F(BytecodeTest, ExtensionFunctionsAreCalledThroughTheExtensionTable)
{
    struct Seen {
        int32_t native = -1;
        std::string args;
    };
    // The table's callbacks capture nothing, so what they record has to be static. It is emptied
    // at once because it would otherwise keep the record of an earlier run of this test.
    static Seen seen;
    seen = Seen{};
    ExtensionService table = ExtensionService_Defaults();
    table.functionKind = [](int n, int* native) {
        *native = n * 10;
        // Function 3 gives kind 0 and native id 30, function 4 gives -1. The native id is written
        // in both cases, so the return value alone decides whether the function exists.
        return n == 3 ? 0 : -1; // only extension function 3 exists
    };
    table.callFunction = [](CInstance*, CInstance*, int native, int argc, RValue* args, RValue& result) {
        seen.native = native;
        for (int i = 0; i < argc; ++i) seen.args += Show(args[i]) + ";";
        RValue_InitReal(&result, 42);
    };
    ExtensionService_ReplaceForTest(table);
    Asm a;
    // "second" is pushed first and the 1 last, and the callback must see them the other way round,
    // as "number 1;string second;".
    a.PushS("second").PushD(1).Call(FUNCTION_ID_EXTENSION_BASE + 3, 2).Ret();
    EXPECT_EQ(Outcome([&] { return Exec(a.Unit().get()); }), "number 42");
    EXPECT_EQ(seen.native, 30);
    EXPECT_EQ(seen.args, "number 1;string second;");
    Asm missing;
    // For a function the table does not know, the call gives undefined rather than an error, and
    // the run goes on to its ret. The 42 of callFunction does not appear.
    missing.PushS("held").Call(FUNCTION_ID_EXTENSION_BASE + 4, 1).Ret();
    EXPECT_EQ(Outcome([&] { return Exec(missing.Unit().get()); }), "undefined");
    ExtensionService_Reset();
}

// function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } in byte code.
std::unique_ptr<CCode> FibUnit(int32_t fibId)
{
    Asm a;
    const int recurse = a.NewLabel();
    // When n < 2 the branch is not taken and n itself is returned. Otherwise two calls through the
    // script id follow, with the first result staying on this frame's stack while the second runs.
    // As the calls go by id, the script under fibId must have this unit for the recursion to stay
    // in byte code.
    a.PushArg(0).PushD(2).Set(VM_CMP_LT).BF(recurse).PushArg(0).Ret();
    a.Bind(recurse).PushArg(0).PushD(1).Op(VM_OP_SUB).Call(fibId, 1);
    a.PushArg(0).PushD(2).Op(VM_OP_SUB).Call(fibId, 1).Op(VM_OP_ADD).Ret();
    return a.Unit(0, 1, "bc_fib");
}

TEST_F(BytecodeTest, BytecodeScriptsCallEachOtherAndMissingArgumentsAreUndefined)
{
    const int32_t fibId = ScriptId("fib");
    ScriptAsBytecode fib("fib", FibUnit(fibId));
    Asm a;
    a.PushD(15).Call(fibId, 1).Ret();
    EXPECT_EQ(Show(Exec(a.Unit().get())), "number 610");

    // A script declaring three arguments called with one sees the other two undefined.
    Asm callee;
    // Argument 2 was not passed, and the unit's declared count of three is what makes reading it
    // allowed. isnullish then answers bool 1 for the undefined it holds.
    callee.PushArg(2).Break(VM_BREAK_ISNULLISH).Ret();
    ScriptAsBytecode three("count_args", callee.Unit(0, 3));
    Asm caller;
    caller.PushD(5).Call(three.Id(), 1).Ret();
    EXPECT_EQ(Show(Exec(caller.Unit().get())), "bool 1");

    // A called unit that runs off its end returns 0, one that ends in exit undefined.
    Asm offTheEnd;
    // The 7 left on the stack is not the answer of a called unit. That differs from the outermost
    // run, whose last value is what the tests in this file read as its result.
    offTheEnd.PushD(7);
    ScriptAsBytecode falls("level1", offTheEnd.Unit());
    Asm exits;
    exits.PushD(7).Exit();
    ScriptAsBytecode exiting("get_x", exits.Unit());
    Asm both;
    // The answer of falls stays beneath while the one of exiting is tested, so the returned bool
    // speaks for the exit alone. The next program reverses the order to look at the other answer.
    both.Call(falls.Id(), 0).Call(exiting.Id(), 0).Break(VM_BREAK_ISNULLISH).Ret();
    EXPECT_EQ(Show(Exec(both.Unit().get())), "bool 1");
    Asm first; // both have run before: these calls run inside the loop
    first.Call(exiting.Id(), 0).Popz().Call(falls.Id(), 0).Ret();
    const hvl::Value zero = Exec(first.Unit().get());
    EXPECT_EQ(Show(zero), "number 0");
    // The flags are checked too, because Show prints kind and value and would not show a flag left
    // over from an earlier value in that slot.
    EXPECT_EQ(zero.flags, 0u);
}

// Runs of instructions taken as one step give what their instructions give
// one by one (a run while a breakpoint is set anywhere steps singly), and
// when a run's fast case does not hold its instructions still run singly.
// Native code (a builtin's callback, an accessor, a conversion) calling a
// method over a bytecode script runs the script's unit, with as many
// arguments as the method's "length" when that is more.
TEST_F(BytecodeTest, NativeCodeCallsAMethodOverABytecodeScript)
{
    const int32_t x = Code_Variable_FindAlloc("bc_x");
    Asm body;
    // The body adds argument 0, the argument count and self.bc_x. With one argument that is 10 + 1
    // + 100 = 111, so a wrong count or a wrong self would change the result.
    body.PushArg(0).PushBuiltin(Variable_BuiltIn_Find("argument_count")).Op(VM_OP_ADD);
    body.PushVar(VARIABLE_TARGET_SELF, x).Op(VM_OP_ADD).Ret();
    ScriptAsBytecode script("level1", body.Unit(0, 1));
    hvl::Value method;
    VM_MakeMethod(&method, nullptr, nullptr);
    auto* m = static_cast<CScriptRef*>(method.obj);
    // The method is made with no function and gets its script here, so the call has to find the
    // code through the script and the byte-code unit it currently has.
    m->script = Script_GetByIndex(ScriptIndex("level1"));
    hvl::Value self = hvl::NewStruct();
    CInstance* selfInstance = reinterpret_cast<CInstance*>(self.obj);
    hvl::Set(selfInstance, VariableSlot{"bc_x", x}, hvl::Value(100));
    hvl::Value args[1] = {hvl::Value(10)};
    hvl::Value r;
    EXPECT_EQ(JS_CallMethodObject(selfInstance, selfInstance, r, m, 1, args), 0);
    EXPECT_EQ(Show(r), "number 111");
    // With a "length" of 3 and one argument passed, the body counts 3 arguments: 10 + 3 + 100 =
    // 113. The caller's args array has room for one value, so the added ones cannot live there.
    m->AddReal("length", 3, 0);
    EXPECT_EQ(JS_CallMethodObject(selfInstance, selfInstance, r, m, 1, args), 0);
    EXPECT_EQ(Show(r), "number 113");
    EXPECT_EQ(Show(args[0]), "number 10");
    // The text form's call of a struct's method takes the same path.
    Method_CallSelf(self.obj, &r, &method, 1, args);
    EXPECT_EQ(Show(r), "number 113");
}

TEST_F(BytecodeTest, RunsOfInstructionsGiveWhatTheirStepsGiveOneByOne)
{
    const int32_t x = Code_Variable_FindAlloc("bc_run_x"), get = Code_Variable_FindAlloc("bc_run_get");
    Asm getter; // self.x + a
    // Adds its argument to self.bc_run_x, so a result depends on both the self and the argument
    // the call passed.
    getter.PushVar(VARIABLE_TARGET_SELF, x).PushArg(0).Op(VM_OP_ADD).Ret();
    ScriptAsBytecode getX("get_x", getter.Unit(0, 1));
    // bc_run_get holds a script id as a number and not a method. callv accepts that and takes self
    // from the stack.
    auto structWith = [&](const hvl::Value& value) {
        hvl::Value o = hvl::NewStruct();
        hvl::SetOn(o, VariableSlot{"bc_run_x", x}, value);
        hvl::SetOn(o, VariableSlot{"bc_run_get", get}, hvl::Value(getX.Id()));
        return o;
    };
    // for (i = 1; i <= n; i++) s = s <op> <term>; return s  (s starts as arg 2, n is arg 1)
    auto loop = [](uint8_t op, const std::function<void(Asm&)>& term) {
        // Argument 1 is the last value of the counter, which the loop keeps in local 1, and
        // argument 2 is the start value of the sum. Every unit made here therefore needs all three
        // arguments, with the struct as argument 0.
        return bcasm::CountedLoop([](Asm& a) { a.PushArg(2); }, 1, op, term, 3);
    };
    auto member = [x](Asm& a) { a.PushArg(0).PushVar(VM_SCOPE_STACKTOP, x); };
    auto counter = [](Asm& a) { a.PushLocal(1); };
    // From the bottom: the counter as the argument, the struct as self, and the member read from
    // the struct as the function. With bc_run_x = 10 and n = 3 the calls give 11, 12 and 13, which
    // makes 36.
    auto call = [get](Asm& a) { a.PushLocal(1).PushArg(0).PushArg(0).PushVar(VM_SCOPE_STACKTOP, get).CallV(1); };
    // The term is n * 3 and not i * 3, so it is the same each turn: for n = 2 it is added twice
    // and gives 12.
    auto scaled = [](Asm& a) { a.PushArg(1).PushD(3).Op(VM_OP_MUL); };
    auto unitOf = [](const std::function<void(Asm&)>& build) {
        Asm a;
        build(a);
        return a.Unit(2, 3);
    };
    // s = sum; b = <bound>; for (i = 1; <test>; i++) s = s <op> i; return s
    // (s, i and b locals 0 to 2), the counted loop's test against a number, a local or s.
    auto bounded = [](double sum, const std::function<void(Asm&)>& bound, uint8_t op,
                      const std::function<void(Asm&)>& test) {
        // The bound is computed once before the loop and parked in local 2, but the test is
        // emitted inside the loop. A test may thus read a value the body changes, or may ignore
        // local 2 altogether.
        Asm a;
        const int top = a.NewLabel(), done = a.NewLabel();
        a.PushD(sum).PopLocal(0).PushD(1).PopLocal(1);
        bound(a);
        a.PopLocal(2).Bind(top);
        test(a);
        a.BF(done).PushLocal(0).PushLocal(1).Op(op).PopLocal(0);
        a.PushLocal(1).PushD(1).Op(VM_OP_ADD).PopLocal(1).B(top);
        a.Bind(done).PushLocal(0).Ret();
        return a.Unit(3, 3);
    };
    auto four = [](Asm& a) { a.PushD(4); };
    // With local 0 the sum itself is the bound and must be read afresh each turn. From 10 it goes
    // 9, 7, 4, 0 as i runs 1 to 4, and then 5 <= 0 ends the loop with 0. A bound kept from the
    // first turn would go on past 4.
    auto toLocal = [](int32_t local) { return [local](Asm& a) { a.PushLocal(1).PushLocal(local).Set(VM_CMP_LE); }; };
    const hvl::Value nan = hvl::Value(std::nan(""));
    struct Row {
        const char* name;
        std::unique_ptr<CCode> unit;
        std::vector<hvl::Value> args;
        const char* expected;
    };
    // The expected values cover the cases where number arithmetic may not be assumed: strings and
    // int32 values keep their kinds, and a string bound "2" compares as a number. A bound of
    // 1.999999 still lets i = 2 in, giving 3, while nan lets no turn in and leaves the start value
    // 5. The 5000 turns add up to 5000 * 5001 / 2 = 12502500.
    Row rows[] = {
        {"member sum", loop(VM_OP_ADD, member), {structWith(hvl::Value(2)), hvl::Value(4), hvl::Value(1)}, "number 9"},
        {"member difference", loop(VM_OP_SUB, member), {structWith(hvl::Value(2)), hvl::Value(3), hvl::Value(0)}, "number -6"},
        {"string member", loop(VM_OP_ADD, member), {structWith(hvl::String("a")), hvl::Value(3), hvl::String("s")}, "string saaa"},
        {"int32 member", loop(VM_OP_ADD, member), {structWith(I32(2)), hvl::Value(3), I32(1)}, "int32 7"},
        {"counter sum", loop(VM_OP_ADD, counter), {structWith(hvl::Value(0)), hvl::Value(10), hvl::Value(0)}, "number 55"},
        {"string count", loop(VM_OP_ADD, counter), {structWith(hvl::Value(0)), hvl::String("2"), hvl::Value(0)}, "number 3"},
        {"bound within the epsilon", loop(VM_OP_ADD, counter), {structWith(hvl::Value(0)), hvl::Value(1.999999), hvl::Value(0)},
         "number 3"},
        {"nan bound", loop(VM_OP_ADD, counter), {structWith(hvl::Value(0)), nan, hvl::Value(5)}, "number 5"},
        // Enough turns that the loop's branches pump the messages on the way.
        {"counter past the message pumps", loop(VM_OP_ADD, counter), {structWith(hvl::Value(0)), hvl::Value(5000), hvl::Value(0)},
         "number 12502500"},
        {"number bound", bounded(0, four, VM_OP_ADD, [](Asm& a) { a.PushLocal(1).PushD(4).Set(VM_CMP_LE); }), {}, "number 10"},
        {"number bound first", bounded(0, four, VM_OP_ADD, [](Asm& a) { a.PushD(4).PushLocal(1).Set(VM_CMP_GE); }), {},
         "number 10"},
        {"local bound", bounded(0, four, VM_OP_ADD, toLocal(2)), {}, "number 10"},
        {"string local bound", bounded(0, [](Asm& a) { a.PushArg(2); }, VM_OP_ADD, toLocal(2)),
         {hvl::Value(), hvl::Value(), hvl::String("2")}, "number 3"},
        {"the sum as bound", bounded(10, four, VM_OP_SUB, toLocal(0)), {}, "number 0"},
        {"method calls", loop(VM_OP_ADD, call), {structWith(hvl::Value(10)), hvl::Value(3), hvl::Value(0)}, "number 36"},
        {"scaled", loop(VM_OP_ADD, scaled), {structWith(hvl::Value(0)), hvl::Value(2), hvl::Value(0)}, "number 12"},
        {"missing member", loop(VM_OP_ADD, member), {hvl::NewStruct(), hvl::Value(1), hvl::Value(0)},
         "error: Variable struct.bc_run_x("},
        {"a method the struct lacks", loop(VM_OP_ADD, call), {hvl::NewStruct(), hvl::Value(1), hvl::Value(0)},
         "error: Variable struct.bc_run_get("},
        {"a method of a number", loop(VM_OP_ADD, call), {hvl::Value(3), hvl::Value(1), hvl::Value(0)},
         "error: Unable to find instance for object index 3"},
        // A value returned or stored just after it is made.
        {"a number argument returned", unitOf([](Asm& a) { a.PushArg(1).Ret(); }), {hvl::Value(), hvl::Value(7), hvl::Value()},
         "number 7"},
        {"a string argument returned", unitOf([](Asm& a) { a.PushArg(2).Ret(); }), {hvl::Value(), hvl::Value(7), hvl::String("s")},
         "string s"},
        {"a number given returned", unitOf([](Asm& a) { a.PushD(5).Ret(); }), {}, "number 5"},
        {"a local never set returned", unitOf([](Asm& a) { a.PushLocal(0).Ret(); }), {}, "error: "},
        {"a sum returned", unitOf([](Asm& a) { a.PushArg(1).PushArg(1).Op(VM_OP_ADD).Ret(); }),
         {hvl::Value(), hvl::Value(7), hvl::Value()}, "number 14"},
        {"strings joined and returned", unitOf([](Asm& a) { a.PushArg(2).PushArg(2).Op(VM_OP_ADD).Ret(); }),
         {hvl::Value(), hvl::Value(7), hvl::String("s")}, "string ss"},
        {"a product stored", unitOf([](Asm& a) { a.PushArg(1).PushArg(1).Op(VM_OP_MUL).PopLocal(0).PushLocal(0).Ret(); }),
         {hvl::Value(), hvl::Value(7), hvl::Value()}, "number 49"},
        {"a sum stored over a string", unitOf([](Asm& a) {
             // The local holds a string when the sum is stored, so the store has to let go of the
             // old value as well as write the new one.
             a.PushArg(2).PopLocal(0).PushArg(1).PushArg(1).Op(VM_OP_ADD).PopLocal(0).PushLocal(0).Ret();
         }), {hvl::Value(), hvl::Value(7), hvl::String("s")}, "number 14"},
        {"an int32 difference stored", unitOf([](Asm& a) { a.PushArg(1).PushArg(1).Op(VM_OP_SUB).PopLocal(0).PushLocal(0).Ret(); }),
         {hvl::Value(), I32(7), hvl::Value()}, "int32 0"},
    };
    Asm other;
    // This unit is never run. A breakpoint in it can stop nothing, yet its presence is enough to
    // make the rows' units step singly.
    other.PushD(0).Ret();
    auto elsewhere = other.Unit();
    for (Row& row : rows)
        for (const bool singly : {false, true}) {
            if (singly) {
                ASSERT_TRUE(Breakpoint_Add(elsewhere.get(), 0, nullptr));
            }
            const std::string outcome = Outcome([&] { return Exec(row.unit.get(), row.args); });
            // Cleared before the result is checked, so the next row's first run has no breakpoint
            // set and takes its instructions together again.
            Breakpoint_ClearTable();
            // Expected texts are compared as prefixes, because the error rows leave out the
            // variable ids that follow. The short "error: " therefore accepts any error text.
            EXPECT_EQ(outcome.substr(0, std::strlen(row.expected)), row.expected) << row.name << (singly ? " singly" : "");
        }
}

// The profiler's markers as a bytecode run opens and closes them.
std::vector<std::string> s_markers;

TEST_F(BytecodeTest, BytecodeCallsAreProfiledAsScriptsAndBuiltinsAsBuiltins)
{
    const ProfilerService saved = ProfilerService_Get();
    // The markers are written to a file-level vector since these callbacks capture nothing. An
    // opening marker is noted as category and id, a closing one as "end".
    ProfilerService_ReplaceForTest(ProfilerService{
        [](int32_t category, int32_t id) { s_markers.push_back(std::to_string(category) + " " + std::to_string(id)); },
        [] { s_markers.push_back("end"); }});
    Asm inner;
    inner.PushD(1).PushD(2).Call(addId, 2).Ret();
    auto innerUnit = inner.Unit();
    // The number reported for a script is its unit's index, so a known one is set before the unit
    // is handed over.
    innerUnit->index = 7;
    ScriptAsBytecode callee("level1", std::move(innerUnit));
    Asm outer; // the outermost run is marked by whoever runs it (Code_Execute)
    outer.Call(callee.Id(), 0).Ret();
    s_markers.clear();
    // Markers are made only while this flag is on. It is set just around the run, with the vector
    // emptied first, so building the units adds nothing to the list.
    g_ProfilingThisFrame = true;
    const std::string result = Show(Exec(outer.Unit().get()));
    g_ProfilingThisFrame = false;
    ProfilerService_ReplaceForTest(saved);
    EXPECT_EQ(result, "number 3");
    // The order shows the nesting: script 7 opens, the builtin opens inside it, and the two ends
    // close them from the inside out. Category 1 stands with the script and 0 with the builtin.
    // The outer unit has no entry.
    EXPECT_EQ(s_markers, (std::vector<std::string>{"1 7", "0 " + std::to_string(addId), "end", "end"}));
}

// The rarer forms: a script id taken from the stack, the keyed, outer-argument
// and unreadable scopes, and dup's swap.
TEST_F(BytecodeTest, RarerCallScopeAndDupFormsGiveTheirResults)
{
    const int32_t fibId = ScriptId("fib");
    const int32_t x = Code_Variable_FindAlloc("bc_x");
    const int32_t key = Code_Variable_FindAlloc("bc_key");
    // A bytecode script: caller's argument0 = caller's argument1.bc_x + 2; returns it.
    Asm outer;
    // The operand of the outer-argument scope holds how many calls to go up above bit 8 and the
    // argument number below. (1 << 8) | 1 is argument 1 of the direct caller and 1 << 8 its
    // argument 0. With bc_x at 40 the stored and returned value is 42.
    outer.PushVar(VM_SCOPE_OUTER_ARGUMENT, (1 << 8) | 1).PushVar(VM_SCOPE_STACKTOP, x).PushD(2).Op(VM_OP_ADD);
    outer.PopVar(VM_SCOPE_OUTER_ARGUMENT, 1 << 8).PushVar(VM_SCOPE_OUTER_ARGUMENT, 1 << 8).Ret();
    ScriptAsBytecode reader("count_args", outer.Unit());
    Asm tooFar;
    // Five calls up is more than are running, so the read fails. The message names argument 0 and
    // the distance 5 as '0 / 5'.
    tooFar.PushVar(VM_SCOPE_OUTER_ARGUMENT, 5 << 8).Ret();
    ScriptAsBytecode far("level1", tooFar.Unit());

    hvl::Value point = hvl::NewStruct();
    hvl::Set(reinterpret_cast<CInstance*>(point.obj), VariableSlot{"bc_x", x}, hvl::Value(40));
    const hvl::Value array = hvl::NewArray(hvl::Value(1), hvl::String("two"), hvl::Value(3));
    struct Row {
        const char* name;
        std::function<void(Asm&)> build;
        std::string expected;
    };
    // The array and the struct are shared by all rows, and some rows store into them. The
    // negative-index row expects the length 3, so it has to stand before the row that stores at
    // index 5. With a script id on the stack, the count given to Call includes the id itself,
    // hence 2 for one argument.
    const Row rows[] = {
        {"script id on the stack", [&](Asm& a) { a.PushD(10).PushD(fibId).Call(VM_SCRIPT_ID_ON_STACK, 2).Ret(); },
         Outcome([] { return hvl::Call(hvl_Script_fib, nullptr, nullptr, 10); })},
        {"script reference on the stack", [&](Asm& a) {
             a.PushD(7).Break(VM_BREAK_PUSHREF, (5 << 24) | fibId).Call(VM_SCRIPT_ID_ON_STACK, 2).Ret();
         }, "number 13"},
        {"builtin id on the stack", [&](Asm& a) { a.PushD(addId).Call(VM_SCRIPT_ID_ON_STACK, 1).Ret(); },
         "error: call to non-existent script\n"},
        {"text on the stack", [](Asm& a) { a.PushS("fib").Call(VM_SCRIPT_ID_ON_STACK, 1).Ret(); },
         "error: call to non-existent script\n"},
        {"keyed array element", [](Asm& a) { a.PushArg(0).PushImm(1).PushVar(VM_SCOPE_KEYED, 0).Ret(); }, "string two"},
        {"keyed array element indexed", [](Asm& a) {
             // Two steps in one instruction: key 1 picks "two" from the array and index 0 is then
             // applied to that text. The expected value comes from the native Index, so both must
             // treat an indexed string alike.
             a.PushArg(0).PushImm(1).PushImm(0).PushVar(VM_SCOPE_KEYED, 0, true).Ret();
         }, Outcome([&] { return hvl::Index(hvl::Value(hvl::String("two")), 0); })},
        {"keyed struct member", [&](Asm& a) { a.PushArg(1).PushS("bc_x").PushVar(VM_SCOPE_KEYED, x).Ret(); },
         Outcome([&] { return hvl::Get(reinterpret_cast<CInstance*>(point.obj), VariableSlot{"bc_x", x}); })},
        {"keyed member of no name", [&](Asm& a) {
             a.PushArg(1).PushS("bc no such name").PushVar(VM_SCOPE_KEYED, x).Ret();
         }, "undefined"},
        {"keyed store into a struct", [&](Asm& a) {
             // From the bottom: value, container, key. The key text decides which member is
             // written, not the variable id in the instruction, which is bc_x here while the 9 is
             // read back from bc_key.
             a.PushD(9).PushArg(1).PushS("bc_key").PopVar(VM_SCOPE_KEYED, x).PushArg(1).PushVar(VM_SCOPE_STACKTOP, key).Ret();
         }, "number 9"},
        {"keyed store at a negative index", [](Asm& a) {
             a.PushD(9).PushArg(0).PushImm(-2).PopVar(VM_SCOPE_KEYED, 0).PushD(1).Ret();
         }, "error: Variable Index [-2] out of range [3]"},
        {"keyed store into the array", [](Asm& a) {
             a.PushD(9).PushArg(0).PushImm(5).PopVar(VM_SCOPE_KEYED, 0).PushArg(0).PushImm(5).Break(VM_BREAK_PUSHAF).Ret();
         }, "number 9"},
        {"keyed with an array key", [](Asm& a) {
             a.PushArg(1).PushArg(0).PushVar(VM_SCOPE_KEYED, 0).Ret();
         }, "error: could not convert array-style access key to a string"},
        {"outer arguments read and written", [&](Asm& a) {
             a.Call(reader.Id(), 0).Popz().PushArg(0).Ret();
         }, "number 42"},
        {"outer argument past the callers", [&](Asm& a) { a.Call(far.Id(), 0).Ret(); },
         "error: Unable to find any instance for argument scope '0 / 5'"},
        {"unreadable scope", [&](Asm& a) { a.PushVar(VM_SCOPE_UNREADABLE, x).Ret(); },
         "error: Variable <unknown_object>.bc_x(" + std::to_string(x) + ", " + std::to_string(ARRAY_INDEX_NONE) +
             ") not set before reading it."},
        // 1 2 3 -> 3 1 2: 3 - (1 - 2)
        {"dup swaps one beneath two", [](Asm& a) {
             a.PushD(1).PushD(2).PushD(3).DupSwap(1, 2).Op(VM_OP_SUB).Op(VM_OP_SUB).Ret();
         }, "number 4"},
        // 1 2 3 4 -> 3 4 1 2: (3 - 4) - (1 - 2)
        {"dup swaps two beneath two", [](Asm& a) {
             // After the swap the top pair is subtracted and parked in local 0, so that the pair
             // beneath can be subtracted next and the two differences combined.
             a.PushD(1).PushD(2).PushD(3).PushD(4).DupSwap(2, 2, VM_TYPE_INT32).Op(VM_OP_SUB).PopLocal(0);
             a.Op(VM_OP_SUB).PushLocal(0).Op(VM_OP_SUB).Ret();
         }, "number 0"},
        {"dup swap of doubles", [](Asm& a) { a.PushD(1).PushD(2).DupSwap(1, 1, VM_TYPE_DOUBLE).Ret(); },
         "error: Argument type 0 currently unhandled by DoDup swap mode"},
    };
    for (const Row& row : rows) {
        Asm a;
        row.build(a);
        auto unit = a.Unit(1, 2);
        EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {array, point}); }), row.expected) << row.name;
    }
    EXPECT_EQ(Show(hvl::Index(array, 5)), "number 9") << "a keyed store lands in the caller's array";
}

// The script calls itself with no end condition. The interpreter must raise its own error at
// VM_MAX_CALL_DEPTH, and the unwinding must give back the GC roots of every call on the way out.
TEST_F(BytecodeTest, RecursionStopsAtTheCallDepthLimit)
{
    const int32_t id = ScriptId("level1");
    Asm a;
    a.PushD(1).Call(id, 1).Ret();
    ScriptAsBytecode forever("level1", a.Unit(0, 1));
    char expected[80];
    std::snprintf(expected, sizeof expected, "error: Bytecode call depth exceeded %d", VM_MAX_CALL_DEPTH);
    EXPECT_EQ(Outcome([&] { return Exec(forever.Unit()); }), expected);
    EXPECT_EQ(GC_RootDepth(), 0);
}

// Checks the running calls at the bottom of a deep recursion as the debugger
// reads them: deep(0) .. deep(depth - 2) innermost first, each with its own
// argument and (above the bottom) its own last local, then bc_deep_outer.
constexpr int32_t kDeepLocals = 300;
// Answers the number of frames as text, or names the first frame that does not match. Frame i is
// deep(i), so its argument must be i and its last local 2i; for frame 7 that is 7 and 14. Frame 0
// has returned to its bottom code before any local is set, so its locals are not looked at.
std::string DeepFramesCheck()
{
    // Static because an array of this many frame records is large for a native stack. The spare
    // places let a count above the depth limit show up rather than be cut off.
    static VMFrameInfo frames[VM_MAX_CALL_DEPTH + 8];
    const int32_t n = VM_Frames(frames, VM_MAX_CALL_DEPTH + 8);
    for (int32_t i = 0; i < n - 1; ++i) {
        const VMFrameInfo& f = frames[i];
        if (std::string(f.unit->name) != "bc_deep" || f.argc < 1 || RValue_AsReal(&f.args[0]) != i ||
            (i > 0 && (f.localsCount != kDeepLocals || RValue_AsReal(&f.locals[kDeepLocals - 1]) != 2.0 * i)))
            return "frame " + std::to_string(i) + " wrong";
    }
    if (n == 0 || std::string(frames[n - 1].unit->name) != "bc_deep_outer") return "outermost frame wrong";
    return std::to_string(n) + " frames";
}
std::string s_deepFrames;
void F_BcDeepFrames(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    s_deepFrames = DeepFramesCheck();
    RValue_InitReal(&result, 0);
}
// Does the same check from inside a pause, so that the frame list is tested both from a called
// builtin and from a breakpoint.
void PauseDeepFrames(CCode*, int32_t, int32_t, int32_t, void*) { s_deepFrames = DeepFramesCheck(); }

TEST_F(BytecodeTest, DeepRecursionOfLargeCallsGoesOnOnFurtherStackBlocks)
{
    // deep(n, t) keeps n (on its stack) and 2n (in its last of 300 locals)
    // across its call of deep(n - 1, t) and answers that call's result + 4n
    // (n read again from its argument): far more stack than one block holds
    // by depth 500. Its bottom (n <= 0) is each row's.
    const int32_t deepId = ScriptId("level1");
    const int32_t framesId = BuiltinId("bc_deep_frames", F_BcDeepFrames, 0);
    int throwBuiltin = -1;
    Code_FunctionIdByName("@@throw@@", &throwBuiltin);
    // deep(n) as outer calls it for depth 500 (outer and deep(0) included).
    constexpr int32_t kN = 498;
    // Each level adds 4n, so the total is 4 * (1 + ... + 498) = 2 * 498 * 499 = 497004. A value
    // lost or mixed up when a call moves to another stack block would change it.
    const std::string sum = "number " + std::to_string(2 * kN * (kN + 1));
    struct Row {
        const char* name;
        std::function<void(Asm&)> bottom, outer;
        int32_t passed; // arguments deep passes on (fewer than its 2 are made undefined)
        std::string expected, frames;
        bool breakAtBottom = false;
    };
    // t is pushed first and n last, which makes n argument 0. The t of 0 is just something to pass
    // on.
    auto callDeep = [deepId](Asm& a, int32_t n) { a.PushD(0).PushD(n).Call(deepId, 2); };
    const Row rows[] = {
        {"a result from depth 500", [](Asm& a) { a.PushD(0).Ret(); },
         [&](Asm& a) { callDeep(a, kN); a.Ret(); }, 2, sum, ""},
        {"missing arguments moved onto further blocks", [](Asm& a) { a.PushD(0).Ret(); },
         [&](Asm& a) { callDeep(a, kN); a.Ret(); }, 1, sum, ""},
        {"the depth limit", [](Asm& a) { a.PushD(0).Ret(); },
         [&](Asm& a) { callDeep(a, VM_MAX_CALL_DEPTH); a.Ret(); }, 2,
         "error: Bytecode call depth exceeded " + std::to_string(VM_MAX_CALL_DEPTH), ""},
        {"a throw at depth caught in the first block, then deep again", [&](Asm& a) {
             a.PushS("deep").Call(throwBuiltin, 1).Ret();
         }, [&](Asm& a) {
             const int c = a.NewLabel();
             // A -1 in place of a handler means there is none of that kind: here a catch at c and
             // no finally.
             a.Try(c, -1);
             callDeep(a, kN);
             a.Popz().EndTry().PushS("none").Ret();
             a.Bind(c).Popz();
             // After the catch the stack has to grow again from the first block. This call goes to
             // level2, the unit whose bottom does not throw, so it reaches the same depth and
             // answers the full sum.
             a.PushD(0).PushD(kN).Call(ScriptId("level2"), 2).Ret();
         }, 2, sum, ""},
        {"the frames at depth", [&](Asm& a) { a.Call(framesId, 0).Popz().PushD(0).Ret(); },
         [&](Asm& a) { callDeep(a, kN); a.Ret(); }, 2, sum, "500 frames"},
        {"the frames at a breakpoint at depth", [](Asm& a) { a.PushD(0).Ret(); },
         [&](Asm& a) { callDeep(a, kN); a.Ret(); }, 2, sum, "500 frames", true},
    };
    for (const Row& row : rows) {
        // Builds the recursive unit around a given bottom. It calls the id passed as self, so the
        // copies under level1 and level2 each recurse into themselves. The offset of the bottom
        // code is handed back through at for the breakpoint row.
        auto deepUnit = [&](std::function<void(Asm&)> bottom, int32_t self, int32_t& at) {
            Asm d;
            const int recurse = d.NewLabel();
            // n <= 0 falls into the bottom code, which has to return by itself. Anything larger
            // jumps over it to the recursive part.
            d.PushArg(0).PushD(0).Set(VM_CMP_LE).BF(recurse);
            at = d.Here();
            bottom(d);
            d.Bind(recurse).PushArg(0).PushD(2).Op(VM_OP_MUL).PopLocal(kDeepLocals - 1);
            d.PushArg(0); // held across the call
            // With one argument passed, t is left off and the call has to make room for an
            // undefined one, which is the case where arguments are moved.
            if (row.passed == 2) d.PushArg(1);
            d.PushArg(0).PushD(1).Op(VM_OP_SUB).Call(self, row.passed);
            // Adds up the held n, the callee's answer, the 2n from the last local and n read again
            // from the argument. The three places are separate on purpose, as each must survive
            // the deeper calls: stack, locals and arguments.
            d.Op(VM_OP_ADD).PushLocal(kDeepLocals - 1).Op(VM_OP_ADD).PushArg(0).Op(VM_OP_ADD).Ret();
            return d.Unit(kDeepLocals, 2, "bc_deep");
        };
        int32_t at = 0, unused = 0;
        ScriptAsBytecode deep("level1", deepUnit(row.bottom, deepId, at));
        // The same without a throw, for the row that calls it after its catch.
        ScriptAsBytecode quiet("level2", deepUnit([](Asm& a) { a.PushD(0).Ret(); }, ScriptId("level2"), unused));
        if (row.breakAtBottom) {
            // The handler has to be in place before the breakpoint is reached. at was filled in
            // when the deep unit was built, some lines above.
            test_support::CatchPauses(&PauseDeepFrames, nullptr);
            ASSERT_TRUE(Breakpoint_Add(deep.Unit(), at, nullptr));
        }
        Asm a;
        row.outer(a);
        auto outer = a.Unit(0, 0, "bc_deep_outer");
        // Twice: the blocks of the first run are given back at its end.
        for (int run = 0; run < 2; ++run) {
            s_deepFrames.clear();
            EXPECT_EQ(Outcome([&] { return Exec(outer.get()); }), row.expected) << row.name;
            EXPECT_EQ(s_deepFrames, row.frames) << row.name;
            EXPECT_EQ(GC_RootDepth(), 0) << row.name;
            EXPECT_EQ(*g_ppScriptStackHead, nullptr) << row.name;
        }
        // The breakpoint refers to this row's unit, so the table is emptied before the unit goes
        // out of scope.
        Breakpoint_ClearTable();
        test_support::CatchPauses(nullptr, nullptr);
    }
}

// The running calls as the debugger reads them, innermost first.
std::string s_frames;
void F_BcFrames(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    VMFrameInfo frames[8];
    const int32_t n = VM_Frames(frames, 8);
    s_frames.clear();
    // Recording the offset with the name makes the comparison strict: a frame whose position was
    // not brought up to date before the builtin was called would differ between the two runs.
    for (int32_t i = 0; i < n; ++i) s_frames += std::string(frames[i].unit->name) + "@" + std::to_string(frames[i].offset) + " ";
    RValue_InitReal(&result, n);
}

TEST_F(BytecodeTest, ACalleeRunAgainGivesWhatItsFirstRunGave)
{
    // A callee's later calls are run inside the caller's loop: each program
    // runs twice and must give the same result or error, error line, call
    // stack, debugger frames and handlers both times.
    const int32_t framesId = BuiltinId("bc_frames", F_BcFrames, 0);
    const int32_t target = Code_Variable_FindAlloc("bc_call_target");
    // callv needs a self beneath the function. A struct in a global gives the rows one without
    // passing any argument to the outer unit.
    hvl::SetGlobal(VariableSlot{"bc_call_target", target}, hvl::NewStruct());
    int throwBuiltin = -1;
    Code_FunctionIdByName("@@throw@@", &throwBuiltin);
    const int32_t innerId = ScriptId("level1"), throwerId = ScriptId("level2");
    struct Row {
        const char* name;
        std::function<void(Asm&)> build;
    };
    const Row rows[] = {
        {"a result", [&](Asm& a) { a.Line(10).PushD(0).Call(innerId, 1).Ret(); }},
        {"an error's line and stack", [&](Asm& a) { a.Line(12).PushD(1).Call(innerId, 1).Ret(); }},
        {"a callv's result", [&](Asm& a) { a.PushD(0).PushGlobal(target).PushD(innerId).CallV(1).Ret(); }},
        {"a callv's error", [&](Asm& a) { a.PushD(1).PushGlobal(target).PushD(innerId).CallV(1).Ret(); }},
        {"an error caught by the caller", [&](Asm& a) {
             const int c = a.NewLabel();
             // "beneath" is on the stack when the try begins and must still be there at the catch.
             // The catch drops the error and then asks for the running calls, which must be the
             // outer unit alone.
             a.PushS("beneath").Try(c, -1).PushD(1).Call(innerId, 1).Popz().EndTry().PushS("none").Ret();
             a.Bind(c).Popz().Call(framesId, 0).Ret();
         }},
        {"a throw through the callee's finally, caught", [&](Asm& a) {
             const int c = a.NewLabel();
             a.Try(c, -1).PushS("boom").Call(throwerId, 1).Popz().EndTry().PushS("none").Ret();
             a.Bind(c).Ret();
         }},
        {"a throw that no try takes", [&](Asm& a) { a.PushS("boom").Call(throwerId, 1).Ret(); }},
    };
    for (const Row& row : rows) {
        // Callees of their own, so the first run enters them afresh.
        // inner(a): fails on its line 3 when a is true, else answers the running calls.
        Asm inner;
        const int fails = inner.NewLabel();
        inner.Line(1).PushArg(0).BT(fails).Call(framesId, 0).Ret();
        inner.Bind(fails).Line(3).Call(throwId, 0).Ret();
        ScriptAsBytecode callee("level1", inner.Unit(0, 1, "bc_inner"));
        // thrower(a): throws a, through its own finally block.
        Asm throws;
        const int fin = throws.NewLabel();
        // On the normal way the 0 takes the place that the thrown value has when the handler is
        // entered by an error, so both ways reach fin with the same stack depth.
        throws.Try(-1, fin).PushArg(0).Call(throwBuiltin, 1).Popz().EndTry().PushImm(0).B(fin);
        // The finally block pushes and drops a value, then EndFinally throws the pending error on.
        // The return of 1 behind it is reached only when nothing was thrown.
        throws.Bind(fin).PushD(5).Popz().EndFinally().PushD(1).Ret();
        ScriptAsBytecode thrower("level2", throws.Unit(0, 1, "bc_thrower"));
        Asm a;
        row.build(a);
        auto unit = a.Unit(0, 0, "bc_outer");
        std::string runs[2];
        for (std::string& run : runs) {
            s_frames.clear();
            try {
                run = Show(Exec(unit.get()));
            } catch (const VVHVLException& e) {
                // A report from the interpreter and a value thrown by a script get different
                // words, so a change from one to the other between the runs would be noticed.
                run = std::string(e.IsReport() ? "error " : "thrown ") + e.Message() + " line " + std::to_string(e.Line());
                for (int32_t i = 0; i < e.StackTraceCount(); ++i) run += std::string(" / ") + e.StackTraceAt(i);
            }
            run += " frames " + s_frames;
            EXPECT_EQ(GC_RootDepth(), 0) << row.name;
            EXPECT_EQ(*g_ppScriptStackHead, nullptr) << row.name;
        }
        EXPECT_EQ(runs[1], runs[0]) << row.name;
        // Comparing the runs with each other would also pass if both gave undefined, so the first
        // run must not begin with that.
        EXPECT_NE(runs[0].find("undefined"), 0u) << row.name << ": " << runs[0];
    }
}

// What outside code sees of the running calls: the script stack, the
// builtin variables' arguments, the array owner token and the debugger's
// frames, appended to s_seen by bc_seen.
std::string s_seen;
void F_BcSeen(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // One bracket per call: the names on the script stack, the argument count with the first
    // argument, whether the owner token is this call's self, and the debugger's frames. The
    // builtin itself is on the script stack but is no debugger frame, so its name shows up once.
    s_seen += "[";
    for (const ScriptStackFrame* f = *g_ppScriptStackHead; f; f = f->previous) s_seen += std::string(f->name) + " ";
    s_seen += "args " + std::to_string(VMArgumentCount);
    if (VMArgumentCount > 0) s_seen += " " + Show(VMArguments[0]);
    s_seen += g_CurrentArrayOwner == static_cast<int64_t>(reinterpret_cast<intptr_t>(self)) ? " own" : " foreign";
    VMFrameInfo frames[8];
    const int32_t n = VM_Frames(frames, 8);
    for (int32_t i = 0; i < n; ++i) s_seen += std::string(" ") + frames[i].unit->name;
    s_seen += "]";
    RValue_InitReal(&result, n);
}

TEST_F(BytecodeTest, OutsideCodeSeesEveryRunningCall)
{
    // outer calls a(7) on a struct (a callv), a calls b(8); each row's a and b
    // call the builtin in a different order. Each program runs twice (its
    // callees entered afresh, then run inside the caller's loop) and must
    // show the same both times.
    const int32_t seen = BuiltinId("bc_seen", F_BcSeen, 0);
    const int32_t target = Code_Variable_FindAlloc("bc_seen_target");
    hvl::SetGlobal(VariableSlot{"bc_seen_target", target}, hvl::NewStruct());
    const int32_t aId = ScriptId("level1"), bId = ScriptId("level2");
    struct Row {
        const char* name;
        std::function<void(Asm&)> a, b;
        const char* expected;
    };
    // The argument 8 differs from the 7 that a gets, so the recorded value tells whose arguments
    // were current.
    auto callB = [bId](Asm& a) { a.PushD(8).Call(bId, 1).Popz(); };
    // Callees that call nothing out are the delicate case. After b(8) has returned, the record
    // must again say "args 1 number 7", and after a has returned "args 0". Arguments or stack
    // entries still standing from the finished call would show here.
    const Row rows[] = {
        {"seen from the innermost call", [&](Asm& a) { callB(a); }, [&](Asm& b) { b.Call(seen, 0).Popz(); },
         "[bc_seen bc_b bc_a bc_outer args 1 number 8 own bc_b bc_a bc_outer]"
         "[bc_seen bc_outer args 0 own bc_outer]"},
        {"a callee that calls nothing out, then its caller calls out", [&](Asm& a) { callB(a); a.Call(seen, 0).Popz(); },
         [](Asm& b) { b.PushArg(0).Ret(); },
         "[bc_seen bc_a bc_outer args 1 number 7 own bc_a bc_outer]"
         "[bc_seen bc_outer args 0 own bc_outer]"},
        {"a caller seen before and after a callee that calls nothing out",
         [&](Asm& a) { a.Call(seen, 0).Popz(); callB(a); a.Call(seen, 0).Popz(); },
         [](Asm& b) { b.PushArg(0).Ret(); },
         "[bc_seen bc_a bc_outer args 1 number 7 own bc_a bc_outer]"
         "[bc_seen bc_a bc_outer args 1 number 7 own bc_a bc_outer]"
         "[bc_seen bc_outer args 0 own bc_outer]"},
        {"an error three calls deep", [&](Asm& a) { callB(a); }, [&](Asm& b) { b.Line(4).Call(throwId, 0).Popz(); },
         "error bc_throw called line 4 / bc_throw / bc_b (line 4) / bc_a (line 0) / bc_outer (line 0)"},
    };
    for (const Row& row : rows) {
        Asm a, b;
        row.a(a);
        a.PushD(1).Ret();
        row.b(b);
        b.PushD(2).Ret();
        ScriptAsBytecode sa("level1", a.Unit(0, 1, "bc_a"));
        ScriptAsBytecode sb("level2", b.Unit(0, 1, "bc_b"));
        Asm outer;
        // Calls a through callv with 7 and the global struct as self, drops the answer, then calls
        // the builtin from the outer unit itself. That second call makes the last bracket of each
        // expected text.
        outer.PushD(7).PushGlobal(target).PushD(aId).CallV(1).Popz().Call(seen, 0).Popz().PushD(0).Ret();
        auto unit = outer.Unit(0, 0, "bc_outer");
        std::string runs[2];
        for (std::string& run : runs) {
            s_seen.clear();
            try {
                Exec(unit.get());
                run = s_seen;
            } catch (const VVHVLException& e) {
                run = std::string("error ") + e.Message() + " line " + std::to_string(e.Line());
                for (int32_t i = 0; i < e.StackTraceCount(); ++i) run += std::string(" / ") + e.StackTraceAt(i);
            }
            // The stack and argument count are checked after every run, also after the one that
            // ends in an error three calls deep.
            EXPECT_EQ(*g_ppScriptStackHead, nullptr) << row.name;
            EXPECT_EQ(VMArgumentCount, 0) << row.name;
        }
        EXPECT_EQ(runs[0], row.expected) << row.name;
        EXPECT_EQ(runs[1], runs[0]) << row.name;
    }
}

// Runs s_nestedUnit twice from outside code (with argument 1), then
// gives level1 the unit s_swapTo.
CCode* s_nestedUnit = nullptr;
CCode* s_swapTo = nullptr;
std::string s_nestedSeen;
void F_BcNested(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The argument 1 makes the unit skip its own call of this builtin, so the nested runs go
    // straight to level1 and do not come back here.
    for (int i = 0; i < 2; ++i) s_nestedSeen += Show(Exec(s_nestedUnit, {hvl::Value(1)})) + " ";
    // The unit is exchanged while the outer run is still waiting for this builtin to return. A
    // call site that held on to the callee it had found would go on running the old one.
    Script_GetByIndex(ScriptIndex("level1"))->code = s_swapTo;
    RValue_InitReal(&result, 0);
}

TEST_F(BytecodeTest, ACallSiteFindsItsCalleeAgainAfterOutsideCode)
{
    // u(a): if (!a) l = bc_nested(); return level1(); -- one call site of
    // level1, run by the nested runs before outside code gives level1
    // another unit, and reached next without another general step.
    const int32_t nested = BuiltinId("bc_nested", F_BcNested, 0);
    Asm one, ten;
    one.PushD(1).Ret();
    ten.PushD(10).Ret();
    auto tenUnit = ten.Unit(0, 0, "bc_ten");
    ScriptAsBytecode level1("level1", one.Unit(0, 0, "bc_one"));
    Asm u;
    const int direct = u.NewLabel();
    // The outer run passes 0 and so calls bc_nested first. The two nested runs go through the
    // level1 call and get 1 each. Then the code is exchanged, and the outer run reaches that same
    // call and must get 10.
    u.PushArg(0).BT(direct).Call(nested, 0).PopLocal(0).Bind(direct).Call(level1.Id(), 0).Ret();
    auto unit = u.Unit(1, 1, "bc_site");
    s_nestedUnit = unit.get();
    s_swapTo = tenUnit.get();
    s_nestedSeen.clear();
    EXPECT_EQ(Show(Exec(unit.get(), {hvl::Value(0)})), "number 10");
    EXPECT_EQ(s_nestedSeen, "number 1 number 1 ");
    // level1 gets back the unit its holder still owns, so the script no longer refers to tenUnit
    // when that goes out of scope.
    Script_GetByIndex(ScriptIndex("level1"))->code = level1.Unit();
}

TEST_F(BytecodeTest, ACallvSiteCallsWhatItsCalleeSlotNamesEachTurn)
{
    // level1(a) = a + 100, level2(a) = a + 1000; one callv site per unit,
    // run twice in a loop (s += callee_i(i), i = 1, 2, self a struct) with
    // no outside code between the turns.
    Asm a1, a2;
    a1.PushArg(0).PushD(100).Op(VM_OP_ADD).Ret();
    a2.PushArg(0).PushD(1000).Op(VM_OP_ADD).Ret();
    ScriptAsBytecode level1("level1", a1.Unit(0, 1, "bc_plus100"));
    ScriptAsBytecode level2("level2", a2.Unit(0, 1, "bc_plus1000"));
    // Each run once first, so the loop runs their calls itself.
    EXPECT_EQ(Show(Exec(level1.Unit(), {hvl::Value(0)})), "number 100");
    EXPECT_EQ(Show(Exec(level2.Unit(), {hvl::Value(0)})), "number 1000");
    // The callee turn i: first + (i - 1) * step.
    auto calling = [](double first, double step) {
        return bcasm::CountedLoop([](Asm& a) { a.PushD(0); }, 1, VM_OP_ADD,
                                  [first, step](Asm& a) {
                                      a.PushLocal(1).PushArg(0);
                                      // Computes the callee's number as (i - 1) * step + first on
                                      // the stack, after the argument and self. The call
                                      // instruction itself is the same one each turn.
                                      a.PushLocal(1).PushD(1).Op(VM_OP_SUB).PushD(step).Op(VM_OP_MUL).PushD(first).Op(VM_OP_ADD);
                                      a.CallV(1);
                                  },
                                  2, "bc_callv_site");
    };
    // The ids are kept as doubles because the programs compute with them and hand callv a number.
    const double one = level1.Id(), two = level2.Id();
    const struct {
        const char* name;
        double first, step;
        const char* result;
    } rows[] = {
        {"another script the second turn", one, two - one, "number 1103"},
        {"the same script by another number", one, 0.5, "number 203"},
        {"the same id both turns", two, 0, "number 2003"},
    };
    for (const auto& row : rows) {
        auto unit = calling(row.first, row.step);
        EXPECT_EQ(Show(Exec(unit.get(), {hvl::NewStruct(), hvl::Value(2)})), row.result) << row.name;
    }
    // A string argument is let go when the call returns.
    Asm keep;
    keep.PushD(1).Ret();
    ScriptAsBytecode taking("level1", keep.Unit(0, 1, "bc_takes_text"));
    Exec(taking.Unit(), {hvl::Value(0)});
    auto unit = bcasm::CountedLoop([](Asm& a) { a.PushD(0); }, 1, VM_OP_ADD,
                                   [&](Asm& a) { a.PushArg(2).PushArg(0).PushD(one).CallV(1); }, 3, "bc_callv_text");
    const hvl::Value text = hvl::String("held by the test");
    // The count is taken while the test's own reference is the one to compare with. After the run,
    // with the argument vector gone, it must be the same, so three calls may not leave a single
    // reference behind.
    const int32_t before = text.str->m_refCount;
    EXPECT_EQ(Show(Exec(unit.get(), {hvl::NewStruct(), hvl::Value(3), text})), "number 3");
    EXPECT_EQ(text.str->m_refCount, before);
}

TEST_F(BytecodeTest, ExceptionsPassThroughBytecodeFramesToCompiledCatch)
{
    // bytecode -> bytecode -> compiled throw_value; a compiled try catches it.
    const int32_t throwScript = ScriptId("throw_value");
    const int32_t middle = ScriptId("level1");
    Asm inner;
    // "held" and 1 are on this frame's stack when the compiled script throws, and the outer unit
    // holds a string too. The unwinding has to clear both frames on the way to the native catch.
    inner.PushS("held").PushD(1).Call(throwScript, 0).Op(VM_OP_ADD).Ret();
    ScriptAsBytecode mid("level1", inner.Unit(2, 0, "bc_inner"));
    Asm outer;
    outer.PushS("also held").Call(middle, 0).Ret();
    auto unit = outer.Unit(0, 0, "bc_outer");
    std::string caught;
    try {
        Exec(unit.get());
    } catch (const VVHVLException& e) {
        caught = Show(e.Value());
    }
    EXPECT_EQ(caught, "string oops");
    EXPECT_EQ(*g_ppScriptStackHead, nullptr);
    // The next run starts from a clean stack.
    Asm again;
    again.PushD(1).Ret();
    EXPECT_EQ(Show(Exec(again.Unit().get())), "number 1");
}

// Each row is one shape of try, catch and finally. The expected text says what came out of the
// unit, and finallies says how often a finally block ran, which catches blocks that are skipped or
// run twice. Every row runs with the same self, whose bc_x is "mine".
TEST_F(BytecodeTest, TryBlocksCatchRunTheirFinallyAndThrowOn)
{
    const int32_t fin = Code_Variable_FindAlloc("bc_finally_ran");
    const int32_t message = Code_Variable_FindAlloc("message");
    const int32_t x = Code_Variable_FindAlloc("bc_x");
    const int32_t target = Code_Variable_FindAlloc("bc_with_target");
    hvl::SetGlobal(VariableSlot{"bc_with_target", target}, hvl::NewStruct());
    int throwBuiltin = -1;
    Code_FunctionIdByName("@@throw@@", &throwBuiltin);
    // A bytecode script that holds a value and fails in a builtin.
    Asm failing;
    failing.PushS("held").Call(throwId, 0).Ret();
    ScriptAsBytecode callee("level1", failing.Unit(0, 0, "bc_failing"));
    const int32_t calleeId = callee.Id();
    const int32_t compiledThrow = ScriptId("throw_value");
    // A finally block at the label that counts its runs.
    auto finallyAt = [fin](Asm& a, int label) -> Asm& {
        // The count is kept in a global, so it can be read from outside even when the unit ends in
        // an error and answers nothing.
        a.Bind(label).PushGlobal(fin).PushD(1).Op(VM_OP_ADD).PopVar(VARIABLE_TARGET_GLOBAL, fin);
        return a.EndFinally();
    };
    // The Popz after the throw is not reached, but it keeps the stack depth right for the
    // verifier, which follows the code past the call.
    auto throwText = [throwBuiltin](Asm& a, const char* text) { a.PushS(text).Call(throwBuiltin, 1).Popz(); };
    struct Row {
        const char* name;
        std::function<void(Asm&)> build;
        const char* expected;
        int finallies;
    };
    const Row rows[] = {
        {"a builtin's error is caught", [&](Asm& a) {
             const int c = a.NewLabel();
             // Two drops on the normal way, one for the builtin's answer and one for "held". On
             // the error way the interpreter clears both itself and enters the catch with just the
             // error on the stack.
             a.Try(c, -1).PushS("held").Call(throwId, 0).Popz().Popz().EndTry().PushS("none").Ret();
             a.Bind(c).PushVar(VM_SCOPE_STACKTOP, message).Ret();
         }, "string bc_throw called", 0},
        {"a thrown value is caught", [&](Asm& a) {
             const int c = a.NewLabel();
             a.PushS("beneath").Try(c, -1);
             throwText(a, "boom");
             a.EndTry().Ret().Bind(c).Ret();
         }, "string boom", 0},
        {"an error in a called bytecode script is caught", [&](Asm& a) {
             const int c = a.NewLabel();
             a.Try(c, -1).Call(calleeId, 0).Popz().EndTry().PushS("none").Ret();
             a.Bind(c).PushVar(VM_SCOPE_STACKTOP, message).Ret();
         }, "string bc_throw called", 0},
        {"a compiled script's throw is caught", [&](Asm& a) {
             const int c = a.NewLabel();
             a.Try(c, -1).Call(compiledThrow, 0).Popz().EndTry().PushS("none").Ret().Bind(c).Ret();
         }, "string oops", 0},
        {"finally runs on the normal way out", [&](Asm& a) {
             const int f = a.NewLabel();
             // The 0 pushed before the branch stands where an error would be, so the finally block
             // is entered at one depth from both ways.
             a.Try(-1, f).PushD(1).Popz().EndTry().PushImm(0).B(f);
             finallyAt(a, f).PushS("done").Ret();
         }, "string done", 1},
        {"finally runs and the error goes on", [&](Asm& a) {
             const int f = a.NewLabel();
             a.Try(-1, f).Call(throwId, 0).Popz().EndTry().PushImm(0).B(f);
             finallyAt(a, f).PushS("not reached").Ret();
         }, "error: bc_throw called", 1},
        {"caught, then finally", [&](Asm& a) {
             const int c = a.NewLabel(), f = a.NewLabel();
             a.Try(c, f);
             throwText(a, "x");
             a.EndTry().PushImm(0).B(f);
             // The catch drops the error and closes both its catch and the try before it goes to
             // the finally with a 0, so that EndFinally has nothing to throw on.
             a.Bind(c).Popz().EndCatch().EndTry().PushImm(0).B(f);
             finallyAt(a, f).PushS("after").Ret();
         }, "string after", 1},
        {"an error in a catch block runs the finally", [&](Asm& a) {
             const int c = a.NewLabel(), f = a.NewLabel();
             a.Try(c, f);
             throwText(a, "first");
             a.EndTry().PushImm(0).B(f);
             a.Bind(c).Popz();
             // This throw happens while the first error is being handled. The try's finally still
             // has to run once, and the error that leaves the unit is the second, not the first.
             throwText(a, "second");
             a.EndTry().PushImm(0).B(f);
             finallyAt(a, f).PushS("not reached").Ret();
         }, "error: Unable to find a handler for exception second\n", 1},
        {"a catch throws on to an outer try", [&](Asm& a) {
             const int outer = a.NewLabel(), inner = a.NewLabel();
             a.Try(outer, -1).Try(inner, -1);
             throwText(a, "in");
             a.EndTry().EndTry().PushS("none").Ret();
             // The caught value is still on the stack and is thrown as it is. The inner try is
             // already used up, so it goes to the outer one and comes out as "in".
             a.Bind(inner).Call(throwBuiltin, 1).Popz().EndTry().PushS("none").Ret();
             a.Bind(outer).Ret();
         }, "string in", 0},
        {"a finally inside a finally does not throw early", [&](Asm& a) {
             const int f1 = a.NewLabel(), f2 = a.NewLabel();
             a.Try(-1, f1);
             throwText(a, "outer");
             a.EndTry().PushImm(0).B(f1);
             // An inner try with its own finally runs to its end while "outer" is pending. The
             // inner EndFinally must not throw that error; the counter in the block behind it
             // would stay 0 if it did. The label made for that block is only there to be bound, as
             // nothing branches to it.
             a.Bind(f1).Try(-1, f2).EndTry().PushImm(0).B(f2);
             a.Bind(f2).EndFinally();
             finallyAt(a, a.NewLabel()).PushS("not reached").Ret();
         }, "error: Unable to find a handler for exception outer\n", 1},
        {"a throw no try takes", [&](Asm& a) {
             throwText(a, "boom");
             a.PushS("not reached").Ret();
         }, "error: Unable to find a handler for exception boom\n", 0},
        {"a caught report thrown again goes on as it is", [&](Asm& a) {
             const int c = a.NewLabel();
             a.Try(c, -1).Call(throwId, 0).Popz().EndTry().PushS("none").Ret();
             // The error was a report and is thrown again as a value. It keeps its own text and
             // does not become "Unable to find a handler for ...".
             a.Bind(c).EndCatch().Call(throwBuiltin, 1).Ret();
         }, "error: bc_throw called", 0},
        {"an error inside with is caught outside it with self back", [&](Asm& a) {
             const int c = a.NewLabel(), body = a.NewLabel(), end = a.NewLabel();
             // The error leaves the with body without reaching its popenv. Reading self.bc_x in
             // the catch shows whether self was put back: the with target has no such member, the
             // row's self has "mine".
             a.Try(c, -1).PushGlobal(target).PushEnv(end).Bind(body).Call(throwId, 0).Popz().Bind(end).PopEnv(body);
             a.EndTry().PushS("none").Ret();
             a.Bind(c).Popz().PushVar(VARIABLE_TARGET_SELF, x).Ret();
         }, "string mine", 0},
        {"leaving a try gives back the self and other of its start", [&](Asm& a) {
             const int c = a.NewLabel(), body = a.NewLabel(), end = a.NewLabel();
             // Here no error occurs. EndTry stands inside the with body, and self.bc_x right
             // behind it must already be the one from before the with.
             a.Try(c, -1).PushGlobal(target).PushEnv(end).Bind(body).EndTry().PushVar(VARIABLE_TARGET_SELF, x).Ret();
             a.Bind(end).PopEnv(body).PushS("none").Ret();
             a.Bind(c).Ret();
         }, "string mine", 0},
    };
    hvl::Value self = hvl::NewStruct();
    CInstance* selfInstance = reinterpret_cast<CInstance*>(self.obj);
    hvl::Set(selfInstance, VariableSlot{"bc_x", x}, hvl::String("mine"));
    for (const Row& row : rows) {
        // Set back for each row, since the count is compared with that row's number alone.
        hvl::SetGlobal(VariableSlot{"bc_finally_ran", fin}, hvl::Value(0.0));
        Asm a;
        row.build(a);
        auto unit = a.Unit(0, 0, "bc_try");
        EXPECT_EQ(Thrown(unit.get(), selfInstance), row.expected) << row.name;
        EXPECT_EQ(Show(hvl::GetGlobal(VariableSlot{"bc_finally_ran", fin})), "number " + std::to_string(row.finallies))
            << row.name;
        EXPECT_EQ(GC_RootDepth(), 0) << row.name;
        EXPECT_EQ(*g_ppScriptStackHead, nullptr) << row.name;
    }
}

// The text of what a unit threw: a report's message, an error object's "message".
std::string ThrownText(CCode* unit, std::vector<hvl::Value> args, CInstance* self)
{
    // Tells three endings apart: a plain result, a report raised by the interpreter ("error: "),
    // and a thrown error object ("thrown error: "). Any other thrown value is shown as itself. The
    // object pointer is tested before the message is looked up, and a missing message falls back
    // to showing the value.
    try {
        hvl::Value r;
        VM_ExecCode(unit, self, self, &r, static_cast<int32_t>(args.size()), args.data());
        return Show(r);
    } catch (const VVHVLException& e) {
        if (e.IsReport()) return std::string("error: ") + e.Message();
        const RValue& v = e.Value();
        const RValue* m = RValue_Kind(&v) == RV_OBJECT && v.obj ? v.obj->FindMemberByName("message") : nullptr;
        return m ? std::string("thrown error: ") + RValue_GetText(m) : "thrown " + Show(v);
    }
}

TEST_F(BytecodeTest, HandlersGiveTheirOwnTexts)
{
    const int32_t x = Code_Variable_FindAlloc("bc_x");
    const int32_t never = Code_Variable_FindAlloc("bc_never_set");
    const int32_t count = Variable_BuiltIn_Find("argument_count");
    const std::string index = std::to_string(ARRAY_INDEX_NONE);
    // Many messages end in the variable id and the mark for "no array index", so that tail is put
    // together once from the real values.
    const std::string ids = "(" + std::to_string(x) + ", " + index + ")";
    hvl::Value self = hvl::NewStruct();
    CInstance* selfInstance = reinterpret_cast<CInstance*>(self.obj);
    hvl::Value pointer;
    // The address is never followed; it only has to be recognisable. 0x40 is 64, the number in the
    // message of the stack-top pointer row.
    RValue_InitPtr(&pointer, reinterpret_cast<void*>(0x40));
    hvl::Value unset;
    RValue_InitUnset(&unset);
    hvl::Value empty; // a method with no function
    VM_MakeMethod(&empty, nullptr, nullptr);
    // Arguments: 0 a struct holding bc_x = 1, 1 undefined, 2 a pointer, 3 unset, 4 a method of nothing.
    hvl::Value holder = hvl::NewStruct();
    hvl::Set(reinterpret_cast<CInstance*>(holder.obj), VariableSlot{"bc_x", x}, hvl::Value(1));
    const int32_t point = ScriptId("Point");
    // Point is a constructor, and the rows reach it in two ways: by callv after PendingNewCount is
    // set, which is allowed, and by a plain call, which is refused.
    ScriptAsBytecode constructor("Point", [] {
        Asm c;
        c.PushD(1).Ret();
        return c.Unit(0, 0, "bc_point");
    }());
    struct Row {
        const char* name;
        std::function<void(Asm&)> build;
        std::string expected;
    };
    // The loop below ends every program with a ret, which needs a value. That is why rows that
    // finish with a store push a 2 behind it; a result of "number 2" would mean the expected error
    // did not come. The error texts are compared whole, so a change to any of these messages shows
    // up here.
    const Row rows[] = {
        // pushes
        {"a local read before it is set", [](Asm& a) { a.PushLocal(0); }, "error: local variable local0(0) not set before reading it."},
        {"a global read before it is set", [&](Asm& a) { a.PushGlobal(never); },
         "error: global variable name 'bc_never_set' index (" + std::to_string(never) + ") not set before reading it."},
        {"a member read before it is set", [&](Asm& a) { a.PushVar(VARIABLE_TARGET_SELF, x); },
         "error: Variable struct.bc_x" + ids + " not set before reading it."},
        {"a builtin variable past the table", [](Asm& a) { a.PushBuiltin(Variable_BuiltIn_Count()); },
         "error: DoPushBuiltin :: variable index is out of range " + std::to_string(Variable_BuiltIn_Count()) +
             " max is " + std::to_string(Variable_BuiltIn_Count())},
        {"an object with no instance", [&](Asm& a) { a.PushVar(5, x); },
         "error: Unable to find any instance for object index '5' name '" + std::string(Object_GetName(5)) + "'"},
        {"the scope of no instance", [&](Asm& a) { a.PushVar(VARIABLE_TARGET_NOONE, x); },
         "error: Unable to find any instance for object index '-4' name '" + std::string(Object_GetName(-4)) + "'"},
        {"a store to the scope of no instance", [&](Asm& a) { a.PushD(1).PopVar(VARIABLE_TARGET_NOONE, x).PushD(2); },
         "error: Unable to find any instance for object index '-4' name '" + std::string(Object_GetName(-4)) + "'"},
        {"a named local, else self's", [&](Asm& a) {
             // Both reads find the 4 on self, since the unit has no local of that name, and 4 + 4
             // gives 8.
             a.PushD(4).PopVar(VM_SCOPE_LOCAL_OR_SELF, x).PushVar(VARIABLE_TARGET_SELF, x).PushVar(VM_SCOPE_LOCAL_OR_SELF, x);
             a.Op(VM_OP_ADD);
         }, "number 8"},
        {"a stack-top id with no instance", [&](Asm& a) { a.PushD(100123).PushVar(VM_SCOPE_STACKTOP, x); },
         "error: Unable to find instance for object index 100123"},
        {"a stack-top pointer", [&](Asm& a) { a.PushArg(2).PushVar(VM_SCOPE_STACKTOP, x); },
         "error: Unable to get object for index 64\n"},
        {"a stack-top unset value", [&](Asm& a) { a.PushArg(3).PushVar(VM_SCOPE_STACKTOP, x); },
         "thrown error: Variable unset.bc_x" + ids + " cannot be resolved."},
        {"a stack-top undefined value", [&](Asm& a) { a.PushArg(1).PushVar(VM_SCOPE_STACKTOP, x); },
         "error: Variable undefined.bc_x" + ids + " cannot be resolved."},
        {"a struct member", [&](Asm& a) { a.PushArg(0).PushVar(VM_SCOPE_STACKTOP, x); }, "number 1"},
        // pops
        {"a float stored", [&](Asm& a) { a.PushF(1.5f).PopAs(VM_TYPE_VARIABLE, VM_TYPE_FLOAT, VARIABLE_TARGET_SELF, x).PushD(2); },
         "error: Pop :: Execution Engine"},
        {"a pop of another form", [&](Asm& a) { a.PushD(1).PopAs(VM_TYPE_BOOL, VM_TYPE_DOUBLE, VARIABLE_TARGET_SELF, x).PushD(2); },
         "error: Pop :: Execution Error - Instruction malformed"},
        {"a pop of another form to a local", [](Asm& a) { a.PushD(1).PopAs(VM_TYPE_BOOL, VM_TYPE_VARIABLE, VM_SCOPE_LOCAL, 0); },
         "error: Pop :: Execution Error - Instruction malformed"},
        {"an int32 stored as a number", [&](Asm& a) {
             // The three rows from here on differ in the source type and in the form of the pop.
             // An int32 becomes a number, an int64 keeps its kind, and the .i form turns an int64
             // into a number.
             a.PushI32(3).PopAs(VM_TYPE_VARIABLE, VM_TYPE_INT32, VARIABLE_TARGET_SELF, x).PushVar(VARIABLE_TARGET_SELF, x);
         }, "number 3"},
        {"an int64 stored as it is", [&](Asm& a) {
             a.PushL(7).PopAs(VM_TYPE_VARIABLE, VM_TYPE_INT64, VARIABLE_TARGET_SELF, x).PushVar(VARIABLE_TARGET_SELF, x);
         }, "int64 7"},
        {"the .i form: value on top, an int64 as a number", [&](Asm& a) {
             a.PushL(7).PopAs(VM_TYPE_INT32, VM_TYPE_INT64, VARIABLE_TARGET_SELF, x).PushVar(VARIABLE_TARGET_SELF, x);
         }, "number 7"},
        {"a member deleted", [&](Asm& a) {
             // self.bc_x is set first while the delete goes to the struct in argument 0. The read
             // that follows fails on that struct, so the delete took effect where it should.
             a.PushD(2).PopVar(VARIABLE_TARGET_SELF, x).PushArg(0).PopAs(VM_TYPE_VARIABLE, VM_POP_DELETE, VM_SCOPE_STACKTOP, x);
             a.PushArg(0).PushVar(VM_SCOPE_STACKTOP, x);
         }, "error: Variable struct.bc_x" + ids + " not set before reading it."},
        {"a delete of nothing", [&](Asm& a) { a.PushArg(0).PopAs(VM_TYPE_VARIABLE, VM_POP_DELETE, VM_SCOPE_STACKTOP, never).PushD(2); },
         "thrown error: Cannot find variable to delete"},
        {"a store through self's id beneath", [&](Asm& a) {
             a.PushD(3).PushE(VARIABLE_TARGET_SELF).PopVar(VM_SCOPE_STACKTOP, x).PushVar(VARIABLE_TARGET_SELF, x);
         }, "number 3"},
        {"a store through an object with no instance", [&](Asm& a) { a.PushD(1).PushD(5).PopVar(VM_SCOPE_STACKTOP, x).PushD(2); },
         "error: Unable to find any instance for object index '5' name '" + std::string(Object_GetName(5)) + "'"},
        {"a store into undefined", [&](Asm& a) { a.PushD(1).PushArg(1).PopVar(VM_SCOPE_STACKTOP, x).PushD(2); },
         "error: Variable undefined.bc_x" + ids + " cannot be resolved."},
        {"a keyed store into undefined", [&](Asm& a) { a.PushD(1).PushArg(1).PushS("k").PopVar(VM_SCOPE_KEYED, x).PushD(2); },
         "error: Variable undefined[k]" + ids + " cannot be resolved."},
        {"an argument past the count", [](Asm& a) { a.PushD(1).PopVar(VM_SCOPE_ARGUMENT, 7).PushD(2); },
         "error: Unable to find any instance for argument scope '7 / 5'"},
        {"a builtin variable without a setter", [&](Asm& a) { a.PushD(1).PopVar(VM_SCOPE_BUILTIN, count).PushD(2); },
         "error: unable to set built in variable argument_count\n"},
        {"an unset value dropped", [](Asm& a) { a.PushArg(3).Popz().PushD(1); }, "thrown error: DoPopNull : Could not find variable"},
        {"popz of no value", [](Asm& a) { a.PushD(1).Popz(VM_TYPE_INSTANCE); }, "number 1"},
        // calls
        {"a call of no known type", [](Asm& a) { a.Raw(bcasm::Word(VM_OP_CALLV, VM_TYPE_INT32)); },
         "error: DoCall :: Execution Engine type error"},
        {"callv of an unset value", [](Asm& a) { a.PushArg(0).PushArg(3).CallV(0); }, "thrown error: Invalid callv target"},
        {"callv of no function id", [](Asm& a) { a.PushArg(0).PushD(99999).CallV(0); },
         "error: attempting to call invalid function with script index 99999"},
        {"callv of a text", [](Asm& a) { a.PushArg(0).PushS("bc_add").CallV(0); }, "error: Invalid callv target #2"},
        {"callv of a method of nothing", [](Asm& a) { a.PushArg(0).PushArg(4).CallV(0); }, "error: Invalid callv target #1"},
        {"callv of a builtin id", [this](Asm& a) { a.PushD(2).PushD(1).PushArg(0).PushD(addId).CallV(2); }, "number 3"},
        {"callv of a bytecode script id", [&](Asm& a) {
             // Set while the row is built, which is directly before it runs. The loop sets it back
             // to 0 after every row.
             PendingNewCount = 1; // as `new` leaves it
             a.PushArg(0).PushD(point).CallV(0);
         }, "number 1"},
        {"a constructor called directly", [&](Asm& a) { a.Call(point, 0); },
         "error: calling a constructor directly - constructors should only be called using new"},
        {"ret.e gives undefined", [](Asm& a) { a.PushD(1).Popz().Ret(VM_TYPE_INSTANCE); }, "undefined"},
        // with
        {"with global", [](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel();
             a.PushE(VARIABLE_TARGET_GLOBAL).PushEnv(end).Bind(body).Bind(end).PopEnv(body).PushD(2);
         }, "error: Cannot use global in with statement"},
        {"with local", [](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel();
             a.PushE(VM_SCOPE_LOCAL).PushEnv(end).Bind(body).Bind(end).PopEnv(body).PushD(2);
         }, "error: Cannot use local in with statement"},
        {"with a struct that is none", [](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel();
             a.PushD(1).PushEnvStruct(end).Bind(body).Bind(end).PopEnv(body).PushD(2);
         }, "error: FOo"},
        {"with the struct on top", [&](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel();
             // The body runs with the struct as self and copies its bc_x to a local, since the
             // value has to be read after the with has ended.
             a.PushArg(0).PushEnvStruct(end).Bind(body).PushVar(VARIABLE_TARGET_SELF, x).PopLocal(0).Bind(end).PopEnv(body);
             a.PushLocal(0);
         }, "number 1"},
        {"with the value beneath", [&](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel();
             // On top is the scope number that says "take what is beneath", so the with consumes
             // two values. The next row gives the same number by way of a local, and there it is
             // refused.
             a.PushArg(0).PushE(VM_SCOPE_STACKTOP).PushEnv(end).Bind(body).PushVar(VARIABLE_TARGET_SELF, x).PopLocal(0);
             a.Bind(end).PopEnv(body).PushLocal(0);
         }, "number 1"},
        {"with -9 from a variable", [&](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel();
             a.PushE(VM_SCOPE_STACKTOP).PopLocal(0).PushLocal(0).PushEnv(end).Bind(body).Bind(end).PopEnv(body).PushD(2);
         }, "error: invalid with reference"},
        {"with left early, self back", [&](Asm& a) {
             // The body stores 5 on the struct, leaves the with early and jumps past its popenv.
             // After that self must be the old one again: the read of bc_never_set works only on
             // selfInstance. The joined text is dropped, and the 5 read from the struct is what
             // remains, plus 0.
             const int body = a.NewLabel(), end = a.NewLabel(), out = a.NewLabel();
             a.PushArg(0).PushEnvStruct(end).Bind(body).PushD(5).PopVar(VARIABLE_TARGET_SELF, x).PopEnvLeave().B(out);
             a.Bind(end).PopEnv(body).Bind(out).PushArg(0).PushVar(VM_SCOPE_STACKTOP, x).PushS("self's");
             a.PushVar(VARIABLE_TARGET_SELF, never).Op(VM_OP_ADD).Popz().PushD(0).Op(VM_OP_ADD);
         }, "number 5"},
        // break
        {"a break subcode with no form", [](Asm& a) { a.Break(-12).PushD(2); }, "error: Unhandled break instruction fffffff4"},
    };
    hvl::Set(selfInstance, VariableSlot{"bc_never_set", never}, hvl::String(" own"));
    for (const Row& row : rows) {
        // Rows delete or overwrite this member, so it is put back to 1 before each one and the
        // rows do not depend on their order.
        hvl::Set(reinterpret_cast<CInstance*>(holder.obj), VariableSlot{"bc_x", x}, hvl::Value(1));
        hvl::Value bare = hvl::NewStruct(); // self: a struct with nothing but what a row stores
        Asm a;
        row.build(a);
        a.Ret();
        auto unit = a.Unit(1, 5);
        // A row whose name contains "self back" runs with selfInstance, which has bc_never_set;
        // all others get an empty struct. The name is thus part of the setup and cannot be
        // reworded freely.
        const bool ownSelf = std::string(row.name).find("self back") != std::string::npos;
        EXPECT_EQ(ThrownText(unit.get(), {holder, hvl::Value(), pointer, unset, empty},
                             ownSelf ? selfInstance : reinterpret_cast<CInstance*>(bare.obj)),
                  row.expected)
            << row.name;
        PendingNewCount = 0;
        EXPECT_EQ(*g_ppScriptStackHead, nullptr) << row.name;
    }
}

// What the debug console printed while a test ran.
std::string s_console;
// Collects console text for the tests that set it as output callback. They clear s_console
// themselves, as nothing here does.
void KeepConsole(const char* text) { s_console += text; }

TEST_F(BytecodeTest, TraceNamesEachRunAndCallUnderTheTraceSwitch)
{
    Asm callee;
    callee.PushD(1).Ret();
    ScriptAsBytecode script("level1", callee.Unit(0, 0, "bc_callee"));
    Asm a;
    a.Call(script.Id(), 0).Ret();
    auto unit = a.Unit(0, 0, "bc_traced");
    const CommandLineSettings saved = g_CommandLine;
    g_ConsoleSettings.outputCallback = KeepConsole;
    // The same unit runs twice and the switch is parsed anew before each run, so the interpreter
    // has to look at it when it runs and not when the unit is made. The trace names a run by its
    // unit and a call by the script's name.
    for (const char* line : {"runner", "runner -trace"}) {
        CommandLine_ParseInto(g_CommandLine, line);
        s_console.clear();
        EXPECT_EQ(Show(Exec(unit.get())), "number 1") << line;
        EXPECT_EQ(s_console, g_CommandLine.trace ? "script = bc_traced\nscript call = hvl_Script_level1\n" : "") << line;
    }
    // The callback and the whole settings struct are put back, since both are global and the
    // second line has turned tracing on.
    g_ConsoleSettings.outputCallback = nullptr;
    g_CommandLine = saved;
}

TEST_F(BytecodeTest, AnUncaughtThrowIsReportedWithTheStack)
{
    int thrower = -1;
    Code_FunctionIdByName("@@throw@@", &thrower);
    // The throw happens in a called bytecode script, whose frame is on the stack.
    Asm inner;
    inner.PushArg(0).Call(thrower, 1).Ret();
    ScriptAsBytecode script("level1", inner.Unit(0, 1, "bc_thrower"));
    Asm outer;
    outer.PushArg(0).Call(script.Id(), 1).Ret();
    auto unit = outer.Unit(0, 1, "bc_outer");
    // Runs the outer unit with the value to throw and answers the report's message. It also passes
    // the exception to the outermost handler, with the console caught, so that s_console holds
    // what was shown for this run alone.
    auto run = [&](const hvl::Value& thrown) -> std::string {
        try {
            Exec(unit.get(), {thrown});
        } catch (const VVHVLException& e) {
            if (!e.IsReport()) return "thrown on";
            // What the outer catch point shows.
            g_ConsoleSettings.outputCallback = KeepConsole;
            s_console.clear();
            EXPECT_EQ(Error_HandleUnhandled(e), 1);
            g_ConsoleSettings.outputCallback = nullptr;
            // Set back by hand because the flag is global and would stay on for whatever runs
            // after this.
            g_bAbortingOnError = false;
            return e.Message();
        }
        return "not thrown";
    };
    EXPECT_EQ(run(hvl::String("boom")), "Unable to find a handler for exception boom\n");
    EXPECT_NE(s_console.find("Unable to find a handler for exception boom"), std::string::npos) << s_console;
    EXPECT_NE(s_console.find("\nbc_thrower (line 0)\nbc_outer (line 0)\n"), std::string::npos) << "the stack, innermost first: " << s_console;
    // An error object carries the call stack it was made on.
    hvl::Value error;
    {
        // This frame is on the script stack only while the error object is made. It is gone when
        // the object is thrown, so "bc_maker" in the message must come from the stack kept in the
        // object.
        ScriptStackFrame maker("bc_maker");
        hvl::Value text = hvl::String("bad");
        JS_NewErrorObject("Error", nullptr, &error, 1, &text);
    }
    const std::string message = run(error);
    EXPECT_EQ(message.rfind("Unable to find a handler for exception ", 0), 0u) << message;
    EXPECT_NE(message.find("\nbc_maker (line 0)\n\n"), std::string::npos) << message;
}

TEST_F(BytecodeTest, ErrorsCarryTheLinesOfTheRunningUnits)
{
    // outer (line 12) calls inner, which fails on its line 3.
    Asm inner;
    inner.Line(1).PushD(1).Popz().Line(3).Call(throwId, 0).Ret();
    ScriptAsBytecode callee("level1", inner.Unit(0, 0, "bc_inner"));
    Asm outer;
    outer.Line(10).PushD(1).Popz().Line(12).Call(callee.Id(), 0).Ret();
    auto unit = outer.Unit(0, 0, "bc_outer");
    struct Row {
        const char* name;
        CCode* unit;
        int32_t line;
        std::vector<std::string> frames; // the outermost ones
        const char* place;               // in the long message
    };
    Asm plain;
    plain.Call(throwId, 0).Ret();
    auto noLines = plain.Unit(0, 0, "bc_no_lines");
    Asm event;
    event.Line(4).Call(throwId, 0).Ret();
    // The header's "action number 2" matches the end of this unit's name, while the line is 4. The
    // two numbers differ so that one cannot pass for the other.
    auto eventUnit = event.Unit(0, 0, "hvl_Object_obj_console_Step_2");
    const Row rows[] = {
        {"a call from a unit with lines", unit.get(), 3, {"bc_inner (line 3)", "bc_outer (line 12)"},
         " at bc_inner (line 3) - <unknown source line>\n"},
        {"a unit without lines", noLines.get(), 0, {"bc_no_lines (line 0)"}, "at bc_no_lines\n"},
        {"an object event's action number", eventUnit.get(), 4, {"hvl_Object_obj_console_Step_2 (line 4)"},
         "ERROR in action number 2\n"},
    };
    // An object's event (the header names the action).
    const int32_t eventType = g_CurrentEventType;
    // The event type is set for all rows and put back at the end. The first two rows still get a
    // header with the unit's name, as their units are not named like object events.
    g_CurrentEventType = 3;
    for (const Row& row : rows) {
        try {
            Exec(row.unit);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const VVHVLException& e) {
            EXPECT_EQ(e.Line(), row.line) << row.name;
            const int32_t n = e.StackTraceCount();
            ASSERT_GE(n, static_cast<int32_t>(row.frames.size())) << row.name;
            // The expected frames are the outermost ones and are counted from the end. With three
            // entries and two expected, indices 1 and 2 are compared, and index 0 is left for the
            // builtin checked below.
            for (size_t i = 0; i < row.frames.size(); ++i)
                EXPECT_STREQ(e.StackTraceAt(n - static_cast<int32_t>(row.frames.size() - i)), row.frames[i].c_str())
                    << row.name;
            EXPECT_STREQ(e.StackTraceAt(0), "bc_throw") << row.name << ": the builtin called is the innermost frame";
            EXPECT_NE(std::string(e.LongMessage()).find(row.place), std::string::npos) << row.name << ": " << e.LongMessage();
        }
    }
    g_CurrentEventType = eventType;
}

uint32_t g_pumps = 0;

TEST_F(BytecodeTest, LongLoopsPumpTheWindowMessages)
{
    // 1 + 2 x 4095 + 1 branches: any 8192 in a row hold two pumps.
    Asm a;
    const int start = a.NewLabel(), top = a.NewLabel(), done = a.NewLabel();
    // The first branch goes to the very next instruction and only brings the count up. Each of the
    // 4095 turns then adds a bf and a b, and the last bf leaves the loop: 8192 in all.
    a.B(start).Bind(start).PushD(0).PopLocal(0);
    a.Bind(top).PushLocal(0).PushD(4095).Set(VM_CMP_LT).BF(done);
    a.PushLocal(0).PushD(1).Op(VM_OP_ADD).PopLocal(0).B(top);
    a.Bind(done).PushLocal(0).Ret();
    auto unit = a.Unit(1);
    g_pumps = 0;
    PlatformCallbacks counting = PlatformCallbacks_Get();
    // Just the pump is replaced and the other callbacks stay as they are. The counter is global
    // because the callback captures nothing.
    counting.pumpMessages = [] { ++g_pumps; };
    const PlatformCallbacks saved = PlatformCallbacks_ReplaceForTest(counting);
    EXPECT_EQ(Show(Exec(unit.get())), "number 4095");
    PlatformCallbacks_ReplaceForTest(saved);
    EXPECT_EQ(g_pumps, 2u);
}

TEST_F(BytecodeTest, WithRunsTheBodyOnTheTarget)
{
    const int32_t x = Code_Variable_FindAlloc("bc_x");
    hvl::Value target = hvl::NewStruct();
    Asm a;
    const int body = a.NewLabel(), end = a.NewLabel();
    // Inside the body self is the struct from argument 0, so the 6 lands there. self's own bc_x
    // holds " own" and is read after the with, which tells the two apart.
    a.PushArg(0).PushEnv(end).Bind(body).PushD(6).PopVar(VARIABLE_TARGET_SELF, x).Bind(end).PopEnv(body);
    a.PushS("self's").PushVar(VARIABLE_TARGET_SELF, x).Op(VM_OP_ADD).Ret(); // self is back
    auto unit = a.Unit(0, 1);
    hvl::Value self = hvl::NewStruct();
    hvl::Set(reinterpret_cast<CInstance*>(self.obj), VariableSlot{"bc_x", x}, hvl::String(" own"));
    hvl::Value r;
    std::vector<hvl::Value> args{target};
    // other is null here, so the with must cope with having no other to put back.
    VM_ExecCode(unit.get(), reinterpret_cast<CInstance*>(self.obj), nullptr, &r, 1, args.data());
    EXPECT_EQ(Show(r), "string self's own");
    EXPECT_EQ(Show(hvl::Get(reinterpret_cast<CInstance*>(target.obj), VariableSlot{"bc_x", x})), "number 6");
    // No target: the body is skipped.
    EXPECT_EQ(Show(Exec(unit.get(), {hvl::Value()}, reinterpret_cast<CInstance*>(self.obj))), "string self's own");
}

// Byte code's `with` over an object: two instances are visited in the order
// they were collected, three or more the last first and then backwards.
TEST_F(BytecodeTest, WithOverTwoInstancesVisitsThemInOrderAndOverMoreTheLastFirst)
{
    constexpr int16_t kObject = 6;
    const int32_t turn = Code_Variable_FindAlloc("bc_turn");
    const int32_t count = Code_Variable_FindAlloc("bc_count");
    Asm a;
    const int body = a.NewLabel(), end = a.NewLabel();
    a.PushD(0).PopVar(VARIABLE_TARGET_GLOBAL, count);
    a.PushE(kObject).PushEnv(end).Bind(body);
    // Each visited instance notes the count it found, which is its place in the order, and the
    // count is then raised. The unit answers the number of visits.
    a.PushGlobal(count).PopVar(VARIABLE_TARGET_SELF, turn);
    a.PushGlobal(count).PushD(1).Op(VM_OP_ADD).PopVar(VARIABLE_TARGET_GLOBAL, count);
    a.Bind(end).PopEnv(body).PushGlobal(count).Ret();
    auto unit = a.Unit();
    auto turnOf = [&](CInstance* i) { return Show(hvl::Get(i, VariableSlot{"bc_turn", turn})); };

    ObjectInfo_Define(kObject, -1, "obj_bc_with");
    CInstance* first = Instance_Create(0, 0, kObject);
    CInstance* second = Instance_Create(0, 0, kObject);
    EXPECT_EQ(Show(Exec(unit.get())), "number 2");
    EXPECT_EQ(turnOf(first), "number 0");
    EXPECT_EQ(turnOf(second), "number 1");

    // With a third instance the order turns round: the last one made notes 0, then the second 1
    // and the first 2. With two it was the first one that noted 0.
    CInstance* third = Instance_Create(0, 0, kObject);
    EXPECT_EQ(Show(Exec(unit.get())), "number 3");
    EXPECT_EQ(turnOf(third), "number 0");
    EXPECT_EQ(turnOf(second), "number 1");
    EXPECT_EQ(turnOf(first), "number 2");
    // The instances live in the world and not in this test, so they are marked for deletion at the
    // end.
    for (CInstance* i : {first, second, third}) Instance_MarkForDeletion(i);
}

TEST_F(BytecodeTest, CodeExecuteRunsBytecodeOnlyForUnitsWithABuffer)
{
    Asm a;
    a.PushD(5).Ret();
    auto unit = a.Unit();
    hvl::Value r;
    Code_Execute(nullptr, nullptr, unit.get(), r, false);
    EXPECT_EQ(Show(r), "number 5");
    // A unit that has no byte code attached. Code_Execute must return without running anything,
    // which leaves the result undefined as it was made.
    CCode empty(-1, CODE_KIND_SCRIPT);
    hvl::Value none;
    Code_Execute(nullptr, nullptr, &empty, none, false);
    EXPECT_EQ(Show(none), "undefined");
}

// ---- the debugger's side ------------------------------------------------------------------------

TEST_F(BytecodeTest, WatchExpressionsEvaluateWithErrorsSuppressed)
{
    Asm a; // 1 + bc_add(2, 3)
    a.PushD(1).PushD(3).PushD(2).Call(addId, 2).Op(VM_OP_ADD).Ret();
    auto watch = a.Unit();
    hvl::Value r;
    EXPECT_TRUE(VM_EvalWatch(watch.get(), nullptr, nullptr, &r));
    EXPECT_EQ(Show(r), "number 6");

    // A reported error and a thrown one end the expression and leave the stacks as they were.
    Asm reported;
    reported.PushS("x").PushD(1).Call(throwId, 0).Op(VM_OP_ADD).Ret();
    Asm thrown;
    thrown.PushS("x").Call(ScriptId("throw_value"), 0).Ret();
    const int32_t rootDepth = GC_RootDepth();
    const int32_t pendingNew = PendingNewCount;
    // Puts a frame on the script stack before the watches run. Afterwards the head must be exactly
    // this one, so a watch that ends in an error takes off its own frames and no more.
    ScriptStackFrame outer("watching");
    hvl::Value e1, e2;
    EXPECT_FALSE(VM_EvalWatch(reported.Unit().get(), nullptr, nullptr, &e1));
    EXPECT_EQ(Show(e1), "undefined");
    // A thrown value is handed back as the watch's result, here "oops", while a reported error
    // leaves undefined. The return value is false for both.
    EXPECT_FALSE(VM_EvalWatch(thrown.Unit().get(), nullptr, nullptr, &e2));
    EXPECT_EQ(Show(e2), "string oops");
    EXPECT_EQ(GC_RootDepth(), rootDepth);
    EXPECT_EQ(PendingNewCount, pendingNew);
    EXPECT_EQ(*g_ppScriptStackHead, &outer);
    EXPECT_FALSE(g_bSuppressErrors);
    EXPECT_FALSE(g_bErrorPending);
}

// A watch on a held call's slots: a store stays there though an error ends
// the watch, in place (the watch names no more locals than the call has) and
// through its copies (it names more: the extra ones are its own).
TEST_F(BytecodeTest, AWatchOnAHeldCallsLocalsKeepsItsStoresWhenItFails)
{
    struct Row {
        const char* name;
        int32_t watchLocals;
        std::string local0, local1;
    };
    const Row rows[] = {
        {"in place", 2, "number 6", "string kept"},
        {"through copies", 3, "number 6", "string kept"},
    };
    for (const Row& row : rows) {
        hvl::Value held[2];
        RValue_SetString(&held[1], "kept");
        held[0] = hvl::Value(1.0);
        Asm a; // local0 = 6; local(last) = local1; bc_throw()
        // With two locals the copy of local 1 goes onto itself and the watch can work on the held
        // slots. With three it goes to a slot the held call does not have. In both cases the 6
        // must be in held[0] after the error.
        a.PushD(6).PopLocal(0).PushLocal(1).PopLocal(row.watchLocals - 1).Call(throwId, 0).Ret();
        hvl::Value r;
        EXPECT_FALSE(VM_EvalWatch(a.Unit(row.watchLocals).get(), nullptr, nullptr, &r, VM_EVAL_STEP_LIMIT,
                                  VMWatchLocals{held, 2}))
            << row.name;
        EXPECT_EQ(Show(held[0]), row.local0) << row.name;
        EXPECT_EQ(Show(held[1]), row.local1) << row.name;
        // What it answers shares the held value.
        Asm read;
        // The same number of locals is declared as before, so the read also goes once straight to
        // the held slots and once through copies.
        read.PushLocal(1).Ret();
        EXPECT_TRUE(VM_EvalWatch(read.Unit(row.watchLocals).get(), nullptr, nullptr, &r, VM_EVAL_STEP_LIMIT,
                                 VMWatchLocals{held, 2}))
            << row.name;
        EXPECT_EQ(Show(r), "string kept") << row.name;
    }
}

TEST_F(BytecodeTest, AWatchThatNeverEndsIsStoppedByItsStepLimit)
{
    Asm a;
    const int top = a.NewLabel();
    // A branch to itself: it never ends and leaves the stack as it is, so the verifier accepts it
    // and only the limit of 1000 steps can stop it.
    a.Bind(top).B(top);
    auto forever = a.Unit();
    // Starts as a number, so the undefined found afterwards shows that a stopped watch clears its
    // result.
    hvl::Value r(1.0);
    EXPECT_FALSE(VM_EvalWatch(forever.get(), nullptr, nullptr, &r, 1000));
    EXPECT_EQ(Show(r), "undefined");
}

// Byte code that makes garbage and stores young objects into old holders
// (the global struct, a unit's statics, members of a kept struct), collected
// between runs with the collector checking every sweep and every holder.
TEST_F(BytecodeTest, StoresRunTheWriteBarrierAndTheCollectorKeepsWhatIsReachable)
{
    int newObject = -1, newArray = -1;
    ASSERT_TRUE(Code_FunctionIdByName("@@NewHVLObject@@", &newObject));
    ASSERT_TRUE(Code_FunctionIdByName("@@NewHVLArray@@", &newArray));
    const int32_t keep = Code_Variable_FindAlloc("bc_keep");
    const int32_t child = Code_Variable_FindAlloc("bc_child");
    const int32_t s = Code_Variable_FindAlloc("bc_static");
    // for (local0 = 0; local0 < 50; local0 += 1) {
    //   global.bc_keep = {}; global.bc_keep.bc_child = [local0, "t" + string(local0)];
    //   static bc_static = {}; local1 = [{}]; garbage: {} and [] dropped }
    Asm a;
    const int top = a.NewLabel(), done = a.NewLabel();
    a.PushD(0).PopLocal(0);
    a.Bind(top).PushLocal(0).PushD(50).Set(VM_CMP_LT).BF(done);
    a.Call(newObject, 0).PopVar(VARIABLE_TARGET_GLOBAL, keep);
    // Array elements are pushed last first: the text for index 1, then the number for index 0. The
    // last turn leaves [49, "t49"] for the checks at the end.
    a.PushS("t").PushLocal(0).Conv(VM_TYPE_VARIABLE, VM_TYPE_STRING).Op(VM_OP_ADD).PushLocal(0).Call(newArray, 2);
    // The new array is pushed before its holder is fetched, so it lies on the stack while the
    // struct is read from the global and becomes the holder on top.
    a.PushGlobal(keep).PopVar(VM_SCOPE_STACKTOP, child);
    a.Call(newObject, 0).PopVar(VM_SCOPE_STATIC, s);
    a.Call(newObject, 0).Call(newArray, 1).PopLocal(1);
    // Nothing keeps these two, so every turn leaves garbage between the objects that must stay.
    a.Call(newObject, 0).Popz().Call(newArray, 0).Popz();
    a.PushLocal(0).PushD(1).Op(VM_OP_ADD).PopLocal(0).B(top);
    a.Bind(done).Exit();
    auto unit = a.Unit(2);

    StartCheckedCollector();
    // From the second round on, the global struct and the statics have been through earlier
    // collections, while the values stored into them are new. That is the case the write barrier
    // exists for.
    for (int round = 0; round < 4; ++round) {
        Exec(unit.get());
        GC_Collect(0); // a young collection: the old global struct and statics must have remembered their stores
        GC_CollectAll();
    }
    StopCheckedCollector();
    hvl::Value kept = hvl::GetGlobal(VariableSlot{"bc_keep", keep});
    hvl::Value list = hvl::GetOn(kept, VariableSlot{"bc_child", child});
    EXPECT_EQ(Show(hvl::Index(list, 0)), "number 49");
    EXPECT_EQ(Show(hvl::Index(list, 1)), "string t49");
    ASSERT_NE(unit->statics, nullptr);
    hvl::Value st = hvl::GetOn(hvl::Object(unit->statics), VariableSlot{"bc_static", s});
    EXPECT_EQ(RValue_Kind(&st), RV_OBJECT);
}

// Records every pause and can ask for the next step from inside the pause, which is how the tests
// step through a program. The user pointer is a Pauses in the test's own scope, so a new handler
// is set before a later run.
struct Pauses {
    std::vector<std::pair<std::string, int32_t>> seen; // unit name, line
    VMStep next = VMStep::None;
    static void On(CCode* unit, int32_t, int32_t line, int32_t, void* user)
    {
        auto* p = static_cast<Pauses*>(user);
        p->seen.push_back({unit->name, line});
        if (p->next != VMStep::None) VM_SetStep(p->next);
    }
};

TEST_F(BytecodeTest, ConditionalBreakpointsStopAboveOneHalfAndOnErrors)
{
    Asm a;
    a.PushD(1).Popz();
    // The offset between the two halves of the program. It is the start of an instruction, which
    // Breakpoint_Add demands; four bytes further it is inside the operand of the push and refused.
    const int32_t at = a.Here();
    a.PushD(2).Ret();
    auto unit = a.Unit(0, 0, "bc_cond");
    struct Row {
        const char* name;
        std::function<void(Asm&)> condition;
        bool stops;
    };
    // A condition that cannot give an answer stops: one that raises an error, and one the verifier
    // turns down for its opcode. A string is an answer and counts as not above 0.5.
    const Row rows[] = {
        {"0.6", [](Asm& c) { c.PushD(0.6).Ret(); }, true},
        {"0.5", [](Asm& c) { c.PushD(0.5).Ret(); }, false},
        {"an error", [this](Asm& c) { c.Call(throwId, 0).Ret(); }, true},
        {"damaged", [](Asm& c) { c.Raw(0x01000000); }, true},
        {"a string: not above 0.5", [](Asm& c) { c.PushS("x").Ret(); }, false},
        {"an int64 1", [](Asm& c) { c.PushL(1).Ret(); }, true},
        {"an int64 0", [](Asm& c) { c.PushL(0).Ret(); }, false},
    };
    for (const Row& row : rows) {
        Asm c;
        row.condition(c);
        auto condition = c.Unit();
        Pauses pauses;
        test_support::CatchPauses(&Pauses::On, &pauses);
        ASSERT_TRUE(Breakpoint_Add(unit.get(), at, condition.get()));
        // The result must be 2 in every row: evaluating a condition, even a failing one, may not
        // disturb the run it belongs to.
        EXPECT_EQ(Show(Exec(unit.get())), "number 2");
        EXPECT_EQ(pauses.seen.size(), row.stops ? 1u : 0u) << row.name;
        Breakpoint_ClearTable();
    }
    EXPECT_FALSE(Breakpoint_Add(unit.get(), at + 4, nullptr)) << "inside an operand";
    // A condition unit that goes away takes its breakpoint with it.
    Pauses pauses;
    test_support::CatchPauses(&Pauses::On, &pauses);
    {
        Asm c;
        c.PushD(1).Ret();
        // The condition unit lives only inside this block. Its breakpoint is added here, and by
        // the time the unit runs below it must be gone with no call to clear it.
        auto condition = c.Unit();
        ASSERT_TRUE(Breakpoint_Add(unit.get(), at, condition.get()));
    }
    EXPECT_EQ(Show(Exec(unit.get())), "number 2");
    EXPECT_TRUE(pauses.seen.empty());
}

TEST_F(BytecodeTest, ABreakpointAfterACaughtErrorStillStops)
{
    // The call goes on at its catch still watched.
    Asm a;
    const int c = a.NewLabel();
    a.Try(c, -1).Call(throwId, 0).Popz().EndTry().PushS("none").Ret();
    a.Bind(c).Popz();
    // The breakpoint lies in the catch code, which is reached only after the error has unwound the
    // call. One pause is expected, and the run still ends with 2.
    const int32_t at = a.Here();
    a.PushD(2).Ret();
    auto unit = a.Unit(0, 0, "bc_caught");
    Pauses pauses;
    test_support::CatchPauses(&Pauses::On, &pauses);
    ASSERT_TRUE(Breakpoint_Add(unit.get(), at, nullptr));
    EXPECT_EQ(Show(Exec(unit.get())), "number 2");
    EXPECT_EQ(pauses.seen.size(), 1u);
}

// A break word in the code itself breaks though no breakpoint is set, and
// the run goes on past it.
TEST_F(BytecodeTest, ABreakWordInTheCodeBreaks)
{
    Asm a;
    a.Line(1).PushD(0).Popz().Line(2).Break(VM_BREAK_POINT).PushD(4).Ret();
    auto unit = a.Unit(0, 0, "bc_break_word");
    Pauses pauses;
    test_support::CatchPauses(&Pauses::On, &pauses);
    EXPECT_EQ(Show(Exec(unit.get())), "number 4");
    EXPECT_EQ(pauses.seen, (std::vector<std::pair<std::string, int>>{{"bc_break_word", 2}}));
}

TEST_F(BytecodeTest, StepOverDoesNotStopInsideTheCallee)
{
    const int32_t calleeId = ScriptId("level1");
    Asm callee;
    callee.Line(20).PushD(1).Popz().Line(21).PushD(2).Ret();
    ScriptAsBytecode inner("level1", callee.Unit(0, 0, "bc_callee"));
    Asm a;
    a.Line(1).PushD(0).Popz();
    const int32_t call = a.Here();
    a.Line(2).Call(calleeId, 0).Popz().Line(3).PushD(3).Ret();
    auto unit = a.Unit(0, 0, "bc_caller");

    Pauses over;
    over.next = VMStep::Over;
    test_support::CatchPauses(&Pauses::On, &over);
    ASSERT_TRUE(Breakpoint_Add(unit.get(), call, nullptr));
    EXPECT_EQ(Show(Exec(unit.get())), "number 3");
    ASSERT_EQ(over.seen.size(), 2u);
    EXPECT_EQ(over.seen[0], std::make_pair(std::string("bc_caller"), 2));
    EXPECT_EQ(over.seen[1], std::make_pair(std::string("bc_caller"), 3));
    Breakpoint_ClearTable();
    // A step asked for at the last pause is still pending when the run ends, and clearing the
    // breakpoints does not remove it, so it is taken back separately.
    VM_SetStep(VMStep::None);

    Pauses into;
    into.next = VMStep::Into;
    test_support::CatchPauses(&Pauses::On, &into);
    ASSERT_TRUE(Breakpoint_Add(unit.get(), call, nullptr));
    Exec(unit.get());
    ASSERT_GE(into.seen.size(), 2u);
    EXPECT_EQ(into.seen[1], std::make_pair(std::string("bc_callee"), 20));
    // Clearing the table leaves a step in progress going.
    VM_SetStep(VMStep::Into);
    Breakpoint_ClearTable();
    Pauses kept;
    test_support::CatchPauses(&Pauses::On, &kept);
    Exec(unit.get());
    EXPECT_FALSE(kept.seen.empty());
    VM_SetStep(VMStep::None);

    // A step asked for while no byte code runs (the game held between
    // frames) starts from no line at depth 0, whatever the last break was:
    // over and out never stop, into stops at the first instruction.
    const struct {
        VMStep mode;
        size_t stops;
    } outside[] = {{VMStep::Over, 0}, {VMStep::Out, 0}, {VMStep::Into, 1}};
    for (const auto& row : outside) {
        Pauses last;
        test_support::CatchPauses(&Pauses::On, &last);
        ASSERT_TRUE(Breakpoint_Add(unit.get(), call, nullptr));
        Exec(unit.get()); // breaks on line 2 at depth 1
        Breakpoint_ClearTable();
        VM_SetStep(VMStep::None);
        Pauses pauses;
        test_support::CatchPauses(&Pauses::On, &pauses);
        VM_SetStep(row.mode);
        EXPECT_EQ(Show(Exec(unit.get())), "number 3");
        EXPECT_EQ(pauses.seen.size(), row.stops) << static_cast<int>(row.mode);
        if (row.stops) {
            EXPECT_EQ(pauses.seen[0], std::make_pair(std::string("bc_caller"), 1));
        }
        Breakpoint_ClearTable();
        VM_SetStep(VMStep::None);
    }

    // A unit without a name is stepped through: no break is due in it.
    unit->name = nullptr;
    Pauses unnamed;
    test_support::CatchPauses(&Pauses::On, &unnamed);
    VM_SetStep(VMStep::Into);
    EXPECT_EQ(Show(Exec(unit.get())), "number 3");
    ASSERT_FALSE(unnamed.seen.empty()) << "the named callee still stops";
    // The caller has lost its name and is passed over, while stepping into it still carries on to
    // the named callee.
    for (const auto& seen : unnamed.seen) EXPECT_EQ(seen.first, "bc_callee");
    VM_SetStep(VMStep::None);
}

// The debugger's service from a long stretch of byte code: every
// VM_SERVICE_INTERVAL instructions, never inside a watch; a breakpoint it
// sets takes effect in the running call.
struct ServiceCalls {
    static inline int32_t calls = 0;
    static inline CCode* unit = nullptr;
    static inline int32_t late = 0;
    static void On()
    {
        // The first call sets a breakpoint further on in the unit that is running at that moment.
        // The offset and the unit are static, as the service callback takes no arguments.
        if (++calls == 1) Breakpoint_Add(unit, late, nullptr);
    }
};

TEST_F(BytecodeTest, LongStretchesOfCodeServiceTheDebugger)
{
    Asm a;
    // Long straight code with no branches, so the service must come from the count of
    // instructions. Two calls in 45,000 means that the interval fits in twice but not three times.
    for (int i = 0; i < 22500; ++i) a.PushD(1).Popz(); // 45,000 instructions
    const int32_t late = a.Here();
    a.PushD(2).Ret();
    auto unit = a.Unit(0, 0, "bc_long");
    ServiceCalls::calls = 0;
    ServiceCalls::unit = unit.get();
    ServiceCalls::late = late;
    // Static so that the callback, which captures nothing, can read it, and a variable so that the
    // test can switch the server off later.
    static bool serverRunning;
    serverRunning = true;
    DebuggerService link = DebuggerService_Defaults();
    link.serverRunning = [] { return serverRunning; };
    link.serviceFromCode = &ServiceCalls::On;
    DebuggerService_ReplaceForTest(link);
    Pauses pauses;
    test_support::CatchPauses(&Pauses::On, &pauses);
    EXPECT_EQ(Show(Exec(unit.get())), "number 2");
    EXPECT_EQ(ServiceCalls::calls, 2);
    EXPECT_EQ(pauses.seen.size(), 1u) << "the breakpoint set by the service stops the same run";
    Breakpoint_ClearTable();
    hvl::Value watched;
    // The watch runs the same long unit, past the point where the service would come twice, and
    // the count stays at 2.
    EXPECT_TRUE(VM_EvalWatch(unit.get(), nullptr, nullptr, &watched));
    EXPECT_EQ(ServiceCalls::calls, 2) << "a watch never services the link";
    serverRunning = false;
    Exec(unit.get());
    EXPECT_EQ(ServiceCalls::calls, 2) << "no server, no service";
    DebuggerService_Reset();
}

// ---- the verifier ----------------------------------------------------------------------------------

TEST_F(BytecodeTest, DamagedUnitsAreRefusedBeforeTheyRun)
{
    const int32_t g = Code_Variable_FindAlloc("bc_ran");
    int hook = -1;
    Code_FunctionIdByName("@@try_hook@@", &hook);
    struct Row {
        const char* name;
        std::function<void(Asm&)> damage;
        const char* reason;
    };
    // Each row adds one piece of damage and names the start of the reason expected. Branch
    // distances are signed and 23 bits wide: 0x7FFF00 is -256 and leads out before the start,
    // 0x7FFFFF is -1 and lands in the operand of the push just before.
    const Row rows[] = {
        {"bad opcode", [](Asm& a) { a.Raw(0x01000000); }, "bad opcode"},
        {"branch past the end", [](Asm& a) { a.Raw(bcasm::Word(VM_OP_B) | 100); }, "branch outside the code"},
        {"branch before the start", [](Asm& a) { a.Raw(bcasm::Word(VM_OP_B) | 0x7FFF00); }, "branch outside the code"},
        {"branch into an operand", [](Asm& a) { a.PushD(1).Raw(bcasm::Word(VM_OP_B) | 0x7FFFFF).Popz(); },
         "branch inside an instruction"},
        {"builtin id out of range", [](Asm& a) { a.Call(Code_Function_Count(), 0); }, "function id out of range"},
        {"script id out of range", [](Asm& a) { a.Call(FUNCTION_ID_SCRIPT_BASE + Script_Count(), 0); },
         "function id out of range"},
        {"builtin variable out of range", [](Asm& a) { a.PushBuiltin(VARIABLE_BUILTIN_LIMIT); },
         "builtin variable id out of range"},
        {"variable out of range", [](Asm& a) { a.PushVar(VARIABLE_TARGET_SELF, VARIABLE_ID_BASE + Code_Variable_NameCount()); },
         "variable id out of range"},
        {"local out of range", [](Asm& a) { a.PushLocal(1); }, "local slot out of range"},
        {"string out of range", [](Asm& a) { a.Raw(bcasm::Word(VM_OP_PUSH, VM_TYPE_STRING)).Raw(3); },
         "string index out of range"},
        {"bad scope", [](Asm& a) { a.PushVar(-12, VARIABLE_ID_BASE); }, "bad scope"},
        {"stack underflow", [](Asm& a) { a.Op(VM_OP_ADD); }, "stack underflow"},
        {"stack overflow", [](Asm& a) { for (int i = 0; i <= VM_MAX_UNIT_STACK; ++i) a.PushImm(1); }, "stack overflow"},
        {"loop that grows the stack", [](Asm& a) {
             const int top = a.NewLabel();
             // The first arrival at top has the stack empty and the second one value deeper. Depth
             // must be the same each time a place is reached, which is what lets the needed stack
             // be known before the run.
             a.Bind(top).PushImm(1).B(top);
         }, "stack depth differs where paths meet"},
        {"operand past the end", [](Asm& a) { a.Raw(bcasm::Word(VM_OP_PUSH, VM_TYPE_DOUBLE)).Raw(0); },
         "operand past the end"},
        {"call with too few values", [this](Asm& a) { a.PushD(1).Call(addId, 2); }, "stack underflow"},
        {"unpaired popenv", [](Asm& a) { a.Raw(bcasm::Word(VM_OP_POPENV)); }, "unpaired with"},
        {"pop rearranging typed slots", [](Asm& a) { a.PushD(1).PushD(2).PopAs(VM_TYPE_INSTANCE, VM_TYPE_DOUBLE, 0, 0); },
         "unsupported instruction"},
        {"early with exit without its branch", [](Asm& a) {
             // An early exit must be followed directly by the branch that leaves the body. Here a
             // push comes instead. The rows after it break the rule in other ways: a branch that
             // stays inside, two exits with one body, and a branch that comes in between the exit
             // and its jump.
             const int body = a.NewLabel(), end = a.NewLabel();
             a.PushE(-1).PushEnv(end).Bind(body).PopEnvLeave().PushD(1).Popz().Bind(end).PopEnv(body);
         }, "bad early with exit"},
        {"early with exit that stays in the body", [](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel(), in = a.NewLabel();
             a.PushE(-1).PushEnv(end).Bind(body).PopEnvLeave().B(in).Bind(in).PushD(1).Popz().Bind(end).PopEnv(body);
         }, "bad early with exit"},
        {"early with exit leaving two bodies of one", [](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel(), out = a.NewLabel();
             a.PushE(-1).PushEnv(end).Bind(body).PopEnvLeave().PopEnvLeave().B(out).Bind(end).PopEnv(body).Bind(out).Exit();
         }, "bad early with exit"},
        {"a branch onto an early exit's branch", [](Asm& a) {
             const int body = a.NewLabel(), end = a.NewLabel(), out = a.NewLabel(), skip = a.NewLabel();
             a.PushE(-1).PushEnv(end).Bind(body).PushB(true).BT(skip).PopEnvLeave().Bind(skip).B(out);
             a.Bind(end).PopEnv(body).Bind(out).Exit();
         }, "bad early with exit"},
        {"script id on the stack without one", [](Asm& a) { a.Call(VM_SCRIPT_ID_ON_STACK, 0); }, "bad argument count"},
        {"keyed read without its key", [](Asm& a) { a.PushArg(0).PushVar(VM_SCOPE_KEYED, VARIABLE_ID_BASE); },
         "stack underflow"},
        {"outer argument number out of range", [](Asm& a) { a.PushVar(VM_SCOPE_OUTER_ARGUMENT, 0x10000); },
         "argument number out of range"},
        {"store into the unreadable scope", [](Asm& a) { a.PushD(1).PopVar(VM_SCOPE_UNREADABLE, VARIABLE_ID_BASE); },
         "bad scope"},
        {"dup swap past the bottom", [](Asm& a) { a.PushArg(0).PushD(1).DupSwap(1, 2); }, "stack underflow"},
        {"element reference returned", [](Asm& a) {
             // A reference from pushac may be used by the element instructions alone. These rows
             // try to return it, store it, copy it and use it as an index, and all get the same
             // reason.
             a.PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).Ret();
         }, "element reference used as a value"},
        {"element reference stored", [](Asm& a) {
             a.PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).PopLocal(0);
         }, "element reference used as a value"},
        {"element reference copied", [](Asm& a) {
             a.PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).Dup().Popz().Popz();
         }, "element reference used as a value"},
        {"element reference as an index", [](Asm& a) {
             a.PushArg(0).PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).Break(VM_BREAK_PUSHAF).Popz();
         }, "element reference used as a value"},
        {"element reference left on top", [](Asm& a) { a.PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC); },
         "element reference as a result"},
        {"element reference on one path only", [](Asm& a) {
             const int other = a.NewLabel(), join = a.NewLabel();
             // Both ways arrive with one value, so the depth agrees, but on one it is a reference
             // and on the other a number. The verifier must compare the kind as well.
             a.PushB(true).BT(other).PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).B(join);
             a.Bind(other).PushD(1).Bind(join).Popz();
         }, "element references differ where paths meet"},
        {"element reference too deep", [](Asm& a) {
             // The zeros are there to raise the stack, so that the reference opened next lies
             // above the highest place allowed for one.
             for (int i = 0; i < VM_MAX_ELEMENT_DEPTH; ++i) a.PushImm(0);
             a.PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC);
         }, "element reference too deep"},
        {"element reference across a try", [](Asm& a) {
             const int c = a.NewLabel();
             a.PushArg(0).PushImm(0).Break(VM_BREAK_PUSHAC).Try(c, -1).EndTry().Bind(c).Popz();
         }, "element reference across a try"},
        {"pushref without its operand", [](Asm& a) { a.Break(VM_BREAK_PUSHREF); }, "bad type"},
        {"bad comparison", [](Asm& a) { a.PushD(1).PushD(2).Set(9); }, "bad comparison"},
        {"try offsets that are no constants", [&](Asm& a) { a.PushD(-1).PushD(-1).Call(hook, 2); }, "bad try hook"},
        {"try hook with one argument", [&](Asm& a) { a.PushI32(-1).Call(hook, 1); }, "bad try hook"},
        {"try handler past the end", [&](Asm& a) { a.PushI32(-1).PushI32(4000).Call(hook, 2); },
         "try handler outside the code"},
        {"try handler inside an operand", [&](Asm& a) { a.PushI32(-1).PushI32(4).Call(hook, 2); },
         "try handler inside an instruction"},
        {"branch between a try's offsets and its hook", [&](Asm& a) {
             const int l = a.NewLabel();
             // A branch to l would run the hook with only one of its two constants fixed. The
             // verifier reads the handlers from the constants, so nothing may jump in between.
             a.PushI32(-1).Bind(l).PushI32(-1).Call(hook, 2).Popz().PushI32(-1).B(l);
         }, "bad try hook"},
        {"try handler at another depth", [](Asm& a) {
             const int c = a.NewLabel();
             // The handler is entered with the error as the one value on the stack, but the normal
             // way reaches it with two.
             a.Try(c, -1).EndTry().PushD(5).PushD(6).Bind(c).Ret();
         }, "stack depth differs where paths meet"},
        {"try handler inside a with body", [](Asm& a) {
             const int c = a.NewLabel(), body = a.NewLabel(), end = a.NewLabel();
             a.Try(c, -1).PushE(-1).PushEnv(end).Bind(body).PushD(1).Bind(c).Popz().Bind(end).PopEnv(body);
         }, "branch across a with"},
    };
    for (const Row& row : rows) {
        Asm a;
        a.PushD(1).PopVar(VARIABLE_TARGET_GLOBAL, g); // what would run first
        row.damage(a);
        auto unit = a.Unit(1, 1);
        // Every program starts by storing 1 here. The value staying 0 proves that the whole unit
        // was checked before its first instruction ran.
        hvl::SetGlobal(VariableSlot{"bc_ran", g}, hvl::Value(0));
        const std::string message = ErrorOf([&] { Exec(unit.get()); });
        // Compares the beginning of the message, as more text may follow the reason.
        EXPECT_EQ(message.rfind(std::string("bytecode: ") + row.reason, 0), 0u) << row.name << ": " << message;
        EXPECT_EQ(Show(hvl::GetGlobal(VariableSlot{"bc_ran", g})), "number 0") << row.name << " ran";
    }
}

} // namespace

namespace {
void F_BcReadSelfMissing(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Reads through the number for self and not through an instance, so the report has to decide
    // how to show that -1.
    hvl::Value self(VARIABLE_TARGET_SELF);
    Variable_GetOnTarget(&self, Code_Variable_FindAlloc("bc_never_set"), ARRAY_INDEX_NONE, &result, false, false);
}
} // namespace

// A failed read of self (-1) names self by its object index while byte code
// runs; with none running, -1 stays as it is.
TEST_F(BytecodeTest, VariableGetReportShowsSelfAsTheRunningCodesObjectIndex)
{
    constexpr int16_t kObject = 7;
    const int32_t id = Code_Variable_FindAlloc("bc_never_set");
    const int32_t readId = BuiltinId("bc_read_self_missing", F_BcReadSelfMissing, 0);
    ObjectInfo_Define(kObject, -1, "obj_bc_shown");
    CInstance* self = Instance_Create(0, 0, kObject);
    Asm a;
    a.Call(readId, 0).Ret();
    auto unit = a.Unit();
    const std::string tail = " (" + std::to_string(id) + ", " + std::to_string(ARRAY_INDEX_NONE) + ")";
    // With the unit running on an instance of object 7 the report shows 7. The same read made from
    // native code below, with nothing running, shows -1.
    EXPECT_EQ(Outcome([&] { return Exec(unit.get(), {}, self); }), "error: Variable Get 7" + tail);
    hvl::Value out, target(VARIABLE_TARGET_SELF);
    EXPECT_EQ(ReportOf([&] { Variable_GetOnTarget(&target, id, ARRAY_INDEX_NONE, &out, false, false); }),
              "Variable Get -1" + tail);
    Instance_MarkForDeletion(self);
}

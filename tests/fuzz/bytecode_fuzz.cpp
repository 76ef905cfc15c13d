// Byte code from outside: every input is a code unit (a locals byte, an
// arguments byte, then instruction words). The verifier must refuse it or
// pass it; what it passes runs as a watch expression (errors suppressed, a
// step limit) with a struct as self, and must end without a
// fault, leaving the root stack and the script stack empty; code that surely
// ends (every branch forward, no call) runs once more as a call runs it, and
// as a script that byte code calls twice (entered afresh, then inside the
// caller's loop). The seeds are
// units of the test assembler: arithmetic, branches and loops, variables of
// every scope (keyed, outer arguments), builtin, extension and script-id calls,
// the operators on typed values, pop forms and deletes, `with` in its forms,
// try blocks, dup's swap and the break family with its element references.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "datafile/code.h"
#include "datafile/writer.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "support/bytecode_asm.h"

namespace {

constexpr size_t kMaxCode = 4096;
constexpr int64_t kStepLimit = 20000;

int32_t s_names[3];

void Start()
{
    Fuzz_StartRuntime();
    static const bool named = [] {
        // The internal family ("@@throw@@" and the rest) that try blocks and
        // the seeds call; without it those seeds are refused before they run.
        JS_RegisterInternalBuiltins();
        s_names[0] = Code_Variable_FindAlloc("fz_a");
        s_names[1] = Code_Variable_FindAlloc("fz_b");
        s_names[2] = Code_Variable_FindAlloc("fz_c");
        // fz_c is a `globalvar`: the builtin scope reads it as the global.
        Variable_Global_Init();
        Global_SetFlag(s_names[2], true);
        // One script, fz_callee, whose code each input lends it.
        static DataFile::Image image;
        DataFile::Writer w;
        std::vector<std::optional<DataFile::ScriptDesc>> scripts(1);
        scripts[0] = DataFile::ScriptDesc{};
        scripts[0]->name = "fz_callee";
        DataFile::AddScpt(w, scripts);
        image = w.Build();
        const DataFile::ChunkPlace* scpt = image.FindChunk("SCPT");
        Script_Init();
        Script_Load(image.bytes.data(), image.bytes.size(), image.bytes.data() + scpt->header + 8, scpt->length);
        return true;
    }();
    (void)named;
}

std::vector<uint8_t> Serialise(bcasm::Asm& a, uint8_t locals, uint8_t arguments)
{
    VMBuffer* b = a.Buffer(locals, arguments); // resolves the labels in place
    delete b;
    std::vector<uint8_t> input(2 + a.Bytes().size());
    input[0] = locals;
    input[1] = arguments;
    std::copy(a.Bytes().begin(), a.Bytes().end(), input.begin() + 2);
    return input;
}

// Whether the code surely ends outside a watch (no step limit there): no
// branch, `with` or call may go back (a `with` body loops by its popenv).
bool RunsForward(const VMBuffer& b)
{
    for (int32_t pc = 0; pc < b.Size(); pc += VM_InstructionLength(b.Word(pc))) {
        const uint32_t word = b.Word(pc);
        switch (VM_Opcode(word)) {
        case VM_OP_B:
        case VM_OP_BT:
        case VM_OP_BF:
        case VM_OP_PUSHENV:
            if (VM_BranchOffset(word) <= 0) return false;
            break;
        case VM_OP_POPENV:
        case VM_OP_CALL:
        case VM_OP_CALLV: return false;
        default: break;
        }
    }
    return true;
}

// Runs the code as a call runs it, not watched: the loop's runs of
// instructions and their fast cases, errors noted (not raised) as under a
// watch, a thrown value caught here; the error and root state as before.
void RunUnwatched(CCode* unit, CInstance* self)
{
    const bool suppressed = g_bSuppressErrors, pending = g_bErrorPending;
    const int32_t pendingNew = PendingNewCount;
    g_bSuppressErrors = true;
    hvl::Value args[3] = {hvl::Value(self ? hvl::Object(reinterpret_cast<VVObjectBase*>(self)) : hvl::Value()), hvl::Value(4),
                          hvl::String("12")},
               result;
    try {
        VM_ExecCode(unit, self, nullptr, &result, 3, args);
    } catch (const VVHVLException&) {
    }
    g_bSuppressErrors = suppressed;
    g_bErrorPending = pending;
    PendingNewCount = pendingNew;
}

// Runs the code as the script fz_callee that byte code calls twice with the
// arguments (self, 4, "12"): the first call enters it afresh, the second
// runs inside the caller's loop; errors noted, a thrown value caught here.
void RunAsCallee(CCode* unit, CInstance* self)
{
    CScript* script = Script_GetByIndex(0);
    if (!script) return;
    script->code = unit;
    bcasm::Asm a;
    for (int i = 0; i < 2; ++i) a.PushS("12").PushD(4).PushArg(0).Call(FUNCTION_ID_SCRIPT_BASE, 3).Popz();
    a.PushD(0).Ret();
    std::unique_ptr<CCode> caller = a.Unit(0, 1, "fz_caller");
    const bool suppressed = g_bSuppressErrors, pending = g_bErrorPending;
    const int32_t pendingNew = PendingNewCount;
    g_bSuppressErrors = true;
    hvl::Value arg(self ? hvl::Object(reinterpret_cast<VVObjectBase*>(self)) : hvl::Value()), result;
    try {
        VM_ExecCode(caller.get(), self, nullptr, &result, 1, &arg);
    } catch (const VVHVLException&) {
    }
    g_bSuppressErrors = suppressed;
    g_bErrorPending = pending;
    PendingNewCount = pendingNew;
    script->code = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    if (size < 2) return 0;
    auto* buffer = new VMBuffer();
    CCode unit(-1, CODE_KIND_SCRIPT);
    unit.name = "fuzz_unit";
    Code_SetBytecode(&unit, buffer);
    size_t codeSize = (size - 2) & ~size_t(3);
    if (codeSize > kMaxCode) codeSize = kMaxCode;
    buffer->SetCode(data + 2, codeSize);
    buffer->localsCount = data[0] % 8;
    buffer->argumentCount = data[1] % 4;
    buffer->AddString("a");
    buffer->AddString("12");
    char error[160];
    if (VMBuffer_Verify(buffer, error, sizeof error)) {
        hvl::Value self = hvl::NewStruct();
        hvl::Value result;
        VM_EvalWatch(&unit, reinterpret_cast<CInstance*>(self.obj), nullptr, &result, kStepLimit);
        if (GC_RootDepth() != 0 || *g_ppScriptStackHead != nullptr) __builtin_trap();
        if (RunsForward(*buffer)) {
            RunUnwatched(&unit, reinterpret_cast<CInstance*>(self.obj));
            if (GC_RootDepth() != 0 || *g_ppScriptStackHead != nullptr) __builtin_trap();
            RunAsCallee(&unit, reinterpret_cast<CInstance*>(self.obj));
            if (GC_RootDepth() != 0 || *g_ppScriptStackHead != nullptr || VMArgumentCount != 0) __builtin_trap();
        }
    }
    Fuzz_EndInput();
    return 0;
}

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    Start();
    int abs = -1, max = -1, self = -1;
    Code_FunctionIdByName("abs", &abs);
    Code_FunctionIdByName("max", &max);
    Code_FunctionIdByName("@@This@@", &self);
    {
        bcasm::Asm a; // arithmetic over kinds, comparisons, conversions
        a.PushD(1.5).PushI32(-7).Op(VM_OP_ADD).PushL(3).Op(VM_OP_MUL).PushS("a").Popz();
        a.PushB(true).Op(VM_OP_XOR).PushImm(3).Op(VM_OP_SHL).PushImm(2).Op(VM_OP_REM).PushD(4).Op(VM_OP_MOD);
        a.Conv(VM_TYPE_VARIABLE, VM_TYPE_STRING).PushS("12").Set(VM_CMP_NE).Op(VM_OP_NOT).Op(VM_OP_NEG).Ret();
        seeds.push_back(Serialise(a, 0, 0));
    }
    {
        bcasm::Asm a; // the operators on typed values: each family, conversions both ways, comparisons
        a.PushS("a").Popz(VM_TYPE_STRING).PushD(7.5).PushI32(2).Op(VM_OP_REM, VM_TYPE_INT32, VM_TYPE_DOUBLE).PushL(3).Op(VM_OP_SHL, VM_TYPE_INT64, VM_TYPE_DOUBLE);
        a.PushS("12").Op(VM_OP_ADD, VM_TYPE_STRING, VM_TYPE_DOUBLE).Conv(VM_TYPE_DOUBLE, VM_TYPE_INT32).PushI32(3);
        a.Op(VM_OP_MOD, VM_TYPE_INT32, VM_TYPE_INT32).PushS("a").Op(VM_OP_MUL, VM_TYPE_STRING, VM_TYPE_INT32);
        a.Conv(VM_TYPE_STRING, VM_TYPE_VARIABLE).PushB(true).PushB(false).Op(VM_OP_XOR, VM_TYPE_BOOL, VM_TYPE_BOOL);
        a.Conv(VM_TYPE_BOOL, VM_TYPE_VARIABLE).Set(VM_CMP_NE).PushF(1.5f).Conv(VM_TYPE_FLOAT, VM_TYPE_INT64);
        a.Op(VM_OP_NOT, VM_TYPE_INT64).PushL(-4).Set(VM_CMP_GE, VM_TYPE_INT64, VM_TYPE_INT64).Op(VM_OP_AND, VM_TYPE_BOOL, VM_TYPE_BOOL);
        a.Op(VM_OP_NEG, VM_TYPE_BOOL).Conv(VM_TYPE_BOOL, VM_TYPE_INT32).PushS("12").Op(VM_OP_SUB, VM_TYPE_STRING, VM_TYPE_INT32);
        a.Conv(VM_TYPE_DOUBLE, VM_TYPE_STRING).Ret();
        seeds.push_back(Serialise(a, 0, 0));
    }
    {
        bcasm::Asm a; // pop forms, deletes, ret.e, `with` over a struct, its value beneath and left early
        const int b1 = a.NewLabel(), e1 = a.NewLabel(), b2 = a.NewLabel(), e2 = a.NewLabel(), out = a.NewLabel();
        a.PushL(7).PopAs(VM_TYPE_INT32, VM_TYPE_INT64, VARIABLE_TARGET_SELF, s_names[0]);
        a.PushI32(3).PopAs(VM_TYPE_VARIABLE, VM_TYPE_INT32, VARIABLE_TARGET_SELF, s_names[1]);
        a.PushE(-1).PopAs(VM_TYPE_VARIABLE, VM_POP_DELETE, VM_SCOPE_STACKTOP, s_names[1]).Popz(VM_TYPE_INSTANCE);
        a.Call(self, 0).PushEnvStruct(e1).Bind(b1).PushD(1).PopVar(VARIABLE_TARGET_SELF, s_names[2]).Bind(e1).PopEnv(b1);
        a.PushE(-1).PushE(VM_SCOPE_STACKTOP).PushEnv(e2).Bind(b2).PushD(2).PopVar(VARIABLE_TARGET_SELF, s_names[2]);
        a.PopEnvLeave().B(out).Bind(e2).PopEnv(b2).Bind(out).PushD(-3).PushArg(0).PushD(abs).CallV(1).Popz();
        a.Ret(VM_TYPE_INSTANCE);
        seeds.push_back(Serialise(a, 0, 1));
    }
    {
        bcasm::Asm a; // straight code of the loop's runs: accumulations, pushes with a number, members, compares
        const int skip = a.NewLabel(), end = a.NewLabel();
        a.PushD(2).PopVar(VARIABLE_TARGET_SELF, s_names[0]).PushD(2).PopLocal(0);
        a.PushLocal(0).PushArg(1).Op(VM_OP_ADD).PopLocal(0).PushLocal(0).PushD(3).Op(VM_OP_SUB).PopLocal(0);
        a.PushLocal(0).PushArg(0).PushVar(VM_SCOPE_STACKTOP, s_names[0]).Op(VM_OP_ADD).PopLocal(0);
        a.PushArg(1).PushD(1.5).Op(VM_OP_MUL).PushVar(VARIABLE_TARGET_SELF, s_names[0]).Op(VM_OP_SUB).Popz();
        a.PushLocal(0).PushArg(2).Set(VM_CMP_LT).BT(skip).PushD(1).PushLocal(0).Set(VM_CMP_GE).BF(skip);
        a.PushArg(0).PushVar(VM_SCOPE_STACKTOP, s_names[0]).Popz();
        a.Bind(skip).PushLocal(0).PushD(1).Op(VM_OP_ADD).PopLocal(0).B(end).Bind(end).PushLocal(0).Ret();
        seeds.push_back(Serialise(a, 1, 3));
    }
    {
        bcasm::Asm a; // as fz_callee, a recursion holding values across its calls: deeper than one stack block
        for (int i = 0; i < 40; ++i) a.PushD(i);
        a.PushS("12").PushD(4).PushArg(0).Call(FUNCTION_ID_SCRIPT_BASE, 3);
        for (int i = 0; i < 40; ++i) a.Op(VM_OP_ADD);
        a.Ret();
        seeds.push_back(Serialise(a, 7, 3));
    }
    {
        bcasm::Asm a; // the builtin scope over names: a flagged global and self's variable, stored and read
        a.PushD(3).PopVar(VM_SCOPE_BUILTIN, s_names[2]).PushS("12").PopVar(VM_SCOPE_BUILTIN, s_names[0]);
        a.PushVar(VM_SCOPE_BUILTIN, s_names[2]).PushVar(VM_SCOPE_BUILTIN, s_names[0]).Op(VM_OP_ADD).Popz();
        a.PushImm(1).PushVar(VM_SCOPE_BUILTIN, s_names[1], true).Ret(); // unset on self: reported
        seeds.push_back(Serialise(a, 0, 0));
    }
    {
        bcasm::Asm a; // a counting loop over locals, a builtin call
        const int top = a.NewLabel(), done = a.NewLabel();
        a.PushD(0).PopLocal(0);
        a.Bind(top).PushLocal(0).PushD(20).Set(VM_CMP_LT).BF(done);
        a.PushLocal(0).PushD(-2).Call(abs, 1).Call(max, 2).PopLocal(1);
        a.PushLocal(0).PushD(1).Op(VM_OP_ADD).PopLocal(0).B(top);
        a.Bind(done).PushLocal(1).Ret();
        seeds.push_back(Serialise(a, 2, 0));
    }
    {
        bcasm::Asm a; // variables of every scope, array elements, the stack-top struct
        a.PushS("a").Popz().PushD(4).PopVar(VARIABLE_TARGET_SELF, s_names[0]).PushS("12").PushImm(2).PopVar(VARIABLE_TARGET_SELF, s_names[1], true);
        a.PushD(5).PopVar(VARIABLE_TARGET_GLOBAL, s_names[2]).PushD(6).PopVar(VM_SCOPE_STATIC, s_names[0]);
        a.PushArg(0).PopVar(VM_SCOPE_ARGUMENT, 2);
        a.PushImm(2).PushVar(VARIABLE_TARGET_SELF, s_names[1], true).PushGlobal(s_names[2]).Dup(1).Popz().Popz();
        a.PushE(-1).PushImm(1).PushVarOnStack(s_names[1], true).Break(VM_BREAK_ISNULLISH).Popz();
        a.PushVar(VM_SCOPE_STATIC, s_names[0]).PushImm(1).Break(VM_BREAK_CHKINDEX).Op(VM_OP_ADD).Op(VM_OP_ADD).Ret();
        seeds.push_back(Serialise(a, 1, 3));
    }
    {
        bcasm::Asm a; // with over self, all instances and nothing
        for (int16_t target : {int16_t(-1), int16_t(-3), int16_t(-4)}) {
            const int body = a.NewLabel(), end = a.NewLabel();
            a.PushImm(target).PushEnv(end).Bind(body).PushD(1).PopVar(VARIABLE_TARGET_SELF, s_names[0]).Bind(end).PopEnv(body);
        }
        a.PushVar(VARIABLE_TARGET_SELF, s_names[0]).Exit();
        seeds.push_back(Serialise(a, 0, 0));
    }
    {
        bcasm::Asm a; // the break family: elements, owner tokens, statics, references
        a.PushD(1).PushImm(0).PopVar(VARIABLE_TARGET_SELF, s_names[2], true);
        a.PushVar(VARIABLE_TARGET_SELF, s_names[2]).PushImm(0).Break(VM_BREAK_PUSHAF).Popz();
        a.PushL(9).Break(VM_BREAK_SETOWNER).Break(VM_BREAK_SAVEAREF).PushImm(3).Break(VM_BREAK_SETOWNER);
        a.Break(VM_BREAK_RESTOREAREF).Break(VM_BREAK_ISSTATICOK).Popz().Break(VM_BREAK_SETSTATIC);
        a.PushS("a").Call(FUNCTION_ID_EXTENSION_BASE + 1, 1).Popz(); // an extension call the table answers softly
        a.Break(VM_BREAK_PUSHREF, (14 << 24) | 100001).Ret();
        seeds.push_back(Serialise(a, 0, 0));
    }
    {
        bcasm::Asm a; // element references: self.fz_c[1][2][0] = "a", read back through one
        a.PushD(0).PushImm(3).PopVar(VARIABLE_TARGET_SELF, s_names[2], true);
        a.PushS("a").PushVar(VARIABLE_TARGET_SELF, s_names[2]).PushImm(1).Break(VM_BREAK_PUSHAC);
        a.PushImm(2).Break(VM_BREAK_PUSHAC).PushImm(0).Break(VM_BREAK_POPAF);
        a.PushVar(VARIABLE_TARGET_SELF, s_names[2]).PushImm(1).Break(VM_BREAK_PUSHAC).PushImm(2).Break(VM_BREAK_PUSHAF);
        a.PushImm(0).Break(VM_BREAK_PUSHAF).Ret();
        seeds.push_back(Serialise(a, 0, 0));
    }
    {
        bcasm::Asm a; // keyed and outer-argument scopes, dup's swap, a script id from the stack
        a.PushD(3).PushImm(0).PopVar(VM_SCOPE_OUTER_ARGUMENT, 0, true);
        a.PushD(4).PushVar(VM_SCOPE_OUTER_ARGUMENT, 0).PushImm(1).PopVar(VM_SCOPE_KEYED, s_names[0]);
        a.PushVar(VM_SCOPE_OUTER_ARGUMENT, 0).PushImm(1).PushVar(VM_SCOPE_KEYED, s_names[0]).PushImm(5);
        a.PushD(2).DupSwap(1, 2).Op(VM_OP_SUB).Op(VM_OP_ADD).PopLocal(0);
        a.PushD(1).PushD(FUNCTION_ID_SCRIPT_BASE).Call(VM_SCRIPT_ID_ON_STACK, 2).Ret();
        seeds.push_back(Serialise(a, 1, 2));
    }
    {
        // The keep-alive container's global member overwritten: what the
        // container keeps (the statics made here) must outlive collections.
        const int32_t container = Code_Variable_FindAlloc("@@ObjectContainer@@");
        bcasm::Asm a;
        a.PushS("a").PopVar(VM_SCOPE_STATIC, s_names[0]).PushD(0).PopVar(VARIABLE_TARGET_GLOBAL, container);
        a.PushVar(VM_SCOPE_STATIC, s_names[0]).Ret();
        seeds.push_back(Serialise(a, 0, 0));
    }
    {
        bcasm::Asm a; // try blocks: a caught throw, a finally on both ways out, a throw that goes on
        int thrower = -1;
        Code_FunctionIdByName("@@throw@@", &thrower);
        const int caught = a.NewLabel(), fin = a.NewLabel(), last = a.NewLabel();
        a.Try(caught, fin).PushS("a").Call(thrower, 1).Popz().EndTry().PushImm(0).B(fin);
        a.Bind(caught).Popz().EndCatch().EndTry().PushImm(0).B(fin);
        a.Bind(fin).PushD(1).PopVar(VARIABLE_TARGET_SELF, s_names[0]).EndFinally();
        a.Try(-1, last).PushS("12").Call(thrower, 1).Popz().EndTry().PushImm(0).Bind(last).EndFinally();
        a.PushS("12").Ret();
        seeds.push_back(Serialise(a, 0, 0));
    }
}

#include "core/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/operators.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/value_text.h"
#include "core/variable.h"
#include "platform/clock.h"

namespace {

// `with` records open at once in one run (all its nested calls together).
constexpr int32_t VM_MAX_WITH_RECORDS = 64;
// Slots of one context's value stack (arguments, locals and values of every
// nested bytecode call of one VM_ExecCode).
constexpr int32_t kStackSlots = 16384;

// Ends a watch expression whose error was only noted (errors suppressed).
struct EvalAbort {};

struct Breakpoint {
    CCode* unit = nullptr;
    int32_t offset = -1;
    CCode* condition = nullptr;
};

// The debugger's state (main thread).
struct DebugState {
    Breakpoint points[VM_MAX_BREAKPOINTS];
    int32_t pointCount = 0;
    VMStep step = VMStep::None;
    int32_t stepDepth = 0;
    CCode* lastUnit = nullptr;
    int32_t lastLine = -1;
    int32_t pausedDepth = 0;
    VMPauseHandler handler = nullptr;
    void* user = nullptr;
    bool Active() const { return pointCount > 0 || step != VMStep::None; }
};
DebugState s_debug;

// An open try block of a call, or (both offsets -1) a finally block that
// runs for the exception it holds. Every hook sets all of it, so a context's
// records start uninitialised (a watch expression's run stays cheap).
struct TryRecord {
    int32_t catchPc;
    int32_t finallyPc;
    RValue* sp; // the stack top before the hook's arguments
    int32_t withCount;
    CInstance* self;
    CInstance* other;
    int32_t rootDepth;
    std::optional<VVHVLException> pending;
};

struct Frame;

// One running VM_ExecCode.
struct Context {
    RValue* base = nullptr; // lowest slot; the stack grows down from base + kStackSlots
    int32_t depth = 0;      // bytecode calls active in this context
    Context* previous = nullptr;
    // The `with` records of every call of this run (a call's own start at its withBase).
    WithIterator with[VM_MAX_WITH_RECORDS];
    int32_t withCount = 0;
    Frame* frame = nullptr; // the innermost call
    // The try records of every call of this run (a call's own start at its tryBase).
    TryRecord tries[VM_MAX_TRY_RECORDS];
    int32_t tryCount = 0;
};
Context* s_current = nullptr;
// Watch expressions being evaluated (errors suppressed, no breaks), and the
// instructions the outermost one may still run.
int32_t s_evalDepth = 0;
int64_t s_evalStepsLeft = 0;
// The block of the outermost context, kept for the next run.
RValue* s_spareBlock = nullptr;

int32_t ContextDepth()
{
    int32_t d = 0;
    for (Context* c = s_current; c; c = c->previous) d += c->depth;
    return d;
}

// Branches run so far: every VM_BRANCHES_PER_PUMP-th pumps the window messages.
uint32_t s_branches = 0;

inline void CountBranch()
{
    if ((++s_branches & (VM_BRANCHES_PER_PUMP - 1)) == 0) Timing_PumpMessages();
}

// One bytecode call.
struct Frame {
    CCode* unit;
    const VMBuffer* buf;
    CInstance* self;
    CInstance* other;
    RValue* args;
    int32_t argc;
    RValue* locals; // localsCount slots below the arguments
    RValue* sp;     // top of the value stack (lowest live slot) as last stored
    RValue* floor;  // the slot below the locals: the stack is empty when sp == floor
    int32_t withBase;   // the context's `with` records from here on are this call's
    int32_t tryBase;    // and its try records
    int64_t savedOwner = 0; // the array owner token kept by savearef
    int32_t here = 0;       // offset of the instruction being run
    Frame* caller = nullptr; // the calling bytecode frame of the same run
    ScriptStackFrame* stack = nullptr;
    const Frame* below = nullptr; // the call below this one across runs, for the debugger's reads
};
// The innermost bytecode call running, for the debugger's reads of a held frame.
const Frame* s_topFrame = nullptr;
// The link's service while a debugger is attached, and the instructions run since it last ran.
VMServiceHook s_service = nullptr;
int32_t s_sinceService = 0;

inline void SetUndef(RValue* v)
{
    v->flags = 0;
    v->v64 = 0;
    v->kind = RV_UNDEFINED;
}

// Releases the slots [from, to).
void ReleaseSlots(RValue* from, RValue* to)
{
    for (RValue* v = from; v < to; ++v) RValue_FreeIfRef(v);
}

void RefuseUnit(const char* text) { Runtime_ReportErrorText(text); }

// dst := a copy of src (dst held nothing); numbers without a call.
inline __attribute__((always_inline)) void CopyValue(RValue* dst, const RValue& src)
{
    if (RValue_Kind(&src) == RV_NUMBER) *dst = src;
    else RValue_CopyConstruct(dst, &src);
}

uint32_t LoadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Dispatch bytes: the loop runs the commonest instruction shapes through
// handlers of their own, everything else through the general handler.
enum : uint8_t {
    kOpGeneral,
    kOpPushArg,   // push.v of a whole argument given in the instruction
    kOpPushLocal, // push.v / push.l of a whole local
    kOpPopLocal,  // pop.v.v of a whole local
    kOpPushReal,
    kOpPushImm,
    kOpAdd,       // of two numbers
    kOpSub,
    kOpCompare,   // of two numbers
    kOpBranch,
    kOpBranchTrue,  // on a number or bool
    kOpBranchFalse,
    kOpCallScript, // of a bytecode script given all its arguments
    kOpReturn,
};

// The scope of a whole variable given in the instruction, or 0.
int32_t WholeScope(uint32_t word, uint32_t ref)
{
    const uint32_t given = VM_REF_NO_INDEX | VM_REF_INSTANCE_GIVEN;
    if ((ref & (given | VM_REF_INSTANCE_RELATIVE)) != given) return 0;
    return VM_Opcode(word) == VM_OP_PUSH_LOCAL ? VM_SCOPE_LOCAL : VM_Operand16(word);
}

uint8_t DispatchOf(const VMBuffer& b, int32_t pc)
{
    const uint32_t word = b.Word(pc);
    const uint8_t op = VM_Opcode(word);
    const uint32_t t1 = VM_Type1(word);
    switch (op) {
    case VM_OP_PUSH:
    case VM_OP_PUSH_LOCAL:
        if (t1 == VM_TYPE_DOUBLE && op == VM_OP_PUSH) return kOpPushReal;
        if (t1 != VM_TYPE_VARIABLE) return kOpGeneral;
        switch (WholeScope(word, b.Word(pc + 4))) {
        case VM_SCOPE_ARGUMENT: return op == VM_OP_PUSH ? kOpPushArg : kOpGeneral;
        case VM_SCOPE_LOCAL: return kOpPushLocal;
        default: return kOpGeneral;
        }
    case VM_OP_POP:
        return VM_Type2(word) == VM_TYPE_VARIABLE && WholeScope(word, b.Word(pc + 4)) == VM_SCOPE_LOCAL ? kOpPopLocal
                                                                                                       : kOpGeneral;
    case VM_OP_PUSH_I: return kOpPushImm;
    case VM_OP_ADD: return kOpAdd;
    case VM_OP_SUB: return kOpSub;
    case VM_OP_SET: return kOpCompare;
    case VM_OP_B: return kOpBranch;
    case VM_OP_BT: return kOpBranchTrue;
    case VM_OP_BF: return kOpBranchFalse;
    case VM_OP_CALL: {
        const int32_t id = static_cast<int32_t>(b.Word(pc + 4));
        return id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE && id != VM_SCRIPT_ID_ON_STACK
                   ? kOpCallScript
                   : kOpGeneral;
    }
    case VM_OP_RET: return kOpReturn;
    default: return kOpGeneral;
    }
}

bool EnsureVerified(CCode* unit)
{
    VMBuffer* b = unit->code;
    if (b->verified && !b->dispatch.empty()) return true;
    char error[160];
    if (!VMBuffer_Verify(b, error, sizeof error)) {
        RefuseUnit(error);
        return false;
    }
    b->dispatch.assign(static_cast<size_t>(b->Size() / 4) + 1, kOpGeneral);
    for (int32_t pc = 0; pc < b->Size(); pc += VM_InstructionLength(b->Word(pc)))
        b->dispatch[static_cast<size_t>(pc / 4)] = DispatchOf(*b, pc);
    return true;
}

VariableSlot SlotOf(int32_t id) { return VariableSlot{Code_Variable_GetName(id), id}; }

// The unit's static struct, made and kept on first use.
VVObjectBase* StaticsOf(CCode* unit)
{
    if (!unit->statics) {
        RValue v;
        v.flags = 0;
        RValue_NewStruct(&v);
        GCObjectContainer_Keep(v.obj);
        unit->statics = v.obj;
        unit->staticsKept = true;
        RValue_FreeIfRef(&v);
    }
    return unit->statics;
}

// Where a variable reference points once its popped parts are read.
struct Target {
    int32_t scope;
    int32_t id;
    int32_t index;          // ARRAY_INDEX_NONE without one
    RValue* holder = nullptr; // the stack-top struct or instance value, or the keyed container
    RValue* key = nullptr;    // the key of a keyed access
};

// Decodes a reference: pops its index and instance from the stack (left in
// place; the caller drops `popped` slots afterwards).
Target DecodeTarget(uint32_t word, uint32_t ref, RValue* sp, int32_t& popped, int32_t fixedScope)
{
    Target t;
    t.id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
    t.index = ARRAY_INDEX_NONE;
    popped = 0;
    if (!(ref & VM_REF_NO_INDEX)) t.index = RValue_AsInt32(&sp[popped++]);
    if (fixedScope != 0) {
        t.scope = fixedScope;
    } else if (ref & VM_REF_INSTANCE_GIVEN) {
        t.scope = VM_Operand16(word);
        if (ref & VM_REF_INSTANCE_RELATIVE) t.scope += VARIABLE_ID_BASE;
        if (t.scope == VM_SCOPE_KEYED) t.key = &sp[popped++];
        if (t.scope == VM_SCOPE_STACKTOP || t.scope == VM_SCOPE_KEYED) t.holder = &sp[popped++];
    } else {
        t.scope = RValue_AsInt32(&sp[popped++]);
        // Only instance scopes come from the stack: the others address slots
        // (locals, arguments, builtins, a holder beneath) the verifier did not check.
        if (t.scope < 0 && t.scope != VARIABLE_TARGET_SELF && t.scope != VARIABLE_TARGET_OTHER &&
            t.scope != VARIABLE_TARGET_ALL && t.scope != VARIABLE_TARGET_GLOBAL) {
            Runtime_ReportError("Variable references invalid object (%d).%s", t.scope, Code_Variable_GetName(t.id));
            t.scope = VARIABLE_TARGET_NOONE;
        }
    }
    return t;
}

CInstance* AsInstance(VVObjectBase* o) { return reinterpret_cast<CInstance*>(o); }

// The call `levels` up the caller chain of this run whose arguments an
// outer-argument access reads, or null (reported).
Frame* OuterFrame(Frame& f, const Target& t)
{
    const int32_t levels = (t.id >> 8) & 0xFF;
    Frame* outer = &f;
    for (int32_t i = 0; i < levels && outer; ++i) outer = outer->caller;
    if (!outer) Runtime_ReportError("Unable to find any instance for argument scope '%d / %d'", t.id & 0xFF, levels);
    return outer;
}

// A keyed access on a struct or instance: the stack-top access of the member
// its key's text names (-1 with nothing to read when no such name exists and
// `create` is off); false (reported) for a key without a text.
bool KeyedMember(const Target& t, bool create, Target& member)
{
    switch (RValue_Kind(t.key)) {
    case RV_STRING:
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL: break;
    default: Runtime_ReportError("could not convert array-style access key to a string"); return false;
    }
    ValueText text(t.key);
    const char* name = RValue_Kind(t.key) == RV_STRING ? RValue_GetText(t.key) : text.Text();
    member = t;
    member.scope = VM_SCOPE_STACKTOP;
    member.id = create ? Code_Variable_FindAlloc(name) : Code_VariableIdByName(name);
    return true;
}

void ReadVariable(Frame& f, const Target& t, RValue* out);

void ReadKeyed(Frame& f, const Target& t, hvl::Value& v)
{
    if (RValue_Kind(t.holder) == RV_ARRAY) {
        v = hvl::Index(*t.holder, RValue_AsInt32(t.key));
        if (t.index != ARRAY_INDEX_NONE) v = hvl::Index(hvl::Value(v), t.index);
        return;
    }
    Target member;
    if (!KeyedMember(t, false, member) || member.id < 0) return;
    ReadVariable(f, member, &v);
}

void ReadVariable(Frame& f, const Target& t, RValue* out)
{
    SetUndef(out);
    const VariableSlot slot = SlotOf(t.id);
    const bool whole = t.index == ARRAY_INDEX_NONE;
    hvl::Value v;
    switch (t.scope) {
    case VM_SCOPE_LOCAL:
        v = whole ? hvl::Value(f.locals[t.id]) : hvl::Index(f.locals[t.id], t.index);
        break;
    case VM_SCOPE_ARGUMENT:
        if (t.id < f.argc) v = whole ? hvl::Value(f.args[t.id]) : hvl::Index(f.args[t.id], t.index);
        break;
    case VM_SCOPE_BUILTIN: Variable_GetBuiltIn(f.self, t.id, t.index, &v); break;
    case VARIABLE_TARGET_GLOBAL: Variable_GetGlobal(t.id, t.index, &v, false, false); break;
    case VM_SCOPE_STATIC:
        Variable_GetFromObject(StaticsOf(f.unit), t.id, t.index, &v, false, false);
        break;
    case VARIABLE_TARGET_SELF:
    case VARIABLE_TARGET_OTHER: {
        CInstance* who = t.scope == VARIABLE_TARGET_SELF ? f.self : f.other;
        v = whole ? hvl::Get(who, slot) : hvl::GetElement(who, slot, t.index);
        break;
    }
    case VM_SCOPE_STACKTOP:
        if (whole) v = hvl::GetOn(*t.holder, slot);
        else Variable_GetOnTarget(t.holder, t.id, t.index, &v, false, false);
        break;
    case VM_SCOPE_KEYED: ReadKeyed(f, t, v); break;
    case VM_SCOPE_OUTER_ARGUMENT:
        if (const Frame* outer = OuterFrame(f, t); outer && (t.id & 0xFF) < outer->argc) {
            const RValue& arg = outer->args[t.id & 0xFF];
            v = whole ? hvl::Value(arg) : hvl::Index(arg, t.index);
        }
        break;
    case VM_SCOPE_UNREADABLE:
        Runtime_ReportError("Variable %d.%s(%d, %d) not set before reading it.", t.scope, slot.name, t.id, t.index);
        break;
    default:
        if (t.scope >= 0 || t.scope == VARIABLE_TARGET_ALL) {
            if (whole) v = hvl::GetOnId(t.scope, slot);
            else Variable_GetOrReport(t.scope, t.id, t.index, &v);
        } else {
            Runtime_ReportError("Variable references invalid object (%d).%s", t.scope, slot.name);
        }
        break;
    }
    if (RValue_Kind(&v) == RV_UNSET) SetUndef(&v);
    *out = v.Detach();
}

bool OpenElement(RValue& container, int32_t index, RValue* out);
void StoreThroughElement(Frame& f, const RValue& ref, int32_t index, const RValue& value);
void ReportIndex(int32_t index, int32_t length);
void WriteVariable(Frame& f, const Target& t, const RValue& value);

void WriteKeyed(Frame& f, const Target& t, const RValue& value)
{
    if (RValue_Kind(t.holder) == RV_ARRAY) {
        // In the container's own record: it is the array the code read, not a copy.
        const int32_t key = RValue_AsInt32(t.key);
        if (t.index != ARRAY_INDEX_NONE) {
            RValue ref;
            if (OpenElement(*t.holder, key, &ref)) StoreThroughElement(f, ref, t.index, value);
            return;
        }
        g_ArrayIndexError.set = 0;
        Array_SetElementInPlace(t.holder, &value, f.self, key);
        if (g_ArrayIndexError.set) {
            g_ArrayIndexError.set = 0;
            ReportIndex(key, g_ArrayIndexError.length);
        }
        return;
    }
    Target member;
    if (KeyedMember(t, true, member)) WriteVariable(f, member, value);
}

// The argument slot an outer-argument store lands in, or null (reported).
RValue* OuterArgument(Frame& f, const Target& t)
{
    Frame* outer = OuterFrame(f, t);
    if (!outer) return nullptr;
    if ((t.id & 0xFF) < outer->argc) return &outer->args[t.id & 0xFF];
    Runtime_ReportError("Unable to find any instance for argument scope '%d / %d'", t.id & 0xFF, outer->argc);
    return nullptr;
}

void WriteVariable(Frame& f, const Target& t, const RValue& value)
{
    const VariableSlot slot = SlotOf(t.id);
    const bool whole = t.index == ARRAY_INDEX_NONE;
    switch (t.scope) {
    case VM_SCOPE_LOCAL:
        if (whole) RValue_Assign(&f.locals[t.id], &value);
        else hvl::SetIndex(f.locals[t.id], t.index, value);
        break;
    case VM_SCOPE_ARGUMENT:
        if (t.id >= f.argc) Runtime_ReportError("Unable to find any instance for argument scope '%d / %d'", t.id, f.argc);
        else if (whole) RValue_Assign(&f.args[t.id], &value);
        else hvl::SetIndex(f.args[t.id], t.index, value);
        break;
    case VM_SCOPE_BUILTIN: {
        RValue copy;
        RValue_CopyConstruct(&copy, &value);
        struct Drop {
            RValue* v;
            ~Drop() { RValue_FreeIfRef(v); }
        } drop{&copy};
        Variable_SetBuiltIn(f.self, t.id, t.index, &copy);
        break;
    }
    case VARIABLE_TARGET_GLOBAL:
        if (whole) hvl::SetGlobal(slot, value);
        else Variable_SetGlobal(t.id, t.index, &value);
        break;
    case VM_SCOPE_STATIC: {
        VVObjectBase* statics = StaticsOf(f.unit);
        GCRootScope root(statics);
        Variable_SetOnObject(statics, t.id, t.index, &value);
        break;
    }
    case VARIABLE_TARGET_SELF:
    case VARIABLE_TARGET_OTHER: {
        CInstance* who = t.scope == VARIABLE_TARGET_SELF ? f.self : f.other;
        if (whole) hvl::Set(who, slot, value);
        else hvl::SetElement(who, slot, t.index, value);
        break;
    }
    case VM_SCOPE_STACKTOP:
        if (whole) hvl::SetOn(*t.holder, slot, value);
        else Variable_SetElementOnTarget(t.holder, t.id, t.index, &value);
        break;
    case VM_SCOPE_KEYED: WriteKeyed(f, t, value); break;
    case VM_SCOPE_OUTER_ARGUMENT:
        if (RValue* arg = OuterArgument(f, t)) {
            if (whole) RValue_Assign(arg, &value);
            else hvl::SetIndex(*arg, t.index, value);
        }
        break;
    default:
        if (t.scope >= 0 || t.scope == VARIABLE_TARGET_ALL) {
            if (whole) hvl::SetOnId(t.scope, slot, value);
            else Variable_SetElementOnTargetId(t.scope, t.id, t.index, &value);
        } else {
            Runtime_ReportError("Pop :: Execution Error - Variable references invalid object (%d).%s", t.scope,
                                slot.name);
        }
        break;
    }
}

// Reads the variable an instruction names and pushes it in place of the
// index and instance it popped; answers the new stack top.
RValue* PushVariable(Frame& f, uint32_t word, const uint8_t* data, RValue* sp, int32_t fixedScope)
{
    uint32_t ref;
    std::memcpy(&ref, data, 4);
    // Whole arguments and locals: a plain copy.
    if ((ref & (VM_REF_NO_INDEX | VM_REF_INSTANCE_GIVEN)) == (VM_REF_NO_INDEX | VM_REF_INSTANCE_GIVEN)) {
        const int32_t scope = fixedScope ? fixedScope : VM_Operand16(word);
        const int32_t id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
        if (scope == VM_SCOPE_ARGUMENT || scope == VM_SCOPE_LOCAL) {
            --sp;
            if (scope == VM_SCOPE_LOCAL) RValue_CopyConstruct(sp, &f.locals[id]);
            else if (id < f.argc) RValue_CopyConstruct(sp, &f.args[id]);
            else SetUndef(sp);
            return sp;
        }
    }
    int32_t popped;
    const Target t = DecodeTarget(word, ref, sp, popped, fixedScope);
    RValue v;
    ReadVariable(f, t, &v);
    ReleaseSlots(sp, sp + popped);
    sp += popped;
    *--sp = v;
    return sp;
}

// ---- operators ---------------------------------------------------------------------------------

bool IsIntegerKind(uint32_t k) { return k == RV_INT32 || k == RV_INT64; }

// a div b: the truncated quotient; integer pairs as the runtime's integer
// division (the most negative integer by -1 wraps to itself), reals truncated.
hvl::Value IntegerQuotient(const RValue& a, const RValue& b)
{
    if (IsIntegerKind(RValue_Kind(&a)) && IsIntegerKind(RValue_Kind(&b))) {
        hvl::Value r(a);
        RValue_DivAssign(&r, &b);
        return r;
    }
    const double x = std::trunc(RValue_AsReal(&a));
    const double y = std::trunc(RValue_AsReal(&b));
    if (y == 0) {
        Runtime_ReportError("divide by zero");
        return hvl::Value();
    }
    return hvl::Value(std::trunc(x / y));
}

hvl::Value Remainder(const RValue& a, const RValue& b)
{
    hvl::Value r(a);
    RValue_ModAssign(&r, &b);
    return r;
}

// The integer view of a bitwise operand: kind after promotion.
struct BitOperand {
    int64_t bits;
    uint32_t kind; // RV_INT32, RV_INT64, RV_NUMBER or RV_BOOL
};

bool BitOf(const RValue& v, BitOperand& out)
{
    switch (RValue_Kind(&v)) {
    case RV_INT32: out = {v.v32, RV_INT32}; return true;
    case RV_INT64: out = {v.v64, RV_INT64}; return true;
    case RV_BOOL: out = {v.val > 0.5 ? 1 : 0, RV_BOOL}; return true;
    case RV_NUMBER: out = {RValue_TruncToInt64(v.val), RV_NUMBER}; return true;
    case RV_STRING: out = {RValue_TruncToInt64(RValue_AsReal(&v)), RV_NUMBER}; return true;
    default: return false;
    }
}

// The result kind of a bitwise pair: number when either is one, else int64
// when either is one, bool for two bools, else int32.
hvl::Value BitResult(int64_t bits, uint32_t ka, uint32_t kb)
{
    hvl::Value r;
    if (ka == RV_NUMBER || kb == RV_NUMBER) RValue_InitReal(&r, static_cast<double>(bits));
    else if (ka == RV_INT64 || kb == RV_INT64) RValue_InitInt64(&r, bits);
    else if (ka == RV_BOOL && kb == RV_BOOL) RValue_InitBool(&r, bits != 0);
    else RValue_InitInt32(&r, static_cast<int32_t>(bits));
    return r;
}

hvl::Value Bitwise(uint8_t op, const RValue& a, const RValue& b)
{
    static constexpr const char* kNames[] = {"&", "|", "^", "", "", "<<", ">>"};
    BitOperand x, y;
    if (!BitOf(a, x) || !BitOf(b, y)) {
        RValue_TypeError(kNames[op - VM_OP_AND], &a, &b);
        return hvl::Value();
    }
    switch (op) {
    case VM_OP_AND: return BitResult(x.bits & y.bits, x.kind, y.kind);
    case VM_OP_OR: return BitResult(x.bits | y.bits, x.kind, y.kind);
    case VM_OP_XOR: return BitResult(x.bits ^ y.bits, x.kind, y.kind);
    default: break;
    }
    // Shifts: the count is masked to the left operand's width.
    const bool narrow = x.kind == RV_INT32 || x.kind == RV_BOOL;
    const int shift = static_cast<int>(y.bits & (narrow ? 31 : 63));
    int64_t bits;
    if (narrow) {
        const uint32_t u = static_cast<uint32_t>(x.bits);
        bits = op == VM_OP_SHL ? static_cast<int32_t>(u << shift) : (static_cast<int32_t>(u) >> shift);
    } else {
        const uint64_t u = static_cast<uint64_t>(x.bits);
        bits = op == VM_OP_SHL ? static_cast<int64_t>(u << shift) : (x.bits >> shift);
    }
    hvl::Value r;
    if (x.kind == RV_NUMBER) RValue_InitReal(&r, static_cast<double>(bits));
    else if (x.kind == RV_INT64) RValue_InitInt64(&r, bits);
    else RValue_InitInt32(&r, static_cast<int32_t>(bits));
    return r;
}

hvl::Value Binary(uint8_t op, const RValue& a, const RValue& b)
{
    switch (op) {
    case VM_OP_ADD: return hvl::Add(a, b);
    case VM_OP_SUB: return hvl::Sub(a, b);
    case VM_OP_MUL: return hvl::Mul(a, b);
    case VM_OP_DIV: return hvl::Div(a, b);
    case VM_OP_REM: return IntegerQuotient(a, b);
    case VM_OP_MOD: return Remainder(a, b);
    default: return Bitwise(op, a, b);
    }
}

hvl::Value Negate(const RValue& v)
{
    hvl::Value r;
    switch (RValue_Kind(&v)) {
    case RV_NUMBER:
    case RV_BOOL: RValue_InitReal(&r, -v.val); break;
    case RV_INT32: RValue_InitInt32(&r, static_cast<int32_t>(0u - static_cast<uint32_t>(v.v32))); break;
    case RV_INT64: RValue_InitInt64(&r, static_cast<int64_t>(0ull - static_cast<uint64_t>(v.v64))); break;
    case RV_STRING: RValue_InitReal(&r, -RValue_AsReal(&v)); break;
    default: {
        hvl::Value zero(0.0);
        return hvl::Sub(zero, v); // the runtime's message for what cannot be negated
    }
    }
    return r;
}

hvl::Value Complement(const RValue& v)
{
    hvl::Value r;
    switch (RValue_Kind(&v)) {
    case RV_BOOL: RValue_InitBool(&r, !(v.val > 0.5)); break;
    case RV_INT32: RValue_InitInt32(&r, ~v.v32); break;
    case RV_INT64: RValue_InitInt64(&r, ~v.v64); break;
    case RV_NUMBER: RValue_InitReal(&r, static_cast<double>(~RValue_TruncToInt64(v.val))); break;
    case RV_STRING: RValue_InitReal(&r, static_cast<double>(~RValue_TruncToInt64(RValue_AsReal(&v)))); break;
    default: {
        hvl::Value zero(0.0);
        RValue_TypeError("~", &v, &zero);
        break;
    }
    }
    return r;
}

// Whether comparison `kind` holds for an order -1, 0 or 1 (less, equal, greater).
constexpr bool kCompareAnswer[7][3] = {{false, false, false}, {true, false, false}, {true, true, false},
                                       {false, true, false},  {true, false, true},  {false, true, true},
                                       {false, false, true}};

bool CompareKind(int32_t kind, const RValue& a, const RValue& b)
{
    const bool ordering = kind != VM_CMP_EQ && kind != VM_CMP_NE;
    const int c = hvl::Compare(a, b, ordering);
    switch (kind) {
    case VM_CMP_LT: return c == -1;
    case VM_CMP_LE: return c == -1 || c == 0;
    case VM_CMP_EQ: return c == 0;
    case VM_CMP_NE: return c != 0;
    case VM_CMP_GE: return c == 1 || c == 0;
    default: return c == 1;
    }
}

hvl::Value Convert(uint32_t to, const RValue& v)
{
    hvl::Value r;
    switch (to) {
    case VM_TYPE_DOUBLE: RValue_InitReal(&r, RValue_AsReal(&v)); break;
    case VM_TYPE_INT32: RValue_InitInt32(&r, RValue_AsInt32(&v)); break;
    case VM_TYPE_INT64: RValue_InitInt64(&r, RValue_AsInt64(&v)); break;
    case VM_TYPE_BOOL: RValue_InitBool(&r, RValue_AsBool(&v)); break;
    case VM_TYPE_STRING:
        if (RValue_Kind(&v) == RV_STRING) return hvl::Value(v);
        else {
            ValueText text(&v);
            return hvl::String(text.Text());
        }
    default: return hvl::Value(v);
    }
    return r;
}

// ---- element references (pushac, popaf) -----------------------------------------------------

void ReportIndex(int32_t index, int32_t length)
{
    Runtime_ReportError("Variable Index [%d] out of range [%d]", index, length);
}

bool IsElementRef(const RValue& v) { return v.kind == VM_KIND_ELEMENT; }

void InitElementRef(RValue* v, ArrayRecord* record, int32_t index)
{
    v->arr = record;
    v->flags = static_cast<uint32_t>(index);
    v->kind = VM_KIND_ELEMENT;
}

// The cell an element reference names, looked up now: null (reported) when
// the array has since shrunk below it.
RValue* ElementCell(const RValue& ref)
{
    ArrayRecord* r = ref.arr;
    const int32_t index = static_cast<int32_t>(ref.flags);
    if (index >= r->length) {
        ReportIndex(index, r->length);
        return nullptr;
    }
    return &r->items[index];
}

// pushac: the array value (or the array an element reference names) gets
// element `index` as an array, growing to reach it; answers the reference to
// it, or false (reported).
bool OpenElement(RValue& container, int32_t index, RValue* out)
{
    RValue* cell = &container;
    if (IsElementRef(container) && !(cell = ElementCell(container))) return false;
    if (RValue_Kind(cell) != RV_ARRAY) {
        if (RValue_Kind(cell) == RV_UNDEFINED) ReportIndex(index, 0);
        else Runtime_ReportError("variable is not an array");
        return false;
    }
    ArrayRecord* r = cell->arr;
    if (!r) {
        ReportIndex(index, 0);
        return false;
    }
    if (r->writeOwner == 0) r->writeOwner = g_CurrentArrayOwner;
    if (index < 0 || (index >= r->length && !Array_SetLength(r, static_cast<int64_t>(index) + 1))) {
        ReportIndex(index, r->length);
        return false;
    }
    Array_MakeInnerArray(r, &r->items[index]);
    InitElementRef(out, r, index);
    return true;
}

// popaf: element[index] = value, through the reference's array.
void StoreThroughElement(Frame& f, const RValue& ref, int32_t index, const RValue& value)
{
    if (!IsElementRef(ref)) {
        Runtime_ReportError("Array setup incorrect");
        return;
    }
    RValue* cell = ElementCell(ref);
    if (!cell) return;
    g_ArrayIndexError.set = 0;
    {
        GCRootScope holder(ref.arr->owner); // the cell's barrier holder
        Array_SetElement(cell, &value, f.self, index);
    }
    if (g_ArrayIndexError.set) {
        g_ArrayIndexError.set = 0;
        ReportIndex(index, g_ArrayIndexError.length);
    }
}

// ---- calls -------------------------------------------------------------------------------------

// Pointers to n contiguous arguments, as builtins and compiled functions take them.
class ArgPointers {
public:
    ArgPointers(RValue* args, int32_t n)
        : m_p(n > 16 ? static_cast<RValue**>(MEM_ALLOC(sizeof(RValue*) * static_cast<size_t>(n))) : m_local)
    {
        for (int32_t i = 0; i < n; ++i) m_p[i] = &args[i];
    }
    ~ArgPointers()
    {
        if (m_p != m_local) MEM_FREE(m_p);
    }
    ArgPointers(const ArgPointers&) = delete;
    ArgPointers& operator=(const ArgPointers&) = delete;
    operator RValue**() const { return m_p; }

private:
    RValue* m_local[16];
    RValue** m_p;
};

void RunUnit(Context& ctx, CCode* unit, CInstance* self, CInstance* other, RValue* args, int32_t argc, RValue* top,
             RValue* result);

// ---- try blocks ---------------------------------------------------------------------------------

// The internal builtins of try blocks, run on the call's own records (the
// arguments are at sp, the first on top).
void TryCall(Context& ctx, Frame& f, VMTryForm form, int32_t n, RValue* sp)
{
    switch (form) {
    case VMTryForm::Hook: {
        if (ctx.tryCount == VM_MAX_TRY_RECORDS) {
            Runtime_ReportError("try blocks nested deeper than %d", VM_MAX_TRY_RECORDS);
            return;
        }
        TryRecord& r = ctx.tries[ctx.tryCount++];
        r.catchPc = RValue_AsInt32(&sp[0]);
        r.finallyPc = RValue_AsInt32(&sp[1]);
        r.sp = sp + n;
        r.withCount = ctx.withCount;
        r.self = f.self;
        r.other = f.other;
        r.rootDepth = GC_RootDepth();
        r.pending.reset();
        return;
    }
    case VMTryForm::Unhook:
        if (ctx.tryCount > f.tryBase) ctx.tries[--ctx.tryCount].pending.reset();
        return;
    case VMTryForm::FinishFinally: {
        // Only the finally block that the held exception entered throws it on:
        // its entry value is still the top beneath the call's arguments.
        if (ctx.tryCount == f.tryBase) return;
        TryRecord& r = ctx.tries[ctx.tryCount - 1];
        if (!r.pending || r.sp - 1 != sp + n) return;
        const VVHVLException again(*r.pending);
        r.pending.reset();
        --ctx.tryCount;
        throw again;
    }
    default: return;
    }
}

// A value thrown while the call runs: unwinds to its innermost try block and
// answers where it goes on (the thrown value pushed), or false when the call
// has none.
bool Resume(Context& ctx, Frame& f, const VVHVLException& e, int32_t& pc, RValue*& sp)
{
    for (;;) {
        if (ctx.tryCount == f.tryBase) return false;
        TryRecord& r = ctx.tries[ctx.tryCount - 1];
        if ((r.catchPc >= 0 || r.finallyPc >= 0) && r.withCount <= ctx.withCount) break;
        // A finally block that this exception leaves, or a try whose `with` has ended.
        r.pending.reset();
        --ctx.tryCount;
    }
    TryRecord& r = ctx.tries[ctx.tryCount - 1];
    RValue* const at = r.sp;
    // Values above the try's depth go; slots the block popped beneath it are already released.
    if (f.sp < at) ReleaseSlots(f.sp, at);
    for (RValue* v = at; v < f.sp; ++v) SetUndef(v);
    // A block that popped beneath its try may have left element references
    // there; the handlers start without any (the verifier's rule).
    for (RValue* v = at; v < f.floor; ++v)
        if (IsElementRef(*v)) SetUndef(v);
    while (ctx.withCount > r.withCount) VM_WithEnd(&ctx.with[--ctx.withCount], f.self, f.other);
    f.self = r.self;
    f.other = r.other;
    GC_RestoreRootDepth(r.rootDepth);
    sp = at - 1;
    RValue_CopyConstruct(sp, &e.Value());
    f.sp = sp;
    if (r.catchPc >= 0) {
        pc = r.catchPc;
        if (r.finallyPc >= 0) r.catchPc = -1; // the finally stays hooked while the catch block runs
        else --ctx.tryCount;
    } else {
        pc = r.finallyPc;
        r.finallyPc = -1;
        r.pending.emplace(e);
    }
    return true;
}

// Calls function `id` with the n arguments at sp (first on top); the result
// lands in *result.
void CallFunction(Context& ctx, Frame& f, int32_t id, int32_t n, RValue* sp, RValue* result)
{
    if (id < FUNCTION_ID_SCRIPT_BASE) {
        if (const VMTryForm form = VM_TryFormOf(Code_Function_Entry(id)); form != VMTryForm::None) {
            TryCall(ctx, f, form, n, sp);
            return;
        }
        ArgPointers argv(sp, n);
        const FunctionSlot slot{Builtin_GetName(Code_Function_Entry(id)), id};
        hvl::Value r = hvl::CallBuiltinV(f.self, f.other, slot, n, argv);
        *result = r.Detach();
        return;
    }
    if (id > FUNCTION_ID_EXTENSION_BASE) {
        ArgPointers argv(sp, n);
        hvl::Value r;
        VM_CallExtension(f.self, f.other, r, n, id, argv);
        *result = r.Detach();
        return;
    }
    CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    if (!script) {
        Runtime_ReportError("call to non-existent script\n");
        return;
    }
    if (script->code && script->code->code) {
        // Fewer arguments than declared: move them down and add undefined ones,
        // which this call releases again.
        const int32_t extra = script->code->code->argumentCount - n;
        if (extra <= 0) {
            RunUnit(ctx, script->code, f.self, f.other, sp, n, sp, result);
            return;
        }
        RValue* args = sp - extra;
        if (args - script->code->code->localsCount - VM_MAX_UNIT_STACK - 1 < ctx.base) {
            Runtime_ReportError("Bytecode stack exhausted at call depth %d", ctx.depth);
            return;
        }
        std::memmove(static_cast<void*>(args), sp, sizeof(RValue) * static_cast<size_t>(n));
        for (int32_t i = n; i < n + extra; ++i) SetUndef(&args[i]);
        struct Drop {
            RValue* from;
            RValue* to;
            ~Drop() { ReleaseSlots(from, to); }
        } drop{args, sp};
        RunUnit(ctx, script->code, f.self, f.other, args, n + extra, args, result);
        return;
    }
    if (script->compiled && script->compiled->func) {
        ArgPointers argv(sp, n);
        hvl::Value r;
        script->compiled->func(f.self, f.other, r, n, argv);
        *result = r.Detach();
    }
}

// The script a value names for a call of VM_SCRIPT_ID_ON_STACK (a number
// or a script reference holding its id), or -1.
int32_t ScriptIdOf(const RValue& v)
{
    int32_t id = -1;
    switch (RValue_Kind(&v)) {
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL: id = RValue_AsInt32(&v); break;
    case RV_REF:
        if (RValue_RefTag(&v) == REFKIND_SCRIPT) id = RValue_RefIndex(&v);
        break;
    default: break;
    }
    const bool script = id >= FUNCTION_ID_SCRIPT_BASE && id - FUNCTION_ID_SCRIPT_BASE < Script_Count() &&
                        id != VM_SCRIPT_ID_ON_STACK;
    return script ? id : -1;
}

// Calls a method value with the given self value and the n arguments at args.
void CallValue(Frame& f, const RValue& callee, const RValue& selfValue, int32_t n, RValue* args, RValue* result)
{
    ArgPointers argv(args, n);
    CInstance* callSelf = f.self;
    if (RValue_Kind(&selfValue) == RV_OBJECT && selfValue.obj) callSelf = AsInstance(selfValue.obj);
    hvl::Value r = hvl::CallMethodV(callSelf, f.self, callee, n, argv);
    *result = r.Detach();
}

// ---- the debugger's check ------------------------------------------------------------------------

const Breakpoint* FindBreakpoint(CCode* unit, int32_t offset)
{
    for (int32_t i = 0; i < s_debug.pointCount; ++i)
        if (s_debug.points[i].unit == unit && s_debug.points[i].offset == offset) return &s_debug.points[i];
    return nullptr;
}

// A condition's answer: a number breaks above 0.5; anything else breaks,
// since converting it would raise an error into the running code.
bool ConditionBreaks(const RValue& answer)
{
    switch (RValue_Kind(&answer)) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT32:
    case RV_INT64: return RValue_AsReal(&answer) > 0.5;
    default: return true;
    }
}

void DebugCheck(Frame& f, int32_t pc)
{
    if (s_evalDepth > 0) return; // conditions and watches never break
    const int32_t depth = ContextDepth();
    const int32_t line = f.buf->LineAt(pc);
    bool due = false;
    if (const Breakpoint* bp = FindBreakpoint(f.unit, pc)) {
        due = true;
        if (bp->condition) {
            hvl::Value answer;
            due = !VM_EvalWatch(bp->condition, f.self, f.other, &answer) || ConditionBreaks(answer);
        }
    } else if (s_debug.step != VMStep::None && (f.unit != s_debug.lastUnit || line != s_debug.lastLine)) {
        switch (s_debug.step) {
        case VMStep::Into: due = true; break;
        case VMStep::Over: due = depth <= s_debug.stepDepth; break;
        default: due = depth <= s_debug.stepDepth && f.unit != s_debug.lastUnit; break;
        }
    }
    if (!due) return;
    s_debug.step = VMStep::None;
    s_debug.lastUnit = f.unit;
    s_debug.lastLine = line;
    s_debug.pausedDepth = depth;
    const char* name;
    VM_UpdateFrameLines(&name); // the paused call stack shows every frame's line
    if (s_debug.handler) s_debug.handler(f.unit, pc, line, depth, s_debug.user);
}

// ---- the loop ------------------------------------------------------------------------------------

// The general handler: every instruction, run with the frame's stack top
// and position stored (it may throw or call out). Answers the new stack top
// with the next position in *next, or null when the call returns (ret, exit).
__attribute__((noinline)) RValue* GeneralStep(Context& ctx, Frame& f, RValue* result, uint32_t word,
                                              const uint8_t* data, int32_t pc, RValue* sp, int32_t* next)
{
    const VMBuffer* buf = f.buf;
    const int32_t size = buf->Size();
    const uint8_t op = VM_Opcode(word);
    const int32_t here = pc;
    pc += VM_InstructionLength(word);
    // A dense switch on the handler index (the verifier let only known opcode bytes through).
    switch (VM_HandlerIndex(op)) {
    case VM_OP_PUSH & 0x1F: {
        RValue v;
        switch (VM_Type1(word)) {
        case VM_TYPE_DOUBLE: {
            double d;
            std::memcpy(&d, data, 8);
            v.flags = 0;
            RValue_InitReal(&v, d);
            break;
        }
        case VM_TYPE_INT32:
        case VM_TYPE_BOOL: {
            int32_t i;
            std::memcpy(&i, data, 4);
            v.flags = 0;
            if (VM_Type1(word) == VM_TYPE_BOOL) RValue_InitBool(&v, i != 0);
            else RValue_InitInt32(&v, i);
            break;
        }
        case VM_TYPE_INT64: {
            int64_t i;
            std::memcpy(&i, data, 8);
            v.flags = 0;
            RValue_InitInt64(&v, i);
            break;
        }
        case VM_TYPE_STRING: {
            int32_t i;
            std::memcpy(&i, data, 4);
            RefString* s = buf->StringAt(i);
            RefString_AddRef(s);
            v.flags = 0;
            v.kind = RV_STRING;
            v.v64 = 0;
            v.str = s;
            break;
        }
        case VM_TYPE_VARIABLE:
            *next = pc;
            return PushVariable(f, word, data, sp, 0);
        default: // instance: the 16-bit operand
            v.flags = 0;
            RValue_InitInt32(&v, VM_Operand16(word));
            break;
        }
        *--sp = v;
        break;
    }
    case VM_OP_PUSH_LOCAL & 0x1F:
    case VM_OP_PUSH_GLOBAL & 0x1F:
    case VM_OP_PUSH_BUILTIN & 0x1F: sp = PushVariable(f, word, data, sp, VM_FixedScope(op)); break;
    case VM_OP_PUSH_I & 0x1F:
        --sp;
        sp->flags = 0;
        RValue_InitInt32(sp, VM_Operand16(word));
        break;
    case VM_OP_POP & 0x1F: {
        uint32_t ref;
        std::memcpy(&ref, data, 4);
        int32_t popped;
        const Target t = DecodeTarget(word, ref, sp, popped, 0);
        WriteVariable(f, t, sp[popped]);
        ReleaseSlots(sp, sp + popped + 1);
        sp += popped + 1;
        break;
    }
    case VM_OP_DUP & 0x1F: {
        if (word & VM_DUP_SWAP) {
            const uint32_t type = VM_Type1(word);
            if (type != VM_TYPE_INT32 && type != VM_TYPE_VARIABLE)
                Runtime_ReportError("Argument type %d currently unhandled by DoDup swap mode", type);
            else // the top slots go beneath the next ones
                std::rotate(sp, sp + VM_SwapCount(word), sp + VM_SwapCount(word) + VM_SwapDistance(word));
            break;
        }
        const int32_t n = static_cast<int32_t>(word & 0x7FFF) + 1;
        for (int32_t i = n - 1; i >= 0; --i) RValue_CopyConstruct(sp - n + i, sp + i);
        sp -= n;
        break;
    }
    case VM_OP_CONV & 0x1F: {
        hvl::Value r = Convert(VM_Type2(word), *sp);
        RValue_FreeIfRef(sp);
        *sp = r.Detach();
        break;
    }
    case VM_OP_MUL: case VM_OP_DIV: case VM_OP_REM: case VM_OP_MOD: case VM_OP_ADD: case VM_OP_SUB:
    case VM_OP_AND: case VM_OP_OR: case VM_OP_XOR: case VM_OP_SHL: case VM_OP_SHR: { // their index is their byte
        RValue& a = sp[1];
        RValue& b = sp[0];
        if (op == VM_OP_ADD && RValue_Kind(&a) == RV_NUMBER && RValue_Kind(&b) == RV_NUMBER) {
            a.val += b.val;
        } else if (op == VM_OP_SUB && RValue_Kind(&a) == RV_NUMBER && RValue_Kind(&b) == RV_NUMBER) {
            a.val -= b.val;
        } else {
            hvl::Value r = Binary(op, a, b);
            RValue_FreeIfRef(&b);
            RValue_FreeIfRef(&a);
            a = r.Detach();
        }
        ++sp;
        break;
    }
    case VM_OP_NEG & 0x1F:
    case VM_OP_NOT & 0x1F: {
        hvl::Value r = op == VM_OP_NEG ? Negate(*sp) : Complement(*sp);
        RValue_FreeIfRef(sp);
        *sp = r.Detach();
        break;
    }
    case VM_OP_SET & 0x1F: {
        const bool answer = CompareKind((word >> 8) & 0xFF, sp[1], sp[0]);
        RValue_FreeIfRef(&sp[0]);
        RValue_FreeIfRef(&sp[1]);
        ++sp;
        sp->flags = 0;
        RValue_InitBool(sp, answer);
        break;
    }
    case VM_OP_B & 0x1F:
        CountBranch();
        pc = here + 4 * VM_BranchOffset(word);
        break;
    case VM_OP_BT & 0x1F:
    case VM_OP_BF & 0x1F: {
        CountBranch();
        const bool truth = hvl::Truthy(*sp);
        RValue_FreeIfRef(sp);
        ++sp;
        if (truth == (op == VM_OP_BT)) pc = here + 4 * VM_BranchOffset(word);
        break;
    }
    case VM_OP_CALL & 0x1F: { // and callv
        const int32_t n = VM_Operand16(word);
        RValue r;
        SetUndef(&r);
        if (op == VM_OP_CALL) {
            int32_t id;
            std::memcpy(&id, data, 4);
            if (id != VM_SCRIPT_ID_ON_STACK) CallFunction(ctx, f, id, n, sp, &r);
            else if (const int32_t script = ScriptIdOf(sp[0]); script >= 0)
                CallFunction(ctx, f, script, n - 1, sp + 1, &r);
            else
                Runtime_ReportError("call to non-existent script\n");
            ReleaseSlots(sp, sp + n);
            sp += n;
        } else {
            CallValue(f, sp[0], sp[1], n, sp + 2, &r);
            ReleaseSlots(sp, sp + n + 2);
            sp += n + 2;
        }
        *--sp = r;
        break;
    }
    case VM_OP_PUSHENV & 0x1F: {
        if (ctx.withCount == VM_MAX_WITH_RECORDS) {
            Runtime_ReportError("with statements nested deeper than %d", VM_MAX_WITH_RECORDS);
            pc = size; // ends the unit when the report returns (errors suppressed)
            break;
        }
        WithIterator& it = ctx.with[ctx.withCount];
        const int32_t count = VM_WithBegin(&it, f.self, f.other, sp);
        RValue_FreeIfRef(sp);
        ++sp;
        if (count > 0) {
            ++ctx.withCount;
        } else {
            VM_WithEnd(&it, f.self, f.other);
            pc = here + 4 * VM_BranchOffset(word) + 4; // past the popenv
        }
        break;
    }
    case VM_OP_POPENV & 0x1F: {
        WithIterator& it = ctx.with[ctx.withCount - 1];
        if (VM_WithNext(&it, f.self)) {
            pc = here + 4 * VM_BranchOffset(word);
        } else {
            VM_WithEnd(&it, f.self, f.other);
            --ctx.withCount;
        }
        break;
    }
    case VM_OP_RET & 0x1F:
        *result = *sp++;
        f.sp = sp;
        return nullptr;
    case VM_OP_EXIT & 0x1F: return nullptr;
    case VM_OP_POPZ & 0x1F:
        RValue_FreeIfRef(sp);
        ++sp;
        break;
    case VM_OP_BREAK & 0x1F:
        switch (VM_Operand16(word)) {
        case VM_BREAK_CHKINDEX: {
            const int32_t index = RValue_AsInt32(sp);
            if (index < 0) Runtime_ReportError("Array index must be positive");
            else if (index >= 32000) Runtime_ReportError("Array index must be < %d", 32000);
            break;
        }
        case VM_BREAK_PUSHAF: { // the array beneath becomes its element at the index on top
        const int32_t index = RValue_AsInt32(sp);
        hvl::Value element;
        if (!IsElementRef(sp[1])) element = hvl::Index(sp[1], index);
        else if (const RValue* cell = ElementCell(sp[1])) element = hvl::Index(*cell, index);
        ReleaseSlots(sp, sp + 2);
        *++sp = element.Detach();
        break;
    }
    case VM_BREAK_PUSHAC: {
        RValue ref;
        SetUndef(&ref);
        OpenElement(sp[1], RValue_AsInt32(sp), &ref);
        ReleaseSlots(sp, sp + 2);
        *++sp = ref;
        break;
    }
    case VM_BREAK_POPAF:
        StoreThroughElement(f, sp[1], RValue_AsInt32(sp), sp[2]);
        ReleaseSlots(sp, sp + 3);
        sp += 3;
        break;
    case VM_BREAK_SETOWNER:
        g_CurrentArrayOwner = RValue_AsInt64(sp);
        RValue_FreeIfRef(sp);
        ++sp;
        break;
    case VM_BREAK_ISSTATICOK:
        --sp;
        sp->flags = 0;
        RValue_InitBool(sp, !hvl::StaticsNeedInit(AsInstance(StaticsOf(f.unit))));
        break;
    case VM_BREAK_SETSTATIC: hvl::StaticsInitDone(AsInstance(StaticsOf(f.unit))); break;
    case VM_BREAK_SAVEAREF: f.savedOwner = g_CurrentArrayOwner; break;
    case VM_BREAK_RESTOREAREF:
        g_CurrentArrayOwner = f.savedOwner;
        f.savedOwner = 0;
        break;
    case VM_BREAK_PUSHREF: {
        uint32_t packed;
        std::memcpy(&packed, data, 4);
        --sp;
        sp->flags = 0;
        RValue_InitRef(sp, packed);
        break;
    }
    case VM_BREAK_ISNULLISH: {
            const uint32_t k = RValue_Kind(sp);
            const bool nullish = k == RV_UNDEFINED || (k == RV_PTR && !sp->ptr);
            --sp;
            sp->flags = 0;
            RValue_InitBool(sp, nullish);
            break;
        }
        default: break; // a breakpoint word: breakpoints live beside the code
        }
        break;
    default: break; // the verifier lets nothing else through
    }
    *next = pc;
    return sp;
}

// Runs one unit: its arguments are `argc` slots at `args` (inside the
// context's stack), its stack starts below `top`. The result (the value
// returned, the value left on top, or undefined) is written to *result,
// which holds nothing on entry.
void RunUnit(Context& ctx, CCode* unit, CInstance* self, CInstance* other, RValue* args, int32_t argc, RValue* top,
             RValue* result)
{
    SetUndef(result);
    if ((!unit->code->verified || unit->code->dispatch.empty()) && !EnsureVerified(unit)) return;
    const VMBuffer* buf = unit->code;
    if (ctx.depth >= VM_MAX_CALL_DEPTH) {
        Runtime_ReportError("Bytecode call depth exceeded %d", VM_MAX_CALL_DEPTH);
        return;
    }
    RValue* locals = top - buf->localsCount;
    if (locals - buf->maxStack < ctx.base) {
        Runtime_ReportError("Bytecode stack exhausted at call depth %d", ctx.depth);
        return;
    }
    for (RValue* v = locals; v < top; ++v) SetUndef(v);
    Frame f{unit, buf, self, other, args, argc, locals, locals, locals, ctx.withCount, ctx.tryCount};
    f.here = buf->start;
    f.below = s_topFrame;
    ScriptStackFrame stackFrame(unit->name ? unit->name : "<bytecode>");
    f.stack = &stackFrame;
    f.caller = ctx.frame;
    ctx.frame = &f;
    ++ctx.depth;
    // Whatever ends the call, every value it holds is released and `with` undone.
    // The builtin variables argument0.. and argument_count read the running call's arguments.
    struct Unwind {
        Frame& f;
        Context& ctx;
        RValue* top;
        RValue* savedArgs;
        int32_t savedCount;
        int64_t savedOwner; // setowner inside the call does not outlive it
        ~Unwind()
        {
            g_CurrentArrayOwner = savedOwner;
            ReleaseSlots(f.sp, top);
            while (ctx.withCount > f.withBase) VM_WithEnd(&ctx.with[--ctx.withCount], f.self, f.other);
            while (ctx.tryCount > f.tryBase) ctx.tries[--ctx.tryCount].pending.reset();
            --ctx.depth;
            ctx.frame = f.caller;
            s_topFrame = f.below;
            VMArguments = savedArgs;
            VMArgumentCount = savedCount;
        }
    } unwind{f, ctx, top, VMArguments, VMArgumentCount, g_CurrentArrayOwner};
    VMArguments = args;
    VMArgumentCount = argc;
    s_topFrame = &f;

    const uint8_t* code = buf->Bytes();
    const uint8_t* const dispatch = buf->dispatch.data();
    const int32_t size = buf->Size();
    int32_t pc = buf->start;
    RValue* sp = f.sp;
    bool debugging = s_debug.Active();
    const bool watched = debugging || s_evalDepth > 0 || s_service;
    // A thrown value goes on at the innermost try of this call, or leaves it.
    for (;;) {
        try {
            while (pc < size) {
                if (watched) {
                    f.sp = sp;
                    f.here = pc;
                    // A long stretch of byte code still services the debugger (never inside a watch).
                    if (s_service && ++s_sinceService > VM_SERVICE_INTERVAL && s_evalDepth == 0) {
                        s_sinceService = 0;
                        s_service();
                        debugging = s_debug.Active(); // breakpoints may have come in
                    }
                    if (debugging) DebugCheck(f, pc);
                    if (s_evalDepth > 0 && (g_bErrorPending || --s_evalStepsLeft < 0)) throw EvalAbort{};
                }
                uint32_t word;
                std::memcpy(&word, code + pc, 4);
                const uint8_t* data = code + pc + 4;
                // The common shapes first: they neither throw nor call out, so
                // the frame's stack top and position need no update (a shape's
                // uncommon case takes the general path below).
                switch (dispatch[pc >> 2]) {
                case kOpPushArg: {
                    const int32_t id = static_cast<int32_t>(LoadWord(data) & VM_REF_ID_MASK);
                    --sp;
                    if (id < f.argc) CopyValue(sp, f.args[id]);
                    else SetUndef(sp);
                    pc += 8;
                    continue;
                }
                case kOpPushLocal:
                    --sp;
                    CopyValue(sp, f.locals[LoadWord(data) & VM_REF_ID_MASK]);
                    pc += 8;
                    continue;
                case kOpPopLocal:
                    RValue_Assign(&f.locals[LoadWord(data) & VM_REF_ID_MASK], sp);
                    RValue_FreeIfRef(sp);
                    ++sp;
                    pc += 8;
                    continue;
                case kOpPushReal: {
                    double d;
                    std::memcpy(&d, data, 8);
                    --sp;
                    sp->flags = 0;
                    RValue_InitReal(sp, d);
                    pc += 12;
                    continue;
                }
                case kOpPushImm:
                    --sp;
                    sp->flags = 0;
                    RValue_InitInt32(sp, VM_Operand16(word));
                    pc += 4;
                    continue;
                case kOpAdd:
                case kOpSub:
                    if (RValue_Kind(&sp[0]) != RV_NUMBER || RValue_Kind(&sp[1]) != RV_NUMBER) break;
                    sp[1].val = VM_Opcode(word) == VM_OP_ADD ? sp[1].val + sp[0].val : sp[1].val - sp[0].val;
                    ++sp;
                    pc += 4;
                    continue;
                case kOpCompare: {
                    if (RValue_Kind(&sp[0]) != RV_NUMBER || RValue_Kind(&sp[1]) != RV_NUMBER) break;
                    // As the kit compares numbers: within the epsilon they are equal.
                    const double d = sp[1].val - sp[0].val;
                    if (d != d) break;
                    const int order = (d < 0 ? -d : d) <= Math_Epsilon ? 0 : d < 0 ? -1 : 1;
                    const bool answer = kCompareAnswer[(word >> 8) & 0xFF][order + 1];
                    ++sp;
                    sp->flags = 0;
                    RValue_InitBool(sp, answer);
                    pc += 4;
                    continue;
                }
                case kOpBranch:
                case kOpBranchTrue:
                case kOpBranchFalse: {
                    // The branch that pumps the messages takes the general path.
                    if (((s_branches + 1) & (VM_BRANCHES_PER_PUMP - 1)) == 0) break;
                    bool jump = true;
                    if (dispatch[pc >> 2] != kOpBranch) {
                        const uint32_t k = RValue_Kind(sp);
                        if (k != RV_NUMBER && k != RV_BOOL) break;
                        jump = (sp->val > 0.5) == (dispatch[pc >> 2] == kOpBranchTrue);
                        ++sp;
                    }
                    ++s_branches;
                    pc = jump ? pc + 4 * VM_BranchOffset(word) : pc + 4;
                    continue;
                }
                case kOpCallScript: {
                    // A bytecode script given all its arguments: straight into its unit.
                    const CScript* script = Script_GetByIndex(static_cast<int32_t>(LoadWord(data)) - FUNCTION_ID_SCRIPT_BASE);
                    const int32_t n = VM_Operand16(word);
                    if (!script || !script->code || !script->code->code || script->code->code->argumentCount > n) break;
                    f.sp = sp;
                    f.here = pc;
                    pc += 8;
                    RValue r;
                    RunUnit(ctx, script->code, f.self, f.other, sp, n, sp, &r);
                    ReleaseSlots(sp, sp + n);
                    sp += n;
                    *--sp = r;
                    continue;
                }
                case kOpReturn:
                    *result = *sp++;
                    f.sp = sp;
                    return;
                default: break;
                }
                f.sp = sp;
                f.here = pc;
                int32_t next;
                sp = GeneralStep(ctx, f, result, word, data, pc, sp, &next);
                if (!sp) return;
                pc = next;
            }
            break;
        } catch (const VVHVLException& e) {
            // Through copies: the loop's pc and stack top stay in registers.
            int32_t resumePc;
            RValue* resumeSp;
            if (!Resume(ctx, f, e, resumePc, resumeSp)) throw;
            pc = resumePc;
            sp = resumeSp;
        }
    }
    f.sp = sp;
    if (ctx.depth > 1) {
        RValue_InitReal(result, 0); // a called function that runs off its end returns 0
    } else if (sp < f.floor) {
        *result = *sp++; // the value left on top is the unit's result
        f.sp = sp;
    }
}

} // namespace

int32_t VM_UpdateFrameLines(const char** name)
{
    *name = nullptr;
    int32_t innermost = -1;
    for (Context* c = s_current; c; c = c->previous)
        for (Frame* f = c->frame; f; f = f->caller) {
            const int32_t line = f->buf->LineAt(f->here);
            if (line >= 0) f->stack->line = line;
            if (!*name) {
                *name = f->unit->name ? f->unit->name : "<bytecode>";
                innermost = line;
            }
        }
    return innermost;
}

void Code_SetBytecode(CCode* unit, VMBuffer* buffer)
{
    if (!unit) {
        delete buffer;
        return;
    }
    if (unit->code != buffer) delete unit->code;
    unit->code = buffer;
}

void VM_ExecCode(CCode* unit, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args)
{
    if (!unit || !unit->code) return;
    if (argc < 0) argc = 0;
    Context ctx;
    ctx.previous = s_current;
    // The outermost run reuses one block; a run nested inside another takes its own.
    RValue* block = nullptr;
    if (!s_current && s_spareBlock) {
        block = s_spareBlock;
        s_spareBlock = nullptr;
    } else {
        block = static_cast<RValue*>(MEM_ALLOC_RAW(sizeof(RValue) * kStackSlots));
    }
    struct Release {
        RValue*& block;
        Context& ctx;
        ~Release()
        {
            s_current = ctx.previous;
            if (!s_current && !s_spareBlock) s_spareBlock = block;
            else MEM_FREE(block);
        }
    } release{block, ctx};
    ctx.base = block;
    s_current = &ctx;
    if (!EnsureVerified(unit)) return;
    const int32_t n = argc > unit->code->argumentCount ? argc : unit->code->argumentCount;
    if (n > kStackSlots / 2) {
        Runtime_ReportError("Bytecode stack exhausted at call depth %d", 0);
        return;
    }
    // The arguments: bit copies of the caller's (the caller keeps ownership), then undefined.
    RValue* top = block + kStackSlots - n;
    if (argc) std::memcpy(static_cast<void*>(top), args, sizeof(RValue) * static_cast<size_t>(argc));
    for (int32_t i = argc; i < n; ++i) SetUndef(&top[i]);
    struct CopyBack {
        RValue* top;
        RValue* args;
        int32_t argc, n;
        ~CopyBack()
        {
            if (argc) std::memcpy(static_cast<void*>(args), top, sizeof(RValue) * static_cast<size_t>(argc));
            ReleaseSlots(top + argc, top + n);
        }
    } copyBack{top, args, argc, n};
    RValue out;
    RunUnit(ctx, unit, self, other, top, n, top, &out);
    RValue_FreeIfRef(result);
    *result = out;
}

bool VM_EvalWatch(CCode* unit, CInstance* self, CInstance* other, RValue* result, int64_t stepLimit)
{
    const int64_t stepsLeft = s_evalStepsLeft;
    if (s_evalDepth == 0) s_evalStepsLeft = stepLimit;
    const bool suppressed = g_bSuppressErrors;
    const bool pending = g_bErrorPending;
    const int32_t rootDepth = GC_RootDepth();
    ScriptStackFrame* const stackHead = *g_ppScriptStackHead;
    const int32_t pendingNew = PendingNewCount;
    g_bSuppressErrors = true;
    g_bErrorPending = false;
    bool ok = true;
    ++s_evalDepth;
    try {
        VM_ExecCode(unit, self, other, result, 0, nullptr);
        if (g_bErrorPending) throw EvalAbort{};
    } catch (const EvalAbort&) {
        ok = false;
        RValue_FreeIfRef(result);
        SetUndef(result);
    } catch (const VVHVLException& e) {
        ok = false;
        RValue_Assign(result, &e.Value());
    }
    --s_evalDepth;
    if (s_evalDepth == 0) s_evalStepsLeft = stepsLeft;
    GC_RestoreRootDepth(rootDepth);
    *g_ppScriptStackHead = stackHead;
    PendingNewCount = pendingNew;
    g_bSuppressErrors = suppressed;
    g_bErrorPending = pending;
    return ok;
}

bool VM_SetBreakpoint(CCode* unit, int32_t offset, CCode* condition)
{
    if (!unit || !unit->code || !EnsureVerified(unit) || s_debug.pointCount >= VM_MAX_BREAKPOINTS) return false;
    // The offset must start an instruction.
    const VMBuffer* b = unit->code;
    int32_t pc = 0;
    while (pc < offset && pc < b->Size()) {
        const uint32_t w = b->Word(pc);
        pc += VM_InstructionLength(w);
    }
    if (pc != offset || pc >= b->Size()) return false;
    VM_ClearBreakpoint(unit, offset);
    s_debug.points[s_debug.pointCount++] = Breakpoint{unit, offset, condition};
    return true;
}

void VM_ClearBreakpoint(CCode* unit, int32_t offset)
{
    for (int32_t i = 0; i < s_debug.pointCount; ++i)
        if (s_debug.points[i].unit == unit && s_debug.points[i].offset == offset) {
            s_debug.points[i] = s_debug.points[--s_debug.pointCount];
            return;
        }
}

void VM_ForgetUnit(CCode* unit)
{
    for (int32_t i = s_debug.pointCount - 1; i >= 0; --i)
        if (s_debug.points[i].unit == unit || s_debug.points[i].condition == unit)
            s_debug.points[i] = s_debug.points[--s_debug.pointCount];
    if (s_debug.lastUnit == unit) s_debug.lastUnit = nullptr;
}

void VM_ClearBreakpoints()
{
    s_debug.pointCount = 0;
    s_debug.step = VMStep::None;
    s_debug.lastUnit = nullptr;
    s_debug.lastLine = -1;
}

void VM_SetStep(VMStep mode)
{
    s_debug.step = mode;
    s_debug.stepDepth = s_debug.pausedDepth;
}

void VM_SetPauseHandler(VMPauseHandler handler, void* user)
{
    s_debug.handler = handler;
    s_debug.user = user;
}

int32_t VM_Frames(VMFrameInfo* out, int32_t max)
{
    int32_t n = 0;
    for (const Frame* f = s_topFrame; f && n < max; f = f->below, ++n)
        out[n] = VMFrameInfo{f->unit, f->here, f->self, f->other, f->args, f->argc, f->locals, f->buf->localsCount};
    return n;
}

void VM_SetServiceHook(VMServiceHook hook)
{
    s_service = hook;
    s_sinceService = 0;
}

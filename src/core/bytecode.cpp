#include "core/bytecode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/variable.h"

VMBuffer::~VMBuffer()
{
    for (RefString* s : m_strings) RefString_Release(s);
}

bool VMBuffer::SetCode(const uint8_t* bytes, size_t size)
{
    m_bytes.clear();
    verified = false;
    dispatch.clear();
    plain.clear();
    operands.clear();
    callSites.clear();
    memberCaches.clear();
    handlers.clear();
    if (size % 4 != 0 || size > static_cast<size_t>(VM_MAX_CODE_BYTES)) return false;
    m_bytes.assign(bytes, bytes + size);
    return true;
}

void VMBuffer::AddString(const char* text) { m_strings.push_back(RefString_New(text ? text : "")); }

void VMBuffer::AddLine(int32_t offset, int32_t line)
{
    m_lines.push_back(offset);
    m_lines.push_back(line);
}

int32_t VMBuffer::LineAt(int32_t offset) const
{
    int32_t line = -1;
    for (size_t i = 0; i + 1 < m_lines.size() && m_lines[i] <= offset; i += 2) line = m_lines[i + 1];
    return line;
}

uint32_t VMBuffer::Word(int32_t offset) const
{
    uint32_t w;
    std::memcpy(&w, m_bytes.data() + offset, 4);
    return w;
}

namespace {

// Outside the interpreter the try builtins do nothing; each passes its own
// form so the four routines stay distinct.
void TryOutside(RValue& result, VMTryForm)
{
    result.flags = 0;
    result.v64 = 0;
    result.kind = RV_UNDEFINED;
}
void F_TryHook(RValue& r, CInstance*, CInstance*, int, RValue*) { TryOutside(r, VMTryForm::Hook); }
void F_TryUnhook(RValue& r, CInstance*, CInstance*, int, RValue*) { TryOutside(r, VMTryForm::Unhook); }
void F_FinishCatch(RValue& r, CInstance*, CInstance*, int, RValue*) { TryOutside(r, VMTryForm::FinishCatch); }
void F_FinishFinally(RValue& r, CInstance*, CInstance*, int, RValue*) { TryOutside(r, VMTryForm::FinishFinally); }

} // namespace

VMTryForm VM_TryFormOf(const BuiltinEntry* entry)
{
    if (!entry) return VMTryForm::None;
    if (entry->routine == F_TryHook) return VMTryForm::Hook;
    if (entry->routine == F_TryUnhook) return VMTryForm::Unhook;
    if (entry->routine == F_FinishCatch) return VMTryForm::FinishCatch;
    if (entry->routine == F_FinishFinally) return VMTryForm::FinishFinally;
    return VMTryForm::None;
}

void VM_RegisterTryHooks()
{
    Code_Function_Add("@@try_hook@@", F_TryHook, 2, true);
    Code_Function_Add("@@try_unhook@@", F_TryUnhook, 0, true);
}

void VM_RegisterTryFinishers()
{
    Code_Function_Add("@@finish_catch@@", F_FinishCatch, 0, true);
    Code_Function_Add("@@finish_finally@@", F_FinishFinally, 0, true);
}

namespace {

// What one instruction does to the value stack and to the flow.
struct Effect {
    int32_t pops = 0;
    int32_t pushes = 0;
    bool falls = true;        // continues with the next instruction
    int32_t target = -1;      // branch target (byte offset), -1 none
    uint8_t refIn = 0;        // popped slots (bit 0: the top) that may be element references
    bool refOut = false;      // the pushed top is an element reference
};

struct Refusal {
    const char* reason = nullptr;
};

bool NamedVariable(int32_t id)
{
    return id >= VARIABLE_ID_BASE && id - VARIABLE_ID_BASE < Code_Variable_NameCount();
}
bool BuiltinVariable(int32_t id) { return id >= 0 && id < VARIABLE_BUILTIN_LIMIT && id < Variable_BuiltIn_Count(); }

// A variable reference with its scope: the reason it is refused, or null.
const char* CheckReference(uint32_t ref, int32_t scope, bool scopeGiven, int32_t localsCount, bool write)
{
    const int32_t id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
    if (!scopeGiven) return (NamedVariable(id) || BuiltinVariable(id)) ? nullptr : "variable id out of range";
    switch (scope) {
    case VM_SCOPE_LOCAL: return id < localsCount ? nullptr : "local slot out of range";
    case VM_SCOPE_ARGUMENT:
    case VM_SCOPE_OUTER_ARGUMENT: return id < 0x10000 ? nullptr : "argument number out of range";
    case VM_SCOPE_UNREADABLE:
        if (write) return "bad scope";
        break;
    // A builtin variable, or a name: a global when flagged as one, else self's.
    case VM_SCOPE_BUILTIN:
        return (BuiltinVariable(id) || NamedVariable(id)) ? nullptr : "builtin variable id out of range";
    case VARIABLE_TARGET_GLOBAL:
    case VM_SCOPE_STATIC: return NamedVariable(id) ? nullptr : "variable id out of range";
    default: break;
    }
    if (scope == VARIABLE_TARGET_SELF || scope == VARIABLE_TARGET_OTHER || scope == VARIABLE_TARGET_ALL ||
        scope == VARIABLE_TARGET_NOONE || scope == VM_SCOPE_LOCAL_OR_SELF || scope == VM_SCOPE_STACKTOP ||
        scope == VM_SCOPE_KEYED || scope == VM_SCOPE_UNREADABLE || scope >= 0)
        return (NamedVariable(id) || BuiltinVariable(id)) ? nullptr : "variable id out of range";
    return "bad scope";
}

// Decodes the variable operand of a push or pop: the values it pops besides.
int32_t ReferencePops(uint32_t word, uint32_t ref, int32_t localsCount, bool write, Refusal& r)
{
    const bool given = (ref & VM_REF_INSTANCE_GIVEN) != 0;
    int32_t scope = VM_Operand16(word);
    if (given && (ref & VM_REF_INSTANCE_RELATIVE)) scope += VARIABLE_ID_BASE;
    if (const char* why = CheckReference(ref, scope, given, localsCount, write)) r.reason = why;
    int32_t pops = (ref & VM_REF_NO_INDEX) ? 0 : 1;
    if (!given) ++pops;
    else if (scope == VM_SCOPE_STACKTOP) ++pops;
    else if (scope == VM_SCOPE_KEYED) pops += 2;
    return pops;
}

// Decodes the instruction at pc (its length already inside the buffer).
Effect Decode(const VMBuffer& b, int32_t pc, uint32_t word, Refusal& r)
{
    Effect e;
    const uint8_t op = VM_Opcode(word);
    const uint32_t t1 = VM_Type1(word);
    uint32_t data = 0;
    if ((op & 0x40) && VM_RunOperandSize(t1) >= 4) data = b.Word(pc + 4);
    switch (op) {
    case VM_OP_PUSH:
        e.pushes = 1;
        if (t1 == VM_TYPE_VARIABLE) e.pops = ReferencePops(word, data, b.localsCount, false, r);
        else if (t1 == VM_TYPE_STRING) {
            if (static_cast<int32_t>(data) < 0 || static_cast<int32_t>(data) >= b.StringCount())
                r.reason = "string index out of range";
        } else if (t1 != VM_TYPE_DOUBLE && t1 != VM_TYPE_FLOAT && t1 != VM_TYPE_INT32 && t1 != VM_TYPE_INT64 &&
                   t1 != VM_TYPE_BOOL && t1 != VM_TYPE_INSTANCE)
            r.reason = "bad type";
        break;
    case VM_OP_PUSH_LOCAL:
    case VM_OP_PUSH_GLOBAL:
    case VM_OP_PUSH_BUILTIN: {
        if (t1 != VM_TYPE_VARIABLE) {
            r.reason = "bad type";
            break;
        }
        // push.b reports an id beyond the builtin variables when it runs.
        if (op == VM_OP_PUSH_BUILTIN) {
            if ((data & VM_REF_ID_MASK) >= static_cast<uint32_t>(VARIABLE_BUILTIN_LIMIT))
                r.reason = "builtin variable id out of range";
        } else if (const char* why = CheckReference(data, VM_FixedScope(op), true, b.localsCount, false)) {
            r.reason = why;
        }
        e.pops = (data & VM_REF_NO_INDEX) ? 0 : 1;
        e.pushes = 1;
        break;
    }
    case VM_OP_PUSH_I: e.pushes = 1; break;
    case VM_OP_POP:
        // .v: the reference on top, the value beneath (none for a delete);
        // .i: the value on top. Any other form is reported when it runs.
        if (t1 == VM_TYPE_VARIABLE || t1 == VM_TYPE_INT32) {
            const bool deletes = t1 == VM_TYPE_VARIABLE && VM_Type2(word) == VM_POP_DELETE;
            e.pops = (deletes ? 0 : 1) + ReferencePops(word, data, b.localsCount, true, r);
        } else if (t1 == VM_TYPE_INSTANCE) {
            r.reason = "unsupported instruction"; // the stack rearrangement of typed slot widths
        }
        break;
    case VM_OP_DUP:
        if (word & VM_DUP_SWAP) { // a rearrangement of the slots it covers
            e.pops = e.pushes = VM_SwapCount(word) + VM_SwapDistance(word);
            break;
        }
        e.pops = (word & 0x7FFF) + 1;
        e.pushes = 2 * e.pops;
        break;
    case VM_OP_CONV: // a pair of types it does not convert is reported when it runs
        e.pops = e.pushes = 1;
        break;
    case VM_OP_MUL: case VM_OP_DIV: case VM_OP_REM: case VM_OP_MOD: case VM_OP_ADD: case VM_OP_SUB:
    case VM_OP_AND: case VM_OP_OR: case VM_OP_XOR: case VM_OP_SHL: case VM_OP_SHR:
        e.pops = 2;
        e.pushes = 1;
        break;
    case VM_OP_SET: {
        const int32_t kind = (word >> 8) & 0xFF;
        if (kind < VM_CMP_LT || kind > VM_CMP_GT) r.reason = "bad comparison";
        e.pops = 2;
        e.pushes = 1;
        break;
    }
    case VM_OP_NEG:
    case VM_OP_NOT: e.pops = e.pushes = 1; break;
    case VM_OP_B:
    case VM_OP_BT:
    case VM_OP_BF:
        e.target = pc + 4 * VM_BranchOffset(word);
        e.falls = op != VM_OP_B;
        e.pops = op == VM_OP_B ? 0 : 1;
        break;
    case VM_OP_CALL:
    case VM_OP_CALLV: {
        const int32_t id = static_cast<int32_t>(data);
        if (t1 == VM_TYPE_VARIABLE) { // the callee value on top, the self value beneath, then the arguments
            e.pops = VM_Operand16(word) + 2;
            if (e.pops < 2) r.reason = "bad argument count";
            e.pushes = 1;
            break;
        }
        if (!VM_CallsById(word)) { // a call of no known type is reported when it runs
            e.pops = VM_Operand16(word);
            if (e.pops < 0) r.reason = "bad argument count";
            e.pushes = 1;
            break;
        }
        // Extension functions are looked up by the extension table, which
        // answers an unknown one softly.
        if (!((id >= 0 && id < FUNCTION_ID_SCRIPT_BASE && id < Code_Function_Count()) ||
                   (id >= FUNCTION_ID_SCRIPT_BASE && id - FUNCTION_ID_SCRIPT_BASE < Script_Count()) ||
                   id > FUNCTION_ID_EXTENSION_BASE || id == VM_SCRIPT_ID_ON_STACK))
            r.reason = "function id out of range";
        e.pops = VM_Operand16(word);
        // The script id on the stack counts among the call's values.
        if (e.pops < (id == VM_SCRIPT_ID_ON_STACK ? 1 : 0)) r.reason = "bad argument count";
        e.pushes = 1;
        break;
    }
    case VM_OP_PUSHENV:
        e.pops = 1; // two for the target beneath (counted by the verifier)
        e.target = pc + 4 * VM_BranchOffset(word);
        break;
    case VM_OP_POPENV:
        if (!VM_PopEnvLeaves(word)) e.target = pc + 4 * VM_BranchOffset(word);
        break;
    case VM_OP_RET:
        e.pops = t1 == VM_TYPE_INSTANCE ? 0 : 1; // ret.e returns undefined
        e.falls = false;
        break;
    case VM_OP_EXIT: e.falls = false; break;
    case VM_OP_POPZ: e.pops = t1 <= VM_TYPE_STRING ? 1 : 0; break; // a type without a value drops nothing
    case VM_OP_BREAK:
        switch (VM_Operand16(word)) {
        case VM_BREAK_POINT: break;
        case VM_BREAK_CHKINDEX: e.pops = e.pushes = 1; break;
        case VM_BREAK_ISNULLISH:
            e.pops = 1;
            e.pushes = 2;
            break;
        case VM_BREAK_PUSHAF:
        case VM_BREAK_PUSHAC:
            e.pops = 2;
            e.pushes = 1;
            e.refIn = 2;
            e.refOut = VM_Operand16(word) == VM_BREAK_PUSHAC;
            break;
        case VM_BREAK_POPAF:
            e.pops = 3;
            e.refIn = 2;
            break;
        case VM_BREAK_SETOWNER: e.pops = 1; break;
        case VM_BREAK_ISSTATICOK: e.pushes = 1; break;
        case VM_BREAK_SETSTATIC:
        case VM_BREAK_SAVEAREF:
        case VM_BREAK_RESTOREAREF: break;
        case VM_BREAK_PUSHREF:
            if (t1 != VM_TYPE_INT32) r.reason = "bad type";
            e.pushes = 1;
            break;
        default: break; // reported when it runs
        }
        break;
    default: r.reason = "bad opcode"; break;
    }
    return e;
}

struct TryHook {
    int32_t call;      // the call of @@try_hook@@
    int32_t catchPush; // the push of its catch offset, right before it
    int32_t catchPc;
    int32_t finallyPc;
};

bool IsTryHook(const VMBuffer& b, int32_t pc, uint32_t word)
{
    if (!VM_CallsById(word)) return false;
    const int32_t id = static_cast<int32_t>(b.Word(pc + 4));
    return id >= 0 && id < FUNCTION_ID_SCRIPT_BASE && VM_TryFormOf(Code_Function_Entry(id)) == VMTryForm::Hook;
}

// The int32 constant an instruction pushes (push.i, push.e, or push of type int32).
bool ConstantInt(const VMBuffer& b, int32_t pc, int32_t& value)
{
    if (pc < 0) return false;
    const uint32_t word = b.Word(pc);
    if (VM_Opcode(word) == VM_OP_PUSH_I || (VM_Opcode(word) == VM_OP_PUSH && VM_Type1(word) == VM_TYPE_INSTANCE)) {
        value = VM_Operand16(word);
        return true;
    }
    if (VM_Opcode(word) != VM_OP_PUSH || VM_Type1(word) != VM_TYPE_INT32) return false;
    value = static_cast<int32_t>(b.Word(pc + 4));
    return true;
}

bool Refuse(char* error, size_t errorSize, const char* reason, int32_t pc)
{
    if (error && errorSize) std::snprintf(error, errorSize, "bytecode: %s at %d", reason, pc);
    return false;
}

} // namespace

bool VM_WithTargetBeneath(const VMBuffer& b, int32_t previousPc, int32_t pc)
{
    const uint32_t word = b.Word(pc);
    int32_t target = 0;
    return VM_Opcode(word) == VM_OP_PUSHENV && !(word & VM_WITH_STRUCT) && ConstantInt(b, previousPc, target) &&
           target == VM_SCOPE_STACKTOP;
}

bool VMBuffer_Verify(VMBuffer* b, char* error, size_t errorSize)
{
    if (b->verified) return true;
    const int32_t size = b->Size();
    if (b->localsCount < 0 || b->localsCount > VM_MAX_LOCALS) return Refuse(error, errorSize, "bad locals count", 0);
    if (b->argumentCount < 0 || b->argumentCount > 0xFFFF) return Refuse(error, errorSize, "bad argument count", 0);
    // Pass 1: instruction boundaries, operand words, per-instruction checks.
    ManagedVector<int32_t> depth(static_cast<size_t>(size / 4) + 1, -2); // -2: not an instruction start
    ManagedVector<int32_t> region(static_cast<size_t>(size / 4) + 1, -1); // innermost `with` body
    ManagedVector<TryHook> hooks;
    ManagedVector<int32_t> beneath; // pushenvs whose target is the value beneath
    int32_t before[2] = {-1, -1}; // the two instructions before this one, nearest first
    for (int32_t pc = 0; pc < size;) {
        const uint32_t word = b->Word(pc);
        const int32_t length = VM_InstructionLength(word);
        if (length > size - pc) return Refuse(error, errorSize, "operand past the end", pc);
        Refusal r;
        const Effect e = Decode(*b, pc, word, r);
        if (r.reason) return Refuse(error, errorSize, r.reason, pc);
        if (e.target >= 0 || VM_Opcode(word) == VM_OP_B || VM_Opcode(word) == VM_OP_BT ||
            VM_Opcode(word) == VM_OP_BF || VM_Opcode(word) == VM_OP_PUSHENV ||
            (VM_Opcode(word) == VM_OP_POPENV && !VM_PopEnvLeaves(word)))
            if (e.target < 0 || e.target >= size) return Refuse(error, errorSize, "branch outside the code", pc);
        if (IsTryHook(*b, pc, word)) {
            TryHook h{pc, before[0], -1, -1};
            if (VM_Operand16(word) != 2 || !ConstantInt(*b, before[0], h.catchPc) ||
                !ConstantInt(*b, before[1], h.finallyPc))
                return Refuse(error, errorSize, "bad try hook", pc);
            for (int32_t target : {h.catchPc, h.finallyPc})
                if (target != -1 && (target < 0 || target >= size || target % 4))
                    return Refuse(error, errorSize, "try handler outside the code", pc);
            hooks.push_back(h);
        }
        if (VM_WithTargetBeneath(*b, before[0], pc)) beneath.push_back(pc);
        before[1] = before[0];
        before[0] = pc;
        depth[pc / 4] = -1;
        pc += length;
    }
    if (b->start < 0 || b->start >= size || b->start % 4 || depth[b->start / 4] != -1)
        return size == 0 && b->start == 0 ? (b->verified = true) : Refuse(error, errorSize, "bad start", b->start);
    // Pass 2: every branch lands on an instruction; `with` bodies pair and nest.
    struct EarlyExit {
        int32_t first;  // the first popenv of the run
        int32_t branch; // the `b` after it
        int32_t levels; // bodies left
    };
    ManagedVector<EarlyExit> exits;
    ManagedVector<uint8_t> exitOf(static_cast<size_t>(size / 4) + 1, 0); // the `b` of an early exit
    int32_t open[VM_MAX_WITH_DEPTH + 1];
    int32_t openEnd[VM_MAX_WITH_DEPTH + 1];
    int32_t nesting = 0;
    ManagedVector<uint8_t> landing(static_cast<size_t>(size / 4) + 1, 0); // entered other than by falling in
    landing[b->start / 4] = 1;
    for (const TryHook& h : hooks)
        for (int32_t target : {h.catchPc, h.finallyPc}) {
            if (target < 0) continue;
            if (depth[target / 4] == -2) return Refuse(error, errorSize, "try handler inside an instruction", h.call);
            landing[target / 4] = 1;
        }
    for (int32_t pc = 0; pc < size;) {
        const uint32_t word = b->Word(pc);
        const uint8_t op = VM_Opcode(word);
        while (nesting > 0 && pc > openEnd[nesting - 1]) --nesting;
        region[pc / 4] = nesting > 0 ? open[nesting - 1] : -1;
        Refusal r;
        const Effect e = Decode(*b, pc, word, r);
        if (e.target >= 0 && depth[e.target / 4] == -2) return Refuse(error, errorSize, "branch inside an instruction", pc);
        if (e.target >= 0) landing[e.target / 4] = 1;
        if (op == VM_OP_PUSHENV) {
            const int32_t end = e.target;
            if (end <= pc || VM_Opcode(b->Word(end)) != VM_OP_POPENV ||
                end + 4 * VM_BranchOffset(b->Word(end)) != pc + 4)
                return Refuse(error, errorSize, "unpaired with", pc);
            if (nesting > 0 && end > openEnd[nesting - 1]) return Refuse(error, errorSize, "crossing with", pc);
            if (nesting == VM_MAX_WITH_DEPTH) return Refuse(error, errorSize, "with nested too deep", pc);
            open[nesting] = pc;
            openEnd[nesting] = end;
            ++nesting;
        } else if (VM_PopEnvLeaves(word)) {
            // Leaving early: more of them, then a `b` out of every body they leave.
            if (nesting == 0) return Refuse(error, errorSize, "unpaired with", pc);
            if (exits.empty() || pc > exits.back().branch) { // not within the run before
                int32_t at = pc, levels = 0;
                while (at < size && VM_PopEnvLeaves(b->Word(at))) {
                    at += 4;
                    ++levels;
                }
                if (at >= size || VM_Opcode(b->Word(at)) != VM_OP_B || levels > nesting)
                    return Refuse(error, errorSize, "bad early with exit", pc);
                exits.push_back({pc, at, levels});
            }
        } else if (op == VM_OP_POPENV && (nesting == 0 || openEnd[nesting - 1] != pc)) {
            return Refuse(error, errorSize, "unpaired with", pc);
        }
        pc += VM_InstructionLength(word);
    }
    // An early exit's run is entered only at its first popenv and its branch
    // goes to the body its last one leaves to.
    for (const EarlyExit& x : exits) {
        for (int32_t at = x.first + 4; at <= x.branch; at += 4)
            if (landing[at / 4]) return Refuse(error, errorSize, "bad early with exit", x.first);
        int32_t r = region[x.first / 4];
        for (int32_t i = 0; i < x.levels; ++i) r = region[r / 4];
        const int32_t target = x.branch + 4 * VM_BranchOffset(b->Word(x.branch));
        if (region[target / 4] != r) return Refuse(error, errorSize, "bad early with exit", x.first);
        exitOf[x.branch / 4] = 1;
    }
    // A hook's offsets are the constants pushed right before it on every path.
    for (const TryHook& h : hooks)
        if (landing[h.catchPush / 4] || landing[h.call / 4]) return Refuse(error, errorSize, "bad try hook", h.call);
    // Pass 3: stack depth along every path, equal where paths meet, and
    // which slots hold element references (bit k: slot k from the bottom).
    int32_t high = 0;
    ManagedVector<int32_t> work;
    ManagedVector<uint64_t> refs(static_cast<size_t>(size / 4) + 1, 0);
    depth[b->start / 4] = 0;
    work.push_back(b->start);
    auto below = [](int32_t d) { return d >= VM_MAX_ELEMENT_DEPTH ? ~uint64_t(0) : (uint64_t(1) << d) - 1; };
    auto reach = [&](int32_t from, int32_t to, int32_t d, uint64_t mask) -> const char* {
        if (to >= size) // running off the end finishes the unit with its top as the result
            return d > 0 && d <= VM_MAX_ELEMENT_DEPTH && (mask >> (d - 1) & 1) ? "element reference as a result" : nullptr;
        if (region[to / 4] != region[from / 4] && VM_Opcode(b->Word(from)) != VM_OP_PUSHENV &&
            VM_Opcode(b->Word(from)) != VM_OP_POPENV && !exitOf[from / 4])
            return "branch across a with";
        int32_t& slot = depth[to / 4];
        if (slot == -1) {
            slot = d;
            refs[to / 4] = mask;
            work.push_back(to);
        } else if (slot != d) {
            return "stack depth differs where paths meet";
        } else if (refs[to / 4] != mask) {
            return "element references differ where paths meet";
        }
        return nullptr;
    };
    while (!work.empty()) {
        const int32_t pc = work.back();
        work.pop_back();
        const uint32_t word = b->Word(pc);
        Refusal r;
        const Effect decoded = Decode(*b, pc, word, r);
        const int32_t d = depth[pc / 4];
        uint64_t mask = refs[pc / 4];
        Effect e = decoded;
        if (VM_Opcode(word) == VM_OP_PUSHENV && std::find(beneath.begin(), beneath.end(), pc) != beneath.end())
            e.pops = 2;
        if (d < e.pops) return Refuse(error, errorSize, "stack underflow", pc);
        const int32_t after = d - e.pops + e.pushes;
        if (d - e.pops + e.pushes > VM_MAX_UNIT_STACK || d + 1 > VM_MAX_UNIT_STACK)
            return Refuse(error, errorSize, "stack overflow", pc);
        if (after > high) high = after;
        // Only the element forms take element references, and only where they expect one.
        for (int32_t i = 0; i < e.pops; ++i) {
            const int32_t at = d - 1 - i;
            if (at < VM_MAX_ELEMENT_DEPTH && (mask >> at & 1) && !(e.refIn >> i & 1))
                return Refuse(error, errorSize, "element reference used as a value", pc);
        }
        // No statement holds an element across a try: the handlers start without any.
        const bool hook = IsTryHook(*b, pc, word);
        if (hook && mask) return Refuse(error, errorSize, "element reference across a try", pc);
        mask &= below(d - e.pops);
        if (e.refOut) {
            if (after > VM_MAX_ELEMENT_DEPTH) return Refuse(error, errorSize, "element reference too deep", pc);
            mask |= uint64_t(1) << (after - 1);
        }
        const int32_t next = pc + VM_InstructionLength(word);
        const char* why = nullptr;
        if (e.falls) why = reach(pc, next, after, mask);
        if (!why && e.target >= 0) why = reach(pc, e.target, after, mask);
        // A try's handlers start with the thrown value at the depth before the hook's arguments.
        if (!why && hook)
            for (const TryHook& h : hooks)
                if (h.call == pc)
                    for (int32_t target : {h.catchPc, h.finallyPc})
                        if (!why && target >= 0) why = reach(pc, target, d - 1, 0);
        if (why) return Refuse(error, errorSize, why, pc);
    }
    b->maxStack = high + 1; // one slot of room for the result of a call that falls off its end
    b->verified = true;
    return true;
}

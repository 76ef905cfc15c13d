// A small assembler of byte-code units for tests and the fuzz target: one
// method per instruction form, labels for branches and `with` pairs, and the
// raw words for building damaged units.
//
//   bcasm::Asm a;
//   auto loop = a.NewLabel();
//   a.PushArg(0).PushD(1).Op(VM_OP_ADD).Ret();
//   std::unique_ptr<CCode> unit = a.Unit(/*locals*/ 0, /*arguments*/ 1);
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/interpreter.h"

namespace bcasm {

inline uint32_t Word(uint8_t op, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t operand = 0)
{
    return (static_cast<uint32_t>(op) << 24) | ((t2 & 0xF) << 20) | ((t1 & 0xF) << 16) | (operand & 0xFFFF);
}

class Asm {
public:
    // ---- pushes ----
    Asm& PushD(double d) { return Emit(Word(VM_OP_PUSH, VM_TYPE_DOUBLE)).Data(&d, 8); }
    Asm& PushI32(int32_t i) { return Emit(Word(VM_OP_PUSH, VM_TYPE_INT32)).Data(&i, 4); }
    Asm& PushL(int64_t i) { return Emit(Word(VM_OP_PUSH, VM_TYPE_INT64)).Data(&i, 8); }
    Asm& PushB(bool b)
    {
        int32_t i = b;
        return Emit(Word(VM_OP_PUSH, VM_TYPE_BOOL)).Data(&i, 4);
    }
    // A text of the unit's string table (one entry per text, in order of first use).
    Asm& PushS(const char* text)
    {
        int32_t i = 0;
        while (i < static_cast<int32_t>(m_strings.size()) && m_strings[i] != text) ++i;
        if (i == static_cast<int32_t>(m_strings.size())) m_strings.emplace_back(text);
        return Emit(Word(VM_OP_PUSH, VM_TYPE_STRING)).Data(&i, 4);
    }
    Asm& PushF(float f) { return Emit(Word(VM_OP_PUSH, VM_TYPE_FLOAT)).Data(&f, 4); }
    Asm& PushE(int16_t i) { return Emit(Word(VM_OP_PUSH, VM_TYPE_INSTANCE, 0, static_cast<uint16_t>(i))); }
    Asm& PushImm(int16_t i) { return Emit(Word(VM_OP_PUSH_I, VM_TYPE_INT32, 0, static_cast<uint16_t>(i))); }
    // A variable of a scope given in the instruction; `indexed`: an int32 index is popped first.
    Asm& PushVar(int16_t scope, int32_t id, bool indexed = false) { return Var(VM_OP_PUSH, scope, id, indexed); }
    // A variable whose instance is an int32 popped from the stack (beneath the index, if any).
    Asm& PushVarOnStack(int32_t id, bool indexed = false) { return VarOnStack(VM_OP_PUSH, id, indexed); }
    Asm& PushLocal(int32_t slot) { return Fixed(VM_OP_PUSH_LOCAL, slot); }
    Asm& PushGlobal(int32_t id) { return Fixed(VM_OP_PUSH_GLOBAL, id); }
    Asm& PushBuiltin(int32_t id) { return Fixed(VM_OP_PUSH_BUILTIN, id); }
    Asm& PushArg(int32_t n) { return PushVar(VM_SCOPE_ARGUMENT, n); }
    // ---- pops ----
    Asm& PopVar(int16_t scope, int32_t id, bool indexed = false) { return Var(VM_OP_POP, scope, id, indexed); }
    Asm& PopVarOnStack(int32_t id, bool indexed = false) { return VarOnStack(VM_OP_POP, id, indexed); }
    Asm& PopLocal(int32_t slot) { return PopVar(VM_SCOPE_LOCAL, slot); }
    // A pop of another form (type 1) or value type (type 2) to a variable of a given scope.
    Asm& PopAs(uint32_t form, uint32_t type, int16_t scope, int32_t id)
    {
        const uint32_t ref = (static_cast<uint32_t>(id) & VM_REF_ID_MASK) | VM_REF_INSTANCE_GIVEN | VM_REF_NO_INDEX;
        return Emit(Word(VM_OP_POP, form, type, static_cast<uint16_t>(scope))).Data(&ref, 4);
    }
    Asm& Popz(uint32_t type = VM_TYPE_VARIABLE) { return Emit(Word(VM_OP_POPZ, type)); }
    // ---- operators (on two variables unless typed: t1 the top, t2 the value beneath) ----
    Asm& Op(uint8_t op, uint32_t t1 = VM_TYPE_VARIABLE, uint32_t t2 = VM_TYPE_VARIABLE) { return Emit(Word(op, t1, t2)); }
    Asm& Set(int32_t kind, uint32_t t1 = VM_TYPE_VARIABLE, uint32_t t2 = VM_TYPE_VARIABLE)
    {
        return Emit(Word(VM_OP_SET, t1, t2, kind << 8));
    }
    Asm& Conv(uint32_t from, uint32_t to) { return Emit(Word(VM_OP_CONV, from, to)); }
    Asm& Dup(int32_t extra = 0) { return Emit(Word(VM_OP_DUP, VM_TYPE_VARIABLE, 0, extra)); }
    // The top `count` slots go beneath the next `distance` slots.
    Asm& DupSwap(int32_t count, int32_t distance, uint32_t type = VM_TYPE_VARIABLE)
    {
        return Emit(Word(VM_OP_DUP, type, 0, VM_DUP_SWAP | (count & 0x7FF) | ((distance & 0xF) << 11)));
    }
    // ---- flow ----
    int NewLabel()
    {
        m_labels.push_back(-1);
        return static_cast<int>(m_labels.size()) - 1;
    }
    Asm& Bind(int label)
    {
        m_labels[label] = Here();
        return *this;
    }
    Asm& B(int label) { return Branch(VM_OP_B, label); }
    Asm& BT(int label) { return Branch(VM_OP_BT, label); }
    Asm& BF(int label) { return Branch(VM_OP_BF, label); }
    Asm& PushEnv(int popenvLabel) { return Branch(VM_OP_PUSHENV, popenvLabel); }
    // `with` over the struct or instance on top.
    Asm& PushEnvStruct(int popenvLabel)
    {
        Branch(VM_OP_PUSHENV, popenvLabel);
        m_bytes[Here() - 2] |= VM_WITH_STRUCT >> 16; // bit 23, kept by the label's fix-up
        return *this;
    }
    Asm& PopEnv(int bodyLabel) { return Branch(VM_OP_POPENV, bodyLabel); }
    // Leaves the innermost `with` early (a `b` out of its body follows).
    Asm& PopEnvLeave() { return Emit(Word(VM_OP_POPENV, 0, 0xF)); }
    Asm& Call(int32_t id, int32_t argc) { return Emit(Word(VM_OP_CALL, VM_TYPE_INT32, 0, argc)).Data(&id, 4); }
    Asm& CallV(int32_t argc) { return Emit(Word(VM_OP_CALLV, VM_TYPE_VARIABLE, 0, argc)); }
    Asm& Ret(uint32_t type = VM_TYPE_VARIABLE) { return Emit(Word(VM_OP_RET, type)); }
    Asm& Exit() { return Emit(Word(VM_OP_EXIT, VM_TYPE_VARIABLE)); }
    Asm& Break(int16_t sub) { return Emit(Word(VM_OP_BREAK, VM_TYPE_INSTANCE, 0, static_cast<uint16_t>(sub))); }
    // A break form with int32 operand data (pushref).
    Asm& Break(int16_t sub, int32_t data)
    {
        return Emit(Word(VM_OP_BREAK, VM_TYPE_INT32, 0, static_cast<uint16_t>(sub))).Data(&data, 4);
    }
    // ---- try blocks (labels of the handlers, or -1 for none) ----
    Asm& Try(int catchLabel, int finallyLabel)
    {
        return Offset(finallyLabel).Offset(catchLabel).Call(TryBuiltin("@@try_hook@@"), 2).Popz();
    }
    // The end of a protected block (every way out of it).
    Asm& EndTry() { return Call(TryBuiltin("@@try_unhook@@"), 0).Popz(); }
    Asm& EndCatch() { return Call(TryBuiltin("@@finish_catch@@"), 0).Popz(); }
    // The end of a finally block: throws on what entered it by an exception, then drops its entry value.
    Asm& EndFinally() { return Call(TryBuiltin("@@finish_finally@@"), 0).Popz().Popz(); }
    // ---- raw ----
    Asm& Raw(uint32_t word) { return Emit(word); }
    Asm& Line(int32_t line)
    {
        m_lines.push_back({Here(), line});
        return *this;
    }
    int32_t Here() const { return static_cast<int32_t>(m_bytes.size()); }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

    // The buffer (labels resolved); verification is left to the runtime.
    VMBuffer* Buffer(int32_t locals = 0, int32_t arguments = 0)
    {
        for (const Fixup& f : m_fixups) {
            if (f.absolute) {
                const int32_t at = m_labels[f.label];
                std::memcpy(&m_bytes[f.at], &at, 4);
                continue;
            }
            uint32_t w;
            std::memcpy(&w, &m_bytes[f.at], 4);
            const int32_t words = (m_labels[f.label] - f.at) / 4;
            w = (w & 0xFF800000u) | (static_cast<uint32_t>(words) & 0x7FFFFF);
            std::memcpy(&m_bytes[f.at], &w, 4);
        }
        m_fixups.clear();
        auto* b = new VMBuffer();
        b->SetCode(m_bytes.data(), m_bytes.size());
        for (const std::string& s : m_strings) b->AddString(s.c_str());
        for (const auto& l : m_lines) b->AddLine(l.first, l.second);
        b->localsCount = locals;
        b->argumentCount = arguments;
        return b;
    }
    std::unique_ptr<CCode> Unit(int32_t locals = 0, int32_t arguments = 0, const char* name = "bc_unit")
    {
        std::unique_ptr<CCode> unit(new CCode(-1, CODE_KIND_SCRIPT));
        unit->name = name;
        Code_SetBytecode(unit.get(), Buffer(locals, arguments));
        return unit;
    }

private:
    struct Fixup {
        int32_t at;
        int label;
        bool absolute = false; // the label's byte offset as a 4-byte operand
    };
    static int32_t TryBuiltin(const char* name)
    {
        int id = -1;
        Code_FunctionIdByName(name, &id);
        return id;
    }
    // A push of a handler's byte offset (-1 without a label).
    Asm& Offset(int label)
    {
        if (label < 0) return PushI32(-1);
        Emit(Word(VM_OP_PUSH, VM_TYPE_INT32));
        m_fixups.push_back({Here(), label, true});
        return Data(&label, 4);
    }
    Asm& Emit(uint32_t word) { return Data(&word, 4); }
    Asm& Data(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
        return *this;
    }
    Asm& Branch(uint8_t op, int label)
    {
        m_fixups.push_back({Here(), label});
        return Emit(Word(op));
    }
    Asm& Var(uint8_t op, int16_t scope, int32_t id, bool indexed)
    {
        uint32_t ref = (static_cast<uint32_t>(id) & VM_REF_ID_MASK) | VM_REF_INSTANCE_GIVEN;
        if (!indexed) ref |= VM_REF_NO_INDEX;
        return Emit(Word(op, VM_TYPE_VARIABLE, VM_TYPE_VARIABLE, static_cast<uint16_t>(scope))).Data(&ref, 4);
    }
    Asm& VarOnStack(uint8_t op, int32_t id, bool indexed)
    {
        uint32_t ref = static_cast<uint32_t>(id) & VM_REF_ID_MASK;
        if (!indexed) ref |= VM_REF_NO_INDEX;
        return Emit(Word(op, VM_TYPE_VARIABLE, VM_TYPE_VARIABLE)).Data(&ref, 4);
    }
    Asm& Fixed(uint8_t op, int32_t id)
    {
        uint32_t ref = (static_cast<uint32_t>(id) & VM_REF_ID_MASK) | VM_REF_NO_INDEX | VM_REF_INSTANCE_GIVEN;
        return Emit(Word(op, VM_TYPE_VARIABLE)).Data(&ref, 4);
    }

    std::vector<uint8_t> m_bytes;
    std::vector<std::string> m_strings;
    std::vector<int32_t> m_labels;
    std::vector<Fixup> m_fixups;
    std::vector<std::pair<int32_t, int32_t>> m_lines;
};

// A counted loop as the compiler lays it out, over locals s (0) and i (1):
//   s = <start>; for (i = 1; i <= argument `bound`; i++) s = s <op> <term>; return s
inline std::unique_ptr<CCode> CountedLoop(const std::function<void(Asm&)>& start, int32_t bound, uint8_t op,
                                          const std::function<void(Asm&)>& term, int32_t arguments, const char* name = "bc_unit")
{
    Asm a;
    const int top = a.NewLabel(), done = a.NewLabel();
    start(a);
    a.PopLocal(0).PushD(1).PopLocal(1);
    a.Bind(top).PushLocal(1).PushArg(bound).Set(VM_CMP_LE).BF(done);
    a.PushLocal(0);
    term(a);
    a.Op(op).PopLocal(0);
    a.PushLocal(1).PushD(1).Op(VM_OP_ADD).PopLocal(1).B(top);
    a.Bind(done).PushLocal(0).Ret();
    return a.Unit(2, arguments, name);
}

} // namespace bcasm

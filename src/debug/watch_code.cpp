/*
 * Reads a compiled expression from a debugger packet, links its names and strings to the runtime,
 * and runs the result against the held call. Reading copies the code, marks where instructions
 * start, then patches variable, function and string references in the order the packet lists them.
 * The first refusal is kept in the output record and turns later patches into no-ops, while the
 * packet is still read to its end. Only code with no refusal and no missing name is built into a
 * unit and verified; evaluation gives a fixed text when there is no unit.
 */
#include "debug/watch_code.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/interpreter.h"
#include "core/variable.h"
#include "debug/debug_link.h"
#include "debug/debug_wire.h"

namespace {

constexpr size_t kMinStringBytes = 5; // a debug string of an empty text

struct Linker {
    std::vector<uint8_t> code;
    std::vector<bool> starts; // per word: an instruction starts there
    LinkedWatch& out;

    void Refuse(const char* why, uint32_t offset)
    {
        // Only the first reason is kept, since later ones may merely follow from it. The text
        // doubles as the refused flag, so it must start empty.
        if (out.refusal[0] == 0) std::snprintf(out.refusal, sizeof out.refusal, "watch: %s at %u", why, offset);
    }
    bool Refused() const { return out.refusal[0] != 0; }

    uint32_t WordAt(uint32_t offset) const
    {
        uint32_t w;
        std::memcpy(&w, code.data() + offset, 4);
        return w;
    }
    void SetWord(uint32_t offset, uint32_t w) { std::memcpy(code.data() + offset, &w, 4); }

    // Walks from instruction to instruction so that an operand word is never taken for an opcode:
    // an 8-byte instruction at 0 followed by another at 8 marks words 0 and 2 but not word 1.
    void IndexInstructions()
    {
        starts.assign(code.size() / 4, false);
        for (size_t pc = 0; pc + 4 <= code.size();) {
            starts[pc / 4] = true;
            pc += static_cast<size_t>(VM_InstructionLength(WordAt(static_cast<uint32_t>(pc))));
        }
    }

    // The instruction at offset starts there and carries a 4-byte operand inside the code.
    bool OperandInstruction(uint32_t offset) const
    {
        // The bounds test must come before the lookup in starts, which has one element per code
        // word.
        if (offset % 4 || offset >= code.size() || !starts[offset / 4]) return false;
        const uint32_t w = WordAt(offset);
        return (w & VM_OPERAND_FOLLOWS) && VM_RunOperandSize(VM_Type1(w)) == 4 && offset + 8 <= code.size();
    }

    void LinkVariable(uint32_t offset, int32_t id)
    {
        if (Refused()) return;
        // An offset that fails the check yields word 0 instead of a read outside the code.
        const uint32_t w = OperandInstruction(offset) ? WordAt(offset) : 0;
        const uint8_t op = VM_Opcode(w);
        const bool variableOp = op == VM_OP_PUSH || op == VM_OP_PUSH_LOCAL || op == VM_OP_PUSH_GLOBAL ||
                                op == VM_OP_PUSH_BUILTIN || op == VM_OP_POP;
        if (!variableOp || VM_Type1(w) != VM_TYPE_VARIABLE) return Refuse("not a variable reference", offset);
        const uint32_t ref = WordAt(offset + 4);
        // Only the id bits change. The reference's other bits stay as sent, and LocalsNamed later
        // reads the instance flags among them.
        SetWord(offset + 4, (ref & ~VM_REF_ID_MASK) | (static_cast<uint32_t>(id) & VM_REF_ID_MASK));
    }

    void LinkFunction(uint32_t offset, int32_t id)
    {
        if (Refused()) return;
        const uint32_t w = OperandInstruction(offset) ? WordAt(offset) : 0;
        if (VM_Opcode(w) != VM_OP_CALL || VM_Type1(w) != VM_TYPE_INT32) return Refuse("not a call", offset);
        // Unlike a variable reference, the whole operand word is replaced by the function's id.
        SetWord(offset + 4, static_cast<uint32_t>(id));
    }

    // The local slots the code names: one past the highest (a local push or
    // pop, or a variable push or pop whose scope is the local one).
    int32_t LocalsNamed() const
    {
        // Must run after the variables are linked, because it reads the patched ids. A highest
        // local id of 3 gives 4, and code that names no local gives 0.
        int32_t count = 0;
        for (uint32_t pc = 0; pc + 4 <= code.size(); pc += 4) {
            if (!starts[pc / 4] || !OperandInstruction(pc)) continue;
            const uint32_t w = WordAt(pc);
            const uint32_t ref = WordAt(pc + 4);
            const uint8_t op = VM_Opcode(w);
            const bool given = (ref & VM_REF_INSTANCE_GIVEN) && !(ref & VM_REF_INSTANCE_RELATIVE);
            const bool local = op == VM_OP_PUSH_LOCAL ||
                               ((op == VM_OP_PUSH || op == VM_OP_POP) && given && VM_Operand16(w) == VM_SCOPE_LOCAL);
            const auto id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
            if (local && id >= count) count = id + 1;
        }
        return count;
    }

    // Takes the offset of the operand, not of the instruction as the other two link methods do, so
    // the instruction is 4 bytes earlier. Offsets below 4 are refused first because the unsigned
    // subtraction would wrap. The operand keeps its index into the packet's string list; only the
    // instruction word is rewritten.
    void LinkString(uint32_t operandOffset, uint32_t stringCount)
    {
        if (Refused()) return;
        if (operandOffset < 4) return Refuse("not a string push", operandOffset);
        const uint32_t at = operandOffset - 4;
        const uint32_t w = OperandInstruction(at) ? WordAt(at) : 0;
        const uint32_t type = VM_Type1(w);
        if (VM_Opcode(w) != VM_OP_PUSH || (type != VM_TYPE_STRING && type != 7))
            return Refuse("not a string push", operandOffset);
        if (WordAt(operandOffset) >= stringCount) return Refuse("string index out of range", operandOffset);
        // The debugger's string table becomes the unit's own: a plain string push.
        SetWord(at, (static_cast<uint32_t>(VM_OP_PUSH) << 24) | VM_OPERAND_FOLLOWS | (VM_TYPE_STRING << 16));
    }
};

} // namespace

bool WatchCode_Read(DebugReader& r, LinkedWatch& out)
{
    out = LinkedWatch{};
    std::string_view expression;
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (!r.String(expression) || !r.U32(length) || !r.Bytes(length, bytes)) return false;
    // The linker patches its own copy, so the packet's bytes stay as received.
    Linker l{std::vector<uint8_t>(bytes, bytes + length), {}, out};
    // A refusal here leaves starts empty. That is harmless to the link methods, which return on a
    // refusal before they look at it.
    if (length % 4 != 0 || length > static_cast<uint32_t>(VM_MAX_CODE_BYTES)) l.Refuse("code is not whole words", length);
    else l.IndexInstructions();

    uint32_t groups = 0;
    // The second argument is the least a group can take: 5 bytes for an empty name and 4 for its
    // reference count. Each variable reference below takes 8, a scope kind and an offset.
    if (!r.Count(groups, kMinStringBytes + 4)) return false;
    for (uint32_t g = 0; g < groups; ++g) {
        std::string_view name;
        uint32_t k = 0;
        if (!r.String(name) || !r.Count(k, 8)) return false;
        const std::string text(name);
        for (uint32_t i = 0; i < k; ++i) {
            uint32_t scopeKind = 0, offset = 0;
            if (!r.U32(scopeKind) || !r.U32(offset)) return false;
            // Looked up for each reference, because the scope kind can differ within one name's
            // group.
            const int32_t id = Code_Variable_FindKind(text.c_str(), static_cast<int32_t>(scopeKind));
            // An unknown name is not a refusal: it sets its own flag and reading goes on, so the
            // rest of the packet is still consumed.
            if (id < 0) out.nameMissing = true;
            else l.LinkVariable(offset, id);
        }
    }
    if (!r.Count(groups, kMinStringBytes + 4)) return false;
    for (uint32_t g = 0; g < groups; ++g) {
        std::string_view name;
        uint32_t k = 0;
        if (!r.String(name) || !r.Count(k, 4)) return false;
        int id = -1;
        // A function's id depends on the name alone, so one lookup serves the whole group.
        const bool found = Code_FunctionIdByName(std::string(name).c_str(), &id);
        for (uint32_t i = 0; i < k; ++i) {
            uint32_t offset = 0;
            if (!r.U32(offset)) return false;
            if (!found) out.nameMissing = true;
            else l.LinkFunction(offset, id);
        }
    }
    uint32_t stringCount = 0;
    if (!r.Count(stringCount, kMinStringBytes)) return false;
    std::vector<std::string> strings;
    strings.reserve(stringCount);
    for (uint32_t i = 0; i < stringCount; ++i) {
        std::string_view s;
        if (!r.String(s)) return false;
        strings.emplace_back(s);
    }
    uint32_t refs = 0;
    if (!r.Count(refs, 4)) return false;
    for (uint32_t i = 0; i < refs; ++i) {
        uint32_t offset = 0;
        if (!r.U32(offset)) return false;
        if (offset % 4 != 0) l.Refuse("not a string push", offset);
        else l.LinkString(offset, stringCount);
    }
    // Still true, because the packet was well formed; the null unit tells the caller that there is
    // nothing to run.
    if (l.Refused() || out.nameMissing) return true;

    auto unit = std::make_unique<CCode>(-1, CODE_KIND_SCRIPT);
    auto owned = std::make_unique<VMBuffer>();
    // Taken before release() empties the owner, as the code, locals count and strings are filled
    // in through it.
    VMBuffer* buffer = owned.get();
    Code_SetBytecode(unit.get(), owned.release());
    unit->name = "watch";
    buffer->SetCode(l.code.data(), l.code.size());
    // Room for every local slot it names (the verifier refuses more than it allows).
    buffer->localsCount = l.LocalsNamed();
    // Added in packet order, since the linked pushes still carry the packet's string indices.
    for (const std::string& s : strings) buffer->AddString(s.c_str());
    // The verifier writes its reason into the same refusal text. On failure the local unit is
    // dropped and out.unit stays null.
    if (!VMBuffer_Verify(buffer, out.refusal, sizeof out.refusal)) return true;
    out.unit = std::move(unit);
    return true;
}

void Debug_EvaluateWatch(const LinkedWatch& watch, RValue* result)
{
    result->flags = 0;
    RValue_InitUnset(result);
    CInstance* const blank = Debug_BlankInstance();
    bool ok = watch.unit != nullptr;
    if (ok) {
        CInstance* self = blank;
        CInstance* other = blank;
        VMWatchLocals locals;
        VMFrameInfo held;
        // Asks for a single frame. Without one, both instances stay blank and locals keeps its
        // default value.
        if (VM_Frames(&held, 1) == 1) {
            self = held.self;
            other = held.other;
            locals = VMWatchLocals{held.locals, held.localsCount};
        }
        ok = VM_EvalWatch(watch.unit.get(), self, other, result, kWatchInstructionBudget, locals);
    }
    if (!ok) RValue_SetString(result, "Unable to evaluate");
}

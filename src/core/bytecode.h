// Byte code of a code unit: the instruction word, the buffer a unit may carry
// and the verifier that every buffer passes once before it may run.
//
// Byte code comes from outside (the debugger link), so nothing of it is
// trusted: VMBuffer_Verify decodes every instruction and refuses a buffer
// whose opcodes, type codes, operand words, branch targets, ids or indices
// are out of range, or whose value stack could underflow or grow beyond
// VM_MAX_UNIT_STACK slots. The interpreter runs only verified buffers and
// then checks nothing the verifier proved.
//
// Instruction word (32 bits, little-endian):
//   bits 24-31 opcode byte (bit 30: operand data follows, sized by type code 1)
//   bits 20-23 type code 2, bits 16-19 type code 1
//   bits 0-15  16-bit operand (immediate, scope, argument count, comparison
//              kind in bits 8-15, break subcode)
//   bits 0-22  signed branch offset in words from the branch itself (b, bt,
//              bf, pushenv, popenv)
// The value stack holds one RValue per slot whatever the type code says; the
// type codes choose what a push makes and what a conv converts to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/managed_vector.h"
#include "core/memory.h"

struct RefString;
class CCode;
struct RValue;
class VVObjectBase;

// Type codes.
constexpr uint32_t VM_TYPE_DOUBLE = 0;
constexpr uint32_t VM_TYPE_FLOAT = 1;
constexpr uint32_t VM_TYPE_INT32 = 2;
constexpr uint32_t VM_TYPE_INT64 = 3;
constexpr uint32_t VM_TYPE_BOOL = 4;
constexpr uint32_t VM_TYPE_VARIABLE = 5;
constexpr uint32_t VM_TYPE_STRING = 6;
constexpr uint32_t VM_TYPE_INSTANCE = 15;

// Opcode bytes.
constexpr uint8_t VM_OP_PUSH = 0xC0;
constexpr uint8_t VM_OP_PUSH_LOCAL = 0xC1;
constexpr uint8_t VM_OP_PUSH_GLOBAL = 0xC2;
constexpr uint8_t VM_OP_PUSH_BUILTIN = 0xC3;
constexpr uint8_t VM_OP_PUSH_I = 0x84;
constexpr uint8_t VM_OP_POP = 0x45;
constexpr uint8_t VM_OP_DUP = 0x86;
constexpr uint8_t VM_OP_CONV = 0x07;
constexpr uint8_t VM_OP_MUL = 0x08;
constexpr uint8_t VM_OP_DIV = 0x09;
constexpr uint8_t VM_OP_REM = 0x0A;
constexpr uint8_t VM_OP_MOD = 0x0B;
constexpr uint8_t VM_OP_ADD = 0x0C;
constexpr uint8_t VM_OP_SUB = 0x0D;
constexpr uint8_t VM_OP_AND = 0x0E;
constexpr uint8_t VM_OP_OR = 0x0F;
constexpr uint8_t VM_OP_XOR = 0x10;
constexpr uint8_t VM_OP_NEG = 0x11;
constexpr uint8_t VM_OP_NOT = 0x12;
constexpr uint8_t VM_OP_SHL = 0x13;
constexpr uint8_t VM_OP_SHR = 0x14;
constexpr uint8_t VM_OP_SET = 0x15;
constexpr uint8_t VM_OP_B = 0xB6;
constexpr uint8_t VM_OP_BT = 0xB7;
constexpr uint8_t VM_OP_BF = 0xB8;
constexpr uint8_t VM_OP_CALLV = 0x99; // callee value on top, self beneath, then the arguments
constexpr uint8_t VM_OP_CALL = 0xD9;  // function id in the operand data
constexpr uint8_t VM_OP_PUSHENV = 0xBA;
constexpr uint8_t VM_OP_POPENV = 0xBB;
constexpr uint8_t VM_OP_RET = 0x9C;
constexpr uint8_t VM_OP_EXIT = 0x9D;
constexpr uint8_t VM_OP_POPZ = 0x9E;
constexpr uint8_t VM_OP_BREAK = 0xFF;

constexpr uint32_t VM_OPERAND_FOLLOWS = 0x40000000u;

// A call names its function by id (int32 operand data) or, typed .v, calls
// the value on top; any other call is an error when it runs.
inline bool VM_CallsById(uint32_t word)
{
    return (word >> 24) == VM_OP_CALL && ((word >> 16) & 0xF) == VM_TYPE_INT32;
}

// A call of this script id takes the real one from the top of the stack
// (a number or a script reference), above the call's other arguments.
constexpr int32_t VM_SCRIPT_ID_ON_STACK = 499999;

// dup with bit 15 set swaps: the top (bits 0-10) slots move beneath the next
// (bits 11-14) slots; only for type .i and .v.
constexpr uint32_t VM_DUP_SWAP = 0x8000;
inline int32_t VM_SwapCount(uint32_t word) { return static_cast<int32_t>(word & 0x7FF); }
inline int32_t VM_SwapDistance(uint32_t word) { return static_cast<int32_t>((word >> 11) & 0xF); }

// `with`. pushenv with bit 23 set takes the struct or instance on top as its
// target; otherwise an int32 target is popped, and a constant -9 pushed right
// before it names the value beneath as the target (the verifier counts two
// values popped there). popenv with 0xF0 in bits 16-23 leaves the innermost
// `with` early: a run of them is followed by a `b` out of the bodies they leave.
constexpr uint32_t VM_WITH_STRUCT = 1u << 23;
inline bool VM_PopEnvLeaves(uint32_t word) { return (word >> 24) == VM_OP_POPENV && ((word >> 16) & 0xFF) == 0xF0; }
class VMBuffer;
// Whether the pushenv at pc (previousPc: the instruction before it, -1 none) takes the value beneath.
bool VM_WithTargetBeneath(const VMBuffer& b, int32_t previousPc, int32_t pc);

// Comparison kinds of `set` (bits 8-15).
constexpr int32_t VM_CMP_LT = 1, VM_CMP_LE = 2, VM_CMP_EQ = 3, VM_CMP_NE = 4, VM_CMP_GE = 5, VM_CMP_GT = 6;

// Break subcodes (the 16-bit operand of a 0xFF word, signed).
constexpr int32_t VM_BREAK_POINT = 0;
constexpr int32_t VM_BREAK_CHKINDEX = -1;
constexpr int32_t VM_BREAK_PUSHAF = -2;      // array (or element reference), index -> element
constexpr int32_t VM_BREAK_POPAF = -3;       // value, element reference, index -> stores value[index]
constexpr int32_t VM_BREAK_PUSHAC = -4;      // array (or element reference), index -> element reference
constexpr int32_t VM_BREAK_SETOWNER = -5;    // pops the array owner token
constexpr int32_t VM_BREAK_ISSTATICOK = -6;  // pushes whether the unit's statics are set up
constexpr int32_t VM_BREAK_SETSTATIC = -7;   // marks them set up
constexpr int32_t VM_BREAK_SAVEAREF = -8;    // saves the array owner token (per call)
constexpr int32_t VM_BREAK_RESTOREAREF = -9; // restores it
constexpr int32_t VM_BREAK_ISNULLISH = -10;
constexpr int32_t VM_BREAK_PUSHREF = -11;    // int32 operand data: a packed asset id

// Element references (what pushac leaves): the array record and the index in
// it, never the element's address, since growing the array moves its items.
// The element is looked up again at each use. The value kind is the
// interpreter's own: the verifier proves that only pushaf, pushac and popaf
// take it from the stack, so it never reaches a variable, a call or a result.
// Records live as long as their collected holder and no collection runs while
// byte code holds stack values (every bytecode call is a script-stack frame).
constexpr uint32_t VM_KIND_ELEMENT = 0x00FFFFF0; // payload: ArrayRecord*, flags: the index
constexpr int32_t VM_MAX_ELEMENT_DEPTH = 64;     // an element reference lies among the lowest 64 slots

// Try blocks. Byte code protects a block by calling internal builtins; the
// interpreter runs these calls itself (called from anywhere else they do
// nothing):
//   push.i finally; push.i catch; call @@try_hook@@ 2; popz
//       (byte offsets inside the unit, -1 for none; both constant pushes right
//       before the call, which no branch enters between them)
//   <block>; call @@try_unhook@@ 0; popz          (every way out of the block)
// A value thrown inside the block unwinds the block's stack and `with`
// records and is pushed at the depth the hook was called from (before its
// two arguments); execution goes on at the catch offset, or at the finally
// offset when there is none. While a catch block runs, the finally of its
// try stays hooked, so a catch block that has a finally ends with
// @@try_unhook@@ too. A finally block is entered with one value on top (the
// thrown value, or what the normal path pushed) and keeps it there until its
//   call @@finish_finally@@ 0; popz
// which throws again what entered the finally block by an exception.
// @@finish_catch@@ is accepted and does nothing. Try records are kept per
// call; the verifier proves the offsets and the depth at the handlers.
enum class VMTryForm { None, Hook, Unhook, FinishCatch, FinishFinally };
struct BuiltinEntry;
VMTryForm VM_TryFormOf(const BuiltinEntry* entry);
// Add the try builtins: "@@try_hook@@" and "@@try_unhook@@", then
// "@@finish_catch@@" and "@@finish_finally@@" (the script object layer's
// registration calls them at their places in its order).
void VM_RegisterTryHooks();
void VM_RegisterTryFinishers();
constexpr int32_t VM_MAX_TRY_RECORDS = 64; // open try blocks in one run

// The second type of a `pop.v` that deletes the variable (no value is popped).
constexpr uint32_t VM_POP_DELETE = 8;

// Variable reference word (operand data of a variable push or pop).
constexpr uint32_t VM_REF_ID_MASK = 0x07FFFFFF;
constexpr uint32_t VM_REF_ARRAY = 1u << 28;          // read as (a local: made into) an array
constexpr uint32_t VM_REF_INSTANCE_GIVEN = 1u << 29; // clear: an int32 instance is popped
constexpr uint32_t VM_REF_INSTANCE_RELATIVE = 1u << 30;
constexpr uint32_t VM_REF_NO_INDEX = 1u << 31; // clear: an int32 array index is popped

// Scopes beyond the variable targets of variable.h (-1 .. -5).
constexpr int32_t VM_SCOPE_GLOBAL = -5;     // VARIABLE_TARGET_GLOBAL
// A builtin variable (for self); a variable name: the global when the
// global-variable flags mark it, else self's variable.
constexpr int32_t VM_SCOPE_BUILTIN = -6;
constexpr int32_t VM_SCOPE_LOCAL = -7;      // id = local slot number
// A named local, else self's variable: locals here are numbered slots, which
// no variable id names, so it reads and writes self's variables.
constexpr int32_t VM_SCOPE_LOCAL_OR_SELF = -8;
constexpr int32_t VM_SCOPE_STACKTOP = -9;   // the struct or instance is the value beneath
// A container and a key beneath (the key nearer the top): an array read at
// the key as an index, else the member the key's text names on the struct or
// instance the container is (as the stack-top scope). The id is unused.
constexpr int32_t VM_SCOPE_KEYED = -10;
// An argument of a call further out: id bits 0-7 the argument number, bits
// 8-15 how many calls up the caller chain of this run (0: the running one).
constexpr int32_t VM_SCOPE_OUTER_ARGUMENT = -13;
constexpr int32_t VM_SCOPE_UNREADABLE = -14; // a read always reports; never written
constexpr int32_t VM_SCOPE_ARGUMENT = -15;  // id = argument number
constexpr int32_t VM_SCOPE_STATIC = -16;

// The scope of push.l, push.g and push.b.
inline int32_t VM_FixedScope(uint8_t op)
{
    return op == VM_OP_PUSH_LOCAL ? VM_SCOPE_LOCAL : op == VM_OP_PUSH_GLOBAL ? VM_SCOPE_GLOBAL : VM_SCOPE_BUILTIN;
}

// The longest string an operator makes (concatenation, repetition): byte
// code from outside must not make the runtime allocate without bound.
constexpr uint64_t VM_MAX_STRING_BYTES = uint64_t(1) << 26;

// Limits the verifier enforces.
constexpr int32_t VM_MAX_UNIT_STACK = 256;  // value-stack slots one unit may use
constexpr int32_t VM_MAX_LOCALS = 1024;
constexpr int32_t VM_MAX_WITH_DEPTH = 8;    // nested `with` blocks in one unit
constexpr int32_t VM_MAX_CODE_BYTES = 1 << 24;

inline uint8_t VM_Opcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
inline uint32_t VM_Type1(uint32_t word) { return (word >> 16) & 0xF; }
inline uint32_t VM_Type2(uint32_t word) { return (word >> 20) & 0xF; }
inline int32_t VM_Operand16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
inline int32_t VM_BranchOffset(uint32_t word) { return static_cast<int32_t>(word << 9) >> 9; }
// Operand bytes that follow a word whose bit 30 is set, by type code 1, as
// the data-file loader and the code listing count them: type 7 (watch code
// only) counts none there.
inline uint32_t VM_OperandSize(uint32_t type)
{
    static constexpr uint8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return kSizes[type & 0xF];
}
// Operand bytes as the interpreter runs them: a type-7 operand has 4.
inline uint32_t VM_RunOperandSize(uint32_t type) { return (type & 0xF) == 7 ? 4 : VM_OperandSize(type); }
// Bytes of the instruction that starts with this word, as the interpreter runs it.
inline int32_t VM_InstructionLength(uint32_t word)
{
    return 4 + ((word & 0x40000000u) ? static_cast<int32_t>(VM_RunOperandSize((word >> 16) & 0xF)) : 0);
}
// The handler index of an opcode byte (its low five bits): unique among the
// opcodes the verifier lets through but for call and callv (both 25).
inline uint32_t VM_HandlerIndex(uint8_t op) { return op & 0x1Fu; }

// The byte code of one unit: instruction words, its string table and line
// table, and what the verifier found.
class VMBuffer {
public:
    HV_MEMORY_MANAGED;
    VMBuffer() = default;
    ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Copies the words; answers false (and keeps nothing) when the size is not
    // a whole number of words or is too large.
    bool SetCode(const uint8_t* bytes, size_t size);
    // Appends a string of the unit's string table (pushed by `push.s`).
    void AddString(const char* text);
    // Source line of the instructions from byte offset `offset` on.
    void AddLine(int32_t offset, int32_t line);
    // The line of the instruction at offset (-1 without a line table).
    int32_t LineAt(int32_t offset) const;

    uint32_t Word(int32_t offset) const;
    const uint8_t* Bytes() const { return m_bytes.data(); }
    int32_t Size() const { return static_cast<int32_t>(m_bytes.size()); }
    int32_t StringCount() const { return static_cast<int32_t>(m_strings.size()); }
    RefString* StringAt(int32_t i) const { return m_strings[i]; }

    int32_t localsCount = 0;
    int32_t argumentCount = 0;
    int32_t start = 0; // byte offset where execution starts
    // Set by VMBuffer_Verify.
    bool verified = false;
    int32_t maxStack = 0;
    // The interpreter's handler choice for the instruction at each word,
    // made once the buffer is verified (empty before): `dispatch` may run a
    // short straight run of instructions starting there as one step, `plain`
    // runs the instruction alone (watched and debugged runs, and the way
    // back when a run's fast case does not hold). `operands` holds what the
    // runs' handlers decoded once.
    ManagedVector<uint8_t> dispatch;
    ManagedVector<uint8_t> plain;
    struct Operands {
        int32_t a = 0, b = 0, c = 0, e = 0;
        int32_t next = 0; // the offset after the run
        int32_t pad = 0;
        double d = 0;
    };
    ManagedVector<Operands> operands;
    // What a call or callv (whose operands' `a` numbers its site) last found
    // its callee to be, and the interpreter's epoch it found it in; with
    // what the call reads of the callee's buffer, in 64 bytes.
    struct CallSite {
        uint64_t epoch = 0;
        uint64_t key = 0; // a callv's callee slot (an id or script reference): its payload
        CCode* callee = nullptr;
        const VMBuffer* buf = nullptr;
        const void* const* handlers = nullptr; // null until the callee's first run made them
        const void* entry = nullptr;           // then the handler of its first instruction
        uint32_t keyKind = 0;      // and its kind (~0 for a callee not kept)
        int32_t localsCount = 0;
        int32_t need = 0;          // slots below the call's top: its locals and deepest stack
        int32_t start = 0;
    };
    static_assert(sizeof(CallSite) == 64);
    mutable ManagedVector<CallSite> callSites; // a cache: kept up by the running code
    // The interpreter's member read caches, one per member-reading
    // instruction (its index in Operands::pad of the word that reads): the
    // object and cell of its last plain read and the member layout count
    // then (g_MemberLayoutCount); a cache is taken only while both match.
    struct MemberCache {
        const VVObjectBase* object = nullptr;
        const RValue* cell = nullptr;
        uint64_t count = 0;
    };
    mutable ManagedVector<MemberCache> memberCaches; // written by reads of a const buffer
    ManagedVector<const void*> handlers; // the loop's handler addresses by word (and for watched runs), made on the first run

private:
    friend bool VMBuffer_Verify(VMBuffer* buffer, char* error, size_t errorSize);
    ManagedVector<uint8_t> m_bytes;
    ManagedVector<RefString*> m_strings;
    ManagedVector<int32_t> m_lines; // offset, line pairs in offset order
};

// Checks a buffer once (a verified buffer answers true at once). On refusal
// answers false with the reason in `error` ("bytecode: <reason> at <offset>").
bool VMBuffer_Verify(VMBuffer* buffer, char* error, size_t errorSize);

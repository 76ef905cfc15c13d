// The interpreter's loop: the dispatch bytes and runs chosen once a unit is
// verified, the general step that runs every instruction out of line, and
// RunLoop, the threaded loop whose handlers run the common shapes, the runs
// and the calls of bytecode scripts in place.
//
// Sections:
// - slots and words as the loop writes and reads them
// - dispatch bytes: each instruction's own handler (DispatchOf)
// - runs of instructions taken as one step (RunAt, EnsureVerified)
// - the general step (GeneralStep)
// - the loop's member reads, sources and call sites
// - the loop (RunLoop)
#include "core/interpreter_internal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/compiled.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/error_object.h"
#include "core/method.h"
#include "core/object.h"
#include "core/operators.h"
#include "core/script_table.h"
#include "platform/clock.h"

namespace {

// ---- slots and words as the loop writes and reads them -----------------------------------------

// Branches run so far: every VM_BRANCHES_PER_PUMP-th pumps the window messages.
uint32_t s_branches = 0;

inline void CountBranch()
{
    if ((++s_branches & (VM_BRANCHES_PER_PUMP - 1)) == 0) Timing_PumpMessages();
}

// The instructions run since the debugger link was last serviced from byte code.
int32_t s_sinceService = 0;

void RefuseUnit(const char* text) { Runtime_ReportErrorText(text); }

// The loop writes a slot whole, in one 16-byte store: a later copy of the
// slot (one 16-byte load) is then forwarded from that store, where after a
// store of the payload alone it would wait for the store to reach the cache.
inline __attribute__((always_inline)) void PutSlot(RValue* slot, uint64_t payload, uint64_t flagsAndKind)
{
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot),
                     _mm_set_epi64x(static_cast<int64_t>(flagsAndKind), static_cast<int64_t>(payload)));
#else
    std::memcpy(&slot->v64, &payload, 8);
    std::memcpy(&slot->flags, &flagsAndKind, 8);
#endif
}
constexpr uint64_t KindWord(uint32_t kind, uint32_t flags = 0) { return static_cast<uint64_t>(kind) << 32 | flags; }
// The flags and kind of a slot as one word.
inline __attribute__((always_inline)) uint64_t KindWordOf(const RValue& v)
{
    uint64_t w;
    std::memcpy(&w, &v.flags, 8);
    return w;
}
inline __attribute__((always_inline)) uint64_t Bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}
// A number result in place of a number slot, its flags and kind kept.
inline __attribute__((always_inline)) void PutNumber(RValue* slot, const RValue& like, double d)
{
    PutSlot(slot, Bits(d), KindWordOf(like));
}

uint32_t LoadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The same answers as bits: bit 0 less, bit 1 equal, bit 2 greater.
constexpr uint8_t CompareMask(int32_t kind)
{
    return static_cast<uint8_t>((kCompareAnswer[kind][0] ? 1 : 0) | (kCompareAnswer[kind][1] ? 2 : 0) |
                                (kCompareAnswer[kind][2] ? 4 : 0));
}
constexpr uint8_t kCompareMask[7] = {CompareMask(0), CompareMask(1), CompareMask(2), CompareMask(3),
                                     CompareMask(4), CompareMask(5), CompareMask(6)};

// The bit of a compare mask that the difference d (not NaN) of two numbers
// selects, as the kit compares numbers (within the epsilon they are equal);
// without branches, whose outcome the loop could not predict.
inline __attribute__((always_inline)) uint32_t OrderBit(double d)
{
    const double e = Math_Epsilon;
    return 1u + static_cast<uint32_t>(d > e) - static_cast<uint32_t>(d < -e);
}

// ---- dispatch bytes ----------------------------------------------------------------------------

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
    kOpMul,
    kOpCompare,   // of two numbers
    kOpBranch,
    kOpBranchTrue,  // on a number or bool
    kOpBranchFalse,
    kOpCallScript, // of a bytecode script given all its arguments
    kOpCallValue,  // callv (a method over a bytecode script: straight into its unit)
    kOpReturn,
    kOpPushMember,     // push.v of a whole member of the struct on top (o.x)
    kOpPushSelfMember, // push.v of a whole member of self
    kOpWithBeneath, // a pushenv whose target is the value beneath (general path)
    // Runs of instructions taken as one step (dispatch only; `plain` keeps
    // the first instruction's own handler for when the run's case fails).
    kOpPushArgMember, // push.v argument; push.v its member
    kOpArithReal,     // push a local or argument; push.d; add, sub or mul
    // push.v local; push a source; add or sub; pop.v.v the same local, by the source:
    kOpAccumulateCell,   // a local or argument
    kOpAccumulateReal,   // push.d
    kOpAccumulateMember, // an argument's member
    // push a source; push a source; set; bt or bf, by the sources:
    kOpCompareBranch,     // locals or arguments
    kOpCompareBranchReal, // a local or argument and a push.d (either first)
    // An accumulation of a number into a local followed by a b back to a
    // compare run (a counted loop's step and test), the b taken here.
    kOpLoopStep,
    // The same when the test compares the stepped local (first) with a
    // local, an argument or a number: the test is made on the number just
    // stepped, by the bound's kind.
    kOpLoopStepLocal,
    kOpLoopStepArg,
    kOpLoopStepReal,
    // Returns and stores of a value made just before:
    kOpReturnSource, // push a local, argument or number; ret
    kOpArithReturn,  // add, sub or mul; ret
    kOpArithStore,   // add, sub or mul; pop.v.v a local
    kOpEnd,           // the end of the code
    kOpCount
};

// a + b, a - b or a * b by the handler byte of the operator.
inline __attribute__((always_inline)) double Arithmetic(int32_t op, double a, double b)
{
    return op == kOpAdd ? a + b : op == kOpSub ? a - b : a * b;
}

// An accumulating run's new value: a local plus or minus its operand (the
// run was made only for an add or a subtract).
inline __attribute__((always_inline)) double Accumulated(int32_t op, double local, double operand)
{
    return __builtin_expect(op == kOpAdd, 1) ? local + operand : local - operand;
}

// The scope of a whole variable given in the instruction, or 0.
int32_t WholeScope(uint32_t word, uint32_t ref)
{
    const uint32_t given = VM_REF_NO_INDEX | VM_REF_INSTANCE_GIVEN;
    if ((ref & (given | VM_REF_INSTANCE_RELATIVE | VM_REF_ARRAY)) != given) return 0;
    return VM_Opcode(word) == VM_OP_PUSH_LOCAL ? VM_SCOPE_LOCAL : VM_Operand16(word);
}

// Both operands declared double or variable: two number slots are added or compared as doubles.
bool RealPair(uint32_t word)
{
    auto real = [](uint32_t t) { return t == VM_TYPE_DOUBLE || t == VM_TYPE_VARIABLE; };
    return real(VM_Type1(word)) && real(VM_Type2(word));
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
        case VM_SCOPE_STACKTOP: return op == VM_OP_PUSH ? kOpPushMember : kOpGeneral;
        case VARIABLE_TARGET_SELF:
        case VM_SCOPE_LOCAL_OR_SELF: return op == VM_OP_PUSH ? kOpPushSelfMember : kOpGeneral;
        default: return kOpGeneral;
        }
    case VM_OP_POP: // a variable stored whole into a local, by either form
        return (t1 == VM_TYPE_VARIABLE || t1 == VM_TYPE_INT32) && VM_Type2(word) == VM_TYPE_VARIABLE &&
                       WholeScope(word, b.Word(pc + 4)) == VM_SCOPE_LOCAL
                   ? kOpPopLocal
                   : kOpGeneral;
    case VM_OP_PUSH_I: return kOpPushImm;
    // Two numbers taken as doubles: typed .d or variables.
    case VM_OP_ADD: return RealPair(word) ? kOpAdd : kOpGeneral;
    case VM_OP_SUB: return RealPair(word) ? kOpSub : kOpGeneral;
    case VM_OP_MUL: return RealPair(word) ? kOpMul : kOpGeneral;
    case VM_OP_SET: return RealPair(word) ? kOpCompare : kOpGeneral;
    case VM_OP_B: return kOpBranch;
    case VM_OP_BT: return kOpBranchTrue;
    case VM_OP_BF: return kOpBranchFalse;
    case VM_OP_CALL: {
        if (!VM_CallsById(word)) return kOpGeneral;
        const int32_t id = static_cast<int32_t>(b.Word(pc + 4));
        return id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE && id != VM_SCRIPT_ID_ON_STACK
                   ? kOpCallScript
                   : kOpGeneral;
    }
    case VM_OP_CALLV: return t1 == VM_TYPE_VARIABLE ? kOpCallValue : kOpGeneral;
    case VM_OP_RET: return t1 == VM_TYPE_INSTANCE ? kOpGeneral : kOpReturn;
    default: return kOpGeneral;
    }
}

// ---- runs of instructions taken as one step ----
//
// A run is a straight sequence whose fast case neither throws nor calls out;
// its first word dispatches to the run's handler, every later word keeps its
// own, so a branch into the middle of a run runs the rest one by one. When
// the fast case does not hold the first instruction runs alone.

// A value a run reads: a local, an argument, a number given in the code, or
// (accumulations only) a member of an argument. Packed as kind << 16 | index.
enum : int32_t { kSrcLocal, kSrcArg, kSrcReal, kSrcArgMember };
struct Source {
    int32_t kind = -1;
    int32_t index = 0;
    int32_t id = 0;     // the member of kSrcArgMember
    int32_t member = 0; // and the offset of its push
    double real = 0;
    int32_t next = 0; // the offset after its pushes
};

uint32_t RefWord(const VMBuffer& b, int32_t pc) { return b.Word(pc + 4) & VM_REF_ID_MASK; }

// The source the plain pushes at pc make, if they make one.
bool SourceAt(const VMBuffer& b, const uint8_t* plain, int32_t pc, bool members, Source& s)
{
    if (pc >= b.Size()) return false;
    const uint32_t word = b.Word(pc);
    s.next = pc + VM_InstructionLength(word);
    switch (plain[pc >> 2]) {
    case kOpPushLocal: s.kind = kSrcLocal; s.index = static_cast<int32_t>(RefWord(b, pc)); return true;
    case kOpPushReal: {
        s.kind = kSrcReal;
        const uint8_t* data = b.Bytes() + pc + 4;
        std::memcpy(&s.real, data, 8);
        return true;
    }
    case kOpPushArg:
        s.kind = kSrcArg;
        s.index = static_cast<int32_t>(RefWord(b, pc));
        if (members && s.next < b.Size() && plain[s.next >> 2] == kOpPushMember) {
            s.kind = kSrcArgMember;
            s.id = static_cast<int32_t>(RefWord(b, s.next));
            s.member = s.next;
            s.next += VM_InstructionLength(b.Word(s.next));
        }
        return true;
    default: return false;
    }
}

int32_t Packed(const Source& s) { return s.kind << 16 | s.index; }

// The lengths of the runs that read a member (each push of a whole variable
// is its word and the reference): their handlers step over them by these,
// so the next instruction's offset waits on no operand load.
constexpr int32_t kPushArgMemberBytes = 16;    // push.v argument; push.v its member
constexpr int32_t kAccumulateMemberBytes = 36; // push.v local; the two; add or sub; pop.v.v

// Member reads keep a cache each (VMBuffer::memberCaches): every push of a
// member gets one, its index in the pad of the push's own word; a run that
// reads an argument's member shares the cache of the member push it takes in.
void AssignMemberCaches(VMBuffer* b)
{
    int32_t count = 0;
    for (int32_t pc = 0; pc < b->Size(); pc += VM_InstructionLength(b->Word(pc))) {
        const uint8_t op = b->plain[static_cast<size_t>(pc / 4)];
        if (op == kOpPushMember || op == kOpPushSelfMember) b->operands[static_cast<size_t>(pc / 4)].pad = count++;
    }
    b->memberCaches.assign(static_cast<size_t>(count), VMBuffer::MemberCache{});
}
int32_t MemberCacheOf(const VMBuffer& b, int32_t memberPc) { return b.operands[static_cast<size_t>(memberPc / 4)].pad; }

// The run starting at pc, if one does: its handler and operands.
uint8_t RunAt(const VMBuffer& b, const uint8_t* plain, int32_t pc, VMBuffer::Operands& o)
{
    const int32_t size = b.Size();
    auto opAt = [&](int32_t at) { return at < size ? plain[at >> 2] : uint8_t(kOpEnd); };
    Source first, second;
    // push a; push b; set; bt/bf (a and b locals, arguments or one number).
    if (SourceAt(b, plain, pc, false, first) && SourceAt(b, plain, first.next, false, second) &&
        !(first.kind == kSrcReal && second.kind == kSrcReal) && opAt(second.next) == kOpCompare) {
        const int32_t branch = second.next + 4;
        const uint8_t bop = opAt(branch);
        if (bop == kOpBranchTrue || bop == kOpBranchFalse) {
            o.a = Packed(first);
            o.b = Packed(second);
            o.d = first.kind == kSrcReal ? first.real : second.real;
            o.c = branch + 4 * VM_BranchOffset(b.Word(branch));
            const int32_t kind = static_cast<int32_t>((b.Word(second.next) >> 8) & 0xFF);
            // The orders that branch: those that make the answer bt jumps on.
            const uint32_t taken = bop == kOpBranchTrue ? kCompareMask[kind] : ~kCompareMask[kind] & 7u;
            o.e = kind | (bop == kOpBranchTrue ? 0x100 : 0) | static_cast<int32_t>(taken << 16);
            o.next = branch + 4;
            if (first.kind != kSrcReal && second.kind != kSrcReal) return kOpCompareBranch;
            // The real run: the cell in a, the number in d, bit 9 of e when the number comes first.
            if (first.kind == kSrcReal) {
                o.a = o.b;
                o.e |= 0x200;
            }
            return kOpCompareBranchReal;
        }
    }
    // push.v local; push a source; add or sub; pop.v.v the same local.
    if (plain[pc >> 2] == kOpPushLocal && SourceAt(b, plain, pc + VM_InstructionLength(b.Word(pc)), true, second)) {
        const uint8_t arith = opAt(second.next);
        const int32_t pop = second.next + 4;
        if ((arith == kOpAdd || arith == kOpSub) && opAt(pop) == kOpPopLocal && RefWord(b, pop) == RefWord(b, pc)) {
            o.a = static_cast<int32_t>(RefWord(b, pc));
            o.b = Packed(second);
            o.c = second.id;
            o.d = second.real;
            o.e = arith;
            o.next = pop + VM_InstructionLength(b.Word(pop));
            if (second.kind == kSrcArgMember) {
                if (o.next - pc != kAccumulateMemberBytes) return plain[pc >> 2];
                o.pad = MemberCacheOf(b, second.member);
            }
            return second.kind == kSrcReal ? kOpAccumulateReal : second.kind == kSrcArgMember ? kOpAccumulateMember
                                                                                             : kOpAccumulateCell;
        }
    }
    // push a local or argument; push.d; add, sub or mul.
    if (SourceAt(b, plain, pc, false, first) && first.kind != kSrcReal && opAt(first.next) == kOpPushReal) {
        const uint8_t arith = opAt(first.next + 12);
        if (arith == kOpAdd || arith == kOpSub || arith == kOpMul) {
            o.a = Packed(first);
            std::memcpy(&o.d, b.Bytes() + first.next + 4, 8);
            o.e = arith;
            o.next = first.next + 16;
            return kOpArithReal;
        }
    }
    if (SourceAt(b, plain, pc, true, first) && first.kind == kSrcArgMember && first.next - pc == kPushArgMemberBytes) {
        o.a = first.index;
        o.c = first.id;
        o.next = first.next;
        o.pad = MemberCacheOf(b, first.member);
        return kOpPushArgMember;
    }
    // push a local, argument or number; ret.
    if (SourceAt(b, plain, pc, false, first) && opAt(first.next) == kOpReturn) {
        o.a = Packed(first);
        o.d = first.real;
        return kOpReturnSource;
    }
    // add, sub or mul; then ret, or pop.v.v a local.
    if (const uint8_t arith = plain[pc >> 2]; arith == kOpAdd || arith == kOpSub || arith == kOpMul) {
        const int32_t after = pc + 4;
        o.e = arith;
        if (opAt(after) == kOpReturn) return kOpArithReturn;
        if (opAt(after) == kOpPopLocal) {
            o.a = static_cast<int32_t>(RefWord(b, after));
            o.next = after + VM_InstructionLength(b.Word(after));
            return kOpArithStore;
        }
    }
    return plain[pc >> 2];
}

// The loop step run for a step `o` (an accumulation of a number into a
// local) whose b goes back to the compare run `test` of handler `kind`: one
// that makes the test itself when the test's first number is the stepped
// local (a real test keeps its cell in a whichever side the number is on)
// and its bound another local, an argument (its index in the step's b) or
// a number.
uint8_t LoopStepOf(const VMBuffer::Operands& test, uint8_t kind, VMBuffer::Operands& o)
{
    if (test.a != (kSrcLocal << 16 | o.a)) return kOpLoopStep;
    if (kind == kOpCompareBranchReal) return kOpLoopStepReal;
    o.b = test.b & 0xFFFF;
    if ((test.b >> 16) == kSrcArg) return kOpLoopStepArg;
    return o.b == o.a ? kOpLoopStep : kOpLoopStepLocal; // against itself: its value before the step would be read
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
    const size_t words = static_cast<size_t>(b->Size() / 4) + 1;
    b->plain.assign(words, kOpGeneral);
    b->plain[words - 1] = kOpEnd;
    for (int32_t pc = 0, previous = -1; pc < b->Size(); previous = pc, pc += VM_InstructionLength(b->Word(pc)))
        b->plain[static_cast<size_t>(pc / 4)] =
            VM_WithTargetBeneath(*b, previous, pc) ? uint8_t(kOpWithBeneath) : DispatchOf(*b, pc);
    b->operands.assign(words, VMBuffer::Operands{});
    AssignMemberCaches(b);
    b->handlers.clear();
    b->dispatch = b->plain;
    for (int32_t pc = 0; pc < b->Size(); pc += VM_InstructionLength(b->Word(pc)))
        b->dispatch[static_cast<size_t>(pc / 4)] = RunAt(*b, b->plain.data(), pc, b->operands[static_cast<size_t>(pc / 4)]);
    // A loop's step whose b goes back to its test: the step takes the branch.
    for (int32_t pc = 0; pc < b->Size(); pc += VM_InstructionLength(b->Word(pc))) {
        VMBuffer::Operands& o = b->operands[static_cast<size_t>(pc / 4)];
        if (b->dispatch[static_cast<size_t>(pc / 4)] != kOpAccumulateReal || o.next >= b->Size() ||
            b->plain[static_cast<size_t>(o.next / 4)] != kOpBranch)
            continue;
        const int32_t target = o.next + 4 * VM_BranchOffset(b->Word(o.next));
        const uint8_t test = target < b->Size() ? b->dispatch[static_cast<size_t>(target / 4)] : uint8_t(kOpEnd);
        if (test != kOpCompareBranch && test != kOpCompareBranchReal) continue;
        o.c = target;
        o.pad = test;
        b->dispatch[static_cast<size_t>(pc / 4)] = LoopStepOf(b->operands[static_cast<size_t>(target / 4)], test, o);
    }
    // Calls start no run: their operands number their sites.
    b->callSites.clear();
    for (size_t w = 0; w < words; ++w)
        if (b->plain[w] == kOpCallScript || b->plain[w] == kOpCallValue) {
            b->operands[w].a = static_cast<int32_t>(b->callSites.size());
            b->callSites.push_back(VMBuffer::CallSite{});
        }
    return true;
}

// ---- the general step --------------------------------------------------------------------------

// The general handler: every instruction, run with the frame's stack top
// and position stored (it may throw or call out). Answers the new stack top
// with the next position in *next, or null when the call returns (ret, exit).
__attribute__((noinline)) RValue* GeneralStep(Context& ctx, Frame& f, RValue* result, uint32_t word,
                                              const uint8_t* data, int32_t pc, RValue* sp, int32_t* next)
{
    const VMBuffer* buf = f.buf;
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
        case VM_TYPE_FLOAT: { // a float is a number of single precision
            float x;
            std::memcpy(&x, data, 4);
            v.flags = 0;
            RValue_InitReal(&v, x);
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
    case VM_OP_POP & 0x1F: sp = PopVariable(f, word, data, sp); break;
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
    case VM_OP_CONV & 0x1F: Convert(word, sp); break;
    case VM_OP_MUL: case VM_OP_DIV: case VM_OP_REM: case VM_OP_MOD: case VM_OP_ADD: case VM_OP_SUB:
    case VM_OP_AND: case VM_OP_OR: case VM_OP_XOR: case VM_OP_SHL: case VM_OP_SHR: { // their index is their byte
        const RValue r = Arithmetic(op, word, sp[1], sp[0]);
        RValue_FreeIfRef(&sp[0]);
        RValue_FreeIfRef(&sp[1]);
        *++sp = r;
        break;
    }
    case VM_OP_NEG & 0x1F:
    case VM_OP_NOT & 0x1F: {
        const RValue r = op == VM_OP_NEG ? Negate(word, *sp) : Complement(word, *sp);
        RValue_FreeIfRef(sp);
        *sp = r;
        break;
    }
    case VM_OP_SET & 0x1F: {
        const bool answer = Compare(word, sp[1], sp[0]);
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
        // An integer is true when it is not zero (-1 too); numbers and bools above 0.5.
        const uint32_t k = RValue_Kind(sp);
        const bool truth = k == RV_INT32 ? sp->v32 != 0 : k == RV_INT64 ? sp->v64 != 0 : hvl::Truthy(*sp);
        RValue_FreeIfRef(sp);
        ++sp;
        if (truth == (op == VM_OP_BT)) pc = here + 4 * VM_BranchOffset(word);
        break;
    }
    case VM_OP_CALL & 0x1F: { // and callv
        const int32_t n = VM_Operand16(word);
        const bool byValue = VM_Type1(word) == VM_TYPE_VARIABLE;
        if (!byValue && !VM_CallsById(word)) VM_ReportBytecodeError("DoCall :: Execution Engine type error");
        RValue r;
        SetUndef(&r);
        if (!byValue) {
            int32_t id;
            std::memcpy(&id, data, 4);
            if (id != VM_SCRIPT_ID_ON_STACK) CallFunction(ctx, f, id, n, sp, sp, &r);
            else if (const int32_t script = ScriptIdOf(sp[0]); script >= 0)
                CallFunction(ctx, f, script, n - 1, sp + 1, sp, &r);
            else
                VM_ReportBytecodeError("call to non-existent script\n");
            ReleaseSlots(sp, sp + n);
            sp += n;
        } else {
            CallValue(ctx, f, n, sp, &r);
            ReleaseSlots(sp, sp + n + 2);
            sp += n + 2;
        }
        *--sp = r;
        break;
    }
    case VM_OP_PUSHENV & 0x1F: {
        if (ctx.withCount == VM_MAX_WITH_RECORDS)
            VM_ReportBytecodeError("with statements nested deeper than %d", VM_MAX_WITH_RECORDS);
        WithIterator& it = ctx.with[ctx.withCount];
        int32_t count, popped = 1;
        if (word & VM_WITH_STRUCT) {
            if (RValue_Kind(sp) != RV_OBJECT || !sp->obj) VM_ReportBytecodeError("FOo");
            count = VM_WithBegin(&it, f.self, f.other, sp);
        } else {
            // The target scope on top (any value the runtime's `with` takes is accepted).
            const uint32_t k = RValue_Kind(sp);
            const int32_t scope = IsNumberKind(k) ? RValue_AsInt32(sp) : 0;
            if (buf->dispatch[here >> 2] == kOpWithBeneath) { // the value beneath names the target
                popped = 2;
                if (!IsNumberKind(k) || scope != VM_SCOPE_STACKTOP) VM_ReportBytecodeError("invalid with reference");
                count = VM_WithBegin(&it, f.self, f.other, &sp[1]);
            } else {
                if (IsNumberKind(k) && scope == VARIABLE_TARGET_GLOBAL)
                    VM_ReportBytecodeError("Cannot use global in with statement");
                if (IsNumberKind(k) && scope == VM_SCOPE_LOCAL)
                    VM_ReportBytecodeError("Cannot use local in with statement");
                if (IsNumberKind(k) && scope == VM_SCOPE_STACKTOP) VM_ReportBytecodeError("invalid with reference");
                count = VM_WithBegin(&it, f.self, f.other, sp);
            }
        }
        ReleaseSlots(sp, sp + popped);
        sp += popped;
        // Byte code visits two targets in the order they were collected (the
        // runtime's `with` visits the last first, as it does any longer list).
        if (count == 2) std::swap(it.list[1], f.self);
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
        if (VM_PopEnvLeaves(word)) { // leaving the statement early: the branch after goes out
            VM_WithEnd(&it, f.self, f.other);
            --ctx.withCount;
        } else if (VM_WithNext(&it, f.self)) {
            pc = here + 4 * VM_BranchOffset(word);
        } else {
            VM_WithEnd(&it, f.self, f.other);
            --ctx.withCount;
        }
        break;
    }
    case VM_OP_RET & 0x1F:
        if (VM_Type1(word) != VM_TYPE_INSTANCE) *result = *sp++; // ret.e: undefined
        f.sp = sp;
        return nullptr;
    case VM_OP_EXIT & 0x1F: return nullptr;
    case VM_OP_POPZ & 0x1F: {
        const uint32_t type = VM_Type1(word);
        if (type > VM_TYPE_STRING) break; // nothing to drop
        if (type == VM_TYPE_VARIABLE && RValue_Kind(sp) == RV_UNSET)
            JS_ThrowReferenceError("DoPopNull : Could not find variable");
        RValue_FreeIfRef(sp);
        ++sp;
        break;
    }
    case VM_OP_BREAK & 0x1F: sp = VM_DoBreak(word, sp, data, f); break;
    default: break; // the verifier lets nothing else through
    }
    *next = pc;
    return sp;
}

// ---- the loop's member reads, sources and call sites -------------------------------------------

// The id a callv's callee names when it is a number or a script reference.
inline __attribute__((always_inline)) bool CalleeId(const RValue& callee, int32_t& id)
{
    const uint32_t k = RValue_Kind(&callee);
    if (k == RV_NUMBER) id = TruncInt32(callee.val); // as RValue_AsInt32 reads a number
    else if (k == RV_REF && RValue_RefTag(&callee) == REFKIND_SCRIPT) id = RValue_RefIndex(&callee);
    else return false;
    return true;
}

// The bytecode script a callv's callee runs by the general call's rules
// when it is a number or script reference naming one, or a method over one
// with no bound self or arguments; null for any other callee.
inline const CScript* CalledScript(const RValue& callee)
{
    const uint32_t k = RValue_Kind(&callee);
    const CScript* script = nullptr;
    if (k == RV_OBJECT) {
        if (!callee.obj || callee.obj->OBJECT_KIND != OBJKIND_METHOD) return nullptr;
        const auto* m = static_cast<const CScriptRef*>(callee.obj);
        if (m->MemberCount() > 0 || RValue_Kind(&m->boundSelf) == RV_OBJECT) return nullptr;
        script = m->script;
    } else {
        int32_t id;
        if (!CalleeId(callee, id) || id < FUNCTION_ID_SCRIPT_BASE || id < Code_Function_Count() ||
            id == VM_SCRIPT_ID_ON_STACK)
            return nullptr;
        script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    }
    return script && script->code && script->code->code ? script : nullptr;
}

// The bytecode script a call by id runs when the loop may run it itself
// (given all its arguments, not a constructor), or null.
inline const CScript* CalledScriptById(int32_t id, int32_t n)
{
    const CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    if (!script || !script->code || !script->code->code || script->code->code->argumentCount > n ||
        script->IsConstructor())
        return nullptr;
    return script;
}

// A plain own member (hvl::PlainMember) with the lookup of a number member
// inlined: the loop's commonest read. Anything else takes PlainMember.
inline __attribute__((always_inline)) const RValue* LoopMember(VVObjectBase* o, int32_t id)
{
    if (!o || id < VARIABLE_BUILTIN_LIMIT) return nullptr;
    const RValue* cell;
    if (o->inlineId == id) {
        cell = &o->inlineCell;
    } else {
        if (!o->extra) return nullptr;
        RValue* const* own = o->extra->members.FindHomeFirst(id);
        if (!own) return hvl::PlainMember(o, id);
        cell = *own;
    }
    return RValue_Kind(cell) == RV_NUMBER ? cell : hvl::PlainMember(o, id);
}

// LoopMember, and a cell it finds kept in the read's cache.
inline const RValue* RefillMember(VMBuffer::MemberCache& c, VVObjectBase* o, int32_t id)
{
    const RValue* cell = LoopMember(o, id);
    if (cell) c = VMBuffer::MemberCache{o, cell, g_MemberLayoutCount};
    return cell;
}

// CachedMember's case of anything but a number in the cached cell: the
// cache's cell if still the member's own (as PlainMember judges it), else
// looked up afresh.
__attribute__((noinline)) const RValue* UncachedMember(VMBuffer::MemberCache& c, VVObjectBase* o, int32_t id)
{
    if (o == c.object && c.count == g_MemberLayoutCount) return hvl::PlainMember(o, id);
    return RefillMember(c, o, id);
}

// LoopMember through the read's cache: the cell of the last read is the
// member's own while the object is the same one and the member layout count
// has not moved (no member removed, no object made since); only its value is
// looked at again, a number answered at once, anything else judged as
// PlainMember judges it (out of line, so a cached number read keeps the
// loop's registers).
inline __attribute__((always_inline)) const RValue* CachedMember(VMBuffer::MemberCache& c, VVObjectBase* o, int32_t id)
{
    if (__builtin_expect(o == c.object && c.count == g_MemberLayoutCount, 1)) {
        const RValue* cell = c.cell;
        if (__builtin_expect(RValue_Kind(cell) == RV_NUMBER, 1)) return cell;
    }
    return UncachedMember(c, o, id);
}

// An argument's plain member, or null. Out of line: the runs that read one
// keep a cache and do not come here.
__attribute__((noinline)) const RValue* ArgMemberCell(const Frame& f, int32_t index, int32_t id)
{
    if (index >= f.argc || RValue_Kind(&f.args[index]) != RV_OBJECT) return nullptr;
    return LoopMember(f.args[index].obj, id);
}

// The slot a run's local or argument source names, or null (an argument not passed).
inline __attribute__((always_inline)) const RValue* SourceCell(const Frame& f, int32_t packed, int32_t id)
{
    const int32_t index = packed & 0xFFFF;
    switch (packed >> 16) {
    case kSrcLocal: return &f.locals[index];
    case kSrcArg: return index < f.argc ? &f.args[index] : nullptr;
    case kSrcArgMember: return ArgMemberCell(f, index, id);
    default: return nullptr;
    }
}

// The number a run's source holds; false when it holds none (the run then steps alone).
inline __attribute__((always_inline)) bool SourceReal(const Frame& f, int32_t packed, int32_t id, double real, double& out)
{
    if ((packed >> 16) == kSrcReal) {
        out = real;
        return true;
    }
    const RValue* v = SourceCell(f, packed, id);
    if (!v || RValue_Kind(v) != RV_NUMBER) return false;
    out = v->val;
    return true;
}

// Where a compare run goes on for the difference d (not NaN) of its two
// numbers: as the kit compares numbers, within the epsilon they are equal.
// Bits 16-18 of the run's e hold the orders that take its branch.
inline __attribute__((always_inline)) bool CompareRunTakes(const VMBuffer::Operands& o, double d)
{
    return (static_cast<uint32_t>(o.e) >> (16 + OrderBit(d))) & 1;
}
inline __attribute__((always_inline)) int32_t CompareRunNext(const VMBuffer::Operands& o, double d)
{
    return CompareRunTakes(o, d) ? o.c : o.next;
}

// Keeps a call site's callee (found in this epoch) with what a call of it
// reads of its buffer. Its handlers are kept once its first run made them
// (until then the call is entered afresh, which moves the epoch on).
// `keyKind` ~0 keeps no callv callee slot.
inline void VM_KeepCallee(VMBuffer::CallSite& site, CCode* callee, uint64_t key, uint32_t keyKind)
{
    const VMBuffer* buf = callee->code;
    site.epoch = s_callEpoch;
    site.key = key;
    site.keyKind = keyKind;
    site.callee = callee;
    site.buf = buf;
    site.handlers = buf->handlers.empty() ? nullptr : buf->handlers.data();
    site.entry = site.handlers ? site.handlers[buf->start >> 2] : nullptr;
    site.localsCount = buf->localsCount;
    site.need = buf->localsCount + buf->maxStack;
    site.start = buf->start;
}

// The general step as the loop runs it, the word and its operands read from
// the running call's buffer (so that the loop passes no argument on the stack).
__attribute__((noinline)) RValue* LoopGeneralStep(Context& ctx, Frame& f, RValue* result, intptr_t pc, RValue* sp,
                                                  int32_t* next)
{
    const uint8_t* at = f.buf->Bytes() + pc;
    uint32_t word;
    std::memcpy(&word, at, 4);
    return GeneralStep(ctx, f, result, word, at + 4, static_cast<int32_t>(pc), sp, next);
}

// The entry of a per-word table (handlers, operands) for the instruction at
// byte offset pc: instructions start on whole words, so pc scaled by a
// quarter of the entry's size is the entry's byte offset, one address
// computation with no shift.
template <class T>
inline __attribute__((always_inline)) T& WordEntry(T* table, intptr_t pc)
{
    static_assert(sizeof(T) % 4 == 0);
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return *reinterpret_cast<T*>(reinterpret_cast<Byte*>(table) + pc * static_cast<intptr_t>(sizeof(T) / 4));
}

// ---- the loop ----------------------------------------------------------------------------------

// The loop of one RunUnit from where its innermost call stands (fp, pc,
// sp) until the unit's own call `f` ends. Whatever its code throws leaves it
// with ctx.frame the innermost call, that call's stack top and position
// stored: RunUnit takes it to a try block or ends the calls it leaves.
// Compiled without cross-jumping, which would merge the handlers' tails
// into shared jumps, and without global common subexpressions, which keep
// values alive across handlers and spill the loop's registers (GCC's advice
// for computed gotos). Aligned to 32 bytes, so that its handlers keep their
// places in the processor's 32-byte fetch windows whatever size the code
// before it comes to: 16 bytes more there once cost fib(25) some 3%.
__attribute__((noinline, aligned(32), optimize("no-crossjumping", "no-gcse"))) void
RunLoop(Context& ctx, Frame& f, RValue* const outerResult, const bool watched, const bool serviced, Frame* fp,
        intptr_t pc, RValue* sp)
{
    bool debugging = s_debug.Active();
    RValue result; // what a call the loop runs returns to its caller
    // Threaded dispatch: each handler ends by jumping to the next one's.
    static const void* const kHandlers[kOpCount] = {
        &&general,        &&push_arg,         &&push_local,      &&pop_local,        &&push_real,
        &&push_imm,       &&arith,            &&arith,           &&arith,            &&compare,
        &&jump,           &&branch,           &&branch,          &&call_script,      &&call_value,
        &&ret,            &&push_member,      &&push_self_member, &&general,         &&push_arg_member,
        &&arith_real,     &&accumulate_cell,  &&accumulate_real, &&accumulate_member, &&compare_branch,
        &&compare_branch_real, &&loop_step,       &&loop_step_local, &&loop_step_arg,    &&loop_step_real,
        &&return_source,  &&arith_return,     &&arith_store,     &&finished_call,
    };
    // The handlers' addresses by word, made on a buffer's first run: the
    // dispatch bytes' handlers, then as many entries of `checks`, through
    // which a watched run steps one instruction at a time (each one checked
    // and counted, dispatched on the plain bytes), then as many of
    // `evalChecks`, the same for a watch expression (which never breaks nor
    // services the link: only its errors and its steps are checked).
    VMBuffer* const buf = fp->unit->code;
    const size_t words = buf->dispatch.size();
    if (buf->handlers.empty()) {
        buf->handlers.resize(3 * words, &&checks);
        for (size_t i = 0; i < words; ++i) buf->handlers[i] = kHandlers[buf->dispatch[i]];
        for (size_t i = 2 * words; i < 3 * words; ++i) buf->handlers[i] = &&evalChecks;
    }
    // The run's own call steps through its watched half; calls the loop runs itself are never watched.
    const uint8_t* code = buf->Bytes();
    const VMBuffer::Operands* operands = buf->operands.data();
    const void* const* handlers =
        buf->handlers.data() + (fp != &f || !watched ? 0 : s_evalDepth > 0 && !serviced ? 2 * words : words);
    // The buffer of the call now running (calls the loop runs itself are never watched).
#define VM_LOAD_FRAME()                                                                                          \
    do {                                                                                                         \
        code = fp->buf->Bytes();                                                                                 \
        operands = fp->buf->operands.data();                                                                     \
        handlers = fp->buf->handlers.data();                                                                     \
    } while (0)
// The buffer of a call just begun, from its call site (which keeps its handlers).
#define VM_ENTER_CALL(site)                                                                                      \
    do {                                                                                                         \
        code = (site).buf->Bytes();                                                                              \
        operands = (site).buf->operands.data();                                                                  \
        handlers = (site).handlers;                                                                              \
        pc = (site).start;                                                                                       \
    } while (0)
// The running instruction's own handler byte (read through the frame: one
// register fewer in the loop).
#define VM_PLAIN() fp->buf->plain[pc >> 2]
// Where the running call's result goes.
#define VM_RESULT() (fp == &f ? outerResult : &CallOf(fp).result)
#define VM_NEXT() goto* WordEntry(handlers, pc)
// The running instruction's operands.
#define VM_OPERANDS() WordEntry(operands, pc)
// The first instruction of a run alone, by its own handler.
#define VM_ALONE() goto* kHandlers[VM_PLAIN()]
// A watched run's step once checked: its calls take the general path (the
// loop runs none of them itself), so the call handlers need not ask.
#define VM_CHECKED()                                                                                             \
    do {                                                                                                         \
        const uint8_t plain = VM_PLAIN();                                                                        \
        if (plain == kOpCallScript || plain == kOpCallValue) goto general;                                       \
        goto* kHandlers[plain];                                                                                  \
    } while (0)
            VM_NEXT();
        checks:
            if (pc >= fp->buf->Size()) goto finished_call;
            fp->sp = sp;
            fp->here = pc;
            // A long stretch of byte code still services the debugger (never inside a watch).
            if (serviced && ++s_sinceService > VM_SERVICE_INTERVAL && s_evalDepth == 0) {
                s_sinceService = 0;
                DebuggerService_Get().serviceFromCode();
                debugging = s_debug.Active(); // breakpoints may have come in
            }
            if (debugging) DebugCheck(*fp, pc);
            if (s_evalDepth > 0 && (g_bErrorPending || --s_evalStepsLeft < 0)) throw EvalAbort{};
            VM_CHECKED();
        evalChecks:
            if (pc >= fp->buf->Size()) goto finished_call;
            if (g_bErrorPending || --s_evalStepsLeft < 0) {
                fp->sp = sp;
                fp->here = pc;
                throw EvalAbort{};
            }
            VM_CHECKED();

            // The common shapes: they neither throw nor call out, so the
            // frame's stack top and position need no update (a shape's
            // uncommon case takes the general path).
        push_arg: {
            const int32_t id = static_cast<int32_t>(LoadWord(code + pc + 4) & VM_REF_ID_MASK);
            --sp;
            if (id < fp->argc) CopyValue(sp, fp->args[id]);
            else SetUndef(sp);
            pc += 8;
            VM_NEXT();
        }
        push_local: {
            const RValue& cell = fp->locals[LoadWord(code + pc + 4) & VM_REF_ID_MASK];
            if (RValue_Kind(&cell) == RV_NUMBER) {
                *--sp = cell;
            } else {
                if (RValue_Kind(&cell) == RV_UNSET) goto general; // reported by the general path
                RValue_CopyConstruct(--sp, &cell);
            }
            pc += 8;
            VM_NEXT();
        }
        pop_local: {
            RValue& local = fp->locals[LoadWord(code + pc + 4) & VM_REF_ID_MASK];
            if (RValue_Kind(sp) == RV_NUMBER && !RValue_KindHoldsRef(local.kind)) {
                local = *sp; // a number over a value holding nothing: the assignment is a copy
            } else {
                RValue_Assign(&local, sp);
                RValue_FreeIfRef(sp);
            }
            ++sp;
            pc += 8;
            VM_NEXT();
        }
        push_real: {
            uint64_t bits;
            std::memcpy(&bits, code + pc + 4, 8);
            PutSlot(--sp, bits, KindWord(RV_NUMBER));
            pc += 12;
            VM_NEXT();
        }
        push_imm:
            PutSlot(--sp, static_cast<uint32_t>(VM_Operand16(LoadWord(code + pc))), KindWord(RV_INT32));
            pc += 4;
            VM_NEXT();
        arith: {
            if (RValue_Kind(&sp[0]) != RV_NUMBER || RValue_Kind(&sp[1]) != RV_NUMBER) goto general;
            const uint8_t op = VM_Opcode(LoadWord(code + pc));
            PutNumber(&sp[1], sp[1],
                      op == VM_OP_ADD   ? sp[1].val + sp[0].val
                      : op == VM_OP_SUB ? sp[1].val - sp[0].val
                                        : sp[1].val * sp[0].val);
            ++sp;
            pc += 4;
            VM_NEXT();
        }
        compare: {
            if (RValue_Kind(&sp[0]) != RV_NUMBER || RValue_Kind(&sp[1]) != RV_NUMBER) goto general;
            // As the kit compares numbers: within the epsilon they are equal.
            const double d = sp[1].val - sp[0].val;
            if (d != d) goto general;
            const bool answer = (kCompareMask[(LoadWord(code + pc) >> 8) & 0xFF] >> OrderBit(d)) & 1;
            PutSlot(++sp, Bits(answer ? 1.0 : 0.0), KindWord(RV_BOOL));
            pc += 4;
            VM_NEXT();
        }
        jump:
            // The branch that pumps the messages takes the general path.
            if (((s_branches + 1) & (VM_BRANCHES_PER_PUMP - 1)) == 0) goto general;
            ++s_branches;
            pc += 4 * VM_BranchOffset(LoadWord(code + pc));
            VM_NEXT();
        branch: {
            if (((s_branches + 1) & (VM_BRANCHES_PER_PUMP - 1)) == 0) goto general;
            const uint8_t kind = VM_PLAIN();
            bool jump = true;
            if (kind != kOpBranch) {
                const uint32_t k = RValue_Kind(sp);
                if (k != RV_NUMBER && k != RV_BOOL) goto general;
                jump = (sp->val > 0.5) == (kind == kOpBranchTrue);
                ++sp;
            }
            ++s_branches;
            pc = jump ? pc + 4 * VM_BranchOffset(LoadWord(code + pc)) : pc + 4;
            VM_NEXT();
        }
        call_script: {
            // A bytecode script given all its arguments: straight into its unit
            // (a watched run's calls never come here).
            const int32_t n = VM_Operand16(LoadWord(code + pc));
            // The callee as this site found it, while no outside code ran since.
            VMBuffer::CallSite& site = fp->buf->callSites[VM_OPERANDS().a];
            if (site.epoch != s_callEpoch) [[unlikely]] {
                const CScript* script = CalledScriptById(static_cast<int32_t>(LoadWord(code + pc + 4)), n);
                if (!script) goto general;
                VM_KeepCallee(site, script->code, 0, ~0u);
            }
            fp->sp = sp;
            fp->here = pc;
            pc += 8;
            if (LoopCall* c = VM_CallScript(ctx, *fp, site, fp->self, fp->other, sp, n, sp, n, pc)) {
                fp = &c->f;
                VM_ENTER_CALL(site);
                sp = fp->floor;
                goto*(site.entry);
            }
            sp = VM_CallAfresh(ctx, *fp, site.callee, sp, n, false);
            VM_NEXT();
        }
        call_value: {
            // A bytecode script (by id, script reference, or a method over it
            // without bound self or arguments) given all its arguments and
            // called on a struct or instance: straight into its unit, with
            // self and other as the general call gives them.
            const int32_t n = VM_Operand16(LoadWord(code + pc));
            if (RValue_Kind(&sp[1]) != RV_OBJECT || !sp[1].obj) goto general;
            // A callee id as this site last found it, while no outside code ran since.
            // A callee slot of the same kind and payload names the same id.
            VMBuffer::CallSite& site = fp->buf->callSites[VM_OPERANDS().a];
            if (site.epoch != s_callEpoch || static_cast<uint64_t>(sp[0].v64) != site.key || sp[0].kind != site.keyKind)
                [[unlikely]] {
                const CScript* script = CalledScript(sp[0]);
                if (!script || script->code->code->argumentCount > n || script->IsConstructor()) goto general;
                int32_t id;
                // Only a callee named by id is kept (a method object is looked at again each call).
                VM_KeepCallee(site, script->code, static_cast<uint64_t>(sp[0].v64), CalleeId(sp[0], id) ? sp[0].kind : ~0u);
            }
            fp->sp = sp;
            fp->here = pc;
            pc += 4;
            CInstance* const calleeOther = g_MethodCallPassesSelfAsOther ? fp->self : fp->other;
            if (LoopCall* c = VM_CallScript(ctx, *fp, site, AsInstance(sp[1].obj), calleeOther, sp + 2, n, sp, n + 2, pc)) {
                fp = &c->f;
                VM_ENTER_CALL(site);
                sp = fp->floor;
                goto*(site.entry);
            }
            sp = VM_CallAfresh(ctx, *fp, site.callee, sp, n, true);
            VM_NEXT();
        }
        ret:
            if (fp == &f) {
                *outerResult = *sp++;
                fp->sp = sp;
                return;
            }
            result = *sp++;
            goto loop_return_result;
        loop_return:
            // The general step ended the call: its result is in the record, its stack top stored.
            result = CallOf(fp).result;
            sp = fp->sp;
        loop_return_result: {
            // Back in the caller of a call the loop ran (the callee's stack
            // top in sp): the callee's slots and the caller's the call took
            // go, the result is pushed where the latter began. Of the
            // latter only the arguments are released: a callv's callee (a
            // number, script reference or method) and self (an object) hold
            // nothing to release, and the callee never writes them.
            LoopCall& c = CallOf(fp);
            RValue* const taken = c.top + c.drop;
            ReleaseHeld(fp->args, fp->args + fp->argc);
            VM_PopFrame(ctx, c, sp, c.top);
            fp = fp->caller;
            VM_LOAD_FRAME();
            sp = taken;
            *--sp = result;
            pc = c.returnPc;
            VM_NEXT();
        }
        finished_call:
            // A called function that runs off its end returns 0.
            if (fp == &f) goto finished;
            PutSlot(&result, Bits(0.0), KindWord(RV_NUMBER));
            goto loop_return_result;
        push_member: {
            // A plain own member of the struct on top (o.x): copied from its cell.
            if (RValue_Kind(sp) != RV_OBJECT) goto general;
            const RValue* cell = CachedMember(fp->buf->memberCaches[VM_OPERANDS().pad], sp->obj,
                                              static_cast<int32_t>(LoadWord(code + pc + 4) & VM_REF_ID_MASK));
            if (!cell) goto general;
            CopyValue(sp, *cell); // an object value holds nothing to release
            pc += 8;
            VM_NEXT();
        }
        push_self_member: {
            const RValue* cell = CachedMember(fp->buf->memberCaches[VM_OPERANDS().pad],
                                              reinterpret_cast<VVObjectBase*>(fp->self),
                                              static_cast<int32_t>(LoadWord(code + pc + 4) & VM_REF_ID_MASK));
            if (!cell) goto general;
            CopyValue(--sp, *cell);
            pc += 8;
            VM_NEXT();
        }

            // Runs of instructions as one step.
        push_arg_member: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            if (o.a >= fp->argc || RValue_Kind(&fp->args[o.a]) != RV_OBJECT) VM_ALONE();
            const RValue* cell = CachedMember(fp->buf->memberCaches[o.pad], fp->args[o.a].obj, o.c);
            if (!cell) VM_ALONE();
            CopyValue(--sp, *cell);
            pc += kPushArgMemberBytes;
            VM_NEXT();
        }
        arith_real: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            const RValue* v = SourceCell(*fp, o.a, 0);
            if (!v || RValue_Kind(v) != RV_NUMBER) VM_ALONE();
            PutNumber(--sp, *v, o.e == kOpAdd ? v->val + o.d : o.e == kOpSub ? v->val - o.d : v->val * o.d);
            pc = o.next;
            VM_NEXT();
        }
        accumulate_cell: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            RValue& local = fp->locals[o.a];
            const RValue* v = SourceCell(*fp, o.b, 0);
            if (RValue_Kind(&local) != RV_NUMBER || !v || RValue_Kind(v) != RV_NUMBER) VM_ALONE();
            PutNumber(&local, local, Accumulated(o.e, local.val, v->val));
            pc = o.next;
            VM_NEXT();
        }
        accumulate_real: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            RValue& local = fp->locals[o.a];
            if (RValue_Kind(&local) != RV_NUMBER) VM_ALONE();
            PutNumber(&local, local, Accumulated(o.e, local.val, o.d));
            pc = o.next;
            VM_NEXT();
        }
        accumulate_member: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            RValue& local = fp->locals[o.a];
            const int32_t arg = o.b & 0xFFFF;
            if (__builtin_expect(RValue_Kind(&local) != RV_NUMBER || arg >= fp->argc ||
                                     RValue_Kind(&fp->args[arg]) != RV_OBJECT,
                                 0))
                VM_ALONE();
            const RValue* v = CachedMember(fp->buf->memberCaches[o.pad], fp->args[arg].obj, o.c);
            if (__builtin_expect(!v || RValue_Kind(v) != RV_NUMBER, 0)) VM_ALONE();
            PutNumber(&local, local, Accumulated(o.e, local.val, v->val));
            pc += kAccumulateMemberBytes;
            VM_NEXT();
        }
        loop_step: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            RValue& local = fp->locals[o.a];
            if (RValue_Kind(&local) != RV_NUMBER) VM_ALONE();
            PutNumber(&local, local, Accumulated(o.e, local.val, o.d));
            pc = o.next; // the b
            if (((s_branches + 1) & (VM_BRANCHES_PER_PUMP - 1)) == 0) goto general;
            ++s_branches;
            pc = o.c;
            if (o.pad == kOpCompareBranch) goto compare_branch;
            goto compare_branch_real;
        }
            // A loop step that makes its test on the number it steps: every
            // case is checked before the local is written, and any other
            // case (a value of another kind, a NaN, a branch that pumps the
            // messages) runs as loop_step.
#define VM_LOOP_STEP_TEST(difference)                                                                            \
    do {                                                                                                         \
        if (__builtin_expect(RValue_Kind(&local) != RV_NUMBER ||                                                 \
                                 ((s_branches + 2) & (VM_BRANCHES_PER_PUMP - 1)) < 2,                           \
                             0))                                                                                 \
            goto loop_step;                                                                                      \
        const double stepped = Accumulated(o.e, local.val, o.d);                                                 \
        const double d = (difference);                                                                           \
        if (__builtin_expect(d != d, 0)) goto loop_step;                                                         \
        PutNumber(&local, local, stepped);                                                                       \
        s_branches += 2; /* the b and the test's branch */                                                       \
        pc = __builtin_expect(CompareRunTakes(t, d), 0) ? t.c : t.next; /* a loop mostly goes round */          \
        VM_NEXT();                                                                                               \
    } while (0)
// The same against a bound in a cell, unless `missing` (an argument not passed).
#define VM_LOOP_STEP_BOUND(missing, cell)                                                                        \
    do {                                                                                                         \
        const VMBuffer::Operands& o = VM_OPERANDS();                                                             \
        const VMBuffer::Operands& t = WordEntry(operands, o.c);                                                  \
        RValue& local = fp->locals[o.a];                                                                         \
        if (__builtin_expect(missing, 0)) goto loop_step;                                                        \
        const RValue& bound = (cell);                                                                            \
        if (__builtin_expect(RValue_Kind(&bound) != RV_NUMBER, 0)) goto loop_step;                               \
        VM_LOOP_STEP_TEST(stepped - bound.val);                                                                  \
    } while (0)
        loop_step_local: VM_LOOP_STEP_BOUND(false, fp->locals[o.b]);
        loop_step_arg: VM_LOOP_STEP_BOUND(o.b >= fp->argc, fp->args[o.b]);
        loop_step_real: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            const VMBuffer::Operands& t = WordEntry(operands, o.c);
            RValue& local = fp->locals[o.a];
            VM_LOOP_STEP_TEST((t.e & 0x200) ? t.d - stepped : stepped - t.d);
        }
#undef VM_LOOP_STEP_BOUND
#undef VM_LOOP_STEP_TEST
        compare_branch: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            const RValue* x = SourceCell(*fp, o.a, 0);
            const RValue* y = SourceCell(*fp, o.b, 0);
            if (__builtin_expect(((s_branches + 1) & (VM_BRANCHES_PER_PUMP - 1)) == 0 || !x || !y ||
                                     RValue_Kind(x) != RV_NUMBER || RValue_Kind(y) != RV_NUMBER,
                                 0))
                VM_ALONE();
            const double d = x->val - y->val;
            if (__builtin_expect(d != d, 0)) VM_ALONE();
            ++s_branches;
            pc = CompareRunNext(o, d);
            VM_NEXT();
        }
        compare_branch_real: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            const RValue* x = SourceCell(*fp, o.a, 0);
            if (__builtin_expect(((s_branches + 1) & (VM_BRANCHES_PER_PUMP - 1)) == 0 || !x ||
                                     RValue_Kind(x) != RV_NUMBER,
                                 0))
                VM_ALONE();
            const double d = (o.e & 0x200) ? o.d - x->val : x->val - o.d;
            if (__builtin_expect(d != d, 0)) VM_ALONE();
            ++s_branches;
            pc = CompareRunNext(o, d);
            VM_NEXT();
        }

        return_source: {
            const VMBuffer::Operands& o = VM_OPERANDS();
            RValue v;
            if ((o.a >> 16) == kSrcReal) {
                PutSlot(&v, Bits(o.d), KindWord(RV_NUMBER));
            } else {
                const RValue* cell = SourceCell(*fp, o.a, 0);
                if (!cell || RValue_Kind(cell) != RV_NUMBER) VM_ALONE();
                v = *cell;
            }
            if (fp == &f) {
                *outerResult = v;
                fp->sp = sp;
                return;
            }
            result = v;
            goto loop_return_result;
        }
        arith_return: {
            if (RValue_Kind(&sp[0]) != RV_NUMBER || RValue_Kind(&sp[1]) != RV_NUMBER) VM_ALONE();
            RValue v;
            PutNumber(&v, sp[1], Arithmetic(VM_OPERANDS().e, sp[1].val, sp[0].val));
            sp += 2;
            if (fp == &f) {
                *outerResult = v;
                fp->sp = sp;
                return;
            }
            result = v;
            goto loop_return_result;
        }
        arith_store: {
            const VMBuffer::Operands& o = operands[pc >> 2];
            RValue& local = fp->locals[o.a];
            if (RValue_Kind(&sp[0]) != RV_NUMBER || RValue_Kind(&sp[1]) != RV_NUMBER || RValue_KindHoldsRef(local.kind))
                VM_ALONE();
            PutNumber(&local, sp[1], Arithmetic(o.e, sp[1].val, sp[0].val));
            sp += 2;
            pc = o.next;
            VM_NEXT();
        }

        general: {
            fp->sp = sp;
            fp->here = pc;
            OutsideCode(ctx); // it may run outside code
            if (!fp->stack) VM_PublishCalls(ctx);
            int32_t next;
            sp = LoopGeneralStep(ctx, *fp, VM_RESULT(), pc, sp, &next);
            if (!sp) {
                if (fp == &f) return;
                goto loop_return;
            }
            pc = next;
            VM_NEXT();
        }
#undef VM_NEXT
#undef VM_OPERANDS
#undef VM_ALONE
#undef VM_CHECKED
#undef VM_LOAD_FRAME
#undef VM_ENTER_CALL
#undef VM_RESULT
#undef VM_PLAIN
finished:
    fp->sp = sp;
    if (ctx.depth > 1) {
        RValue_InitReal(outerResult, 0); // a called function that runs off its end returns 0
    } else if (sp < fp->floor) {
        *outerResult = *sp++; // the value left on top is the unit's result
        fp->sp = sp;
    }
}

} // namespace

#include "core/interpreter.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <optional>
#include <type_traits>

#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/error_object.h"
#include "core/instance_service.h"
#include "core/object.h"
#include "core/rollback_service.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/operators.h"
#include "core/profiler_service.h"
#include "core/script_call.h"
#include "core/script_object.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/value.h"
#include "core/value_text.h"
#include "core/variable.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"

namespace {

// `with` records open at once in one run (all its nested calls together).
constexpr int32_t VM_MAX_WITH_RECORDS = 64;
// Slots of one context's value stack (arguments, locals and values of every
// nested bytecode call of one VM_ExecCode), and the most one call may need.
constexpr int32_t kStackSlots = 16384;
// The least a block chained after the first one holds (16 KiB of slots).
constexpr int32_t kGrowSlots = 16384 / static_cast<int32_t>(sizeof(RValue));

// Ends a watch expression whose error was only noted (errors suppressed).
struct EvalAbort {};
// Ends the running context's code after a byte-code error reported while
// errors are suppressed (VM_ExecCode catches it).
struct BytecodeStop {};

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
    bool suspended = false; // breakpoints kept, none taken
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

// Records that their user sets whole before use (a `with` record by
// VM_WithBegin, a try record by its hook): left unmade when a context
// starts, so a short run does not pay for clearing all of them.
template <typename T, int32_t N>
class RecordArray {
public:
    RecordArray() {}
    T& operator[](int32_t i) { return *std::launder(reinterpret_cast<T*>(m_bytes + sizeof(T) * static_cast<size_t>(i))); }
    const T& operator[](int32_t i) const
    {
        return *std::launder(reinterpret_cast<const T*>(m_bytes + sizeof(T) * static_cast<size_t>(i)));
    }

private:
    alignas(T) unsigned char m_bytes[sizeof(T) * N];
};

// A block of value-stack slots chained after a context's first block, for
// calls that do not fit (VM_GrowStack). Blocks never move: every pointer into
// one (frames, arguments, try records, the builtin variables' arguments)
// stays valid while it is in use.
struct alignas(16) StackBlock {
    StackBlock* next; // the block after this one, unused while this one is the innermost in use
    int32_t slots;
    RValue* Base() { return reinterpret_cast<RValue*>(this + 1); }
};

// One running VM_ExecCode.
struct Context {
    RValue* base = nullptr; // lowest slot of the block in use; the stack grows down from its end
    // The block in use (null: the first, base + kStackSlots its end) and the
    // chained blocks, kept for later deep calls of the run, freed at its end.
    StackBlock* block = nullptr;
    StackBlock* chain = nullptr;
    int32_t depth = 0;      // bytecode calls active in this context
    Context* previous = nullptr;
    // The `with` records of every call of this run (a call's own start at its withBase).
    RecordArray<WithIterator, VM_MAX_WITH_RECORDS> with;
    int32_t withCount = 0;
    Frame* frame = nullptr; // the innermost call
    // The try records of every call of this run (a call's own start at its tryBase).
    RecordArray<TryRecord, VM_MAX_TRY_RECORDS> tries;
    int32_t tryCount = 0;
    // The records of calls the loop runs itself, by the depth they run at
    // (VM_MAX_CALL_DEPTH of them, after the value stack in its block).
    struct LoopCall* calls = nullptr;
    // Whether a call the loop runs itself was last found unwatched (no
    // breakpoint or step, watch, link server, profiler marker nor -trace)
    // with no code of the outside run since: only outside code changes that.
    bool plainCalls = false;
    // A watch run's own call works on these local slots of the held call
    // (which keeps owning them); null for every other run.
    RValue* heldLocals = nullptr;
    int32_t heldCount = 0;
};
Context* s_current = nullptr;
// Moves on whenever outside code may run or has run (the general step, a
// call entered afresh, an exception, the start and end of every run): a call
// site's callee found in this epoch is still the callee, since only outside
// code changes scripts, their units and the function table.
uint64_t s_callEpoch = 1;

// Outside code may run next: what the loop found of the outside is found again.
inline void OutsideCode(Context& ctx)
{
    ctx.plainCalls = false;
    ++s_callEpoch;
}
// Watch expressions being evaluated (errors suppressed, no breaks), and the
// instructions the outermost one may still run.
int32_t s_evalDepth = 0;
int64_t s_evalStepsLeft = 0;
// The block of the outermost context, kept for the next run.
RValue* s_spareBlock = nullptr;

// Moves the context onto the block after the one it stands on, made (or made
// again, larger) with room for `need` slots, and answers that block's end;
// answers null, with nothing moved, for a need beyond kStackSlots. Called
// when a call does not fit: it runs on the new block while its arguments stay
// where its caller put them. The blocks after the one in use hold nothing
// live, so a block too small is given back. The depth limit bounds the chain.
RValue* VM_GrowStack(Context& ctx, int32_t need)
{
    if (need > kStackSlots) return nullptr;
    StackBlock** link = ctx.block ? &ctx.block->next : &ctx.chain;
    StackBlock* b = *link;
    if (!b || b->slots < need) {
        const int32_t slots = need > kGrowSlots ? need : kGrowSlots;
        auto* made = static_cast<StackBlock*>(MEM_ALLOC_RAW(sizeof(StackBlock) + sizeof(RValue) * slots));
        made->next = b ? b->next : nullptr;
        made->slots = slots;
        if (b) MEM_FREE(b);
        *link = b = made;
    }
    ctx.block = b;
    ctx.base = b->Base();
    return ctx.base + b->slots;
}

// Puts the context back on the block it stood on when made: a call that grew
// the stack leaves it on its caller's block.
class StackBlockScope {
public:
    explicit StackBlockScope(Context& ctx) : m_ctx(ctx), m_block(ctx.block), m_base(ctx.base) {}
    ~StackBlockScope()
    {
        m_ctx.block = m_block;
        m_ctx.base = m_base;
    }
    StackBlockScope(const StackBlockScope&) = delete;
    StackBlockScope& operator=(const StackBlockScope&) = delete;

private:
    Context& m_ctx;
    StackBlock* m_block;
    RValue* m_base;
};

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

const char* UnitName(const CCode* unit) { return unit->name ? unit->name : "<bytecode>"; }

// -trace (or the game's "Trace" option): each bytecode call is named on the debug console.
inline void TraceCall(const CScript* script)
{
    if (g_CommandLine.trace) g_DebugConsole.Output("script call = %s\n", script->name ? script->name : "");
}

// A constructor runs only under `new` (which raised the pending count).
inline void CheckConstructorCall(const CScript* script)
{
    if (script->IsConstructor() && PendingNewCount - 1 < 0)
        VM_ReportBytecodeError("calling a constructor directly - constructors should only be called using new");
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
// A bytecode call that the loop runs itself (pushed at the call, popped at
// its return or when an exception leaves it): its frame, its script-stack
// frame, its result and what the caller gets back.
struct LoopCall {
    Frame f;
    alignas(ScriptStackFrame) unsigned char stack[sizeof(ScriptStackFrame)];
    RValue result;
    RValue* top;       // the callee's stack starts beneath it (the caller's stack top at the call)
    RValue* savedArgs; // the builtin variables' arguments before the call
    int32_t savedCount;
    int32_t drop;     // the caller's slots the call takes (arguments, and a callv's callee and self)
    int32_t returnPc; // where the caller goes on
};
static_assert(std::is_standard_layout_v<LoopCall> && offsetof(LoopCall, f) == 0);
// The record of a call the loop runs itself, from its frame.
inline LoopCall& CallOf(Frame* f) { return *reinterpret_cast<LoopCall*>(f); }
// The block of a context: the value stack, then the loop's call records.
constexpr size_t kBlockBytes = sizeof(RValue) * kStackSlots + sizeof(LoopCall) * VM_MAX_CALL_DEPTH;

// The innermost bytecode call running, for the debugger's reads of a held frame.
const Frame* s_topFrame = nullptr;
// The instructions run since the debugger link was last serviced from byte code.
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

// A string value's text ("" for a null holder).
const char* TextOf(const RValue& v) { return v.str ? v.str->Text() : ""; }

void RefuseUnit(const char* text) { Runtime_ReportErrorText(text); }

// dst := a copy of src (dst held nothing); numbers, then objects (which
// hold no count: objects are collected, and a copy runs no barrier) as they
// are, without a look at their payload.
inline __attribute__((always_inline)) void CopyValue(RValue* dst, const RValue& src)
{
    const uint32_t kind = RValue_Kind(&src);
    if (kind == RV_NUMBER) [[likely]]
        *dst = src;
    else if (kind == RV_OBJECT)
        *dst = src;
    else
        RValue_CopyConstruct(dst, &src);
}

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

// The copy-on-write token of byte code running with this self: arrays it
// made may be written in place by code of the same self.
inline int64_t OwnerToken(const CInstance* self) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(self)); }

// Whether comparison `kind` holds for an order -1, 0 or 1 (less, equal, greater).
constexpr bool kCompareAnswer[7][3] = {{false, false, false}, {true, false, false}, {true, true, false},
                                       {false, true, false},  {true, false, true},  {false, true, true},
                                       {false, false, true}};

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
    int32_t index;            // ARRAY_INDEX_NONE without one
    RValue* holder = nullptr; // the stack-top struct or instance value, or the keyed container
    RValue* key = nullptr;    // the key of a keyed access
    bool invalid = false;     // a scope popped from the stack that names no instance
    bool asArray = false;     // a local read makes its variable an array first
};

// Decodes a reference: pops its index and instance from the stack (left in
// place; the caller drops `popped` slots afterwards).
Target DecodeTarget(uint32_t word, uint32_t ref, RValue* sp, int32_t& popped, int32_t fixedScope)
{
    Target t;
    t.id = static_cast<int32_t>(ref & VM_REF_ID_MASK);
    t.index = ARRAY_INDEX_NONE;
    t.asArray = (ref & VM_REF_ARRAY) != 0;
    popped = 0;
    if (!(ref & VM_REF_NO_INDEX)) t.index = RValue_AsInt32(&sp[popped++]);
    if (fixedScope != 0) {
        t.scope = fixedScope;
    } else if (ref & VM_REF_INSTANCE_GIVEN) {
        t.scope = VM_Operand16(word);
        if (ref & VM_REF_INSTANCE_RELATIVE) t.scope += VARIABLE_ID_BASE;
        if (t.scope == VM_SCOPE_LOCAL_OR_SELF) t.scope = VARIABLE_TARGET_SELF;
        if (t.scope == VM_SCOPE_KEYED) t.key = &sp[popped++];
        if (t.scope == VM_SCOPE_STACKTOP || t.scope == VM_SCOPE_KEYED) t.holder = &sp[popped++];
    } else {
        t.scope = RValue_AsInt32(&sp[popped++]);
        // Only instance scopes come from the stack: the others address slots
        // (locals, arguments, builtins, a holder beneath) the verifier did not check.
        t.invalid = t.scope < 0 && t.scope != VARIABLE_TARGET_SELF && t.scope != VARIABLE_TARGET_OTHER &&
                    t.scope != VARIABLE_TARGET_ALL && t.scope != VARIABLE_TARGET_GLOBAL;
    }
    return t;
}

CInstance* AsInstance(VVObjectBase* o) { return reinterpret_cast<CInstance*>(o); }
bool IsInstance(const CInstance* i)
{
    const auto* o = reinterpret_cast<const VVObjectBase*>(i);
    return o && o->OBJECT_KIND == OBJKIND_INSTANCE;
}

// The instance a variable access names, as messages show it.
const char* ScopeText(const Frame& f, const Target& t)
{
    switch (t.scope) {
    case VM_SCOPE_STACKTOP:
    case VM_SCOPE_KEYED:
        if (RValue_Kind(t.holder) == RV_OBJECT && t.holder->obj)
            return Variable_DescribeTarget(AsInstance(t.holder->obj), nullptr, VARIABLE_TARGET_SELF);
        return "<unknown_object>";
    case VARIABLE_TARGET_GLOBAL: return "global";
    case VM_SCOPE_BUILTIN: return "builtin";
    case VM_SCOPE_LOCAL: return "local";
    case VM_SCOPE_STATIC: return "static";
    case VM_SCOPE_ARGUMENT:
    case VM_SCOPE_OUTER_ARGUMENT: return "argument";
    default: return Variable_DescribeTarget(f.self, f.other, t.scope);
    }
}

// The scope as a number in messages: self as its object's index.
int32_t ShownScope(const Frame& f, int32_t scope)
{
    if (scope == VARIABLE_TARGET_SELF && IsInstance(f.self)) return InstanceService_Get().objectOf(f.self);
    return scope;
}

// The call `levels` up the caller chain of this run whose arguments an
// outer-argument access reads, or null (reported).
Frame* OuterFrame(Frame& f, const Target& t)
{
    const int32_t levels = (t.id >> 8) & 0xFF;
    Frame* outer = &f;
    for (int32_t i = 0; i < levels && outer; ++i) outer = outer->caller;
    if (!outer)
        VM_ReportBytecodeError("Unable to find any instance for argument scope '%d / %d'", t.id & 0xFF, levels);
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
    member.key = nullptr;
    member.id = create ? Code_Variable_FindAlloc(name) : Code_VariableIdByName(name);
    return true;
}

// Whether quiet failures are asked for (the debugger's evaluator).
bool Quiet() { return s_evalDepth > 0; }

// The object a stack-top holder names: null, with what is missing in `miss`
// and the id it gave in `shownId`, when there is none.
enum class HolderMiss { None, NoInstance, NoObject, Unset, Undefined };
VVObjectBase* HolderObject(const Frame& f, const RValue& holder, HolderMiss& miss, int32_t& shownId)
{
    miss = HolderMiss::None;
    shownId = 0;
    switch (RValue_Kind(&holder)) {
    case RV_OBJECT:
        if (holder.obj) return holder.obj;
        miss = HolderMiss::NoObject;
        return nullptr;
    case RV_NUMBER:
    case RV_STRING:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: {
        int64_t id = 0;
        if (RValue_Kind(&holder) == RV_REF) id = RValue_RefIndex(&holder);
        else if (RValue_Kind(&holder) == RV_STRING) Text_ParseInt64(TextOf(holder), &id);
        else if (RValue_Kind(&holder) == RV_INT32) id = holder.v32;
        else if (RValue_Kind(&holder) == RV_INT64) id = holder.v64;
        else id = RValue_TruncToInt64(holder.val);
        shownId = static_cast<int32_t>(id);
        // Self and other as they are (a struct too); ids through the instances.
        CInstance* i = shownId == VARIABLE_TARGET_SELF    ? f.self
                       : shownId == VARIABLE_TARGET_OTHER ? f.other
                                                          : InstanceService_Get().findFirstById(f.self, f.other, shownId);
        if (i) return reinterpret_cast<VVObjectBase*>(i);
        miss = HolderMiss::NoInstance;
        return nullptr;
    }
    case RV_UNSET: miss = HolderMiss::Unset; return nullptr;
    case RV_UNDEFINED: miss = HolderMiss::Undefined; return nullptr;
    default: // pointers are not followed: they may point anywhere
        shownId = static_cast<int32_t>(holder.v64);
        miss = HolderMiss::NoObject;
        return nullptr;
    }
}

// A stack-top holder that names nothing to read from or store into.
__attribute__((noinline)) void ReportHolder(const Target& t, HolderMiss miss, int32_t shownId)
{
    const char* name = Code_Variable_GetName(t.id);
    switch (miss) {
    case HolderMiss::NoInstance: VM_ReportBytecodeError("Unable to find instance for object index %d", shownId);
    case HolderMiss::NoObject: VM_ReportBytecodeError("Unable to get object for index %d\n", shownId);
    case HolderMiss::Unset:
        if (Quiet()) return;
        {
            char text[512];
            std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", "unset", name, t.id, t.index);
            JS_ThrowReferenceError(text);
        }
    default:
        if (!Quiet())
            Runtime_ReportError("Variable %s.%s(%d, %d) cannot be resolved.", "undefined", name, t.id, t.index);
        return;
    }
}

// Reads a plain element or the whole of a local or argument cell.
void ReadCell(const Frame& f, RValue* cell, int32_t index, RValue* out)
{
    if (index == ARRAY_INDEX_NONE) {
        RValue_CopyConstruct(out, cell);
        return;
    }
    hvl::Value v = hvl::Index(*cell, index);
    *out = v.Detach();
    (void)f;
}

[[noreturn]] void ReportRead(const Frame& f, const Target& t, bool noInstance);

// A keyed read: an array at the key, else the member the key's text names
// (undefined when there is none, as a struct's member read by name).
__attribute__((noinline)) void ReadKeyed(Frame& f, const Target& t, RValue* out)
{
    if (RValue_Kind(t.holder) == RV_ARRAY) {
        hvl::Value v = hvl::Index(*t.holder, RValue_AsInt32(t.key));
        if (t.index != ARRAY_INDEX_NONE) v = hvl::Index(hvl::Value(v), t.index);
        *out = v.Detach();
        return;
    }
    Target member;
    SetUndef(out);
    if (!KeyedMember(t, false, member) || member.id < 0) return;
    HolderMiss miss;
    int32_t shownId;
    VVObjectBase* o = HolderObject(f, *t.holder, miss, shownId);
    if (!o) {
        ReportHolder(member, miss, shownId);
        return;
    }
    RValue_InitUnset(out);
    if (!Variable_GetFromObject(o, member.id, member.index, out, false, false) || RValue_Kind(out) == RV_UNSET) {
        if (Variable_IndexFailed()) ReportRead(f, member, false);
        RValue_FreeIfRef(out);
        SetUndef(out);
    }
}

// A read that failed, by its cause (out holds nothing of value).
[[noreturn]] void ReportRead(const Frame& f, const Target& t, bool noInstance)
{
    const char* name = Code_Variable_GetName(t.id);
    if (Variable_IndexFailed() || g_ArrayIndexError.set) {
        const int32_t length = g_ArrayIndexError.length;
        g_ArrayIndexError.set = 0;
        VM_ReportBytecodeError("Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", t.index,
                               length, ShownScope(f, t.scope), name, t.id, t.index);
    }
    if (noInstance)
        VM_ReportBytecodeError("Unable to find any instance for object index '%d' name '%s'", t.scope,
                               Object_GetName(t.scope));
    VM_ReportBytecodeError("Push :: Execution Error - Variable Get %d.%s(%d, %d)", ShownScope(f, t.scope), name, t.id,
                           t.index);
}

// Reads the variable into *out (which holds nothing): an unset value, and a
// read that fails, are reported; `op` is the push that reads (push.l, push.g
// and push.b give their own texts).
void ReadVariable(Frame& f, const Target& t, RValue* out, uint8_t op)
{
    out->flags = 0;
    RValue_InitUnset(out);
    const bool whole = t.index == ARRAY_INDEX_NONE;
    bool ok = true, noInstance = false;
    g_ArrayIndexError.set = 0;
    if (t.invalid) ReportRead(f, t, false);
    switch (t.scope) {
    case VM_SCOPE_LOCAL:
        if (t.asArray && RValue_Kind(&f.locals[t.id]) != RV_ARRAY) {
            RValue_FreeIfRef(&f.locals[t.id]);
            RValue_NewArray(&f.locals[t.id]);
        }
        ReadCell(f, &f.locals[t.id], t.index, out);
        break;
    case VM_SCOPE_ARGUMENT:
        if (t.id < f.argc) ReadCell(f, &f.args[t.id], t.index, out);
        else SetUndef(out); // beyond the arguments passed
        break;
    case VM_SCOPE_BUILTIN:
        if (op == VM_OP_PUSH_BUILTIN && t.id >= Variable_BuiltIn_Count())
            VM_ReportBytecodeError("DoPushBuiltin :: variable index is out of range %d max is %d", t.id,
                                   Variable_BuiltIn_Count());
        if (Global_IsFlagSet(t.id)) ok = Variable_GetGlobal(t.id, t.index, out, false, false);
        else ok = Variable_GetBuiltIn(f.self, t.id, t.index, out) || RValue_Kind(out) != RV_UNSET;
        break;
    case VARIABLE_TARGET_GLOBAL:
        ok = Variable_GetGlobal(t.id, t.index, out, false, false);
        break;
    case VM_SCOPE_STATIC:
        ok = Variable_GetFromObject(StaticsOf(f.unit), t.id, t.index, out, false, false);
        break;
    case VARIABLE_TARGET_SELF:
    case VARIABLE_TARGET_OTHER: {
        auto* o = reinterpret_cast<VVObjectBase*>(t.scope == VARIABLE_TARGET_SELF ? f.self : f.other);
        if (RValue* cell = whole ? hvl::PlainMember(o, t.id) : nullptr) CopyValue(out, *cell);
        else ok = Variable_GetFromObject(o, t.id, t.index, out, false, false);
        break;
    }
    case VM_SCOPE_STACKTOP: {
        HolderMiss miss;
        int32_t shownId;
        VVObjectBase* o = HolderObject(f, *t.holder, miss, shownId);
        if (!o) {
            ReportHolder(t, miss, shownId);
            SetUndef(out); // quiet
            return;
        }
        if (RValue* cell = whole ? hvl::PlainMember(o, t.id) : nullptr) CopyValue(out, *cell);
        else ok = Variable_GetFromObject(o, t.id, t.index, out, false, false);
        break;
    }
    case VM_SCOPE_KEYED: ReadKeyed(f, t, out); return;
    case VM_SCOPE_OUTER_ARGUMENT:
        if (Frame* outer = OuterFrame(f, t); (t.id & 0xFF) < outer->argc)
            ReadCell(f, &outer->args[t.id & 0xFF], t.index, out);
        else
            SetUndef(out);
        break;
    case VM_SCOPE_UNREADABLE: break; // never set
    default:
        ok = Variable_GetOnInstanceOrObject(t.scope, t.id, t.index, out, false, false);
        noInstance = !ok && Variable_NoInstanceFound();
        break;
    }
    if (!ok && (RValue_Kind(out) != RV_UNSET || noInstance || Variable_IndexFailed() || g_ArrayIndexError.set)) {
        RValue_FreeIfRef(out);
        ReportRead(f, t, noInstance);
    }
    if (RValue_Kind(out) != RV_UNSET) return;
    const char* name = Code_Variable_GetName(t.id);
    if (op == VM_OP_PUSH_LOCAL) {
        char local[24];
        std::snprintf(local, sizeof local, "local%d", t.id);
        VM_ReportBytecodeError("local variable %s(%d) not set before reading it.", local, t.id);
    }
    if (op == VM_OP_PUSH_GLOBAL)
        VM_ReportBytecodeError("global variable name '%s' index (%d) not set before reading it.", name, t.id);
    VM_ReportBytecodeError("Variable %s.%s(%d, %d) not set before reading it.", ScopeText(f, t), name, t.id,
                           t.index);
}

bool OpenElement(RValue& container, int32_t index, RValue* out);
void StoreThroughElement(Frame& f, const RValue& ref, int32_t index, const RValue& value);
[[noreturn]] void ReportIndex(int32_t index, int32_t length);
void WriteVariable(Frame& f, const Target& t, const RValue& value);

void WriteKeyed(Frame& f, const Target& t, const RValue& value)
{
    const uint32_t k = RValue_Kind(t.holder);
    if (k == RV_ARRAY) {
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
    if (k != RV_OBJECT && k != RV_NUMBER && k != RV_INT32 && k != RV_INT64 && k != RV_BOOL && k != RV_REF &&
        k != RV_STRING) {
        if (!Quiet()) {
            ValueText holder(t.holder), key(t.key);
            Runtime_ReportError("Variable %s[%s](%d, %d) cannot be resolved.", holder.Text(), key.Text(), t.id, t.index);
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
    if ((t.id & 0xFF) < outer->argc) return &outer->args[t.id & 0xFF];
    VM_ReportBytecodeError("Unable to find any instance for argument scope '%d / %d'", t.id & 0xFF, outer->argc);
}

// A store that failed, by its cause.
void ReportStore(const Frame& f, const Target& t)
{
    const char* name = Code_Variable_GetName(t.id);
    if (g_ArrayIndexError.set) {
        const int32_t length = g_ArrayIndexError.length;
        g_ArrayIndexError.set = 0;
        VM_ReportBytecodeError("Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", t.index,
                               length, ShownScope(f, t.scope), name, t.id, t.index);
    }
    if (RollbackService_Get().writesForbidden())
        VM_ReportBytecodeError("Pop :: Execution Error - Variable set failed %s. %s", name,
                               RollbackService_Get().writeForbiddenReason());
    VM_ReportBytecodeError("Pop :: Execution Error - Variable set failed %s - read only variable?", name);
}

void WriteVariable(Frame& f, const Target& t, const RValue& value)
{
    const VariableSlot slot = SlotOf(t.id);
    const bool whole = t.index == ARRAY_INDEX_NONE;
    if (t.invalid)
        VM_ReportBytecodeError("Pop :: Execution Error - Variable references invalid object (%d).%s", t.scope, slot.name);
    g_ArrayIndexError.set = 0;
    bool ok = true;
    switch (t.scope) {
    case VM_SCOPE_LOCAL:
        if (whole) RValue_Assign(&f.locals[t.id], &value);
        else hvl::SetIndex(f.locals[t.id], t.index, value);
        break;
    case VM_SCOPE_ARGUMENT:
        if (t.id >= f.argc)
            VM_ReportBytecodeError("Unable to find any instance for argument scope '%d / %d'", t.id, f.argc);
        if (whole) RValue_Assign(&f.args[t.id], &value);
        else hvl::SetIndex(f.args[t.id], t.index, value);
        break;
    case VM_SCOPE_BUILTIN: {
        if (Global_IsFlagSet(t.id)) {
            Variable_SetGlobal(t.id, t.index, &value);
            break;
        }
        RValue copy;
        RValue_CopyConstruct(&copy, &value);
        struct Drop {
            RValue* v;
            ~Drop() { RValue_FreeIfRef(v); }
        } drop{&copy};
        Variable_SetBuiltIn(f.self, t.id, t.index, &copy); // reports a variable without a setter
        break;
    }
    case VARIABLE_TARGET_GLOBAL: Variable_SetGlobal(t.id, t.index, &value); break;
    case VM_SCOPE_STATIC: {
        VVObjectBase* statics = StaticsOf(f.unit);
        GCRootScope root(statics);
        ok = Variable_SetOnObject(statics, t.id, t.index, &value);
        break;
    }
    case VARIABLE_TARGET_SELF:
    case VARIABLE_TARGET_OTHER:
        ok = Variable_SetOnObject(reinterpret_cast<VVObjectBase*>(t.scope == VARIABLE_TARGET_SELF ? f.self : f.other),
                                  t.id, t.index, &value);
        break;
    case VM_SCOPE_STACKTOP: {
        const uint32_t k = RValue_Kind(t.holder);
        if (k == RV_OBJECT && t.holder->obj) {
            ok = Variable_SetOnObject(t.holder->obj, t.id, t.index, &value);
        } else if (k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL || k == RV_REF || k == RV_STRING) {
            // Self or other, else every instance the id names (reported when none).
            HolderMiss miss;
            int32_t shownId;
            VVObjectBase* o = HolderObject(f, *t.holder, miss, shownId);
            if (o && (shownId == VARIABLE_TARGET_SELF || shownId == VARIABLE_TARGET_OTHER))
                ok = Variable_SetOnObject(o, t.id, t.index, &value);
            else
                ok = Variable_SetOnTargetId(shownId, t.id, t.index, &value);
        } else if (!Quiet()) {
            ValueText holder(t.holder);
            Runtime_ReportError("Variable %s.%s(%d, %d) cannot be resolved.", holder.Text(), slot.name, t.id, t.index);
        }
        break;
    }
    case VM_SCOPE_KEYED: WriteKeyed(f, t, value); break;
    case VM_SCOPE_OUTER_ARGUMENT: {
        RValue* arg = OuterArgument(f, t);
        if (whole) RValue_Assign(arg, &value);
        else hvl::SetIndex(*arg, t.index, value);
        break;
    }
    case VARIABLE_TARGET_NOONE:
        VM_ReportBytecodeError("Unable to find any instance for object index '%d' name '%s'", t.scope,
                               Object_GetName(t.scope));
    default:
        if (t.scope >= 0 || t.scope == VARIABLE_TARGET_ALL) ok = Variable_SetOnTargetId(t.scope, t.id, t.index, &value);
        else
            VM_ReportBytecodeError("Pop :: Execution Error - Variable references invalid object (%d).%s", t.scope,
                                   slot.name);
        break;
    }
    if (!ok || g_ArrayIndexError.set) ReportStore(f, t);
}

// delete: the variable a reference names goes; through a stack-top scope a
// member that does not exist is an error.
__attribute__((noinline)) void DeleteVariable(Frame& f, const Target& t)
{
    VVObjectBase* o = nullptr;
    Target member = t;
    switch (t.scope) {
    case VM_SCOPE_KEYED:
    case VM_SCOPE_STACKTOP: {
        HolderMiss miss;
        int32_t shownId;
        o = HolderObject(f, *t.holder, miss, shownId);
        if (o && t.scope == VM_SCOPE_KEYED && !KeyedMember(t, false, member)) return;
        if (!o || member.id < VARIABLE_BUILTIN_LIMIT || !o->RemoveMember(member.id))
            JS_ThrowReferenceError("Cannot find variable to delete");
        return;
    }
    case VARIABLE_TARGET_SELF: o = reinterpret_cast<VVObjectBase*>(f.self); break;
    case VARIABLE_TARGET_OTHER: o = reinterpret_cast<VVObjectBase*>(f.other); break;
    case VARIABLE_TARGET_GLOBAL: o = GC_GlobalObject(); break;
    case VM_SCOPE_STATIC: o = StaticsOf(f.unit); break;
    case VM_SCOPE_LOCAL: RValue_FreeIfRef(&f.locals[t.id]); RValue_InitUnset(&f.locals[t.id]); return;
    default: return;
    }
    if (o && t.id >= VARIABLE_BUILTIN_LIMIT) o->RemoveMember(t.id);
}

// Reads the variable an instruction names and pushes it in place of the
// index and instance it popped; answers the new stack top.
RValue* PushVariable(Frame& f, uint32_t word, const uint8_t* data, RValue* sp, int32_t fixedScope)
{
    uint32_t ref;
    std::memcpy(&ref, data, 4);
    // A plain own member of the struct on top (o.x): copied from its cell.
    const uint32_t whole = VM_REF_NO_INDEX | VM_REF_INSTANCE_GIVEN;
    if ((ref & (whole | VM_REF_INSTANCE_RELATIVE | VM_REF_ARRAY)) == whole && !fixedScope &&
        VM_Operand16(word) == VM_SCOPE_STACKTOP && RValue_Kind(sp) == RV_OBJECT)
        if (const RValue* cell = hvl::PlainMember(sp->obj, static_cast<int32_t>(ref & VM_REF_ID_MASK))) {
            CopyValue(sp, *cell); // an object value holds nothing to release
            return sp;
        }
    int32_t popped;
    const Target t = DecodeTarget(word, ref, sp, popped, fixedScope);
    RValue v;
    ReadVariable(f, t, &v, VM_Opcode(word));
    ReleaseSlots(sp, sp + popped);
    sp += popped;
    *--sp = v;
    return sp;
}

// The value a pop stores, by the form (type 1) and the value's type (type 2):
// integers become numbers where the form says so.
void StoredValue(uint32_t word, RValue* v)
{
    const uint32_t form = VM_Type1(word), type = VM_Type2(word);
    const bool toNumber = (type == VM_TYPE_INT32 && RValue_Kind(v) == RV_INT32) ||
                          (form == VM_TYPE_INT32 && type == VM_TYPE_INT64 && RValue_Kind(v) == RV_INT64);
    if (toNumber) RValue_InitReal(v, RValue_Kind(v) == RV_INT32 ? v->v32 : static_cast<double>(v->v64));
}

// pop: `.v` form the reference on top and the value beneath, `.i` form the
// value on top and the reference beneath; `.v.(8)` deletes.
__attribute__((noinline)) RValue* PopVariable(Frame& f, uint32_t word, const uint8_t* data, RValue* sp)
{
    const uint32_t form = VM_Type1(word), type = VM_Type2(word);
    if (form != VM_TYPE_VARIABLE && form != VM_TYPE_INT32)
        VM_ReportBytecodeError("Pop :: Execution Error - Instruction malformed");
    const bool deletes = form == VM_TYPE_VARIABLE && type == VM_POP_DELETE;
    if (!deletes && (type > VM_TYPE_STRING || type == VM_TYPE_FLOAT)) VM_ReportBytecodeError("Pop :: Execution Engine");
    uint32_t ref;
    std::memcpy(&ref, data, 4);
    int32_t popped;
    RValue* parts = form == VM_TYPE_INT32 ? sp + 1 : sp;
    const Target t = DecodeTarget(word, ref, parts, popped, 0);
    if (deletes) {
        DeleteVariable(f, t);
        ReleaseSlots(sp, sp + popped);
        return sp + popped;
    }
    RValue* value = form == VM_TYPE_INT32 ? sp : sp + popped;
    StoredValue(word, value);
    WriteVariable(f, t, *value);
    ReleaseSlots(sp, sp + popped + 1);
    return sp + popped + 1;
}

// ---- operators -------------------------------------------------------------------------------
//
// The operators read their operands by the type codes of their word: the
// first type code is the top of the stack (operand 1, the right-hand side),
// the second the value beneath it (operand 2, the left-hand side). A slot
// pushed as a typed value holds the value kind of that type (.d and .f a
// number, .i an int32, .l an int64, .b a bool, .s a string); a variable (.v)
// is taken by its kind. A typed operand whose slot holds another kind is
// malformed code.

// What an operand is to an operator.
enum Cls : uint8_t {
    kDouble, kFloat, kInt32, kInt64, kBool, kString, // readable
    kArray, kPointer, kUndefined, kReference, kUnset, kNull, kObject, kMalformed,
    kUnsupported, // a type code no operator reads
};

// An operand's class from its type code and slot; a variable's number and bool read as doubles.
Cls ClassOf(uint32_t type, const RValue& v)
{
    const uint32_t k = RValue_Kind(&v);
    switch (type) {
    case VM_TYPE_VARIABLE:
        switch (k) {
        case RV_NUMBER:
        case RV_BOOL: return kDouble;
        case RV_INT32: return kInt32;
        case RV_INT64: return kInt64;
        case RV_STRING: return kString;
        case RV_ARRAY: return kArray;
        case RV_PTR: return kPointer;
        case RV_UNDEFINED: return kUndefined;
        case RV_REF: return kReference;
        case RV_UNSET: return kUnset;
        case RV_NULL: return kNull;
        case RV_OBJECT: return kObject;
        default: return kMalformed;
        }
    case VM_TYPE_DOUBLE: return k == RV_NUMBER ? kDouble : kMalformed;
    case VM_TYPE_FLOAT: return k == RV_NUMBER ? kFloat : kMalformed;
    case VM_TYPE_INT32: return k == RV_INT32 ? kInt32 : kMalformed;
    case VM_TYPE_INT64: return k == RV_INT64 ? kInt64 : kMalformed;
    case VM_TYPE_BOOL: return k == RV_BOOL ? kBool : kMalformed;
    case VM_TYPE_STRING: return k == RV_STRING ? kString : kMalformed;
    default: return kUnsupported;
    }
}

bool Readable(Cls c) { return c <= kString; }
bool Numeric(Cls c) { return c <= kBool; }

// x86's truncations: NaN and values out of range give the most negative integer.
int32_t TruncInt32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// A readable number operand as each width reads it.
double RealOf(Cls c, const RValue& v)
{
    switch (c) {
    case kInt32: return v.v32;
    case kInt64: return static_cast<double>(v.v64);
    case kBool: return v.val != 0 ? 1 : 0;
    default: return v.val;
    }
}
int64_t Int64Of(Cls c, const RValue& v)
{
    switch (c) {
    case kInt32: return v.v32;
    case kInt64: return v.v64;
    case kBool: return v.val != 0 ? 1 : 0;
    default: return RValue_TruncToInt64(v.val);
    }
}

// A conversion failure (a script error: under suppressed errors the operator goes on).
void ReportConversion(const char* text, const char* to)
{
    Runtime_ReportError("unable to convert string \"%s\" to %s", text, to);
}

// The results: a fresh value each.
RValue Fresh(uint32_t kind)
{
    RValue r;
    r.flags = 0;
    r.kind = kind;
    r.v64 = 0;
    return r;
}
RValue Real(double d)
{
    RValue r = Fresh(RV_NUMBER);
    r.val = d;
    return r;
}
RValue BoolOf(double d) // a bool's payload is a double
{
    RValue r = Fresh(RV_BOOL);
    r.val = d;
    return r;
}
RValue Int32(int32_t i)
{
    RValue r = Fresh(RV_INT32);
    r.v32 = i;
    return r;
}
RValue Int64(int64_t i)
{
    RValue r = Fresh(RV_INT64);
    r.v64 = i;
    return r;
}
// A string holding `text` (a memory-manager block of len bytes and a terminator).
RValue Adopted(char* text, size_t len)
{
    RValue r = Fresh(RV_STRING);
    r.str = RefString_Adopt(text, static_cast<uint32_t>(len));
    return r;
}
// A new string of `len` bytes at text (copied).
RValue StringOf(const char* text, size_t len)
{
    char* copy = static_cast<char*>(MEM_ALLOC_RAW(len + 1));
    if (len) std::memcpy(copy, text, len);
    copy[len] = '\0';
    return Adopted(copy, len);
}
RValue StringOf(const char* text) { return StringOf(text, std::strlen(text)); }

// ---- the arithmetic family ----

struct BinaryOp {
    const char* name;        // the prefix of its messages
    const char* unsupported; // a pair it does not take
    bool bareOperands;       // operand texts without name and position (DoMul)
    bool bareFirst;          // operand 1's texts as "<name> :: ..." (DoShl)
};

const BinaryOp& BinaryOf(uint8_t op)
{
    static const BinaryOp kOps[VM_OP_SHR - VM_OP_MUL + 1] = {
        {"DoMul", "DoMul :: Execution Error", true, false},
        {"DoDiv", "DoDiv :: Execution Error", false, false},
        {"DoRem", "DoRem :: Execution Error", false, false},
        {"DoMod", "DoMod :: Execution Error", false, false},
        {"DoAdd", "DoAdd :: Execution Error", false, false},
        {"DoSub", "DoSub:: Execution Error", false, false},
        {"DoAnd", "DoAnd :: Execution Error", false, false},
        {"DoOr", "DoOr :: Execution Error", false, false},
        {"DoXor", "DoXor :: Execution Error", false, false},
        {nullptr, nullptr, false, false}, // neg
        {nullptr, nullptr, false, false}, // not
        {"DoShl", "DoShl :: Execution Error", false, true},
        {"DoShr", "DoShr :: Execution Error", false, false},
    };
    return kOps[op - VM_OP_MUL];
}

// Reports operand `pos` (1 the top, 2 beneath) that the operator cannot read.
[[noreturn]] void ReportOperand(const BinaryOp& o, int pos, Cls c)
{
    if (c == kUnsupported) VM_ReportBytecodeError("%s", o.unsupported);
    const char* what = c == kArray ? "illegal array use" : c == kPointer ? "illegal pointer use"
                     : c == kUndefined ? "undefined value" : nullptr;
    if (o.bareOperands) VM_ReportBytecodeError("%s", what ? what : "Variable is malformed");
    if (!what) what = "Malformed variable";
    if (pos == 1 && o.bareFirst) VM_ReportBytecodeError("%s :: %s", o.name, what);
    VM_ReportBytecodeError("%s :%d: %s", o.name, pos, what);
}

// A string operand parsed as a real by the operators that parse strings.
double ParseOperand(const BinaryOp& o, int pos, const RValue& v, uint8_t op)
{
    double d = 0;
    const char* text = TextOf(v);
    if (Text_ParseReal(text, &d)) return d;
    ReportConversion(text, "float");
    if (pos == 1 && (op == VM_OP_DIV || op == VM_OP_REM))
        VM_ReportBytecodeError("%s :1: Execution Engine - Cannot operate on string type", o.name);
    VM_ReportBytecodeError("%s :: Execution Engine - Cannot operate on string type", o.name);
}


// A string an operator would make longer than VM_MAX_STRING_BYTES.
[[noreturn]] void ReportTooLong(const char* name, double bytes)
{
    VM_ReportBytecodeError("%s :: Execution Error - string of %.0f bytes is too long", name, bytes);
}

// text repeated count times (none for 0 or less).
RValue Repeat(const RValue& text, double count)
{
    const char* t = TextOf(text);
    const size_t len = text.str ? text.str->Length() : 0;
    const int64_t n = count >= 1 ? RValue_TruncToInt64(count) : 0;
    if (n <= 0 || len == 0) return StringOf("", 0);
    if (static_cast<uint64_t>(n) > VM_MAX_STRING_BYTES / len) ReportTooLong("DoMul", static_cast<double>(n) * len);
    const size_t total = static_cast<size_t>(n) * len;
    char* out = static_cast<char*>(MEM_ALLOC_RAW(total + 1));
    for (int64_t i = 0; i < n; ++i) std::memcpy(out + static_cast<size_t>(i) * len, t, len);
    out[total] = '\0';
    return Adopted(out, total);
}

// Integer quotients and remainders: the most negative integer by -1 wraps.
template <typename T> T Quotient(T a, T b) { return (b == -1) ? static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(a)) : a / b; }
template <typename T> T Remainder(T a, T b) { return b == -1 ? 0 : a % b; }

// The shifts: operand 2 (a) by operand 1 (b).
int64_t Shift(uint8_t op, uint32_t word, int64_t a, int64_t count, bool narrow)
{
    if (narrow) {
        const int s = static_cast<int>(count & 31);
        int32_t r = op == VM_OP_SHL ? static_cast<int32_t>(static_cast<uint32_t>(a) << s) : static_cast<int32_t>(a) >> s;
        if (op == VM_OP_SHR && (word & 0x8000)) r &= INT32_MAX;
        return r;
    }
    const int s = static_cast<int>(count & 63);
    int64_t r = op == VM_OP_SHL ? static_cast<int64_t>(static_cast<uint64_t>(a) << s) : a >> s;
    if (op == VM_OP_SHR && (word & 0x8000)) r &= INT64_MAX;
    return r;
}

// operand 2 (a, beneath) OP operand 1 (b, on top): the result, or a report.
__attribute__((noinline)) RValue Arithmetic(uint8_t op, uint32_t word, const RValue& a, const RValue& b)
{
    const BinaryOp& o = BinaryOf(op);
    Cls cb = ClassOf(VM_Type1(word), b);
    if (!Readable(cb)) ReportOperand(o, 1, cb);
    Cls ca = ClassOf(VM_Type2(word), a);
    if (!Readable(ca)) ReportOperand(o, 2, ca);
    const bool bitwise = op == VM_OP_AND || op == VM_OP_OR || op == VM_OP_XOR;
    if (ca == kFloat || cb == kFloat) VM_ReportBytecodeError("%s", o.unsupported);
    if (ca == kBool || cb == kBool) {
        if (!bitwise || ca != cb) VM_ReportBytecodeError("%s", o.unsupported);
        const bool x = a.val != 0, y = b.val != 0;
        return BoolOf(op == VM_OP_AND ? (x && y) : op == VM_OP_OR ? (x || y) : (x != y));
    }
    double x = ca == kDouble ? a.val : RealOf(ca, a), y = cb == kDouble ? b.val : RealOf(cb, b);
    if (ca == kString || cb == kString) {
        switch (op) {
        case VM_OP_ADD:
            if (ca == kString && cb == kString) {
                const size_t la = a.str ? a.str->Length() : 0, lb = b.str ? b.str->Length() : 0;
                if (la + lb > VM_MAX_STRING_BYTES) ReportTooLong(o.name, static_cast<double>(la + lb));
                char* out = static_cast<char*>(MEM_ALLOC_RAW(la + lb + 1));
                std::memcpy(out, TextOf(a), la);
                std::memcpy(out + la, TextOf(b), lb);
                out[la + lb] = '\0';
                return Adopted(out, la + lb);
            }
            if (ca == kString) VM_ReportBytecodeError("%s", o.unsupported);
            if (ca == kDouble) { // a numeric string added to a double counts its integer part
                double d = 0;
                if (!Text_ParseReal(TextOf(b), &d)) ReportConversion(TextOf(b), "float");
                return Real(a.val + TruncInt32(d));
            } else {
                int64_t i = 0;
                if (!Text_ParseInt64(TextOf(b), &i)) ReportConversion(TextOf(b), "int64");
                return ca == kInt32 ? Int32(static_cast<int32_t>(static_cast<uint32_t>(a.v32) + static_cast<uint32_t>(i)))
                                    : Int64(static_cast<int64_t>(static_cast<uint64_t>(a.v64) + static_cast<uint64_t>(i)));
            }
        case VM_OP_MUL:
            if (cb == kString && (ca == kDouble || ca == kInt32)) return Repeat(b, RealOf(ca, a));
            VM_ReportBytecodeError("%s", o.unsupported);
        default:
            if (cb == kString) {
                y = ParseOperand(o, 1, b, op);
                cb = kDouble;
            }
            if (ca == kString) {
                x = ParseOperand(o, 2, a, op);
                ca = kDouble;
            }
            break;
        }
    }
    // Numbers: a double makes a double, else an int64 an int64, else int32.
    const bool anyDouble = ca == kDouble || cb == kDouble;
    const bool wide = ca == kInt64 || cb == kInt64;
    const int64_t i = ca == kDouble ? RValue_TruncToInt64(x) : Int64Of(ca, a);
    const int64_t j = cb == kDouble ? RValue_TruncToInt64(y) : Int64Of(cb, b);
    auto integer = [&](int64_t r) { return wide ? Int64(r) : Int32(static_cast<int32_t>(r)); };
    switch (op) {
    case VM_OP_ADD: return anyDouble ? Real(x + y) : integer(static_cast<int64_t>(static_cast<uint64_t>(i) + static_cast<uint64_t>(j)));
    case VM_OP_SUB: return anyDouble ? Real(x - y) : integer(static_cast<int64_t>(static_cast<uint64_t>(i) - static_cast<uint64_t>(j)));
    case VM_OP_MUL: return anyDouble ? Real(x * y) : integer(static_cast<int64_t>(static_cast<uint64_t>(i) * static_cast<uint64_t>(j)));
    case VM_OP_DIV:
        if (anyDouble) return Real(x / y);
        if (j == 0) VM_ReportBytecodeError("DoDiv :: Divide by zero");
        return wide ? Int64(Quotient<int64_t>(i, j)) : Int32(Quotient<int32_t>(static_cast<int32_t>(i), static_cast<int32_t>(j)));
    case VM_OP_REM: {
        // The quotient of the operands truncated to integers.
        if (anyDouble) {
            const double p = std::trunc(x), q = std::trunc(y);
            if (q == 0 || q != q) VM_ReportBytecodeError("DoRem :: Divide by zero");
            if (ca == kDouble && cb == kInt64) return Int64(Quotient<int64_t>(RValue_TruncToInt64(p), j));
            return Real(std::trunc(p / q));
        }
        if (j == 0) VM_ReportBytecodeError("DoRem :: Divide by zero");
        return wide ? Int64(Quotient<int64_t>(i, j)) : Int32(Quotient<int32_t>(static_cast<int32_t>(i), static_cast<int32_t>(j)));
    }
    case VM_OP_MOD:
        if (anyDouble) {
            if (!(std::fabs(y) >= 0.0000000001)) VM_ReportBytecodeError("DoMod :: Divide by zero");
            return Real(std::fmod(x, y));
        }
        if (j == 0) VM_ReportBytecodeError("DoMod :: Divide by zero");
        return wide ? Int64(Remainder<int64_t>(i, j)) : Int32(Remainder<int32_t>(static_cast<int32_t>(i), static_cast<int32_t>(j)));
    case VM_OP_AND:
    case VM_OP_OR:
    case VM_OP_XOR: {
        const int64_t r = op == VM_OP_AND ? (i & j) : op == VM_OP_OR ? (i | j) : (i ^ j);
        return anyDouble ? Real(static_cast<double>(r)) : integer(r);
    }
    default: { // shifts: a 64-bit operand 2 (int64 or double) takes 6 bits of the count, an int32 5
        const int64_t r = Shift(op, word, i, j, ca == kInt32);
        return anyDouble ? Real(static_cast<double>(r)) : integer(r);
    }
    }
}

// ---- negation and complement ----

[[noreturn]] void ReportUnary(const char* name, bool numbered, const char* what)
{
    if (numbered) VM_ReportBytecodeError("%s :1: %s", name, what);
    VM_ReportBytecodeError("%s :: %s", name, what);
}

// A string parsed by neg and not.
double ParseUnary(const char* name, const RValue& v)
{
    double d = 0;
    if (!Text_ParseReal(TextOf(v), &d))
        VM_ReportBytecodeError("%s :: Execution Engine - Cannot operate on string type", name);
    return d;
}

__attribute__((noinline)) RValue Negate(uint32_t word, const RValue& v)
{
    const uint32_t type = VM_Type1(word);
    const uint32_t k = RValue_Kind(&v);
    switch (ClassOf(type, v)) {
    case kDouble: // a variable's bool keeps its kind
    case kFloat: return k == RV_BOOL ? BoolOf(-v.val) : Real(-v.val);
    case kInt32: return Int32(static_cast<int32_t>(0u - static_cast<uint32_t>(v.v32)));
    case kInt64: return Int64(static_cast<int64_t>(0ull - static_cast<uint64_t>(v.v64)));
    case kBool: return BoolOf(-(v.val != 0 ? 1.0 : 0.0));
    case kString: return Real(-ParseUnary("DoNeg", v));
    case kArray: ReportUnary("DoNeg", true, "illegal array use");
    case kPointer: ReportUnary("DoNeg", true, "illegal pointer use");
    case kUndefined: ReportUnary("DoNeg", true, "undefined value");
    case kReference: ReportUnary("DoNeg", true, "illegal reference use");
    default: ReportUnary("DoNeg", true, "Malformed variable");
    }
}

__attribute__((noinline)) RValue Complement(uint32_t word, const RValue& v)
{
    const uint32_t k = RValue_Kind(&v);
    switch (ClassOf(VM_Type1(word), v)) {
    case kBool: return BoolOf(v.val == 0 ? 1 : 0);
    case kInt32: return Int32(~v.v32);
    case kInt64: return Int64(~v.v64);
    case kDouble: { // a variable's bool keeps its kind
        const double d = static_cast<double>(~RValue_TruncToInt64(v.val));
        return k == RV_BOOL ? BoolOf(d) : Real(d);
    }
    case kFloat: return Real(static_cast<double>(~TruncInt32(v.val)));
    case kString: return Real(static_cast<double>(~RValue_TruncToInt64(ParseUnary("DoNot", v))));
    case kArray: ReportUnary("DoNot", false, "illegal array use");
    default: ReportUnary("DoNot", false, "Malformed variable");
    }
}

// ---- conversion ----

// Converts the slot in place from type code 1 to type code 2.
__attribute__((noinline)) void Convert(uint32_t word, RValue* slot)
{
    const uint32_t from = VM_Type1(word), to = VM_Type2(word);
    auto known = [](uint32_t t) { return t <= VM_TYPE_STRING; };
    if (!known(from) || !known(to)) VM_ReportBytecodeError("DoConv :: Execution Error");
    if (from == to) return;
    const RValue& v = *slot;
    const uint32_t k = RValue_Kind(&v);
    Cls c;
    if (from == VM_TYPE_VARIABLE) {
        switch (k) {
        case RV_NUMBER:
        case RV_BOOL: c = kDouble; break;
        case RV_STRING: c = kString; break;
        case RV_INT32:
        case RV_REF: c = kInt32; break;
        case RV_INT64:
        case RV_PTR:
        case RV_OBJECT: c = kInt64; break;
        case RV_UNDEFINED:
        case RV_NULL:
            if (to == VM_TYPE_STRING) {
                c = kMalformed; // the text below
                break;
            }
            if (to != VM_TYPE_BOOL) VM_ReportBytecodeError("DoConv :1: illegal undefined/null use");
            RValue_FreeIfRef(slot);
            *slot = BoolOf(0);
            return;
        case RV_ARRAY: c = to == VM_TYPE_STRING ? kMalformed : kArray; break;
        case RV_UNSET: VM_ReportBytecodeError("DoConv :1: Could not find variable");
        default: c = to == VM_TYPE_STRING ? kMalformed : kUnsupported; break;
        }
        if (c == kArray) VM_ReportBytecodeError("DoConv :1: illegal array use");
        if (c == kUnsupported) VM_ReportBytecodeError("DoConv :1: Malformed variable");
        if (to == VM_TYPE_STRING && c != kString) { // any other variable becomes its text
            ValueText text(slot);
            RValue r = StringOf(text.Text());
            RValue_FreeIfRef(slot);
            *slot = r;
            return;
        }
    } else {
        c = ClassOf(from, v);
        if (!Readable(c)) VM_ReportBytecodeError("DoConv :1: Malformed variable");
    }
    // A variable's reference reads as its index, pointers and objects as their payload.
    const int64_t whole = c == kInt32 ? static_cast<int64_t>(v.v32) : c == kInt64 ? v.v64 : 0;
    RValue r;
    if (c == kString) {
        const char* text = TextOf(v);
        double d = 0;
        int64_t i = 0;
        switch (to) {
        case VM_TYPE_DOUBLE:
        case VM_TYPE_FLOAT:
            if (!Text_ParseReal(text, &d)) ReportConversion(text, "float");
            r = Real(to == VM_TYPE_FLOAT ? static_cast<double>(static_cast<float>(d)) : d);
            break;
        case VM_TYPE_INT32:
        case VM_TYPE_INT64:
            if (!Text_ParseInt64(text, &i)) ReportConversion(text, "int64");
            r = to == VM_TYPE_INT32 ? Int32(static_cast<int32_t>(i)) : Int64(i);
            break;
        case VM_TYPE_BOOL:
            if (Text_ParseReal(text, &d)) r = BoolOf(d > 0.5);
            else if (strcasecmp(text, "true") == 0) r = BoolOf(1);
            else {
                if (strcasecmp(text, "false") != 0) ReportConversion(text, "bool");
                r = BoolOf(0);
            }
            break;
        default: return; // the string itself is the variable
        }
    } else {
        const double d = c == kInt32 || c == kInt64 ? static_cast<double>(whole) : RealOf(c, v);
        const bool isReal = c == kDouble || c == kFloat;
        switch (to) {
        case VM_TYPE_DOUBLE: r = Real(c == kFloat ? std::trunc(d) : d); break;
        case VM_TYPE_FLOAT: r = Real(static_cast<double>(static_cast<float>(d))); break;
        case VM_TYPE_INT32: r = Int32(isReal ? TruncInt32(d) : static_cast<int32_t>(c == kBool ? (v.val != 0) : whole)); break;
        case VM_TYPE_INT64: r = Int64(isReal ? RValue_TruncToInt64(d) : c == kBool ? (v.val != 0) : whole); break;
        case VM_TYPE_BOOL: r = BoolOf(isReal ? d > 0.5 : c == kBool ? v.val != 0 : whole > 0); break;
        case VM_TYPE_VARIABLE:
            r = c == kInt64 ? Int64(whole) : c == kBool ? BoolOf(v.val != 0) : Real(d);
            break;
        default: { // text
            char text[32];
            if (c == kBool) std::snprintf(text, sizeof text, "%s", v.val != 0 ? "true" : "false");
            else if (c == kInt32) std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(whole));
            else if (c == kInt64) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(whole));
            else std::snprintf(text, sizeof text, "%g", d);
            r = StringOf(text);
            break;
        }
        }
    }
    RValue_FreeIfRef(slot);
    *slot = r;
}

// ---- comparison ----

// Comparison `kind` of the difference d of two numbers, within the epsilon.
bool CompareDifference(int32_t kind, double d, double a, double b)
{
    const double e = Math_Epsilon;
    if (d != d) d = (std::isinf(a) && std::isinf(b)) ? 0 : 2 * e; // two infinities are equal, a NaN equals nothing
    switch (kind) {
    case VM_CMP_LT: return d < -e;
    case VM_CMP_LE: return d <= e;
    case VM_CMP_EQ: return -e <= d && d <= e;
    case VM_CMP_NE: return !(-e <= d && d <= e);
    case VM_CMP_GE: return d >= -e;
    default: return d > e;
    }
}

// What set compares: numbers, texts, identities, undefined.
Cls SetClassOf(uint32_t type, const RValue& v)
{
    const Cls c = ClassOf(type, v);
    switch (c) {
    case kArray:
    case kPointer:
    case kObject:
    case kUndefined: return c;
    default: return Readable(c) ? c : kMalformed;
    }
}

// A string against a number: the string's value (a real, or an int64 against
// integers), or false when it is no number.
bool StringNumber(const RValue& s, Cls other, int32_t kind, double& out)
{
    const char* text = TextOf(s);
    const bool ordered = kind != VM_CMP_EQ && kind != VM_CMP_NE;
    if (other == kInt32 || other == kInt64 || other == kBool) {
        int64_t i = 0;
        if (Text_ParseInt64(text, &i)) {
            out = static_cast<double>(i);
            return true;
        }
        if (ordered) ReportConversion(text, "int64");
        return false;
    }
    if (Text_ParseReal(text, &out)) return true;
    if (ordered) ReportConversion(text, "float");
    return false;
}

// operand 2 (a) compared with operand 1 (b).
__attribute__((noinline)) bool Compare(uint32_t word, const RValue& a, const RValue& b)
{
    const int32_t kind = (word >> 8) & 0xFF;
    const Cls cb = SetClassOf(VM_Type1(word), b);
    if (cb == kMalformed) VM_ReportBytecodeError("DoSet :1: Malformed variable");
    const Cls ca = SetClassOf(VM_Type2(word), a);
    if (ca == kMalformed) VM_ReportBytecodeError("DoSet :2: Malformed variable");
    const bool equality = kind == VM_CMP_EQ || kind == VM_CMP_NE;
    if (Numeric(ca) && Numeric(cb)) {
        const double x = RealOf(ca, a), y = RealOf(cb, b);
        return CompareDifference(kind, x - y, x, y);
    }
    if ((ca == kString && Numeric(cb)) || (Numeric(ca) && cb == kString)) {
        double x, y;
        const bool ok = ca == kString ? StringNumber(a, cb, kind, x) : (x = RealOf(ca, a), true);
        const bool ok2 = cb == kString ? StringNumber(b, ca, kind, y) : (y = RealOf(cb, b), true);
        if (!ok || !ok2) return kind == VM_CMP_NE; // no number: unequal
        return CompareDifference(kind, x - y, x, y);
    }
    int order;
    if (ca == kString && cb == kString) {
        const size_t la = a.str ? a.str->Length() : 0, lb = b.str ? b.str->Length() : 0;
        if (equality) {
            const bool same = la == lb && std::memcmp(TextOf(a), TextOf(b), la) == 0;
            return same == (kind == VM_CMP_EQ);
        }
        const int c = std::strcmp(TextOf(a), TextOf(b)); // bytes as unsigned
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else if ((ca == kArray || ca == kPointer || ca == kObject) && (cb == kArray || cb == kPointer || cb == kObject)) {
        if ((ca == kArray || cb == kArray) && !equality) VM_ReportBytecodeError("illegal array use");
        const uint64_t p = static_cast<uint64_t>(a.v64), q = static_cast<uint64_t>(b.v64);
        order = p < q ? -1 : p > q ? 1 : 0;
    } else if (ca == kUndefined && cb == kUndefined) {
        order = 0;
    } else {
        return kind == VM_CMP_NE; // unrelated kinds: unequal, no order
    }
    return kCompareAnswer[kind][order + 1];
}

// ---- element references (pushac, popaf) -----------------------------------------------------

[[noreturn]] void ReportIndex(int32_t index, int32_t length)
{
    VM_ReportBytecodeError("Variable Index [%d] out of range [%d]", index, length);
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
        else VM_ReportBytecodeError("variable is not an array");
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
        VM_ReportBytecodeError("Array setup incorrect");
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

bool IsThrowBuiltin(const BuiltinEntry* entry)
{
    return entry && entry->name && std::strcmp(entry->name, "@@throw@@") == 0;
}

// Whether a try block of some running bytecode call would take a thrown value.
bool AnyHandler()
{
    for (const Context* c = s_current; c; c = c->previous)
        for (int32_t i = 0; i < c->tryCount; ++i)
            if (c->tries[i].catchPc >= 0 || c->tries[i].finallyPc >= 0) return true;
    return false;
}

// A value that byte code throws (or throws on from a finally block) and that
// no try block of any running call takes: reported with its text, and the
// call stack of an error object. Runtime error reports (and their structs
// thrown again) go on as they are, as do values some try block takes.
void ReportUnhandled(const RValue& thrown)
{
    if (Exception_IsStruct(&thrown) || AnyHandler()) return;
    ValueText text(&thrown);
    if (RValue_Kind(&thrown) == RV_OBJECT && thrown.obj)
        if (RValue* stack = thrown.obj->FindMemberByName("callstack"); stack && RValue_Kind(stack) != RV_UNSET) {
            ValueText stackText(stack);
            VM_ReportBytecodeError("Unable to find a handler for exception %s\n%s\n", text.Text(), stackText.Text());
        }
    VM_ReportBytecodeError("Unable to find a handler for exception %s\n", text.Text());
}

// The internal builtins of try blocks, run on the call's own records (the
// arguments are at sp, the first on top).
void TryCall(Context& ctx, Frame& f, VMTryForm form, int32_t n, RValue* sp)
{
    switch (form) {
    case VMTryForm::Hook: {
        if (ctx.tryCount == VM_MAX_TRY_RECORDS) {
            VM_ReportBytecodeError("try blocks nested deeper than %d", VM_MAX_TRY_RECORDS);
            return;
        }
        // Made here: a record whose try has ended holds no pending exception.
        TryRecord& r = *new (&ctx.tries[ctx.tryCount++]) TryRecord{};
        r.catchPc = RValue_AsInt32(&sp[0]);
        r.finallyPc = RValue_AsInt32(&sp[1]);
        r.sp = sp + n;
        r.withCount = ctx.withCount;
        r.self = f.self;
        r.other = f.other;
        r.rootDepth = GC_RootDepth();
        return;
    }
    case VMTryForm::Unhook:
        if (ctx.tryCount > f.tryBase) { // self and other become those of the try's start again
            TryRecord& r = ctx.tries[--ctx.tryCount];
            f.self = r.self;
            f.other = r.other;
            r.pending.reset();
        }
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
        if (!again.IsReport()) ReportUnhandled(again.Value());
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

// Runs a bytecode script with the n arguments at args; `top` is where the
// callee's stack starts (args itself, or beneath values the calling form
// keeps above its arguments). Missing arguments are added as undefined.
void RunScript(Context& ctx, CScript* script, CInstance* self, CInstance* other, int32_t n, RValue* args, RValue* top,
               RValue* result)
{
    TraceCall(script);
    CheckConstructorCall(script);
    CCode* unit = script->code;
    const int32_t declared = unit->code->argumentCount;
    if (declared <= n && args == top) {
        RunUnit(ctx, unit, self, other, args, n, top, result);
        return;
    }
    const int32_t count = declared > n ? declared : n;
    const StackBlockScope blockScope(ctx);
    RValue* moved = top - count;
    if (moved - unit->code->localsCount - VM_MAX_UNIT_STACK - 1 < ctx.base) {
        // The arguments' copies and the call go on the next block.
        top = VM_GrowStack(ctx, count + unit->code->localsCount + VM_MAX_UNIT_STACK + 1);
        if (!top) VM_ReportBytecodeError("Bytecode stack exhausted at call depth %d", ctx.depth);
        moved = top - count;
    }
    // The callee's own copies, moved (bit for bit) to just beneath top; the
    // places they left hold undefined for their owner to release.
    std::memcpy(static_cast<void*>(moved), args, sizeof(RValue) * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) SetUndef(&args[i]);
    for (int32_t i = n; i < count; ++i) SetUndef(&moved[i]);
    struct Drop {
        RValue* from;
        RValue* to;
        ~Drop() { ReleaseSlots(from, to); }
    } drop{moved, top};
    RunUnit(ctx, unit, self, other, moved, count, moved, result);
}

// Calls function `id` with the n arguments at args (first on top), the
// callee's stack starting beneath top; the result lands in *result.
void CallFunction(Context& ctx, Frame& f, int32_t id, int32_t n, RValue* args, RValue* top, RValue* result)
{
    if (id < FUNCTION_ID_SCRIPT_BASE) {
        if (const VMTryForm form = VM_TryFormOf(Code_Function_Entry(id)); form != VMTryForm::None) {
            TryCall(ctx, f, form, n, args);
            return;
        }
        // A throw that no try block takes is reported here.
        if (n > 0 && IsThrowBuiltin(Code_Function_Entry(id))) ReportUnhandled(args[0]);
        ArgPointers argv(args, n);
        const FunctionSlot slot{Builtin_GetName(Code_Function_Entry(id)), id};
        // The builtin shows in stack traces and names the script of its errors.
        ScriptStackFrame frame(slot.name, -1);
        hvl::Value r = hvl::CallBuiltinV(f.self, f.other, slot, n, argv);
        *result = r.Detach();
        return;
    }
    if (id > FUNCTION_ID_EXTENSION_BASE) {
        ArgPointers argv(args, n);
        hvl::Value r;
        VM_CallExtension(f.self, f.other, r, n, id, argv);
        *result = r.Detach();
        return;
    }
    CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    if (!script) VM_ReportBytecodeError("call to non-existent script\n");
    if (script->code && script->code->code) {
        RunScript(ctx, script, f.self, f.other, n, args, top, result);
        return;
    }
    if (script->compiled && script->compiled->func) {
        ArgPointers argv(args, n);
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

// What a callv runs: a native routine, a compiled function or a bytecode script.
struct Callable {
    BuiltinRoutine native = nullptr;
    ScriptFunction compiled = nullptr;
    CScript* script = nullptr;       // one with byte code
    CInstance* bound = nullptr;      // a bound method's self
    VVObjectBase* method = nullptr;  // the method object (its bound arguments and length)
};

// The function a numeric callee or script reference names, as an unbound method.
bool CallableOfId(int32_t id, Callable& c)
{
    if (id >= 0 && id < Code_Function_Count()) {
        c.native = Code_Function_Entry(id)->routine;
        return c.native != nullptr;
    }
    if (id < FUNCTION_ID_SCRIPT_BASE || id == VM_SCRIPT_ID_ON_STACK || !Script_Exists(id)) return false;
    CScript* script = Script_GetByIndex(id - FUNCTION_ID_SCRIPT_BASE);
    if (script && script->code && script->code->code) c.script = script;
    else if (script && script->compiled) c.compiled = script->compiled->func;
    return c.script || c.compiled;
}

// The instance of an instance reference, or null.
CInstance* ReferencedInstance(const RValue& v)
{
    if (RValue_Kind(&v) != RV_REF || RValue_RefTag(&v) != REFKIND_INSTANCE) return nullptr;
    return InstanceService_Get().findById(RValue_RefIndex(&v));
}

bool IsNumberKind(uint32_t k) { return k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL; }

// callv: the callee value on top, the self value beneath, then n arguments.
void CallValue(Context& ctx, Frame& f, int32_t n, RValue* sp, RValue* result)
{
    const RValue& callee = sp[0];
    const RValue& selfValue = sp[1];
    RValue* args = sp + 2;
    const uint32_t k = RValue_Kind(&callee);
    Callable c;
    if (k == RV_UNSET) JS_ThrowReferenceError("Invalid callv target");
    if (IsNumberKind(k) || (k == RV_REF && RValue_RefTag(&callee) == REFKIND_SCRIPT)) {
        const int32_t id = k == RV_REF ? RValue_RefIndex(&callee) : RValue_AsInt32(&callee);
        if (!CallableOfId(id, c)) VM_ReportBytecodeError("attempting to call invalid function with script index %d", id);
    } else if (k == RV_OBJECT && callee.obj && callee.obj->OBJECT_KIND == OBJKIND_METHOD) {
        auto* m = static_cast<CScriptRef*>(callee.obj);
        c.method = m;
        c.native = m->nativeRoutine;
        c.compiled = m->compiledFunction;
        if (m->script && m->script->code && m->script->code->code) c.script = m->script;
        if (RValue_Kind(&m->boundSelf) == RV_OBJECT && m->boundSelf.obj) c.bound = AsInstance(m->boundSelf.obj);
        if (!c.native && !c.compiled && !c.script) VM_ReportBytecodeError("Invalid callv target #1");
    } else {
        if (!Quiet()) VM_ReportBytecodeError("Invalid callv target #2");
        return; // undefined
    }
    // Self and other.
    const uint32_t sk = RValue_Kind(&selfValue);
    CInstance* given = sk == RV_OBJECT && selfValue.obj ? AsInstance(selfValue.obj) : ReferencedInstance(selfValue);
    CInstance* self;
    CInstance* other;
    if (c.native && !c.script && !c.compiled) {
        if (c.bound) {
            self = c.bound;
            other = f.self;
        } else if (sk == RV_REF && RValue_RefTag(&selfValue) == REFKIND_INSTANCE) {
            if (!given) VM_ReportBytecodeError("Unable to get object for index %d\n", RValue_RefIndex(&selfValue));
            self = given;
            other = f.self;
        } else if (given || IsNumberKind(sk)) {
            self = given ? given : f.self;
            other = f.self;
        } else {
            self = f.self;
            other = f.other;
        }
    } else {
        const bool passCaller = g_MethodCallPassesSelfAsOther;
        if (c.bound) {
            self = c.bound;
            other = !passCaller ? f.other : given ? given : IsNumberKind(sk) ? f.self : f.other;
        } else {
            self = given ? given : IsNumberKind(sk) ? f.self : nullptr;
            other = passCaller ? f.self : f.other;
        }
    }
    // Bound arguments come first; a declared length beyond the count adds undefined ones.
    int32_t count = n;
    RValue* callArgs = args;
    RValue* block = nullptr;
    struct Drop {
        RValue*& block;
        int32_t& count;
        ~Drop()
        {
            if (!block) return;
            ReleaseSlots(block, block + count);
            MEM_FREE(block);
        }
    } drop{block, count};
    if (c.method && c.method->MemberCount() > 0) {
        const RValue* boundArgs = c.method->FindMemberByName("[[BoundArgs]]");
        VVObjectBase* ba = boundArgs && RValue_Kind(boundArgs) == RV_OBJECT ? boundArgs->obj : nullptr;
        const int32_t nb = ba ? ba->FixedSlotCount() : 0;
        const RValue* length = c.method->FindMemberByName("length");
        const int32_t declared = length && IsNumberKind(RValue_Kind(length)) ? RValue_AsInt32(length) : 0;
        const int32_t total = std::max(nb + n, std::min(declared, 0xFFFF));
        if (total > n) {
            block = static_cast<RValue*>(MEM_ALLOC_RAW(sizeof(RValue) * static_cast<size_t>(total)));
            for (int32_t i = 0; i < nb; ++i) {
                block[i].flags = 0;
                RValue_CopyConstruct(&block[i], ba->FixedSlot(i));
            }
            for (int32_t i = 0; i < n; ++i) {
                block[nb + i].flags = 0;
                RValue_CopyConstruct(&block[nb + i], &args[i]);
            }
            for (int32_t i = nb + n; i < total; ++i) SetUndef(&block[i]);
            count = total;
            callArgs = block;
        }
    }
    if (c.script) {
        RunScript(ctx, c.script, self, other, count, callArgs, sp, result);
    } else if (c.compiled) {
        ArgPointers argv(callArgs, count);
        hvl::Value r;
        c.compiled(self, other, r, count, argv);
        *result = r.Detach();
    } else {
        GCRootScope holder(reinterpret_cast<VVObjectBase*>(self));
        c.native(*result, self, other, count, callArgs);
    }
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

// Out of the loop: a condition's evaluation passes arguments on the stack.
__attribute__((noinline)) void DebugCheck(Frame& f, int32_t pc)
{
    if (s_evalDepth > 0) return; // conditions and watches never break
    const int32_t depth = ContextDepth();
    const int32_t line = f.buf->LineAt(pc);
    bool due = false;
    if (const Breakpoint* bp = s_debug.suspended ? nullptr : FindBreakpoint(f.unit, pc)) {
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
    const char* name;
    VM_UpdateFrameLines(&name); // the paused call stack shows every frame's line
    DebuggerService_Get().pause(f.unit, pc, line, depth);
}

// ---- the loop ------------------------------------------------------------------------------------

// The 0xFF family (`break` with its subcode): array element access, the
// owner token, statics and the rest; breakpoints themselves live beside the
// code. Answers the new stack top.
RValue* VM_DoBreak(uint32_t word, RValue* sp, const uint8_t* data, Frame& f)
{
    switch (VM_Operand16(word)) {
    case VM_BREAK_CHKINDEX: {
        const int32_t index = RValue_AsInt32(sp);
        if (index < 0)
            VM_ReportBytecodeError("Array index must be positive");
        else if (index >= 32000)
            VM_ReportBytecodeError("Array index must be < %d", 32000);
        break;
    }
    case VM_BREAK_PUSHAF: { // the array beneath becomes its element at the index on top
        const int32_t index = RValue_AsInt32(sp);
        RValue* source = IsElementRef(sp[1]) ? ElementCell(sp[1]) : &sp[1];
        hvl::Value element;
        g_ArrayIndexError.set = 0;
        if (!Array_GetElement(&element, source, f.self, index, false, false)) {
            g_ArrayIndexError.set = 0;
            ReportIndex(index, g_ArrayIndexError.length);
        }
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
    case VM_BREAK_SETSTATIC:
        hvl::StaticsInitDone(AsInstance(StaticsOf(f.unit)));
        break;
    case VM_BREAK_SAVEAREF:
        f.savedOwner = g_CurrentArrayOwner;
        break;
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
    case VM_BREAK_POINT:
        break; // breakpoints live beside the code
    default:
        VM_ReportBytecodeError("Unhandled break instruction %08x", static_cast<uint32_t>(VM_Operand16(word)));
    }
    return sp;
}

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

// Whether calls may run in the loop (no breakpoint or step, watch, link
// server, profiler marker nor -trace), asked once outside code has run.
__attribute__((noinline, cold)) bool PlainCallsNow(Context& ctx)
{
    if (g_ProfilingThisFrame || s_debug.Active() || s_evalDepth > 0 || g_CommandLine.trace ||
        DebuggerService_Get().serverRunning())
        return false;
    ctx.plainCalls = true;
    return true;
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

// Starts a bytecode call that the loop runs itself: its locals unset, its
// frame the context's innermost. Answers null, having done nothing, when the
// callee must be entered by RunUnit: its first run (verification and its
// handlers), the depth limit (RunUnit reports it) or a block too small
// (RunUnit goes on on the next block, VM_GrowStack), a
// watched run, the profiler's markers, -trace. What only outside code reads
// (the script-stack frame, the debugger's frame chain, the builtin variables'
// arguments, the owner token) is left to VM_PublishCalls, which runs before
// any outside code does: a call that returns without calling out never makes
// them. The collector stays off all the same: the run's own RunUnit frame is
// on the script stack for as long as any call of the loop runs.
inline __attribute__((always_inline)) LoopCall* VM_CallScript(Context& ctx, Frame& caller,
                                                              const VMBuffer::CallSite& site, CInstance* self,
                                                              CInstance* other, RValue* args, int32_t argc,
                                                              RValue* top, int32_t drop, int32_t returnPc)
{
    RValue* locals = top - site.localsCount;
    if (!site.handlers || ctx.depth >= VM_MAX_CALL_DEPTH || top - site.need < ctx.base) return nullptr;
    if (!ctx.plainCalls && !PlainCallsNow(ctx)) return nullptr;
    for (RValue* v = locals; v < top; ++v) { // never set: a read before a store is an error
        v->flags = 0;
        RValue_InitUnset(v);
    }
    LoopCall& c = ctx.calls[ctx.depth];
    Frame& f = c.f;
    f.unit = site.callee;
    f.buf = site.buf;
    f.self = self;
    f.other = other;
    f.args = args;
    f.argc = argc;
    f.locals = locals;
    f.floor = locals; // its stack top and position are stored when read (a call, a return, the general step)
    f.caller = &caller;
    f.stack = nullptr; // not yet published
    c.top = top;
    c.drop = drop;
    c.returnPc = returnPc;
    ctx.frame = &f;
    ++ctx.depth;
    return &c;
}

// Makes what outside code may read of the calls the loop runs itself and has
// not yet published (the innermost ones of the context, each the caller of
// the next), outermost first, as RunUnit makes its own: the script-stack
// frame, the debugger's frame chain, the builtin variables' arguments, and
// the innermost call's self as the owner token; and what only the general
// step reads: the `with` and try records' bases (no `with` or try began
// since the call), the saved owner token, the result an `exit` leaves.
__attribute__((noinline)) void VM_PublishCalls(Context& ctx)
{
    int32_t n = 0; // the innermost n calls of the context are the loop's, unpublished
    for (const Frame* f = ctx.frame; f && !f->stack; f = f->caller) ++n;
    if (n == 0) return;
    for (int32_t d = ctx.depth - n; d < ctx.depth; ++d) {
        LoopCall& c = ctx.calls[d];
        Frame& f = c.f;
        f.withBase = ctx.withCount;
        f.tryBase = ctx.tryCount;
        f.savedOwner = 0;
        SetUndef(&c.result);
        f.below = s_topFrame;
        f.stack = new (c.stack) ScriptStackFrame(UnitName(f.unit));
        c.savedArgs = VMArguments;
        c.savedCount = VMArgumentCount;
        VMArguments = f.args;
        VMArgumentCount = f.argc;
        s_topFrame = &f;
    }
    g_CurrentArrayOwner = OwnerToken(ctx.frame->self);
}

// What publishing made of a call the loop runs itself, undone as it ends
// (only outside code opens `with` and try records, so only a published call
// has any).
__attribute__((noinline)) void VM_UnpublishCall(Context& ctx, LoopCall& c)
{
    Frame& f = c.f;
    while (ctx.withCount > f.withBase) VM_WithEnd(&ctx.with[--ctx.withCount], f.self, f.other);
    while (ctx.tryCount > f.tryBase) ctx.tries[--ctx.tryCount].pending.reset();
    s_topFrame = f.below;
    VMArguments = c.savedArgs;
    VMArgumentCount = c.savedCount;
    f.stack->~ScriptStackFrame();
}

// Releases the slots [from, to) as ReleaseSlots does, looking only at the
// kinds whose release does something: an object value holds nothing its
// holder releases (objects are collected).
inline __attribute__((always_inline)) void ReleaseHeld(RValue* from, RValue* to)
{
    constexpr uint32_t kReleased = RV_REFCOUNTED_MASK & ~(1u << RV_OBJECT);
    for (RValue* v = from; v < to; ++v)
        if ((kReleased >> (v->kind & 31)) & 1) [[unlikely]]
            RValue_Free(v);
}

// Ends a call the loop runs itself (returned, or left by an exception), as
// RunUnit's end does: its values from `sp` (its stack top) to `end`
// released (its locals end at its record's top; a return also lets go of
// the caller's slots the call took), its `with` and try records undone, the
// caller's frame and owner token back, and what publishing made undone.
inline __attribute__((always_inline)) void VM_PopFrame(Context& ctx, LoopCall& c, RValue* sp, RValue* end)
{
    Frame& f = c.f;
    g_CurrentArrayOwner = OwnerToken(f.caller->self);
    ReleaseHeld(sp, end);
    if (f.stack) [[unlikely]]
        VM_UnpublishCall(ctx, c);
    --ctx.depth;
    ctx.frame = f.caller;
}

// A call the loop cannot run itself (a unit's first run, the depth limit, a
// stack too small): the calls in the loop are published, the callee runs
// afresh, and its slots at `base` (its `argc` arguments, after a callv's
// callee and self when `method`) give way to its result. Answers the new
// stack top. (The loop's calls out pass no argument on the stack: one that
// did would make the loop keep a frame pointer, a register its position
// needs.)
__attribute__((noinline)) RValue* VM_CallAfresh(Context& ctx, Frame& caller, CCode* callee, RValue* base,
                                                int32_t argc, bool method)
{
    // Self and other as the general call gives them: a callv's self is the
    // struct or instance it is called on.
    CInstance* const self = method ? AsInstance(base[1].obj) : caller.self;
    CInstance* const other = method && g_MethodCallPassesSelfAsOther ? caller.self : caller.other;
    const int32_t slots = method ? argc + 2 : argc;
    RValue r;
    OutsideCode(ctx);
    if (!caller.stack) VM_PublishCalls(ctx);
    RunUnit(ctx, callee, self, other, base + slots - argc, argc, base, &r);
    ReleaseSlots(base, base + slots);
    RValue* sp = base + slots;
    *--sp = r;
    return sp;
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

// The loop of a RunUnit (below it).
void RunLoop(Context& ctx, Frame& f, RValue* outerResult, bool watched, bool serviced, Frame* fp, intptr_t pc,
             RValue* sp);

// Runs one unit: its arguments are `argc` slots at `args` (inside the
// context's stack), its stack starts below `top`. The result (the value
// returned, the value left on top, or undefined) is written to *result,
// which holds nothing on entry.
void RunUnit(Context& ctx, CCode* unit, CInstance* self, CInstance* other, RValue* args, int32_t argc, RValue* top,
             RValue* result)
{
    RValue* const outerResult = result;
    SetUndef(outerResult);
    if ((!unit->code->verified || unit->code->dispatch.empty()) && !EnsureVerified(unit)) return;
    const VMBuffer* buf = unit->code;
    if (ctx.depth >= VM_MAX_CALL_DEPTH) {
        Runtime_ReportError("Bytecode call depth exceeded %d", VM_MAX_CALL_DEPTH);
        return;
    }
    RValue* locals = top - buf->localsCount;
    const StackBlockScope blockScope(ctx);
    // A watch's own call reads and writes the held call's slots in place;
    // one naming more locals than the held call has works on copies of them
    // (each with its reference) beside its extra slots and stores them back
    // when it ends.
    RValue* const held = ctx.depth == 0 ? ctx.heldLocals : nullptr;
    const bool inPlace = held && buf->localsCount <= ctx.heldCount;
    const int32_t copied = held && !inPlace ? ctx.heldCount : 0;
    if (inPlace) locals = held;
    RValue* floor = inPlace ? top : locals;
    if (floor - buf->maxStack < ctx.base) {
        // The call runs on the next block, its arguments where its caller put them.
        top = VM_GrowStack(ctx, static_cast<int32_t>(top - floor) + buf->maxStack);
        if (!top) {
            Runtime_ReportError("Bytecode stack exhausted at call depth %d", ctx.depth);
            return;
        }
        if (!inPlace) locals = top - buf->localsCount;
        floor = inPlace ? top : locals;
    }
    for (RValue* v = floor; v < top; ++v) { // never set: a read before a store is an error
        v->flags = 0;
        RValue_InitUnset(v);
    }
    for (int32_t i = 0; i < copied; ++i) RValue_CopyConstruct(&locals[i], &held[i]);
    Frame f{unit, buf, self, other, args, argc, locals, floor, floor, ctx.withCount, ctx.tryCount};
    // A call from byte code is a script of its own to the profiler (the
    // outermost run is marked by whoever runs the unit).
    const ProfilerScope profile(PROFILE_SCRIPT, ctx.depth > 0 ? unit->index : -1);
    f.here = buf->start;
    f.below = s_topFrame;
    ScriptStackFrame stackFrame(UnitName(unit));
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
        int64_t savedOwner; // the token of the native caller of the run
        RValue* held;       // the held call's slots a watch copied (`copied` of them)
        int32_t copied;
        ~Unwind()
        {
            // Only what the watch changed goes back (an owned pointer left alone stays its owner's).
            for (int32_t i = 0; i < copied; ++i)
                if (f.locals[i].kind != held[i].kind || f.locals[i].v64 != held[i].v64) RValue_Assign(&held[i], &f.locals[i]);
            // Back in a bytecode caller the token is its self's again (its
            // savearef/restorearef keep one across calls); a native caller
            // gets its own back.
            g_CurrentArrayOwner = f.caller ? OwnerToken(f.caller->self) : savedOwner;
            ReleaseSlots(f.sp, top);
            while (ctx.withCount > f.withBase) VM_WithEnd(&ctx.with[--ctx.withCount], f.self, f.other);
            while (ctx.tryCount > f.tryBase) ctx.tries[--ctx.tryCount].pending.reset();
            --ctx.depth;
            ctx.frame = f.caller;
            s_topFrame = f.below;
            VMArguments = savedArgs;
            VMArgumentCount = savedCount;
        }
    } unwind{f, ctx, top, VMArguments, VMArgumentCount, g_CurrentArrayOwner, held, copied};
    VMArguments = args;
    VMArgumentCount = argc;
    g_CurrentArrayOwner = OwnerToken(self);
    s_topFrame = &f;

    // The running call: this one, or a bytecode call the loop runs itself.
    Frame* fp = &f;
    int32_t pc = buf->start;
    RValue* sp = fp->sp;
    // Watched runs (and traced ones, whose calls are named) take the general call path.
    // Whether the link's server runs is asked once per call; should it stop
    // within the call, the link's service does nothing.
    const bool serviced = DebuggerService_Get().serverRunning();
    const bool watched = s_debug.Active() || s_evalDepth > 0 || serviced || g_CommandLine.trace;
    // A thrown value goes on at the innermost try of the running calls, or leaves them.
    for (;;) {
        try {
            RunLoop(ctx, f, outerResult, watched, serviced, fp, pc, sp);
            return;
        } catch (const VVHVLException& e) {
            OutsideCode(ctx);
            fp = ctx.frame;
            // Calls the loop runs itself that take no part end, as RunUnit's would.
            while (!Resume(ctx, *fp, e, pc, sp)) {
                if (fp == &f) throw;
                VM_PopFrame(ctx, ctx.calls[ctx.depth - 1], fp->sp, CallOf(fp).top);
                fp = fp->caller;
            }
        } catch (...) {
            // Anything else ends the run's calls the loop runs itself too.
            while (ctx.frame != &f) VM_PopFrame(ctx, ctx.calls[ctx.depth - 1], ctx.frame->sp, CallOf(ctx.frame).top);
            throw;
        }
    }
}

// The loop of one RunUnit from where its innermost call stands (fp, pc,
// sp) until the unit's own call `f` ends. Whatever its code throws leaves it
// with ctx.frame the innermost call, that call's stack top and position
// stored: RunUnit takes it to a try block or ends the calls it leaves.
// Compiled without cross-jumping, which would merge the handlers' tails
// into shared jumps, and without global common subexpressions, which keep
// values alive across handlers and spill the loop's registers (GCC's advice
// for computed gotos).
__attribute__((noinline, optimize("no-crossjumping", "no-gcse"))) void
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

void VM_ReportBytecodeError(const char* fmt, ...)
{
    g_bErrorPending = true;
    if (g_bSuppressErrors) throw BytecodeStop{};
    char message[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    Runtime_ReportErrorText(message); // raised: it throws
    std::exit(-1);
}

int32_t VM_UpdateFrameLines(const char** name)
{
    *name = nullptr;
    int32_t innermost = -1;
    for (Context* c = s_current; c; c = c->previous)
        for (Frame* f = c->frame; f; f = f->caller) {
            const int32_t line = f->buf->LineAt(f->here);
            if (line >= 0 && f->stack) f->stack->line = line;
            if (!*name) {
                *name = UnitName(f->unit);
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

namespace {

// VM_ExecCode, its own call on the held call's local slots when `held` is given (a watch).
void ExecCode(CCode* unit, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args,
              const VMWatchLocals* held)
{
    if (!unit || !unit->code) return;
    if (g_CommandLine.trace) g_DebugConsole.Output("script = %s\n", UnitName(unit));
    if (argc < 0) argc = 0;
    Context ctx;
    ctx.previous = s_current;
    if (held && held->slots && held->count > 0) {
        ctx.heldLocals = held->slots;
        ctx.heldCount = held->count;
    }
    // The outermost run reuses one block; a run nested inside another takes its own.
    RValue* block = nullptr;
    if (!s_current && s_spareBlock) {
        block = s_spareBlock;
        s_spareBlock = nullptr;
    } else {
        block = static_cast<RValue*>(MEM_ALLOC_RAW(kBlockBytes));
    }
    struct Release {
        RValue*& block;
        Context& ctx;
        ~Release()
        {
            ++s_callEpoch; // the outside goes on
            s_current = ctx.previous;
            if (!s_current && !s_spareBlock) s_spareBlock = block;
            else MEM_FREE(block);
            while (StackBlock* b = ctx.chain) {
                ctx.chain = b->next;
                MEM_FREE(b);
            }
        }
    } release{block, ctx};
    ctx.base = block;
    ctx.calls = reinterpret_cast<LoopCall*>(block + kStackSlots);
    s_current = &ctx;
    ++s_callEpoch; // outside code ran before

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
    try {
        RunUnit(ctx, unit, self, other, top, n, top, &out);
    } catch (const BytecodeStop&) {
        SetUndef(&out); // the error stays pending
    }
    RValue_FreeIfRef(result);
    *result = out;
}

} // namespace

void VM_ExecCode(CCode* unit, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args)
{
    ExecCode(unit, self, other, result, argc, args, nullptr);
}

bool VM_EvalWatch(CCode* unit, CInstance* self, CInstance* other, RValue* result, int64_t stepLimit,
                  VMWatchLocals locals)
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
        ExecCode(unit, self, other, result, 0, nullptr, &locals);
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

bool Breakpoint_Add(CCode* unit, int32_t offset, CCode* condition, bool* added)
{
    if (added) *added = false;
    if (!unit || !unit->code || !EnsureVerified(unit)) return false;
    // The offset must start an instruction.
    const VMBuffer* b = unit->code;
    int32_t pc = 0;
    while (pc < offset && pc < b->Size()) {
        const uint32_t w = b->Word(pc);
        pc += VM_InstructionLength(w);
    }
    if (pc != offset || pc >= b->Size()) return false;
    if (FindBreakpoint(unit, offset) || s_debug.pointCount >= VM_MAX_BREAKPOINTS - 1) return true;
    s_debug.points[s_debug.pointCount++] = Breakpoint{unit, offset, condition};
    if (added) *added = true;
    return true;
}

void Breakpoint_Remove(CCode* unit, int32_t offset)
{
    for (int32_t i = 0; i < s_debug.pointCount; ++i)
        if (s_debug.points[i].unit == unit && s_debug.points[i].offset == offset) {
            s_debug.points[i] = s_debug.points[--s_debug.pointCount];
            return;
        }
}

void VM_ClearBreakpoints() { s_debug.suspended = true; }

void VM_PatchBreakpoints() { s_debug.suspended = false; }

void VM_ForgetUnit(CCode* unit)
{
    for (int32_t i = s_debug.pointCount - 1; i >= 0; --i)
        if (s_debug.points[i].unit == unit || s_debug.points[i].condition == unit)
            s_debug.points[i] = s_debug.points[--s_debug.pointCount];
    if (s_debug.lastUnit == unit) s_debug.lastUnit = nullptr;
}

void Breakpoint_ClearTable()
{
    s_debug.pointCount = 0;
    s_debug.step = VMStep::None;
    s_debug.lastUnit = nullptr;
    s_debug.lastLine = -1;
}

void VM_SetStep(VMStep mode)
{
    s_debug.step = mode;
    // From the running call's line and depth; from outside byte code the
    // first line reached is new, at a depth above 0.
    if (s_topFrame) {
        s_debug.lastUnit = s_topFrame->unit;
        s_debug.lastLine = s_topFrame->buf->LineAt(s_topFrame->here);
        s_debug.stepDepth = ContextDepth();
    } else {
        VM_ForgetStepStart();
        s_debug.stepDepth = 0;
    }
}

void VM_ForgetStepStart()
{
    s_debug.lastUnit = nullptr;
    s_debug.lastLine = -1;
}

int32_t VM_Frames(VMFrameInfo* out, int32_t max)
{
    int32_t n = 0;
    for (const Frame* f = s_topFrame; f && n < max; f = f->below, ++n)
        out[n] = VMFrameInfo{f->unit, f->here, f->self, f->other, f->args, f->argc, f->locals, f->buf->localsCount};
    return n;
}

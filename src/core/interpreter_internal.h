// The byte-code interpreter's own shared parts (core/interpreter.h is its
// face): the run's context and call frames, the state of the debugger's
// side, and the few helpers and declarations its files share.
//
// The interpreter's files (interpreter_call, interpreter_debug,
// interpreter_loop, interpreter_operators, interpreter_variables) always
// compile as one unit (JOINED in src/core/CMakeLists.txt): their names stay
// file-local in one anonymous namespace, so the compiler inlines and
// specialises across them as it would within one file, and the loop's hot
// path is built the same whichever file a helper sits in. Nothing outside
// those files includes this header.
//
// Sections:
// - limits and the run's records: Context, its `with` and try records, the
//   chained stack blocks
// - calls: Frame, LoopCall
// - state shared by the files: the run, the call epoch, watches, breakpoints
// - helpers every file uses: slots, texts, kinds
// - what each file gives the others
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>

#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/interpreter.h"
#include "core/script_call.h"
#include "core/script_frame.h"
#include "core/value.h"

namespace {

// ---- limits and the run's records ------------------------------------------------------------

// `with` records open at once in one run (all its nested calls together).
constexpr int32_t VM_MAX_WITH_RECORDS = 64;
// Slots of one context's value stack (arguments, locals and values of every
// nested bytecode call of one VM_ExecCode), and the most one call may need.
constexpr int32_t kStackSlots = 16384;

// Ends a watch expression whose error was only noted (errors suppressed).
struct EvalAbort {};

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

// ---- calls -----------------------------------------------------------------------------------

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

// ---- state shared by the files (main thread) -------------------------------------------------

// The innermost run (interpreter_call).
extern Context* s_current;
// Moves on whenever outside code may run or has run (the general step, a
// call entered afresh, an exception, the start and end of every run): a call
// site's callee found in this epoch is still the callee, since only outside
// code changes scripts, their units and the function table.
extern uint64_t s_callEpoch;

// Outside code may run next: what the loop found of the outside is found again.
inline void OutsideCode(Context& ctx)
{
    ctx.plainCalls = false;
    ++s_callEpoch;
}
// The innermost bytecode call running, for the debugger's reads of a held
// frame (interpreter_call).
extern const Frame* s_topFrame;
// Watch expressions being evaluated (errors suppressed, no breaks), and the
// instructions the outermost one may still run (interpreter_debug).
extern int32_t s_evalDepth;
extern int64_t s_evalStepsLeft;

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
extern DebugState s_debug; // interpreter_debug

// Whether quiet failures are asked for (the debugger's evaluator).
bool Quiet() { return s_evalDepth > 0; }

// ---- helpers every file uses -------------------------------------------------------------------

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

CInstance* AsInstance(VVObjectBase* o) { return reinterpret_cast<CInstance*>(o); }
VVObjectBase* AsObject(CInstance* i) { return reinterpret_cast<VVObjectBase*>(i); }

bool IsNumberKind(uint32_t k) { return k == RV_NUMBER || k == RV_INT32 || k == RV_INT64 || k == RV_BOOL; }

bool IsElementRef(const RValue& v) { return v.kind == VM_KIND_ELEMENT; }

// x86's truncations: NaN and values out of range give the most negative integer.
int32_t TruncInt32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Whether comparison `kind` holds for an order -1, 0 or 1 (less, equal, greater).
constexpr bool kCompareAnswer[7][3] = {{false, false, false}, {true, false, false}, {true, true, false},
                                       {false, true, false},  {true, false, true},  {false, true, true},
                                       {false, false, true}};

// ---- what each file gives the others -----------------------------------------------------------

// interpreter_call: calls and unwinding.
void RunUnit(Context& ctx, CCode* unit, CInstance* self, CInstance* other, RValue* args, int32_t argc, RValue* top,
             RValue* result);
void ExecCode(CCode* unit, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args,
              const VMWatchLocals* held);
void CallFunction(Context& ctx, Frame& f, int32_t id, int32_t n, RValue* args, RValue* top, RValue* result);
void CallValue(Context& ctx, Frame& f, int32_t n, RValue* sp, RValue* result);
int32_t ScriptIdOf(const RValue& v);
inline __attribute__((always_inline)) LoopCall* VM_CallScript(Context& ctx, Frame& caller,
                                                              const VMBuffer::CallSite& site, CInstance* self,
                                                              CInstance* other, RValue* args, int32_t argc,
                                                              RValue* top, int32_t drop, int32_t returnPc);
inline __attribute__((always_inline)) void ReleaseHeld(RValue* from, RValue* to);
inline __attribute__((always_inline)) void VM_PopFrame(Context& ctx, LoopCall& c, RValue* sp, RValue* end);
__attribute__((noinline)) void VM_PublishCalls(Context& ctx);
__attribute__((noinline)) RValue* VM_CallAfresh(Context& ctx, Frame& caller, CCode* callee, RValue* base,
                                                int32_t argc, bool method);

// interpreter_debug: the debugger's check.
__attribute__((noinline)) void DebugCheck(Frame& f, int32_t pc);
// A break word met in the code (not a table entry): pauses as a breakpoint does.
void VM_BreakWordHit(Frame& f);

// interpreter_loop: a unit's dispatch bytes and the loop.
bool EnsureVerified(CCode* unit);
void RunLoop(Context& ctx, Frame& f, RValue* outerResult, bool watched, bool serviced, Frame* fp, intptr_t pc,
             RValue* sp);

// interpreter_variables: variable references, element references, the break family.
RValue* PushVariable(Frame& f, uint32_t word, const uint8_t* data, RValue* sp, int32_t fixedScope);
__attribute__((noinline)) RValue* PopVariable(Frame& f, uint32_t word, const uint8_t* data, RValue* sp);
RValue* VM_DoBreak(uint32_t word, RValue* sp, const uint8_t* data, Frame& f);

// interpreter_operators: operators, conversion, comparison.
__attribute__((noinline)) RValue Arithmetic(uint8_t op, uint32_t word, const RValue& a, const RValue& b);
__attribute__((noinline)) RValue Negate(uint32_t word, const RValue& v);
__attribute__((noinline)) RValue Complement(uint32_t word, const RValue& v);
__attribute__((noinline)) void Convert(uint32_t word, RValue* slot);
__attribute__((noinline)) bool Compare(uint32_t word, const RValue& a, const RValue& b);

} // namespace

// The interpreter's calls and unwinding: a run's entry (VM_ExecCode), the
// value stack's chained blocks, calls of builtins, scripts, extensions and
// values, try blocks, the calls the loop runs itself (begun and ended
// inline, published before outside code runs) and RunUnit, which runs a
// unit's call and takes what its code throws to a try block.
//
// Sections:
// - the run's state and the value stack's blocks (VM_GrowStack)
// - calls: the arguments as builtins take them
// - try blocks (TryCall, Resume)
// - scripts, builtins, extensions and callv (RunScript, CallFunction,
//   CallValue)
// - calls the loop runs itself (VM_CallScript, VM_PublishCalls, VM_PopFrame,
//   VM_CallAfresh)
// - a unit's call (RunUnit)
// - entry points: errors, frame lines, a run (VM_ExecCode)
#include "core/interpreter_internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/array.h"
#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/compiled.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/error_object.h"
#include "core/exception.h"
#include "core/gc.h"
#include "core/instance_service.h"
#include "core/memory.h"
#include "core/method.h"
#include "core/object.h"
#include "core/profiler_service.h"
#include "core/script_object.h"
#include "core/script_table.h"
#include "core/value_text.h"
#include "core/variable.h"
#include "platform/command_line.h"
#include "platform/console.h"

namespace {

// ---- the run's state and the value stack's blocks --------------------------------------------

// The least a block chained after the first one holds (16 KiB of slots).
constexpr int32_t kGrowSlots = 16384 / static_cast<int32_t>(sizeof(RValue));
// Ends the running context's code after a byte-code error reported while
// errors are suppressed (VM_ExecCode catches it).
struct BytecodeStop {};

// The innermost run, the call epoch and the innermost call (interpreter_internal.h).
Context* s_current = nullptr;
uint64_t s_callEpoch = 1;
const Frame* s_topFrame = nullptr;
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

// The copy-on-write token of byte code running with this self: arrays it
// made may be written in place by code of the same self.
inline int64_t OwnerToken(const CInstance* self) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(self)); }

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

// ---- scripts, builtins, extensions and callv ----------------------------------------------------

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

// ---- calls the loop runs itself ----------------------------------------------------------------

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

// ---- a unit's call -----------------------------------------------------------------------------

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

} // namespace

// ---- entry points ------------------------------------------------------------------------------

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

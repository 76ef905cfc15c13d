// The interpreter's debugger side: the check a watched run makes before each
// instruction (breakpoints beside the code, their conditions, stepping),
// watch expressions with errors suppressed on a held call's locals, the
// breakpoint table and the running calls as the debugger reads them.
//
// Sections:
// - the debugger's state
// - the debugger's check (DebugCheck)
// - watch expressions (VM_EvalWatch)
// - the breakpoint table (Breakpoint_Add, Breakpoint_Remove,
//   Breakpoint_ClearTable, VM_ClearBreakpoints, VM_PatchBreakpoints)
// - stepping and the running calls (VM_SetStep, VM_Frames)
#include "core/interpreter_internal.h"

#include "core/compiled.h"
#include "core/debugger_service.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/object.h"

namespace {

// ---- the debugger's state ----------------------------------------------------------------------

// The breakpoints and step, and the watch expressions being evaluated
// (interpreter_internal.h).
DebugState s_debug;
int32_t s_evalDepth = 0;
int64_t s_evalStepsLeft = 0;

// The bytecode calls running across the nested runs.
int32_t ContextDepth()
{
    int32_t d = 0;
    for (Context* c = s_current; c; c = c->previous) d += c->depth;
    return d;
}

// ---- the debugger's check ------------------------------------------------------------------------

const Breakpoint* FindBreakpoint(CCode* unit, int32_t offset)
{
    for (int32_t i = 0; i < s_debug.pointCount; ++i)
        if (s_debug.points[i].unit == unit && s_debug.points[i].offset == offset) return &s_debug.points[i];
    return nullptr;
}

// A condition's answer breaks when it is above 0.5: a number or bool by its
// value, an integer by its value too (not its bits read as a double). Any
// other answer (a text, undefined, an array, a struct) is not above 0.5.
bool ConditionBreaks(const RValue& answer)
{
    switch (RValue_Kind(&answer)) {
    case RV_NUMBER:
    case RV_BOOL:
    case RV_INT32:
    case RV_INT64: return RValue_AsReal(&answer) > 0.5;
    default: return false;
    }
}

void PauseAt(Frame& f, int32_t pc, int32_t line, int32_t depth)
{
    s_debug.step = VMStep::None;
    s_debug.lastUnit = f.unit;
    s_debug.lastLine = line;
    const char* name;
    VM_UpdateFrameLines(&name); // the paused call stack shows every frame's line
    DebuggerService_Get().pause(f.unit, pc, line, depth);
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
    } else if (s_debug.step != VMStep::None && f.unit->name &&
               (f.unit != s_debug.lastUnit || line != s_debug.lastLine)) {
        // A unit without a name (a watch, an unnamed snippet) is stepped through.
        switch (s_debug.step) {
        case VMStep::Into: due = true; break;
        case VMStep::Over: due = depth <= s_debug.stepDepth; break;
        default: due = depth <= s_debug.stepDepth && f.unit != s_debug.lastUnit; break;
        }
    }
    if (due) PauseAt(f, pc, line, depth);
}

void VM_BreakWordHit(Frame& f)
{
    // A break word in the code itself is in no entry: it always breaks.
    if (s_evalDepth > 0) return;
    PauseAt(f, f.here, f.buf->LineAt(f.here), ContextDepth());
}

} // namespace

// ---- watch expressions -------------------------------------------------------------------------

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

// ---- the breakpoint table ----------------------------------------------------------------------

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

void Breakpoint_ClearTable() { s_debug.pointCount = 0; }

// ---- stepping and the running calls ------------------------------------------------------------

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

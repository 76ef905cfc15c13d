// The byte-code interpreter: runs the verified buffer of a code unit on a
// value stack of RValues with the core's values, variables, calls, `with`
// and exceptions, plus the debugger's side: watch expressions evaluated with
// errors suppressed, breakpoints kept beside the code, and stepping.
//
// Invariants:
// - Only a unit whose buffer passed VMBuffer_Verify runs; a refused unit
//   reports "bytecode: <reason> at <offset>" as a script error and runs nothing.
// - Every value on the interpreter's stack is owned by it and released on
//   every way out, exceptions included; a run's own frame is a script-stack
//   frame for as long as it runs (the calls inside it become frames of their
//   own before outside code may read the stack), so the collector never runs
//   while byte code holds values.
// - Nested bytecode calls are bounded by VM_MAX_CALL_DEPTH ("Bytecode call
//   depth exceeded %d").
// - A call that does not fit on the value stack's block runs on a further
//   block chained after it (blocks never move: pointers into them stay valid),
//   so deep calls are bounded by that depth, not by one block.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CCode;
class CInstance;
class VMBuffer;

constexpr int32_t VM_MAX_CALL_DEPTH = 512;

// Runs a unit's byte code with contiguous arguments (argument writes inside
// the code are seen in the caller's array) and stores its result (the value
// left on top, or what `ret` returned). A unit without a buffer does nothing.
void VM_ExecCode(CCode* unit, CInstance* self, CInstance* other, RValue* result, int32_t argc, RValue* args);

// Reports an error of the running byte code (a VM error): sets the pending
// flag; while errors are suppressed the running code ends there (its result
// undefined), otherwise the report is raised as a script exception.
[[noreturn]] void VM_ReportBytecodeError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Attaches byte code to a unit (which owns it from then on), replacing any.
void Code_SetBytecode(CCode* unit, VMBuffer* buffer);

// Where the byte code runs, for error reports and the debugger: gives every
// running bytecode frame's script-stack frame the source line of its current
// instruction (frames of units without a line table keep theirs) and answers
// the innermost frame's line, -1 when its unit has no line table; `name` is
// that unit's name, null (and the answer -1) when no byte code runs.
int32_t VM_UpdateFrameLines(const char** name);

// Long loops keep the window responsive: every VM_BRANCHES_PER_PUMP-th branch
// runs the installed message pump (Timing_PumpMessages).
constexpr uint32_t VM_BRANCHES_PER_PUMP = 4096;

// ---- the debugger's side ---------------------------------------------------------------------

// The local slots of a held call a watch runs on: the watch's local ids
// below `count` are those slots, read and written in place (the call keeps
// owning them); ids from `count` on are slots of the watch's own, unset at
// its start and released at its end. None (null, 0): every local is the
// watch's own.
struct VMWatchLocals {
    RValue* slots = nullptr;
    int32_t count = 0;
};

// Evaluates a watch expression or a breakpoint condition with errors
// suppressed. An error (reported or thrown) ends the expression: the result
// is then the thrown value (undefined for a reported error) and the answer
// false; the root stack, the script stack and the pending-new count are as
// they were before, and what it stored into the held call's locals stays.
// An expression that runs more than `stepLimit` instructions (a loop that
// never ends) is ended the same way.
constexpr int64_t VM_EVAL_STEP_LIMIT = 10000000;
bool VM_EvalWatch(CCode* unit, CInstance* self, CInstance* other, RValue* result,
                  int64_t stepLimit = VM_EVAL_STEP_LIMIT, VMWatchLocals locals = {});

// The breakpoint table: (unit, byte offset) pairs kept beside the code, so
// no code word is ever patched. A condition unit (or null) is evaluated with
// VM_EvalWatch each time the instruction is reached and the break is taken
// when it fails or its result exceeds 0.5. Of the VM_MAX_BREAKPOINTS entries
// only the first VM_MAX_BREAKPOINTS - 1 are ever filled.
constexpr int32_t VM_MAX_BREAKPOINTS = 256;
// Adds a breakpoint. A place that already has one keeps it (its condition
// stays), and with every entry used nothing is added; *added (when given)
// says whether the table took this one (and so holds `condition`). False
// only when the offset is not an instruction start of a verified unit.
bool Breakpoint_Add(CCode* unit, int32_t offset, CCode* condition, bool* added = nullptr);
// Frees the entry of a place (none: nothing changes).
void Breakpoint_Remove(CCode* unit, int32_t offset);
// Frees every entry; a step in progress goes on.
void Breakpoint_ClearTable();
// Drops every breakpoint at or conditioned by a unit (the unit is going away).
void VM_ForgetUnit(CCode* unit);
// From VM_ClearBreakpoints until VM_PatchBreakpoints the entries are kept but
// none is taken (a restart the debugger asked for, until the runner applies
// it); steps still stop. The caller of VM_PatchBreakpoints has cleared the
// debugger's restart flag (the runner's g_DebuggerRestartPending) first.
void VM_ClearBreakpoints();
void VM_PatchBreakpoints();

// Stepping: none, into (any new line), over (a new line at the step depth or
// less), out (a new line in another unit at a smaller depth or less).
enum class VMStep : int32_t { None = -1, Into = 0, Over = 1, Out = 2 };
// Starts a step from where the running byte code stands (its unit, line and
// call depth), or from outside byte code (no line, depth 0) when none runs.
void VM_SetStep(VMStep mode);
// Forgets the line a step started on (a pause or resume).
void VM_ForgetStepStart();

// The running bytecode calls, innermost first (across nested runs): up to
// `max` into `out`; answers how many. Valid until the innermost call moves on.
struct VMFrameInfo {
    CCode* unit;
    int32_t offset; // the instruction running (a caller's: its call)
    CInstance* self;
    CInstance* other;
    const RValue* args;
    int32_t argc;
    RValue* locals; // a watch may run on them (VMWatchLocals)
    int32_t localsCount;
};
int32_t VM_Frames(VMFrameInfo* out, int32_t max);

// A target as read-failure messages show it: -1 (self) as the object index of
// the running byte code's self when that is an instance; otherwise as it is.
int32_t VM_ShownTarget(int32_t target);

// While the debugger link's server runs, byte code calls the link's service
// (DebuggerService serviceFromCode) every VM_SERVICE_INTERVAL instructions
// (never inside a watch), so a long stretch of code does not starve the link.
constexpr int32_t VM_SERVICE_INTERVAL = 20000;

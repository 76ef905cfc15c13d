// Script calls: the argument pack of compiled functions, calling a callable
// value, the `with` statement, function static structs and the constructor
// protocol of `new`.
//
// Invariants:
// - A WithIterator's list is null or holds a null sentinel at entry 0; the
//   cursor never steps below it.
// - PendingNewCount counts constructor entries announced by `new` and not yet
//   consumed; it is restored by whoever raised it.
#pragma once

#include <cstdint>

#include "core/builtin.h"

struct RValue;
class CInstance;
class VVObjectBase;

// ---- argument pack -------------------------------------------------------------------------

// A compiled function's private copy of its arguments: count pointers, then
// count values, in one block.
struct ArgPack {
    int32_t count = 0;
    RValue** values = nullptr;
};
// count = max(argc, declared); values argc.. are undefined.
void ArgPack_Init(ArgPack* pack, int32_t argc, int32_t declared, RValue** args);
void ArgPack_Free(ArgPack* pack);

// Calls a compiled function on args[0..argc), handed over as the list of
// pointers compiled code takes (on the stack up to 16 of them, else in a
// block that is freed also when the call throws).
void VM_CallCompiled(ScriptFunction function, CInstance* self, CInstance* other, RValue& result, int32_t argc,
                     RValue* args);

// ---- calling values ---------------------------------------------------------------------------

// Game option: a bound method's other is the caller's self (default) or the caller's other.
extern bool g_MethodCallPassesSelfAsOther;

RValue& VM_CallMethodValue(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue* callee,
                           RValue** args);

// ---- with ------------------------------------------------------------------------------------

struct WithIterator {
    CInstance* savedSelf = nullptr;
    CInstance* savedOther = nullptr;
    CInstance** list = nullptr;
    CInstance** cursor = nullptr;
};

// Number of targets (0 or -1 for none); self holds the first target when above 0.
int32_t VM_WithBegin(WithIterator* it, CInstance*& self, CInstance*& other, const RValue* target);
bool VM_WithNext(WithIterator* it, CInstance*& self);
void VM_WithEnd(WithIterator* it, CInstance*& self, CInstance*& other);
void WithIterator_Free(WithIterator* it);
int32_t VM_WithCollectObject(WithIterator* it, CInstance*& self, CInstance*& other, int32_t objectIndex);

// ---- statics and constructors ------------------------------------------------------------------

// The static struct of function id (null for builtins); made and kept on first request.
VVObjectBase* VM_GetFunctionStatics(int32_t functionId);
// Forgets the statics map (shut-down; the structs belong to the collector).
void VM_FreeFunctionStatics();
// Changes whenever the statics map is forgotten: caches of statics compare it.
extern int32_t VM_FunctionStaticsEpoch;

extern int32_t PendingNewCount;
void VM_BeginNew();
void VM_ConstructorGuard(CInstance* self, VVObjectBase* statics);
void VM_SetConstructorName(VVObjectBase* object, const char* name);

// ---- the reporting variable read -------------------------------------------------------------

// Reads through Variable_GetOnInstanceOrObject; on failure reports by cause.
// Target -1 is shown as the running byte code's self's object index (see
// VM_ShownTarget); without running byte code, as -1.
bool Variable_GetOrReport(int32_t target, int32_t id, int32_t index, RValue* out);

// ---- builtins of this module ------------------------------------------------------------------

// debug_get_callstack: the frames of the compiled call stack, innermost first.
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Registers debug_get_callstack unless the misc block already did.
void ScriptCall_RegisterBuiltins();

// The builtin registry: one table through which every native routine becomes
// callable from script code, and the function-id space shared with scripts
// and extension functions.
//
// Invariants:
// - Entries are only appended; an entry's index is its identity for the run.
// - Names are kept by pointer: registering code passes text that lives for the run.
// - g_pCurrentBuiltin names the entry whose routine is running (null when none).
#pragma once

#include <cstdint>
#include <span>

struct RValue;
class CInstance;

// The one signature of every builtin: result, self, other, argument count, arguments.
// A routine reads its arguments and never releases them; the caller owns them.
typedef void (*BuiltinRoutine)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct BuiltinEntry {
    const char* name;
    BuiltinRoutine routine;
    int32_t argc; // declared count, -1 any; no call path enforces it
};

// Function ids: 0..count-1 builtins, 100000 + n scripts, 500000 + n extension functions.
constexpr int32_t FUNCTION_ID_SCRIPT_BASE = 100000;
constexpr int32_t FUNCTION_ID_EXTENSION_BASE = 500000;

// How compiled code names a callable function; the id is resolved in place at load.
struct FunctionSlot {
    const char* name;
    int32_t id; // -1: unresolved
};

typedef RValue& (*ScriptFunction)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

// One entry of the compiled-function table.
struct ScriptTableEntry {
    const char* name;     // compiled name ("hvl_Script_...", "hvl_Object_...")
    ScriptFunction func;
    FunctionSlot* slot;   // the function's own slot, or null
};

extern const BuiltinEntry* g_pCurrentBuiltin;

// Appends {name, routine, argc}. The flag is accepted and not kept. A name
// already added with another routine (two areas registering one builtin) is
// noted in Code_Function_Duplicates; the first stays the one found by name.
void Code_Function_Add(const char* name, BuiltinRoutine routine, int argc, bool flag = true);
// Appends each row in order (an area's rows of a builtin family, each beside its routine).
void Code_Function_AddRows(std::span<const BuiltinEntry> rows);
// The names added twice with different routines, one line each ("" when none).
const char* Code_Function_Duplicates();
// Replaces the routine of the first entry with this name; an unknown name changes nothing.
void Code_Function_Replace(const char* name, BuiltinRoutine routine);
// The index of the first builtin registered under the name, or -1 (scripts
// and extension functions are not looked at).
int32_t Code_Function_FindBuiltin(const char* name);
// Script first, then extension function, then builtin. False and -1 when absent.
bool Code_FunctionIdByName(const char* name, int* id);
// For 0 <= index < count writes the three fields; otherwise writes nothing.
void Code_Function_GetEntry(int index, const char** name, BuiltinRoutine* routine, int* argc);
// The entry at index, or null outside the table.
const BuiltinEntry* Code_Function_Entry(int index);
int Code_Function_Count();
// The same count, for the inline test of a call by script id (an id below it
// names a builtin, even from FUNCTION_ID_SCRIPT_BASE up).
extern int32_t g_CodeFunctionCount;
// Frees the table; count and capacity become 0.
void Code_Function_Free();
// The entry's name, "Unknown Function" for null.
const char* Builtin_GetName(const BuiltinEntry* entry);

// Resolves the compiled code's references once every chunk is read: each slot of
// the null-terminated list by its name; each table entry's own slot by the
// entry's compiled name when that gives an id above 0.
void Code_Function_ResolveSlots(FunctionSlot* const* slots, const ScriptTableEntry* table, int tableCount);

// Calls builtin `index` with the pointed-to arguments (copied bit for bit, no
// reference counting). The result is released and set to undefined first.
// An index outside the table reports an error instead of calling.
RValue& VM_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int argc, int index, RValue** args);
// The same through a slot (an extension function's slot calls it as
// VM_CallExtension does): an unresolved slot reports the function's name.
RValue& VM_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int argc, const FunctionSlot& slot,
                       RValue** args);
// A builtin whose script result cannot say whether its work succeeded
// (buffer_save answers 0 either way) reports a failure here; compiled code
// that must know calls it through hvl::CallBuiltinChecked, which clears the
// mark before the call and reads it after. Main thread only.
void Builtin_ReportFailure();
// Answers whether a failure was reported since the last call, and clears the mark.
bool Builtin_TakeFailure();

// Calls extension function `id` (500000 + n) with value-copied arguments.
RValue& VM_CallExtension(CInstance* self, CInstance* other, RValue& result, int argc, int id, RValue** args);

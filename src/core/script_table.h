// The script table: one CScript per script of the game, bound to the
// compiled code, and the global-initialisation code that runs once at game
// preparation. Script ids are 100000 + table index.
//
// Invariants:
// - The record array and the name-copy array have one count; a null record
//   has a null name copy.
// - Function-record caches remember null answers too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/builtin.h"
#include "core/memory.h"

class CCode;
class VVObjectBase;
struct RValue;
struct VariableSlot;
struct ScriptStackFrame;

// What the compiled code hands to the loader.
struct CompiledCodeDescriptor {
    int32_t functionCount = 0;          // entries of the compiled-function table
    int32_t globalCount = 0;
    int32_t instanceVariableCount = 0;
    VariableSlot* const* variableSlots = nullptr; // null-terminated
    FunctionSlot* const* functionSlots = nullptr; // null-terminated
    const ScriptTableEntry* functions = nullptr;  // sorted by compiled name
    ScriptStackFrame** stackHead = nullptr;       // the global holding the frame-list head
};

// The compiled code of the program, or null when there is none.
extern const CompiledCodeDescriptor* g_pCompiledCode;

// The names the compiled code left unresolved once loaded: function slots no
// builtin, script or extension function answers, compiled functions' own
// slots of scripts the script table lacks, variable slots without an id.
// Writes them ", "-separated into out (cut with "..." when they do not fit)
// and answers how many there are.
int32_t Code_ListUnresolved(const CompiledCodeDescriptor* code, char* out, size_t outSize);

constexpr uint32_t SCRIPT_CONSTRUCTOR_BIT = 0x80000000u;

// The compiled function of every script of the table by index (null where a
// script has none), so that a call by script id is one load from the id.
// Kept in step with each table script's `compiled` binding: whatever sets
// the binding (the load, Prepare, a swap at run time) sets the entry too.
struct ScriptCallTable {
    ScriptFunction* functions = nullptr;
    int32_t count = 0; // the script table's count
};
extern ScriptCallTable g_ScriptCalls;

// The compiled function a script id given as a number names, or null (out
// of the table, no compiled function). The number converts as
// RValue_AsInt32 truncates it, without a call.
inline ScriptFunction Script_CompiledOfNumber(double id)
{
    const double index = id - FUNCTION_ID_SCRIPT_BASE;
    if (!(index >= 0 && index < g_ScriptCalls.count)) return nullptr;
    const int32_t i = static_cast<int32_t>(index);
    return i + FUNCTION_ID_SCRIPT_BASE >= g_CodeFunctionCount ? g_ScriptCalls.functions[i] : nullptr;
}

// The same for an id as an integer.
inline ScriptFunction Script_CompiledOfId(int32_t id)
{
    const uint32_t index = static_cast<uint32_t>(id) - static_cast<uint32_t>(FUNCTION_ID_SCRIPT_BASE);
    if (index >= static_cast<uint32_t>(g_ScriptCalls.count) || id < g_CodeFunctionCount) return nullptr;
    return g_ScriptCalls.functions[index];
}

// A script's compiled-function table entry. A script of the table mirrors
// every assignment into its entry of g_ScriptCalls; one made apart (no
// entry) only holds the pointer.
class ScriptCompiledBinding {
public:
    ScriptCompiledBinding() = default;
    ScriptCompiledBinding(const ScriptCompiledBinding&) = delete;
    // Binds this script to what the other is bound to (its own entry stays).
    ScriptCompiledBinding& operator=(const ScriptCompiledBinding& other) { return *this = other.m_entry; }
    ScriptCompiledBinding& operator=(const ScriptTableEntry* entry)
    {
        m_entry = entry;
        if (m_call) *m_call = entry ? entry->func : nullptr;
        return *this;
    }
    operator const ScriptTableEntry*() const { return m_entry; }
    const ScriptTableEntry* operator->() const { return m_entry; }
    // The call-table entry to mirror into (the table's load sets it).
    void MirrorInto(ScriptFunction* call)
    {
        m_call = call;
        if (m_call) *m_call = m_entry ? m_entry->func : nullptr;
    }

private:
    const ScriptTableEntry* m_entry = nullptr;
    ScriptFunction* m_call = nullptr;
};

class CScript {
public:
    HV_MEMORY_MANAGED;
    explicit CScript(const char* name);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Name from the record's name offset, code index from its second word.
    void LoadFromChunk(const char* name, uint32_t codeIndex);
    // Binds the code; false when there is none to bind.
    bool Prepare();
    CCode* GetCode() const { return code; }
    bool IsConstructor() const { return (codeIndex & SCRIPT_CONSTRUCTOR_BIT) != 0; }

    CCode* code = nullptr;                      // byte-code unit (owned); null for compiled scripts
    ScriptCompiledBinding compiled; // compiled-function table entry
    VVObjectBase* statics = nullptr;
    uint32_t codeIndex = 0;
    const char* name = nullptr;
};

// Empties the table (prints the current count).
void Script_Init();
// Reads an SCPT body. Offsets are absolute in `image`; out-of-range offsets
// and names without a terminator inside the image fail the read (false) and
// leave an empty table.
bool Script_Load(const uint8_t* image, size_t imageSize, const uint8_t* body, size_t bodySize);
// Reads a GLOB body (u32 count, then count code indices); false when damaged.
bool Script_LoadGlob(const uint8_t* body, size_t bodySize);
void Script_Free();
CScript* Script_GetByIndex(int32_t index);
bool Script_Exists(int32_t id);
int32_t Script_Count();
// The script index of a name (last entry first), or -1.
int Script_FindIndex(const char* name);
int32_t Script_FindByName(const char* name);
const char* Script_GetName(int32_t id);
// Appends 100000 + n for every n (growable id list; caller frees *ids with MEM_FREE).
void Script_GetAllIds(int32_t** ids, int32_t* count);
// The script record of a compiled function, null for a function that no
// record is bound to; answers are cached, misses too.
CScript* VM_GetFunctionRecord(ScriptFunction function);
// A record's place in the table (a walk over it), or -1.
int32_t Script_IndexOf(const CScript* record);
CScript* Script_GetFunctionRecord(int32_t codeIndex);
// Runs a script or builtin by id with contiguous arguments; false when the id names nothing.
bool Script_RunById(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue& result, RValue* args);
// Whether a value may be stored as a script to run later (a number, int32,
// int64 or bool; a method; a script reference); otherwise reports
// "<owner> :: invalid script reference" and answers false.
bool Script_CheckReference(const RValue* value, const char* owner);
bool Script_PrepareAll();
// The functions' prototype ("[[Method]]"), made once by Script_PrepareAll or on demand.
VVObjectBase* Script_FunctionsPrototype();

// The interpreter's global function-id map ("VM Init"): only compiled code
// runs, so there is nothing to prepare.
void VM_InitFunctionIdMap();

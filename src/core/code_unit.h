// Code units: the table of units that room instances' creation code refers
// to, and the runner that executes one unit for a self and an other.
//
// Invariants:
// - Entries are only appended; an entry may be null (listed without code).
// - A unit of kind 1 or 2 runs its compiled entry when it has one, else its
//   byte code when it carries a buffer (interpreter.h); a unit of kind 3 is a
//   constant; anything else runs nothing.
#pragma once

#include <cstdint>

#include "core/value.h"

struct ScriptTableEntry;
class VVObjectBase;
class VMBuffer;

constexpr int32_t CODE_KIND_NONE = 0;
constexpr int32_t CODE_KIND_SCRIPT = 1;
constexpr int32_t CODE_KIND_EVENT = 2;
constexpr int32_t CODE_KIND_CONSTANT = 3;

// One unit of code: bound to a compiled function, carrying byte code (only the
// debugger link makes such units), holding a constant, or empty.
class CCode {
public:
    HV_MEMORY_MANAGED;
    CCode(int32_t index, int32_t kind);
    ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    int32_t index;                            // code index (-1 none)
    int32_t kind;                             // CODE_KIND_*
    int32_t start = 0;                        // 1: a script function (called with its argument form)
    const ScriptTableEntry* compiled = nullptr; // bound compiled function, or null
    VVObjectBase* statics = nullptr;          // the unit's static struct, made on first use
    RValue constant;                          // kind 3 only
    VMBuffer* code = nullptr;                 // byte code (owned; Code_SetBytecode), or null
    bool staticsKept = false;                 // statics made (and kept alive) for this unit's byte code
    const char* name = nullptr;               // shown in call stacks while its byte code runs
};

// The run switch: on at start; -oldexec turns it off, and then nothing runs.
extern bool g_CodeRunEnabled;
// Whether new units are made (compiled code or byte code present).
extern bool g_CodeUnitsEnabled;
// The current arguments that builtin variables (argument0.., argument_count) read.
extern RValue* VMArguments;
extern int32_t VMArgumentCount;

// A new unit (index -1 or units disabled: null entry); the entry's position, 0 when the table cannot grow.
int32_t Code_AddUnit(int32_t index, int32_t kind);
// The unit at a position, or null outside the table.
CCode* Code_GetByIndex(int32_t position);
int32_t Code_UnitCount();
// Frees every unit and the table.
void Code_FreeUnits();
// A unit bound to compiled function `codeIndex` of the compiled code (null entry when none).
CCode* Code_NewCompiledUnit(int32_t codeIndex, int32_t kind);
// Runs a unit; true.
bool Code_Execute(CInstance* self, CInstance* other, CCode* unit, RValue& result, bool passThrough);
bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* unit, RValue& result, bool passThrough);
bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* unit, RValue& result, bool passThrough);
// Runs a unit whose result nobody reads (creation, initialisation and end
// code): the result starts undefined and is released, also when the code throws.
void Code_ExecuteForEffect(CInstance* self, CInstance* other, CCode* unit);

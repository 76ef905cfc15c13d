/*
 * Keeps a growing table of code units and runs one unit for a given self and other. Code_AddUnit
 * appends to the table, and the position it returns is what Code_GetByIndex takes later. Execution
 * goes through Code_Execute, which picks compiled function, byte code or constant from the unit's
 * kind and pointers; the other runners forward to it. Code_FreeUnits deletes the units and leaves
 * an empty table that can be filled again.
 */
#include "core/code_unit.h"

#include "core/builtin.h"
#include "core/bytecode.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/memory.h"
#include "core/profiler_service.h"
#include "core/script_table.h"

bool g_CodeRunEnabled = true;
bool g_CodeUnitsEnabled = true;
RValue* VMArguments = nullptr;
int32_t VMArgumentCount = 0;

namespace {

CCode** s_units = nullptr;
int32_t s_unitCount = 0;
int32_t s_unitCapacity = 0;
constexpr int32_t kInitialCapacity = 16;

} // namespace

CCode::CCode(int32_t codeIndex, int32_t codeKind) : index(codeIndex), kind(codeKind)
{
    constant.flags = 0;
    RValue_InitUndefined(&constant);
    // An index outside the compiled table leaves the unit unbound, so Code_Execute falls through
    // to its byte code, if it has any.
    if (codeIndex >= 0 && g_pCompiledCode && codeIndex < g_pCompiledCode->functionCount)
        compiled = &g_pCompiledCode->functions[codeIndex];
}

CCode::~CCode()
{
    RValue_FreeIfRef(&constant);
    // The interpreter is told while the buffer still exists; the buffer is deleted last.
    if (code) VM_ForgetUnit(this);
    if (staticsKept && statics) GCObjectContainer_Remove(statics);
    delete code;
}

int32_t Code_AddUnit(int32_t index, int32_t kind)
{
    if (s_unitCount + 1 > s_unitCapacity) {
        int32_t capacity = (s_unitCapacity * 3 + 1) / 2;
        // Growth is by half: 16 becomes 24, then 36. From 0 the formula gives 0, so this line
        // starts the table at 16.
        if (capacity <= s_unitCount) capacity = kInitialCapacity > s_unitCount + 1 ? kInitialCapacity : s_unitCount + 1;
        void* grown = MEM_REALLOC(s_units, sizeof(CCode*) * static_cast<uint64_t>(capacity));
        if (!grown) return 0;
        s_units = static_cast<CCode**>(grown);
        s_unitCapacity = capacity;
    }
    // A null entry still takes a position, so positions keep matching the order of the calls.
    s_units[s_unitCount] = (g_CodeUnitsEnabled && index != -1) ? new CCode(index, kind) : nullptr;
    return s_unitCount++;
}

CCode* Code_GetByIndex(int32_t position) { return (position >= 0 && position < s_unitCount) ? s_units[position] : nullptr; }

int32_t Code_UnitCount() { return s_unitCount; }

void Code_FreeUnits()
{
    for (int32_t i = 0; i < s_unitCount; ++i) delete s_units[i];
    if (s_units) MEM_FREE(s_units);
    s_units = nullptr;
    s_unitCount = 0;
    s_unitCapacity = 0;
}

CCode* Code_NewCompiledUnit(int32_t codeIndex, int32_t kind)
{
    if (!g_pCompiledCode || codeIndex < 0 || codeIndex >= g_pCompiledCode->functionCount) return nullptr;
    // The unit is not entered in the table, so Code_FreeUnits will not delete it.
    return new CCode(codeIndex, kind);
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* unit, RValue& result, bool)
{
    if (!g_CodeRunEnabled || !unit) return true;
    g_bErrorPending = false;
    if (unit->kind == CODE_KIND_SCRIPT || unit->kind == CODE_KIND_EVENT) {
        if (unit->compiled && unit->compiled->func) unit->compiled->func(self, other, result, 0, nullptr);
        else if (unit->code) {
            const ProfilerScope profile(PROFILE_SCRIPT, unit->index);
            // Byte code receives the current global arguments, while a compiled function above
            // gets none.
            VM_ExecCode(unit, self, other, &result, VMArgumentCount, VMArguments);
        }
    } else if (unit->kind == CODE_KIND_CONSTANT) {
        RValue_Assign(&result, &unit->constant);
    }
    return true;
}

bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* unit, RValue& result, bool passThrough)
{
    return Code_Execute(self, other, unit, result, passThrough);
}

bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* unit, RValue& result, bool passThrough)
{
    return Code_Execute(self, other, unit, result, passThrough);
}

void Code_ExecuteForEffect(CInstance* self, CInstance* other, CCode* unit)
{
    RValue result;
    result.flags = 0;
    // Code_Execute may return without writing the result, so it must be valid to release
    // beforehand.
    RValue_InitUndefined(&result);
    struct Release {
        RValue* v;
        ~Release() { RValue_FreeIfRef(v); }
    } release{&result};
    Code_ExecuteChecked(self, other, unit, result, false);
}

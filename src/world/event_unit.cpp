#include "world/event_unit.h"

#include "core/builtin.h"
#include "core/code_unit.h"
#include "core/error.h"
#include "core/script_table.h"
#include "core/value.h"

void CEvent::Run(CInstance* self, CInstance* other) const
{
    // Under -oldexec nothing runs, as with every code unit.
    if (!g_CodeRunEnabled) return;
    const CompiledCodeDescriptor* compiled = g_pCompiledCode;
    if (code < 0 || compiled == nullptr || code >= compiled->functionCount) return;
    ScriptFunction fn = compiled->functions[code].func;
    if (fn == nullptr) return;
    // Each run starts with no error pending, as every code unit's does: an
    // error an earlier script caught must not keep the Clean Up events away.
    g_bErrorPending = false;
    RValue result;
    result.v64 = 0;
    result.flags = 0;
    result.kind = RV_UNDEFINED;
    fn(self, other, result, 0, nullptr);
    RValue_FreeIfRef(&result);
}

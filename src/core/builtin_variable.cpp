// The builtin-variable registry: the table that the areas owning the state
// fill with their variables at start-up (see Variable_BuiltIn_Begin).
#include "core/builtin_variable.h"

#include <cstring>

#include "core/error.h"
#include "core/hash_map.h"
#include "core/host.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

// ---- the registry ----------------------------------------------------------------------------

struct Registry {
    BuiltinVariableEntry entries[BUILTIN_VARIABLE_MAX];
    int32_t count = 0;
    int32_t instanceCount = 0;
    NameIdMap* map = nullptr; // keys are the entries' names
};
Registry s_reg{};

void FreeRegistry()
{
    for (int32_t i = 0; i < s_reg.count; ++i) VM_Free(s_reg.entries[i].name);
    std::memset(s_reg.entries, 0, sizeof s_reg.entries);
    s_reg.count = 0;
    s_reg.instanceCount = 0;
    delete s_reg.map;
    s_reg.map = nullptr;
}

} // namespace

// ---- the registry ------------------------------------------------------------------------------------

void Variable_BuiltIn_Register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter, bool)
{
    if (s_reg.count >= BUILTIN_VARIABLE_MAX) {
        g_CoreHost.messageBox("INTERNAL ERROR: Adding too many variables");
        return;
    }
    if (!s_reg.map) s_reg.map = new NameIdMap(8);
    BuiltinVariableEntry& e = s_reg.entries[s_reg.count];
    VM_Free(e.name);
    e.name = VM_StrDup(name ? name : "");
    e.getter = getter;
    e.setter = setter;
    e.settable = setter != nullptr;
    s_reg.map->Insert(e.name, s_reg.count);
    ++s_reg.count;
}

int32_t Variable_BuiltIn_Find(const char* name)
{
    if (!name || !s_reg.map) return -1;
    const int32_t* index = s_reg.map->Find(name);
    return index ? *index : -1;
}

const char* Variable_BuiltIn_GetName(int32_t index)
{
    return (index >= 0 && index < s_reg.count) ? s_reg.entries[index].name : "<unknown built-in variable>";
}

const BuiltinVariableEntry* Variable_BuiltIn_Entry(int32_t index)
{
    return (index >= 0 && index < s_reg.count) ? &s_reg.entries[index] : nullptr;
}

int32_t Variable_BuiltIn_Count() { return s_reg.count; }
int32_t Variable_BuiltIn_InstanceCount() { return s_reg.instanceCount; }

bool Variable_GetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* out)
{
    if (!out) return false;
    RValue_FreeIfRef(out);
    RValue_InitUnset(out);
    const BuiltinVariableEntry* e = Variable_BuiltIn_Entry(index);
    if (!e || !e->getter) return false;
    return e->getter(self, arrayIndex, out);
}

bool Variable_SetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* value)
{
    const BuiltinVariableEntry* e = Variable_BuiltIn_Entry(index);
    if (!e || !value) return false;
    if (!e->setter) {
        Runtime_ReportError("unable to set built in variable %s\n", e->name);
        return false;
    }
    return e->setter(self, arrayIndex, value);
}

void Variable_BuiltIn_Begin()
{
    FreeRegistry();
    s_reg.map = new NameIdMap(8);
}

void Variable_BuiltIn_EndInstanceGroup() { s_reg.instanceCount = s_reg.count; }

void Variable_BuiltIn_Free() { FreeRegistry(); }

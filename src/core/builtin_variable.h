// The builtin variables: names that scripts read and write like variables
// but that native getters and setters answer. One fixed table of at most 500
// entries, found by name and used by index (the index is the variable id).
//
// Invariants:
// - Entries are only appended, before any script runs; an entry's index never changes.
// - settable is true exactly when the entry has a setter.
// - The first Variable_BuiltIn_InstanceCount() entries are the instance group:
//   only they are reached through reads and writes on an instance.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

typedef bool (*BuiltinVariableGetter)(CInstance* self, int32_t index, RValue* out);
typedef bool (*BuiltinVariableSetter)(CInstance* self, int32_t index, RValue* value);

struct BuiltinVariableEntry {
    char* name; // owned copy
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter; // null: read-only
    bool settable;
};

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;

// Appends an entry; a 501st shows "INTERNAL ERROR: Adding too many variables"
// and is dropped. The flag is accepted and not kept.
void Variable_BuiltIn_Register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                               bool flag = true);
// Index of a name, or -1.
int32_t Variable_BuiltIn_Find(const char* name);
// The name; "<unknown built-in variable>" outside the table.
const char* Variable_BuiltIn_GetName(int32_t index);
// The entry at index, or null outside the table.
const BuiltinVariableEntry* Variable_BuiltIn_Entry(int32_t index);
int32_t Variable_BuiltIn_Count();
int32_t Variable_BuiltIn_InstanceCount();

// out := unset, then the getter's answer; false above 9999 or outside the table.
bool Variable_GetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* out);
// The setter's answer; a variable without a setter reports
// "unable to set built in variable %s\n" and answers false.
bool Variable_SetBuiltIn(CInstance* self, int32_t index, int32_t arrayIndex, RValue* value);

// Starts the table afresh (empty); the instance group is registered first,
// then Variable_BuiltIn_EndInstanceGroup marks its end.
void Variable_BuiltIn_Begin();
void Variable_BuiltIn_EndInstanceGroup();
// Frees the registry (shut-down).
void Variable_BuiltIn_Free();

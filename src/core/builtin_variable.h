// The builtin variables: names that scripts read and write like variables
// but that native getters and setters answer. The names and their order are
// one fixed list here (the index is the variable id); the area that owns each
// variable's state binds its getter and setter at its registration
// (Variable_BuiltIn_Bind). Further names may be appended (Register), up to 500.
//
// Invariants:
// - The fixed list's order never changes; appended entries follow it.
// - settable is true exactly when the entry has a setter.
// - A fixed variable that no area bound reads undefined and refuses writes as
//   read-only (its owner is not registered).
// - A variable is bound by one owner: binding it again with other routines is
//   refused and reported (Variable_BuiltIn_BindProblems).
// - The first Variable_BuiltIn_InstanceCount() entries are the instance group:
//   only they are reached through reads and writes on an instance.
#pragma once

#include <cstdint>

struct RValue;
struct RefString;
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

// ---- the fixed list and its owners ----------------------------------------------------------

// The number of names in the fixed list and the name of id (null outside it).
int32_t Variable_BuiltIn_FixedCount();
const char* Variable_BuiltIn_FixedName(int32_t id);
// Binds a name of the fixed list to its owner's getter and setter (null: read-only).
// Kept across Begin and Free (owners bind once, at their registration). Binding
// again with the same routines changes nothing; other routines for a bound
// name, an unknown name or a null getter are refused and noted as a problem.
void Variable_BuiltIn_Bind(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
bool Variable_BuiltIn_IsBound(int32_t id);
// The problems Bind refused, one line each ("" when none).
const char* Variable_BuiltIn_BindProblems();

// ---- the table ------------------------------------------------------------------------------

// Appends an entry after the fixed list; a 501st shows "INTERNAL ERROR: Adding
// too many variables" and is dropped. The flag is accepted and not kept.
void Variable_BuiltIn_Register(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                               bool flag = true);
// Index of a name, or -1.
int32_t Variable_BuiltIn_Find(const char* name);
// The same with the name's stored hash already at hand (NameIdMap::HashOf).
int32_t Variable_BuiltIn_FindHashed(const char* name, int32_t hash);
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

// Starts the table afresh with the fixed list (each name with its binding) and
// binds the core's own variables. Calling it again starts over.
void Variable_BuiltIn_Begin();
// Frees the registry (shut-down); bindings stay.
void Variable_BuiltIn_Free();

// ---- answers for getters and setters --------------------------------------------------------

// out := the value; each answers true.
bool Variable_OutNumber(RValue* out, double d);
bool Variable_OutRef(RValue* out, uint32_t tag, int32_t index);
bool Variable_OutUndefined(RValue* out);
bool Variable_OutText(RValue* out, const char* text); // null: ""
// A string value sharing the holder ("" for none).
bool Variable_OutHolder(RValue* out, RefString* holder);
// The assigned string's holder with one more reference into slot; none for other kinds.
void Variable_TakeHolder(RefString*& slot, const RValue* value);
// Nearest integer, ties to even; as int32 (0 outside its range); rounded > 0.5.
double Variable_Round(const RValue* v);
int32_t Variable_RoundInt(const RValue* v);
bool Variable_Flag(const RValue* v);

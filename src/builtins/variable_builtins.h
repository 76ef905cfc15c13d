// Variable, struct and static builtins: globals, members of structs and
// instances by name or by slot id, the static struct of functions and
// structs, and deep copies of values (variable_clone).
//
// Invariants:
// - A target is a struct value, else the first instance (or, for the exists
//   forms, any live instance) that the instance iterator yields for the id.
//   No target is no error: gets give undefined, exists false, the count -1,
//   sets and removes do nothing.
// - Member access is always whole-value (no array index).
// - Ids that scripts pass back (the _from_hash forms) are checked against the
//   name tables before use: an id that names no variable is never stored.
// - Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// Forms compiled code calls directly; the same rules as their builtins, no result.
void Direct_variable_struct_set(CInstance* self, CInstance* other, const RValue* target, const char* name,
                                const RValue* value);
void Direct_variable_struct_remove(CInstance* self, CInstance* other, const RValue* target, const char* name);

// The variable, struct and static builtins of the misc block, in its
// registration order (grouped by argument count). The block's registration
// (Function_Misc_Register) runs it after the builtin variables exist.
void Var_RegisterBuiltins();

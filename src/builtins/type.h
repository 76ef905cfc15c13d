// Type and reflection builtins: typeof and the is_ predicates, instanceof,
// the kind conversions (real, bool, int64, ptr, handle_parse), the character
// conversions (chr, ansi_char, ord), methods (method, method_call,
// method_get_index, method_get_self) and weak references.
//
// Invariants:
// - Predicates answer RV_BOOL values; most compare the whole kind word, so a
//   value carrying holder marks in its upper byte matches no kind.
// - The method cache maps a function id to the one unbound method (or builtin
//   function object) made for it; its objects are kept alive by the object
//   container and the cache is forgotten whenever the runtime forgets its
//   function statics (a new script table).
// - Main thread only.
#pragma once

#include <cstdint>

class VVObjectBase;

// Existence of a reference handle's target: tag's group decides (assets by
// name through the AssetService, data structures by their slot tables,
// runtime tables by their sizes, each from its owner: instances from the
// world, the others through their subsystems' services); tags outside the
// checked groups are valid.
bool RefKind_IsValidIndex(int64_t tag, int32_t index);

// The function id of a method object: 100000 + script index for a script
// function, the builtin index for a native routine, -1 when neither is found.
int32_t Method_GetFunctionIndex(const VVObjectBase* method);

struct RValue;
class CInstance;
// method(self, function): a method over the function (a builtin index or a
// script id) bound to self; an unbound one is shared per function.
void F_Method(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// method_get_self(method): the bound self, an instance as a reference to its
// id; the result is left as it was for a method without an object as self.
void F_MethodGetSelf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Forgets the method cache (the runtime forgets its function statics).
void Type_ForgetMethodCache();

// Registration groups of the math family, in the family's order.
// is_bool ... is_instanceof (before the arrays).
void Function_Type_RegisterReflection();
// real, bool (before "string").
void Function_Type_RegisterRealBool();
// int64, ptr, handle_parse (between "string" and "string_format").
void Function_Type_RegisterInt64PtrHandle();
// chr, ansi_char, ord (after "string_format").
void Function_Type_RegisterChars();
// weak_ref_create, weak_ref_alive, weak_ref_any_alive (last).
void Function_Type_RegisterWeakRefs();

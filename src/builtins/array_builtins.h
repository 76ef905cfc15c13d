// Array builtins: lengths, element access in the forms compiled code uses,
// equality, creation, copying and in-place editing, callbacks, searches, set
// operations, reversal, shuffling and sorting.
//
// Invariants:
// - A builtin that walks an offset-and-length range re-checks every index
//   against the array's current length: a callback may resize the array.
// - Result arrays are new arrays whose write owner is the current array token.
#pragma once

#include <cstdint>

struct RValue;
struct ArrayRecord;

// result := a new empty array (old contents released) owned by the current
// array token; answers its record.
ArrayRecord* ArrayBuiltins_NewResult(RValue& result);

// Registers the array group (array_length ... "@@array_set_owner@@") in order.
void Function_Array_Init();

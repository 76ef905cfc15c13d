// Array objects of the object layer: "Array" objects whose index names live in
// the fixed slots of the backing object in hidden slot 1, which grow on demand.
//
// Invariant: an index stored through JS_ArraySetIndex is below ARRAY_MAX_LENGTH;
// larger digit names are ordinary named properties.
#pragma once

#include <cstdint>

struct RValue;
class VVObjectBase;

// result := a new empty Array object.
void JS_NewArrayObject(RValue* result);
// Stores a value under a name: index names into the backing object.
void JS_ArrayPut(VVObjectBase* object, const RValue* value, const char* name);
// Stores element `index` of a backing object (flags 6), growing its slots.
void JS_ArraySetIndex(VVObjectBase* backing, int64_t index, const RValue* value);

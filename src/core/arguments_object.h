// Arguments objects: a function's arguments as an object whose index names
// read and write the backing object in hidden slot 1, with "length" and
// "callee".
//
// Invariant: the backing object's fixed slots are the elements; an index at or
// past its slot count is an ordinary named property of the Arguments object.
#pragma once

#include <cstdint>

struct RValue;
class VVObjectBase;

// result := a new Arguments object over copies of args[0..n) ("callee" = the
// function unless withoutCallee). The backing object has room for the
// function's declared "length" when that is larger than n.
void JS_NewArgumentsObject(RValue* result, VVObjectBase* function, int32_t n, const RValue* args, bool withoutCallee);
// The get-own-property hook of Arguments objects.
void JS_ArgumentsGetOwnProperty(VVObjectBase* object, RValue* result, const char* name);
// Stores through an index name into the backing object, else defines the property.
void JS_ArgumentsPut(VVObjectBase* object, const RValue* value, const char* name);

// Function objects of the object layer: native routines as method objects
// ("Function", on the functions' prototype) with the has-instance hook, an
// optional construct hook and "length"; `instanceof` through the hook.
//
// Invariant: a function object's prototype for `instanceof` is the object
// value in its hidden slot 0; without one the test answers 2.
#pragma once

#include <cstdint>

#include "core/builtin.h"

struct RValue;
class CScriptRef;

// A new function object; constructible ones make plain objects for `new`.
CScriptRef* JS_NewFunctionObject(BuiltinRoutine routine, int32_t length, bool constructible);
// 0 when the value is not an object; 2 when the function's slot 0 holds no
// object; else 1 when that object is on the value's prototype chain, 0 when not.
int JS_FunctionHasInstance(CScriptRef* function, const RValue* value);

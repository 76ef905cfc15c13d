// The script object layer's value tests used by the value and call code.
#pragma once

struct RValue;

// The script object layer's number conversion of a value (digit-led texts, structs).
void JS_ToNumber(RValue* out, const RValue* in);
// Whether a value can be called as a function.
bool JS_IsCallable(const RValue* value);

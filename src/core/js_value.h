// The script object layer's value tests used by the value and call code.
#pragma once

struct RValue;

// The script object layer's number conversion: out := a number (an int32 for
// an instance, its id; an int64 for a hexadecimal text outside the 32-bit
// range, or when asInt64 asks for one; asked for one, a decimal integer text
// beyond a double's exact range also stays an int64). Texts are trimmed of white space
// and read whole ("" is 0, anything unreadable NaN); a struct converts
// through its "valueOf" (NaN without one). Answers 0 on success, 1 on failure
// (out NaN) and 2 when a called method left the exit-or-exception status set.
int JS_ToNumber(RValue* out, const RValue* in, bool asInt64 = false);
// Whether a value can be called as a function.
bool JS_IsCallable(const RValue* value);

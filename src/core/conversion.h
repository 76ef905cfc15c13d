// Conversions of the object layer: to a primitive (through "valueOf" and
// "toString"), to text, and the white-space test of number texts.
//
// Conversions answer 0 on success, 1 on failure and 2 when a called method
// left the exit-or-exception status set; callers stop at either.
#pragma once

#include <cstdint>

struct RValue;
class VVObjectBase;

// Conversion hints.
constexpr int32_t JS_HINT_NUMBER = 0;
constexpr int32_t JS_HINT_STRING = 1;

// result := value when primitive, else the object's default value.
int F_JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint);
// The object's primitive through "valueOf" and "toString" in the hint's order.
int JS_DefaultValue(VVObjectBase* object, RValue* result, int32_t hint);
// result := the text form of the value (shortest round-trip number texts).
int JS_ToString(RValue* result, const RValue* value);
// Whether a code point is white space for number texts.
bool JS_IsWhiteSpace(uint32_t c);

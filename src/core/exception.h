// The script-visible exception struct of a runtime error: class name
// "VVHVLException", members "message", "longMessage", "script", "line" and
// "stacktrace" (an array of frame texts, innermost first).
//
// Invariant: a struct made here stays in the object container (alive across
// collections while only C++ exception objects hold it) until
// Exception_ReleaseStruct is called for it once.
#pragma once

#include <cstdint>

struct RValue;

// out := a new exception struct (null texts read as ""); out held nothing.
void Exception_MakeStruct(RValue* out, const char* message, const char* longMessage, const char* script,
                          int32_t line, const char* const* frames, int32_t frameCount);
// Lets the collector take the struct once nothing but script values hold it.
void Exception_ReleaseStruct(const RValue* value);
// Whether a value is an exception struct (class name "VVHVLException").
bool Exception_IsStruct(const RValue* value);

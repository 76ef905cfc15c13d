// Error objects of the object layer ("Error": "message", "name", "callstack",
// hidden slot 0 an object whose "constructor" is the error) and the
// ReferenceError that scripts can catch.
#pragma once

#include <cstdint>

struct RValue;
class VVObjectBase;

// result := a new Error object on the given prototype; "message" is the text
// form of args[0] (the empty text when argc is 0).
void JS_NewErrorObject(const char* name, VVObjectBase* prototype, RValue* result, int32_t argc, const RValue* args);
// Throws an Error named "ReferenceError" with the text as a script exception.
[[noreturn]] void JS_ThrowReferenceError(const char* text);

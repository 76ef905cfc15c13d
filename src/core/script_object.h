// The part of the script object layer that compiled code uses: the internal
// builtins ("@@...@@") for struct and array literals, `new`, typeof, statics
// and scope values; method calls; constructor statics linking.
//
// Invariant: the internal builtins are registered once, before the compiled
// code's function slots are resolved.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class CScriptRef;
class VVObjectBase;

// result := a new plain struct.
void JS_NewObject(RValue* result);
// Calls a method object: native routine or compiled function. 2 when an exit
// or exception status is set after the call, else 0.
int JS_CallMethodObject(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int32_t argc,
                        RValue* args);
// Calls a method value; 1 and nothing done unless it is a method object.
int JS_Call(CInstance* self, CInstance* other, RValue& result, const RValue* method, int32_t argc, RValue* args);
// The static struct becomes the new struct's prototype, the parent's static struct the static struct's.
void VM_LinkConstructorStatics(CInstance* self, VVObjectBase* statics, VVObjectBase* parentStatics);
// The first instance the instance iterator yields for an id, or null.
// value := a method for a callable function id (builtin index, or 100000 + script
// index of an existing script); false and nothing made otherwise.
bool ScriptObject_MakeFunctionMethod(RValue* value, int32_t id);
// Registers the internal builtins of compiled code.
void JS_RegisterInternalBuiltins();

// What the value, call and error code need of the layers above it: the object
// model, arrays, the script table, variable names, extensions and the script
// object layer. The bodies in layer_hooks.cpp are the minimal answers used
// until those layers exist; each layer takes over its functions.
#pragma once

#include <cstdint>

struct RValue;
struct ArrayRecord;
class VVObjectBase;
class CInstance;

// Object kinds of VVObjectBase.
constexpr int OBJECT_KIND_STRUCT = 0;
constexpr int OBJECT_KIND_INSTANCE = 1;
constexpr int OBJECT_KIND_METHOD = 3;

// The object's kind (OBJECT_KIND_*).
int VVObjectBase_Kind(const VVObjectBase* object);
// The object kind of self as passed to a builtin (-1 for null).
int CInstance_ObjectKind(const CInstance* self);
// The script object layer's number conversion of a value (digit-led texts, structs).
void JS_ToNumber(RValue* out, const RValue* in);
// Whether a value can be called as a function.
bool JS_IsCallable(const RValue* value);
// The instance with this id, or the first instance of this object index; null when none.
VVObjectBase* Instance_FindByIdOrObject(int32_t id);
// Bit 0 of the record's flags: the array may not be changed.
bool Array_IsImmutable(const ArrayRecord* record);
// Appends the text form of an array or struct value (see RValue_AppendText).
void RValue_AppendContainerText(char*& cursor, char*& buffer, int& capacity, const RValue* value);

// The script index of a name (last entry first), or -1.
int Script_FindIndex(const char* name);
// Whether the variable-name tables exist (reports are thrown only from then on).
bool Variable_TablesExist();

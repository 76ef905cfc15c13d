// Named properties of script objects: property flags on member cells
// (RV_FLAG_ENUMERABLE, RV_FLAG_CONFIGURABLE, RV_FLAG_WRITABLE), the native
// property hooks found along the prototype chain with their defaults,
// prototype-chain reads, writes that honour the flags, accessor properties.
//
// Invariants:
// - An object's hooks are a set chosen by number (VVObjectBase::PropertyHookSet);
//   each hook is the first one found walking from the object along its
//   prototypes, the default one when no object on the way has a set.
// - A property read answers a borrowed copy of the member cell (no reference
//   taken): the caller never releases it and uses it before the object changes.
//   Unset means absent.
// - Accessor properties are object values of OBJECT_KIND 2 whose hidden slots
//   hold the getter (JS_SLOT_GETTER) and the setter (JS_SLOT_SETTER) as kind 11.
// - The hidden slots of the layer's objects use member ids between the builtin
//   variables' ids and the names' ids, so no member name ever reaches them.
#pragma once

#include <cstdint>

struct RValue;
class VVObjectBase;

// Hidden member ids ("slot 0" and "slot 1" of the layer's objects).
constexpr int32_t JS_SLOT_0 = 99990;
constexpr int32_t JS_SLOT_1 = 99991;
constexpr int32_t JS_SLOT_GETTER = JS_SLOT_0;
constexpr int32_t JS_SLOT_SETTER = JS_SLOT_1;
// Whether a member id is one of the hidden ids (the statics marker 99999 too).
inline bool JS_IsHiddenSlot(int32_t id) { return id >= JS_SLOT_0 && id <= 99999; }

// Prototype chains are acyclic; walks stop here so a damaged one never hangs.
constexpr int32_t JS_MAX_CHAIN = 1 << 16;

// Property flags of new data properties.
constexpr uint32_t JS_FLAGS_ALL = 0x7;    // enumerable, configurable, writable
constexpr uint32_t JS_FLAGS_HIDDEN = 0x6; // configurable, writable

// ---- hooks ------------------------------------------------------------------------------------

// result := the own property (borrowed copy), unset when absent.
using GetOwnPropertyHook = void (*)(VVObjectBase* object, RValue* result, const char* name);
// result := bool: whether the property is gone.
using DeletePropertyHook = void (*)(VVObjectBase* object, RValue* result, const char* name, bool strict);
// Defines the property from descriptor value d (its flags word carries the
// property flags): 1, or 2 x throwOnReject when rejected.
using DefineOwnPropertyHook = int (*)(VVObjectBase* object, const char* name, const RValue* d, bool throwOnReject);

struct PropertyHooks {
    GetOwnPropertyHook getOwnProperty;
    DeletePropertyHook deleteProperty;
    DefineOwnPropertyHook defineOwnProperty;
};

// The hook sets by number.
constexpr uint32_t PROPERTY_HOOKS_DEFAULT = 0;
constexpr uint32_t PROPERTY_HOOKS_ARGUMENTS = 1;

void JS_DefaultGetOwnProperty(VVObjectBase* object, RValue* result, const char* name);
void JS_DefaultDeleteProperty(VVObjectBase* object, RValue* result, const char* name, bool strict);
int JS_DefaultDefineOwnProperty(VVObjectBase* object, const char* name, const RValue* d, bool throwOnReject);

// The first hook of each kind from the object upwards (the default when none).
GetOwnPropertyHook JS_FindGetOwnProperty(VVObjectBase* object);
DeletePropertyHook JS_FindDeleteProperty(VVObjectBase* object);
DefineOwnPropertyHook JS_FindDefineOwnProperty(VVObjectBase* object);

// ---- access ---------------------------------------------------------------------------------

void JS_GetOwnProperty(VVObjectBase* object, RValue* result, const char* name);
// The object, then each prototype, through the hook nearest to each.
void JS_GetProperty(VVObjectBase* object, RValue* result, const char* name);
bool JS_HasProperty(VVObjectBase* object, const char* name);
bool JS_CanPut(VVObjectBase* object, const char* name);
// Writes a property: accessors found on the chain run their setter; a write
// that the flags forbid reports "NoMessage" when throwOnReject, else does nothing.
void JS_Put(VVObjectBase* object, const RValue* value, const char* name, bool throwOnReject);
int JS_DefineOwnProperty(VVObjectBase* object, const char* name, const RValue* d, bool throwOnReject);
bool JS_DeleteProperty(VVObjectBase* object, const char* name, bool strict);

// Whether a value is an accessor property (an object value of OBJECT_KIND 2).
bool JS_IsAccessor(const RValue* value);
// result := the getter's answer (self as self and other), undefined without a getter.
void JS_AccessorGet(VVObjectBase* self, RValue* result, const RValue* accessor);
// Calls the setter with the value (self as self and other); nothing without one.
void JS_AccessorSet(VVObjectBase* self, const RValue* value, const RValue* accessor);

// Equal kinds and equal numbers (as doubles: NaN never equal, +0 equal to -0),
// texts, identities; undefined and null always equal; other kinds never.
bool JS_SameValue(const RValue* a, const RValue* b);

// The backing object of an Arguments or Array object (hidden slot 1), or null.
VVObjectBase* JS_BackingObject(VVObjectBase* object);
// Makes a backing object of `slots` undefined fixed slots in the holder's hidden slot 1.
VVObjectBase* JS_NewBackingObject(VVObjectBase* holder, int32_t slots);

// A name made only of digits; the empty name counts when emptyIsZero. *index := atol(name).
bool JS_NameIsIndex(const char* name, bool emptyIsZero, int64_t* index);

// Methods (CScriptRef: a function with an optional bound self and the
// function's static struct) and weak references (CWeakRef: "ref" answers the
// target while it lives, undefined once it has been freed).
//
// Invariants:
// - A method keeps its scope value, bound self and static struct alive.
// - A weak reference never keeps its target alive; the target's back-list
//   names every weak reference to it, and the target's PreFree clears them
//   before the target is freed.
#pragma once

#include <cstdint>

#include "core/builtin.h"
#include "core/object.h"
#include "core/value.h"

class CScript;
class CScriptRef;

// The function object's `instanceof` test: 1 an instance, 0 not, 2 no prototype object.
using HasInstanceHook = int (*)(CScriptRef* function, const RValue* value);
// The function object's `new`: result := the new object.
using ConstructHook = void (*)(RValue* result, CScriptRef* function, CInstance* other, int argc, RValue* args);

class CScriptRef : public VVObjectBase {
public:
    CScriptRef(int32_t slotCount, uint32_t defaultKind);
    ~CScriptRef() override;
    void VisitReferences(GCVisitor& visitor) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override;

    CScript* script = nullptr;
    BuiltinRoutine nativeRoutine = nullptr;
    ScriptFunction compiledFunction = nullptr;
    RValue scope;     // unset, or an enclosing scope object
    RValue boundSelf; // object value when bound, unset when not
    VVObjectBase* staticStruct = nullptr;
    HasInstanceHook hasInstanceHook = nullptr;
    ConstructHook constructHook = nullptr;
    const char* name = nullptr;
};

class CWeakRef : public VVObjectBase {
public:
    CWeakRef();
    ~CWeakRef() override;
    void PreFree() override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, GCHandOff* context) override;

    // Leaves the old target's back-list when it differs, stores the new one.
    // The caller adds it to the new target's list (AddWeakRef).
    void SetTarget(VVObjectBase* object);

    VVObjectBase* target = nullptr;
};

// Makes a weak reference to target and registers it in the back-list.
CWeakRef* WeakRef_Create(VVObjectBase* target);

// value := a new method over a compiled function, bound to self when given;
// the function's script record (when it has one) gives the constructor flag
// and the static struct.
void VM_MakeMethod(RValue* value, ScriptFunction function, VVObjectBase* self);
// value := a method over a native routine (function objects of the object layer).
void VM_MakeNativeMethod(RValue* value, BuiltinRoutine routine, const char* name);

// The shared method prototype ("[[Method]]", kind 29) with its "toString".
VVObjectBase* Method_GetPrototype();
void Method_ForgetPrototype();
// Whether the object is the shared method prototype (never makes it).
bool Method_IsPrototype(const VVObjectBase* object);

// Whether a value is callable: an object value whose kind is a method.
bool Method_IsCallable(const RValue* value);
// Calls a method value with its bound self (or self when unbound) as self and
// self as other; result is released and set to undefined first.
void Method_CallSelf(VVObjectBase* self, RValue* result, const RValue* method, int argc, RValue* args);

// The weak-reference getter for "ref" (index 0x80000000: the whole value).
void CWeakRef_GetRef(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The method prototype's "toString": "function" and the name when there is one.
void Function_ToString(RValue* result, VVObjectBase* function);

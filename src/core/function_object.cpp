/*
 * Creates native function objects and answers instanceof for them by walking prototype chains.
 */
#include "core/function_object.h"

#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_object.h"
#include "core/value.h"

namespace {
// Drops whatever the result held before overwriting it; the constructor arguments are ignored.
void ConstructPlainObject(RValue* result, CScriptRef*, CInstance*, int, RValue*)
{
    RValue_FreeIfRef(result);
    result->flags = 0;
    JS_NewObject(result);
}
} // namespace

CScriptRef* JS_NewFunctionObject(BuiltinRoutine routine, int32_t length, bool constructible)
{
    auto* m = new CScriptRef(g_InstanceVariableCount, RV_UNSET);
    m->SetClassName("Function");
    m->SetPropertyHookSet(PROPERTY_HOOKS_DEFAULT);
    m->nativeRoutine = routine;
    m->hasInstanceHook = JS_FunctionHasInstance;
    // A null hook marks a function that has no construct routine for new.
    m->constructHook = constructible ? ConstructPlainObject : nullptr;
    m->AddReal("length", length, 0);
    return m;
}

int JS_FunctionHasInstance(CScriptRef* function, const RValue* value)
{
    if (RValue_Kind(value) != RV_OBJECT || !value->obj) return 0;
    RValue* slot = function ? function->FindOwnMember(JS_SLOT_0) : nullptr;
    if (!slot || RValue_Kind(slot) != RV_OBJECT || !slot->obj) return 2;
    int32_t steps = 0;
    // The walk starts at the value's prototype, so an object is not an instance by being the
    // slot's object itself. The step limit ends the walk on a cyclic chain, with answer 0.
    for (VVObjectBase* p = value->obj->prototype; p && steps < JS_MAX_CHAIN; p = p->prototype, ++steps)
        if (p == slot->obj) return 1;
    return 0;
}

/*
 * Builds the object through which a function sees its call's arguments and routes named reads and
 * writes on it. Element decides the route: a name that is an index within the backing object's
 * slots goes to that slot, and other names use the ordinary property paths.
 */
#include "core/arguments_object.h"

#include <algorithm>

#include "core/gc.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_object.h"
#include "core/value.h"

namespace {
// A declared "length" beyond this is not a real function's argument count.
constexpr int32_t kMaxDeclaredLength = 65535;

// The backing element an index name designates, or null.
RValue* Element(VVObjectBase* object, const char* name, VVObjectBase** backing)
{
    int64_t index;
    *backing = JS_BackingObject(object);
    // The bound is tested in 64 bits before the cast; index 4294967296 would otherwise narrow to
    // slot 0.
    if (!*backing || !JS_NameIsIndex(name, true, &index) || index >= (*backing)->FixedSlotCount()) return nullptr;
    return (*backing)->FixedSlot(static_cast<int32_t>(index));
}
} // namespace

void JS_NewArgumentsObject(RValue* result, VVObjectBase* function, int32_t n, const RValue* args, bool withoutCallee)
{
    JS_NewObject(result);
    VVObjectBase* o = result->obj;
    // Keeps the new object reachable while the steps below allocate.
    GCRootScope holder(o);
    o->SetPropertyHookSet(PROPERTY_HOOKS_ARGUMENTS);
    o->SetClassName("Arguments");
    n = std::max(n, 0);
    o->AddReal("length", n, JS_FLAGS_HIDDEN);
    int32_t declared = 0;
    if (function) {
        RValue length;
        JS_GetProperty(function, &length, "length");
        const uint32_t k = RValue_Kind(&length);
        if (k == RV_NUMBER || k == RV_INT32 || k == RV_INT64)
            declared = static_cast<int32_t>(std::clamp<int64_t>(RValue_AsInt64(&length), 0, kMaxDeclaredLength));
    }
    // A function declaring three parameters but called with one argument gets three slots, of
    // which the loop fills slot 0. Index names 1 and 2 then still resolve to the backing object.
    VVObjectBase* backing = JS_NewBackingObject(o, std::max(declared, n));
    for (int32_t i = n - 1; i >= 0; --i) {
        RValue* cell = backing->FixedSlot(i);
        Struct_StoreMember(backing, cell, &args[i]);
        cell->flags = JS_FLAGS_ALL;
    }
    if (withoutCallee || !function) return;
    RValue callee;
    callee.flags = JS_FLAGS_HIDDEN;
    RValue_InitObject(&callee, function);
    JS_DefineOwnProperty(o, "callee", &callee, false);
}

void JS_ArgumentsGetOwnProperty(VVObjectBase* object, RValue* result, const char* name)
{
    VVObjectBase* backing;
    if (RValue* element = Element(object, name, &backing)) {
        *result = *element;
        return;
    }
    JS_DefaultGetOwnProperty(object, result, name);
}

void JS_ArgumentsPut(VVObjectBase* object, const RValue* value, const char* name)
{
    VVObjectBase* backing;
    if (RValue* element = Element(object, name, &backing)) {
        // The slot belongs to the backing object, so that is the one put on the root stack for the
        // store.
        GCRootScope holder(backing);
        Struct_StoreMember(backing, element, value);
        return;
    }
    JS_DefineOwnProperty(object, name, value, false);
}

/*
 * Builds Array objects and stores into them by name or by index. A stored name that reads as an
 * index below the cap goes to the fixed slots of the object's backing object; other names become
 * members of the object itself.
 */
#include "core/array_object.h"

#include <algorithm>

#include "core/array.h"
#include "core/gc.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_object.h"
#include "core/value.h"

void JS_NewArrayObject(RValue* result)
{
    JS_NewObject(result);
    VVObjectBase* o = result->obj;
    GCRootScope holder(o);
    o->SetClassName("Array");
    JS_NewBackingObject(o, 0);
}

void JS_ArrayPut(VVObjectBase* object, const RValue* value, const char* name)
{
    int64_t index;
    if (!JS_NameIsIndex(name, true, &index)) {
        JS_DefineOwnProperty(object, name, value, false);
        return;
    }
    VVObjectBase* backing = JS_BackingObject(object);
    if (backing && index < ARRAY_MAX_LENGTH) {
        JS_ArraySetIndex(backing, index, value);
        return;
    }
    GCRootScope holder(object);
    if (RValue* cell = object->FindOrCreateMemberByName(name)) Struct_StoreMember(object, cell, value);
}

void JS_ArraySetIndex(VVObjectBase* backing, int64_t index, const RValue* value)
{
    if (!backing || index < 0 || index >= ARRAY_MAX_LENGTH) return;
    GCRootScope holder(backing);
    const int32_t i = static_cast<int32_t>(index);
    const int32_t capacity = backing->extra ? backing->extra->slotCapacity : 0;
    // Growing by half keeps appends cheap: capacity 8 and index 8 give max(12, 9) = 12, while
    // index 40 gives 41.
    if (i >= capacity) backing->GrowFixedSlots(std::max(capacity * 3 / 2, i + 1));
    ObjectExtra* x = backing->extra;
    if (i >= x->slotCount) {
        // With slotCount 2 and index 5, slots 2 to 4 become undefined if unset, and the count
        // becomes 6.
        for (int32_t k = x->slotCount; k < i; ++k)
            if (RValue_Kind(&x->fixedSlots[k]) == RV_UNSET) RValue_InitUndefined(&x->fixedSlots[k]);
        x->slotCount = i + 1;
    }
    RValue* cell = &x->fixedSlots[i];
    Struct_StoreMember(backing, cell, value);
    cell->flags = JS_FLAGS_HIDDEN;
}

/*
 * Wraps the script array held in a value: callers must test DSArray_Length first, because
 * DSArray_At and DSArray_Store use the record and the index unchecked.
 */
#include "builtins/ds_array.h"

#include "core/array.h"
#include "core/gc.h"
#include "core/value.h"

int32_t DSArray_Length(const RValue* value)
{
    if (RValue_Kind(value) != RV_ARRAY || !value->arr)
        return 0;
    return value->arr->length;
}

const RValue* DSArray_At(const RValue* value, int32_t i) { return value->arr->items + i; }

void DSArray_New(RValue* value, int32_t n)
{
    RValue_NewArray(value, 0);
    if (n > 0)
        DSArray_SetLength(value, n);
}

bool DSArray_SetLength(RValue* value, int32_t n)
{
    if (RValue_Kind(value) != RV_ARRAY || !value->arr)
        return false;
    return Array_SetLength(value->arr, n);
}

void DSArray_Store(RValue* value, int32_t i, const RValue* item)
{
    ArrayRecord* record = value->arr;
    RValue_Assign(record->items + i, item);
    // Takes the stored element rather than item, so it must follow the assignment.
    GC_WriteBarrierValue(record->owner, record->items + i);
}

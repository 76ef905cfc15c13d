// What the data structures need of script arrays: read a held array, make
// one and fill it with the holder pushed as the write-barrier root.
#pragma once

#include <cstdint>

struct RValue;

// Elements of an array value (0 for a value that is not an array or has no record).
int32_t DSArray_Length(const RValue* value);
// Element i (0 <= i < length).
const RValue* DSArray_At(const RValue* value, int32_t i);
// value (released first) := a new array of n elements, each the real 0.
void DSArray_New(RValue* value, int32_t n);
// Grows or shrinks the array to n elements; false when refused.
bool DSArray_SetLength(RValue* value, int32_t n);
// Element i := a copy of item, with the array's holder as write-barrier root.
void DSArray_Store(RValue* value, int32_t i, const RValue* item);

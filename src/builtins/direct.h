// Direct forms of a few builtins: plain functions that compiled code calls
// with native arguments instead of packing values for the builtin call.
//
// Invariants:
// - Each form answers exactly what its table builtin answers for the same
//   converted arguments, and advances the random generator the same way.
// - The numeric forms never report; only Direct_max/Direct_min (through the
//   typed reader, naming the running builtin or "Unknown Function") and the
//   array forms report errors.
#pragma once

#include <cstdint>

struct RValue;

double Direct_abs(double x);
// 1, 0 (for either zero) or -1 (also for NaN).
double Direct_sign(double x);
double Direct_clamp(double v, double lo, double hi);
double Direct_degtorad(double x);
// count values through pointers (compiled code's argument layout); result is
// a copy of the winner with its kind kept, the number 0 for no arguments.
RValue& Direct_max(RValue& result, int32_t count, RValue** args);
RValue& Direct_min(RValue& result, int32_t count, RValue** args);
float Direct_point_direction(float x1, float y1, float x2, float y2);
float Direct_lengthdir_x(float len, float dir);
float Direct_lengthdir_y(float len, float dir);
// One generator step.
double Direct_random_range(double a, double b);
// Two generator steps; both ends included.
double Direct_irandom_range(int64_t a, int64_t b);
// The element (a pointer value is followed first); anything but an array
// with a record gives undefined without an error.
RValue& Direct_array_get(RValue& result, RValue* array, int32_t index, bool write);
// Stores value at index, growing the array (a pointer value is followed first).
void Direct_array_set(RValue* array, int32_t index, const RValue* value);
// The byte at max(position - 1, 0), limited to the last byte; 0 for "".
double Direct_string_byte_at(const char* text, int32_t position);

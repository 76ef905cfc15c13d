// The offset-and-length range shared by the array builtins and the string
// builtins that read arrays: a start index, a direction and a count.
//
// Invariant: every visited index s, s + step, ..., (count of them) lies in
// [0, length) of the array the range was made for.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/arg.h"
#include "core/value.h"
#include "core/array.h" // after value.h: its inline members need RValue

struct ArrayRange {
    int32_t start = 0;
    int32_t step = 1;  // +1 forward, -1 backward
    int32_t count = 0; // 0: nothing to visit

    int32_t At(int32_t k) const { return start + k * step; }
    // The lowest index covered (the run a backward range covers ends at start).
    int32_t Lowest() const { return step > 0 ? start : start - count + 1; }
};

// offset >= 0 becomes min(offset, L - 1), a negative one max(offset + L, 0),
// NaN 0; a length >= 0 walks forward over at most L - start elements, a
// negative (or NaN) one backward over at most start + 1; counts truncate.
inline ArrayRange ArrayRange_Make(int32_t length, double offset, double count)
{
    ArrayRange r;
    if (length <= 0) return r;
    const double L = length;
    double o;
    if (std::isnan(offset)) o = 0;
    else if (offset >= 0) o = offset < L - 1 ? offset : L - 1;
    else o = offset + L > 0 ? offset + L : 0;
    r.start = static_cast<int32_t>(std::trunc(o));
    double available;
    double wanted;
    if (count >= 0) {
        r.step = 1;
        available = L - r.start;
        wanted = count;
    } else {
        r.step = -1;
        available = r.start + 1.0;
        wanted = std::isnan(count) ? 0 : -count;
    }
    const double n = wanted < available ? wanted : available;
    r.count = static_cast<int32_t>(std::trunc(n));
    return r;
}

// The range of a builtin whose offset and length sit at argument positions
// offsetIndex and offsetIndex + 1, each read (as a real) only when given.
inline ArrayRange ArrayRange_FromArgs(const ArrayRecord* record, int argc, const RValue* args, int offsetIndex)
{
    const int32_t length = record ? record->length : 0;
    const double offset = argc > offsetIndex ? Arg_GetReal(args, offsetIndex) : 0.0;
    const double count = argc > offsetIndex + 1 ? Arg_GetReal(args, offsetIndex + 1) : static_cast<double>(length);
    return ArrayRange_Make(length, offset, count);
}

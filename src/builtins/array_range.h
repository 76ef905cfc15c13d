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
//
// The start is found in integers: offset + L rounded in doubles can reach L
// (an offset of -1e-20 on 5 elements gives 5.0), so a negative offset counts
// back floor(offset) whole steps from L instead, which truncating offset + L
// would give without rounding. The result is clamped into [0, L) whatever
// the offset was (-0, infinities, huge values).
inline ArrayRange ArrayRange_Make(int32_t length, double offset, double count)
{
    ArrayRange r;
    if (length <= 0) return r;
    int64_t start;
    if (std::isnan(offset) || offset == 0) start = 0;
    else if (offset > 0) start = offset >= length ? length - 1 : static_cast<int64_t>(offset);
    else start = offset < -static_cast<double>(length) ? 0 : length + static_cast<int64_t>(std::floor(offset));
    if (start < 0) start = 0;
    if (start > length - 1) start = length - 1;
    r.start = static_cast<int32_t>(start);

    int64_t available;
    double wanted;
    if (count >= 0) {
        r.step = 1;
        available = length - start;
        wanted = count;
    } else {
        r.step = -1;
        available = start + 1;
        wanted = std::isnan(count) ? 0 : -count;
    }
    // wanted >= available also catches infinity before any conversion.
    r.count = wanted >= static_cast<double>(available) ? static_cast<int32_t>(available)
                                                       : static_cast<int32_t>(wanted);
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

#include "builtins/direct.h"

#include <cmath>
#include <cstring>

#include "builtins/math.h"
#include "builtins/random.h"
#include "core/arg.h"
#include "core/array.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"

namespace {

// Bit copies of the pointed-to arguments side by side, so the typed reader
// sees the same layout (and names the same positions) as in a builtin call.
// Readers never take or release references, so no counting is needed.
class ArgWindow {
public:
    ArgWindow(int32_t count, RValue** args)
        : m_values(count > kInline ? static_cast<RValue*>(MEM_ALLOC_RAW(sizeof(RValue) * uint64_t(count))) : m_inline)
    {
        for (int32_t i = 0; i < count; ++i) std::memcpy(static_cast<void*>(&m_values[i]), args[i], sizeof(RValue));
    }
    ~ArgWindow()
    {
        if (m_values != m_inline) MEM_FREE(m_values);
    }
    ArgWindow(const ArgWindow&) = delete;
    ArgWindow& operator=(const ArgWindow&) = delete;
    const RValue* get() const { return m_values; }

private:
    static constexpr int32_t kInline = 16;
    RValue m_inline[kInline];
    RValue* m_values;
};

template <bool Max>
RValue& Extreme(RValue& result, int32_t count, RValue** args)
{
    if (count <= 0) {
        RValue_AssignReal(&result, 0.0);
        return result;
    }
    ArgWindow window(count, args);
    double best = Arg_GetReal(window.get(), 0);
    RValue_Assign(&result, args[0]);
    for (int32_t i = 1; i < count; ++i) {
        const double v = Arg_GetReal(window.get(), i);
        // Ties keep the earlier argument; NaN never compares as a winner.
        if (Max ? v > best : v < best) {
            best = v;
            RValue_Assign(&result, args[i]);
        }
    }
    return result;
}

} // namespace

double Direct_abs(double x) { return std::fabs(x); }
double Direct_sign(double x) { return Math_Sign(x); }
double Direct_clamp(double v, double lo, double hi) { return Math_Clamp(v, lo, hi); }
double Direct_degtorad(double x) { return Math_DegToRad(x); }

RValue& Direct_max(RValue& result, int32_t count, RValue** args) { return Extreme<true>(result, count, args); }
RValue& Direct_min(RValue& result, int32_t count, RValue** args) { return Extreme<false>(result, count, args); }

float Direct_point_direction(float x1, float y1, float x2, float y2) { return Math_PointDirection(x1, y1, x2, y2); }
float Direct_lengthdir_x(float len, float dir) { return Math_LengthDirX(len, dir); }
float Direct_lengthdir_y(float len, float dir) { return Math_LengthDirY(len, dir); }

double Direct_random_range(double a, double b)
{
    const double r = Random_NextReal(1.0);
    // The lower bound plus a share of the span, in the order the table builtin
    // computes it, so NaN bounds answer alike.
    return b > a ? a + r * (b - a) : b + r * (a - b);
}

double Direct_irandom_range(int64_t a, int64_t b)
{
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // The span is unsigned, so the whole 64-bit range neither overflows nor
    // divides by zero (a span of 0 is read as 2^64).
    const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
    const uint64_t offset = Random_NextUint64Mod(span);
    return static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(lo) + offset));
}

RValue& Direct_array_get(RValue& result, RValue* array, int32_t index, bool write)
{
    RValue* src = RValue_Followed(array);
    if (RValue_Kind(src) != RV_ARRAY || !src->arr) {
        RValue_SetUndefined(&result);
        return result;
    }
    if (index < 0 || index >= src->arr->length) {
        RValue_SetUndefined(&result); // what the table builtin leaves when errors are suppressed
        Runtime_ReportError("array_get :: Index [%d] out of range [%d]", index, src->arr->length);
        return result;
    }
    if (!Array_GetElement(&result, src, nullptr, index, write, false)) g_ArrayIndexError.set = 0;
    return result;
}

void Direct_array_set(RValue* array, int32_t index, const RValue* value)
{
    RValue* src = RValue_Followed(array);
    if (RValue_Kind(src) != RV_ARRAY) {
        Runtime_ReportError("array_set :: argument 0 is not an array");
        return;
    }
    if (!src->arr) {
        Runtime_ReportError("array_set :: takes 3 arguments");
        return;
    }
    Array_SetElementInPlace(src, value, nullptr, index);
    if (g_ArrayIndexError.set) {
        const int32_t i = g_ArrayIndexError.index;
        const int32_t n = g_ArrayIndexError.length;
        g_ArrayIndexError.set = 0;
        Runtime_ReportError("array_set :: variable Index [%d] out of range [%d]", i, n);
    }
}

double Direct_string_byte_at(const char* text, int32_t position)
{
    const int64_t len = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    if (len == 0) return 0; // no byte to read
    int64_t i = static_cast<int64_t>(position) - 1;
    if (i < 0) i = 0;
    if (i >= len) i = len - 1;
    return static_cast<unsigned char>(text[i]);
}

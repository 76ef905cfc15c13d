/*
 * Carries out arithmetic, string repetition and comparison on dynamically typed values. The
 * compound assignments hold the type rules and rewrite the left operand in place; the plain binary
 * forms copy the left operand into the result and run the matching compound assignment on that
 * copy, so both follow one set of rules. The relational predicates go through RValue_Compare with
 * the shared Math_Epsilon and turn its -2, -1, 0 or 1 into a bool. Because the error reporter can
 * return, code after a report still has to finish with a defined result.
 */
#include "core/operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "core/error.h"
#include "core/memory.h"
#include "core/value.h"
#include "core/value_text.h"

// The epsilon of every script number comparison; math_set_epsilon sets it.
double Math_Epsilon = 0.00001;

namespace {

// A plain number is read straight from val; every other kind goes through the conversion in
// RValue_AsReal.
double RealOf(const RValue* v) { return RValue_Kind(v) == RV_NUMBER ? v->val : RValue_AsReal(v); }

// A bool left operand takes part as the number it already holds.
void BoolToNumber(RValue* v)
{
    // Only the kind changes, because a bool keeps its value in val, the same field a number uses.
    if (RValue_Kind(v) == RV_BOOL) v->kind = RV_NUMBER;
}

// The left becomes a number; a string left releases its reference first.
void SetNumber(RValue* v, double d)
{
    // d arrives already computed, so it may have been derived from the very string released here.
    RValue_FreeIfRef(v);
    RValue_InitReal(v, d);
}

void SetInt32(RValue* v, int32_t i)
{
    RValue_FreeIfRef(v);
    RValue_InitInt32(v, i);
}

void SetInt64(RValue* v, int64_t i)
{
    RValue_FreeIfRef(v);
    RValue_InitInt64(v, i);
}

// The helpers compute in unsigned arithmetic, where overflow wraps by definition; signed overflow
// would be undefined. Example: WrapAdd32(2147483647, 1) gives -2147483648.
int32_t WrapAdd32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrapSub32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t WrapMul32(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
int64_t WrapAdd64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t WrapSub64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t WrapMul64(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// Integer quotient and remainder: the most negative value by -1 wraps to
// itself with remainder 0 instead of trapping. The divisor is never 0 here.
template <typename T> T SafeDiv(T a, T b) { return b == -1 ? static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(a)) : a / b; }
template <typename T> T SafeRem(T a, T b) { return b == -1 ? 0 : a % b; }

// Valid for int32 and int64 operands only; for another kind this would read the raw v64 bits as an
// integer.
int64_t Int64Of(const RValue* v) { return RValue_Kind(v) == RV_INT32 ? static_cast<int64_t>(v->v32) : v->v64; }

// The zero test is exact and uses no epsilon, so a divisor of 0.000001 passes. A NaN divisor
// counts as zero and is reported too.
bool ModByZero(double d) { return d == 0.0 || std::isnan(d); }

// fmod with the zero test; the NaN result stands when the reporter returns.
void ModReal(RValue* left, double a, double d)
{
    if (ModByZero(d)) Runtime_ReportError("unable to mod by 0");
    // fmod keeps the sign of the dividend: -7 mod 3 gives -1, not 2.
    SetNumber(left, std::fmod(a, d));
}

RValue NumberValue(double d)
{
    RValue v;
    // The local starts uninitialised, so flags is cleared by hand before the value is returned by
    // copy.
    v.flags = 0;
    RValue_InitReal(&v, d);
    return v;
}

RValue Int64Value(int64_t i)
{
    RValue v;
    v.flags = 0;
    RValue_InitInt64(&v, i);
    return v;
}

} // namespace

void RValue_TypeError(const char* op, const RValue* left, const RValue* right)
{
    // Both texts are named locals because the report reads them through Text() and they must live
    // until it has been formatted.
    ValueText l(left, 256);
    ValueText r(right, 256);
    Runtime_ReportError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, l.Text(),
                        static_cast<int>(RValue_Kind(left)), r.Text(), static_cast<int>(RValue_Kind(right)));
}

// ---- += -= *= /= %= ----------------------------------------------------------------------------

namespace {

// The operations of += and -= on each kind of operand; integers wrap.
struct AddOps {
    // The operations are static members so that AddOrSubNumber can take them as a template
    // argument and the kind rules are written only once for both operators.
    static int32_t Int32(int32_t a, int32_t b) { return WrapAdd32(a, b); }
    static int64_t Int64(int64_t a, int64_t b) { return WrapAdd64(a, b); }
    static double Real(double a, double b) { return a + b; }
};
struct SubOps {
    static int32_t Int32(int32_t a, int32_t b) { return WrapSub32(a, b); }
    static int64_t Int64(int64_t a, int64_t b) { return WrapSub64(a, b); }
    static double Real(double a, double b) { return a - b; }
};

// The non-string cases of += and -=: an int32 left stays int32 unless the right
// is a number or an int64; an int64 left stays int64 unless the right is a number.
template <typename Ops> void AddOrSubNumber(RValue* left, const RValue* right, const char* op)
{
    uint32_t rk = RValue_Kind(right);
    switch (RValue_Kind(left)) {
    case RV_INT32:
        // An int32 left with 5 and a right of 0.5 gives the number 5.5. With an int64 right the
        // left is widened first, so 2147483647 + 1 gives 2147483648, whereas with an int32 right
        // it wraps. Other right kinds, bool and string among them, are converted by RValue_AsInt32
        // and the result stays int32.
        if (rk == RV_NUMBER) SetNumber(left, Ops::Real(left->v32, right->val));
        else if (rk == RV_INT64) SetInt64(left, Ops::Int64(left->v32, right->v64));
        else SetInt32(left, Ops::Int32(left->v32, RValue_AsInt32(right)));
        break;
    case RV_INT64:
        // Going through double rounds an int64 whose magnitude is beyond 2^53, so a number on the
        // right can cost the low digits.
        if (rk == RV_NUMBER) SetNumber(left, Ops::Real(static_cast<double>(left->v64), right->val));
        else SetInt64(left, Ops::Int64(left->v64, RValue_AsInt64(right)));
        break;
    case RV_NUMBER:
        SetNumber(left, Ops::Real(left->val, RealOf(right)));
        break;
    default:
        RValue_TypeError(op, left, right);
        break;
    }
}

} // namespace

RValue* RValue_AddAssign(RValue* left, const RValue* right)
{
    // After this a bool left follows the number rules: true += 1 gives the number 2.
    BoolToNumber(left);
    // The rule is not symmetric. A string left accepts only another string, while a numeric left
    // with a string right goes to AddOrSubNumber, which converts the string to a number.
    if (RValue_Kind(left) != RV_STRING) AddOrSubNumber<AddOps>(left, right, "+=");
    else if (RValue_Kind(right) == RV_STRING) RValue_ConcatString(left, right->str);
    else Runtime_ReportError("unable to add a number to string");
    return left;
}

RValue* RValue_SubAssign(RValue* left, const RValue* right)
{
    BoolToNumber(left);
    if (RValue_Kind(left) != RV_STRING) {
        AddOrSubNumber<SubOps>(left, right, "-=");
    } else {
        // Unlike +=, a string left is converted here, so "10" -= 4 gives the number 6. Its number
        // is read before SetNumber releases the string.
        double a = RValue_AsReal(left);
        SetNumber(left, a - RealOf(right));
    }
    return left;
}

RValue* RValue_MulAssign(RValue* left, const RValue* right)
{
    // A numeric left with a string right means repetition: 3 *= "ab" gives "ababab". The reverse,
    // a string left, matches no case in the switch below and ends as a type error. The kind word
    // is read directly here, not through RValue_Kind.
    uint32_t lk = left->kind;
    if ((lk == RV_NUMBER || lk == RV_INT32 || lk == RV_INT64 || lk == RV_BOOL) && RValue_Kind(right) == RV_STRING) {
        RValue_RepeatString(left, right);
        return left;
    }
    BoolToNumber(left);
    uint32_t rk = RValue_Kind(right);
    switch (RValue_Kind(left)) {
    case RV_INT32:
        // Integers stay integers only when both sides are int32 or int64. A bool right therefore
        // yields a number, 3 *= true giving the real 3, although int32 += bool stays int32.
        if (rk == RV_INT32) SetInt32(left, WrapMul32(left->v32, right->v32));
        else if (rk == RV_INT64) SetInt64(left, WrapMul64(left->v32, right->v64));
        else SetNumber(left, left->v32 * RealOf(right));
        break;
    case RV_INT64:
        if (rk == RV_INT32 || rk == RV_INT64) SetInt64(left, WrapMul64(left->v64, Int64Of(right)));
        else SetNumber(left, static_cast<double>(left->v64) * RealOf(right));
        break;
    case RV_NUMBER:
        SetNumber(left, left->val * RealOf(right));
        break;
    default:
        RValue_TypeError("*=", left, right);
        break;
    }
    return left;
}

namespace {

// These are function objects with a templated call, because IntegerDivide applies the same op to
// int32_t operands on one path and int64_t operands on the other.
struct DivOp {
    template <typename T> T operator()(T a, T b) const { return SafeDiv(a, b); }
};
struct RemOp {
    template <typename T> T operator()(T a, T b) const { return SafeRem(a, b); }
};

// An integer /= or %= (both operands int32 or int64): int64 when either is,
// else int32. A zero divisor is reported as zeroText and leaves left as it is.
template <typename Op> void IntegerDivide(RValue* left, const RValue* right, const char* zeroText, Op op)
{
    // Two int32 operands are divided in 32 bits and truncate toward zero: 7 / 2 gives 3 and -7 / 2
    // gives -3.
    if (RValue_Kind(left) == RV_INT32 && RValue_Kind(right) == RV_INT32) {
        if (right->v32 == 0) Runtime_ReportErrorText(zeroText);
        else SetInt32(left, op(left->v32, right->v32));
        return;
    }
    // With mixed widths both sides are widened, so the result is int64 even if the left was int32.
    // The width matters at the edge: -2147483648 / -1 gives 2147483648 here but wraps to itself on
    // the int32 path.
    int64_t d = Int64Of(right);
    if (d == 0) Runtime_ReportErrorText(zeroText);
    else SetInt64(left, op(Int64Of(left), d));
}

bool IsInteger(uint32_t kind) { return kind == RV_INT32 || kind == RV_INT64; }

} // namespace

RValue* RValue_DivAssign(RValue* left, const RValue* right)
{
    BoolToNumber(left);
    uint32_t rk = RValue_Kind(right);
    switch (RValue_Kind(left)) {
    case RV_STRING: {
        // The left is converted before SetNumber drops its string. Real quotients have no zero
        // test, so 1.0 / 0.0 gives infinity, while integer division by zero is reported.
        double a = RValue_AsReal(left);
        SetNumber(left, a / RealOf(right));
        break;
    }
    case RV_INT32: // no pointer check here: a pointer right is reported by the number read
        // A bool is not an integer for this test, so 7 /= true takes the real branch and gives the
        // number 7.
        if (IsInteger(rk)) IntegerDivide(left, right, "divide by zero", DivOp{});
        else SetNumber(left, left->v32 / RealOf(right));
        break;
    case RV_INT64:
        // The pointer test comes first, since a pointer would otherwise fall through to the real
        // division.
        if (rk == RV_PTR) RValue_TypeError("/=", left, right);
        else if (IsInteger(rk)) IntegerDivide(left, right, "divide by zero", DivOp{});
        else SetNumber(left, static_cast<double>(left->v64) / RealOf(right));
        break;
    case RV_NUMBER:
        if (rk == RV_PTR) RValue_TypeError("/=", left, right);
        else SetNumber(left, left->val / RealOf(right));
        break;
    default:
        RValue_TypeError("/=", left, right);
        break;
    }
    return left;
}

RValue* RValue_ModAssign(RValue* left, const RValue* right)
{
    BoolToNumber(left);
    uint32_t rk = RValue_Kind(right);
    switch (RValue_Kind(left)) {
    case RV_STRING: {
        // The dividend is taken out of the string first, because ModReal replaces left and with it
        // the string.
        double a = RValue_AsReal(left);
        ModReal(left, a, RealOf(right));
        break;
    }
    case RV_INT32:
        // Here an int32 left tests for a pointer itself, which its counterpart in /= leaves to the
        // number read.
        if (rk == RV_PTR) RValue_TypeError("%=", left, right);
        else if (IsInteger(rk)) IntegerDivide(left, right, "unable to mod by 0", RemOp{});
        else ModReal(left, left->v32, RealOf(right));
        break;
    case RV_INT64:
        if (rk == RV_PTR) RValue_TypeError("%=", left, right);
        else if (IsInteger(rk)) IntegerDivide(left, right, "unable to mod by 0", RemOp{});
        else ModReal(left, static_cast<double>(left->v64), RealOf(right));
        break;
    case RV_NUMBER:
        if (rk == RV_PTR) RValue_TypeError("%=", left, right);
        else ModReal(left, left->val, RealOf(right));
        break;
    default:
        RValue_TypeError("%=", left, right);
        break;
    }
    return left;
}

// ---- constant forms ---------------------------------------------------------------------------

namespace {
// += of a constant: an int32 constant keeps an integer left an integer (wrapping),
// a real constant turns it into a number.
template <typename C> RValue* AddConstant(RValue* left, C c)
{
    // The choice is made at compile time: if constexpr discards the other branch, so a real
    // constant is never narrowed to fit the wrapping integer helpers.
    constexpr bool kInteger = std::is_integral_v<C>;
    switch (left->kind) { // the whole kind word decides
    case RV_STRING:
        Runtime_ReportError("unable to add a number to string");
        break;
    case RV_INT32:
        if constexpr (kInteger) left->v32 = WrapAdd32(left->v32, c);
        else RValue_InitReal(left, left->v32 + c);
        break;
    case RV_INT64:
        if constexpr (kInteger) left->v64 = WrapAdd64(left->v64, c);
        else RValue_InitReal(left, static_cast<double>(left->v64) + c);
        break;
    case RV_BOOL:
    case RV_NUMBER:
        // A bool ends up as a number here, since RValue_InitReal sets the new value: true plus 1
        // gives 2.
        RValue_InitReal(left, left->val + c);
        break;
    default: {
        // The constant is wrapped in a value only so that the type error has a right operand to
        // print.
        RValue r = NumberValue(c);
        RValue_TypeError("+=", left, &r);
        break;
    }
    }
    return left;
}
} // namespace

RValue* RValue_AddAssignInt(RValue* left, int32_t c) { return AddConstant(left, c); }
RValue* RValue_AddAssignReal(RValue* left, double c) { return AddConstant(left, c); }

RValue* RValue_XorAssignInt(RValue* left, int64_t c)
{
    switch (RValue_Kind(left)) {
    case RV_INT32:
        // Only the low 32 bits of c take part, so an int32 left stays int32 whatever the upper
        // half of c holds.
        left->v32 = static_cast<int32_t>(static_cast<uint32_t>(left->v32) ^ static_cast<uint32_t>(c));
        break;
    case RV_INT64:
        left->v64 ^= c;
        break;
    case RV_BOOL:
    case RV_NUMBER:
        // A real left is truncated to an integer for the operation and the result is stored as a
        // number again: 6.9 ^ 1 becomes 6 ^ 1, giving 7.0.
        RValue_InitReal(left, static_cast<double>(RValue_TruncToInt64(left->val) ^ c));
        break;
    default: {
        RValue r = Int64Value(c);
        RValue_TypeError("^=", left, &r);
        break;
    }
    }
    return left;
}

namespace {
RValue* Step(RValue* v, int delta, const char* op)
{
    switch (RValue_Kind(v)) {
    case RV_STRING: {
        // A string is turned into a number, so "5" steps up to 6, although += with a constant
        // reports a string left.
        double a = RValue_AsReal(v);
        SetNumber(v, a + delta);
        break;
    }
    case RV_INT32:
        v->v32 = WrapAdd32(v->v32, delta);
        break;
    case RV_INT64:
        v->v64 = WrapAdd64(v->v64, delta);
        break;
    case RV_BOOL:
    case RV_NUMBER:
        RValue_InitReal(v, v->val + delta);
        break;
    default:
        // There is no second operand, so the value is passed as both sides of the message.
        RValue_TypeError(op, v, v);
        break;
    }
    return v;
}
} // namespace

RValue* RValue_Increment(RValue* value) { return Step(value, 1, "++"); }
RValue* RValue_Decrement(RValue* value) { return Step(value, -1, "--"); }

// ---- binary forms -------------------------------------------------------------------------------

namespace {
// out := left, then op(out, right); out is released if op throws.
template <typename Op> RValue* Binary(RValue* out, const RValue* left, const RValue* right, Op op)
{
    // Working on a copy leaves the left operand untouched. If op reports an error and returns, out
    // normally still holds this copy, so the caller gets the left value as the result.
    RValue_CopyConstruct(out, left);
    try {
        op(out, right);
    } catch (...) {
        // The copy may hold a reference, and a caller that sees the exception has no finished
        // result to release, so it is dropped here before rethrowing.
        RValue_FreeIfRef(out);
        throw;
    }
    return out;
}
} // namespace

RValue* RValue_Add(RValue* out, const RValue* l, const RValue* r) { return Binary(out, l, r, RValue_AddAssign); }
RValue* RValue_Sub(RValue* out, const RValue* l, const RValue* r) { return Binary(out, l, r, RValue_SubAssign); }
RValue* RValue_Mul(RValue* out, const RValue* l, const RValue* r) { return Binary(out, l, r, RValue_MulAssign); }
RValue* RValue_Div(RValue* out, const RValue* l, const RValue* r) { return Binary(out, l, r, RValue_DivAssign); }

namespace {
// Binary with a constant number on the right or on the left.
template <typename Op> RValue* BinaryNumber(RValue* out, const RValue* left, double c, Op op)
{
    // The constant becomes a real number even when it came in as an int32_t. So RValue_AddInt on
    // an int32 value gives a number, whereas RValue_AddAssignInt keeps it int32.
    RValue r = NumberValue(c);
    return Binary(out, left, &r, op);
}
template <typename Op> RValue* NumberBinary(RValue* out, double c, const RValue* right, Op op)
{
    // The constant is a number on the left, so the number rules decide the result: 10 minus an
    // int32 3 gives the real 7.
    RValue l = NumberValue(c);
    return Binary(out, &l, right, op);
}
} // namespace

RValue* RValue_AddInt(RValue* out, const RValue* l, int32_t c) { return BinaryNumber(out, l, c, RValue_AddAssign); }
RValue* RValue_SubInt(RValue* out, const RValue* l, int32_t c) { return BinaryNumber(out, l, c, RValue_SubAssign); }
RValue* RValue_AddReal(RValue* out, const RValue* l, double c) { return BinaryNumber(out, l, c, RValue_AddAssign); }
RValue* RValue_DivReal(RValue* out, const RValue* l, double c) { return BinaryNumber(out, l, c, RValue_DivAssign); }
RValue* RValue_IntMinus(RValue* out, int32_t c, const RValue* v) { return NumberBinary(out, c, v, RValue_SubAssign); }
RValue* RValue_RealMinus(RValue* out, double c, const RValue* v) { return NumberBinary(out, c, v, RValue_SubAssign); }
RValue* RValue_RealDiv(RValue* out, double c, const RValue* v) { return NumberBinary(out, c, v, RValue_DivAssign); }

// ---- string repetition ------------------------------------------------------------------------

void RValue_RepeatString(RValue* left, const RValue* right)
{
    // The count has to be read now, because left is overwritten at the end. For 3 and "ab", n is
    // 3, len is 2 and total is 6. A count of zero or less, or an empty text, makes total 0 and
    // ends in an empty string.
    const int32_t n = RValue_AsInt32(left);
    const RefString* holder = RValue_Kind(right) == RV_STRING ? right->str : nullptr;
    const char* text = holder ? holder->m_text : "";
    const uint64_t len = text ? std::strlen(text) : 0;
    const uint64_t total = n > 0 ? len * static_cast<uint64_t>(n) : 0;
    // The size is known before anything is made: one that no string can hold,
    // or that the system cannot give now, is refused with the left unchanged.
    if (total > REFSTRING_MAX_LENGTH) {
        Runtime_ReportError("string repetition :: resulting string is too long");
        return;
    }
    // The extra byte is for the terminating zero.
    if (total > 0 && !MemoryManager::CanProvide(total + 1)) {
        Runtime_ReportError("string repetition :: not enough memory for a string of %llu bytes",
                            static_cast<unsigned long long>(total));
        return;
    }
    // A null buffer can mean two things: nothing to store when total is 0, or a failed allocation
    // otherwise. The next test tells them apart.
    char* buffer = total > 0 ? static_cast<char*>(MEM_ALLOC_RAW(total + 1)) : nullptr;
    if (total > 0 && !buffer) return; // the memory manager reported it
    if (buffer) {
        // One copy of the text, then the filled part doubles.
        std::memcpy(buffer, text, len);
        // For "ab" five times, total is 10: done goes 2, 4, 8, and the last step copies min(8, 2)
        // = 2 bytes. more never exceeds done, so source and destination never overlap as memcpy
        // requires, and done is a multiple of len before each copy, which keeps the pattern in
        // step.
        for (uint64_t done = len; done < total;) {
            const uint64_t more = std::min(done, total - done);
            std::memcpy(buffer + done, buffer, more);
            done += more;
        }
        buffer[total] = '\0';
    }
    // The old left is released only after every early return above, which is what keeps it intact
    // when the repetition is refused.
    RValue_FreeIfRef(left);
    left->kind = RV_STRING;
    if (buffer) left->str = RefString_Adopt(buffer, static_cast<uint32_t>(total));
    else left->str = RefString_New("");
}

// ---- comparison ---------------------------------------------------------------------------------

namespace {

int RealCompare(double a, double b, double eps)
{
    double d = a - b;
    // Infinity minus the same infinity is NaN and must count as equal. Any other NaN comes from a
    // NaN operand; twice a positive eps lies just outside the tolerance, so the result is 1
    // whichever side holds the NaN.
    if (std::isnan(d)) d = (std::isinf(a) && std::isinf(b)) ? 0.0 : 2.0 * eps;
    if (std::fabs(d) <= eps) return 0;
    return d < 0 ? -1 : 1;
}

// Without the infinity rule: a NaN difference gives 1.
int RealCompareNoInf(double a, double b, double eps)
{
    double d = a - b;
    // Callers compare a number with an int64, which is never infinite, so a NaN difference can
    // only come from a NaN number.
    if (std::isnan(d)) return 1;
    if (std::fabs(d) <= eps) return 0;
    return d < 0 ? -1 : 1;
}

int FloatCompare(float a, float b, double eps)
{
    // The difference is taken in single precision, so integers beyond 2^24 may merge: 16777217
    // rounds to 16777216 and the two compare equal. A NaN fails both tests and gives 1.
    float d = a - b;
    if (std::fabs(d) <= eps) return 0;
    return d < 0 ? -1 : 1;
}

// Comparing instead of subtracting avoids overflow at the extremes of T.
template <typename T> int IntCompare(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool IsOneOf(uint32_t k, std::initializer_list<uint32_t> kinds)
{
    for (uint32_t x : kinds)
        if (k == x) return true;
    return false;
}

// Takes the low half of v64, which lets an int32 and an RV_REF operand be read the same way.
int32_t Low32(const RValue* v) { return static_cast<int32_t>(v->v64 & 0xFFFFFFFF); }

// A missing string or missing text reads as "", so callers can scan the result without a null
// test.
const char* TextOf(const RValue* v) { return (v->str && v->str->m_text) ? v->str->m_text : ""; }

// A string against a non-string (rule set 9); the string is `s`, on the left when sLeft.
int CompareStringWith(const RValue* s, const RValue* o, bool sLeft, double eps, bool ordering, bool* handled)
{
    *handled = true;
    bool err = false;
    const char* text = TextOf(s);
    uint32_t ok = RValue_Kind(o);
    int r;
    // The string is converted to the other operand's kind, so "10" against the number 9 compares
    // 10 with 9 and not character by character. sLeft restores the operand order, keeping the sign
    // right for the caller.
    if (ok == RV_NUMBER) {
        double d = String_ToReal(text, ordering, &err);
        // Text that does not convert gives 1 on either side, meaning unequal and not truly
        // greater.
        if (err) return 1;
        r = sLeft ? RealCompare(d, o->val, eps) : RealCompare(o->val, d, eps);
    } else if (ok == RV_INT32 || ok == RV_REF) {
        int32_t i = static_cast<int32_t>(String_ToInt64(text, ordering, &err));
        if (err) return 1;
        r = sLeft ? IntCompare(i, Low32(o)) : IntCompare(Low32(o), i);
    } else if (ok == RV_INT64) {
        int64_t i = String_ToInt64(text, ordering, &err);
        if (err) return 1;
        r = sLeft ? IntCompare(i, o->v64) : IntCompare(o->v64, i);
    } else if (ok == RV_BOOL) {
        int b = String_ToBool(text, ordering, &err) ? 1 : 0;
        if (err) return 1;
        int ob = o->val != 0.0 ? 1 : 0;
        r = sLeft ? IntCompare(b, ob) : IntCompare(ob, b);
    } else {
        *handled = false;
        // With handled false the 0 is no verdict; the caller goes on to its later rules.
        return 0;
    }
    return r;
}

} // namespace

int RValue_Compare(const RValue* left, const RValue* right, double eps, bool ordering)
{
    // The rules below run from special kinds to general ones, and the first that matches decides,
    // so their order is part of the behaviour.
    const uint32_t lk = RValue_Kind(left), rk = RValue_Kind(right);

    // Unset values never compare.
    const std::initializer_list<uint32_t> unsetPeers = {RV_UNSET,  RV_NUMBER, RV_ARRAY, RV_OBJECT,
                                                        RV_INT32,  RV_INT64,  RV_BOOL,  RV_REF};
    // A string, pointer or undefined peer is not in the list, so such a pair passes on to the last
    // rule and gives 1. For a listed peer the result is 0 if the reporter returns.
    if ((lk == RV_UNSET && IsOneOf(rk, unsetPeers)) || (rk == RV_UNSET && IsOneOf(lk, unsetPeers))) {
        Runtime_ReportError("Cannot compare unset variables");
        return 0;
    }

    const std::initializer_list<uint32_t> scalarPeers = {RV_NUMBER, RV_OBJECT, RV_INT32, RV_INT64, RV_BOOL, RV_REF};
    if (lk == RV_UNDEFINED && rk == RV_UNDEFINED) return 0;
    // The result -2 matches none of the values the relational predicates look for, so undefined
    // against a number is neither less, equal nor greater, and only the not-equal forms answer
    // true.
    if ((lk == RV_UNDEFINED && IsOneOf(rk, scalarPeers)) || (rk == RV_UNDEFINED && IsOneOf(lk, scalarPeers)))
        return RV_CMP_INCOMPARABLE;

    if (lk == RV_ARRAY || rk == RV_ARRAY) {
        // Arrays are equal by identity: two arrays with the same contents but different storage
        // give 1, and so do two null ones.
        if (lk == RV_ARRAY && rk == RV_ARRAY) return (left->arr && left->arr == right->arr) ? 0 : 1;
        const RValue* a = lk == RV_ARRAY ? left : right;
        uint32_t other = lk == RV_ARRAY ? rk : lk;
        // An array value with a null arr counts as equal to undefined.
        if (other == RV_UNDEFINED) return a->arr ? 1 : 0;
        if (IsOneOf(other, scalarPeers)) {
            if (ordering) Runtime_ReportError("Illegal array use");
            return 1;
        }
    }

    const bool lNumBool = lk == RV_NUMBER || lk == RV_BOOL, rNumBool = rk == RV_NUMBER || rk == RV_BOOL;
    if (lNumBool && rNumBool) return RealCompare(left->val, right->val, eps);

    if (lk == RV_NUMBER && rk == RV_INT64) return RealCompareNoInf(left->val, static_cast<double>(right->v64), eps);
    if (lk == RV_INT64 && rk == RV_NUMBER) return RealCompareNoInf(static_cast<double>(left->v64), right->val, eps);

    if (lk == RV_NUMBER && (rk == RV_INT32 || rk == RV_REF))
        return FloatCompare(static_cast<float>(left->val), static_cast<float>(Low32(right)), eps);
    if ((lk == RV_INT32 || lk == RV_REF) && rk == RV_NUMBER)
        return FloatCompare(static_cast<float>(Low32(left)), static_cast<float>(right->val), eps);

    const std::initializer_list<uint32_t> ints = {RV_INT32, RV_REF, RV_INT64, RV_BOOL};
    if (IsOneOf(lk, ints) && IsOneOf(rk, ints)) {
        // Two references compare all 64 bits, while a reference against another integer kind uses
        // only its low 32.
        if (lk == RV_REF && rk == RV_REF) return IntCompare(left->v64, right->v64);
        auto as64 = [](const RValue* v, uint32_t k) -> int64_t {
            if (k == RV_INT64) return v->v64;
            if (k == RV_BOOL) return RValue_TruncToInt64(v->val);
            return Low32(v);
        };
        // One int64 operand is enough to compare in 64 bits; otherwise both sides are cut to
        // int32. These comparisons are exact and ignore eps.
        if (lk == RV_INT64 || rk == RV_INT64) return IntCompare(as64(left, lk), as64(right, rk));
        return IntCompare(static_cast<int32_t>(as64(left, lk)), static_cast<int32_t>(as64(right, rk)));
    }

    if (lk == RV_STRING && rk == RV_STRING) {
        // Bytes are compared unsigned so that those above 127 sort after ASCII, whatever the
        // signedness of char.
        const unsigned char* a = reinterpret_cast<const unsigned char*>(TextOf(left));
        const unsigned char* b = reinterpret_cast<const unsigned char*>(TextOf(right));
        bool aMissing = !left->str || !left->str->m_text, bMissing = !right->str || !right->str->m_text;
        // A missing text against a non-empty text is unequal on either side.
        if ((aMissing && *b) || (bMissing && *a)) return 1;
        // Stops at the first difference or at the end of the text. For "ab" and "abc" it stops
        // with the terminator against 'c', which gives -1.
        for (; *a && *a == *b; ++a, ++b) {
        }
        return *a == *b ? 0 : (*a < *b ? -1 : 1);
    }

    bool handled = false;
    if (lk == RV_STRING) {
        int r = CompareStringWith(left, right, true, eps, ordering, &handled);
        if (handled) return r;
    } else if (rk == RV_STRING) {
        int r = CompareStringWith(right, left, false, eps, ordering, &handled);
        if (handled) return r;
    }

    if ((lk == RV_PTR && rk == RV_PTR) || (lk == RV_OBJECT && rk == RV_OBJECT)) {
        // Equality is identity. Different addresses do get an order, with the lower address on the
        // left answering 1.
        if (left->ptr == right->ptr) return 0;
        return reinterpret_cast<uintptr_t>(left->ptr) < reinterpret_cast<uintptr_t>(right->ptr) ? 1 : -1;
    }

    // Pairs that no rule covers are always unequal: a number on the left gives -1, as with a
    // number against an object, and anything else gives 1.
    return lk == RV_NUMBER ? -1 : 1;
}

namespace {
// Math_Epsilon is read on each call, so a changed epsilon applies from the next comparison on.
int Cmp(const RValue* l, const RValue* r, bool ordering) { return RValue_Compare(l, r, Math_Epsilon, ordering); }
// Cmp against a constant right operand.
int CmpNumber(const RValue* l, double c, bool ordering)
{
    // The constant is a number, so an int32 left is compared in single precision with the epsilon
    // instead of by IntCompare.
    RValue r = NumberValue(c);
    return Cmp(l, &r, ordering);
}
int CmpInt64(const RValue* l, int64_t c, bool ordering)
{
    // An int64 constant keeps the comparison with an integer left exact, with no rounding and no
    // epsilon.
    RValue r = Int64Value(c);
    return Cmp(l, &r, ordering);
}
// Both values are named because a plain c <= 0 would also accept the incomparable result -2.
bool AtMost(int c) { return c == -1 || c == 0; }
bool AtLeast(int c) { return c == 0 || c == 1; }
} // namespace

bool RValue_Equal(const RValue* l, const RValue* r) { return Cmp(l, r, false) == 0; }
bool RValue_EqualInt(const RValue* l, int32_t c) { return CmpNumber(l, c, false) == 0; }
bool RValue_EqualInt64(const RValue* l, int64_t c) { return CmpInt64(l, c, false) == 0; }
bool RValue_NotEqual(const RValue* l, const RValue* r) { return Cmp(l, r, false) != 0; }
bool RValue_NotEqualInt(const RValue* l, int32_t c) { return CmpNumber(l, c, false) != 0; }
bool RValue_NotEqualReal(const RValue* l, double c) { return CmpNumber(l, c, false) != 0; }
bool RValue_IntNotEqual(int32_t c, const RValue* r)
{
    RValue l = NumberValue(c);
    return Cmp(&l, r, false) != 0;
}
// The ordering predicates pass true, so a string that fails to convert is reported, while the
// equality forms above pass false.
bool RValue_Less(const RValue* l, const RValue* r) { return Cmp(l, r, true) == -1; }
bool RValue_LessInt(const RValue* l, int32_t c) { return CmpNumber(l, c, true) == -1; }
bool RValue_LessInt64(const RValue* l, int64_t c) { return CmpInt64(l, c, true) == -1; }
bool RValue_LessEqual(const RValue* l, const RValue* r) { return AtMost(Cmp(l, r, true)); }
bool RValue_LessEqualInt(const RValue* l, int32_t c) { return AtMost(CmpNumber(l, c, true)); }
// Since 1 also stands for plain inequality, two different arrays answer true here and in
// RValue_GreaterEqual.
bool RValue_Greater(const RValue* l, const RValue* r) { return Cmp(l, r, true) == 1; }
bool RValue_GreaterInt(const RValue* l, int32_t c) { return CmpNumber(l, c, true) == 1; }
bool RValue_GreaterReal(const RValue* l, double c) { return CmpNumber(l, c, true) == 1; }
bool RValue_GreaterEqual(const RValue* l, const RValue* r) { return AtLeast(Cmp(l, r, true)); }
bool RValue_GreaterEqualInt(const RValue* l, int32_t c) { return AtLeast(CmpNumber(l, c, true)); }

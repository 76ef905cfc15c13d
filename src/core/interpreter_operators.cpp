// The interpreter's operators: arithmetic, bitwise and shift operators,
// negation and complement, conversion between type codes and comparison,
// each reading its operands by the type codes of its word, with their own
// error texts.
//
// Sections:
// - operators: how operands are read, their classes, the results
// - the arithmetic family (Arithmetic)
// - negation and complement
// - conversion (Convert)
// - comparison (Compare)
#include "core/interpreter_internal.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "core/error.h"
#include "core/memory.h"
#include "core/operators.h"
#include "core/value_text.h"
#include "core/variable.h"

namespace {

// ---- operators -------------------------------------------------------------------------------
//
// The operators read their operands by the type codes of their word: the
// first type code is the top of the stack (operand 1, the right-hand side),
// the second the value beneath it (operand 2, the left-hand side). A slot
// pushed as a typed value holds the value kind of that type (.d and .f a
// number, .i an int32, .l an int64, .b a bool, .s a string); a variable (.v)
// is taken by its kind. A typed operand whose slot holds another kind is
// malformed code.

// What an operand is to an operator.
enum Cls : uint8_t {
    kDouble, kFloat, kInt32, kInt64, kBool, kString, // readable
    kArray, kPointer, kUndefined, kReference, kUnset, kNull, kObject, kMalformed,
    kUnsupported, // a type code no operator reads
};

// An operand's class from its type code and slot; a variable's number and bool read as doubles.
Cls ClassOf(uint32_t type, const RValue& v)
{
    const uint32_t k = RValue_Kind(&v);
    switch (type) {
    case VM_TYPE_VARIABLE:
        switch (k) {
        case RV_NUMBER:
        case RV_BOOL: return kDouble;
        case RV_INT32: return kInt32;
        case RV_INT64: return kInt64;
        case RV_STRING: return kString;
        case RV_ARRAY: return kArray;
        case RV_PTR: return kPointer;
        case RV_UNDEFINED: return kUndefined;
        case RV_REF: return kReference;
        case RV_UNSET: return kUnset;
        case RV_NULL: return kNull;
        case RV_OBJECT: return kObject;
        default: return kMalformed;
        }
    case VM_TYPE_DOUBLE: return k == RV_NUMBER ? kDouble : kMalformed;
    case VM_TYPE_FLOAT: return k == RV_NUMBER ? kFloat : kMalformed;
    case VM_TYPE_INT32: return k == RV_INT32 ? kInt32 : kMalformed;
    case VM_TYPE_INT64: return k == RV_INT64 ? kInt64 : kMalformed;
    case VM_TYPE_BOOL: return k == RV_BOOL ? kBool : kMalformed;
    case VM_TYPE_STRING: return k == RV_STRING ? kString : kMalformed;
    default: return kUnsupported;
    }
}

bool Readable(Cls c) { return c <= kString; }
bool Numeric(Cls c) { return c <= kBool; }

// A readable number operand as each width reads it.
double RealOf(Cls c, const RValue& v)
{
    switch (c) {
    case kInt32: return v.v32;
    case kInt64: return static_cast<double>(v.v64);
    case kBool: return v.val != 0 ? 1 : 0;
    default: return v.val;
    }
}
int64_t Int64Of(Cls c, const RValue& v)
{
    switch (c) {
    case kInt32: return v.v32;
    case kInt64: return v.v64;
    case kBool: return v.val != 0 ? 1 : 0;
    default: return RValue_TruncToInt64(v.val);
    }
}

// A conversion failure (a script error: under suppressed errors the operator goes on).
void ReportConversion(const char* text, const char* to)
{
    Runtime_ReportError("unable to convert string \"%s\" to %s", text, to);
}

// The results: a fresh value each.
RValue Fresh(uint32_t kind)
{
    RValue r;
    r.flags = 0;
    r.kind = kind;
    r.v64 = 0;
    return r;
}
RValue Real(double d)
{
    RValue r = Fresh(RV_NUMBER);
    r.val = d;
    return r;
}
RValue BoolOf(double d) // a bool's payload is a double
{
    RValue r = Fresh(RV_BOOL);
    r.val = d;
    return r;
}
RValue Int32(int32_t i)
{
    RValue r = Fresh(RV_INT32);
    r.v32 = i;
    return r;
}
RValue Int64(int64_t i)
{
    RValue r = Fresh(RV_INT64);
    r.v64 = i;
    return r;
}
// A string holding `text` (a memory-manager block of len bytes and a terminator).
RValue Adopted(char* text, size_t len)
{
    RValue r = Fresh(RV_STRING);
    r.str = RefString_Adopt(text, static_cast<uint32_t>(len));
    return r;
}
// A new string of `len` bytes at text (copied).
RValue StringOf(const char* text, size_t len)
{
    char* copy = static_cast<char*>(MEM_ALLOC_RAW(len + 1));
    if (len) std::memcpy(copy, text, len);
    copy[len] = '\0';
    return Adopted(copy, len);
}
RValue StringOf(const char* text) { return StringOf(text, std::strlen(text)); }

// ---- the arithmetic family ----

struct BinaryOp {
    const char* name;        // the prefix of its messages
    const char* unsupported; // a pair it does not take
    bool bareOperands;       // operand texts without name and position (DoMul)
    bool bareFirst;          // operand 1's texts as "<name> :: ..." (DoShl)
};

const BinaryOp& BinaryOf(uint8_t op)
{
    static const BinaryOp kOps[VM_OP_SHR - VM_OP_MUL + 1] = {
        {"DoMul", "DoMul :: Execution Error", true, false},
        {"DoDiv", "DoDiv :: Execution Error", false, false},
        {"DoRem", "DoRem :: Execution Error", false, false},
        {"DoMod", "DoMod :: Execution Error", false, false},
        {"DoAdd", "DoAdd :: Execution Error", false, false},
        {"DoSub", "DoSub:: Execution Error", false, false},
        {"DoAnd", "DoAnd :: Execution Error", false, false},
        {"DoOr", "DoOr :: Execution Error", false, false},
        {"DoXor", "DoXor :: Execution Error", false, false},
        {nullptr, nullptr, false, false}, // neg
        {nullptr, nullptr, false, false}, // not
        {"DoShl", "DoShl :: Execution Error", false, true},
        {"DoShr", "DoShr :: Execution Error", false, false},
    };
    return kOps[op - VM_OP_MUL];
}

// Reports operand `pos` (1 the top, 2 beneath) that the operator cannot read.
[[noreturn]] void ReportOperand(const BinaryOp& o, int pos, Cls c)
{
    if (c == kUnsupported) VM_ReportBytecodeError("%s", o.unsupported);
    const char* what = c == kArray ? "illegal array use" : c == kPointer ? "illegal pointer use"
                     : c == kUndefined ? "undefined value" : nullptr;
    if (o.bareOperands) VM_ReportBytecodeError("%s", what ? what : "Variable is malformed");
    if (!what) what = "Malformed variable";
    if (pos == 1 && o.bareFirst) VM_ReportBytecodeError("%s :: %s", o.name, what);
    VM_ReportBytecodeError("%s :%d: %s", o.name, pos, what);
}

// A string operand parsed as a real by the operators that parse strings.
double ParseOperand(const BinaryOp& o, int pos, const RValue& v, uint8_t op)
{
    double d = 0;
    const char* text = TextOf(v);
    if (Text_ParseReal(text, &d)) return d;
    ReportConversion(text, "float");
    if (pos == 1 && (op == VM_OP_DIV || op == VM_OP_REM))
        VM_ReportBytecodeError("%s :1: Execution Engine - Cannot operate on string type", o.name);
    VM_ReportBytecodeError("%s :: Execution Engine - Cannot operate on string type", o.name);
}

// A string an operator would make longer than VM_MAX_STRING_BYTES.
[[noreturn]] void ReportTooLong(const char* name, double bytes)
{
    VM_ReportBytecodeError("%s :: Execution Error - string of %.0f bytes is too long", name, bytes);
}

// text repeated count times (none for 0 or less).
RValue Repeat(const RValue& text, double count)
{
    const char* t = TextOf(text);
    const size_t len = text.str ? text.str->Length() : 0;
    const int64_t n = count >= 1 ? RValue_TruncToInt64(count) : 0;
    if (n <= 0 || len == 0) return StringOf("", 0);
    if (static_cast<uint64_t>(n) > VM_MAX_STRING_BYTES / len) ReportTooLong("DoMul", static_cast<double>(n) * len);
    const size_t total = static_cast<size_t>(n) * len;
    char* out = static_cast<char*>(MEM_ALLOC_RAW(total + 1));
    for (int64_t i = 0; i < n; ++i) std::memcpy(out + static_cast<size_t>(i) * len, t, len);
    out[total] = '\0';
    return Adopted(out, total);
}

// Integer quotients and remainders: the most negative integer by -1 wraps.
template <typename T> T Quotient(T a, T b) { return (b == -1) ? static_cast<T>(0 - static_cast<std::make_unsigned_t<T>>(a)) : a / b; }
template <typename T> T Remainder(T a, T b) { return b == -1 ? 0 : a % b; }

// The shifts: operand 2 (a) by operand 1 (b).
int64_t Shift(uint8_t op, uint32_t word, int64_t a, int64_t count, bool narrow)
{
    if (narrow) {
        const int s = static_cast<int>(count & 31);
        int32_t r = op == VM_OP_SHL ? static_cast<int32_t>(static_cast<uint32_t>(a) << s) : static_cast<int32_t>(a) >> s;
        if (op == VM_OP_SHR && (word & 0x8000)) r &= INT32_MAX;
        return r;
    }
    const int s = static_cast<int>(count & 63);
    int64_t r = op == VM_OP_SHL ? static_cast<int64_t>(static_cast<uint64_t>(a) << s) : a >> s;
    if (op == VM_OP_SHR && (word & 0x8000)) r &= INT64_MAX;
    return r;
}

// operand 2 (a, beneath) OP operand 1 (b, on top): the result, or a report.
__attribute__((noinline)) RValue Arithmetic(uint8_t op, uint32_t word, const RValue& a, const RValue& b)
{
    const BinaryOp& o = BinaryOf(op);
    Cls cb = ClassOf(VM_Type1(word), b);
    if (!Readable(cb)) ReportOperand(o, 1, cb);
    Cls ca = ClassOf(VM_Type2(word), a);
    if (!Readable(ca)) ReportOperand(o, 2, ca);
    const bool bitwise = op == VM_OP_AND || op == VM_OP_OR || op == VM_OP_XOR;
    if (ca == kFloat || cb == kFloat) VM_ReportBytecodeError("%s", o.unsupported);
    if (ca == kBool || cb == kBool) {
        if (!bitwise || ca != cb) VM_ReportBytecodeError("%s", o.unsupported);
        const bool x = a.val != 0, y = b.val != 0;
        return BoolOf(op == VM_OP_AND ? (x && y) : op == VM_OP_OR ? (x || y) : (x != y));
    }
    double x = ca == kDouble ? a.val : RealOf(ca, a), y = cb == kDouble ? b.val : RealOf(cb, b);
    if (ca == kString || cb == kString) {
        switch (op) {
        case VM_OP_ADD:
            if (ca == kString && cb == kString) {
                const size_t la = a.str ? a.str->Length() : 0, lb = b.str ? b.str->Length() : 0;
                if (la + lb > VM_MAX_STRING_BYTES) ReportTooLong(o.name, static_cast<double>(la + lb));
                char* out = static_cast<char*>(MEM_ALLOC_RAW(la + lb + 1));
                std::memcpy(out, TextOf(a), la);
                std::memcpy(out + la, TextOf(b), lb);
                out[la + lb] = '\0';
                return Adopted(out, la + lb);
            }
            if (ca == kString) VM_ReportBytecodeError("%s", o.unsupported);
            if (ca == kDouble) { // a numeric string added to a double counts its integer part
                double d = 0;
                if (!Text_ParseReal(TextOf(b), &d)) ReportConversion(TextOf(b), "float");
                return Real(a.val + TruncInt32(d));
            } else {
                int64_t i = 0;
                if (!Text_ParseInt64(TextOf(b), &i)) ReportConversion(TextOf(b), "int64");
                return ca == kInt32 ? Int32(static_cast<int32_t>(static_cast<uint32_t>(a.v32) + static_cast<uint32_t>(i)))
                                    : Int64(static_cast<int64_t>(static_cast<uint64_t>(a.v64) + static_cast<uint64_t>(i)));
            }
        case VM_OP_MUL:
            if (cb == kString && (ca == kDouble || ca == kInt32)) return Repeat(b, RealOf(ca, a));
            VM_ReportBytecodeError("%s", o.unsupported);
        default:
            if (cb == kString) {
                y = ParseOperand(o, 1, b, op);
                cb = kDouble;
            }
            if (ca == kString) {
                x = ParseOperand(o, 2, a, op);
                ca = kDouble;
            }
            break;
        }
    }
    // Numbers: a double makes a double, else an int64 an int64, else int32.
    const bool anyDouble = ca == kDouble || cb == kDouble;
    const bool wide = ca == kInt64 || cb == kInt64;
    const int64_t i = ca == kDouble ? RValue_TruncToInt64(x) : Int64Of(ca, a);
    const int64_t j = cb == kDouble ? RValue_TruncToInt64(y) : Int64Of(cb, b);
    auto integer = [&](int64_t r) { return wide ? Int64(r) : Int32(static_cast<int32_t>(r)); };
    switch (op) {
    case VM_OP_ADD: return anyDouble ? Real(x + y) : integer(static_cast<int64_t>(static_cast<uint64_t>(i) + static_cast<uint64_t>(j)));
    case VM_OP_SUB: return anyDouble ? Real(x - y) : integer(static_cast<int64_t>(static_cast<uint64_t>(i) - static_cast<uint64_t>(j)));
    case VM_OP_MUL: return anyDouble ? Real(x * y) : integer(static_cast<int64_t>(static_cast<uint64_t>(i) * static_cast<uint64_t>(j)));
    case VM_OP_DIV:
        if (anyDouble) return Real(x / y);
        if (j == 0) VM_ReportBytecodeError("DoDiv :: Divide by zero");
        return wide ? Int64(Quotient<int64_t>(i, j)) : Int32(Quotient<int32_t>(static_cast<int32_t>(i), static_cast<int32_t>(j)));
    case VM_OP_REM: {
        // The quotient of the operands truncated to integers.
        if (anyDouble) {
            const double p = std::trunc(x), q = std::trunc(y);
            if (q == 0 || q != q) VM_ReportBytecodeError("DoRem :: Divide by zero");
            if (ca == kDouble && cb == kInt64) return Int64(Quotient<int64_t>(RValue_TruncToInt64(p), j));
            return Real(std::trunc(p / q));
        }
        if (j == 0) VM_ReportBytecodeError("DoRem :: Divide by zero");
        return wide ? Int64(Quotient<int64_t>(i, j)) : Int32(Quotient<int32_t>(static_cast<int32_t>(i), static_cast<int32_t>(j)));
    }
    case VM_OP_MOD:
        if (anyDouble) {
            if (!(std::fabs(y) >= 0.0000000001)) VM_ReportBytecodeError("DoMod :: Divide by zero");
            return Real(std::fmod(x, y));
        }
        if (j == 0) VM_ReportBytecodeError("DoMod :: Divide by zero");
        return wide ? Int64(Remainder<int64_t>(i, j)) : Int32(Remainder<int32_t>(static_cast<int32_t>(i), static_cast<int32_t>(j)));
    case VM_OP_AND:
    case VM_OP_OR:
    case VM_OP_XOR: {
        const int64_t r = op == VM_OP_AND ? (i & j) : op == VM_OP_OR ? (i | j) : (i ^ j);
        return anyDouble ? Real(static_cast<double>(r)) : integer(r);
    }
    default: { // shifts: a 64-bit operand 2 (int64 or double) takes 6 bits of the count, an int32 5
        const int64_t r = Shift(op, word, i, j, ca == kInt32);
        return anyDouble ? Real(static_cast<double>(r)) : integer(r);
    }
    }
}

// ---- negation and complement ----

[[noreturn]] void ReportUnary(const char* name, bool numbered, const char* what)
{
    if (numbered) VM_ReportBytecodeError("%s :1: %s", name, what);
    VM_ReportBytecodeError("%s :: %s", name, what);
}

// A string parsed by neg and not.
double ParseUnary(const char* name, const RValue& v)
{
    double d = 0;
    if (!Text_ParseReal(TextOf(v), &d))
        VM_ReportBytecodeError("%s :: Execution Engine - Cannot operate on string type", name);
    return d;
}

__attribute__((noinline)) RValue Negate(uint32_t word, const RValue& v)
{
    const uint32_t type = VM_Type1(word);
    const uint32_t k = RValue_Kind(&v);
    switch (ClassOf(type, v)) {
    case kDouble: // a variable's bool keeps its kind
    case kFloat: return k == RV_BOOL ? BoolOf(-v.val) : Real(-v.val);
    case kInt32: return Int32(static_cast<int32_t>(0u - static_cast<uint32_t>(v.v32)));
    case kInt64: return Int64(static_cast<int64_t>(0ull - static_cast<uint64_t>(v.v64)));
    case kBool: return BoolOf(-(v.val != 0 ? 1.0 : 0.0));
    case kString: return Real(-ParseUnary("DoNeg", v));
    case kArray: ReportUnary("DoNeg", true, "illegal array use");
    case kPointer: ReportUnary("DoNeg", true, "illegal pointer use");
    case kUndefined: ReportUnary("DoNeg", true, "undefined value");
    case kReference: ReportUnary("DoNeg", true, "illegal reference use");
    default: ReportUnary("DoNeg", true, "Malformed variable");
    }
}

__attribute__((noinline)) RValue Complement(uint32_t word, const RValue& v)
{
    const uint32_t k = RValue_Kind(&v);
    switch (ClassOf(VM_Type1(word), v)) {
    case kBool: return BoolOf(v.val == 0 ? 1 : 0);
    case kInt32: return Int32(~v.v32);
    case kInt64: return Int64(~v.v64);
    case kDouble: { // a variable's bool keeps its kind
        const double d = static_cast<double>(~RValue_TruncToInt64(v.val));
        return k == RV_BOOL ? BoolOf(d) : Real(d);
    }
    case kFloat: return Real(static_cast<double>(~TruncInt32(v.val)));
    case kString: return Real(static_cast<double>(~RValue_TruncToInt64(ParseUnary("DoNot", v))));
    case kArray: ReportUnary("DoNot", false, "illegal array use");
    default: ReportUnary("DoNot", false, "Malformed variable");
    }
}

// ---- conversion ----

// Converts the slot in place from type code 1 to type code 2.
__attribute__((noinline)) void Convert(uint32_t word, RValue* slot)
{
    const uint32_t from = VM_Type1(word), to = VM_Type2(word);
    auto known = [](uint32_t t) { return t <= VM_TYPE_STRING; };
    if (!known(from) || !known(to)) VM_ReportBytecodeError("DoConv :: Execution Error");
    if (from == to) return;
    const RValue& v = *slot;
    const uint32_t k = RValue_Kind(&v);
    Cls c;
    if (from == VM_TYPE_VARIABLE) {
        switch (k) {
        case RV_NUMBER:
        case RV_BOOL: c = kDouble; break;
        case RV_STRING: c = kString; break;
        case RV_INT32:
        case RV_REF: c = kInt32; break;
        case RV_INT64:
        case RV_PTR:
        case RV_OBJECT: c = kInt64; break;
        case RV_UNDEFINED:
        case RV_NULL:
            if (to == VM_TYPE_STRING) {
                c = kMalformed; // the text below
                break;
            }
            if (to != VM_TYPE_BOOL) VM_ReportBytecodeError("DoConv :1: illegal undefined/null use");
            RValue_FreeIfRef(slot);
            *slot = BoolOf(0);
            return;
        case RV_ARRAY: c = to == VM_TYPE_STRING ? kMalformed : kArray; break;
        case RV_UNSET: VM_ReportBytecodeError("DoConv :1: Could not find variable");
        default: c = to == VM_TYPE_STRING ? kMalformed : kUnsupported; break;
        }
        if (c == kArray) VM_ReportBytecodeError("DoConv :1: illegal array use");
        if (c == kUnsupported) VM_ReportBytecodeError("DoConv :1: Malformed variable");
        if (to == VM_TYPE_STRING && c != kString) { // any other variable becomes its text
            ValueText text(slot);
            RValue r = StringOf(text.Text());
            RValue_FreeIfRef(slot);
            *slot = r;
            return;
        }
    } else {
        c = ClassOf(from, v);
        if (!Readable(c)) VM_ReportBytecodeError("DoConv :1: Malformed variable");
    }
    // A variable's reference reads as its index, pointers and objects as their payload.
    const int64_t whole = c == kInt32 ? static_cast<int64_t>(v.v32) : c == kInt64 ? v.v64 : 0;
    RValue r;
    if (c == kString) {
        const char* text = TextOf(v);
        double d = 0;
        int64_t i = 0;
        switch (to) {
        case VM_TYPE_DOUBLE:
        case VM_TYPE_FLOAT:
            if (!Text_ParseReal(text, &d)) ReportConversion(text, "float");
            r = Real(to == VM_TYPE_FLOAT ? static_cast<double>(static_cast<float>(d)) : d);
            break;
        case VM_TYPE_INT32:
        case VM_TYPE_INT64:
            if (!Text_ParseInt64(text, &i)) ReportConversion(text, "int64");
            r = to == VM_TYPE_INT32 ? Int32(static_cast<int32_t>(i)) : Int64(i);
            break;
        case VM_TYPE_BOOL:
            if (Text_ParseReal(text, &d)) r = BoolOf(d > 0.5);
            else if (strcasecmp(text, "true") == 0) r = BoolOf(1);
            else {
                if (strcasecmp(text, "false") != 0) ReportConversion(text, "bool");
                r = BoolOf(0);
            }
            break;
        default: return; // the string itself is the variable
        }
    } else {
        const double d = c == kInt32 || c == kInt64 ? static_cast<double>(whole) : RealOf(c, v);
        const bool isReal = c == kDouble || c == kFloat;
        switch (to) {
        case VM_TYPE_DOUBLE: r = Real(c == kFloat ? std::trunc(d) : d); break;
        case VM_TYPE_FLOAT: r = Real(static_cast<double>(static_cast<float>(d))); break;
        case VM_TYPE_INT32: r = Int32(isReal ? TruncInt32(d) : static_cast<int32_t>(c == kBool ? (v.val != 0) : whole)); break;
        case VM_TYPE_INT64: r = Int64(isReal ? RValue_TruncToInt64(d) : c == kBool ? (v.val != 0) : whole); break;
        case VM_TYPE_BOOL: r = BoolOf(isReal ? d > 0.5 : c == kBool ? v.val != 0 : whole > 0); break;
        case VM_TYPE_VARIABLE:
            r = c == kInt64 ? Int64(whole) : c == kBool ? BoolOf(v.val != 0) : Real(d);
            break;
        default: { // text
            char text[32];
            if (c == kBool) std::snprintf(text, sizeof text, "%s", v.val != 0 ? "true" : "false");
            else if (c == kInt32) std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(whole));
            else if (c == kInt64) std::snprintf(text, sizeof text, "%lld", static_cast<long long>(whole));
            else std::snprintf(text, sizeof text, "%g", d);
            r = StringOf(text);
            break;
        }
        }
    }
    RValue_FreeIfRef(slot);
    *slot = r;
}

// ---- comparison ----

// Comparison `kind` of the difference d of two numbers, within the epsilon.
bool CompareDifference(int32_t kind, double d, double a, double b)
{
    const double e = Math_Epsilon;
    if (d != d) d = (std::isinf(a) && std::isinf(b)) ? 0 : 2 * e; // two infinities are equal, a NaN equals nothing
    switch (kind) {
    case VM_CMP_LT: return d < -e;
    case VM_CMP_LE: return d <= e;
    case VM_CMP_EQ: return -e <= d && d <= e;
    case VM_CMP_NE: return !(-e <= d && d <= e);
    case VM_CMP_GE: return d >= -e;
    default: return d > e;
    }
}

// What set compares: numbers, texts, identities, undefined.
Cls SetClassOf(uint32_t type, const RValue& v)
{
    const Cls c = ClassOf(type, v);
    switch (c) {
    case kArray:
    case kPointer:
    case kObject:
    case kUndefined: return c;
    default: return Readable(c) ? c : kMalformed;
    }
}

// A string against a number: the string's value (a real, or an int64 against
// integers), or false when it is no number.
bool StringNumber(const RValue& s, Cls other, int32_t kind, double& out)
{
    const char* text = TextOf(s);
    const bool ordered = kind != VM_CMP_EQ && kind != VM_CMP_NE;
    if (other == kInt32 || other == kInt64 || other == kBool) {
        int64_t i = 0;
        if (Text_ParseInt64(text, &i)) {
            out = static_cast<double>(i);
            return true;
        }
        if (ordered) ReportConversion(text, "int64");
        return false;
    }
    if (Text_ParseReal(text, &out)) return true;
    if (ordered) ReportConversion(text, "float");
    return false;
}

// operand 2 (a) compared with operand 1 (b).
__attribute__((noinline)) bool Compare(uint32_t word, const RValue& a, const RValue& b)
{
    const int32_t kind = (word >> 8) & 0xFF;
    const Cls cb = SetClassOf(VM_Type1(word), b);
    if (cb == kMalformed) VM_ReportBytecodeError("DoSet :1: Malformed variable");
    const Cls ca = SetClassOf(VM_Type2(word), a);
    if (ca == kMalformed) VM_ReportBytecodeError("DoSet :2: Malformed variable");
    const bool equality = kind == VM_CMP_EQ || kind == VM_CMP_NE;
    if (Numeric(ca) && Numeric(cb)) {
        const double x = RealOf(ca, a), y = RealOf(cb, b);
        return CompareDifference(kind, x - y, x, y);
    }
    if ((ca == kString && Numeric(cb)) || (Numeric(ca) && cb == kString)) {
        double x, y;
        const bool ok = ca == kString ? StringNumber(a, cb, kind, x) : (x = RealOf(ca, a), true);
        const bool ok2 = cb == kString ? StringNumber(b, ca, kind, y) : (y = RealOf(cb, b), true);
        if (!ok || !ok2) return kind == VM_CMP_NE; // no number: unequal
        return CompareDifference(kind, x - y, x, y);
    }
    int order;
    if (ca == kString && cb == kString) {
        const size_t la = a.str ? a.str->Length() : 0, lb = b.str ? b.str->Length() : 0;
        if (equality) {
            const bool same = la == lb && std::memcmp(TextOf(a), TextOf(b), la) == 0;
            return same == (kind == VM_CMP_EQ);
        }
        const int c = std::strcmp(TextOf(a), TextOf(b)); // bytes as unsigned
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else if ((ca == kArray || ca == kPointer || ca == kObject) && (cb == kArray || cb == kPointer || cb == kObject)) {
        if ((ca == kArray || cb == kArray) && !equality) VM_ReportBytecodeError("illegal array use");
        const uint64_t p = static_cast<uint64_t>(a.v64), q = static_cast<uint64_t>(b.v64);
        order = p < q ? -1 : p > q ? 1 : 0;
    } else if (ca == kUndefined && cb == kUndefined) {
        order = 0;
    } else {
        return kind == VM_CMP_NE; // unrelated kinds: unequal, no order
    }
    return kCompareAnswer[kind][order + 1];
}

} // namespace

/*
 * Turns builtin arguments into the machine types builtins work with. An exported reader picks its
 * cell from the argument array and switches on the value's kind. The numeric ones share one
 * internal reader per result type, which converts a string or struct to a number and then reads
 * that result again under the same argument index. A kind that does not fit is reported against
 * the running builtin, and a fallback is answered if the reporter returns. The reference readers
 * build on the 32-bit reader, adding first a tag check and then a range or predicate check.
 */
#include "core/arg.h"

#include <cstring>

#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/js_value.h"
#include "core/nursery.h"
#include "core/object.h"
#include "core/value.h"
#include "core/value_text.h"

namespace {

const char* Running() { return Builtin_GetName(g_pCurrentBuiltin); }

// The index is zero-based while the message counts from one: index 0 is reported as argument 1.
void WrongKind(const RValue* v, int index, const char* expecting)
{
    Runtime_ReportError("%s argument %d incorrect type (%s) expecting a %s", Running(), index + 1,
                        RValue_KindName(v), expecting);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Number readers accept a string only when its text begins with a digit (or,
// for floats, a minus sign and a digit).
bool DigitLed(const RValue* v, bool allowMinus)
{
    const char* t = v->str ? v->str->m_text : nullptr;
    if (!t) return false;
    if (IsDigit(t[0])) return true;
    // Reading t[1] is within bounds because t[0] is not the terminator here. "-5" passes for
    // floats alone; "+5", ".5" and " 5" are refused for both.
    return allowMinus && t[0] == '-' && IsDigit(t[1]);
}

// The script object layer's number form of a value, released with the object.
struct Converted {
    RValue value;
    explicit Converted(const RValue* v, bool asInt64 = false)
    {
        value.flags = 0;
        RValue_InitUndefined(&value);
        JS_ToNumber(&value, v, asInt64);
    }
    // Runs after the enclosing return expression is evaluated, so a reader may return a number
    // taken from value directly.
    ~Converted() { RValue_FreeIfRef(&value); }
    // The object owns its value; a copy would release the same reference twice.
    Converted(const Converted&) = delete;
    Converted& operator=(const Converted&) = delete;
};

// Keeps the low half and reads it as signed: the int64 0x100000005 gives 5, and 0xFFFFFFFF gives
// -1.
int32_t Low32(const RValue* v) { return static_cast<int32_t>(v->v64 & 0xFFFFFFFF); }

// Strings and structs go through Converted and a second call on the result. The original index is
// passed along, so an error in the second round still names the script's argument.
double ReadReal(const RValue* v, int index, bool isFloat)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return v->val;
    case RV_INT32:
    case RV_REF:
        return Low32(v);
    case RV_INT64:
        // Doubles hold integers exactly up to 2^53; a larger int64 may be rounded here.
        return static_cast<double>(v->v64);
    case RV_STRING:
        // The break leaves the switch for the wrong-kind report; an accepted string falls through
        // to the struct conversion.
        if (!DigitLed(v, isFloat)) break;
        [[fallthrough]];
    case RV_OBJECT: {
        Converted c(v);
        return ReadReal(&c.value, index, isFloat);
    }
    default:
        break;
    }
    WrongKind(v, index, isFloat ? "Number (VVGF)" : "Number (VVGR)");
    return 0.0;
}

// Reals out of the 32-bit range keep their low 32 bits: 3000000000.0 becomes -1294967296. Negative
// strings such as "-5" are refused, since no minus sign is allowed here.
int32_t ReadInt32(const RValue* v, int index)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        // Through 64 bits, so 3000000000.0 wraps instead of saturating.
        return static_cast<int32_t>(static_cast<uint64_t>(RValue_TruncToInt64(v->val)) & 0xFFFFFFFF);
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        return Low32(v);
    case RV_STRING:
        if (!DigitLed(v, false)) break;
        [[fallthrough]];
    case RV_OBJECT: {
        Converted c(v);
        return ReadInt32(&c.value, index);
    }
    default:
        break;
    }
    WrongKind(v, index, "Number (VVGI32)");
    return 0;
}

uint32_t ReadUint32(const RValue* v, int index)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_BOOL: {
        double d = v->val;
        if (d < 0) {
            // Negative reals are cut to int32 first and then reinterpreted: -1.0 gives 4294967295
            // and -0.5 gives 0. At -2147483649.0 and below the value is pinned to INT32_MIN,
            // because that cast would be undefined; -5000000000.0 therefore gives 2147483648.
            int32_t i = d > -2147483649.0 ? static_cast<int32_t>(d) : INT32_MIN;
            return static_cast<uint32_t>(i);
        }
        return static_cast<uint32_t>(static_cast<uint64_t>(RValue_TruncToInt64(d)) & 0xFFFFFFFF);
    }
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        // Integers wrap instead of being pinned, unlike negative reals: the int64 -5000000000
        // gives 3589934592.
        return static_cast<uint32_t>(Low32(v));
    case RV_STRING:
        if (!DigitLed(v, false)) break;
        [[fallthrough]];
    case RV_OBJECT: {
        Converted c(v);
        return ReadUint32(&c.value, index);
    }
    default:
        break;
    }
    WrongKind(v, index, "Number (VVGU32)");
    return 0;
}

int64_t ReadInt64(const RValue* v, int index)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return RValue_TruncToInt64(v->val);
    case RV_INT32:
    case RV_REF:
        // The int32 result is sign-extended, so -1 stays -1 whatever the upper half of the cell
        // holds.
        return Low32(v);
    case RV_INT64:
        return v->v64;
    case RV_STRING:
        if (!DigitLed(v, false)) break;
        [[fallthrough]];
    case RV_OBJECT: {
        // Large integers stay 64-bit.
        Converted c(v, true);
        return ReadInt64(&c.value, index);
    }
    default:
        break;
    }
    WrongKind(v, index, "Number");
    return 0;
}

} // namespace

// The index serves twice, to select the cell and to name the argument in reports. The readers get
// no argument count, so the caller must know that the cell exists.
double Arg_GetReal(const RValue* args, int index) { return ReadReal(&args[index], index, false); }

// Differs from Arg_GetReal in accepting a string with a leading minus sign; the double is then
// narrowed to float.
float Arg_GetFloat(const RValue* args, int index) { return static_cast<float>(ReadReal(&args[index], index, true)); }

int32_t Arg_GetInt32(const RValue* args, int index) { return ReadInt32(&args[index], index); }

uint32_t Arg_GetUint32(const RValue* args, int index) { return ReadUint32(&args[index], index); }

int64_t Arg_GetInt64(const RValue* args, int index) { return ReadInt64(&args[index], index); }

// The threshold depends on the kind: a real must exceed 0.5, so 0.5 and -1.0 are false and 0.6 is
// true, while a bool need only be nonzero. Strings are reported as a wrong kind, not parsed.
bool Arg_GetBool(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
        return v->val > 0.5;
    case RV_BOOL:
        return v->val != 0.0;
    case RV_PTR:
    case RV_OBJECT:
        return v->ptr != nullptr;
    case RV_INT32:
    case RV_REF:
        return Low32(v) > 0;
    case RV_INT64:
        return v->v64 > 0;
    case RV_UNDEFINED:
        return false;
    default:
        WrongKind(v, index, "Boolean (VVGB)");
        return false;
    }
}

// The caller must not free the answer: it is either the string's own text or a scratch copy. On a
// wrong kind it is an empty string, not null.
const char* Arg_GetString(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case RV_STRING:
        return RValue_GetText(v);
    case RV_NUMBER:
    case RV_ARRAY:
    case RV_PTR:
    case RV_UNDEFINED:
    case RV_OBJECT:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
    case RV_REF: {
        // Built in a temporary block, handed out from the frame's scratch arena.
        ValueText text(v, 16);
        // One byte more than the length, so that the copy includes the terminator.
        size_t n = std::strlen(text.Text()) + 1;
        char* copy = static_cast<char*>(Nursery_Alloc(static_cast<uint32_t>(n)));
        std::memcpy(copy, text.Text(), n);
        return copy;
    }
    default:
        WrongKind(v, index, "String (VVGS)");
        return "";
    }
}

// Strings and structs are not converted here, unlike in Arg_GetInt64. The fallback is -1, not 0.
int64_t Arg_GetPtr(const RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
        return RValue_TruncToInt64(v->val);
    case RV_PTR:
    case RV_INT64:
        return v->v64;
    case RV_INT32:
    case RV_REF:
        return Low32(v);
    default:
        WrongKind(v, index, "Number or Pointer");
        return -1;
    }
}

// Takes a pointer value alone; an address held in a number or an integer is refused, though
// Arg_GetPtr accepts it.
void* Arg_GetPointer(const RValue* args, int index)
{
    const RValue* v = &args[index];
    if (RValue_Kind(v) == RV_PTR) return v->ptr;
    WrongKind(v, index, "Pointer");
    return nullptr;
}

ArrayRecord* Arg_GetArray(const RValue* args, int index, bool refuseImmutable)
{
    const RValue* v = &args[index];
    if (RValue_Kind(v) != RV_ARRAY) {
        // The " :: " messages print the index as passed.
        Runtime_ReportError("%s :: argument %d is not an array", Running(), index);
        return nullptr;
    }
    // A value of array kind may have no record. It passes this test and null is answered without a
    // report, so callers must check the result even after a quiet return.
    if (refuseImmutable && v->arr && ArrayRecord_IsImmutable(v->arr)) {
        Runtime_ReportError("%s :: argument %d cannot be an immutable array", Running(), index);
        return nullptr;
    }
    return v->arr;
}

VVObjectBase* Arg_GetStruct(const RValue* args, int index)
{
    const RValue* v = &args[index];
    // Instances share the object kind with structs, so the object itself must be asked; the null
    // test has to come first.
    if (v->kind == RV_OBJECT && v->obj && VVObjectBase_Kind(v->obj) != OBJKIND_INSTANCE) return v->obj;
    Runtime_ReportError("%s argument %d incorrect type (%s) needs to be a struct", Running(), index + 1,
                        RValue_KindName(v));
    return nullptr;
}

int32_t Arg_GetRefIndex(const RValue* args, int index, uint32_t tag, bool quiet)
{
    const RValue* v = &args[index];
    const char* given;
    switch (RValue_Kind(v)) {
    case RV_REF:
        if (RValue_RefTag(v) == tag) return RValue_RefIndex(v);
        // For a reference with the wrong tag the message names what the reference refers to, not
        // just its value kind.
        given = RefKind_Name(RValue_RefTag(v));
        break;
    case RV_UNDEFINED:
    case RV_OBJECT:
        given = RValue_KindName(v);
        break;
    default:
        // Plain numbers are taken as the index itself, without any tag check. This path reports
        // its own wrong kinds even when quiet is set.
        return ReadInt32(v, index);
    }
    if (!quiet)
        Runtime_ReportError("%s argument %d incorrect type (%s) expecting a %s", Running(), index + 1, given,
                            RefKind_Name(tag));
    return -1;
}

int32_t Arg_GetSurface(const RValue* args, int index)
{
    // Checks the kind of the argument; whether a surface has that index is left to the caller.
    return Arg_GetRefIndex(args, index, REFKIND_SURFACE);
}

int32_t Arg_GetRef(const RValue* args, int index, uint32_t tag, int count, void* const* table, bool noCheck,
                   bool quiet)
{
    int32_t i = Arg_GetRefIndex(args, index, tag, quiet);
    // The range tests come before the table lookup, so the table is not read out of bounds. With
    // count 10, index 9 passes and 10 is reported. quiet does not silence this report: a -1 from
    // the step above still triggers it unless noCheck is set.
    if (!noCheck && (i < 0 || i >= count || (table && !table[i])))
        Runtime_ReportError("%s argument %d invalid reference to (%s) - requested %d max is %d", Running(), index + 1,
                            RefKind_Name(tag), i, count);
    return i;
}

int32_t Arg_GetRefChecked(const RValue* args, int index, uint32_t tag, bool (*valid)(int32_t), bool noCheck,
                          bool quiet)
{
    int32_t i = Arg_GetRefIndex(args, index, tag, quiet);
    // The predicate gets the index unfiltered, including the -1 of a wrong kind, so it must cope
    // with negative numbers.
    if (!noCheck && valid && !valid(i))
        Runtime_ReportError("%s argument %d invalid reference to (%s) - requested %d", Running(), index + 1,
                            RefKind_Name(tag), i);
    return i;
}

bool Arg_CheckInstanceContext(CInstance* self)
{
    if (CInstance_ObjectKind(self) == OBJKIND_INSTANCE) return true;
    // If the reporter returns, false tells the builtin to stop before it uses self as an instance.
    Runtime_ReportError("%s() must be called in an instance context", Running());
    return false;
}

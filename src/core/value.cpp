/*
 * Creates and joins the reference-counted strings of script values, parses numbers from text, and
 * converts a value of one kind into a C++ number, bool, pointer or instance. The RValue_As
 * functions switch on the kind: strings go through the Text_Parse functions, and a struct is first
 * turned into a number by JS_ToNumber and converted again. A conversion that fails reports through
 * Runtime_ReportError and still has an answer for the case that the report returns. Kind names,
 * reference tags and hashes are looked up here too, along with small text helpers.
 */
#include "core/value.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/array.h"
#include "core/error.h"
#include "core/js_value.h"
#include "core/object.h"
#include "core/variable.h"
#include "platform/console.h"

// Read by RestAllowed: when true, a real or 64-bit number must fill the whole text, so "12abc"
// fails; when false it reads as 12. Text_ParseInt32 does not look at it.
bool g_StrictNumberParsing = true;

// ---- shared strings ------------------------------------------------------------------

void RefString_Destroy(RefString* s)
{
    // The static bit marks text that the holder merely points to, such as a constant; freeing it
    // here would release memory the holder does not own.
    if (!s->IsStatic() && s->m_text) MEM_FREE(const_cast<char*>(s->m_text));
    s->m_text = nullptr;
    s->m_size = 0;
    delete s;
}

// Takes over text without copying; it must come from the memory manager, since RefString_Destroy
// frees it there. The holder starts with a count of 1, which belongs to the caller.
RefString* RefString_Adopt(char* text, uint32_t len)
{
    RefString* s = new RefString;
    s->m_text = text;
    s->m_refCount = 1;
    // The top bit of the size is the static mark, so it is cleared here; a length that reached it
    // would otherwise make the text look static and keep it from being freed.
    s->m_size = len & ~REFSTRING_STATIC_BIT;
    return s;
}

// Null gives a holder without text, while "" gives a holder with a block of one byte; both have
// length 0.
RefString* RefString_New(const char* text)
{
    if (!text) return RefString_Adopt(nullptr, 0);
    size_t len = std::strlen(text);
    char* copy = static_cast<char*>(MEM_ALLOC_RAW(len + 1));
    std::memcpy(copy, text, len + 1);
    return RefString_Adopt(copy, static_cast<uint32_t>(len));
}

// Shares text instead of copying it, so the text must outlive each holder that points to it. The
// old content of v is overwritten without being released.
void RefString_InitConstant(RValue* v, const char* text)
{
    RefString* s = new RefString;
    s->m_text = text;
    s->m_refCount = 1;
    s->m_size = text ? (static_cast<uint32_t>(std::strlen(text)) | REFSTRING_STATIC_BIT) : 0;
    v->kind = RV_STRING;
    v->str = s;
}

// For a slot that holds nothing yet: what v held is not released and its flags stay as they are.
// RValue_SetString is the one for a value already in use.
void RValue_InitString(RValue* v, const char* text)
{
    RefString* s = RefString_New(text);
    v->kind = RV_STRING;
    v->str = s;
}

void RValue_SetString(RValue* v, const char* text)
{
    // The new holder is made first: text may point into the old string.
    RefString* s = RefString_New(text);
    // v must hold a valid value by now, because its old content is released according to its kind.
    RValue_FreeIfRef(v);
    v->flags = 0;
    v->kind = RV_STRING;
    v->str = s;
}

void RValue_SetStringHolderCopy(RValue* v, const RefString* holder)
{
    // The copy owns its own count; it shares the text only when that text is
    // static, otherwise it takes its own copy so neither holder frees the other's text.
    RefString* s;
    if (!holder) {
        s = RefString_Adopt(nullptr, 0);
    } else if (holder->IsStatic() || !holder->m_text) {
        s = new RefString;
        s->m_text = holder->m_text;
        s->m_refCount = 1;
        // The size is copied together with its static bit; without that bit, destroying the copy
        // would free the shared text.
        s->m_size = holder->m_size;
    } else {
        s = RefString_New(holder->m_text);
    }
    // Released only after the copy is made, because holder may be the very string that v holds.
    RValue_FreeIfRef(v);
    v->flags = 0;
    v->kind = RV_STRING;
    v->str = s;
}

// Builds a new holder instead of extending the old one, so other values that share the old string
// keep their text. A v that is not a string counts as empty, and a null holder or null text on
// either side has length 0.
void RValue_ConcatString(RValue* v, const RefString* other)
{
    RefString* old = (RValue_Kind(v) == RV_STRING) ? v->str : nullptr;
    uint32_t l1 = (old && old->m_text) ? old->Length() : 0;
    uint32_t l2 = (other && other->m_text) ? other->Length() : 0;
    // The joined length must still fit the 31 bits a string keeps.
    if (uint64_t(l1) + l2 > REFSTRING_MAX_LENGTH) {
        // When the report returns, v still holds its old string unchanged.
        Runtime_ReportError("string concatenation :: resulting string is too long");
        return;
    }
    char* text = static_cast<char*>(MEM_ALLOC_RAW(uint64_t(l1) + l2 + 1));
    if (l1) std::memcpy(text, old->m_text, l1);
    if (l2) std::memcpy(text + l1, other->m_text, l2);
    text[l1 + l2] = '\0';
    v->kind = RV_STRING;
    v->str = RefString_Adopt(text, l1 + l2);
    // The old string goes last: the text was copied out of it, and other may be the same holder
    // when a string is joined to itself.
    if (old) RefString_Release(old);
}

// The top 8 bits are the type and the low 24 the index. 0x0E000005 has type 14 and becomes an
// instance reference with index 5; 0x02000003 becomes the object tag combined with 2, index 3.
void RValue_InitRef(RValue* v, uint32_t packedId)
{
    uint32_t type = packedId >> 24;
    uint32_t tag = (type == 14) ? REFKIND_INSTANCE : (REFKIND_OBJECT | type);
    RValue_InitRefTag(v, tag, static_cast<int32_t>(packedId & 0xFFFFFF));
}

// Never answers null, so the result can go straight to C string functions. It points into the
// value's string and must not be freed or kept beyond it.
const char* RValue_GetText(const RValue* v)
{
    if (RValue_Kind(v) != RV_STRING || !v->str || !v->str->m_text) return "";
    return v->str->m_text;
}

// ---- text parsing -----------------------------------------------------------------------

namespace {

int DigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 lies above both 10 and 16, the largest bases used, so a foreign character or the
    // terminating zero ends a digit run.
    return 99;
}

// Reads a run of digits of `base`; answers the count consumed.
int ReadRun(const char*& p, unsigned base, uint64_t* value, uint64_t* scale)
{
    // scale grows to base^digits along with the value, so the caller can append the run to an
    // earlier one. Both wrap at 64 bits on a very long run.
    uint64_t v = 0, s = 1;
    int n = 0;
    while (static_cast<unsigned>(DigitValue(*p)) < base) {
        v = v * base + static_cast<unsigned>(DigitValue(*p));
        s *= base;
        ++p;
        ++n;
    }
    *value = v;
    *scale = s;
    return n;
}

bool RunStarts(char c, unsigned base)
{
    // After an underscore a hex group has to open with 0-9 or A-F, though ReadRun then accepts
    // small letters too: "0x1_Af" reads as 0x1AF, while "0x1_af" stops at the a.
    if (base == 16) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    return static_cast<unsigned>(DigitValue(c)) < base;
}

// After a first run: "_" groups followed by further digit runs are appended
// (value * base^digits + run), in the arithmetic of T (unsigned types wrap).
template <typename T> void AppendRuns(const char*& p, unsigned base, T* value)
{
    // For "1_000" the value is 1, the run 0 and the scale 1000, so 1 * 1000 + 0 = 1000.
    // Underscores are skipped before the check for a digit, so trailing ones count as read and
    // "12_" is still a complete number.
    while (*p == '_') {
        while (*p == '_') ++p;
        if (!RunStarts(*p, base)) break;
        uint64_t run, scale;
        ReadRun(p, base, &run, &scale);
        *value = *value * static_cast<T>(scale) + static_cast<T>(run);
    }
}

// "0b..." or "0x...": the prefixed integer forms. Answers false when the text
// has no such prefix; *ok tells whether any digit followed it.
bool ParsePrefixed(const char* text, uint64_t* value, const char** end, bool* ok)
{
    unsigned base;
    // The prefix is matched in small letters and without a sign; "0X10" and "-0x10" are left to
    // the decimal reader.
    if (text[0] == '0' && text[1] == 'b') base = 2;
    else if (text[0] == '0' && text[1] == 'x') base = 16;
    else return false;
    const char* p = text + 2;
    uint64_t scale;
    *ok = ReadRun(p, base, value, &scale) > 0;
    if (*ok) AppendRuns(p, base, value);
    *end = p;
    return true;
}

// Decimal readers for ParseNumber: each sets *out and *end and answers whether it read a number.
bool ReadDecimalReal(const char* text, const char** end, double* out)
{
    char* e;
    double d = std::strtod(text, &e);
    bool ok = e != text;
    // Text such as "ref 12" is read as the number after the word. It is tried only when the text
    // does not begin with a number itself.
    if (!ok && std::strncmp(text, "ref ", 4) == 0) {
        d = std::strtod(text + 4, &e);
        ok = e != text + 4;
    }
    *end = e;
    if (ok) AppendRuns(*end, 10, &d);
    *out = d;
    return ok;
}

bool ReadDecimalInt64(const char* text, const char** end, int64_t* out)
{
    char* e;
    errno = 0;
    long long v = std::strtoll(text, &e, 10);
    const bool ok = e != text;
    *end = e;
    // The groups are appended in unsigned arithmetic, where overflow wraps; in a signed type it
    // would be undefined.
    uint64_t uv = static_cast<uint64_t>(v);
    if (ok) AppendRuns(*end, 10, &uv);
    *out = static_cast<int64_t>(uv);
    return ok;
}

bool ReadDecimalInt32(const char* text, const char** end, int32_t* out)
{
    char* e;
    long long v = std::strtoll(text, &e, 10);
    // The first run is clamped, so "3000000000" gives 2147483647; digit groups after an underscore
    // are appended later and wrap at 32 bits.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    const bool ok = e != text;
    *end = e;
    uint32_t uv = static_cast<uint32_t>(v);
    if (ok) AppendRuns(*end, 10, &uv);
    *out = static_cast<int32_t>(uv);
    return ok;
}

// Parses a number: a null text fails; a "0b"/"0x" text is read in its base (the
// value wraps to T's width), any other by the decimal reader. *end is where
// reading stopped, set whenever the text is not null.
template <typename T> bool ParseNumber(const char* text, T* out, const char** end,
                                       bool (*readDecimal)(const char*, const char**, T*))
{
    *out = 0;
    if (!text) return false;
    uint64_t u = 0;
    bool ok = false;
    // A prefix without digits, such as "0x", ends here as a failure with the value 0; it does not
    // fall back to the decimal reader, which would accept the leading 0.
    if (!ParsePrefixed(text, &u, end, &ok)) return readDecimal(text, end, out);
    *out = static_cast<T>(u);
    return ok;
}

// Text after the number is allowed unless parsing is strict.
bool RestAllowed(const char* end) { return !(g_StrictNumberParsing && *end != '\0'); }

} // namespace

bool Text_ParseReal(const char* text, double* out)
{
    const char* end;
    // The order matters: for a null text end is never set, and the failed parse keeps RestAllowed
    // from reading it. Trailing characters in strict mode make this false but leave the number
    // read so far in *out.
    return ParseNumber(text, out, &end, ReadDecimalReal) && RestAllowed(end);
}

bool Text_ParseInt64(const char* text, int64_t* out)
{
    const char* end;
    return ParseNumber(text, out, &end, ReadDecimalInt64) && RestAllowed(end);
}

bool Text_ParseInt32(const char* text, int32_t* out)
{
    const char* end;
    // Always strict, whatever the switch says.
    return ParseNumber(text, out, &end, ReadDecimalInt32) && *end == '\0';
}

bool Text_ParseBool(const char* text, bool* out)
{
    *out = false;
    if (!text) return false;
    double d;
    // Numbers are tried before words, with the same limit as RValue_AsBool: "1" is true, "0.5" is
    // false. Only a text that is not a number is compared with the two words, in any mix of case.
    if (Text_ParseReal(text, &d)) {
        *out = d > 0.5;
        return true;
    }
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    return strcasecmp(text, "false") == 0;
}

namespace {
// Parses text with parse; a failure sets *error and, when report, is reported as a
// conversion to `what`. The answer is what parse left in its output.
template <typename T> T ConvertString(const char* text, bool report, bool* error, bool (*parse)(const char*, T*),
                                      const char* what)
{
    *error = false;
    // Needs no initial value, because each parser used here sets its output before it can fail,
    // even for a null text. With strict parsing "12abc" as a real therefore sets *error and still
    // answers 12.
    T v;
    if (!parse(text, &v)) {
        *error = true;
        if (report) Runtime_ReportError("unable to convert string \"%s\" to %s", text ? text : "", what);
    }
    return v;
}
} // namespace

double String_ToReal(const char* text, bool report, bool* error)
{
    return ConvertString(text, report, error, Text_ParseReal, "float");
}

int64_t String_ToInt64(const char* text, bool report, bool* error)
{
    return ConvertString(text, report, error, Text_ParseInt64, "int64");
}

bool String_ToBool(const char* text, bool report, bool* error)
{
    return ConvertString(text, report, error, Text_ParseBool, "bool");
}

// ---- conversions --------------------------------------------------------------------------

namespace {

// Text of a string value, or null for a null holder or text.
const char* StringText(const RValue* v) { return v->str ? v->str->m_text : nullptr; }

// A struct's number form, released after use.
struct NumberOf {
    RValue value;
    explicit NumberOf(const RValue* v)
    {
        // The slot is made a valid undefined value first, because JS_ToNumber writes into it and
        // the destructor releases it by its kind.
        value.flags = 0;
        RValue_InitUndefined(&value);
        JS_ToNumber(&value, v);
    }
    ~NumberOf() { RValue_FreeIfRef(&value); }
};

} // namespace

// The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. The check comes
// before the cast, which is undefined for a value out of range.
int64_t RValue_TruncToInt64(double d)
{
    // NaN and values outside the range give the most negative value.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

double RValue_AsReal(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_BOOL:
        return v->val;
    case RV_STRING: {
        const char* t = StringText(v);
        if (!t) return 0.0;
        double d;
        // Should the report return, d is still set: 0 when nothing could be read, otherwise the
        // number in front of the trailing text.
        if (!Text_ParseReal(t, &d)) Runtime_ReportError("unable to convert string \"%s\" to number", t);
        return d;
    }
    case RV_OBJECT: {
        // n owns the converted number and releases it when the case is left. The second call ends
        // because the value is then no longer a struct, so JS_ToNumber has to yield another kind.
        NumberOf n(v);
        return RValue_AsReal(&n.value);
    }
    case RV_INT32:
    case RV_REF:
        // Takes the low 32 bits as a signed number, so 0xFFFFFFFF counts as -1 and the upper half
        // of a reference plays no part.
        return static_cast<int32_t>(v->v64 & 0xFFFFFFFF);
    case RV_INT64:
        return static_cast<double>(v->v64);
    case RV_UNSET:
        Runtime_ReportError("REAL argument is unset");
        return 0.0;
    default:
        Runtime_ReportError("REAL argument incorrect type %s", RValue_KindName(v));
        return 0.0;
    }
}

int32_t RValue_AsInt32(const RValue* v)
{
    uint32_t k = RValue_Kind(v);
    switch (k) {
    case RV_NUMBER:
    case RV_BOOL: {
        double d = v->val;
        // The bounds are those of the truncated result: -2147483648.5 still becomes -2147483648
        // and passes. The test is written so that NaN fails it and gives INT32_MIN.
        if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
        return static_cast<int32_t>(d);
    }
    case RV_STRING: {
        const char* t = StringText(v);
        if (!t) return 0;
        int32_t i;
        // This parser is always strict, so "12.5" is reported as an error, although RValue_AsReal
        // accepts it.
        if (!Text_ParseInt32(t, &i)) Runtime_ReportError("unable to convert string \"%s\" to integer", t);
        return i;
    }
    case RV_ARRAY:
        Runtime_ReportError("I32 argument is array");
        return 0;
    case RV_PTR:
    case RV_INT32:
    case RV_INT64:
    case RV_REF:
        // The upper half is dropped without a report: a 64-bit 0x100000005 becomes 5.
        return static_cast<int32_t>(v->v64 & 0xFFFFFFFF);
    case RV_UNDEFINED:
        Runtime_ReportError("I32 argument is undefined");
        return 0;
    case RV_OBJECT: {
        NumberOf n(v);
        return RValue_AsInt32(&n.value);
    }
    case RV_UNSET:
        Runtime_ReportError("I32 argument is unset");
        return 0;
    default:
        Runtime_ReportError("I32 argument incorrect type %d", static_cast<int>(k));
        return 0;
    }
}

int64_t RValue_AsInt64(const RValue* v)
{
    uint32_t k = RValue_Kind(v);
    switch (k) {
    case RV_NUMBER:
    case RV_BOOL: {
        double d = v->val;
        // These two cases differ from RValue_TruncToInt64, which would give INT64_MIN for both.
        // Negative infinity and finite values out of range still go there, so 1e19 becomes
        // INT64_MIN.
        if (std::isnan(d)) return 0;
        if (d == INFINITY) return INT64_MAX;
        return RValue_TruncToInt64(d);
    }
    case RV_STRING: {
        const char* t = StringText(v);
        if (!t) return 0;
        int64_t i;
        if (!Text_ParseInt64(t, &i)) Runtime_ReportError("unable to convert string \"%s\" to int64", t);
        return i;
    }
    case RV_ARRAY:
        Runtime_ReportError("INT64 argument is array");
        return 0;
    case RV_PTR:
    case RV_INT64:
        return v->v64;
    case RV_UNDEFINED:
        Runtime_ReportError("I64 argument is undefined");
        return 0;
    case RV_OBJECT: {
        NumberOf n(v);
        return RValue_AsInt64(&n.value);
    }
    case RV_INT32:
    case RV_REF:
        return static_cast<int32_t>(v->v64 & 0xFFFFFFFF);
    case RV_UNSET:
        Runtime_ReportError("I64 argument is unset");
        return 0;
    default:
        Runtime_ReportError("I64 argument incorrect type %d", static_cast<int>(k));
        return 0;
    }
}

bool RValue_AsBool(const RValue* v)
{
    uint32_t k = RValue_Kind(v);
    switch (k) {
    case RV_NUMBER:
    case RV_BOOL:
        // A number is true above 0.5, not merely when it is non-zero: 0.5 and -1 are both false.
        // The integer kinds below follow the same idea with a test for greater than zero.
        return v->val > 0.5;
    case RV_STRING: {
        const char* t = StringText(v);
        if (!t) return false;
        bool b;
        if (!Text_ParseBool(t, &b)) {
            Runtime_ReportError("unable to convert string \"%s\" to bool", t);
            return false;
        }
        return b;
    }
    case RV_UNDEFINED:
        // Undefined counts as false here without a report, unlike in the conversions to integers.
        return false;
    case RV_ARRAY:
        Runtime_ReportError("bool argument is array");
        return false;
    case RV_PTR:
    case RV_OBJECT:
        // A struct or pointer is judged by its presence alone; the struct is not converted to a
        // number first.
        return v->ptr != nullptr;
    case RV_INT32:
    case RV_REF:
        return static_cast<int32_t>(v->v64 & 0xFFFFFFFF) > 0;
    case RV_INT64:
        return v->v64 > 0;
    case RV_UNSET:
        Runtime_ReportError("bool argument is unset");
        return false;
    default:
        Runtime_ReportError("bool argument incorrect type %d", static_cast<int>(k));
        return false;
    }
}

int64_t RValue_AsPtr(const RValue* v)
{
    uint32_t k = RValue_Kind(v);
    switch (k) {
    case RV_NUMBER:
    case RV_BOOL:
        return RValue_TruncToInt64(v->val);
    case RV_STRING: {
        const char* t = StringText(v);
        if (!t) return 0;
        // Text is read as hexadecimal with or without "0x", so "10" gives 16. Reading stops at the
        // first other character, and text without digits gives 0 with no report.
        return std::strtoll(t, nullptr, 16);
    }
    case RV_ARRAY:
    case RV_PTR:
    case RV_OBJECT:
    case RV_INT64:
        return v->v64;
    case RV_INT32:
    case RV_REF:
        return static_cast<int32_t>(v->v64 & 0xFFFFFFFF);
    case RV_UNDEFINED:
        Runtime_ReportError("PTR argument is undefined");
        return 0;
    case RV_UNSET:
        Runtime_ReportError("PTR argument is unset");
        return 0;
    default:
        Runtime_ReportError("PTR argument incorrect type %d", static_cast<int>(k));
        return 0;
    }
}

// ---- names ---------------------------------------------------------------------------------

const char* RValue_KindNameOf(uint32_t kind)
{
    // Indexed by the kind number, so the order has to follow the numbering of the RV_ kinds.
    static const char* const kNames[16] = {"number", "string", "array", "ptr",   "vec3", "undefined",
                                           "struct", "int32",  "vec4",  "vec44", "int64", "accessor",
                                           "null",   "bool",   "iterator", "ref"};
    kind &= RV_KIND_MASK;
    return kind < 16 ? kNames[kind] : "unknown";
}

const char* RValue_KindName(const RValue* v)
{
    // A method is a struct by kind and can be told apart only by its object, which is checked for
    // null before it is asked.
    if (RValue_Kind(v) == RV_OBJECT && v->obj && VVObjectBase_Kind(v->obj) == OBJKIND_METHOD) return "method";
    return RValue_KindNameOf(v->kind);
}

namespace {
struct RefKindRow {
    uint32_t tag;
    const char* name;
};
// Search order matters: every lookup walks the rows in this order.
const RefKindRow RefKindTable[32] = {
    {0x4000001, "instance"},
    {0x2000001, "ds_list"},
    {0x2000002, "ds_map"},
    {0x2000004, "ds_grid"},
    {0x2000008, "ds_queue"},
    {0x2000010, "ds_stack"},
    {0x2000020, "ds_priority"},
    {0x1000000, "object"},
    {REFKIND_SPRITE, "sprite"},
    {0x1000002, "sound"},
    {REFKIND_ROOM, "room"},
    {REFKIND_PATH, "path"},
    {0x1000005, "script"},
    {REFKIND_FONT, "font"},
    {0x1000007, "timeline"},
    {0x1000008, "shader"},
    {0x1000009, "sequence"},
    {0x100000A, "animcurve"},
    {REFKIND_PARTICLE_ASSET, "particle_system_resource"},
    {0x4000002, "dbgref"},
    {REFKIND_PARTICLE_SYSTEM, "particle_system_instance"},
    {REFKIND_PARTICLE_EMITTER, "particle_emitter"},
    {REFKIND_PARTICLE_TYPE, "particle_type"},
    {REFKIND_BUFFER, "buffer"},
    {0x8000002, "vertex_buffer"},
    {0x8000003, "vertex_format"},
    {REFKIND_SURFACE, "surface"},
    {REFKIND_TIME_SOURCE, "time_source"},
    {REFKIND_LAYER, "layer"},
    {0x8000007, "flexpanel"},
    {0x100000C, "tilemap"},
    {0x100000D, "tileset"},
};
} // namespace

const char* RefKind_Name(uint32_t tag)
{
    for (const RefKindRow& r : RefKindTable)
        if (r.tag == tag) return r.name;
    return "unknown";
}

// The answer is wider than a tag so that -1 for a null or unknown name cannot collide with any
// 32-bit tag. Names must match exactly, case included.
int64_t RefKind_FromName(const char* name)
{
    if (!name) return -1;
    for (const RefKindRow& r : RefKindTable)
        if (std::strcmp(r.name, name) == 0) return r.tag;
    return -1;
}

// The count and the bound in RefKind_TagAt repeat the size of RefKindTable; a new row means
// changing all three.
int RefKind_Count() { return 32; }
uint32_t RefKind_TagAt(int i) { return (i >= 0 && i < 32) ? RefKindTable[i].tag : 0; }

// ---- hashing ------------------------------------------------------------------------------

namespace {
// Reflected CRC-32 from 0xFFFFFFFF, without the final inversion.
uint32_t Crc32Text(const char* text)
{
    static uint32_t table[256];
    // The table is filled while this static is initialised, which C++ does once, even when several
    // threads arrive together.
    static bool ready = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)ready;
    // With no final inversion, an empty text hashes to 0xFFFFFFFF, and results differ from a
    // standard CRC-32 in every bit.
    uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        crc = table[(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}
} // namespace

// Equal values of different kinds need not hash alike, since a real contributes its raw 64-bit
// payload. An int32 is widened with its sign, so it hashes like the int64 of the same number. A
// string hashes by its text, and one without a holder gives 0.
uint64_t RValue_Hash(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_STRING:
        return v->str ? Crc32Text(v->str->Text()) : 0;
    case RV_UNDEFINED:
        return 1;
    case RV_INT32:
        return static_cast<uint64_t>(static_cast<int64_t>(v->v32));
    case RV_UNSET:
        Runtime_ReportError("HASH argument is unset");
        return static_cast<uint64_t>(v->v64);
    default:
        return static_cast<uint64_t>(v->v64);
    }
}

// A 32-bit hash in which reals are truncated first, so 3.9 and the integer 3 both give 3.
uint32_t RValue_HashForExtension(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER: {
        // Truncated as the processor does: NaN and values out of range give the most negative integer.
        const double d = v->val;
        return static_cast<uint32_t>(d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN);
    }
    case RV_STRING:
        return v->str ? Crc32Text(v->str->Text()) : 0;
    case RV_ARRAY:
        // Uses the address of the item block, not the items: two arrays with equal content hash
        // differently, and the hash changes when the block moves.
        return v->arr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->arr->items)) : 0;
    case RV_UNDEFINED:
        return 1;
    case RV_UNSET:
        Runtime_ReportError("HASH argument is unset");
        return static_cast<uint32_t>(v->v64);
    default:
        return static_cast<uint32_t>(v->v64);
    }
}

VVObjectBase* RValue_ToInstance(const RValue* v)
{
    switch (v->kind) { // the whole kind word
    case RV_OBJECT:
        return v->obj;
    case RV_REF: {
        uint32_t tag = RValue_RefTag(v);
        // Other references carry indices of other tables, so looking one up as an instance id
        // could hit an unrelated instance.
        if (tag != REFKIND_OBJECT && tag != REFKIND_INSTANCE) return nullptr;
        break;
    }
    case RV_NUMBER:
    case RV_INT32:
    case RV_INT64:
    case RV_BOOL:
        break;
    default:
        return nullptr;
    }
    // Reached by plain numbers and by object or instance references alike; a real loses its
    // fraction, so 100001.7 looks up 100001.
    return Instance_FindByIdOrObject(static_cast<int32_t>(RValue_AsInt64(v) & 0xFFFFFFFF));
}

// ---- text helpers -------------------------------------------------------------------------

char* VM_StrDup(const char* text)
{
    // Null stays null. Otherwise the copy belongs to the caller, who releases it with VM_Free.
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* p = static_cast<char*>(MEM_ALLOC_RAW(n));
    std::memcpy(p, text, n);
    return p;
}

void VM_Free(void* p) { MEM_FREE(p); }

// Looks at no more than bound bytes, so text need not be terminated within them; the answer is
// then bound itself.
size_t VM_StrNLen(const char* text, size_t bound)
{
    const void* z = std::memchr(text, 0, bound);
    return z ? static_cast<size_t>(static_cast<const char*>(z) - text) : bound;
}

void VM_DebugPrint(const char* fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    // Output longer than 1023 characters is cut, and the buffer is terminated in any case.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    // The finished text is passed as an argument, not as the format, so a percent sign in it is
    // not interpreted a second time.
    g_DebugConsole.Output("%s", buf);
}

/*
 * Converts script values to primitives and to text, and classifies white space, following the
 * JavaScript style of conversion. Primitives are copied or formatted directly, while an object is
 * asked for its value through its own toString or valueOf methods. The conversions share a status:
 * 0 means a result was stored, 1 that none was found, and 2 is handed up unchanged from a method
 * call. JS_ToString reduces an object to a primitive first and then formats that, and numbers of
 * all kinds end in one shortest-digits formatter. White space is looked up by binary search in a
 * sorted table of ranges.
 */
#include "core/conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/gc.h"
#include "core/js_value.h"
#include "core/method.h"
#include "core/object.h"
#include "core/property.h"
#include "core/script_object.h"
#include "core/value.h"

namespace {

// Number, string, undefined, int32, int64, null, bool and reference.
constexpr uint32_t kPrimitiveKinds = (1u << RV_NUMBER) | (1u << RV_STRING) | (1u << RV_UNDEFINED) | (1u << RV_INT32) |
                                     (1u << RV_INT64) | (1u << RV_NULL) | (1u << RV_BOOL) | (1u << RV_REF);
// The bound on k comes first because shifting a 32-bit value by 32 or more is undefined; such
// kinds count as not primitive.
bool IsPrimitiveKind(uint32_t k) { return k < 32 && ((kPrimitiveKinds >> k) & 1) != 0; }

// Starts as undefined, so it can be released even if nothing was ever stored. Copying is deleted
// because two copies would release the same reference twice.
struct OwnedValue {
    RValue v;
    OwnedValue()
    {
        v.flags = 0;
        RValue_InitUndefined(&v);
    }
    ~OwnedValue() { RValue_FreeIfRef(&v); }
    OwnedValue(const OwnedValue&) = delete;
    OwnedValue& operator=(const OwnedValue&) = delete;
};

// One candidate of the default value: 0 a primitive was stored, 1 none, 2 status.
int TryCandidate(VVObjectBase* object, RValue* result, const char* name)
{
    RValue candidate;
    JS_GetOwnProperty(object, &candidate, name);
    // The prototype is searched only when the object itself has no such member, so an own method
    // hides an inherited one.
    if (RValue_Kind(&candidate) == RV_UNSET && object->prototype) JS_GetProperty(object->prototype, &candidate, name);
    OwnedValue got;
    if (JS_IsAccessor(&candidate)) {
        // The getter runs on object even if the accessor came from a prototype. The candidate is
        // then a plain copy of what got owns, so got has to outlive the method call below.
        JS_AccessorGet(object, &got.v, &candidate);
        candidate = got.v;
    }
    if (!JS_IsCallable(&candidate)) return 1;
    auto* method = static_cast<CScriptRef*>(candidate.obj);
    // A method bound to a struct runs on that struct; otherwise it runs on the object being
    // converted.
    VVObjectBase* self = (RValue_Kind(&method->boundSelf) == RV_OBJECT && method->boundSelf.obj) ? method->boundSelf.obj : object;
    OwnedValue answer;
    // Keeps the object rooted while script code runs, as the call may set off a collection.
    GCRootScope keep(object);
    if (JS_CallMethodObject(reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(object), answer.v, method, 0,
                            nullptr) == 2)
        return 2;
    // An answer that is itself an object or array does not count, and the caller moves on to its
    // next candidate. Since result is written only below, a failed attempt leaves it as it was.
    if (!IsPrimitiveKind(RValue_Kind(&answer.v))) return 1;
    RValue_Assign(result, &answer.v);
    return 0;
}

// Compares only the prefix's length, so a longer name with the same start matches too. A null text
// gives false.
bool BeginsWith(const char* text, const char* prefix) { return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The shortest text that reads back to d, in the layout of the classic
// shortest-digits formatter: plain digits while the decimal point lies within
// five places past the digits and above 1e-4, else d.ddde[-]x.
void NumberText(double d, char* out, size_t size)
{
    if (std::isnan(d)) {
        std::snprintf(out, size, "NaN");
        return;
    }
    if (std::isinf(d)) {
        std::snprintf(out, size, "%s", d > 0 ? "Infinity" : "-Infinity");
        return;
    }
    // Negative zero compares equal to 0 as well, so it prints as "0" without a sign.
    if (d == 0) {
        std::snprintf(out, size, "0");
        return;
    }
    char sci[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double. The
    // sign is taken off here and written later, and one byte is held back for the zero.
    const auto r = std::to_chars(sci, sci + sizeof sci - 1, std::fabs(d), std::chars_format::scientific);
    *r.ptr = '\0';
    char digits[32];
    int n = 0;
    const char* p = sci;
    // Collects the digits without the point and stops at the 'e'. 1234.5 arrives as "1.2345e+03"
    // and leaves the digits "12345".
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    while (n > 1 && digits[n - 1] == '0') --n;
    digits[n] = '\0';
    // The scientific form has one digit before its point, hence the + 1: exponent 3 gives 4, so
    // 1234.5 has four digits before the point.
    const int decpt = std::atoi(p + 1) + 1; // digits before the decimal point
    char* b = out;
    char* end = out + size - 1;
    // Drops what does not fit, keeping the last byte of out for the terminating zero.
    auto put = [&](char c) {
        if (b < end) *b++ = c;
    };
    if (d < 0) put('-');
    // Picks exponent form. 0.0001 has decpt -3 and stays plain, while 0.00001 has -4 and becomes
    // "1e-5". 100000 has one digit and decpt 6, which equals n + 5, so it stays plain; 1000000 has
    // 7 and becomes "1e6".
    if (decpt <= -4 || decpt > n + 5) {
        put(digits[0]);
        if (n > 1) put('.');
        for (int i = 1; i < n; ++i) put(digits[i]);
        put('e');
        // The exponent is written without a plus sign or leading zeros, unlike the "e+03" form
        // that to_chars produced.
        int e = decpt - 1;
        if (e < 0) {
            put('-');
            e = -e;
        }
        char exponent[16];
        std::snprintf(exponent, sizeof exponent, "%d", e);
        for (const char* c = exponent; *c; ++c) put(*c);
    } else if (decpt <= 0) {
        put('0');
        put('.');
        // Writes one zero for each place between the point and the first digit: 0.05 has decpt -1
        // and gets one.
        for (int i = decpt; i < 0; ++i) put('0');
        for (int i = 0; i < n; ++i) put(digits[i]);
    } else {
        // Runs to the larger of the two counts. 1500 has the digits "15" and decpt 4, so two zeros
        // are filled in. The point is written only if digits remain after it, so whole numbers get
        // none.
        for (int i = 0; i < n || i < decpt; ++i) {
            if (i == decpt) put('.');
            put(i < n ? digits[i] : '0');
        }
    }
    *b = '\0';
}

// Code points above 160 of the general categories Mc, Zs, Zl, Zp, Cc, Cf, Cs
// and Co (Unicode 15.0), as inclusive ranges in ascending order.
struct CodeRange {
    // Both ends belong to the range; a single code point has first equal to last.
    uint32_t first, last;
};
// The lookup tests only the last range that starts at or before the code point, so entries must
// stay sorted and must not overlap.
constexpr CodeRange kWhiteSpaceRanges[] = {
    {0xAD, 0xAD}, {0x600, 0x605}, {0x61C, 0x61C}, {0x6DD, 0x6DD},
    {0x70F, 0x70F}, {0x890, 0x891}, {0x8E2, 0x8E2}, {0x903, 0x903},
    {0x93B, 0x93B}, {0x93E, 0x940}, {0x949, 0x94C}, {0x94E, 0x94F},
    {0x982, 0x983}, {0x9BE, 0x9C0}, {0x9C7, 0x9C8}, {0x9CB, 0x9CC},
    {0x9D7, 0x9D7}, {0xA03, 0xA03}, {0xA3E, 0xA40}, {0xA83, 0xA83},
    {0xABE, 0xAC0}, {0xAC9, 0xAC9}, {0xACB, 0xACC}, {0xB02, 0xB03},
    {0xB3E, 0xB3E}, {0xB40, 0xB40}, {0xB47, 0xB48}, {0xB4B, 0xB4C},
    {0xB57, 0xB57}, {0xBBE, 0xBBF}, {0xBC1, 0xBC2}, {0xBC6, 0xBC8},
    {0xBCA, 0xBCC}, {0xBD7, 0xBD7}, {0xC01, 0xC03}, {0xC41, 0xC44},
    {0xC82, 0xC83}, {0xCBE, 0xCBE}, {0xCC0, 0xCC4}, {0xCC7, 0xCC8},
    {0xCCA, 0xCCB}, {0xCD5, 0xCD6}, {0xCF3, 0xCF3}, {0xD02, 0xD03},
    {0xD3E, 0xD40}, {0xD46, 0xD48}, {0xD4A, 0xD4C}, {0xD57, 0xD57},
    {0xD82, 0xD83}, {0xDCF, 0xDD1}, {0xDD8, 0xDDF}, {0xDF2, 0xDF3},
    {0xF3E, 0xF3F}, {0xF7F, 0xF7F}, {0x102B, 0x102C}, {0x1031, 0x1031},
    {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064},
    {0x1067, 0x106D}, {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F},
    {0x109A, 0x109C}, {0x1680, 0x1680}, {0x1715, 0x1715}, {0x1734, 0x1734},
    {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x180E, 0x180E},
    {0x1923, 0x1926}, {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938},
    {0x1A19, 0x1A1A}, {0x1A55, 0x1A55}, {0x1A57, 0x1A57}, {0x1A61, 0x1A61},
    {0x1A63, 0x1A64}, {0x1A6D, 0x1A72}, {0x1B04, 0x1B04}, {0x1B35, 0x1B35},
    {0x1B3B, 0x1B3B}, {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82},
    {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA}, {0x1BE7, 0x1BE7},
    {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE}, {0x1BF2, 0x1BF3}, {0x1C24, 0x1C2B},
    {0x1C34, 0x1C35}, {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x2000, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F}, {0x3000, 0x3000},
    {0x302E, 0x302F}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881},
    {0xA8B4, 0xA8C3}, {0xA952, 0xA953}, {0xA983, 0xA983}, {0xA9B4, 0xA9B5},
    {0xA9BA, 0xA9BB}, {0xA9BE, 0xA9C0}, {0xAA2F, 0xAA30}, {0xAA33, 0xAA34},
    {0xAA4D, 0xAA4D}, {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB, 0xAAEB},
    {0xAAEE, 0xAAEF}, {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4}, {0xABE6, 0xABE7},
    {0xABE9, 0xABEA}, {0xABEC, 0xABEC}, {0xD800, 0xF8FF}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB}, {0x11000, 0x11000}, {0x11002, 0x11002}, {0x11082, 0x11082},
    {0x110B0, 0x110B2}, {0x110B7, 0x110B8}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x1112C, 0x1112C}, {0x11145, 0x11146}, {0x11182, 0x11182}, {0x111B3, 0x111B5},
    {0x111BF, 0x111C0}, {0x111CE, 0x111CE}, {0x1122C, 0x1122E}, {0x11232, 0x11233},
    {0x11235, 0x11235}, {0x112E0, 0x112E2}, {0x11302, 0x11303}, {0x1133E, 0x1133F},
    {0x11341, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134D}, {0x11357, 0x11357},
    {0x11362, 0x11363}, {0x11435, 0x11437}, {0x11440, 0x11441}, {0x11445, 0x11445},
    {0x114B0, 0x114B2}, {0x114B9, 0x114B9}, {0x114BB, 0x114BE}, {0x114C1, 0x114C1},
    {0x115AF, 0x115B1}, {0x115B8, 0x115BB}, {0x115BE, 0x115BE}, {0x11630, 0x11632},
    {0x1163B, 0x1163C}, {0x1163E, 0x1163E}, {0x116AC, 0x116AC}, {0x116AE, 0x116AF},
    {0x116B6, 0x116B6}, {0x11720, 0x11721}, {0x11726, 0x11726}, {0x1182C, 0x1182E},
    {0x11838, 0x11838}, {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193D, 0x1193D},
    {0x11940, 0x11940}, {0x11942, 0x11942}, {0x119D1, 0x119D3}, {0x119DC, 0x119DF},
    {0x119E4, 0x119E4}, {0x11A39, 0x11A39}, {0x11A57, 0x11A58}, {0x11A97, 0x11A97},
    {0x11C2F, 0x11C2F}, {0x11C3E, 0x11C3E}, {0x11CA9, 0x11CA9}, {0x11CB1, 0x11CB1},
    {0x11CB4, 0x11CB4}, {0x11D8A, 0x11D8E}, {0x11D93, 0x11D94}, {0x11D96, 0x11D96},
    {0x11EF5, 0x11EF6}, {0x11F03, 0x11F03}, {0x11F34, 0x11F35}, {0x11F3E, 0x11F3F},
    {0x11F41, 0x11F41}, {0x13430, 0x1343F}, {0x16F51, 0x16F87}, {0x16FF0, 0x16FF1},
    {0x1BCA0, 0x1BCA3}, {0x1D165, 0x1D166}, {0x1D16D, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
};

} // namespace

// The hint matters only for objects; a primitive is copied as it is. A null object gives 1
// quietly, while any other kind, such as an array, is reported as an error first.
int F_JS_ToPrimitive(RValue* result, const RValue* value, int32_t hint)
{
    const uint32_t k = RValue_Kind(value);
    if (IsPrimitiveKind(k)) {
        RValue_Assign(result, value);
        return 0;
    }
    if (k == RV_OBJECT) return value->obj ? JS_DefaultValue(value->obj, result, hint) : 1;
    Runtime_ReportError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(k));
    return 1;
}

// The result must hold an initialised value on entry, since it is released or assigned over.
int JS_DefaultValue(VVObjectBase* object, RValue* result, int32_t hint)
{
    if (!object) return 1;
    bool stringOrder = hint == JS_HINT_STRING;
    // For a class name starting with "Date", every hint except 0, 7 and 10 selects the string
    // order too.
    if (!stringOrder && BeginsWith(object->ClassName(), "Date") && hint != 0 && hint != 7 && hint != 10)
        stringOrder = true;
    if (stringOrder) {
        // toString is asked before valueOf. Only status 1 moves on to the next name; a stored
        // value or status 2 ends the search at once.
        for (const char* name : {"toString", "valueOf"}) {
            const int r = TryCandidate(object, result, name);
            if (r != 1) return r;
        }
        return 1;
    }
    // In this order only valueOf is asked. If it gives no primitive the result becomes NaN with
    // status 0, so unlike the string order it does not end in status 1.
    const int r = TryCandidate(object, result, "valueOf");
    if (r != 1) return r;
    RValue_FreeIfRef(result);
    RValue_InitReal(result, NAN);
    return 0;
}

int JS_ToString(RValue* result, const RValue* value)
{
    const uint32_t k = RValue_Kind(value);
    double d = 0;
    switch (k) {
    case RV_NUMBER:
        d = value->val;
        break;
    case RV_INT32:
    case RV_REF:
        d = value->v32;
        break;
    case RV_INT64:
        // Formatted through a double, which holds integers exactly up to 2^53 in magnitude.
        d = static_cast<double>(value->v64);
        break;
    case RV_STRING:
        RValue_Assign(result, value);
        return 0;
    case RV_UNDEFINED:
        RValue_SetString(result, "undefined");
        return 0;
    case RV_NULL:
        RValue_SetString(result, "null");
        return 0;
    case RV_BOOL:
        RValue_SetString(result, value->val != 0 ? "true" : "false");
        return 0;
    case RV_OBJECT: {
        // A status of 0 means a primitive was stored, so the call below cannot come back to this
        // case and the recursion is one level deep. On 1 or 2 the result is left untouched.
        OwnedValue primitive;
        const int r = F_JS_ToPrimitive(&primitive.v, value, JS_HINT_STRING);
        if (r != 0) return r;
        return JS_ToString(result, &primitive.v);
    }
    default:
        // Arrays and other kinds without a case end here, with status 0, so the caller gets a
        // usable string and no error.
        RValue_SetString(result, "[[unknown]]");
        return 0;
    }
    char text[256];
    NumberText(d, text, sizeof text);
    RValue_SetString(result, text);
    return 0;
}

bool JS_IsWhiteSpace(uint32_t c)
{
    if (c == 32 || (c >= 9 && c <= 13) || c == 160 || c == 8232) return true;
    // The table starts above 160, so lower code points are settled without a search.
    if (c <= 160) return false;
    const CodeRange* end = kWhiteSpaceRanges + sizeof kWhiteSpaceRanges / sizeof kWhiteSpaceRanges[0];
    // Finds the first range starting after c; only the one before it can hold c. 0x2003 lands on
    // 0x2000 to 0x200F and matches, while 0x2010 lands on the same range and fails its upper end.
    const CodeRange* r = std::upper_bound(kWhiteSpaceRanges, end, c, [](uint32_t v, const CodeRange& x) { return v < x.first; });
    // If c lies before the first range, as 161 does, there is no range before r, and the first
    // test prevents a read in front of the table.
    return r != kWhiteSpaceRanges && c <= (r - 1)->last;
}

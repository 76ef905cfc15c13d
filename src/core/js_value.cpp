// The script object layer's value tests used by the value and call code: the
// number conversion of values that are not numbers and the callable test.
#include "core/js_value.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/conversion.h"
#include "core/error.h"
#include "core/instance_service.h"
#include "core/method.h"
#include "core/object.h"
#include "core/utf8.h"
#include "core/value.h"
#include "core/value_text.h"

namespace {

void SetNumber(RValue* out, double d)
{
    out->flags = 0;
    RValue_InitReal(out, d);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A text's number: white space trimmed at both ends, then a hexadecimal
// number after "0x", an infinity, or a decimal number read whole.
void TextToNumber(RValue* out, const char* text, bool asInt64)
{
    const char* p = text;
    for (const char* next = p; *p && JS_IsWhiteSpace(UTF8_DecodeChar(next));) p = next;
    // The end of the last character that is not white space.
    const char* end = p;
    for (const char* q = p; *q;)
        if (!JS_IsWhiteSpace(UTF8_DecodeChar(q))) end = q;
    const std::string body(p, static_cast<size_t>(end - p));
    if (body.empty()) return SetNumber(out, 0.0);
    if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        uint64_t v = 0;
        size_t i = 2;
        if (i >= body.size() || !IsHexDigit(body[i])) return SetNumber(out, NAN);
        for (; i < body.size() && IsHexDigit(body[i]); ++i) {
            const char c = body[i];
            v = (v << 4) | static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (i != body.size()) return SetNumber(out, NAN);
        const auto value = static_cast<int64_t>(v);
        if (asInt64 || value > INT32_MAX || value < INT32_MIN) {
            out->flags = 0;
            RValue_InitInt64(out, value);
            return;
        }
        return SetNumber(out, static_cast<double>(value));
    }
    if (body == "Infinity" || body == "+Infinity") return SetNumber(out, INFINITY);
    if (body == "-Infinity") return SetNumber(out, -INFINITY);
    const char first = body[0];
    if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9'))) return SetNumber(out, NAN);
    char* stop = nullptr;
    if (asInt64) {
        // Asked for 64 bits, a whole decimal integer beyond a double's exact range keeps them.
        errno = 0;
        const long long whole = std::strtoll(body.c_str(), &stop, 10);
        if (stop && *stop == '\0' && errno == 0 && (whole > (int64_t(1) << 53) || whole < -(int64_t(1) << 53))) {
            out->flags = 0;
            RValue_InitInt64(out, whole);
            return;
        }
    }
    const double d = std::strtod(body.c_str(), &stop);
    SetNumber(out, stop && *stop == '\0' && stop != body.c_str() ? d : NAN);
}

} // namespace

int JS_ToNumber(RValue* out, const RValue* in, bool asInt64)
{
    RValue_FreeIfRef(out);
    switch (RValue_Kind(in)) {
    case RV_NUMBER:
    case RV_BOOL:
        SetNumber(out, in->val);
        return 0;
    case RV_INT32:
    case RV_REF:
        SetNumber(out, static_cast<int32_t>(in->v64 & 0xFFFFFFFF));
        return 0;
    case RV_INT64:
        SetNumber(out, static_cast<double>(in->v64));
        return 0;
    case RV_NULL:
    case RV_UNDEFINED:
        SetNumber(out, 0.0);
        return 0;
    case RV_STRING:
        TextToNumber(out, RValue_GetText(in), asInt64);
        return 0;
    case RV_OBJECT: {
        if (!in->obj) break;
        if (VVObjectBase_Kind(in->obj) == OBJKIND_INSTANCE) {
            // An instance converts as its id.
            out->flags = 0;
            RValue_InitInt32(out, InstanceService_Get().idOf(reinterpret_cast<const CInstance*>(in->obj)));
            return 0;
        }
        RValue primitive;
        primitive.flags = 0;
        RValue_InitUndefined(&primitive);
        const int status = F_JS_ToPrimitive(&primitive, in, JS_HINT_NUMBER);
        // A primitive converts in turn; it is never another object.
        const int answer = status == 0 && RValue_Kind(&primitive) != RV_OBJECT ? JS_ToNumber(out, &primitive, asInt64)
                                                                                : status == 0 ? 1 : status;
        RValue_FreeIfRef(&primitive);
        if (answer != 0 && RValue_Kind(out) != RV_NUMBER) SetNumber(out, NAN);
        return answer;
    }
    default:
        break;
    }
    SetNumber(out, NAN);
    return 1;
}

bool JS_IsCallable(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER:
    case RV_STRING:
    case RV_UNDEFINED:
    case RV_INT32:
    case RV_INT64:
    case RV_NULL:
    case RV_BOOL:
    case RV_REF:
    case RV_UNSET:
        return false;
    case RV_OBJECT:
        return Method_IsCallable(v);
    default:
        Runtime_ReportError("unhandled type for JS_IsCallable %d", static_cast<int>(RValue_Kind(v)));
        return false;
    }
}

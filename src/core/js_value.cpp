// The script object layer's value tests used by the value and call code: the
// number conversion of values that are not numbers and the callable test.
#include "core/js_value.h"

#include <cmath>

#include "core/error.h"
#include "core/method.h"
#include "core/value.h"
#include "core/value_text.h"

void JS_ToNumber(RValue* out, const RValue* in)
{
    RValue_FreeIfRef(out);
    if (RValue_Kind(in) == RV_STRING) {
        // Integers beyond the exact range of a double stay 64-bit.
        int64_t i;
        const char* text = RValue_GetText(in);
        if (Text_ParseInt64(text, &i) && (i > (int64_t(1) << 53) || i < -(int64_t(1) << 53))) {
            RValue_InitInt64(out, i);
            return;
        }
        double d;
        RValue_InitReal(out, Text_ParseReal(text, &d) ? d : NAN);
        return;
    }
    RValue_InitReal(out, NAN);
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

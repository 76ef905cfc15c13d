// Builtins of the graphics layer called as compiled code calls them, with
// what they answered: the error they raised, the result kept as a value, and
// its number, text or array's numbers.
#pragma once

#include <string>
#include <vector>

#include "builtins/call_by_name.h"

namespace gfx_test {

struct BuiltinResult {
    std::string error;
    callbyname::Value value;
    std::vector<double> items; // the array's numbers
    bool isArray = false;
    uint32_t kind = RV_UNDEFINED;
    double number = 0;
    std::string text;
};

inline BuiltinResult CallBuiltin(const char* name, std::vector<callbyname::Value> args)
{
    BuiltinResult r;
    RValue out{};
    RValue_InitUndefined(&out);
    bool raised = false;
    callbyname::CallInto(name, args, out, &raised, &r.error);
    r.kind = RValue_Kind(&out);
    if (r.kind == RV_ARRAY) {
        r.isArray = true;
        for (int32_t i = 0; i < out.arr->Length(); ++i) r.items.push_back(out.arr->ItemAt(i)->val);
    } else if (r.kind == RV_NUMBER) {
        r.number = out.val;
    } else if (r.kind == RV_STRING) {
        r.text = RValue_GetText(&out);
    }
    RValue_Assign(r.value.get(), &out);
    RValue_FreeIfRef(&out);
    return r;
}

} // namespace gfx_test

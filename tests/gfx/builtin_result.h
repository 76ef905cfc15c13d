// What a builtin call left, for the graphics layer's builtin tests: the
// error text it raised, or its result (kept as a value, with its number or
// the numbers of an array).
#pragma once

#include <string>
#include <vector>

#include "builtins/call_by_name.h"

namespace gfx_test {

struct BuiltinResult {
    std::string error;
    callbyname::Value value;
    uint32_t kind = RV_UNDEFINED;
    double num = 0;
    std::vector<double> items;
};

inline BuiltinResult CallBuiltin(const char* name, std::vector<callbyname::Value> args)
{
    BuiltinResult g;
    RValue out{};
    RValue_InitUndefined(&out);
    bool raised = false;
    callbyname::CallInto(name, args, out, &raised, &g.error);
    g.kind = RValue_Kind(&out);
    if (g.kind == RV_NUMBER) g.num = out.val;
    if (g.kind == RV_ARRAY)
        for (int32_t i = 0; i < out.arr->Length(); ++i) g.items.push_back(out.arr->ItemAt(i)->val);
    RValue_Assign(g.value.get(), &out);
    RValue_FreeIfRef(&out);
    return g;
}

} // namespace gfx_test

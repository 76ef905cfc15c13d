// Plain script values for tests that call builtins by name. A text value owns
// its string: the callee or the test frees it like any other value.
#pragma once

#include "core/value.h"

namespace testsupport {

inline RValue Num(double d)
{
    RValue v{};
    RValue_InitReal(&v, d);
    return v;
}

inline RValue Text(const char* text)
{
    RValue v{};
    RValue_InitString(&v, text);
    return v;
}

inline RValue Undef()
{
    RValue v{};
    RValue_InitUndefined(&v);
    return v;
}

} // namespace testsupport

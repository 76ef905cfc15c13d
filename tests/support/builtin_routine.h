// The routine registered under a builtin's name, for tests that wrap or call
// builtins directly; null when no builtin has the name.
#pragma once

#include "core/builtin.h"

namespace testsupport {

inline BuiltinRoutine BuiltinRoutineOf(const char* name)
{
    int id = -1;
    const char* found = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    if (Code_FunctionIdByName(name, &id) && id >= 0) Code_Function_GetEntry(id, &found, &routine, &argc);
    return routine;
}

} // namespace testsupport

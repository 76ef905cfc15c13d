// The routine registered under a builtin's name, for tests that wrap or call
// builtins directly; null when no builtin has the name. And an area's rows
// registered once for tests that run without the start-up's families.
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

// Runs the registration (an area's rows of a family) unless a builtin with
// the name is already registered.
inline void RegisterOnce(const char* name, void (*registration)())
{
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) registration();
}

} // namespace testsupport

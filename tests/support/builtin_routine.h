// The routine registered under a builtin's name, for tests that wrap or call
// builtins directly; null when no builtin has the name. A builtin called by
// its name. And an area's rows registered once for tests that run without
// the start-up's families.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"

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

// Calls the builtin named `name` with no instance, then frees the arguments.
// The message of a script error it throws goes to *error (emptied first); a
// name no builtin has fails the test and answers undefined.
inline RValue CallBuiltinByName(const char* name, std::vector<RValue> args, std::string* error)
{
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    error->clear();
    std::vector<RValue*> pointers;
    for (RValue& v : args) pointers.push_back(&v);
    try {
        VM_CallBuiltin(nullptr, nullptr, result, static_cast<int>(args.size()), id, pointers.data());
    } catch (const VVHVLException& e) {
        *error = e.Message();
    }
    for (RValue& v : args) RValue_FreeIfRef(&v);
    return result;
}

// Runs the registration (an area's rows of a family) unless a builtin with
// the name is already registered.
inline void RegisterOnce(const char* name, void (*registration)())
{
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) registration();
}

} // namespace testsupport

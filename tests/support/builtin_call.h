// Calls a builtin by its registered name as the interpreter does, for tests
// that check builtins' answers and the script errors they raise.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/error.h"
#include "core/exception.h"
#include "core/value.h"

namespace testsupport {

// The builtin's answer; the arguments are freed. `error` receives the message
// of the script error it raised ("" for none); without it, an error fails the test.
inline RValue CallBuiltin(const char* name, std::vector<RValue> args, std::string* error = nullptr)
{
    int id = -1;
    EXPECT_TRUE(Code_FunctionIdByName(name, &id)) << name;
    std::vector<RValue*> pointers;
    for (RValue& v : args)
        pointers.push_back(&v);
    RValue result{};
    RValue_InitUndefined(&result);
    std::string message;
    try {
        VM_CallBuiltin(nullptr, nullptr, result, static_cast<int>(args.size()), id, pointers.data());
    } catch (const VVHVLException& e) {
        message = e.Message();
    }
    if (error) *error = message;
    else EXPECT_EQ(message, "") << name;
    for (RValue& v : args)
        RValue_FreeIfRef(&v);
    return result;
}

} // namespace testsupport

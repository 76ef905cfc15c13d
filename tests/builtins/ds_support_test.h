// Shared helpers of the data-structure tests: calls by name with full result
// values, structure references, and capture of the console lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/ds_registry.h"
#include "call_by_name.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/console.h"
#include "platform/main_thread.h"

namespace dstest {

using callbyname::Bool;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;
using callbyname::Value;

inline void Register()
{
    static const bool done = [] {
        callbyname::RegisterOnce();
        Function_Data_Structures_Init();
        return true;
    }();
    (void)done;
}

inline Value I32(int32_t i)
{
    Value v;
    RValue_InitInt32(v.get(), i);
    return v;
}

// Calls the builtin; the result value, and the error text it raised (if any).
inline Value Ds(const char* name, std::vector<Value> args, std::string* error = nullptr)
{
    Register();
    Value result;
    bool raised = false;
    std::string message;
    callbyname::CallInto(name, args, *result.get(), &raised, &message);
    if (raised && error)
        *error = message;
    else if (raised)
        ADD_FAILURE() << name << " raised: " << message;
    return result;
}

inline double N(const Value& v) { return RValue_Kind(v.get()) == RV_NUMBER || RValue_Kind(v.get()) == RV_BOOL ? v.get()->val : -12345.0; }
inline uint32_t K(const Value& v) { return v.get()->kind; }
inline std::string T(const Value& v) { return RValue_GetText(v.get()); }

// Collects every console line written while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        s_text.clear();
        m_saved = g_ConsoleSettings.outputCallback;
        g_ConsoleSettings.outputCallback = [](const char* text) { s_text += text; };
    }
    ~ConsoleCapture() { g_ConsoleSettings.outputCallback = m_saved; }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    const std::string& Text() const { return s_text; }

private:
    static inline std::string s_text;
    void (*m_saved)(const char*);
};

// Every test starts with empty tables.
class DsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        Register();
        DS_FreeAll();
        DS_SetPrecision(1e-08);
    }
    void TearDown() override { DS_FreeAll(); }
};

} // namespace dstest

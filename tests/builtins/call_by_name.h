// Calls builtins the way compiled code does: resolve the name through the
// registry, then VM_CallBuiltin with pointers to the argument values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/array_builtins.h"
#include "builtins/hash.h"
#include "builtins/math.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/memory.h"
#include "core/value.h"
#include "platform/main_thread.h"

namespace callbyname {

// A script value owned by the test; a string holds its reference until freed.
class Value {
public:
    static Value Num(double d) { Value v; RValue_InitReal(&v.m_v, d); return v; }
    static Value I64(int64_t i) { Value v; RValue_InitInt64(&v.m_v, i); return v; }
    static Value Str(const char* s) { Value v; RValue_InitString(&v.m_v, s); return v; }
    static Value Undef() { return Value(); }

    Value() { m_v.flags = 0; RValue_InitUndefined(&m_v); }
    Value(const Value& o) { RValue_CopyConstruct(&m_v, &o.m_v); }
    Value& operator=(const Value& o) { RValue_Assign(&m_v, &o.m_v); return *this; }
    ~Value() { RValue_FreeIfRef(&m_v); }

    RValue* get() { return &m_v; }
    const RValue* get() const { return &m_v; }

private:
    RValue m_v;
};

inline Value Num(double d) { return Value::Num(d); }
inline Value I64(int64_t i) { return Value::I64(i); }
inline Value Str(const char* s) { return Value::Str(s); }

inline Value Bool(bool b)
{
    Value v;
    RValue_InitBool(v.get(), b);
    return v;
}

inline Value Ref(uint32_t tag, int32_t index)
{
    Value v;
    RValue_InitRefTag(v.get(), tag, index);
    return v;
}

// A new script array holding copies of the items.
inline Value Arr(std::vector<Value> items)
{
    Value v;
    ArrayBuiltins_NewResult(*v.get());
    for (size_t i = 0; i < items.size(); ++i)
        Array_SetElementInPlace(v.get(), items[i].get(), nullptr, static_cast<int32_t>(i));
    return v;
}

// A table row: a builtin, its arguments and the number it should answer.
struct NumberRow {
    const char* name;
    std::vector<Value> args;
    double want;
};

// Arrays and methods are collected objects: they live on the main thread,
// with the collector set up and no array index error pending.
class CollectedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        g_ArrayIndexError = {};
    }
    void TearDown() override { GC_CollectAll(); }
};

// What a call left: the error text it raised, or its result.
struct Outcome {
    std::string error; // empty: no error
    bool raised = false;
    uint32_t kind = RV_UNDEFINED;
    double num = 0;
    int64_t i64 = 0;
    std::string text;
};

inline void RegisterOnce()
{
    static const bool done = [] {
        Function_Math_Init();
        Function_Hash_Init();
        return true;
    }();
    (void)done;
}

// Calls the builtin named name into result with pointers to args; an error it
// raises sets *raised and *error. Answers false (a test failure) for an unknown name.
inline bool CallInto(const char* name, std::vector<Value>& args, RValue& result, bool* raised, std::string* error,
                     CInstance* self = nullptr, CInstance* other = nullptr)
{
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) {
        ADD_FAILURE() << "no builtin named " << name;
        return false;
    }
    std::vector<RValue*> ptrs;
    for (Value& v : args)
        ptrs.push_back(v.get());
    try {
        VM_CallBuiltin(self, other, result, static_cast<int>(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        *raised = true;
        *error = e.Message();
    }
    return true;
}

inline Outcome Call(const char* name, std::vector<Value> args)
{
    RegisterOnce();
    Outcome out;
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    if (!CallInto(name, args, result, &out.raised, &out.error))
        return out;
    out.kind = RValue_Kind(&result);
    if (out.kind == RV_NUMBER)
        out.num = result.val;
    else if (out.kind == RV_INT64)
        out.i64 = result.v64;
    else if (out.kind == RV_STRING)
        out.text = RValue_GetText(&result);
    RValue_FreeIfRef(&result);
    return out;
}

// While it lives, the memory manager believes the system can give only 32 MiB
// more, so any large request is one that cannot be met.
class ScarceMemory {
public:
    ScarceMemory() { MemoryManager::SetAvailableSource([]() -> uint64_t { return uint64_t(32) << 20; }); }
    ~ScarceMemory() { MemoryManager::SetAvailableSource(nullptr); }
    ScarceMemory(const ScarceMemory&) = delete;
    ScarceMemory& operator=(const ScarceMemory&) = delete;
};

// Same number, including the sign of zero; NaN matches NaN.
inline ::testing::AssertionResult SameNumber(const Outcome& got, double want)
{
    if (got.raised)
        return ::testing::AssertionFailure() << "raised: " << got.error;
    if (got.kind != RV_NUMBER)
        return ::testing::AssertionFailure() << "kind " << got.kind << ", want a number";
    const bool same = std::isnan(want) ? std::isnan(got.num)
                                       : got.num == want && std::signbit(got.num) == std::signbit(want);
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.num << (std::signbit(got.num) ? " (neg)" : "")
                                         << ", want " << want;
}

} // namespace callbyname

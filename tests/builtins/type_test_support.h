// Shared by the type and variable builtin tests: calls by name that keep the
// result value, value builders, and a small compiled program (scripts, a
// constructor with a parent) loaded through the script table.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "builtins/array_builtins.h"
#include "builtins/misc_builtins.h"
#include "builtins/variable_builtins.h"
#include "call_by_name.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/object.h"
#include "core/value.h"

namespace typetest {

using callbyname::Arr;
using callbyname::Bool;
using callbyname::Num;
using callbyname::Ref;
using callbyname::Str;
using callbyname::Value;

inline void RegisterAll()
{
    callbyname::RegisterOnce();
    static const bool done = [] {
        Function_Misc_Register();
        return true;
    }();
    (void)done;
}

// What a call left: the result value, or the text of the error it raised.
struct Got {
    Value value;
    std::string error;
    uint32_t Kind() const { return RValue_Kind(value.get()); }
    double Num() const { return value.get()->val; }
    std::string Text() const { return RValue_GetText(value.get()); }
    VVObjectBase* Obj() const { return value.get()->obj; }
};

inline Got Invoke(const char* name, std::vector<Value> args, CInstance* self = nullptr, CInstance* other = nullptr)
{
    RegisterAll();
    Got got;
    bool raised = false;
    callbyname::CallInto(name, args, *got.value.get(), &raised, &got.error, self, other);
    return got;
}

// A test-owned copy of a runtime value (takes its own reference).
inline Value Copy(const RValue& r)
{
    Value v;
    RValue_Assign(v.get(), &r);
    return v;
}
inline Value Obj(VVObjectBase* o)
{
    Value v;
    RValue_InitObject(v.get(), o);
    return v;
}
inline VVObjectBase* NewStruct()
{
    RValue v{};
    RValue_NewStruct(&v);
    InitStructObject(v.obj);
    return v.obj;
}

// Numbers %g, strings quoted, bools, undefined, arrays in brackets; others by kind name.
inline std::string Show(const RValue* v)
{
    switch (RValue_Kind(v)) {
    case RV_NUMBER: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v->val);
        return buf;
    }
    case RV_BOOL:
        return v->val != 0 ? "true" : "false";
    case RV_STRING:
        return "\"" + std::string(RValue_GetText(v)) + "\"";
    case RV_UNDEFINED:
        return "undefined";
    case RV_UNSET:
        return "unset";
    case RV_ARRAY: {
        std::string s = "[";
        for (int32_t i = 0; v->arr && i < v->arr->length; ++i)
            s += (i ? ", " : "") + Show(v->arr->items + i);
        return s + "]";
    }
    default:
        return RValue_KindName(v);
    }
}

// Keeps a value alive across collections as a member of the global struct.
inline void Keep(const char* name, const Value& v) { GC_GlobalObject()->AddRValue(name, v.get()); }
inline void Drop(const char* name)
{
    RValue u{};
    u.kind = RV_UNDEFINED;
    GC_GlobalObject()->AddRValue(name, &u);
}

// ---- the compiled program ---------------------------------------------------------------------------
// get_x(): self.x.  Vec(x) constructor: self.x = x.  Vec3(x, z) : Vec(x)
// constructor: self.z = z.  digits(...): the arguments as decimal digits in
// order (digits(3, 2) is 32).

// Sets up the collector and loads the program; answers whether every step worked.
bool Program_Load();
void Program_Unload();
// The script id (100000 + table index) of a compiled name.
int32_t Program_Id(const char* compiledName);

// Every test runs with the program loaded and the collector checking stores.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Program_Load());
        GC_SetCheckMode(true);
    }
    void TearDown() override
    {
        Program_Unload();
        EXPECT_EQ(GC_CheckFaults(), 0);
        GC_SetCheckMode(false);
    }
};

} // namespace typetest

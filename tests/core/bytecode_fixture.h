// The byte-code tests' fixture: a unit run on the core's compiled test
// program, values shown as "kind payload" and errors as their messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/builtin_variable.h"
#include "core/bytecode.h"
#include "core/code_unit.h"
#include "core/compiled.h"
#include "core/interpreter.h"
#include "core/object.h"
#include "core/script_frame.h"
#include "core/script_table.h"
#include "core/variable.h"
#include "support.h"
#include "support/bytecode_asm.h"
#include "support/pause_catch.h"

namespace bctest {

using namespace coretest;


// "kind payload" of a value, or "error: message" for what a call threw.
inline std::string Show(const RValue& v)
{
    char buf[160];
    switch (RValue_Kind(&v)) {
    case RV_NUMBER: std::snprintf(buf, sizeof buf, "number %.17g", v.val); break;
    case RV_INT32: std::snprintf(buf, sizeof buf, "int32 %d", v.v32); break;
    case RV_INT64: std::snprintf(buf, sizeof buf, "int64 %lld", static_cast<long long>(v.v64)); break;
    case RV_BOOL: std::snprintf(buf, sizeof buf, "bool %g", v.val); break;
    case RV_STRING: std::snprintf(buf, sizeof buf, "string %s", RValue_GetText(&v)); break;
    case RV_UNDEFINED: return "undefined";
    default: std::snprintf(buf, sizeof buf, "kind %u", RValue_Kind(&v)); break;
    }
    return buf;
}

template <typename F>
std::string Outcome(F&& f)
{
    try {
        hvl::Value r = f();
        return Show(r);
    } catch (const VVHVLException& e) {
        return std::string("error: ") + e.Message();
    }
}

// Runs a unit with arguments; its result.
inline hvl::Value Exec(CCode* unit, std::vector<hvl::Value> args = {}, CInstance* self = nullptr)
{
    hvl::Value r;
    VM_ExecCode(unit, self, self, &r, static_cast<int32_t>(args.size()), args.data());
    return r;
}

inline hvl::Value I32(int32_t i)
{
    hvl::Value v;
    RValue_InitInt32(&v, i);
    return v;
}
inline hvl::Value I64(int64_t i)
{
    hvl::Value v;
    RValue_InitInt64(&v, i);
    return v;
}

// Builtins of these tests.
inline void F_BcAdd(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_InitReal(&result, argc == 2 ? RValue_AsReal(&args[0]) + RValue_AsReal(&args[1]) : -1);
}
inline void F_BcThrow(RValue&, CInstance*, CInstance*, int, RValue*) { Runtime_ReportError("bc_throw called"); }
inline int32_t BuiltinId(const char* name, BuiltinRoutine routine, int argc)
{
    int id;
    if (!Code_FunctionIdByName(name, &id)) {
        Code_Function_Add(name, routine, argc);
        Code_FunctionIdByName(name, &id);
    }
    return id;
}

class BytecodeTest : public CompiledProgramTest {
protected:
    void SetUp() override
    {
        StartInlineRuntime();
        if (Variable_BuiltIn_Find("argument_count") < 0) Variable_BuiltIn_Begin();
        CompiledProgramTest::SetUp();
        addId = BuiltinId("bc_add", F_BcAdd, 2);
        throwId = BuiltinId("bc_throw", F_BcThrow, 0);
    }
    void TearDown() override
    {
        Breakpoint_ClearTable();
        VM_SetStep(VMStep::None);
        test_support::CatchPauses(nullptr, nullptr);
        EXPECT_EQ(*g_ppScriptStackHead, nullptr);
        CompiledProgramTest::TearDown();
        StopInlineRuntime();
    }
    int32_t addId = -1, throwId = -1;
};

// The script index of a fixture script by its script name.
inline int32_t ScriptIndex(const char* name) { return Script_FindIndex((std::string("hvl_Script_") + name).c_str()); }
inline int32_t ScriptId(const char* name) { return FUNCTION_ID_SCRIPT_BASE + ScriptIndex(name); }

// A script record whose code is a bytecode unit for the test's duration.
class ScriptAsBytecode {
public:
    ScriptAsBytecode(const char* name, std::unique_ptr<CCode> unit)
        : m_script(Script_GetByIndex(ScriptIndex(name))), m_unit(std::move(unit))
    {
        if (!m_script) throw std::runtime_error(std::string("no fixture script ") + name);
        m_compiled = m_script->compiled;
        m_script->compiled = nullptr;
        m_script->code = m_unit.get();
    }
    ~ScriptAsBytecode()
    {
        m_script->code = nullptr;
        m_script->compiled = m_compiled;
    }
    int32_t Id() const { return FUNCTION_ID_SCRIPT_BASE + Script_FindIndex(m_script->name); }
    CCode* Unit() const { return m_unit.get(); }

private:
    CScript* m_script;
    std::unique_ptr<CCode> m_unit;
    const ScriptTableEntry* m_compiled = nullptr;
};

// What a unit gives: its result, a runtime error's message or a thrown value.
inline std::string Thrown(CCode* unit, CInstance* self = nullptr)
{
    try {
        hvl::Value r;
        VM_ExecCode(unit, self, self, &r, 0, nullptr);
        return Show(r);
    } catch (const VVHVLException& e) {
        if (e.IsReport()) return std::string("error: ") + e.Message();
        // A report's struct thrown again by a script.
        const RValue& v = e.Value();
        const char* cls = RValue_Kind(&v) == RV_OBJECT && v.obj ? v.obj->ClassName() : nullptr;
        if (cls && std::string(cls) == "VVHVLException")
            return std::string("error: ") + RValue_GetText(v.obj->FindMemberByName("message"));
        return "thrown " + Show(v);
    }
}

} // namespace bctest

// Shared set-up of the core tests: error capture, plain value builders, and
// the fixture that loads the compiled test program around every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "compiled_fixture.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/run_flags.h"
#include "world/instance.h"
#include "world/sprites.h"
#include "core/object.h"
#include "core/value.h"
#include "platform/main_thread.h"

namespace coretest {

// The message of the error f reports, or none when it reports none.
template <typename F>
std::string MessageOf(F&& f, const char* none)
{
    try {
        f();
    } catch (const VVHVLException& e) {
        return e.Message();
    }
    return none;
}

// The message of the error a call reports, or "<none>".
template <typename F>
std::string ErrorOf(F f)
{
    return MessageOf(f, "<none>");
}

// "name: message" of the Error object a call throws, "" when it throws none.
template <typename F>
std::string ThrownErrorOf(F&& f)
{
    try {
        f();
    } catch (const VVHVLException& e) {
        const RValue& v = e.Value();
        if (RValue_Kind(&v) != RV_OBJECT || !v.obj) return "<not an object>";
        RValue* name = v.obj->FindMemberByName("name");
        RValue* message = v.obj->FindMemberByName("message");
        return std::string(name ? RValue_GetText(name) : "?") + ": " + (message ? RValue_GetText(message) : "?");
    }
    return "";
}

// The message of the error a call reports, "" when it reports none.
template <typename F>
std::string ReportOf(F&& f)
{
    return MessageOf(f, "");
}

inline RValue Num(double d)
{
    RValue v{};
    RValue_InitReal(&v, d);
    return v;
}

// A value of the raw kind word with a 64-bit payload.
inline RValue Kind(uint32_t kind, int64_t payload = 0)
{
    RValue v{};
    v.kind = kind;
    v.v64 = payload;
    return v;
}

// What a test of instances and the runtime's own objects starts from: this
// thread is the main thread, the collector works inline, dialogs never open.
inline void StartInlineRuntime()
{
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
    g_CommandLineHeadless = true;
}
// Undoes it: error flags cleared, dialogs allowed again, garbage collected.
inline void StopInlineRuntime()
{
    g_bSuppressErrors = g_bErrorPending = g_bErrorOccurred = false;
    g_CommandLineHeadless = false;
    GC_CollectAll();
}

// Collector tests: the collector works inline from an empty young heap and
// checks after every young collection that nothing reachable was freed.
inline void StartCheckedCollector()
{
    Thread_MarkMainThread();
    GC_Init();
    GC_SetMultithreaded(false);
    GC_CollectAll();
    GC_SetCheckMode(true);
}
// Ends it: a last full collection must find no fault.
inline void StopCheckedCollector()
{
    GC_CollectAll();
    EXPECT_EQ(GC_CheckFaults(), 0);
    GC_SetCheckMode(false);
}

// Tests of instances: the inline runtime around each test, every instance and
// stand-in sprite gone after it.
class InstanceFixture : public ::testing::Test {
protected:
    void SetUp() override { StartInlineRuntime(); }
    void TearDown() override
    {
        Instance_Reset();
        Sprite_FreeAll();
        StopInlineRuntime();
    }
};

// Loads the compiled program before every test; unloads it and collects after.
class CompiledProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Fixture_Load()); }
    void TearDown() override
    {
        // Every scope that pushed a root popped it, also when a throw left it.
        EXPECT_EQ(GC_RootDepth(), 0) << "a root-stack entry outlived the test";
        Fixture_Unload();
        GC_CollectAll();
    }
};

} // namespace coretest

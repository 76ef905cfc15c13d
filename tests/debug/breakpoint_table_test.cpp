// The breakpoint table as the debugger fills it: a place set twice keeps its
// first condition, a table of 255 takes no more, removal frees only its
// place, clearing frees all, and none is taken from VM_ClearBreakpoints (a
// restart pending) until VM_PatchBreakpoints. A connection keeps the
// condition of a place the table took, and only those.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/code_unit.h"
#include "core/gc.h"
#include "core/interpreter.h"
#include "core/value.h"
#include "debug/debug_session.h"
#include "platform/main_thread.h"
#include "support/bytecode_asm.h"
#include "support/pause_catch.h"

namespace {

constexpr int32_t kPlaces = 300;

class BreakpointTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        // kPlaces steps of a push and a pop, each step's push a place.
        bcasm::Asm a;
        for (int32_t i = 0; i < kPlaces; ++i) {
            at.push_back(a.Here());
            a.PushD(i).Popz();
        }
        a.PushD(2).Ret();
        unit = a.Unit(0, 0, "bp_steps");
        test_support::CatchPauses(&OnPause, this);
    }
    void TearDown() override
    {
        Breakpoint_ClearTable();
        VM_SetStep(VMStep::None);
        VM_PatchBreakpoints();
        test_support::CatchPauses(nullptr, nullptr);
        unit.reset();
        GC_CollectAll();
    }
    static void OnPause(CCode*, int32_t offset, int32_t, int32_t, void* user)
    {
        static_cast<BreakpointTable*>(user)->stops.push_back(offset);
    }
    // The places one run of the unit stopped at.
    std::vector<int32_t> Run()
    {
        stops.clear();
        RValue result;
        result.flags = 0;
        RValue_InitUndefined(&result);
        VM_ExecCode(unit.get(), nullptr, nullptr, &result, 0, nullptr);
        RValue_FreeIfRef(&result);
        return stops;
    }
    static std::unique_ptr<CCode> Constant(double value)
    {
        bcasm::Asm c;
        c.PushD(value).Ret();
        return c.Unit(0, 0, "bp_condition");
    }
    // Breakpoint_Add's answer and whether the table took the breakpoint.
    std::pair<bool, bool> Add(int32_t offset, CCode* condition = nullptr)
    {
        bool added = true;
        const bool accepted = Breakpoint_Add(unit.get(), offset, condition, &added);
        return {accepted, added};
    }

    std::unique_ptr<CCode> unit;
    std::vector<int32_t> at; // the places, in code order
    std::vector<int32_t> stops;
};

TEST_F(BreakpointTable, AddRemoveClearAndRestart)
{
    const auto breaks = Constant(0.6), runsOn = Constant(0.4);
    const std::pair<bool, bool> added{true, true}, kept{true, false}, refused{false, false};
    struct Row {
        const char* name;
        std::function<void()> act;
        std::vector<int32_t> stops;
    };
    const Row rows[] = {
        {"a place set twice keeps its first condition",
         [&] {
             EXPECT_EQ(Add(at[0], breaks.get()), added);
             EXPECT_EQ(Add(at[0], runsOn.get()), kept);
             EXPECT_EQ(Add(at[1], runsOn.get()), added);
             EXPECT_EQ(Add(at[1], breaks.get()), kept);
         },
         {at[0]}},
        {"a table of 255 takes no more",
         [&] {
             for (int32_t i = 0; i < VM_MAX_BREAKPOINTS - 1; ++i) ASSERT_EQ(Add(at[i]), added) << i;
             EXPECT_EQ(Add(at[VM_MAX_BREAKPOINTS - 1]), kept);
             Breakpoint_Remove(unit.get(), at[0]);
             EXPECT_EQ(Add(at[VM_MAX_BREAKPOINTS]), added) << "a freed entry is taken again";
         },
         [&] {
             std::vector<int32_t> v(at.begin() + 1, at.begin() + VM_MAX_BREAKPOINTS - 1);
             v.push_back(at[VM_MAX_BREAKPOINTS]);
             return v;
         }()},
        {"removal frees only its place; a place never set changes nothing",
         [&] {
             for (int32_t i : {0, 1, 2}) Add(at[i]);
             Breakpoint_Remove(unit.get(), at[1]);
             Breakpoint_Remove(unit.get(), at[3]);
         },
         {at[0], at[2]}},
        {"clearing the table frees every place",
         [&] {
             Add(at[0]);
             Add(at[1]);
             Breakpoint_ClearTable();
             EXPECT_EQ(Add(at[2]), added);
         },
         {at[2]}},
        {"none is taken from VM_ClearBreakpoints",
         [&] {
             Add(at[0]);
             VM_ClearBreakpoints();
             EXPECT_EQ(Add(at[1]), added) << "the table still fills";
         },
         {}},
        {"VM_PatchBreakpoints takes them again",
         [&] {
             Add(at[0]);
             VM_ClearBreakpoints();
             EXPECT_TRUE(Run().empty());
             VM_PatchBreakpoints();
         },
         {at[0]}},
        {"a place that is no instruction start is refused",
         [&] {
             EXPECT_EQ(Add(at[0] + 4), refused);
             EXPECT_EQ(Add(-4), refused);
             EXPECT_EQ(Add(1 << 30), refused);
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Breakpoint_ClearTable();
        VM_PatchBreakpoints();
        row.act();
        EXPECT_EQ(Run(), row.stops);
    }
}

// A connection owns the conditions of the breakpoints it set: one the table
// did not take (its place was set, or the table is full) is let go at once,
// so a debugger sending the same places again and again holds no more.
TEST_F(BreakpointTable, AConnectionKeepsOnlyTheConditionsTheTableTook)
{
    DebugSession session;
    for (int round = 0; round < 2; ++round)
        for (int32_t i = 0; i < kPlaces; ++i) ASSERT_TRUE(session.AddBreakpoint(unit.get(), at[i], Constant(0.6)));
    EXPECT_EQ(session.breakpoints.size(), size_t(VM_MAX_BREAKPOINTS - 1));
    EXPECT_FALSE(session.AddBreakpoint(unit.get(), at[0] + 4, Constant(0.6)));
    EXPECT_EQ(Run().size(), size_t(VM_MAX_BREAKPOINTS - 1));
    session.RemoveBreakpoint(unit.get(), at[0]);
    EXPECT_EQ(session.breakpoints.size(), size_t(VM_MAX_BREAKPOINTS - 2));
    session.ClearBreakpoints();
    EXPECT_TRUE(session.breakpoints.empty());
    EXPECT_TRUE(Run().empty());
}

} // namespace

// The time-source builtins as scripts call them: sources made, run, paused
// and read through handles, call_later and call_cancel, argument errors,
// method callbacks that destroy their own source or throw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "builtins/array_builtins.h"
#include "builtins/ds_registry.h"
#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/value.h"
#include "platform/main_thread.h"
#include "runner/time_source.h"
#include "runner/time_source_builtins.h"
#include "runner_test_support.h"
#include "runner_values.h"
#include "support/builtin_routine.h"

namespace {

using runner_test::Val;

// Calls the time-source builtins by name and checks their answers, their error texts and the
// callbacks they cause. Call returns the answer and any raised message together in a Result, so a
// test can look at both. Time passes only when a test calls Frame; a source that expires calls
// m_method, whose native Callback appends to g_seen and then runs g_hook, which lets a test act in
// the middle of a call. These globals are shared by the tests, so the fixture clears them before
// each one.
struct Result {
    Val value;
    std::string error;
    uint32_t Kind() const { return RValue_Kind(value.get()); }
    // Reads the number field whatever the kind is, so check Kind first where the answer may be
    // undefined, as Get does.
    double Num() const { return value.get()->val; }
};

// Takes the arguments by value so that they live through the call, since the builtin gets pointers
// into this vector. An unknown name is recorded as a test failure and returns an untouched Result.
Result Call(const char* name, std::vector<Val> args)
{
    Result r;
    int id = -1;
    if (!Code_FunctionIdByName(name, &id)) {
        ADD_FAILURE() << "no builtin named " << name;
        return r;
    }
    std::vector<RValue*> ptrs;
    for (Val& v : args) ptrs.push_back(v.get());
    try {
        VM_CallBuiltin(nullptr, nullptr, *r.value.get(), static_cast<int>(ptrs.size()), id, ptrs.data());
    } catch (const VVHVLException& e) {
        // Only the message is taken here; a value the builtin wrote before it threw stays in
        // r.value, which is how the -1 of a count error can be checked.
        r.error = e.Message();
    }
    return r;
}

// The method callback: records its first argument (or -1) and runs the hook.
std::vector<double> g_seen;
// Empty means that the callback only records. Hooks may capture a test's locals by reference, so
// they must not outlive its body.
std::function<void()> g_hook;

void Callback(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    // Recorded before the hook runs, so a call whose hook throws is still counted.
    g_seen.push_back(argc > 0 ? RValue_AsReal(&args[0]) : -1);
    if (g_hook) g_hook();
}

Val Handle(int32_t id) { return Val::Ref(REFKIND_TIME_SOURCE, id); }

class TimeSourceBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        // The builtin table may have been freed by a shut-down in another test.
        testsupport::RegisterOnce("time_source_create", &Function_Time_Init);
        VM_MakeNativeMethod(m_method.get(), &Callback, "callback");
        g_seen.clear();
        g_hook = nullptr;
    }
    void TearDown() override
    {
        // Cleared first, as the locals a hook captured are already gone when the test body has
        // ended.
        g_hook = nullptr;
        TimeSource_DestroyAll();
        GC_CollectAll();
    }

    // One frame: clock time to sources 0 and 2, step time to source 1.
    static void Frame(int64_t us)
    {
        TimeSource_Builtin(0).Update(us);
        TimeSource_Builtin(2).Update(us);
        TimeSource_Tick(us);
    }
    static int32_t IdOf(const Result& r)
    {
        // EXPECT is used because ASSERT cannot return from a function that has a value to give
        // back.
        EXPECT_EQ(r.Kind(), RV_REF) << r.error;
        EXPECT_EQ(RValue_RefTag(r.value.get()), REFKIND_TIME_SOURCE);
        return RValue_RefIndex(r.value.get());
    }
    // The getter's answer, NaN for undefined.
    static double Get(const char* getter, int32_t id)
    {
        const Result r = Call(getter, {Handle(id)});
        EXPECT_EQ(r.error, "");
        // NaN equals nothing, itself included, so tests for undefined need std::isnan rather than
        // EXPECT_EQ.
        return r.Kind() == RV_UNDEFINED ? NAN : r.Num();
    }

    Val m_method;
    // An index that names no source is reported on the console instead of being thrown, so those
    // tests look here.
    runner_test::ConsoleCapture m_console;
};

TEST_F(TimeSourceBuiltinsTest, SecondsSourceRunsPausesAndReportsThroughItsHandle)
{
    const int32_t id = IdOf(
        Call("time_source_create", {Handle(1), Val::Num(0.5), Val::Num(0), m_method, Val::Array({7}), Val::Num(2)}));
    EXPECT_EQ(Get("time_source_get_state", id), kTimeSourceInitial);
    EXPECT_EQ(Get("time_source_get_period", id), 0.5);
    EXPECT_EQ(Get("time_source_get_units", id), 0);
    EXPECT_EQ(Get("time_source_get_parent", id), 1);
    EXPECT_EQ(Get("time_source_get_reps_remaining", id), 2);

    Call("time_source_start", {Handle(id)});
    // Two frames of 250,000 microseconds make up the 0.5 s period, so the callback runs once with
    // the 7 from its argument array, and a full period remains for the second repetition.
    Frame(250000);
    Frame(250000);
    EXPECT_EQ(g_seen, (std::vector<double>{7}));
    EXPECT_EQ(Get("time_source_get_reps_completed", id), 1);
    EXPECT_EQ(Get("time_source_get_time_remaining", id), 0.5);

    // Pausing the game source pauses the tree under it.
    Call("time_source_pause", {Handle(1)});
    EXPECT_EQ(Get("time_source_get_state", id), kTimeSourcePaused);
    // One second is two periods, enough for the last repetition if the pause of the parent did not
    // hold it back.
    for (int i = 0; i < 4; ++i) Frame(250000);
    EXPECT_EQ(g_seen.size(), 1u);
    Call("time_source_resume", {Val::Num(1)}); // a plain number names a source too
    // The half second counted after the resume completes the second of two repetitions, so the
    // source stops with no time left.
    Frame(250000);
    Frame(250000);
    EXPECT_EQ(g_seen, (std::vector<double>{7, 7}));
    EXPECT_EQ(Get("time_source_get_state", id), kTimeSourceStopped);
    EXPECT_EQ(Get("time_source_get_time_remaining", id), 0);

    const Result children = Call("time_source_get_children", {Handle(1)});
    ASSERT_EQ(children.Kind(), RV_ARRAY);
    ASSERT_EQ(children.value.get()->arr->length, 1);
    EXPECT_EQ(children.value.get()->arr->items[0].val, id);

    // Forever: the remaining repetitions read as undefined.
    Call("time_source_reconfigure", {Handle(id), Val::Num(1), Val::Num(1), m_method, Val::Array({}), Val::Num(-1)});
    EXPECT_TRUE(std::isnan(Get("time_source_get_reps_remaining", id)));
    EXPECT_EQ(Get("time_source_get_state", id), kTimeSourceInitial);

    EXPECT_TRUE(Call("time_source_exists", {Handle(id)}).Num());
    Call("time_source_destroy", {Handle(id)});
    EXPECT_FALSE(Call("time_source_exists", {Handle(id)}).Num());
    EXPECT_TRUE(std::isnan(Get("time_source_get_state", 0))) << "source 0 has no state";
}

TEST_F(TimeSourceBuiltinsTest, CallLaterFiresByFramesOnceOrUntilCancelled)
{
    const int32_t once = IdOf(Call("call_later", {Val::Num(3), Val::Num(1), m_method}));
    // The fourth argument makes the call repeat; without it the call above fires once.
    const int32_t loop = IdOf(Call("call_later", {Val::Num(2), Val::Num(1), m_method, Val::Num(1)}));
    EXPECT_EQ(TimeSource_Count(), 2);
    std::vector<int> frames;
    for (int i = 1; i <= 6; ++i) {
        const size_t before = g_seen.size();
        // One microsecond is next to no clock time, so what fires here is counted in frames.
        Frame(1);
        if (g_seen.size() > before) frames.push_back(i * 10 + int(g_seen.size() - before));
    }
    // The loop fires in frames 2, 4 and 6 and the one-shot in frame 3, one call each; frames 1 and
    // 5 add no item.
    EXPECT_EQ(frames, (std::vector<int>{21, 31, 41, 61})); // frame * 10 + calls in it
    EXPECT_EQ(TimeSource_Count(), 1) << "the one-shot call destroyed itself";

    // call_later handles are not in the table of the time_source_ builtins.
    m_console.Clear();
    EXPECT_TRUE(std::isnan(Get("time_source_get_state", loop)));
    EXPECT_TRUE(m_console.Has("Error: Index " + std::to_string(loop) + " does not correspond to an existing time source\n"));
    Call("call_cancel", {Handle(loop)});
    EXPECT_EQ(TimeSource_Count(), 0);
    m_console.Clear();
    // The one-shot has already destroyed itself, so cancelling it is reported like any unknown
    // index.
    Call("call_cancel", {Handle(once)});
    EXPECT_TRUE(m_console.Has("Error: Index " + std::to_string(once) + " does not correspond"));
}

TEST_F(TimeSourceBuiltinsTest, CallbackDestroyingItsOwnSourceEndsItAfterTheCall)
{
    const int32_t id = IdOf(Call("time_source_create", {Handle(0), Val::Num(1), Val::Num(1), m_method}));
    Call("time_source_start", {Handle(id)});
    bool existedDuringCall = false;
    g_hook = [&] {
        Call("time_source_destroy", {Handle(id)});
        // The destroy has returned, yet the source must still be its parent's child until the
        // callback ends; only after the frame is the count 0.
        existedDuringCall = TimeSource_Builtin(0).ChildCount() == 1;
    };
    Frame(1);
    EXPECT_TRUE(existedDuringCall);
    EXPECT_EQ(TimeSource_Builtin(0).ChildCount(), 0);
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(TimeSourceBuiltinsTest, ThrowingCallbackReachesTheFrameAndTheCallIsStillCleanedUp)
{
    IdOf(Call("call_later", {Val::Num(1), Val::Num(1), m_method}));
    // The error is raised inside the callback and has to pass through the source update and out of
    // Frame.
    g_hook = [] { Runtime_ReportError("boom"); };
    try {
        Frame(1);
        ADD_FAILURE() << "no error";
    } catch (const VVHVLException& e) {
        EXPECT_STREQ(e.Message(), "boom");
    }
    // Without the hook a wrongly repeated call would not throw but add a second item to g_seen,
    // which the check below catches.
    g_hook = nullptr;
    Frame(1);
    EXPECT_EQ(g_seen.size(), 1u) << "a finished call is not called again";
    EXPECT_EQ(TimeSource_Count(), 0);
}

TEST_F(TimeSourceBuiltinsTest, BadArgumentsRaiseTheirMessages)
{
    const Val grid = Val::Ref(DS_TAG_GRID, 0);
    struct Row {
        const char* name;
        std::vector<Val> args;
        std::string error;
    };
    // The first two rows pass 3 and 8 arguments, just outside the accepted 4 to 7. The later ones
    // have an accepted count and one bad value each, so the expected message can only come from
    // that value.
    const Row rows[] = {
        {"time_source_create", {Handle(0), Val::Num(1), Val::Num(0)}, "time_source_create: 4-7 arguments are required"},
        {"time_source_reconfigure",
         {Handle(0), Val::Num(1), Val::Num(0), m_method, Val::Array({}), Val::Num(1), Val::Num(1), Val::Num(1)},
         "time_source_reconfigure: 4-7 arguments are required"},
        {"time_source_create", {Handle(0), Val::Num(1), Val::Num(0), m_method, Val::Num(5)},
         "Time source callback arguments must be an array"},
        {"time_source_create", {Handle(0), Val::Num(1), Val::Num(0), Val::Str("f")},
         "Time source callback must be a method or function"},
        {"time_source_create", {Handle(0), Val::Num(1), Val::Num(0), m_method, Val::Array({}), Val::Num(0)},
         "Illegal time source repetition value: 0"},
        {"time_source_create", {Handle(0), Val::Num(1), Val::Num(3), m_method}, "Illegal time source unit type: 3"},
        {"time_source_create", {Handle(0), Val::Num(1), Val::Num(0), m_method, Val::Array({}), Val::Num(1), Val::Num(2)},
         "Illegal time source expiry type: 2"},
        {"call_later", {Val::Num(1), Val::Num(0)}, "Time source callback must be a method or function"},
        {"time_source_start", {grid}, "time_source_start argument 1 incorrect type (ds_grid) expecting a time_source"},
    };
    for (const Row& row : rows) {
        const Result r = Call(row.name, row.args);
        EXPECT_EQ(r.error, row.error) << row.name;
    }
    EXPECT_TRUE(Call("time_source_create", {Handle(0)}).Num() == -1) << "a count error answers -1";
    // None of the refused creations may leave a half-made source under its parent.
    EXPECT_EQ(TimeSource_Builtin(0).ChildCount(), 0);

    // time_source_exists reads leniently.
    for (const Val& v : {grid, Val::Str("x"), Val()}) {
        const Result r = Call("time_source_exists", {v});
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.Kind(), RV_BOOL);
        EXPECT_EQ(r.Num(), 0);
    }
}

TEST_F(TimeSourceBuiltinsTest, BeatsPerMinuteConversions)
{
    const double inf = INFINITY;
    struct Row {
        const char* name;
        double in, out;
    };
    // Both directions divide 60 by the input: 60 / 120 is 0.5 and 60 / 0.5 is 120. The zero,
    // negative and NaN inputs give infinity, which, unlike NaN, can be compared with EXPECT_EQ.
    const Row rows[] = {
        {"time_bpm_to_seconds", 120, 0.5}, {"time_bpm_to_seconds", 0, inf}, {"time_bpm_to_seconds", NAN, inf},
        {"time_seconds_to_bpm", 0.5, 120}, {"time_seconds_to_bpm", -1, inf},
    };
    for (const Row& row : rows) EXPECT_EQ(Call(row.name, {Val::Num(row.in)}).Num(), row.out) << row.name << " " << row.in;
}

} // namespace

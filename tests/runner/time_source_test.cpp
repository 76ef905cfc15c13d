// Time sources: firing by seconds and by frames, expiry types, repetitions,
// pause and resume through the tree, call_later, destruction from callbacks,
// configuration errors, method callbacks the collector must not take, and
// callbacks that throw.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/builtin.h"
#include "core/error.h"
#include "core/gc.h"
#include "core/method.h"
#include "core/gc_harness.h"
#include "core/run_flags.h"
#include "core/value.h"
#include "platform/main_thread.h"
#include "runner/time_source.h"
#include "runner_test_support.h"

namespace {

// What the test callback saw: the first argument of each call (or -1).
std::vector<double> g_calls;
// Run inside the callback, with the call's first argument.
std::function<void(double)> g_onCall;

// Records the tag before running the hook, so a hook can already read its own call as
// g_calls.back(). A call without arguments is recorded as -1, which is how the call_later tests
// recognise their firings.
void TestCallback(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_InitUndefined(&result);
    const double tag = argc > 0 ? RValue_AsReal(&args[0]) : -1;
    g_calls.push_back(tag);
    if (g_onCall) g_onCall(tag);
}

// The fixture gives each test its own registered callback, an empty call log and a fresh console
// capture. Sources hang below the built-in ones, 0 and 2 driven by clock time and 1 by step time,
// and tests drive them through Frame or by updating a built-in directly.
class TimeSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Thread_MarkMainThread();
        GC_Init();
        GC_SetMultithreaded(false);
        g_calls.clear();
        // Hooks capture locals of the test body by reference, so one left over from an earlier
        // test would refer to variables that are gone.
        g_onCall = nullptr;
        // The builtin table may have been freed by a shut-down in another test.
        m_index = Code_Function_Count();
        // The count taken just before the add is the index the new function receives, so
        // m_callback can name it by number.
        Code_Function_Add("test_time_source_callback", &TestCallback, -1);
        m_callback.flags = 0;
        RValue_InitReal(&m_callback, m_index);
    }
    void TearDown() override
    {
        // The test body has returned by now and its captured locals with it, so the hook goes
        // before anything else is torn down.
        g_onCall = nullptr;
        // Sources go before the collection, because a source keeps its method callback and
        // arguments alive and they could not be collected while it exists.
        TimeSource_DestroyAll();
        GC_CollectAll();
    }

    // A source under parent with one numeric argument (its tag).
    int32_t Make(int32_t parent, double period, int32_t units, double tag, int64_t reps = -1,
                 int32_t expiry = kTimeSourceExpiryAfter)
    {
        RValue arg;
        arg.flags = 0;
        RValue_InitReal(&arg, tag);
        // The argument is a local that ends with this call, yet the callback reads the tag frames
        // later, so the source has to work from its own copy. The new source does not run until a
        // test calls TimeSource_Start.
        return TimeSource_Create(parent, period, units, m_callback, &arg, 1, reps, expiry);
    }

    // One frame: clock time to sources 0 and 2, step time to source 1, then the phase.
    static void Frame(int64_t clockDelta, int64_t stepDelta)
    {
        // The order shows in the call log: children of source 0 fire before those of source 2, and
        // both before those of source 1. An exception from one update skips the later ones in the
        // same frame.
        TimeSource_Builtin(0).Update(clockDelta);
        TimeSource_Builtin(2).Update(clockDelta);
        TimeSource_Tick(stepDelta);
    }

    // The 1-based frames on which the callback fired during count frames of step µs.
    static std::vector<int> FiringFrames(int count, int64_t step)
    {
        // A frame is listed once however many calls it made, since only growth of the log is
        // checked. The same step goes to clock and step time, so the helper works for a source
        // below any built-in.
        std::vector<int> frames;
        for (int i = 1; i <= count; ++i) {
            const size_t before = g_calls.size();
            Frame(step, step);
            if (g_calls.size() > before) frames.push_back(i);
        }
        return frames;
    }

    int32_t m_index = 0;
    // Holds the function's index as a real. Tests that need a method or another function build
    // their own callback value instead.
    RValue m_callback;
    runner_test::ConsoleCapture m_console;
};

// The period is 1,000,000 µs and a frame is 30,000. With expiry "after", frame 34 reaches
// 1,020,000 and carries 20,000, so 33 more frames reach 1,010,000 at frame 67. With "nearest",
// frame 33 stands at 990,000, which is closer than 1,020,000, so it fires and carries -10,000. At
// frame 66 it has 980,000, 20,000 short, while the next frame overshoots by only 10,000, so it
// waits for frame 67. The error never accumulates from one period to the next.
TEST_F(TimeSourceTest, SecondsSourceKeepsToItsGridForBothExpiryTypes)
{
    struct Row {
        int32_t expiry;
        std::vector<int> frames;  // firing frames within 70 steps of 30 ms
        int64_t accumulatedAfter; // after the first firing
    };
    const Row rows[] = {
        {kTimeSourceExpiryAfter, {34, 67}, 20000},    // 1,020,000 fired, 20,000 carried
        {kTimeSourceExpiryNearest, {33, 67}, -10000}, // 10,000 short, carried as debt
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expiry);
        g_calls.clear();
        const int32_t id = Make(1, 1.0, kTimeSourceUnitsSeconds, 7, -1, row.expiry);
        // Ids 0 to 2 belong to the built-in sources, so a created source starts at 3.
        ASSERT_GE(id, 3);
        TimeSource_Start(id);
        auto* s = static_cast<CConfigurableTimeSource*>(TimeSource_Find(id));
        std::vector<int> frames;
        for (int i = 1; i <= 70; ++i) {
            const size_t before = g_calls.size();
            Frame(30000, 30000);
            if (g_calls.size() > before) {
                frames.push_back(i);
                // The carry is read only right after the first firing, before another frame adds
                // its 30,000 to it.
                if (frames.size() == 1) {
                    EXPECT_EQ(s->Accumulated(), row.accumulatedAfter);
                }
            }
        }
        EXPECT_EQ(frames, row.frames);
        EXPECT_EQ(g_calls.front(), 7);
        // Without this the first row's source would go on firing during the second row and add its
        // frames to the list.
        TimeSource_Destroy(id, false);
    }
}

// Period 3 with two repetitions fires on updates 3 and 6. The large delta of 123456 would matter
// to a source counting seconds but has no influence here.
TEST_F(TimeSourceTest, FramesSourceCountsUpdatesAndStopsAfterItsRepetitions)
{
    const int32_t id = Make(0, 3, kTimeSourceUnitsFrames, 1, 2);
    TimeSource_Start(id);
    // Frames count once per update whatever the delta.
    EXPECT_EQ(FiringFrames(12, 123456), (std::vector<int>{3, 6}));
    // Updates 7 to 12 fell after the last repetition, so the source has to stop itself and report
    // nothing remaining.
    EXPECT_EQ(TimeSource_GetState(id), kTimeSourceStopped);
    EXPECT_EQ(TimeSource_GetRepsRemaining(id), 0);
    EXPECT_EQ(TimeSource_GetRepsCompleted(id), 2);
    EXPECT_EQ(TimeSource_GetTimeRemaining(id), 0);

    // Starting again runs the full number of repetitions once more.
    TimeSource_Start(id);
    EXPECT_EQ(TimeSource_GetRepsRemaining(id), 2);
    // The count begins at zero again: the first firing comes on the third update after the
    // restart, and the six updates that passed while it was stopped left nothing behind.
    EXPECT_EQ(FiringFrames(9, 1), (std::vector<int>{3, 6}));
}

// A frame period loses its fraction (2.5 becomes 2) and is at least 1, while a period in seconds
// is at least one microsecond. The huge value ends at 9223372036854774784, the largest double
// below 2^63, so it still fits a signed 64-bit integer.
TEST_F(TimeSourceTest, PeriodsAreClippedWithWarnings)
{
    struct Row {
        double period;
        int32_t units;
        double expected;
        // Null means the clipping is silent, and the row then demands an empty console.
        const char* warning;
    };
    const Row rows[] = {
        {2.5, kTimeSourceUnitsFrames, 2, "Non-integral period for a frame-based time source"},
        {0, kTimeSourceUnitsFrames, 1, "Frame-based time source period was too low"},
        {0, kTimeSourceUnitsSeconds, 0.000001, "Second-based time source period was too low"},
        {1e300, kTimeSourceUnitsFrames, 9223372036854774784.0, nullptr},
    };
    for (const Row& row : rows) {
        // Messages of the previous row would otherwise satisfy the search or spoil the check for
        // silence.
        m_console.Clear();
        const int32_t id = Make(0, row.period, row.units, 0);
        ASSERT_GE(id, 0);
        EXPECT_DOUBLE_EQ(TimeSource_GetPeriod(id), row.expected) << row.period;
        if (row.warning) {
            EXPECT_TRUE(m_console.Has(row.warning)) << m_console.Text();
        } else {
            EXPECT_EQ(m_console.Text(), "");
        }
    }
}

// The game source fires every second tick and its child on each one, both below source 1. The
// clock source sits below source 0 and must not notice the pause.
TEST_F(TimeSourceTest, PausingTheGameSourcePausesItsTreeWhileClockSourcesRun)
{
    const int32_t game = Make(1, 2, kTimeSourceUnitsFrames, 1);
    const int32_t child = Make(game, 1, kTimeSourceUnitsFrames, 2);
    const int32_t clock = Make(0, 1.0, kTimeSourceUnitsSeconds, 3);
    TimeSource_Start(game); // starts the child too
    TimeSource_Start(clock);
    EXPECT_EQ(TimeSource_GetState(child), kTimeSourceActive);

    // Only the built-in is paused, yet both descendants report the paused state, one of them two
    // levels down.
    TimeSource_Pause(1);
    EXPECT_EQ(TimeSource_GetState(game), kTimeSourcePaused);
    EXPECT_EQ(TimeSource_GetState(child), kTimeSourcePaused);
    // A long gap in which the game does not step: the clock source fires once
    // and carries the remainder.
    TimeSource_Builtin(0).Update(3500000);
    // This tick comes while source 1 is paused, so it must not count as a frame for the game
    // source or its child even though the clock source has just fired.
    TimeSource_Tick(0);
    EXPECT_EQ(g_calls, (std::vector<double>{3}));
    EXPECT_EQ(static_cast<CConfigurableTimeSource*>(TimeSource_Find(clock))->Accumulated(), 500000);
    // Together with the zero tick above, five ticks pass during the pause. Had they been counted,
    // the game source would resume partway through its period and the order checked below would
    // change.
    for (int i = 0; i < 4; ++i) TimeSource_Tick(16666);
    EXPECT_EQ(g_calls.size(), 1u);

    TimeSource_Resume(1);
    g_calls.clear();
    // The first tick takes the game source to 1 of 2 frames, so only the child fires (2). The
    // second completes its period, giving 1 and then the child's 2.
    TimeSource_Tick(16666);
    TimeSource_Tick(16666);
    // A parent fires before its children.
    EXPECT_EQ(g_calls, (std::vector<double>{2, 1, 2}));
}

// Deferred calls hang below source 2 and carry no arguments. They count in TimeSource_Count and
// are found through their parent, but TimeSource_Exists does not know them.
TEST_F(TimeSourceTest, CallLaterFiresOnceAndDestroysItselfOrLoopsUntilCancelled)
{
    const int32_t once = TimeSource_CallLater(2, kTimeSourceUnitsFrames, m_callback, false);
    const int32_t loop = TimeSource_CallLater(0.5, kTimeSourceUnitsSeconds, m_callback, true);
    ASSERT_GE(once, 3);
    EXPECT_FALSE(TimeSource_Exists(once)); // not in the id table
    EXPECT_EQ(TimeSource_Count(), 2);

    // The looping source shares these two frames and stands at 200,000 of 500,000 µs afterwards,
    // without having fired.
    EXPECT_EQ(FiringFrames(2, 100000), (std::vector<int>{2}));
    EXPECT_EQ(TimeSource_Count(), 1); // removed by the pass that fired it
    EXPECT_EQ(TimeSource_Builtin(2).FindById(once), nullptr);

    g_calls.clear();
    // Starting from 200,000 µs, the firings come on frames 3, 8 and 13 of these fifteen.
    EXPECT_EQ(FiringFrames(15, 100000).size(), 3u); // the looping one fires every 5 steps
    TimeSource_CallCancel(loop);
    EXPECT_EQ(TimeSource_Count(), 0);
    m_console.Clear();
    // Cancelling an id that is already gone prints an error to the console and does not throw, so
    // the test simply carries on.
    TimeSource_CallCancel(loop);
    EXPECT_TRUE(m_console.Has("Error: Index " + std::to_string(loop) + " does not correspond"));
}

// A source whose callback is running is only marked for destruction and leaves the tree when the
// call returns. A source that is not running goes immediately, even though the parent is in the
// middle of its pass over the children.
TEST_F(TimeSourceTest, DestroyingFromACallbackRemovesItselfAfterTheCallAndASiblingAtOnce)
{
    const int32_t self = Make(0, 1, kTimeSourceUnitsFrames, 1);
    const int32_t sibling = Make(0, 1, kTimeSourceUnitsFrames, 2);
    TimeSource_Start(self);
    TimeSource_Start(sibling);
    // Taken before the frame, because the hook needs the pointer after the source has been
    // destroyed by id. Reading it there relies on the removal waiting for the end of the call.
    CTimeSource* selfSource = TimeSource_Find(self);
    bool stillChildDuringCall = false;
    g_onCall = [&](double tag) {
        // Only the first source's call acts. If the sibling fired as well, it would add a 2 to the
        // log and fail the check at the end.
        if (tag != 1) return;
        TimeSource_Destroy(self, false);
        TimeSource_Destroy(sibling, false);
        // Evaluated after both destroy calls: the source has to be still attached and already
        // marked at the same moment.
        stillChildDuringCall = TimeSource_Builtin(0).HasChild(selfSource) && selfSource->PendingDestroy();
    };
    Frame(1, 1);
    EXPECT_TRUE(stillChildDuringCall);
    EXPECT_EQ(TimeSource_Builtin(0).ChildCount(), 0);
    EXPECT_EQ(g_calls, (std::vector<double>{1})); // the destroyed sibling was skipped
    EXPECT_FALSE(TimeSource_Exists(self));
}

// Reconfiguring replaces period, callback and arguments while the old call is still under way. The
// source also falls back to its initial state, so it fires again only after another start.
TEST_F(TimeSourceTest, ReconfiguringFromItsOwnCallbackTakesEffectForTheNextFiring)
{
    const int32_t id = Make(0, 1, kTimeSourceUnitsFrames, 5);
    TimeSource_Start(id);
    double seenAfter = 0;
    g_onCall = [&](double) {
        RValue other;
        other.flags = 0;
        RValue_InitReal(&other, 9);
        TimeSource_Reconfigure(id, 1, kTimeSourceUnitsFrames, m_callback, &other, 1, -1, kTimeSourceExpiryAfter);
        // The running call was made with the old tag, 5. The new one, 9, may appear only in a
        // later firing.
        seenAfter = g_calls.back();
    };
    Frame(1, 1);
    EXPECT_EQ(seenAfter, 5);
    EXPECT_EQ(TimeSource_GetState(id), kTimeSourceInitial); // reconfigured
    g_onCall = nullptr;
    TimeSource_Start(id);
    Frame(1, 1);
    EXPECT_EQ(g_calls.back(), 9);
}

// Each row has one illegal setting and is otherwise valid, so the message shows which check
// refused it. A repetition count of -1 is accepted in other tests, whereas 0 and -2 are refused
// here.
TEST_F(TimeSourceTest, InvalidConfigurationRaisesScriptErrors)
{
    struct Row {
        int32_t units;
        bool callable;
        int64_t reps;
        int32_t expiry;
        const char* message;
    };
    const Row rows[] = {
        {kTimeSourceUnitsSeconds, true, 0, 1, "Illegal time source repetition value: 0"},
        {kTimeSourceUnitsSeconds, true, -2, 1, "Illegal time source repetition value: -2"},
        {2, true, 1, 1, "Illegal time source unit type: 2"},
        {kTimeSourceUnitsFrames, true, 1, 3, "Illegal time source expiry type: 3"},
        {kTimeSourceUnitsFrames, false, 1, 1, "Time source callback must be a method or function"},
    };
    for (const Row& row : rows) {
        RValue callback;
        callback.flags = 0;
        // The index -5 names no function, which makes it a number that cannot be called.
        RValue_InitReal(&callback, row.callable ? m_index : -5);
        try {
            TimeSource_Create(0, 1, row.units, callback, nullptr, 0, row.reps, row.expiry);
            // Reached only when creation succeeds. Without it a row whose check had disappeared
            // would pass unnoticed.
            ADD_FAILURE() << "no error for " << row.message;
        } catch (const VVHVLException& e) {
            EXPECT_NE(std::string(e.Message()).find(row.message), std::string::npos) << e.Message();
        }
    }
    // A refused creation must not leave a partly configured source below its parent.
    EXPECT_EQ(TimeSource_Builtin(0).ChildCount(), 0);
}

// Destroying a source that has children needs the tree flag. Refusals are console errors rather
// than exceptions, which lets one test go through several of them in a row.
TEST_F(TimeSourceTest, TreeAndBuiltinRulesOfDestroyAndState)
{
    const int32_t parent = Make(0, 1, kTimeSourceUnitsFrames, 1);
    const int32_t child = Make(parent, 1, kTimeSourceUnitsFrames, 2);

    m_console.Clear();
    TimeSource_Destroy(parent, false);
    EXPECT_TRUE(m_console.Has("Error: Cannot destroy the time source (index " + std::to_string(parent) +
                              ") until its children have been destroyed\n"));
    TimeSource_Destroy(0, false);
    EXPECT_TRUE(m_console.Has("Error: Cannot destroy a built-in time source\n"));
    // Source 0 has no state of its own: it cannot be paused and reports -1. Source 1 can be paused
    // and reports a real state, active here.
    TimeSource_Pause(0);
    EXPECT_TRUE(m_console.Has("Error: Cannot change the state of a stateless built-in time source\n"));
    EXPECT_EQ(TimeSource_GetState(0), -1);
    EXPECT_EQ(TimeSource_GetState(1), kTimeSourceActive);
    EXPECT_EQ(TimeSource_GetParent(child), parent);
    // Built-in sources are left out of the count, so only the parent and the child are in it.
    EXPECT_EQ(TimeSource_Count(), 2);

    // With the tree flag the same call that was refused above removes the child along with its
    // parent.
    TimeSource_Destroy(parent, true);
    EXPECT_FALSE(TimeSource_Exists(parent));
    EXPECT_FALSE(TimeSource_Exists(child));
    EXPECT_EQ(TimeSource_Count(), 0);

    // Destroying a built-in's tree takes its children and keeps the built-in.
    Make(1, 1, kTimeSourceUnitsFrames, 3);
    Make(1, 1, kTimeSourceUnitsFrames, 4);
    TimeSource_Destroy(1, true);
    EXPECT_TRUE(TimeSource_Exists(1));
    EXPECT_EQ(TimeSource_Builtin(1).ChildCount(), 0);
}

// What the method callback saw: its argument count and the texts it found.
std::vector<std::string> g_methodSaw;

// Writes the argument count followed by the text of each array item, so one array holding "kept"
// and "too" gives "1 kept too". Reading the items proves that the array's contents survived as
// well as the array itself.
void MethodCallback(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    std::string seen = std::to_string(argc);
    if (argc > 0 && RValue_Kind(&args[0]) == RV_ARRAY) {
        const ArrayRecord* r = args[0].arr;
        for (int32_t i = 0; i < r->length; ++i) seen += std::string(" ") + RValue_GetText(&r->items[i]);
    }
    g_methodSaw.push_back(seen);
    if (g_onCall) g_onCall(0);
}

// A weak reference kept by the global struct, so the test can watch a target.
CWeakRef* Watch(VVObjectBase* target, const char* name)
{
    // The global struct holds the weak reference object, not its target. The reference thus
    // survives collections, and its target field turns null once the target has been collected.
    CWeakRef* w = WeakRef_Create(target);
    RValue v{};
    RValue_InitObject(&v, w);
    GC_GlobalObject()->AddRValue(name, &v);
    return w;
}

// A method and an array are left with the source as their only holder, followed through weak
// references across one collection before and one after the source is destroyed.
TEST_F(TimeSourceTest, MethodCallbackAndArgumentsStayAliveOnlyWhileTheSourceHoldsThem)
{
    g_methodSaw.clear();
    // A headless run (another test's) turns full collections off.
    struct Headless {
        // The member initialiser runs before the constructor body, so the old value is saved
        // before the flag is cleared. The destructor puts it back even when an ASSERT leaves the
        // test early.
        bool saved = g_CommandLineHeadless;
        Headless() { g_CommandLineHeadless = false; }
        ~Headless() { g_CommandLineHeadless = saved; }
    } headless;
    GC_CollectAll();
    GC_SetCheckMode(true);
    RValue method{};
    VM_MakeNativeMethod(&method, &MethodCallback, "recorder");
    // A control object that nobody holds. Without it the survival checks would also pass if the
    // collector did nothing at all.
    RValue unheld{};
    VM_MakeNativeMethod(&unheld, &MethodCallback, "unheld");
    RValue list{};
    RValue_NewArray(&list, 2);
    RValue_SetString(&list.arr->items[0], "kept");
    RValue_SetString(&list.arr->items[1], "too");
    CWeakRef* heldWatch = Watch(method.obj, "w1");
    CWeakRef* unheldWatch = Watch(unheld.obj, "w2");
    CWeakRef* argsWatch = Watch(list.arr->owner, "w3");

    const int32_t id = TimeSource_Create(0, 1, kTimeSourceUnitsFrames, method, &list, 1, -1, kTimeSourceExpiryAfter);
    ASSERT_GE(id, 3);
    // The caller's values go: only the source holds the method and the argument.
    RValue_FreeIfRef(&list);
    GC_CollectAll();
    // The local RValue still points at this method, which shows that values on the C++ stack do
    // not keep an object alive. The survival of the other two is therefore owed to the source.
    EXPECT_EQ(unheldWatch->target, nullptr) << "the collector does take what nobody holds";
    EXPECT_NE(heldWatch->target, nullptr);
    EXPECT_NE(argsWatch->target, nullptr);

    TimeSource_Start(id);
    Frame(1, 1);
    EXPECT_EQ(g_methodSaw, (std::vector<std::string>{"1 kept too"}));

    TimeSource_Destroy(id, false);
    GC_CollectAll();
    EXPECT_EQ(heldWatch->target, nullptr) << "a destroyed source lets its callback go";
    EXPECT_EQ(argsWatch->target, nullptr) << "and its arguments";
    EXPECT_EQ(GC_CheckFaults(), 0);
    GC_SetCheckMode(false);
}

// A young struct handed to a source as its argument is held by the source's
// private copy alone; it survives collections of every generation, also when
// the source is made while a collection is marking.
bool g_argumentTagged = false;
// Sets the flag to false when the argument is missing or no longer carries tag 42, so a lost
// struct shows up as a failed check.
void TagCheckCallback(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetUndefined(&result);
    g_argumentTagged = argc > 0 && gctest::HasTag(&args[0], 42);
}

// The tagged struct is first reachable through a rooted struct and then only through the source.
// Both rounds differ in whether the source is created with the collector idle or in its mark
// stage.
TEST_F(TimeSourceTest, ArgumentsMadeYoungSurviveCollectionsOfEveryGeneration)
{
    struct Headless {
        bool saved = g_CommandLineHeadless;
        Headless() { g_CommandLineHeadless = false; }
        ~Headless() { g_CommandLineHeadless = saved; }
    } headless;
    GC_CollectAll();
    GC_SetCheckMode(true);
    const int32_t index = Code_Function_Count();
    Code_Function_Add("test_tag_check_callback", &TagCheckCallback, -1);
    RValue callback{};
    RValue_InitReal(&callback, index);
    for (bool marking : {false, true}) {
        SCOPED_TRACE(marking ? "made while marking" : "made while idle");
        RValue source = gctest::StructOf(4);
        gctest::Root("source", source);
        RValue arg = gctest::Tagged(42);
        // Until the source exists, this reference from the rooted struct is what keeps the
        // argument reachable, because the local RValue does not count as a holder.
        source.obj->AddRValue("arg", &arg);
        if (marking) {
            gctest::RootChain("chain", 5000);
            GC_Collect(0);
            // The marking case means something only if the collector really stands in its mark
            // stage, so the test stops here when that stage is not reached.
            ASSERT_TRUE(gctest::StepTo(2, GC_STAGE_MARK));
        }
        const int32_t id = TimeSource_Create(0, 1, kTimeSourceUnitsFrames, callback, &arg, 1, -1, kTimeSourceExpiryAfter);
        ASSERT_GE(id, 3);
        // From here on the source's private copy is the last holder. In the marking round this
        // happens while the collection is still under way, and StepToEnd then has to finish it
        // without losing the struct.
        gctest::Unroot("source");
        gctest::StepToEnd();
        for (int g = 0; g <= 4; ++g) GC_Collect(g);
        // A true left by the first round would hide a callback that did not run in the second.
        g_argumentTagged = false;
        TimeSource_Start(id);
        Frame(1, 1);
        EXPECT_TRUE(g_argumentTagged);
        TimeSource_Destroy(id, false);
        gctest::Unroot("chain");
        GC_CollectAll();
    }
    EXPECT_EQ(GC_CheckFaults(), 0);
    GC_SetCheckMode(false);
}

// The thrower has two repetitions below source 0, and the deferred call waits below source 2. An
// error in the first must neither leave the source marked as firing nor cost the other its call.
TEST_F(TimeSourceTest, ACallbackThatThrowsLeavesTheTreeUsable)
{
    const int32_t thrower = Make(0, 1, kTimeSourceUnitsFrames, 1, 2);
    const int32_t later = TimeSource_CallLater(1, kTimeSourceUnitsFrames, m_callback, false);
    TimeSource_Start(thrower);
    g_onCall = [&](double tag) {
        if (tag == 1) Runtime_ReportError("callback failed");
    };
    try {
        // The exception leaves Frame during the update of source 0, so source 2 is not updated in
        // this frame and the deferred call is still waiting.
        Frame(1, 1);
        ADD_FAILURE() << "the error did not reach the frame";
    } catch (const VVHVLException& e) {
        EXPECT_STREQ(e.Message(), "callback failed");
    }
    auto* s = static_cast<CConfigurableTimeSource*>(TimeSource_Find(thrower));
    EXPECT_FALSE(s->Firing());
    // The repetition counts as completed although its callback threw, which leaves exactly one for
    // the next frame.
    EXPECT_EQ(TimeSource_GetRepsCompleted(thrower), 1);

    // The next frame goes on where the last one stopped: the remaining
    // sources fire, and the last repetition still ends the source.
    g_onCall = nullptr;
    g_calls.clear();
    Frame(1, 1);
    // The thrower's second repetition gives 1, and the deferred call, having no arguments, gives
    // -1.
    EXPECT_EQ(g_calls, (std::vector<double>{1, -1}));
    EXPECT_EQ(TimeSource_GetState(thrower), kTimeSourceStopped);
    EXPECT_EQ(TimeSource_Builtin(2).FindById(later), nullptr);
    TimeSource_Destroy(thrower, false);
    // Had the firing flag stayed set after the exception, this destroy would only mark the source
    // and it would still exist.
    EXPECT_FALSE(TimeSource_Exists(thrower));
}

} // namespace

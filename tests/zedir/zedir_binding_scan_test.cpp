// The rebinding scan frame by frame through the headless backend: it waits
// while an accepted input is held, then takes the next key, mouse button,
// wheel turn, pad button or axis; the ignore, allow and source filters; every
// failure code with its trace and the failure callback; callbacks as methods
// and as script ids; filter and callback errors raised at the call, never in
// a later tick.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/input_event.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace binding_scan_test
{
// What the scan's callbacks were called with, in order.
std::vector<std::string> g_scanEvents;
} // namespace binding_scan_test

// The game's success callback: records the binding's text form.
HVL_SCRIPT(zedir_scan_test_success, _binding)
{
    binding_scan_test::g_scanEvents.push_back(
        "found " + std::string(hvl::CallMember(self, other, _binding, HVL_VAR("toString")).str->Text()));
    return result;
}
// The game's failure callback: records the code (every code a plain number).
HVL_SCRIPT(zedir_scan_test_failure, _code)
{
    binding_scan_test::g_scanEvents.push_back((hvl::KindOf(_code) == RV_NUMBER ? "failed " : "failed, not a number, ") +
                                              std::to_string(hvl::Int(_code)));
    return result;
}

// A success callback that starts the next scan at once.
HVL_SCRIPT(zedir_scan_test_again, _binding)
{
    binding_scan_test::g_scanEvents.push_back("again");
    hvl::Call(hvl_Script_input_binding_scan_start, self, other,
              hvl::Method(HVL_SCRIPT_SLOT(zedir_scan_test_success), nullptr));
    return result;
}

namespace binding_scan_test
{

using zedirtest::Count;
using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::RaisedMessage;
#define S(text) hvl::String(text)
#define CALL(name, ...) hvl::Call(hvl_Script_##name, GlobalSelf(), GlobalSelf() __VA_OPT__(, ) __VA_ARGS__)
hvl::Value SuccessMethod()
{
    return hvl::Method(HVL_SCRIPT_SLOT(zedir_scan_test_success), nullptr);
}
hvl::Value FailureMethod()
{
    return hvl::Method(HVL_SCRIPT_SLOT(zedir_scan_test_failure), nullptr);
}
hvl::Value SuccessId()
{
    return hvl::Value(HVL_SCRIPT_ID(zedir_scan_test_success));
}
hvl::Value FailureId()
{
    return hvl::Value(HVL_SCRIPT_ID(zedir_scan_test_failure));
}
bool Scanning()
{
    return hvl::Truthy(CALL(input_binding_scan_in_progress));
}
double State()
{
    return hvl::Num(hvl::GetOn(hvl::GetElement(hvl::AsInstance(zedirtest::Global()), HVL_VAR("__players"), 0),
                               HVL_VAR("__rebind_state")));
}
hvl::Value PadSource(int slot)
{
    return hvl::GetElement(hvl::AsInstance(zedirtest::Global()), HVL_VAR("__source_gamepad"), slot);
}

// A game whose player 0 holds the keyboard and mouse (a tap of W hotswaps to them).
class ZedirBindingScan : public ::testing::Test
{
  public:
    void SetUp() override
    {
        g_scanEvents.clear();
        ASSERT_TRUE(run.Start());
        run.Frames(2);
        run.Key('W', true);
        run.Frames(2);
        run.Key('W', false);
        run.Frames(2);
    }
    // One frame with an input change before it.
    void Step(const std::function<void()>& change = nullptr)
    {
        if (change) change();
        run.Frames(1);
    }
    GameRun run;
};

TEST_F(ZedirBindingScan, WaitsForReleaseThenTakesTheNextKey)
{
    run.Key('K', true);
    Step();
    CALL(input_binding_scan_start, SuccessMethod(), FailureMethod());
    EXPECT_TRUE(run.Console().Has("Zedir: Binding scan started for player 0"));
    EXPECT_TRUE(hvl::Eq(CALL(input_binding_scan_time_remaining), 10000));
    for (int i = 0; i < 3; ++i)
        Step(); // K still held: waiting
    EXPECT_EQ(State(), 1);
    Step([&] { run.Key('K', false); });
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(run.Console().Has("Zedir: Now scanning for a new binding from player 0"));
    EXPECT_TRUE(g_scanEvents.empty());
    Step([&] { run.Key('J', true); });
    EXPECT_FALSE(Scanning());
    ASSERT_EQ(g_scanEvents, std::vector<std::string>{"found J"});
    EXPECT_TRUE(run.Console().Has("Zedir: Binding found for player 0: \"J\""));
    // The scan stores nothing: "up" keeps its binding.
    EXPECT_EQ(std::string(CALL(input_binding_get_name, CALL(input_binding_get, S("up"))).str->Text()), "W");
    EXPECT_TRUE(hvl::Eq(CALL(input_binding_scan_time_remaining), 0));
}

// The scan is over before its callback runs: a callback may start the next one,
// which then runs on.
TEST_F(ZedirBindingScan, ACallbackMayStartTheNextScan)
{
    CALL(input_binding_scan_start, hvl::Method(HVL_SCRIPT_SLOT(zedir_scan_test_again), nullptr));
    Step();
    Step([&] { run.Key('K', true); });
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"again"});
    EXPECT_TRUE(Scanning());
    Step(); // K still held: the new scan waits
    Step([&] { run.Key('K', false); });
    Step([&] { run.Key('L', true); });
    EXPECT_EQ(g_scanEvents, (std::vector<std::string>{"again", "found L"}));
    EXPECT_FALSE(Scanning());
}

// Each input kind the scan takes, with script ids as callbacks.
TEST_F(ZedirBindingScan, MouseButtonsTheWheelPadButtonsAxesAndTriggers)
{
    GamepadState pad;
    pad.connected = true;
    run.Backend().SetGamepad(0, pad, "Scan Pad");
    run.Frames(20);
    CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(),
         hvl::NewArray(zedirtest::Member("__source_keyboard"), PadSource(0)));
    struct Row {
        const char* name;
        std::function<void(bool)> operate; // down, then up
        const char* found;
    };
    auto padWith = [&](auto set) {
        return [&, set](bool down) {
            GamepadState p;
            p.connected = true;
            if (down) set(p);
            run.Backend().SetGamepad(0, p, "Scan Pad");
        };
    };
    const Row rows[] = {
        {"right mouse button", [&](bool down) { run.Button(2, down); }, "found mouse button right"},
        {"wheel up",
         [&](bool down) {
             if (down) run.Backend().Inject(InputEvent_Wheel(1, 10, 10));
         },
         "found mouse wheel up"},
        {"wheel down",
         [&](bool down) {
             if (down) run.Backend().Inject(InputEvent_Wheel(-1, 10, 10));
         },
         "found mouse wheel down"},
        {"pad A", padWith([](GamepadState& p) { p.buttons = kPadA; }), "found gamepad face south"},
        {"left stick left", padWith([](GamepadState& p) { p.thumbLX = -32767; }),
         "found gamepad thumbstick l left"},
        {"right trigger", padWith([](GamepadState& p) { p.rightTrigger = 255; }), "found gamepad trigger r"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_scanEvents.clear();
        CALL(input_binding_scan_start, SuccessId(), FailureId());
        Step(); // nothing held: scanning from the next frame
        Step([&] { r.operate(true); });
        EXPECT_EQ(g_scanEvents, std::vector<std::string>{r.found});
        EXPECT_FALSE(Scanning());
        Step([&] { r.operate(false); });
    }
}

// A stick inside its minimum threshold (0.3) is not taken; past it, it is.
TEST_F(ZedirBindingScan, AStickTakesPastItsThresholdOnly)
{
    GamepadState pad;
    pad.connected = true;
    run.Backend().SetGamepad(0, pad, "Scan Pad");
    run.Frames(20);
    CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(), PadSource(0));
    CALL(input_binding_scan_start, SuccessMethod());
    Step();
    pad.thumbLY = -static_cast<int16_t>(0.25 * 32767);
    Step([&] { run.Backend().SetGamepad(0, pad, "Scan Pad"); });
    Step();
    EXPECT_TRUE(g_scanEvents.empty());
    pad.thumbLY = -static_cast<int16_t>(0.6 * 32767);
    Step([&] { run.Backend().SetGamepad(0, pad, "Scan Pad"); });
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"found gamepad thumbstick l down"});
}

TEST_F(ZedirBindingScan, IgnoreAllowAndSourceFilters)
{
    // Ignored: J does not hold the wait, nor is it taken; K is.
    CALL(input_binding_scan_params_set, S("J"));
    run.Key('J', true);
    CALL(input_binding_scan_start, SuccessMethod());
    Step();
    EXPECT_EQ(State(), 2);
    Step([&] { run.Key('J', false); });
    Step([&] { run.Key('J', true); });
    EXPECT_TRUE(g_scanEvents.empty());
    Step([&] { run.Key('K', true); });
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"found K"});
    Step([&] {
        run.Key('J', false);
        run.Key('K', false);
    });
    // Allowed only: L (and an input in both lists is ignored).
    g_scanEvents.clear();
    CALL(input_binding_scan_params_set, hvl::NewArray(S("M")), hvl::NewArray(S("L"), S("M")));
    CALL(input_binding_scan_start, SuccessMethod());
    Step();
    Step([&] { run.Key('K', true); });
    Step([&] { run.Key('M', true); });
    EXPECT_TRUE(g_scanEvents.empty());
    Step([&] { run.Key('L', true); });
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"found L"});
    Step([&] {
        run.Key('K', false);
        run.Key('L', false);
        run.Key('M', false);
    });
    // Only the pad: a held key still holds the wait (the player holds the
    // keyboard) but is never taken; the pad's button is.
    g_scanEvents.clear();
    GamepadState pad;
    pad.connected = true;
    run.Backend().SetGamepad(0, pad, "Scan Pad");
    run.Frames(20);
    CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(), PadSource(0));
    run.Key('K', true);
    CALL(input_binding_scan_start, SuccessMethod());
    Step();
    Step();
    EXPECT_EQ(State(), 1);
    Step([&] { run.Key('K', false); });
    Step([&] { run.Key('K', true); });
    EXPECT_TRUE(g_scanEvents.empty());
    pad.buttons = kPadB;
    Step([&] { run.Backend().SetGamepad(0, pad, "Scan Pad"); });
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"found gamepad face east"});
    EXPECT_EQ(State(), 0);
}

// Each failure: its trace, the common trace with the code, the failure
// callback with the code, and the scan over.
TEST_F(ZedirBindingScan, FailureCodesWithTheirTracesAndTheFailureCallback)
{
    struct Row {
        const char* name;
        std::function<void(ZedirBindingScan&)> before; // before the start
        std::function<void(ZedirBindingScan&)> after;  // after the start, before one frame
        int code;
        const char* trace; // "" for none of its own
    };
    const Row rows[] = {
        {"touch", [](ZedirBindingScan&) { CALL(input_source_add, zedirtest::Member("__source_touch")); },
         nullptr, -10, "Binding scan failed: Player 0 is using INPUT_TOUCH which cannot be rebound"},
        {"no source", [](ZedirBindingScan&) { CALL(input_source_clear); }, nullptr, -10,
         "Binding scan failed: Source array for player 0 is empty (the player has no source assigned)"},
        {"sources cleared", nullptr, [](ZedirBindingScan&) { CALL(input_source_clear); }, -11, ""},
        {"a source added", nullptr, [](ZedirBindingScan&) { CALL(input_source_add, PadSource(3)); }, -11, ""},
        {"empty filter",
         [](ZedirBindingScan&) {
             CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(), hvl::NewArray());
         },
         nullptr, -15,
         "Binding scan failed: Source filter array for player 0 is empty (no sources are permitted)"},
        {"ghost",
         [](ZedirBindingScan&) {
             CALL(input_player_ghost_set, true);
             CALL(input_source_add, zedirtest::Member("__source_keyboard"));
         },
         nullptr, -15, "Binding scan failed: Player 0 is a ghost"},
        {"inactive", [](ZedirBindingScan&) { CALL(input_player_active_set, false); }, nullptr, -17,
         "Binding scan failed: Player 0 is inactive"},
        {"disconnected: a pad slot with no pad",
         [](ZedirBindingScan&) { CALL(input_source_set, PadSource(5)); }, nullptr, -16,
         "Binding scan failed: Player 0 disconnected"},
        {"timed out, K held all along",
         [](ZedirBindingScan& s) {
             s.run.Key('K', true);
             s.run.Frames(1);
         },
         [](ZedirBindingScan& s) { s.run.Backend().AdvanceClock(10'001'000); }, -20,
         "Binding scan failed: Timed out"},
        {"aborted", nullptr, [](ZedirBindingScan&) { CALL(input_binding_scan_abort); }, -30, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        run.Stop();
        g_scanEvents.clear();
        SetUp();
        if (r.before) r.before(*this);
        CALL(input_binding_scan_start, SuccessMethod(), FailureId());
        if (r.after) r.after(*this);
        Step();
        EXPECT_EQ(g_scanEvents, std::vector<std::string>{"failed " + std::to_string(r.code)});
        EXPECT_FALSE(Scanning());
        if (*r.trace) {
            EXPECT_TRUE(run.Console().Has(std::string("Zedir: ") + r.trace)) << run.Console().Text();
        }
        EXPECT_TRUE(run.Console().Has(
            "Zedir: Binding scan for player 0 failed (error=" + std::to_string(r.code) + ")"));
        EXPECT_EQ(run.Frames(3), 3);
        EXPECT_EQ(g_scanEvents.size(), 1u);
    }
}

// The time-out counts from the start, waiting included, in current_time;
// the remaining time follows it.
TEST_F(ZedirBindingScan, TheTimeOutFollowsCurrentTime)
{
    run.Key('K', true);
    CALL(input_binding_scan_start, SuccessMethod(), FailureMethod());
    Step();
    const double left = hvl::Num(CALL(input_binding_scan_time_remaining));
    EXPECT_GT(left, 9900);
    EXPECT_LT(left, 10000);
    run.Backend().AdvanceClock(9'000'000);
    Step();
    EXPECT_TRUE(Scanning());
    EXPECT_LT(hvl::Num(CALL(input_binding_scan_time_remaining)), 1000);
    run.Backend().AdvanceClock(1'000'000);
    Step();
    EXPECT_FALSE(Scanning());
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"failed -20"});
    EXPECT_TRUE(hvl::Eq(CALL(input_binding_scan_time_remaining), 0));
}

// Errors at the call; a scan restarted or aborted; the parameters stored.
TEST_F(ZedirBindingScan, ArgumentsAreCheckedAtTheCall)
{
    const std::string success = "Binding scan success callback set to an illegal value (typeof=";
    const std::string failure = "Binding scan failure callback set to an illegal value (typeof=";
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string error;
    };
    const Row rows[] = {
        {"no success callback", [] { CALL(input_binding_scan_start, hvl::Undefined()); },
         success + "undefined)"},
        {"a text as success callback", [] { CALL(input_binding_scan_start, S("go")); }, success + "string)"},
        {"no such script", [] { CALL(input_binding_scan_start, SuccessMethod(), 987654); },
         failure + "number)"},
        {"a struct as failure callback",
         [] { CALL(input_binding_scan_start, SuccessMethod(), hvl::NewStruct()); }, failure + "struct)"},
        {"player -3", [] { CALL(input_binding_scan_start, SuccessMethod(), hvl::Undefined(), -3); },
         "Invalid player index provided (-3)"},
        {"in progress, player -3", [] { CALL(input_binding_scan_in_progress, -3); },
         "Invalid player index provided (-3)"},
        {"a number as filter",
         [] { CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(), 2); },
         "Usage of input_binding_scan_params_set() has changed. Please refer to documentation for details"},
        {"a filter entry that is no source",
         [] {
             CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(),
                  hvl::NewArray(PadSource(0), 5));
         },
         "Value in filter array is not a source (index 1, 5)"},
        {"the whole pad array as filter entry",
         [] {
             CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(),
                  hvl::NewArray(zedirtest::Member("__source_gamepad")));
         },
         "Value in filter array is not a source (index 0, "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(RaisedMessage(r.call).rfind("Zedir 7.0.1:\n" + r.error, 0), 0u) << RaisedMessage(r.call);
        EXPECT_FALSE(Scanning());
        EXPECT_TRUE(
            hvl::IsUndefined(hvl::GetOn(CALL(input_binding_scan_params_get), HVL_VAR("__source_filter"))));
    }
    // The stored parameters.
    struct Params {
        hvl::Value list;
        const char* members;
    };
    const Params params[] = {{hvl::Value(65), "[65]"},
                             {S("A"), "[65]"},
                             {S("a"), "[97]"},
                             {S("mouse wheel down"), "[mouse wheel down]"},
                             // Each code once, in the member order of the struct that gathers them.
                             {hvl::NewArray(65, 66, 65), "[66 65]"}};
    for (const Params& p : params) {
        CALL(input_binding_scan_params_set, p.list, p.list);
        const hvl::Value got = CALL(input_binding_scan_params_get);
        EXPECT_EQ(zedirtest::Describe(hvl::GetOn(got, HVL_VAR("__ignore_array"))), p.members);
        EXPECT_EQ(zedirtest::Describe(hvl::GetOn(got, HVL_VAR("__allow_array"))), p.members);
    }
    CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::NewArray(), PadSource(2));
    const hvl::Value got = CALL(input_binding_scan_params_get);
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(got, HVL_VAR("__ignore_array"))));
    EXPECT_EQ(hvl::Length(hvl::GetOn(got, HVL_VAR("__allow_array"))), 0);
    EXPECT_TRUE(hvl::Eq(hvl::Index(hvl::GetOn(got, HVL_VAR("__source_filter")), 0), PadSource(2)));
    CALL(input_binding_scan_params_clear);
    EXPECT_EQ(zedirtest::Describe(CALL(input_binding_scan_params_get)),
              "{__allow_array: __ignore_array: __source_filter:}");
    // Restarting calls no callback; aborting with nothing running does nothing.
    CALL(input_binding_scan_start, SuccessMethod(), FailureMethod());
    CALL(input_binding_scan_start, SuccessMethod(), FailureMethod());
    EXPECT_TRUE(g_scanEvents.empty());
    CALL(input_binding_scan_abort, -3);
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"failed -30"});
    const size_t traces = Count(run.Console().Text(), "failed (error=");
    CALL(input_binding_scan_abort);
    EXPECT_EQ(Count(run.Console().Text(), "failed (error="), traces);
    EXPECT_EQ(g_scanEvents.size(), 1u);
}

// A filter array changed by the game after it was given, or a callback
// member overwritten, never raises from the tick: the bad entry is passed
// over and the scan still ends through the good ones.
TEST_F(ZedirBindingScan, TheTickNeverRaisesForFilterEntriesOrCallbacks)
{
    CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(),
         hvl::NewArray(zedirtest::Member("__source_keyboard")));
    { // values in C++ locals are not roots: they go before the next frame
        const hvl::Value filter = hvl::GetOn(CALL(input_binding_scan_params_get), HVL_VAR("__source_filter"));
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_insert", filter, 0, S("not a source"));
    }
    CALL(input_binding_scan_start, SuccessMethod());
    Step();
    Step([&] { run.Key('K', true); });
    EXPECT_EQ(g_scanEvents, std::vector<std::string>{"found K"});
    Step([&] { run.Key('K', false); });
    CALL(input_binding_scan_start, SuccessMethod(), FailureMethod());
    hvl::SetOn(hvl::GetElement(hvl::AsInstance(zedirtest::Global()), HVL_VAR("__players"), 0),
               HVL_VAR("__rebind_failure_callback"), S("not a callback"));
    CALL(input_binding_scan_abort);
    EXPECT_EQ(g_scanEvents.size(), 1u);
    EXPECT_FALSE(Scanning());
    EXPECT_EQ(run.Frames(5), 5);
}

#undef CALL
#undef S

} // namespace binding_scan_test

// Vibration: the envelope, constant and pulse events tick by tick, the
// public functions' clamps and refusals, the player's mix with its strength
// and pause, the list's bound, and the game's envelopes on a standard pad
// frame by frame through the headless backend's motors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace zedir_vibration
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

double Num(const hvl::Value& s, const char* key)
{
    return hvl::Num(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", s, hvl::String(key)));
}

// An event ticked with step 1 until it ends (at most 40 ticks): "left/right" per tick, "." after the last.
std::string Play(const hvl::Value& event)
{
    std::ostringstream out;
    for (int tick = 0; tick < 40; ++tick) {
        const bool running = hvl::Truthy(hvl::CallMember(GlobalSelf(), GlobalSelf(), event, HVL_VAR("__tick"), 1));
        const double l = std::round(Num(event, "__output_left") * 10000) / 10000;
        const double r = std::round(Num(event, "__output_right") * 10000) / 10000;
        out << (tick ? " " : "") << l;
        if (r != l) out << "/" << r;
        if (!running) return out.str() + ".";
    }
    return out.str() + "...";
}
template <class... Args>
hvl::Value New(int32_t id, const Args&... args)
{
    return hvl::New(GlobalSelf(), GlobalSelf(), hvl::Value(id), args..., hvl::Bool(false));
}
hvl::Value Adsr(double strength, double level, double pan, double a, double d, double s, double r)
{
    return New(HVL_SCRIPT_ID(__input_class_vibration_adsr), strength, level, pan, a, d, s, r);
}

// A stand-in curve as animcurve_get answers it.
hvl::Value Curve(int id)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "animcurve_get", id);
}
hvl::Value CurveEvent(double strength, int curve, double pan, double duration)
{
    return New(HVL_SCRIPT_ID(__input_class_vibration_curve), strength, Curve(curve), pan, duration);
}

TEST(ZedirVibration, EventsTickByTick)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Curves: x; x on the left and 1 - x on the right; 2x - 1 (clamped below 0); 3x - 0.5 (clamped above 1); 1 + x.
    zedirtest::g_curves = {{0, {{0, 1}}}, {1, {{0, 1}, {1, -1}}}, {2, {{-1, 2}}}, {3, {{-0.5, 3}}}, {4, {{1, 1}}}};
    struct Row {
        const char* what;
        hvl::Value event;
        const char* outputs;
    } rows[] = {
        {"attack 20", Adsr(1, 1, 0, 20, 0, 0, 0),
         "0.05 0.15 0.25 0.35 0.45 0.55 0.65 0.75 0.85 0.95 1 1 1 0."},
        {"game envelope", Adsr(1, 1, 0, 0, 5, 5, 1), "1 1 1 1 1 1 0."},
        {"decay, sustain, release", Adsr(1, 0.5, 0, 4, 4, 4, 4), "0.25 0.75 1 0.625 0.5 0.5 0.5 0.125 0."},
        {"all phases 0", Adsr(1, 0.5, 0, 0, 0, 0, 0), "1 0.5 0.5 0."},
        {"pan -1", Adsr(1, 1, -1, 0, 0, 2, 0), "1/0 1/0 1/0 0."},
        {"pan 1", Adsr(1, 1, 1, 0, 0, 2, 0), "0/1 0/1 0/1 0."},
        {"pan 0.5", Adsr(1, 1, 0.5, 0, 0, 2, 0), "0.5/1 0.5/1 0.5/1 0."},
        {"strength 0.5", Adsr(0.5, 1, 0, 0, 0, 2, 0), "0.5 0.5 0.5 0."},
        {"constant 5", New(HVL_SCRIPT_ID(__input_class_vibration_constant), 0.5, -0.5, 5),
         "0.5/0.25 0.5/0.25 0.5/0.25 0.5/0.25 0.5/0.25."},
        {"constant 0", New(HVL_SCRIPT_ID(__input_class_vibration_constant), 1, 0, 0),
         "1."},
        {"pulse 1", New(HVL_SCRIPT_ID(__input_class_vibration_pulse), 1, 0, 1, 10),
         "0.6545 0.7939 0.9045 0.9755 1 0.9755 0.9045 0.7939 0.6545 0.5."},
        {"pulse 2", New(HVL_SCRIPT_ID(__input_class_vibration_pulse), 1, 0, 2, 10),
         "0.9045 0.9755 0.6545 0.2061 0 0.2061 0.6545 0.9755 0.9045 0.5."},
        {"pulse of duration 0", New(HVL_SCRIPT_ID(__input_class_vibration_pulse), 1, 0, 3, 0),
         "0."},
        {"curve, one channel", CurveEvent(1, 0, 0, 4), "0.25 0.5 0.75 1."},
        {"curve, one channel, pan 1, strength 0.5", CurveEvent(0.5, 0, 1, 4), "0/0.125 0/0.25 0/0.375 0/0.5."},
        {"curve, two channels", CurveEvent(1, 1, 0, 4), "0.25/0.75 0.5 0.75/0.25 1/0."},
        {"curve below 0", CurveEvent(1, 2, 0, 4), "0 0 0.5 1."},
        {"curve above 1", CurveEvent(1, 3, 0, 4), "0.25 1 1 1."},
        {"curve of duration 0", CurveEvent(1, 0, 0, 0), "0."},
        // A negative duration reaches only a constructor called directly: it
        // takes the formulas (a negative position) and ends in the first tick.
        {"pulse of duration -5", New(HVL_SCRIPT_ID(__input_class_vibration_pulse), 1, 0, 1, -5), "0.2061."},
        {"curve of duration -4", CurveEvent(1, 4, 0, -4), "0.75."},
    };
    for (const Row& row : rows) EXPECT_EQ(Play(row.event), row.outputs) << row.what;
}

// The public functions: clamps, defaults, refusals of what is not a finite
// number, the pause with forced events, and the list's bound.
TEST(ZedirVibration, FunctionsClampRefuseAndBound)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    CInstance* g = GlobalSelf();
    const hvl::Value player = zedir::PlayerAt(zedirtest::Global(), 0);
    auto events = [&] { return hvl::Length(hvl::GetOn(player, HVL_VAR("__vibration_event_array"))); };
    auto last = [&] {
        const hvl::Value list = hvl::GetOn(player, HVL_VAR("__vibration_event_array"));
        return hvl::Index(list, hvl::Length(list) - 1);
    };
    hvl::Call(hvl_Script_input_vibrate_adsr, g, g, 4, 4, 0, 0, 5, 5, 1);
    ASSERT_EQ(events(), 1);
    EXPECT_EQ(Num(last(), "__strength_left"), 1);
    EXPECT_EQ(Num(last(), "__sustain_level"), 1);
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(last(), HVL_VAR("__force"))));
    hvl::Call(hvl_Script_input_vibrate_adsr, g, g, 0.5, -1, 2, -3, -1e300, 1e300, 0);
    EXPECT_EQ(Num(last(), "__strength_left"), 0);
    EXPECT_EQ(Num(last(), "__strength_right"), 0.5);
    EXPECT_EQ(Num(last(), "__sustain_level"), 0);
    EXPECT_EQ(Num(last(), "__attack"), 0);
    EXPECT_EQ(Num(last(), "__decay"), 0);
    EXPECT_EQ(Num(last(), "__sustain"), 1e300);
    hvl::Call(hvl_Script_input_vibrate_pulse, g, g, 1, 0, 1e9, 10);
    EXPECT_EQ(Num(last(), "__repeats"), zedir::kMaxVibrationRepeats);
    hvl::Call(hvl_Script_input_vibrate_pulse, g, g, 1, 0, 2.7, -4);
    EXPECT_EQ(Num(last(), "__repeats"), 2.7); // a part repeat stays: the wave just ends elsewhere
    EXPECT_EQ(Num(last(), "__duration"), 0);
    zedirtest::g_curves = {{0, {{0, 1}}}};
    hvl::Call(hvl_Script_input_vibrate_curve, g, g, 2, 0, 3, -1);
    EXPECT_EQ(Num(last(), "__strength_left"), 0);
    EXPECT_EQ(Num(last(), "__strength_right"), 1);
    EXPECT_EQ(Num(last(), "__duration"), 0);
    EXPECT_EQ(hvl::Length(hvl::GetOn(hvl::GetOn(last(), HVL_VAR("__curve")), HVL_VAR("channels"))), 1);
    const int32_t before = events();
    const double nan = std::nan(""), inf = INFINITY;
    struct Refused {
        std::function<void()> call;
        const char* message;
    } refused[] = {
        {[&] { hvl::Call(hvl_Script_input_vibrate_adsr, g, g, nan, 1, 0, 0, 5, 5, 1); }, "Strength must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_adsr, g, g, 1, 1, 0, nan, 5, 5, 1); }, "Attack must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_adsr, g, g, 1, 1, HVL_STR("left"), 0, 5, 5, 1); }, "Pan must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_constant, g, g, 1, 0, nan); }, "Duration must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_constant, g, g, hvl::Undefined(), 0, 5); }, "Strength must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_pulse, g, g, 1, 0, nan, 10); }, "Repeats must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_curve, g, g, 1, 5, 0, 10); }, "Animation curve doesn't exist (5)"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_curve, g, g, nan, 0, 0, 10); }, "Strength must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_curve, g, g, 1, 0, 0, nan); }, "Duration must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_set_strength, g, g, nan); }, "Strength must be a number"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_adsr, g, g, 1, 1, 0, 0, 5, 5, 1, -1); }, "Invalid player index provided (-1)"},
        {[&] { hvl::Call(hvl_Script_input_vibrate_constant, g, g, 1, 0, 5, 1); }, "Player index too large (1 must be less than 1)"},
    };
    for (const Refused& r : refused) {
        std::string message;
        try {
            r.call();
        } catch (const VVHVLException& e) {
            message = e.LongMessage();
        }
        EXPECT_NE(message.find(r.message), std::string::npos) << r.message << ": " << message;
    }
    EXPECT_EQ(events(), before);
    // When the runtime lets the error come back (reports suppressed), the call
    // still stops where the error is reported: nothing is added or changed.
    g_bSuppressErrors = true;
    g_bErrorPending = false;
    for (const Refused& r : refused) r.call();
    hvl::Call(hvl_Script_input_vibrate_stop, g, g, 1);
    hvl::Call(hvl_Script_input_vibrate_set_pause, g, g, true, -1);
    g_bSuppressErrors = false;
    EXPECT_TRUE(g_bErrorPending);
    g_bErrorPending = false;
    EXPECT_EQ(events(), before);
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_vibrate_get_pause, g, g)));
    // Infinities are clamped as other numbers: an event that lasts until stopped.
    hvl::Call(hvl_Script_input_vibrate_adsr, g, g, inf, inf, -inf, inf, 0, 0, -inf);
    EXPECT_EQ(Num(last(), "__strength_left"), 1);
    EXPECT_EQ(Num(last(), "__strength_right"), 0);
    EXPECT_EQ(Num(last(), "__sustain_level"), 1);
    EXPECT_EQ(Num(last(), "__attack"), inf);
    EXPECT_EQ(Num(last(), "__release"), 0);
    hvl::Call(hvl_Script_input_vibrate_constant, g, g, 0.5, 0, inf);
    EXPECT_EQ(Num(last(), "__duration"), inf);
    EXPECT_TRUE(hvl::Truthy(hvl::CallMember(g, g, last(), HVL_VAR("__tick"), 1e9)));
    hvl::Call(hvl_Script_input_vibrate_pulse, g, g, 1, 0, inf, -inf);
    EXPECT_EQ(Num(last(), "__repeats"), zedir::kMaxVibrationRepeats);
    EXPECT_EQ(Num(last(), "__duration"), 0);
    EXPECT_EQ(events(), before + 3);
    hvl::CallBuiltinNamed(g, g, "array_resize", hvl::GetOn(player, HVL_VAR("__vibration_event_array")), before);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_vibrate_get_strength, g, g)), 1);
    hvl::Call(hvl_Script_input_vibrate_set_strength, g, g, 1.5);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_vibrate_get_strength, g, g)), 1);
    hvl::Call(hvl_Script_input_vibrate_set_strength, g, g, -0.2);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_vibrate_get_strength, g, g)), 0);
    hvl::Call(hvl_Script_input_vibrate_set_strength, g, g, inf);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_vibrate_get_strength, g, g)), 1);
    // Paused: an unforced event is dropped with the trace, a forced one kept.
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_vibrate_get_pause, g, g)));
    hvl::Call(hvl_Script_input_vibrate_set_pause, g, g, true, hvl::all);
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_vibrate_get_pause, g, g)));
    hvl::Call(hvl_Script_input_vibrate_constant, g, g, 1, 0, 30);
    EXPECT_EQ(events(), before);
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! New vibration event ignored, player 0 vibration is paused\n"));
    hvl::Call(hvl_Script_input_vibrate_constant, g, g, 1, 0, 30, 0, true);
    EXPECT_EQ(events(), before + 1);
    hvl::Call(hvl_Script_input_vibrate_set_pause, g, g, false);
    // No pad: 10,000 calls leave the list at its bound, with one trace for the run.
    for (int i = 0; i < 10000; ++i) hvl::Call(hvl_Script_input_vibrate_adsr, g, g, 1, 1, 0, 0, 5, 5, 1);
    EXPECT_EQ(events(), zedir::kMaxVibrationEvents);
    const std::string& log = run.Console().Text();
    const std::string overflow = "Zedir: Warning! Player 0 has 32 vibration events waiting, dropping the oldest\n";
    EXPECT_NE(log.find(overflow), std::string::npos);
    EXPECT_EQ(log.find(overflow), log.rfind(overflow));
    hvl::Call(hvl_Script_input_vibrate_stop, g, g);
    EXPECT_EQ(events(), 0);
}

// The game's envelopes on a standard pad, frame by frame: the motors read
// through the headless backend; a raw pad gets none; an unplugged pad 0 and 0.
TEST(ZedirVibration, GameEnvelopesOnAPad)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(11);
    GamepadState pad;
    pad.connected = true;
    run.Backend().SetGamepad(0, pad, "Rumble Pad");
    run.Frames(20);
    pad.buttons = kPadA;
    run.Backend().SetGamepad(0, pad, "Rumble Pad");
    run.Frames(1); // player 0 takes the pad
    pad.buttons = 0;
    run.Backend().SetGamepad(0, pad, "Rumble Pad");
    run.Frames(1);
    auto motors = [&] {
        uint16_t left = 0, right = 0;
        run.Backend().GetGamepadVibration(0, left, right);
        return std::to_string(std::lround(left / 655.35)) + "/" + std::to_string(std::lround(right / 655.35));
    };
    // The game's six envelopes: strengths 3 to 10 reach the library clamped to 1;
    // attack 0 except the teleporter's 20.
    struct Envelope {
        double strength, attack, decay, sustain, release;
        const char* frames; // motor percentages, frame by frame
    } envelopes[] = {
        {4, 0, 5, 5, 1, "100/100 100/100 100/100 100/100 100/100 100/100 0/0"},
        {10, 0, 10, 10, 5, "100/100 100/100 100/100 100/100 100/100 100/100 100/100 100/100 100/100 100/100 100/100 "
                           "40/40 0/0 0/0 0/0"},
        {3, 20, 0, 0, 0, "5/5 15/15 25/25 35/35 45/45 55/55 65/65 75/75 85/85 95/95 100/100 100/100 100/100 0/0"},
    };
    for (const Envelope& e : envelopes) {
        zedirtest::g_probeAction = [&](CInstance* self) {
            hvl::Call(hvl_Script_input_vibrate_adsr, self, self, e.strength, e.strength, 0, e.attack, e.decay, e.sustain,
                      e.release);
        };
        // The probe's Step adds the event; the next frame's tick mixes it into the
        // pad's strengths, and the pad sends them in the tick after.
        run.Frames(3);
        std::string frames;
        const std::string expected = e.frames;
        const int count = static_cast<int>(std::count(expected.begin(), expected.end(), ' ')) + 1;
        for (int f = 0; f < count; ++f) {
            run.Frames(1);
            frames += (f ? " " : "") + motors();
        }
        EXPECT_EQ(frames, e.frames) << e.strength;
    }
    // A raw pad never vibrates.
    RawPadState raw{};
    raw.connected = true;
    raw.buttonCount = 4;
    run.Backend().SetRawPad(1, raw, "Raw Pad");
    run.Frames(2);
    const hvl::Value rawPad = hvl::Index(zedirtest::Member("__gamepads"), 5);
    ASSERT_EQ(hvl::KindOf(rawPad), RV_OBJECT);
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(rawPad, HVL_VAR("__vibration_support"))));
    // Unplugged while vibrating: the player loses the pad and its motors are
    // set to 0 and 0 (the runtime passes them on once the device is back).
    zedirtest::g_probeAction = [&](CInstance* self) {
        hvl::Call(hvl_Script_input_vibrate_constant, self, self, 1, 0, 100);
    };
    run.Frames(4);
    EXPECT_EQ(motors(), "100/100");
    run.Backend().SetGamepad(0, GamepadState{});
    run.Frames(7);
    EXPECT_TRUE(run.Console().Has("Zedir: Player 0 gamepad disconnected\n"));
    pad.connected = true;
    run.Backend().SetGamepad(0, pad, "Rumble Pad");
    run.Frames(3);
    EXPECT_EQ(motors(), "0/0");
}

// Axis thresholds: the defaults (stored on first use), set values read back
// as given (reversed or outside 0 to 1 too), and values that are no finite
// number refused with nothing stored.
TEST(ZedirVibration, AxisThresholds)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    CInstance* g = GlobalSelf();
    auto get = [&](double axis) {
        const hvl::Value t = hvl::Call(hvl_Script_input_axis_threshold_get, g, g, axis);
        return std::to_string(Num(t, "__mini")).substr(0, 4) + "/" + std::to_string(Num(t, "__maxi")).substr(0, 4);
    };
    EXPECT_EQ(get(hvl::gp_axislh), "0.30/0.95");
    EXPECT_EQ(get(hvl::gp_padu), "0.30/0.95");
    EXPECT_EQ(get(hvl::gp_shoulderrb), "0.02/1.00");
    const hvl::Value first = hvl::Call(hvl_Script_input_axis_threshold_get, g, g, hvl::gp_axislh);
    EXPECT_EQ(first.obj, hvl::Call(hvl_Script_input_axis_threshold_get, g, g, hvl::gp_axislh).obj);
    for (const auto& [lo, hi] : std::initializer_list<std::pair<double, double>>{
             {0.5, 0.5}, {0.9, 0.1}, {2, -1}, {-0.1, 0.5}, {0.2, 1.5}, {0.1, 0.9}}) {
        const hvl::Value set = hvl::Call(hvl_Script_input_axis_threshold_set, g, g, hvl::gp_axislh, lo, hi);
        EXPECT_EQ(set.obj, first.obj);
        EXPECT_EQ(Num(first, "__mini"), lo);
        EXPECT_EQ(Num(first, "__maxi"), hi);
    }
    const double nan = std::nan("");
    const hvl::Value refused[][2] = {{hvl::Value(nan), hvl::Value(0.5)},
                                     {hvl::Value(0.1), hvl::Value(INFINITY)},
                                     {hvl::Bool(true), hvl::Value(0.5)},
                                     {hvl::Value(0.1), hvl::String("0.9")}};
    for (const auto& [lo, hi] : refused) {
        EXPECT_NE(zedirtest::RaisedMessage([&] { hvl::Call(hvl_Script_input_axis_threshold_set, g, g, hvl::gp_axislh, lo, hi); })
                      .find("threshold must be a number (got "),
                  std::string::npos);
        EXPECT_EQ(get(hvl::gp_axislh), "0.10/0.90");
    }
}

} // namespace zedir_vibration

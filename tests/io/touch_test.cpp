// Touch pointers through the window procedure of a running game: two fingers
// pinching and turning, the gesture settings with the tap count switched off,
// and virtual keys held by a finger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "io/gestures.h"
#include "io_game.h"
#include "io/input_state.h"
#include "platform/input_event.h"
#include "runner/event.h"
#include "runner/game_state.h"

using namespace iotest;
using Lines = std::vector<std::string>;

namespace {

InputEvent Touch(TouchPhase phase, int32_t pointerId, int32_t x, int32_t y)
{
    return InputEvent_Touch(phase, uint32_t(pointerId), x, y);
}

std::string G(int32_t subtype) { return Entry(EVENT_GESTURE, subtype, G1); }

// The gesture events of the trace whose subtype lies in [first, last].
Lines GesturesIn(int32_t first, int32_t last)
{
    Lines out;
    for (const std::string& e : TraceOf(EVENT_GESTURE)) {
        const int32_t subtype = std::stoi(e.substr(e.find(',') + 1));
        if (subtype >= first && subtype <= last) out.push_back(e);
    }
    return out;
}

// Records a number of the event's payload each time the event reaches G1.
void Collect(int32_t subtype, const char* key, std::vector<double>& into)
{
    g_actions[G(subtype)] = [key, &into](CInstance*) { into.push_back(MapNumber(Game_State().eventData, key)); };
}

// Fingers 1 and 2 at (x1, 16) and (x2, 16).
void PlaceOnLine(GameRun& run, TouchPhase message, int32_t x1, int32_t x2)
{
    run.Post(Touch(message, 1, x1, 16));
    run.Post(Touch(message, 2, x2, 16));
}

// Fingers 1 and 2 down at x 14 and 18, then moved apart along the line
// between them to 2 and 30 (0.125 inch each): a pinch over G1 is seen at the
// end of that frame's gesture update.
void SpreadTwoFingers(GameRun& run)
{
    PlaceOnLine(run, TouchPhase::Down, 14, 18);
    run.Frames(1);
    PlaceOnLine(run, TouchPhase::Move, 2, 30);
    run.Frames(1);
}

// Two fingers on opposite sides of (cx, cy), r pixels from it, at angle degrees.
void PlaceFingers(GameRun& run, TouchPhase message, double degrees)
{
    constexpr double cx = 160, cy = 120, r = 100;
    const double a = degrees * std::numbers::pi / 180, dx = std::lround(r * std::cos(a)), dy = std::lround(r * std::sin(a));
    run.Post(Touch(message, 1, int32_t(cx + dx), int32_t(cy + dy)));
    run.Post(Touch(message, 2, int32_t(cx - dx), int32_t(cy - dy)));
}

} // namespace

TEST(TouchGestures, TwoFingersPinchOutInAndEnd)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    std::vector<double> scales;
    Collect(7, "relativescale", scales);
    Collect(8, "relativescale", scales);
    SpreadTwoFingers(run);
    // Each finger takes the next free pointer slot; the first ten are devices 0..9.
    EXPECT_EQ(Call("device_mouse_check_button", {1, 1}), 1) << "the second finger is device 1";
    EXPECT_EQ(Call("device_mouse_x", {1}), 30);
    run.Frames(1);
    PlaceOnLine(run, TouchPhase::Move, 0, 32);
    run.Frames(1);
    PlaceOnLine(run, TouchPhase::Move, 8, 24);
    run.Frames(1);
    PlaceOnLine(run, TouchPhase::Up, 8, 24);
    run.Frames(3);
    EXPECT_EQ(GesturesIn(6, 9), (Lines{G(6), G(8), G(7), G(9)})) << "start, out, in, end";
    ASSERT_EQ(scales.size(), 2u);
    EXPECT_NEAR(scales[0], 32.0 / 28.0, 1e-5);
    EXPECT_NEAR(scales[1], 16.0 / 32.0, 1e-5);
    EXPECT_EQ(Gesture_TrackCount(), 0) << "released fingers are forgotten";
    EXPECT_EQ(Gesture_ActiveCount(), 0);
    EXPECT_EQ(GesturesIn(74, 76), Lines{}) << "fingers moving along one line do not turn";
}

TEST(TouchGestures, APinchWhoseFingersLiftAtOnceStillStartsAndEnds)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // The fingers are up before the pinch's first own update.
    SpreadTwoFingers(run);
    PlaceOnLine(run, TouchPhase::Up, 2, 30);
    run.Frames(3);
    EXPECT_EQ(GesturesIn(6, 9), (Lines{G(6), G(9)})) << "its start, then its end";
    EXPECT_EQ(Gesture_ActiveCount(), 0);
}

TEST(TouchGestures, TwoFingersTurningStartARotation)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    std::vector<double> relative, absolute;
    Collect(75, "relativeangle", relative);
    Collect(76, "absoluteangle", absolute);
    PlaceFingers(run, TouchPhase::Down, 0);
    run.Frames(1);
    // 4 degrees a frame (60 frames a second): the turn is seen once it has
    // lasted the rotate time (0.16 s) in one direction.
    constexpr int kTurns = 16;
    for (int i = 1; i <= kTurns; ++i) {
        PlaceFingers(run, TouchPhase::Move, 4.0 * i);
        run.Frames(1);
    }
    PlaceFingers(run, TouchPhase::Up, 4.0 * kTurns);
    run.Frames(2);
    const Lines turn = GesturesIn(74, 76);
    ASSERT_GE(turn.size(), 3u);
    EXPECT_EQ(turn.front(), G(74));
    EXPECT_EQ(turn.back(), G(76));
    EXPECT_EQ(std::count(turn.begin(), turn.end(), G(75)), int(turn.size()) - 2);
    ASSERT_FALSE(relative.empty());
    double sum = 0;
    for (double r : relative) {
        EXPECT_NEAR(std::fabs(r), 4.0, 0.5) << "each frame turned by 4 degrees";
        sum += r;
    }
    ASSERT_EQ(absolute.size(), 1u);
    EXPECT_NEAR(absolute[0], sum, 1e-3) << "the end carries the whole turn";
    EXPECT_EQ(GesturesIn(6, 9), Lines{}) << "fingers turning about their midpoint do not pinch";
}

TEST(TouchGestures, SettingsRoundTripAndTheTapCountSwitchedOff)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const struct {
        const char *set, *get;
        double value;
    } settings[] = {
        {"gesture_drag_time", "gesture_get_drag_time", 0.25},
        {"gesture_double_tap_time", "gesture_get_double_tap_time", 0.2},
        {"gesture_rotate_time", "gesture_get_rotate_time", 0.3},
        {"gesture_drag_distance", "gesture_get_drag_distance", 0.2},
        {"gesture_double_tap_distance", "gesture_get_double_tap_distance", 0.15},
        {"gesture_flick_speed", "gesture_get_flick_speed", 3},
        {"gesture_pinch_distance", "gesture_get_pinch_distance", 0.25},
        {"gesture_pinch_angle_towards", "gesture_get_pinch_angle_towards", 30},
        {"gesture_pinch_angle_away", "gesture_get_pinch_angle_away", 60},
        {"gesture_rotate_angle", "gesture_get_rotate_angle", 10},
    };
    for (const auto& s : settings) {
        Call(s.set, {s.value});
        EXPECT_NEAR(Call(s.get), s.value, 1e-6) << s.set;
    }
    Gesture_Settings() = GestureSettings{};
    EXPECT_EQ(Call("gesture_get_tap_count"), 1);
    Call("gesture_tap_count", {0});
    EXPECT_EQ(Call("gesture_get_tap_count"), 0);

    // With the tap count off a tap waits out the double-tap time (0.1 s, six frames).
    std::vector<double> counts;
    Collect(0, "tapcount", counts);
    run.Post(InputEvent_Motion(8, 8));
    run.Post(InputEvent_Button(true, 1, 8, 8));
    run.Frames(1);
    run.Post(InputEvent_Button(false, 1, 8, 8));
    run.Frames(3);
    EXPECT_EQ(GesturesIn(0, 1), Lines{}) << "not yet";
    run.Frames(6);
    EXPECT_EQ(GesturesIn(0, 1), Lines{G(0)});
    EXPECT_EQ(counts, std::vector<double>{1});
    Gesture_Settings() = GestureSettings{};
}

TEST(TouchGestures, AFingerOnAVirtualKeyHoldsItsKey)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // Slot 0: key 'A' under the finger; slot 1: a code no key array has;
    // slots 2..31 elsewhere; slot 32 ('C') under the finger, past the 32 that can be hit.
    EXPECT_EQ(Call("virtual_key_add", {100, 100, 40, 40, 65}), 1);
    EXPECT_EQ(Call("virtual_key_add", {100, 100, 40, 40, 300}), 2);
    for (int i = 2; i < 32; ++i) Call("virtual_key_add", {0, 0, 1, 1, 90});
    EXPECT_EQ(Call("virtual_key_add", {100, 100, 40, 40, 67}), 33);

    run.Post(Touch(TouchPhase::Down, 9, 110, 110));
    int pressed = 0, held = 0;
    for (int frame = 0; frame < 4; ++frame) {
        run.Frames(1);
        pressed += int(Call("keyboard_check_pressed", {65}));
        held += int(Call("keyboard_check", {65}));
        EXPECT_EQ(Call("keyboard_check", {67}), 0) << "slot 32 never fires";
    }
    EXPECT_EQ(pressed, 1) << "pressed on the first frame only";
    EXPECT_GE(held, 3) << "held every frame the finger stays";
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), Entry(EVENT_KEYPRESS, 65, K1)), 1);

    run.Post(Touch(TouchPhase::Up, 9, 110, 110));
    int released = 0;
    for (int frame = 0; frame < 3; ++frame) {
        run.Frames(1);
        released += int(Call("keyboard_check_released", {65}));
    }
    EXPECT_EQ(released, 1);
    EXPECT_EQ(Call("keyboard_check", {65}), 0);
}

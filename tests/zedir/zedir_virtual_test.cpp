// Virtual buttons with fingers injected as pointer devices 1 to 10 (the
// mouse, held on the background button, keeps device 0): the model and its
// refusals, capture by priority and the background button, the reorder, each
// kind's verbs for the touch player, the thresholds, reference points,
// follow, momentary, first-touch-only and release behaviours, the gesture
// history, and the debug drawing as a recorded list of drawing calls.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/builtin.h"
#include "core/gc.h"
#include "core/object.h"
#include "io/input_state.h"
#include "platform/input_event.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace zedir_virtual
{

using zedirtest::Builtin;
using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;
using zedirtest::Raised;

#define FIELD(button, name) hvl::GetOn(button, HVL_VAR(name))
// A method of a button called as the game would: button.name(args...).
#define CALL(button, name, ...) hvl::CallMember(GlobalSelf(), GlobalSelf(), button, HVL_VAR(#name) __VA_OPT__(, ) __VA_ARGS__)

std::string Text(const RValue& v)
{
    if (hvl::IsUndefined(v)) return "undefined";
    if (RValue_Kind(&v) == RV_STRING) return RValue_GetText(&v);
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::round(hvl::Num(v) * 1000) / 1000 + 0.0);
    return text;
}
hvl::Value Create()
{
    return hvl::Call(hvl_Script_input_virtual_create, GlobalSelf(), GlobalSelf());
}
void Finger(GameRun& run, TouchPhase phase, int32_t id, int32_t x, int32_t y)
{
    run.Backend().Inject(InputEvent_Touch(phase, uint32_t(id), x, y));
}
// A started game whose player 0 took the keyboard and mouse (and with them
// touch input), the mouse held down on the background button as device 0.
void Settle(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    Builtin("display_set_gui_size", {320, 240}); // GUI units are window pixels here
    run.Frames(11);
    run.Key('W', true);
    run.Frames(1);
    run.Key('W', false);
    run.Backend().Inject(InputEvent_Button(true, 1, 319, 239));
    run.Frames(1);
    ASSERT_EQ(hvl::KindOf(Member("__touch_player")), RV_OBJECT);
    ASSERT_EQ(hvl::Num(FIELD(Member("__virtual_background"), "__touch_device")), 0);
}
// The touch player's verbs that have a value this frame, "verb=value" in a fixed order.
std::string Verbs()
{
    CInstance* g = GlobalSelf();
    const hvl::Value states = FIELD(zedir::PlayerAt(zedirtest::Global(), 0), "__verb_state_dict");
    std::string out;
    for (const char* verb : {"roll", "left", "right", "up", "down"}) {
        const hvl::Value state = hvl::CallBuiltinNamed(g, g, "variable_struct_get", states, hvl::String(verb));
        const double value = hvl::Num(FIELD(state, "__value"));
        if (value != 0) out += std::string(out.empty() ? "" : " ") + verb + "=" + Text(hvl::Value(value));
    }
    return out;
}
// "left,top,right,bottom,width,height,x,y,radius" through get_position.
std::string Position(const hvl::Value& button)
{
    const hvl::Value p = CALL(button, get_position);
    return Text(FIELD(p, "__left")) + "," + Text(FIELD(p, "__top")) + "," + Text(FIELD(p, "__right")) + "," +
           Text(FIELD(p, "__bottom")) + "," + Text(FIELD(p, "__width")) + "," + Text(FIELD(p, "__height")) + "," +
           Text(FIELD(p, "__x")) + "," + Text(FIELD(p, "__y")) + "," + Text(FIELD(p, "__radius"));
}
// "PHR" flags of a button, '-' where false.
std::string State(const hvl::Value& button)
{
    return std::string(hvl::Truthy(CALL(button, pressed)) ? "P" : "-") + (hvl::Truthy(CALL(button, check)) ? "H" : "-") +
           (hvl::Truthy(CALL(button, released)) ? "R" : "-");
}

// The fingers' pointer slots outlive a game: each test starts and ends with none.
class ZedirVirtual : public ::testing::Test
{
  protected:
    void SetUp() override { Input_Reset(); }
    void TearDown() override { Input_Reset(); }
};

TEST_F(ZedirVirtual, ModelShapesKindsAndRefusals)
{
    GameRun run;
    Settle(run);
    const hvl::Value a = Create(), b = Create();
    EXPECT_TRUE(hvl::Truthy(Member("__virtual_order_dirty")));
    EXPECT_EQ(hvl::Length(Member("__virtual_array")), 3);
    EXPECT_EQ(Position(a), "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined");
    // Shapes: corners in any order, a box counting both edges; a circle's square.
    CALL(a, rectangle, 100, 50, 10, 20);
    EXPECT_EQ(Position(a), "10,20,100,50,91,31,55,35,undefined");
    EXPECT_EQ(Text(FIELD(a, "__start_x")) + "," + Text(FIELD(a, "__start_y")), "55,35");
    CALL(b, rectangle, 5, 5, 5, 5);
    EXPECT_EQ(Position(b), "5,5,5,5,1,1,5,5,undefined");
    CALL(b, circle, 10, 20, 5);
    EXPECT_EQ(Position(b), "5,15,15,25,10,10,10,20,5");
    // One shared result struct, holding the last button's values.
    const hvl::Value first = CALL(a, get_position), second = CALL(b, get_position);
    EXPECT_TRUE(hvl::Eq(first, second));
    EXPECT_EQ(Text(FIELD(first, "__radius")), "5");
    // Kinds and their verbs.
    struct Kind {
        std::function<void()> set;
        int type;
        const char* verbs; // click,left,right,up,down
    } kinds[] = {
        {[&] { CALL(a, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); }, 2,
         "roll,left,right,up,down"},
        {[&] { CALL(a, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down"), true); },
         1, "roll,left,right,up,down"},
        {[&] { CALL(a, button, HVL_STR("shoot")); }, 0, "shoot,undefined,undefined,undefined,undefined"},
        {[&] { CALL(a, hpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right")); }, 3,
         "roll,left,right,undefined,undefined"},
        {[&] { CALL(a, vpad, HVL_STR("roll"), HVL_STR("up"), HVL_STR("down")); }, 4, "roll,undefined,undefined,up,down"},
        {[&] { CALL(a, thumbstick, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         5, "roll,left,right,up,down"},
        {[&] { CALL(a, touchpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         6, "roll,left,right,up,down"},
    };
    for (const Kind& k : kinds) {
        k.set();
        const hvl::Value v = CALL(a, get_verbs);
        EXPECT_EQ(hvl::Num(CALL(a, get_type)), k.type);
        EXPECT_EQ(Text(FIELD(v, "__click")) + "," + Text(FIELD(v, "__left")) + "," + Text(FIELD(v, "__right")) + "," +
                      Text(FIELD(v, "__up")) + "," + Text(FIELD(v, "__down")),
                  k.verbs)
            << k.type;
    }
    EXPECT_EQ(Text(FIELD(a, "__max_distance")), "10");
    const hvl::Value t = CALL(a, get_threshold);
    EXPECT_EQ(Text(FIELD(t, "__mini")) + "," + Text(FIELD(t, "__maxi")), "50,100");
    // A priority change marks the order; the same priority does not.
    run.Frames(1);
    CALL(a, priority, 0);
    EXPECT_FALSE(hvl::Truthy(Member("__virtual_order_dirty")));
    CALL(a, priority, 5);
    EXPECT_TRUE(hvl::Truthy(Member("__virtual_order_dirty")));
    // Bad values raise the library error and change nothing.
    const double nan = std::nan("");
    struct Bad {
        std::function<void()> call;
        const char* message;
    } bad[] = {
        {[&] { CALL(a, rectangle, nan, 0, 10, 10); }, "Left must be a number (got NaN)"},
        {[&] { CALL(a, rectangle, 0, HVL_STR("x"), 10, 10); }, "Top must be a number (got x)"},
        {[&] { CALL(a, circle, 0, 0, INFINITY); }, "Radius must be a number (got inf)"},
        {[&] { CALL(a, circle, 0, 0); }, "Radius must be a number (got undefined)"},
        {[&] { CALL(a, threshold, 100, 100); }, "Minimum threshold (100) must differ from maximum threshold (100)"},
        {[&] { CALL(a, threshold, nan, 50); }, "Minimum threshold must be a number (got NaN)"},
        {[&] { CALL(a, priority, nan); }, "Priority must be a number (got NaN)"},
        {[&] { CALL(a, priority, HVL_STR("high")); }, "Priority must be a number (got high)"},
        {[&] { CALL(a, reference_point, HVL_STR("centre")); }, "Reference point type (centre) not supported"},
        {[&] { CALL(a, reference_point, 3); }, "Reference point type (3) not supported"},
    };
    for (const Bad& c : bad) EXPECT_NE(Raised(c.call).find(c.message), std::string::npos) << c.message;
    EXPECT_EQ(Position(a), "10,20,100,50,91,31,55,35,undefined");
    EXPECT_FALSE(hvl::Truthy(FIELD(a, "__circular")));
    EXPECT_EQ(Text(FIELD(CALL(a, get_threshold), "__mini")), "50");
    // A reversed pair is taken: the inverted response.
    CALL(a, threshold, 100, 50);
    EXPECT_EQ(Text(FIELD(CALL(a, get_threshold), "__mini")) + " " + Text(FIELD(CALL(a, get_threshold), "__maxi")), "100 50");
    CALL(a, threshold, 50, 100);
    EXPECT_EQ(Text(CALL(a, get_priority)), "5");
    EXPECT_EQ(Text(CALL(a, get_release_behavior)) + Text(CALL(a, get_reference_point)), "00");
    // What the update does not compute with is stored as it is given: a
    // release behaviour outside its table (acting as keep), any maximum
    // distance, a negative radius (a circle no touch lands in), the infinities
    // as priorities; the numbers keep their kinds.
    auto typeOf = [](const hvl::Value& v) {
        return Text(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "typeof", v));
    };
    const hvl::Value eight = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "int64", 8);
    const hvl::Value c = Create();
    CALL(c, release_behavior, 3);
    CALL(c, touchpad, HVL_STR("roll"), 0, 0, 0, 0, nan);
    CALL(c, circle, 0, 0, -1);
    EXPECT_EQ(Text(CALL(c, get_release_behavior)) + " " + Text(FIELD(c, "__max_distance")) + " " + Position(c),
              "3 nan 1,1,-1,-1,-2,-2,0,0,-1");
    CALL(c, priority, INFINITY);
    EXPECT_EQ(Text(CALL(c, get_priority)), "inf");
    CALL(CALL(CALL(c, rectangle, eight, eight, 20, 30), threshold, eight, 9), priority, eight);
    CALL(c, reference_point, 1.0);
    EXPECT_EQ(typeOf(FIELD(CALL(c, get_position), "__left")) + " " + typeOf(FIELD(CALL(c, get_threshold), "__mini")) +
                  " " + typeOf(CALL(c, get_priority)) + " " + typeOf(CALL(c, get_reference_point)),
              "int64 int64 int64 number");
    CALL(c, destroy);
    CALL(a, priority, -INFINITY); // the background's priority is a priority
    // A destroyed button refuses shapes, kinds and switches but still stores momentary.
    CALL(b, destroy);
    CALL(b, rectangle, 0, 0, 1, 1);
    CALL(b, button, HVL_STR("roll"));
    CALL(b, momentary, true);
    EXPECT_EQ(Position(b), "5,15,15,25,10,10,10,20,5");
    EXPECT_EQ(Text(FIELD(CALL(b, get_verbs), "__click")), "undefined");
    EXPECT_TRUE(hvl::Truthy(CALL(b, get_momentary)));
    EXPECT_EQ(State(b), "---");
    EXPECT_TRUE(hvl::IsUndefined(CALL(b, get_history_distance)));
    // The background (a square of the larger display side) refuses shapes and kinds.
    const hvl::Value background = Member("__virtual_background");
    CALL(background, circle, 1, 1, 1);
    CALL(background, button, HVL_STR("roll"));
    EXPECT_EQ(Position(background), "0,0,1920,1920,1921,1921,960,960,undefined");
    EXPECT_TRUE(hvl::IsUndefined(FIELD(background, "__verb_click")));
    // The next tick drops the destroyed button.
    run.Frames(1);
    EXPECT_EQ(hvl::Length(Member("__virtual_array")), 2);
    EXPECT_FALSE(hvl::Truthy(Member("__virtual_order_dirty")));
}

// A rectangle after a circle drops the radius; a destroyed button refuses the
// shapes and switches (returning itself) and marks the order again when
// destroyed twice; switching a button off clears it only while it is on, and
// the clear applies its release behaviour; first-touch-only lets go of a
// finger other than device 0 at once.
TEST_F(ZedirVirtual, SwitchesOnDestroyedInactiveAndHeldButtons)
{
    GameRun run;
    Settle(run);
    const hvl::Value a = Create();
    CALL(CALL(a, circle, 10, 20, 5), rectangle, 0, 0, 9, 9);
    EXPECT_EQ(Position(a) + " " + Text(FIELD(a, "__circular")), "0,0,9,9,10,10,4.5,4.5,undefined 0");
    // Destroyed: each refusal answers the button and changes nothing.
    const hvl::Value gone = CALL(Create(), rectangle, 0, 0, 9, 9);
    // Destroyed, the library lets go of it: the game holds it from here, as a
    // script's variable would, so the collector's steps between frames keep it.
    GC_GlobalObject()->AddRValue("__test_destroyed_button", &gone);
    CALL(gone, destroy);
    run.Frames(1);
    EXPECT_FALSE(hvl::Truthy(Member("__virtual_order_dirty")));
    CALL(gone, destroy);
    EXPECT_TRUE(hvl::Truthy(Member("__virtual_order_dirty"))) << "destroyed again, marked again";
    const std::pair<const char*, std::function<hvl::Value()>> refused[] = {
        {"circle", [&] { return CALL(gone, circle, 1, 1, 1); }},
        {"thumbstick", [&] { return CALL(gone, thumbstick, HVL_STR("roll")); }},
        {"threshold", [&] { return CALL(gone, threshold, 1, 2); }},
        {"active", [&] { return CALL(gone, active, false); }},
        {"priority", [&] { return CALL(gone, priority, 9); }},
        {"follow", [&] { return CALL(gone, follow, true); }},
    };
    for (const auto& [what, call] : refused) EXPECT_TRUE(hvl::Eq(call(), gone)) << what;
    EXPECT_EQ(Position(gone) + " " + Text(CALL(gone, get_type)) + " " + Text(FIELD(CALL(gone, get_threshold), "__mini")) +
                  " " + Text(CALL(gone, get_active)) + Text(CALL(gone, get_priority)) + Text(CALL(gone, get_follow)),
              "0,0,9,9,10,10,4.5,4.5,undefined 0 50 100");
    // Off while on: the clear's release behaviour; off while already off: no clear.
    const hvl::Value back = CALL(CALL(CALL(Create(), circle, 100, 100, 20), follow, true), priority, 3);
    Finger(run, TouchPhase::Down, 51, 100, 100);
    run.Frames(1);
    Finger(run, TouchPhase::Move, 51, 150, 100);
    run.Frames(1);
    Finger(run, TouchPhase::Up, 51, 150, 100);
    run.Frames(2);
    EXPECT_EQ(Text(FIELD(back, "__x")), "130") << "kept where the finger left it";
    CALL(CALL(back, release_behavior, 2), active, false);
    EXPECT_EQ(Text(FIELD(back, "__x")), "100") << "switched off: back to its start";
    CALL(back, release_behavior, 1);
    CALL(back, active, false);
    EXPECT_FALSE(hvl::Truthy(FIELD(back, "__destroyed"))) << "already off: no clear";
    CALL(CALL(back, active, true), active, false);
    EXPECT_TRUE(hvl::Truthy(FIELD(back, "__destroyed")));
    // First touch only: a finger (device 1 or more) lets go at once; turning it off never does.
    const hvl::Value held = CALL(CALL(Create(), rectangle, 200, 100, 300, 200), priority, 3);
    Finger(run, TouchPhase::Down, 52, 250, 150);
    run.Frames(1);
    ASSERT_EQ(State(held), "PH-");
    CALL(held, first_touch_only, false);
    EXPECT_EQ(State(held), "PH-");
    CALL(held, first_touch_only, true);
    EXPECT_EQ(State(held) + " " + Text(FIELD(held, "__touch_device")), "--- undefined");
    Finger(run, TouchPhase::Up, 52, 250, 150);
    run.Frames(1);
}

TEST_F(ZedirVirtual, CaptureByPriorityTheBackgroundAndTheOrder)
{
    GameRun run;
    Settle(run);
    const hvl::Value box = Create(), round = Create();
    CALL(CALL(CALL(box, rectangle, 0, 0, 100, 100), button, HVL_STR("roll")), priority, 1);
    CALL(CALL(CALL(round, circle, 50, 50, 30), button, HVL_STR("up")), priority, 2);
    const hvl::Value background = Member("__virtual_background");
    // Finger 1 in the overlap: the higher priority takes it; finger 2 in the box only.
    Finger(run, TouchPhase::Down, 11, 50, 50);
    Finger(run, TouchPhase::Down, 12, 90, 90);
    run.Frames(1);
    EXPECT_EQ(Text(FIELD(round, "__touch_device")) + " " + Text(FIELD(box, "__touch_device")), "1 2");
    EXPECT_EQ(State(round) + State(box), "PH-PH-");
    EXPECT_EQ(Verbs(), "roll=1 up=1");
    run.Frames(1);
    EXPECT_EQ(State(round), "-H-");
    // A first-touch-only button refuses fingers; the held box and the
    // background (busy with the mouse) refuse too, so nothing takes it.
    Finger(run, TouchPhase::Up, 11, 50, 50);
    run.Frames(1);
    EXPECT_EQ(State(round), "--R");
    EXPECT_EQ(Verbs(), "roll=1");
    CALL(round, first_touch_only, true);
    run.Frames(1);
    EXPECT_EQ(State(round), "---");
    Finger(run, TouchPhase::Down, 13, 50, 50);
    run.Frames(1);
    EXPECT_EQ(State(round), "---") << "device 1 may not take a first-touch-only button";
    EXPECT_EQ(Text(FIELD(background, "__touch_device")), "0");
    // Switching the held box off releases it at once.
    CALL(box, active, false);
    EXPECT_EQ(State(box), "---");
    EXPECT_TRUE(hvl::IsUndefined(CALL(box, get_touch_x)));
    // 200 buttons reordered every frame by priorities that change, a NaN refused among them.
    std::vector<hvl::Value> many;
    for (int i = 0; i < 200; ++i) many.push_back(CALL(Create(), priority, i % 7));
    EXPECT_NE(Raised([&] { CALL(many[3], priority, std::nan("")); }).find("Priority must be a number"),
              std::string::npos);
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 200; ++i) CALL(many[i], priority, (i * 37 + frame * 11) % 101 - 50);
        run.Frames(1);
        const hvl::Value list = Member("__virtual_array");
        ASSERT_EQ(hvl::Length(list), 203);
        for (int i = 1; i < 203; ++i)
            ASSERT_GE(hvl::Num(FIELD(hvl::Index(list, i - 1), "__priority")),
                      hvl::Num(FIELD(hvl::Index(list, i), "__priority")))
                << frame << " " << i;
        EXPECT_TRUE(hvl::Eq(hvl::Index(list, 202), background));
    }
    // Destroying them all keeps the background, which goes on working.
    hvl::Call(hvl_Script_input_virtual_destroy_all, GlobalSelf(), GlobalSelf());
    EXPECT_FALSE(hvl::Truthy(FIELD(background, "__destroyed")));
    run.Frames(1);
    EXPECT_EQ(hvl::Length(Member("__virtual_array")), 1);
    EXPECT_EQ(State(background), "-H-");
    hvl::Call(hvl_Script_input_virtual_destroy_all, GlobalSelf(), GlobalSelf());
    EXPECT_FALSE(hvl::Truthy(Member("__virtual_order_dirty")));
}

TEST_F(ZedirVirtual, EachKindSendsItsVerbs)
{
    GameRun run;
    Settle(run);
    // A finger lands on the centre (160, 120) of a circle of radius 90, moves
    // by (dx, dy) in the next frame; the verbs of that frame.
    struct Row {
        const char* what;
        std::function<void(const hvl::Value&)> set;
        int dx, dy;
        const char* verbs;
    } rows[] = {
        {"button", [](const hvl::Value& b) { CALL(b, button, HVL_STR("roll")); }, 80, 0, "roll=1"},
        {"dpad 4 at 0 degrees", [](const hvl::Value& b) {
             CALL(b, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down"), true); },
         80, 0, "roll=1 right=1"},
        {"dpad 4 at 45 degrees: up", [](const hvl::Value& b) {
             CALL(b, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down"), true); },
         60, -60, "roll=1 up=1"},
        {"dpad 4 at 315 degrees: right", [](const hvl::Value& b) {
             CALL(b, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down"), true); },
         60, 60, "roll=1 right=1"},
        {"dpad 8 at 45 degrees", [](const hvl::Value& b) {
             CALL(b, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         60, -60, "roll=1 right=1 up=1"},
        {"dpad 8 at 180 degrees", [](const hvl::Value& b) {
             CALL(b, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         -80, 0, "roll=1 left=1"},
        {"hpad straight up: left", [](const hvl::Value& b) { CALL(b, hpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right")); },
         0, -80, "roll=1 left=1"},
        {"hpad straight down: right", [](const hvl::Value& b) { CALL(b, hpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right")); },
         0, 80, "roll=1 right=1"},
        {"vpad straight right: up", [](const hvl::Value& b) { CALL(b, vpad, HVL_STR("roll"), HVL_STR("up"), HVL_STR("down")); },
         80, 0, "roll=1 up=1"},
        {"vpad straight left: down", [](const hvl::Value& b) { CALL(b, vpad, HVL_STR("roll"), HVL_STR("up"), HVL_STR("down")); },
         -80, 0, "roll=1 down=1"},
        {"thumbstick half way", [](const hvl::Value& b) {
             CALL(b, thumbstick, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         75, 0, "roll=1 right=0.5"},
        {"thumbstick per axis", [](const hvl::Value& b) {
             CALL(b, thumbstick, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         -80, 40, "roll=1 left=0.6"},
        {"within the minimum: the click only", [](const hvl::Value& b) {
             CALL(b, dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         30, 30, "roll=1"},
        {"thresholds 10 and 20", [](const hvl::Value& b) {
             CALL(CALL(b, thumbstick, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")),
                  threshold, 10, 20); },
         0, 15, "roll=1 down=0.5"},
        {"touchpad: the frame's movement", [](const hvl::Value& b) {
             CALL(b, touchpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"), HVL_STR("up"), HVL_STR("down")); },
         -80, 0, "roll=1 left=0.6"},
        {"reference at the touch start", [](const hvl::Value& b) {
             CALL(CALL(CALL(b, rectangle, 100, 100, 319, 239), dpad, HVL_STR("roll"), HVL_STR("left"), HVL_STR("right"),
                       HVL_STR("up"), HVL_STR("down")),
                  reference_point, 1); },
         0, -60, "roll=1 up=1"},
    };
    for (const Row& r : rows) {
        const hvl::Value b = CALL(Create(), circle, 160, 120, 90);
        r.set(b);
        Finger(run, TouchPhase::Down, 21, 160, 120);
        run.Frames(1);
        EXPECT_EQ(Verbs(), "roll=1") << r.what << ": the capture frame";
        Finger(run, TouchPhase::Move, 21, 160 + r.dx, 120 + r.dy);
        run.Frames(1);
        EXPECT_EQ(Verbs(), r.verbs) << r.what;
        Finger(run, TouchPhase::Up, 21, 160 + r.dx, 120 + r.dy);
        run.Frames(1);
        EXPECT_EQ(State(b), "--R") << r.what;
        EXPECT_EQ(Verbs(), "") << r.what;
        CALL(b, destroy);
        run.Frames(1);
    }
}

TEST_F(ZedirVirtual, FollowReleaseMomentaryAndHistory)
{
    GameRun run;
    Settle(run);
    // Follow and return: the circle is dragged so the finger sits on its rim,
    // and jumps back to its start in the tick after the release.
    const hvl::Value b = CALL(CALL(CALL(Create(), circle, 100, 100, 20), follow, true), release_behavior, 2);
    EXPECT_EQ(State(b) + " " + Text(CALL(b, get_x)) + " " + Text(CALL(b, get_touch_x)) + " " + Text(CALL(b, get_touch_dx)),
              "--- 0 undefined 0");
    Finger(run, TouchPhase::Down, 31, 100, 100);
    run.Frames(1);
    Finger(run, TouchPhase::Move, 31, 150, 100);
    run.Frames(1);
    EXPECT_EQ(Position(b), "110,80,150,120,40,40,130,100,20");
    EXPECT_EQ(Text(CALL(b, get_touch_dx)) + " " + Text(CALL(b, get_x)), "50 0");
    Finger(run, TouchPhase::Up, 31, 150, 100);
    run.Frames(1);
    EXPECT_EQ(State(b) + " " + Text(CALL(b, get_touch_x)), "--R 150");
    run.Frames(1);
    EXPECT_EQ(State(b) + " " + Text(CALL(b, get_touch_x)), "--- undefined");
    EXPECT_EQ(Position(b), "80,80,120,120,40,40,100,100,20");
    // Momentary: held for the capture frame only.
    CALL(CALL(b, release_behavior, 0), momentary, true);
    Finger(run, TouchPhase::Down, 32, 100, 100);
    run.Frames(1);
    EXPECT_EQ(State(b), "PH-");
    run.Frames(1);
    EXPECT_EQ(State(b), "--R");
    Finger(run, TouchPhase::Up, 32, 100, 100);
    run.Frames(1);
    CALL(CALL(b, momentary, false), follow, false);
    // The history: a swipe 10 units to the right per frame.
    CALL(b, record_history, true);
    EXPECT_EQ(Text(CALL(b, get_history_direction, 5)), "0");
    EXPECT_NE(Raised([&] { CALL(b, get_history_direction, 0); }).find("Number of sampling frames must be 1 or greater"),
              std::string::npos);
    EXPECT_NE(Raised([&] { CALL(b, get_history_distance, 11); })
                  .find("Number of sampling frames (11) cannot exceed INPUT_TOUCH_HISTORY_FRAMES (10)"),
              std::string::npos);
    Finger(run, TouchPhase::Down, 33, 90, 100);
    run.Frames(1);
    EXPECT_EQ(Text(CALL(b, get_history_distance)) + " " + Text(CALL(b, get_history_speed)), "0 0");
    for (int i = 1; i <= 10; ++i) {
        Finger(run, TouchPhase::Move, 33, 90 + 10 * i, 100 - (i % 2) * 5);
        run.Frames(1);
    }
    EXPECT_EQ(Text(CALL(b, get_history_distance, 1)), Text(hvl::Value(std::sqrt(125.0))));
    EXPECT_EQ(Text(CALL(b, get_history_direction)), "0");
    EXPECT_GT(hvl::Num(CALL(b, get_history_distance)), 100) << "a zig-zag is longer than its ends' distance";
    EXPECT_EQ(Text(CALL(b, get_history_speed, 50)), Text(hvl::Value(std::sqrt(125.0))));
    EXPECT_EQ(Text(CALL(b, get_history_speed, 2.5)), Text(hvl::Value(2 * std::sqrt(125.0) / 2.5)))
        << "two whole steps, divided by the count as given";
    Finger(run, TouchPhase::Up, 33, 190, 100);
    run.Frames(1);
    EXPECT_EQ(Text(CALL(b, get_history_speed, 1)), Text(hvl::Value(std::sqrt(125.0)))) << "kept in the release frame";
    run.Frames(1);
    EXPECT_EQ(Text(CALL(b, get_history_distance)), "0") << "emptied by the tick after it";
    EXPECT_EQ(Text(FIELD(hvl::Index(CALL(b, get_history), 0), "x")), "undefined");
    // Recording again with true keeps the history; with 2, which is not equal
    // to true, it is made anew.
    const hvl::Value history = FIELD(b, "__history_array");
    CALL(b, record_history, true);
    EXPECT_EQ(FIELD(b, "__history_array").obj, history.obj);
    CALL(b, record_history, 2);
    EXPECT_NE(FIELD(b, "__history_array").obj, history.obj);
    // Destroy on release: gone in the tick after the release, dropped by the next.
    CALL(b, release_behavior, 1);
    Finger(run, TouchPhase::Down, 34, 100, 100);
    run.Frames(1);
    EXPECT_EQ(State(b), "PH-");
    Finger(run, TouchPhase::Up, 34, 100, 100);
    run.Frames(1);
    EXPECT_EQ(hvl::Length(Member("__virtual_array")), 2);
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(FIELD(b, "__destroyed")));
    run.Frames(1);
    EXPECT_EQ(hvl::Length(Member("__virtual_array")), 1);
}

// Touches offered only in the frame they begin, to buttons in priority order
// (a shapeless or inactive one passes them on without error): a touch that
// slides off its button keeps it; a new touch on a button in the frame after
// its release goes past it; the history is the button's own array throughout.
TEST_F(ZedirVirtual, CaptureEdgesAndTheLiveHistory)
{
    GameRun run;
    Settle(run);
    const hvl::Value top = CALL(CALL(CALL(Create(), rectangle, 50, 50, 150, 150), button, HVL_STR("roll")), priority, 1);
    const hvl::Value below = CALL(CALL(Create(), circle, 100, 100, 30), button, HVL_STR("up"));
    CALL(CALL(Create(), button, HVL_STR("down")), priority, 3); // no shape yet
    CALL(CALL(CALL(CALL(Create(), circle, 100, 100, 30), button, HVL_STR("down")), priority, 2), active, false);
    CALL(top, record_history, true);
    const hvl::Value history = CALL(top, get_history);
    Finger(run, TouchPhase::Down, 52, 100, 100);
    run.Frames(1);
    Finger(run, TouchPhase::Move, 52, 300, 100);
    run.Frames(1);
    EXPECT_EQ(State(top) + " " + Text(CALL(top, get_touch_x)), "-H- 300") << "slid off its box, still held";
    EXPECT_EQ(Position(top), "50,50,150,150,101,101,100,100,undefined");
    EXPECT_TRUE(hvl::Eq(CALL(top, get_history), history));
    EXPECT_EQ(Text(FIELD(hvl::Index(history, 0), "x")), "300") << "the array the game holds is the live one";
    Finger(run, TouchPhase::Up, 52, 300, 100);
    run.Frames(1);
    EXPECT_EQ(State(top), "--R");
    Finger(run, TouchPhase::Down, 53, 100, 100);
    run.Frames(1);
    EXPECT_EQ(State(top) + State(below), "---PH-") << "the released button still owned its touch";
    EXPECT_EQ(Verbs(), "up=1");
}

// The history queries compare and take the minimum as the script does: the
// reports for counts out of range (NaN and the infinities too), the speed's
// count cut to what the history holds, whatever number it is given.
TEST_F(ZedirVirtual, HistoryCountsAsTheScriptComparesThem)
{
    GameRun run;
    Settle(run);
    const hvl::Value b = CALL(CALL(Create(), circle, 100, 100, 50), record_history, true);
    Finger(run, TouchPhase::Down, 61, 60, 100);
    run.Frames(1);
    for (int i = 1, x = 60; i <= 10; ++i) {
        x += 2 * i; // steps of 2, 4, ... 20 units to the right
        Finger(run, TouchPhase::Move, 61, x, 100);
        run.Frames(1);
    }
    const double nan = std::nan("");
    const struct Refused {
        const char* what;
        std::function<void()> call;
        const char* message;
    } refused[] = {
        {"infinity", [&] { CALL(b, get_history_direction, INFINITY); },
         "Number of sampling frames (inf) cannot exceed INPUT_TOUCH_HISTORY_FRAMES (10)"},
        {"minus infinity", [&] { CALL(b, get_history_distance, -INFINITY); },
         "Number of sampling frames must be 1 or greater"},
        {"NaN, above every number as the runtime compares it", [&] { CALL(b, get_history_direction, nan); },
         "Number of sampling frames (NaN) cannot exceed INPUT_TOUCH_HISTORY_FRAMES (10)"},
    };
    for (const Refused& r : refused) EXPECT_NE(Raised(r.call).find(r.message), std::string::npos) << r.what;
    const struct Speed {
        const char* what;
        hvl::Value frames;
        const char* speed;
    } speeds[] = {
        {"one step", hvl::Value(1), "20"},
        {"true, the number 1", hvl::Bool(true), "20"},
        {"all ten", hvl::Value(), "11"},
        {"NaN never the minimum", hvl::Value(nan), "11"},
        {"infinity cut to ten", hvl::Value(INFINITY), "11"},
    };
    for (const Speed& s : speeds) EXPECT_EQ(Text(CALL(b, get_history_speed, s.frames)), s.speed) << s.what;
    EXPECT_EQ(Text(CALL(b, get_history_distance, 2.5)), "38") << "a fractional count repeats its whole part";
}

// The drawing builtins replaced by recorders for the length of a test.
std::vector<std::string> g_calls;
double g_alpha = 0.6;
void Record(const char* name, int argc, RValue* args)
{
    std::string line = name;
    for (int i = 0; i < argc; ++i) line += (i ? "," : " ") + Text(args[i]);
    g_calls.push_back(line);
}
void DrawCircle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Record("circle", argc, args);
}
void DrawRectangle(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Record("rectangle", argc, args);
}
void DrawSetAlpha(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    Record("alpha", argc, args);
    if (argc > 0) g_alpha = hvl::Num(args[0]);
}
void DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RValue_AssignReal(&result, g_alpha);
}
// The four drawing builtins the buttons use, recorded.
class Recorders : public zedirtest::BuiltinStandIns
{
  public:
    Recorders()
    {
        Replace("draw_circle", DrawCircle);
        Replace("draw_rectangle", DrawRectangle);
        Replace("draw_set_alpha", DrawSetAlpha);
        Replace("draw_get_alpha", DrawGetAlpha);
    }
};

TEST_F(ZedirVirtual, DebugDrawingAsACallList)
{
    GameRun run;
    Settle(run);
    Recorders recorders;
    const hvl::Value round = CALL(Create(), circle, 50, 60, 20);
    const hvl::Value box = CALL(Create(), rectangle, 100, 100, 200, 150);
    const hvl::Value off = CALL(CALL(Create(), circle, 10, 10, 6), active, false);
    const hvl::Value gone = CALL(Create(), rectangle, 0, 0, 9, 9);
    Create(); // no shape: nothing drawn
    CALL(gone, destroy);
    Finger(run, TouchPhase::Down, 41, 150, 120);
    run.Frames(1);
    ASSERT_EQ(State(box), "PH-");
    g_calls.clear();
    g_alpha = 0.6;
    hvl::Call(hvl_Script_input_virtual_debug_draw, GlobalSelf(), GlobalSelf());
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "circle 50,60,20,1", "circle 50,60,16,1", "circle 50,60,12,1",
                           "rectangle 100,100,200,150,1", "rectangle 104,104,196,146,1", "rectangle 108,108,192,142,0",
                           "alpha 0.198", "circle 10,10,6,1", "alpha 0.6"}))
        << "array order: the background last, the destroyed one dropped";
    // Inactive buttons are dim, one outline each, and the alpha comes back.
    CALL(round, active, false);
    CALL(box, active, false);
    g_calls.clear();
    hvl::Call(hvl_Script_input_virtual_debug_draw, GlobalSelf(), GlobalSelf());
    EXPECT_EQ(g_calls.size(), 9u);
    EXPECT_EQ(g_alpha, 0.6);
    // Destroyed in the frame, before the reorder drops them: nothing drawn.
    hvl::Call(hvl_Script_input_virtual_destroy_all, GlobalSelf(), GlobalSelf());
    g_calls.clear();
    hvl::Call(hvl_Script_input_virtual_debug_draw, GlobalSelf(), GlobalSelf());
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(hvl::Length(Member("__virtual_array")), 5) << "still in the array";
}

// Changing the player the buttons feed drops every button's touch; naming the
// player they already feed changes nothing.
TEST_F(ZedirVirtual, ANewTouchPlayerClearsTheButtonsAndTheSameOneDoesNot)
{
    GameRun run;
    Settle(run);
    const hvl::Value player = Member("__touch_player");
    auto touchDevice = [] { return FIELD(Member("__virtual_background"), "__touch_device"); };
    EXPECT_EQ(State(Member("__virtual_background")), "PH-");
    hvl::Call(hvl_Script___input_virtual_player_set, GlobalSelf(), GlobalSelf(), player);
    EXPECT_EQ(hvl::Num(touchDevice()), 0);
    EXPECT_EQ(State(Member("__virtual_background")), "PH-");
    hvl::Call(hvl_Script___input_virtual_player_set, GlobalSelf(), GlobalSelf(), hvl::Undefined());
    EXPECT_TRUE(hvl::IsUndefined(Member("__touch_player")));
    EXPECT_TRUE(hvl::IsUndefined(touchDevice()));
    EXPECT_EQ(State(Member("__virtual_background")), "---");
    hvl::Call(hvl_Script___input_virtual_player_set, GlobalSelf(), GlobalSelf(), player);
    EXPECT_TRUE(hvl::Eq(Member("__touch_player"), player));
}

} // namespace zedir_virtual

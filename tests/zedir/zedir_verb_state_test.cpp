// Verb states driven through frames with scripted keys: each case lists what
// happens at which library clock and the checks expected then.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/gc.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

HVL_DECLARE_SCRIPT(__input_global);

namespace
{

using zedirtest::GameRun;

using zedirtest::GlobalSelf;
hvl::Value Player0()
{
    return hvl::Index(zedirtest::Member("__players"), 0);
}

// The checks a case can expect, by letter.
struct CheckFn {
    char letter;
    RValue& (*fn)(CInstance*, CInstance*, RValue&, int, RValue**);
};
const CheckFn kChecks[] = {
    {'H', hvl_Script_input_check},
    {'P', hvl_Script_input_check_pressed},
    {'R', hvl_Script_input_check_released},
    {'d', hvl_Script_input_check_double},
    {'D', hvl_Script_input_check_double_pressed},
    {'E', hvl_Script_input_check_double_released},
    {'l', hvl_Script_input_check_long},
    {'L', hvl_Script_input_check_long_pressed},
    {'M', hvl_Script_input_check_long_released},
    {'Q', hvl_Script_input_check_quick_pressed},
};

// The letters of every check that answers true for "up" now, in table order.
std::string Checks(double buffer = 0)
{
    std::string out;
    for (const CheckFn& c : kChecks)
        if (hvl::Truthy(hvl::Call(c.fn, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 0, buffer)))
            out += c.letter;
    return out;
}

using Action = std::function<void(GameRun&)>;
Action Down()
{
    return [](GameRun& r) { r.Key('W', true); };
}
Action Up()
{
    return [](GameRun& r) { r.Key('W', false); };
}
// A value forced onto "up" for one frame (analogue).
Action Force(double v)
{
    return [v](GameRun&) {
        hvl::CallMember(GlobalSelf(), GlobalSelf(), Player0(), HVL_VAR("__verb_set"), HVL_STR("up"), v, true);
    };
}
Action Consume()
{
    return
        [](GameRun&) { hvl::Call(hvl_Script_input_verb_consume, GlobalSelf(), GlobalSelf(), HVL_STR("up")); };
}
Action Active(bool on)
{
    return [on](GameRun&) { hvl::SetOn(Player0(), HVL_VAR("__active"), on); };
}
// The accessibility options for "up": the momentary toggle, the cooldown.
Action Toggle()
{
    return [](GameRun&) {
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__toggle_momentary_state"), true);
        hvl::SetOn(zedirtest::Member("__toggle_momentary_dict"), HVL_VAR("up"), true);
    };
}
Action Cooldown()
{
    return [](GameRun&) {
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__cooldown_state"), true);
        hvl::SetOn(zedirtest::Member("__cooldown_dict"), HVL_VAR("up"), true);
    };
}

struct Step {
    double clock;                  // applied just before the frame whose tick reads this clock
    Action action;                 // may be empty
    const char* want;              // the checks true for "up" in that frame (null: not checked)
    std::function<void()> after{}; // more checks in that frame
};
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Runs frames until the next frame's tick reads `clock`.
void RunUntilBefore(GameRun& run, double clock)
{
    while (run.Last().clock < clock - 1)
        run.Frames(1);
}

void RunCase(const Case& c)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // The keyboard source first (hotswap on an unbound key), unless the case starts earlier.
    if (c.steps.front().clock > 4) {
        run.Key('X', true);
        run.Frames(1);
        run.Key('X', false);
        run.Frames(1);
    }
    for (const Step& s : c.steps) {
        RunUntilBefore(run, s.clock);
        if (s.action) s.action(run);
        run.Frames(1);
        ASSERT_EQ(run.Last().clock, s.clock) << c.name;
        if (s.want) {
            EXPECT_EQ(Checks(), s.want) << c.name << " at clock " << s.clock;
        }
        if (s.after) s.after();
    }
}

TEST(ZedirVerbStates, FlagsFrameByFrame)
{
    const std::vector<Case> cases = {
        {"press and release", {{20, Down(), "HP"}, {21, {}, "H"}, {22, Up(), "R"}, {23, {}, ""}}},
        {"hold until a long press",
         {{100, Down(), "HP"},
          {101, {}, "H"},
          {110, {}, "H"},
          {111, {}, "HlL"},
          {112, {}, "Hl"},
          {113, Up(), "RM"},
          {114, {}, ""}}},
        {"double press within the delay",
         {{100, Down(), "HP"},
          {101, Up(), "R"},
          {111, Down(), "HPdD"},
          {112, {}, "Hd"},
          {113, Up(), "RE"},
          {114, {}, ""}}},
        {"no double press at the delay", {{100, Down(), "HP"}, {101, Up(), "R"}, {112, Down(), "HP"}}},
        {"quick press", {{50, Force(0), ""}, {51, Force(0.4), "HP"}, {52, Force(1), "HQ"}, {53, {}, "R"}}},
        // A digital frame empties the history of 0.4s: the next full push is quick.
        // The history looks back three analogue ticks: a rise from 0 over three more frames is quick, over four not.
        {"quick press three ticks after the low", {{50, Force(0), ""}, {51, Force(0.3), "HP"}, {52, Force(0.6), "H"},
                                                   {53, Force(1), "HQ"}}},
        {"no quick press four ticks after the low",
         {{50, Force(0), ""}, {51, Force(0.3), "HP"}, {52, Force(0.6), "H"}, {53, Force(0.9), "H"}, {54, Force(1), "H"}}},
        // Equal to 0 within the runtime's epsilon: not held.
        {"a value within the epsilon of 0", {{50, Force(0.00001), ""}, {51, Force(0.001), "HP"}}},
        {"quick press after the history is emptied",
         {{50, Force(0.4), "HP"},
          {51, Force(0.4), "H"},
          {52, Force(0.4), "H"},
          {53, Force(0.4), "H"},
          {54, {}, "R"},
          {55, Force(1), nullptr, [] { EXPECT_NE(Checks().find('Q'), std::string::npos); }}}},
        {"momentary toggle",
         {{40, Toggle(), ""},
          {41, Down(), "HP"},
          {42, Up(), "H"},
          {45, {}, "H"},
          {46, Down(), "R"},
          {47, {}, ""},
          {48, Up(), ""}}},
        {"cooldown at 60 frames per second",
         {{40, Cooldown(), ""},
          {41, Down(), "HP"},
          {42, Up(), "R"},
          {43, Down(), ""},
          {71, {}, ""},
          {72, {}, "HP"}}},
        {"consumed, then pressed again",
         {{30, Down(), "HP"}, {31, Consume(), ""}, {32, {}, ""}, {33, Up(), ""}, {45, Down(), "HP"}}},
        {"an inactive player", {{30, Active(false), ""}, {31, Down(), ""}, {32, Active(true), "H"}}},
        // The initial press time is -1, so a first press while the clock reads 1 to 10 is a double press.
        {"a first press at clock 1 to 10", {{3, Down(), ""}, {4, {}, "HPdD"}, {5, Up(), "RE"}}},
    };
    for (const Case& c : cases)
        RunCase(c);
}

// What the public checks hide behind inactivity: a tick told nothing of its
// player turns the verb inactive, and consuming a verb that is not held
// releases it in the next tick while it stays inactive until a new press;
// and the player's last input time, which only a rising value sets.
TEST(ZedirVerbStates, InactiveTicks)
{
    GameRun run;
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
    run.Frames(15); // past the first frames, in which a first press counts as a double one
    const hvl::Value player = Player0();
    const hvl::Value state = hvl::GetOn(hvl::GetOn(player, HVL_VAR("__verb_state_dict")), HVL_VAR("up"));
    const auto member = [&](const char* name) {
        return hvl::Truthy(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", state, hvl::String(name)));
    };
    ASSERT_FALSE(member("__inactive"));
    hvl::CallMember(GlobalSelf(), GlobalSelf(), state, HVL_VAR("__clear"));
    const hvl::Value history = hvl::GetOn(state, HVL_VAR("__raw_history_array"));
    hvl::CallMember(GlobalSelf(), GlobalSelf(), state, HVL_VAR("__tick"), hvl::GetOn(player, HVL_VAR("__verb_group_state_dict")));
    EXPECT_TRUE(member("__inactive"));
    // Going inactive starts the quick-press history again as a new array.
    EXPECT_NE(hvl::GetOn(state, HVL_VAR("__raw_history_array")).obj, history.obj);
    run.Frames(1);
    EXPECT_FALSE(member("__inactive"));
    Consume()(run);
    run.Frames(1);
    EXPECT_TRUE(member("__release"));
    EXPECT_TRUE(member("__inactive"));

    EXPECT_EQ(Checks(), "");
    run.Frames(1);
    EXPECT_FALSE(member("__release"));
    EXPECT_TRUE(member("__inactive"));
    // A rising value marks the player's last input with the runtime's time; a steady one does not.
    hvl::SetOn(player, HVL_VAR("__last_input_time"), -1);
    run.Key('W', true);
    run.Frames(1);
    EXPECT_FALSE(member("__inactive"));
    EXPECT_EQ(Checks(), "HP");
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(player, HVL_VAR("__last_input_time")), zedirtest::Member("__current_time")));
    hvl::SetOn(player, HVL_VAR("__last_input_time"), -1);
    run.Frames(2);
    EXPECT_EQ(hvl::Num(hvl::GetOn(player, HVL_VAR("__last_input_time"))), -1);
    run.Key('W', false);
    run.Frames(1);
}

// input_check_pressed of a verb with a buffer (a verb never pressed: false for any buffer).
bool Pressed(const char* verb, double buffer)
{
    return hvl::Truthy(
        hvl::Call(hvl_Script_input_check_pressed, GlobalSelf(), GlobalSelf(), hvl::String(verb), 0, buffer));
}

// A buffer of N covers the press frame and the N frames after it.
TEST(ZedirVerbStates, BufferedChecks)
{
    struct Row {
        double clock;
        bool buffer0, buffer1, buffer5;
    };
    const Row rows[] = {{59, false, false, false}, {60, true, true, true},   {61, false, true, true},
                        {62, false, false, true},  {65, false, false, true}, {66, false, false, false}};
    std::vector<Step> steps;
    for (const Row& r : rows) {
        steps.push_back({r.clock,
                         r.clock == 60   ? Down()
                         : r.clock == 61 ? Up()
                                         : Action{},
                         nullptr, [r] {
                             EXPECT_EQ(Pressed("up", 0), r.buffer0) << r.clock;
                             EXPECT_EQ(Pressed("up", 1), r.buffer1) << r.clock;
                             EXPECT_EQ(Pressed("up", 5), r.buffer5) << r.clock;
                             EXPECT_FALSE(Pressed("pause", 5)) << r.clock;
                         }});
    }
    RunCase({"buffered", steps});
}

// A frame's virtual offers: the largest wins; an equal one or undefined
// leaves the earlier offer, and no offer yet counts as -infinity.
TEST(ZedirVerbStates, VirtualOffersKeepTheLargest)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    struct Offer {
        hvl::Value raw, value, analogue;
    };
    struct Row {
        const char* name;
        std::vector<Offer> offers;
        const char* expected; // value/raw/analogue after the offers
    };
    const hvl::Value none = hvl::Undefined();
    const std::vector<Row> rows = {
        {"an equal offer keeps the first",
         {{hvl::Value(0.2), hvl::Value(0.5), hvl::Bool(true)}, {hvl::Value(1), hvl::Value(0.5), hvl::Bool(false)}},
         "0.50/0.20/1"},
        {"a greater offer wins",
         {{hvl::Value(0.2), hvl::Value(0.5), hvl::Bool(true)}, {hvl::Value(1), hvl::Value(0.75), hvl::Bool(false)}},
         "0.75/1/0"},
        {"undefined offers nothing", {{hvl::Value(1), none, hvl::Bool(false)}}, "undefined/undefined/undefined"},
        {"a negative value is an offer", {{hvl::Value(-1), hvl::Value(-1), hvl::Bool(true)}}, "-1/-1/1"},
    };
    const hvl::Value player = Player0();
    const hvl::Value state = hvl::GetOn(hvl::GetOn(player, HVL_VAR("__verb_state_dict")), HVL_VAR("up"));
    for (const Row& r : rows) {
        for (const char* member : {"__virtual_value", "__virtual_raw_value", "__virtual_analogue"})
            hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", state, hvl::String(member),
                                  hvl::Undefined());
        for (const Offer& o : r.offers)
            hvl::CallMember(GlobalSelf(), GlobalSelf(), player, HVL_VAR("__verb_set_from_virtual"), HVL_STR("up"),
                            o.raw, o.value, o.analogue);
        const auto text = [&](const char* member) {
            const hvl::Value v =
                hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", state, hvl::String(member));
            const hvl::Value t = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", v);
            return std::string(RValue_GetText(t.Ptr()));
        };
        EXPECT_EQ(text("__virtual_value") + "/" + text("__virtual_raw_value") + "/" + text("__virtual_analogue"),
                  r.expected)
            << r.name;
    }
}

} // namespace

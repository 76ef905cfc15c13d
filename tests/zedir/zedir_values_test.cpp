// Verb values frame by frame: the value, the greatest value of a hold, the
// analogue flag, held times, consumption, blanked momentary input and the
// virtual flag. "charge" is driven by pushed analogue values, "up" by W.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zedir/zedir.h"
#include "zedir_game.h"

namespace values_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

using zedirtest::Call;
std::string Text(const RValue& v)
{
    return zedirtest::Answer(v);
}
hvl::Value StateOf(const char* verb)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get",
                                 hvl::GetOn(hvl::Index(zedirtest::Member("__players"), 0), HVL_VAR("__verb_state_dict")),
                                 hvl::String(verb));
}

struct Frame {
    std::function<void(GameRun&)> before; // before the frame's tick (may be empty)
    // value, max value, analogue, held time, held time released of the verb
    const char* value;
    const char* max;
    const char* analogue;
    const char* held;
    const char* released;
    std::function<void()> after{}; // more checks in that frame
};

void RunFrames(const char* verb, const std::vector<Frame>& frames)
{
    GameRun run;
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
    const hvl::Value name = hvl::String(verb);
    int step = 0;
    for (const Frame& f : frames) {
        if (f.before) f.before(run);
        run.Frames(1);
        const std::string where = std::string(verb) + " step " + std::to_string(step++);
        EXPECT_EQ(Text(Call(hvl_Script_input_value, name)), f.value) << where;
        EXPECT_EQ(Text(Call(hvl_Script_input_max_value, name)), f.max) << where;
        EXPECT_EQ(Text(Call(hvl_Script_input_is_analogue, name)), f.analogue) << where;
        EXPECT_EQ(Text(Call(hvl_Script_input_held_time, name)), f.held) << where;
        EXPECT_EQ(Text(Call(hvl_Script_input_held_time_released, name)), f.released) << where;
        if (f.after) f.after();
    }
}

std::function<void(GameRun&)> Push(double v, const char* verb = "charge")
{
    return [v, verb](GameRun&) { Call(hvl_Script_input_verb_set, hvl::String(verb), v); };
}
std::function<void(GameRun&)> W(bool down)
{
    return [down](GameRun& r) { r.Key('W', down); };
}
void Consume(const RValue& verb, double player = 0)
{
    Call(hvl_Script_input_verb_consume, verb, player);
}
bool Checked(RValue& (*fn)(CInstance*, CInstance*, RValue&, int, RValue**), const char* verb)
{
    return hvl::Truthy(Call(fn, hvl::String(verb)));
}

TEST(ZedirValues, AnalogueHoldFrameByFrame)
{
    RunFrames("charge", {
                            {Push(0.4), "0.4", "0.4", "true", "0", "-1"},
                            {Push(0.9), "0.9", "0.9", "true", "1", "-1"},
                            {Push(0.5), "0.5", "0.9", "true", "2", "-1"},
                            {{}, "0", "0", "false", "-1", "2"}, // released: held on three frames
                            {{}, "0", "0", "false", "-1", "-1"},
                            {Push(1.7), "1", "1", "true", "0", "-1"}, // pushes are clamped
                            {Push(-0.2), "0", "0", "true", "-1", "0"},
                            {Push(0.3, "blast"), "0", "0", "false", "-1", "-1",
                             [] {
                                 // an array: the sum; an empty one 0; any analogue member
                                 const hvl::Value both = hvl::NewArray(HVL_STR("charge"), HVL_STR("blast"));
                                 EXPECT_EQ(Text(Call(hvl_Script_input_value, both)), "0.3");
                                 EXPECT_EQ(Text(Call(hvl_Script_input_is_analogue, both)), "true");
                                 EXPECT_EQ(Text(Call(hvl_Script_input_value, hvl::NewArray())), "0");
                                 EXPECT_EQ(Text(Call(hvl_Script_input_max_value, hvl::NewArray())), "0");
                                 EXPECT_EQ(Text(Call(hvl_Script_input_is_analogue, hvl::NewArray())), "false");
                                 Consume(HVL_STR("blast"));
                                 EXPECT_EQ(Text(Call(hvl_Script_input_value, HVL_STR("blast"))), "false");
                                 EXPECT_EQ(Text(Call(hvl_Script_input_max_value, HVL_STR("blast"))), "false");
                                 EXPECT_EQ(Text(Call(hvl_Script_input_value, both)), "0");
                             }},
                        });
}

TEST(ZedirValues, KeyHoldConsumptionAndBlanking)
{
    RunFrames("up", {
                        {W(true), "1", "1", "false", "0", "-1"},
                        {{}, "1", "1", "false", "1", "-1",
                         [] {
                             // blanked for the rest of the frame: edges and the released time, not holds
                             Call(hvl_Script_input_clear_momentary, true);
                             EXPECT_TRUE(Checked(hvl_Script_input_check, "up"));
                             EXPECT_EQ(Text(Call(hvl_Script_input_held_time, HVL_STR("up"))), "1");
                         }},
                        {W(false), "0", "0", "false", "-1", "1",
                         [] { // the next tick lifted the blanking
                             EXPECT_TRUE(Checked(hvl_Script_input_check_released, "up"));
                             Call(hvl_Script_input_clear_momentary, true);
                             EXPECT_FALSE(Checked(hvl_Script_input_check_released, "up"));
                             EXPECT_EQ(Text(Call(hvl_Script_input_held_time_released, HVL_STR("up"))), "-1");
                         }},
                        {W(true), "1", "1", "false", "0", "-1", [] { Consume(HVL_STR("up")); }},
                        // consumed while held: idle until pressed anew
                        {{}, "false", "false", "false", "-1", "-1",
                         [] { EXPECT_FALSE(Checked(hvl_Script_input_check, "up")); }},
                        // let go: the tick reports a release, which the consumed verb keeps to itself
                        {W(false), "false", "false", "false", "-1", "-1",
                         [] {
                             EXPECT_TRUE(hvl::Truthy(hvl::GetOn(StateOf("up"), HVL_VAR("__release"))));
                             EXPECT_FALSE(Checked(hvl_Script_input_check_released, "up"));
                         }},
                        {W(true), "1", "1", "false", "0", "-1",
                         [] { EXPECT_TRUE(Checked(hvl_Script_input_check_pressed, "up")); }},
                        {W(false), "0", "0", "false", "-1", "0",
                         [] { Consume(HVL_STR("up")); }}, // consumed while not held
                        {{}, "false", "false", "false", "-1", "-1",
                         [] {
                             EXPECT_TRUE(hvl::Truthy(hvl::GetOn(StateOf("up"), HVL_VAR("__release"))));
                             EXPECT_TRUE(hvl::Truthy(hvl::GetOn(StateOf("up"), HVL_VAR("__inactive"))));
                         }},
                        {W(true), "1", "1", "false", "0", "-1",
                         [] {
                             // -3 inside an array is every verb, as it is on its own
                             Consume(hvl::NewArray(HVL_STR("shoot"), hvl::Value(-3)));
                             for (const char* verb : {"up", "shoot", "pause"})
                                 EXPECT_TRUE(hvl::Truthy(hvl::GetOn(StateOf(verb), HVL_VAR("__inactive")))) << verb;
                         }},
                        {{}, "false", "false", "false", "-1", "-1",
                         [] {
                             // every verb of every player
                             Consume(hvl::Value(-3), -3);
                             for (const char* verb : {"up", "shoot", "pause"})
                                 EXPECT_TRUE(hvl::Truthy(hvl::GetOn(StateOf(verb), HVL_VAR("__inactive")))) << verb;
                             EXPECT_FALSE(Checked(hvl_Script_input_check, "up"));
                         }},
                    });
}

// A toggled verb's value is its latched state, true: a sum over an array
// counts it as 1, as the script's += does.
TEST(ZedirValues, AToggledVerbCountsInASum)
{
    GameRun run;
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
    Call(hvl_Script_input_accessibility_verb_toggle_set, HVL_STR("up"), true);
    Call(hvl_Script_input_accessibility_global_toggle_set, true);
    run.Key('W', true);
    run.Frames(1);
    const hvl::Value up = hvl::NewArray(HVL_STR("up"));
    const hvl::Value upAndDown = hvl::NewArray(HVL_STR("up"), HVL_STR("down"));
    EXPECT_EQ(Text(Call(hvl_Script_input_value, HVL_STR("up"))), "true");
    EXPECT_EQ(Text(Call(hvl_Script_input_value, up)), "1");
    EXPECT_EQ(Text(Call(hvl_Script_input_value, upAndDown)), "1");
    EXPECT_EQ(Text(Call(hvl_Script_input_max_value, upAndDown)), "1");
    // Let go and pressed again: the latch opens, the verb and its sums read 0.
    run.Key('W', false);
    run.Frames(1);
    run.Key('W', true);
    run.Frames(1);
    EXPECT_EQ(Text(Call(hvl_Script_input_value, upAndDown)), "0");
}

TEST(ZedirValues, ArgumentsAndTheVirtualFlag)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    const std::string prefix = "Zedir 7.0.1:\n";
    for (auto fn : {hvl_Script_input_value, hvl_Script_input_max_value, hvl_Script_input_is_analogue,
                    hvl_Script_input_held_time, hvl_Script_input_held_time_released}) {
        EXPECT_NE(zedirtest::Raised([&] { Call(fn, HVL_STR("nope")); }).find(prefix + "Verb not recognised (nope)"),
                  std::string::npos);
        EXPECT_NE(zedirtest::Raised([&] { Call(fn, HVL_STR("up"), 1); })
                      .find(prefix + "Player index too large (1 must be less than 1)"),
                  std::string::npos);
        EXPECT_EQ(zedirtest::Raised([&] { Call(fn, HVL_STR("up"), hvl::Undefined()); }), "");
    }
    // A name no player has, for every player: one error per player.
    EXPECT_NE(zedirtest::Raised([] { Consume(HVL_STR("nope"), -3); }).find("Verb not recognised (nope)"),
              std::string::npos);
    EXPECT_NE(zedirtest::Raised([] { Consume(HVL_STR("up"), 1); })
                  .find("Player index too large (1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS"),
              std::string::npos);
    // input_is_virtual: a struct not destroyed.
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_is_virtual, hvl::NewStruct())));
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_is_virtual, 5)));
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_is_virtual, hvl::Undefined())));
    const hvl::Value button = Call(hvl_Script_input_virtual_create);
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_is_virtual, button)));
    hvl::CallMember(GlobalSelf(), GlobalSelf(), button, HVL_VAR("destroy"));
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_is_virtual, button)));
}

} // namespace values_test

// The verb checks' arguments: arrays of verbs, -3 for every basic verb, the
// player index, unknown verbs, and arrays nested without end; the player
// methods refuse alternates outside the profile's array.
#include <gtest/gtest.h>

#include "zedir/zedir.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// The error message a call raises ("" when none).
template <class F> std::string RaisedBy(F&& f)
{
    try {
        f();
    } catch (const VVHVLException& e) {
        return e.Message();
    }
    return "";
}

bool Check(const RValue& verb, double player = 0)
{
    return hvl::Truthy(hvl::Call(hvl_Script_input_check, GlobalSelf(), GlobalSelf(), verb, player));
}

// -3 as the runtime's 32- and 64-bit integers (what byte code and builtins may hand over).
RValue AllAsInt32()
{
    RValue v;
    RValue_InitInt32(&v, -3);
    return v;
}
RValue AllAsInt64()
{
    RValue v;
    RValue_InitInt64(&v, -3);
    return v;
}

TEST(ZedirVerbChecks, ArraysAllVerbsPlayersAndUnknownVerbs)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    run.Key('D', true); // "right"
    run.Frames(2);
    EXPECT_TRUE(Check(HVL_STR("right")));
    EXPECT_FALSE(Check(HVL_STR("left")));
    EXPECT_TRUE(Check(hvl::NewArray(HVL_STR("left"), HVL_STR("right"))));
    EXPECT_FALSE(Check(hvl::NewArray()));
    EXPECT_TRUE(Check(hvl::NewArray(HVL_STR("right"), HVL_STR("no such verb")))); // never reaches the second
    EXPECT_TRUE(Check(hvl::NewArray(hvl::NewArray(HVL_STR("up")), hvl::NewArray(HVL_STR("right")))));
    EXPECT_TRUE(Check(hvl::Value(-3)));
    // -3 of either integer kind is every basic verb too, for the three checks that take it
    for (const RValue& all : {AllAsInt32(), AllAsInt64()}) {
        EXPECT_TRUE(Check(all));
        EXPECT_TRUE(Check(hvl::NewArray(HVL_STR("left"), all)));
    }
    const std::string prefix = "Zedir 7.0.1:\n";
    EXPECT_EQ(RaisedBy([] { Check(HVL_STR("no such verb")); }),
              prefix + "Verb not recognised (no such verb)\n ");
    EXPECT_EQ(RaisedBy([] { hvl::Call(hvl_Script_input_check_double, GlobalSelf(), GlobalSelf(), -3); }),
              prefix + "Verb not recognised (-3)\n ");
    EXPECT_EQ(RaisedBy([] { Check(HVL_STR("up"), 1); }),
              prefix + "Player index too large (1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS to "
                       "support more players\n ");
    EXPECT_EQ(RaisedBy([] { Check(HVL_STR("up"), -3); }), prefix + "Invalid player index provided (-3)\n ");
    EXPECT_EQ(RaisedBy([] {
                  hvl::Call(hvl_Script_input_check_double, GlobalSelf(), GlobalSelf(), AllAsInt32());
              }),
              prefix + "Verb not recognised (-3)\n ");
    run.Key('D', false);
    run.Frames(1);
    EXPECT_FALSE(Check(hvl::Value(-3)));
    EXPECT_FALSE(Check(AllAsInt32()));
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_check_released, GlobalSelf(), GlobalSelf(), AllAsInt64())));
}

// Each of the ten checks reads its own flag without a buffer and its own time
// with one; the six edge checks but the long release are blank once momentary
// input is cleared (a buffer still reports); an inactive verb reports nothing.
TEST(ZedirVerbChecks, TheTenChecksFlagsTimesAndBlanking)
{
    using Script = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);
    struct Row {
        Script check;
        const char* flag;
        const char* time;
        bool blanked;
    };
    const Row rows[] = {
        {hvl_Script_input_check, "__held", "__held_time", false},
        {hvl_Script_input_check_pressed, "__press", "__press_time", true},
        {hvl_Script_input_check_released, "__release", "__release_time", true},
        {hvl_Script_input_check_double, "__double_held", "__double_held_time", false},
        {hvl_Script_input_check_double_pressed, "__double_press", "__double_press_time", true},
        {hvl_Script_input_check_double_released, "__double_release", "__double_release_time", true},
        {hvl_Script_input_check_long, "__long_held", "__long_held_time", false},
        {hvl_Script_input_check_long_pressed, "__long_press", "__long_press_time", true},
        {hvl_Script_input_check_long_released, "__long_release", "__long_release_time", false},
        {hvl_Script_input_check_quick_pressed, "__quick_press", "__quick_press_time", true},
    };
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    const hvl::Value global = zedirtest::Global();
    const hvl::Value state = hvl::GetOn(
        hvl::GetOn(hvl::Index(zedirtest::Member("__players"), 0), HVL_VAR("__verb_state_dict")), HVL_VAR("up"));
    const double now = hvl::Num(zedirtest::Member("__frame"));
    auto set = [&](const char* member, const RValue& value) {
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", state, hvl::String(member), value);
    };
    auto ask = [&](Script check, double buffer) {
        return zedirtest::Answer(hvl::Call(check, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 0, buffer));
    };
    for (const Row& r : rows) {
        set(r.flag, hvl::Value(false));
        set(r.time, hvl::Value(-1));
    }
    for (const Row& lit : rows) {
        SCOPED_TRACE(lit.flag);
        set(lit.flag, hvl::Value(true));
        set(lit.time, hvl::Value(now - 2));
        for (const Row& r : rows) {
            const bool mine = &r == &lit;
            EXPECT_EQ(ask(r.check, 0), mine ? "true" : "false") << r.flag;
            EXPECT_EQ(ask(r.check, 2), mine ? "true" : "false") << r.time;
            EXPECT_EQ(ask(r.check, 1), "false") << r.time; // two frames ago is outside a buffer of 1
        }
        hvl::SetOn(global, HVL_VAR("__cleared"), true);
        EXPECT_EQ(ask(lit.check, 0), lit.blanked ? "false" : "true");
        EXPECT_EQ(ask(lit.check, 2), "true");
        hvl::SetOn(global, HVL_VAR("__cleared"), false);
        set("__inactive", hvl::Value(true));
        EXPECT_EQ(ask(lit.check, 0), "false");
        EXPECT_EQ(ask(lit.check, 2), "false");
        set("__inactive", hvl::Value(false));
        set(lit.flag, hvl::Value(false));
        set(lit.time, hvl::Value(-1));
    }
}

// An array that holds itself must end in the library error, not a stack overflow.
TEST(ZedirVerbChecks, VerbArraysNestedWithoutEndAreRefused)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    { // values in C++ locals are not roots: they go before the next frame
        hvl::Value loop = hvl::NewArray(HVL_STR("up"));
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_insert", loop, 0, loop);
        const std::string nested = "Zedir 7.0.1:\nVerb arrays nested too deeply (more than 16 levels)\n ";
        EXPECT_EQ(RaisedBy([&] { Check(loop); }), nested);
        EXPECT_EQ(
            RaisedBy([&] { hvl::Call(hvl_Script_input_verb_consume, GlobalSelf(), GlobalSelf(), loop); }),
            nested);
        // Sixteen levels are fine.
        hvl::Value deep = HVL_STR("up");
        for (int32_t i = 0; i < 16; ++i)
            deep = hvl::NewArray(deep);
        EXPECT_EQ(RaisedBy([&] { Check(deep); }), "");
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_resize", loop, 0); // break the cycle
    }
    EXPECT_EQ(run.Frames(2), 2);
}

// The player methods check the alternate index themselves, whatever their caller checked.
TEST(ZedirVerbChecks, AlternatesOutsideTheProfileAreRefused)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const hvl::Value player = hvl::Index(zedirtest::Member("__players"), 0);
    const hvl::Value binding =
        hvl::Call(hvl_Script_input_binding_key, GlobalSelf(), GlobalSelf(), HVL_STR("Q"));
    for (double alternate : {2.0, -1.0, 1e9}) {
        const std::string error = RaisedBy([&] {
            hvl::CallMember(GlobalSelf(), GlobalSelf(), player, HVL_VAR("__binding_set"),
                            HVL_STR("keyboard_and_mouse"), HVL_STR("up"), alternate, binding);
        });
        EXPECT_NE(error.find("Invalid alternate index ("), std::string::npos) << alternate << ": " << error;
        EXPECT_NE(RaisedBy([&] {
                      hvl::CallMember(GlobalSelf(), GlobalSelf(), player, HVL_VAR("__binding_remove"),
                                      HVL_STR("keyboard_and_mouse"), HVL_STR("up"), alternate);
                  }),
                  "")
            << alternate;
    }
    // Alternate 1 takes it.
    hvl::CallMember(GlobalSelf(), GlobalSelf(), player, HVL_VAR("__binding_set"),
                    HVL_STR("keyboard_and_mouse"), HVL_STR("up"), 1, binding);
    const hvl::Value stored = hvl::CallMember(GlobalSelf(), GlobalSelf(), player, HVL_VAR("__binding_get"),
                                              HVL_STR("keyboard_and_mouse"), HVL_STR("up"), 1, false);
    EXPECT_EQ(stored.obj, binding.obj);
    // Alternate 1 of any numeric kind (byte code's 32- and 64-bit integers, true) is alternate 1.
    hvl::Value int32, int64;
    RValue_InitInt32(int32.Ptr(), 1);
    RValue_InitInt64(int64.Ptr(), 1);
    for (const hvl::Value& alternate : {int32, int64, hvl::Bool(true)}) {
        const hvl::Value other =
            hvl::Call(hvl_Script_input_binding_key, GlobalSelf(), GlobalSelf(), HVL_STR("E"));
        EXPECT_EQ(RaisedBy([&] {
                      hvl::Call(hvl_Script_input_binding_set, GlobalSelf(), GlobalSelf(), HVL_STR("up"), other, 0,
                                alternate, HVL_STR("keyboard_and_mouse"));
                  }),
                  "")
            << zedirtest::Describe(alternate);
        const hvl::Value got =
            hvl::Call(hvl_Script_input_binding_get, GlobalSelf(), GlobalSelf(), HVL_STR("up"), 0, alternate,
                      HVL_STR("keyboard_and_mouse"));
        EXPECT_EQ(zedirtest::Describe(hvl::GetOn(got, HVL_VAR("__value"))), "69") << zedirtest::Describe(alternate);
    }
}

} // namespace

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
    const std::string prefix = "Zedir 7.0.1:\n";
    EXPECT_EQ(RaisedBy([] { Check(HVL_STR("no such verb")); }),
              prefix + "Verb not recognised (no such verb)\n ");
    EXPECT_EQ(RaisedBy([] { hvl::Call(hvl_Script_input_check_double, GlobalSelf(), GlobalSelf(), -3); }),
              prefix + "Verb not recognised (-3)\n ");
    EXPECT_EQ(RaisedBy([] { Check(HVL_STR("up"), 1); }),
              prefix + "Player index too large (1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS to "
                       "support more players\n ");
    EXPECT_EQ(RaisedBy([] { Check(HVL_STR("up"), -3); }), prefix + "Invalid player index provided (-3)\n ");
    run.Key('D', false);
    run.Frames(1);
    EXPECT_FALSE(Check(hvl::Value(-3)));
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
}

} // namespace

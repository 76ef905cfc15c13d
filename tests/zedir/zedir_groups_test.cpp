// Verb groups (the game declares none; the tests give a configuration of
// their own to the finalisation), pushed verb values, the toggle and cooldown
// options and the ignored keys.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace groups_test
{

using zedirtest::Call;
using zedirtest::GameRun;
using zedirtest::GlobalSelf;

const std::string kPrefix = "Zedir 7.0.1:\n";

// The error a call raises, "" for none.
template <class F> std::string Error(F&& f)
{
    return zedirtest::Raised(std::forward<F>(f));
}
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
using CheckFn = RValue& (*)(CInstance*, CInstance*, RValue&, int, RValue**);
const CheckFn kTenChecks[] = {hvl_Script_input_check,          hvl_Script_input_check_pressed,
                              hvl_Script_input_check_released, hvl_Script_input_check_double,
                              hvl_Script_input_check_double_pressed, hvl_Script_input_check_double_released,
                              hvl_Script_input_check_long,     hvl_Script_input_check_long_pressed,
                              hvl_Script_input_check_long_released, hvl_Script_input_check_quick_pressed};
// The letters H, P, R of "up" now; '-' for false.
std::string Up()
{
    std::string out;
    out += hvl::Truthy(Call(hvl_Script_input_check, HVL_STR("up"))) ? 'H' : '-';
    out += hvl::Truthy(Call(hvl_Script_input_check_pressed, HVL_STR("up"))) ? 'P' : '-';
    out += hvl::Truthy(Call(hvl_Script_input_check_released, HVL_STR("up"))) ? 'R' : '-';
    return out;
}
bool Active(const char* group)
{
    return hvl::Truthy(Call(hvl_Script_input_verb_group_is_active, hvl::String(group)));
}
void Switch(const char* group, bool on, bool exclusive = false)
{
    Call(hvl_Script_input_verb_group_active, hvl::String(group), on, 0, exclusive);
}

TEST(ZedirGroups, AGameWithoutGroups)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(hvl::Length(Call(hvl_Script_input_verb_groups_get)), 0);
    EXPECT_TRUE(hvl::IsUndefined(Call(hvl_Script_input_verb_get_group, HVL_STR("up"))));
    const std::string missing = kPrefix + "Verb group \"movement\" doesn't exist\nPlease make sure it has been defined in ";
    EXPECT_TRUE(Has(Error([] { Call(hvl_Script_input_verb_group_get_verbs, HVL_STR("movement")); }),
                    missing + "__input_config_verbs()"));
    EXPECT_TRUE(Has(Error([] { Switch("movement", false); }), missing + "__input_config_verbs()"));
    EXPECT_TRUE(Has(Error([] { Active("movement"); }), missing + "__input_config_verb_groups()"));
    // The basic verb check, in its order: chord, combo, unknown.
    hvl::SetOn(zedirtest::Member("__chord_verb_dict"), HVL_VAR("spin"), true);
    hvl::SetOn(zedirtest::Member("__combo_verb_dict"), HVL_VAR("dash"), true);
    EXPECT_TRUE(Has(Error([] { Call(hvl_Script_input_verb_get_group, HVL_STR("spin")); }),
                    kPrefix + "\"spin\" is a chord verb. Verbs passed to this function must be basic verb"));
    EXPECT_TRUE(Has(Error([] { Call(hvl_Script_input_verb_get_group, HVL_STR("dash")); }),
                    kPrefix + "\"dash\" is a combo verb. Verbs passed to this function must be basic verb"));
    EXPECT_TRUE(Has(Error([] { Call(hvl_Script_input_verb_get_group, HVL_STR("nope")); }),
                    kPrefix + "Verb \"nope\" not recognised"));
    // No player index check here: the group's check comes first, whatever the index.
    for (const int index : {1, -1})
        EXPECT_TRUE(Has(Error([index] { Call(hvl_Script_input_verb_group_is_active, HVL_STR("movement"), index); }),
                        missing + "__input_config_verb_groups()"));
}

// The finalisation's checks of a configuration.
TEST(ZedirGroups, ConfigurationsRefused)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    struct Row {
        const char* name;
        hvl::Value config;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"an array", hvl::NewArray(), "__input_config_verb_groups() must contain a struct (was array)"},
        {"a verb that does not exist",
         hvl::NewStruct(HVL_VAR("a"), hvl::NewArray(HVL_STR("up"), HVL_STR("fly"))),
         "Verb \"fly\" doesn't exist\nPlease check __input_config_verb_groups() matches __input_config_verbs()"},
        {"a verb twice in one group", hvl::NewStruct(HVL_VAR("a"), hvl::NewArray(HVL_STR("up"), HVL_STR("up"))),
         "Verb \"up\" already has a group (a)"},
        // The group named is the one whose list met the verb again, not the one that has it:
        // the groups are walked in the struct's member order, which takes b before a.
        {"a verb in two groups",
         hvl::NewStruct(HVL_VAR("a"), hvl::NewArray(HVL_STR("up")), HVL_VAR("b"), hvl::NewArray(HVL_STR("down"), HVL_STR("up"))),
         "Verb \"up\" already has a group (a)"},
    };
    for (const Row& r : rows) {
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__verb_to_group_dict"), hvl::NewStruct());
        EXPECT_TRUE(Has(Error([&] { Zedir_FinalizeVerbGroups(GlobalSelf(), GlobalSelf(), zedirtest::Global(), r.config); }),
                        kPrefix + r.error))
            << r.name;
    }    // A listed verb is recorded before the next one fails; a group whose value is no array gets its state and no verbs.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__verb_to_group_dict"), hvl::NewStruct());
    Zedir_FinalizeVerbGroups(GlobalSelf(), GlobalSelf(), zedirtest::Global(), hvl::NewStruct(HVL_VAR("odd"), 5));
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_verb_group_is_active, HVL_STR("odd"))));
    EXPECT_EQ(hvl::Length(zedirtest::Member("__verb_group_array")), 1);
    EXPECT_EQ(zedirtest::Describe(zedirtest::Member("__verb_to_group_dict")), "{}");
    EXPECT_TRUE(Has(Error([] {
                        Zedir_FinalizeVerbGroups(GlobalSelf(), GlobalSelf(), zedirtest::Global(),
                                                 hvl::NewStruct(HVL_VAR("c"), hvl::NewArray(HVL_STR("up"), HVL_STR("fly"))));
                    }),
                    kPrefix + "Verb \"fly\" doesn't exist"));
    EXPECT_EQ(zedirtest::Describe(zedirtest::Member("__verb_to_group_dict")), "{up:c}");
}

// A game with the groups "movement" (the four directions), "combat" and an empty one.
void DeclareGroups()
{
    const hvl::Value config = hvl::NewStruct(
        HVL_VAR("movement"), hvl::NewArray(HVL_STR("up"), HVL_STR("down"), HVL_STR("left"), HVL_STR("right")),
        HVL_VAR("combat"), hvl::NewArray(HVL_STR("shoot"), HVL_STR("charge"), HVL_STR("blast")), HVL_VAR("idle"),
        hvl::NewArray());
    Zedir_FinalizeVerbGroups(GlobalSelf(), GlobalSelf(), zedirtest::Global(), config);
}

TEST(ZedirGroups, SwitchedOffGroupsAndExclusiveActivation)
{
    GameRun run;
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
    DeclareGroups();
    EXPECT_EQ(hvl::Length(Call(hvl_Script_input_verb_groups_get)), 3);
    EXPECT_EQ(hvl::Length(Call(hvl_Script_input_verb_group_get_verbs, HVL_STR("idle"))), 0);
    EXPECT_EQ(std::string(RValue_GetText(&static_cast<const RValue&>(
                  Call(hvl_Script_input_verb_get_group, HVL_STR("charge"))))),
              "combat");
    EXPECT_TRUE(hvl::IsUndefined(Call(hvl_Script_input_verb_get_group, HVL_STR("pause"))));
    EXPECT_TRUE(Active("movement") && Active("combat") && Active("idle"));
    run.Key('W', true);
    run.Frames(1);
    EXPECT_EQ(Up(), "HP-");
    // Off: every check false at once and while still held, nothing released.
    Switch("movement", false);
    for (int frame = 0; frame < 15; ++frame) {
        for (CheckFn check : kTenChecks) {
            EXPECT_FALSE(hvl::Truthy(Call(check, HVL_STR("up")))) << frame;
            EXPECT_FALSE(hvl::Truthy(Call(check, HVL_STR("up"), 0, 20))) << frame;
        }
        EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_value, HVL_STR("up"))), "false");
        run.Frames(1);
    }
    // On again while held: held, but no new press.
    Switch("movement", true);
    run.Frames(1);
    EXPECT_EQ(Up(), "H--");
    run.Key('W', false);
    run.Frames(1);
    EXPECT_EQ(Up(), "--R");
    // Exclusive: every other group goes off, even when the group was on already.
    Switch("movement", true, true);
    EXPECT_TRUE(Active("movement"));
    EXPECT_FALSE(Active("combat"));
    EXPECT_FALSE(Active("idle"));
    Switch("combat", true);
    Switch("idle", true);
    Switch("combat", false, true); // switching off exclusively changes only that group
    EXPECT_TRUE(Active("movement") && Active("idle"));
    EXPECT_FALSE(Active("combat"));
    run.Button(1, true); // "shoot" is the left mouse button
    run.Frames(2);
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_check, HVL_STR("shoot"))));
    Switch("combat", true);
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_check, HVL_STR("shoot"))));
    run.Button(1, false);
    // A state is stored as given.
    Call(hvl_Script_input_verb_group_active, HVL_STR("idle"), 0);
    EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_verb_group_is_active, HVL_STR("idle"))), "0");
}

// A player with a connected source reads pushed values (one without stops ticking).
TEST(ZedirGroups, PushedValues)
{
    GameRun run;
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
    struct Row {
        const char* name;
        std::vector<std::pair<double, hvl::Value>> pushes; // value, analogue flag
        const char* value;
        const char* analogue;
    };
    const std::vector<Row> rows = {
        {"1.7 pushes 1", {{1.7, hvl::Undefined()}}, "1", "true"},
        {"-0.2 pushes 0", {{-0.2, hvl::Undefined()}}, "0", "true"},
        {"infinity pushes 1", {{INFINITY, hvl::Undefined()}}, "1", "true"},
        {"minus infinity pushes 0", {{-INFINITY, hvl::Undefined()}}, "0", "true"},
        {"a digital push", {{0.5, hvl::Bool(false)}}, "0.5", "false"},
        {"the later push wins", {{0.25, hvl::Undefined()}, {0.75, hvl::Undefined()}}, "0.75", "true"},
        {"nothing pushed: one reading only", {}, "0", "false"},
    };
    for (const Row& r : rows) {
        for (const auto& [value, analogue] : r.pushes)
            Call(hvl_Script_input_verb_set, HVL_STR("charge"), value, hvl::Undefined(), analogue);
        run.Frames(1);
        EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_value, HVL_STR("charge"))), r.value) << r.name;
        EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_is_analogue, HVL_STR("charge"))), r.analogue) << r.name;
    }
    EXPECT_EQ(Error([] { Call(hvl_Script_input_verb_set, HVL_STR("no such verb"), 1); }), "");
    EXPECT_TRUE(Has(Error([] { Call(hvl_Script_input_verb_set, HVL_STR("charge"), 1, 1); }),
                    kPrefix + "Player index too large (1 must be less than 1)"));
    EXPECT_TRUE(Has(Error([] { Call(hvl_Script_input_verb_set, HVL_STR("charge"), std::nan("")); }),
                    kPrefix + "Verb value must be a number"));
    // Numeric text is read as its number, as the runtime's clamp reads it.
    EXPECT_EQ(Error([] { Call(hvl_Script_input_verb_set, HVL_STR("charge"), HVL_STR("0.5")); }), "");
    run.Frames(1);
    EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_value, HVL_STR("charge"))), "0.5");
}

TEST(ZedirAccessibility, TheSwitchesAndSets)
{
    GameRun run;
    ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
    // The global switches are stored as given.
    EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_accessibility_global_toggle_get)), "false");
    Call(hvl_Script_input_accessibility_global_toggle_set, 2);
    EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_accessibility_global_toggle_get)), "2");
    Call(hvl_Script_input_accessibility_global_cooldown_set, true);
    EXPECT_EQ(zedirtest::Answer(Call(hvl_Script_input_accessibility_global_cooldown_get)), "true");
    Call(hvl_Script_input_accessibility_global_toggle_set, false);
    Call(hvl_Script_input_accessibility_global_cooldown_set, false);
    // Verb sets: an array adds or removes each; the basic verb check on each.
    const hvl::Value three = hvl::NewArray(HVL_STR("up"), HVL_STR("shoot"), HVL_STR("pause"));
    for (auto [set, get] : {std::pair<CheckFn, CheckFn>{hvl_Script_input_accessibility_verb_toggle_set,
                                                         hvl_Script_input_accessibility_verb_toggle_get},
                            std::pair<CheckFn, CheckFn>{hvl_Script_input_accessibility_verb_cooldown_set,
                                                         hvl_Script_input_accessibility_verb_cooldown_get}}) {
        Call(set, three, true);
        for (const char* verb : {"up", "shoot", "pause"})
            EXPECT_TRUE(hvl::Truthy(Call(get, hvl::String(verb)))) << verb;
        EXPECT_FALSE(hvl::Truthy(Call(get, HVL_STR("down"))));
        Call(set, three, false);
        for (const char* verb : {"up", "shoot", "pause"})
            EXPECT_FALSE(hvl::Truthy(Call(get, hvl::String(verb)))) << verb;
        Call(set, HVL_STR("down"), false); // not in the set: silent
        EXPECT_TRUE(Has(Error([&] { Call(set, hvl::NewArray(HVL_STR("up"), HVL_STR("nope")), true); }),
                        kPrefix + "Verb \"nope\" not recognised"));
        EXPECT_TRUE(hvl::Truthy(Call(get, HVL_STR("up")))); // the walk stopped after changing "up"
        Call(set, HVL_STR("up"), false);
        hvl::SetOn(zedirtest::Member("__combo_verb_dict"), HVL_VAR("dash"), true);
        EXPECT_TRUE(Has(Error([&] { Call(set, HVL_STR("dash"), true); }), kPrefix + "\"dash\" is a combo verb"));
        EXPECT_TRUE(Has(Error([&] { Call(get, HVL_STR("dash")); }), kPrefix + "\"dash\" is a combo verb"));
    }
}

// The options change the verb's states from the next tick: a toggle latches,
// a cooldown idles the verb for half a second (30 frames) after a release.
TEST(ZedirAccessibility, ToggleAndCooldownFrameByFrame)
{
    struct Step {
        bool down; // W held in this frame
        const char* up;
    };
    struct Row {
        const char* name;
        bool global;
        CheckFn setVerb;
        CheckFn setGlobal;
        std::vector<Step> steps;
    };
    const std::vector<Row> rows = {
        {"toggle", true, hvl_Script_input_accessibility_verb_toggle_set,
         hvl_Script_input_accessibility_global_toggle_set,
         {{true, "HP-"}, {false, "H--"}, {false, "H--"}, {true, "--R"}, {false, "---"}, {true, "HP-"}}},
        {"toggle, its global switch off", false, hvl_Script_input_accessibility_verb_toggle_set,
         hvl_Script_input_accessibility_global_toggle_set,
         {{true, "HP-"}, {false, "--R"}, {true, "HP-"}, {false, "--R"}}},
        {"cooldown", true, hvl_Script_input_accessibility_verb_cooldown_set,
         hvl_Script_input_accessibility_global_cooldown_set,
         [] {
             std::vector<Step> s = {{true, "HP-"}, {false, "--R"}};
             for (int i = 0; i < 29; ++i)
                 s.push_back({true, "---"}); // held again within 30 frames of the release
             s.push_back({true, "HP-"});
             return s;
         }()},
        {"cooldown, its global switch off", false, hvl_Script_input_accessibility_verb_cooldown_set,
         hvl_Script_input_accessibility_global_cooldown_set, {{true, "HP-"}, {false, "--R"}, {true, "HP-"}}},
    };
    for (const Row& r : rows) {
        GameRun run;
        ASSERT_TRUE(zedirtest::StartOnKeyboard(run));
        run.Frames(30); // past the cooldown of the release time -1 the verbs start with
        Call(r.setVerb, HVL_STR("up"), true);
        Call(r.setGlobal, r.global);
        int frame = 0;
        for (const Step& s : r.steps) {
            run.Key('W', s.down);
            run.Frames(1);
            EXPECT_EQ(Up(), s.up) << r.name << " frame " << frame++;
        }
    }
}

TEST(ZedirAccessibility, IgnoredKeys)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    auto ignored = [](double key) { return hvl::Truthy(hvl::Call(hvl_Script___input_key_is_ignored, GlobalSelf(), GlobalSelf(), key)); };
    auto count = [] {
        return hvl::Num(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_names_count",
                                              zedirtest::Member("__ignore_key_dict")));
    };
    EXPECT_TRUE(ignored(18));
    EXPECT_FALSE(ignored(65));
    Call(hvl_Script_input_ignore_key_add, HVL_STR("q"));
    EXPECT_TRUE(ignored(81));
    Call(hvl_Script_input_ignore_key_remove, HVL_STR("Q"));
    EXPECT_FALSE(ignored(81));
    Call(hvl_Script_input_ignore_key_add, 18);
    EXPECT_TRUE(run.Console().Has("Zedir: Could not ignore keycode 18, it is already ignored\n"));
    Call(hvl_Script_input_ignore_key_remove, 1);
    EXPECT_TRUE(run.Console().Has("Zedir: Could not un-ignore keycode 1, it is already permitted\n"));
    EXPECT_TRUE(Has(Error([] { Call(hvl_Script_input_ignore_key_add, 1); }), kPrefix + "Cannot ignore vk_anykey (=1)"));
    // Only whole key codes from 2 to 255 become members.
    const double before = count();
    const std::string whole = kPrefix + "Key code must be a whole number from 2 to 255 (got ";
    for (const hvl::Value& bad : {hvl::Value(0), hvl::Value(256), hvl::Value(1.5), hvl::Value(-3), hvl::Value(1e9),
                                  hvl::Value(std::nan("")), hvl::Value(INFINITY), hvl::NewStruct(), hvl::NewArray(),
                                  hvl::Undefined()})
        EXPECT_TRUE(Has(Error([&] { Call(hvl_Script_input_ignore_key_add, bad); }), whole))
            << zedirtest::Describe(bad);
    for (int i = 0; i < 1000; ++i)
        EXPECT_NE(Error([&] { Call(hvl_Script_input_ignore_key_add, 1000 + i); }), "");
    EXPECT_EQ(count(), before);
    Call(hvl_Script_input_ignore_key_add, 2);
    Call(hvl_Script_input_ignore_key_add, 255.0); // ignored at start already: traced
    EXPECT_TRUE(ignored(2));
    EXPECT_EQ(count(), before + 1);
}

} // namespace groups_test

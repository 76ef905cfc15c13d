// Icons: the game's icon configuration read back through the categories and
// through input_binding_get_icon for every kind of binding and pad type, the
// fallbacks with their one-time traces, and the category functions' refusals.
#include <gtest/gtest.h>

#include <string>

#include "zedir/library.h"
#include "zedir_game.h"

namespace icons_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Raised;

std::string Text(const hvl::Value& v) { return RValue_GetText(&v); }

hvl::Value Named(const char* name, const RValue& a)
{
    // Runs a runtime function by name with the global struct as self and other; the overload below
    // does the same for two arguments.
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), name, a);
}
hvl::Value Named(const char* name, const RValue& a, const RValue& b)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), name, a, b);
}

size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches would count too.
    // The piece must not be empty.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

hvl::Value Category(const char* name)
{
    // Looks the category up in the library's own table, so the result can be compared with what
    // the category functions return.
    return Named("variable_struct_get", zedirtest::Member("__icons"), hvl::String(name));
}

void SetOverride(const char* type)
{
    // The override replaces the pad type of player 0, which lets the tests pick any type with no
    // pad connected. Undefined takes the override away again.
    hvl::SetOn(zedir::PlayerAt(zedirtest::Global(), 0), HVL_VAR("__gamepad_type_override"),
               type ? hvl::String(type) : hvl::Undefined());
}

std::string IconOf(const hvl::Value& binding, const char* type)
{
    // The override stays in place after the lookup, until another call changes it. No player is
    // passed below, so the lookup uses the default one, whose type was just set.
    SetOverride(type);
    return Text(hvl::Call(hvl_Script_input_binding_get_icon, GlobalSelf(), GlobalSelf(), binding));
}

hvl::Value Button(double constant)
{
    return hvl::Call(hvl_Script_input_binding_gamepad_button, GlobalSelf(), GlobalSelf(), hvl::Value(constant));
}
// category.add(label, icon)
hvl::Value Add(const hvl::Value& category, const hvl::Value& label, const hvl::Value& icon)
{
    // Hands back whatever add returns, which the chaining test relies on to be the category
    // itself.
    return hvl::CallMember(GlobalSelf(), GlobalSelf(), category, HVL_VAR("add"), label, icon);
}
// These button constants are read from the library's state and not from the runtime, so a run must
// have started before the call.
double Extended(const char* member) { return hvl::Num(zedirtest::Member(member)); }

TEST(ZedirIcons, TheConfigurationMakesThirteenCategories)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Together with the 13 names looked up below, this count rules out any extra category.
    EXPECT_EQ(hvl::Length(Named("variable_struct_get_names", zedirtest::Member("__icons"))), 13);
    // The number is the size of the category's dictionary. "keyboard and mouse" exists with 0
    // entries, so keys and mouse buttons show their own labels until icons are added.
    const struct {
        const char* name;
        int32_t entries;
    } sizes[] = {{"xbox one", 29}, {"ps5", 28}, {"switch", 26}, {"switch joycon left", 13}, {"switch joycon right", 13},
                 {"xbox 360", 24}, {"ps4", 25}, {"psx", 24},    {"gamecube", 24},           {"keyboard and mouse", 0},
                 {"empty", 1},     {"not a binding", 1},        {"virtual button", 1}};
    for (const auto& s : sizes) {
        const hvl::Value category = Category(s.name);
        // An assertion that stops the test, since the member reads that follow need a struct.
        ASSERT_TRUE(hvl::Truthy(Named("is_struct", category))) << s.name;
        EXPECT_EQ(Text(hvl::GetOn(category, HVL_VAR("__name"))), s.name);
        EXPECT_FALSE(hvl::Truthy(hvl::GetOn(category, HVL_VAR("__swap_ab")))) << s.name;
        EXPECT_EQ(hvl::Length(Named("variable_struct_get_names", hvl::GetOn(category, HVL_VAR("__dictionary")))),
                  s.entries)
            << s.name;
    }
    // The three special categories hold a single entry each. For "empty" it is filed under the
    // text "-3", so the key has to be passed as a string.
    EXPECT_EQ(Text(Named("variable_struct_get", hvl::GetOn(Category("empty"), HVL_VAR("__dictionary")),
                         hvl::String("-3"))),
              "Empty");
}

TEST(ZedirIcons, BindingsAndPadTypesToIcons)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    CInstance* g = GlobalSelf();
    // The bindings are made once and shared by several rows; the rows change the pad type, not the
    // binding.
    const hvl::Value key = hvl::Call(hvl_Script_input_binding_key, g, g, hvl::String("A"));
    const hvl::Value mouse = hvl::Call(hvl_Script_input_binding_mouse_button, g, g, hvl::Value(hvl::mb_left));
    const hvl::Value stickLeft =
        hvl::Call(hvl_Script_input_binding_gamepad_axis, g, g, hvl::Value(hvl::gp_axislh), hvl::Bool(true));
    const hvl::Value empty = hvl::Call(hvl_Script_input_binding_empty, g, g);
    const hvl::Value virtualButton = hvl::Call(hvl_Script_input_binding_virtual_button, g, g);
    // A null type clears the override. The icon is a std::string and not a pointer because the
    // key's expected text is read from the binding at run time and has to outlive that temporary.
    const struct {
        hvl::Value binding;
        const char* type;
        std::string icon;
    } rows[] = {
        {Button(hvl::gp_face1), "xbox one", "A"},
        {Button(hvl::gp_face1), "ps5", "cross"},
        {Button(hvl::gp_face2), "ps5", "circle"},
        {Button(hvl::gp_face1), "switch", "B"},
        {Button(hvl::gp_face2), "switch", "A"},
        {Button(hvl::gp_face3), "switch joycon left", "face west"},
        {Button(hvl::gp_start), "switch joycon right", "plus"},
        {Button(hvl::gp_select), "xbox 360", "back"},
        {Button(hvl::gp_select), "ps4", "share"},
        {Button(hvl::gp_select), "psx", "select"},
        {Button(hvl::gp_shoulderr), "gamecube", "Z"},
        {Button(hvl::gp_stickl), "ps5", "L3"},
        {Button(Extended("__gp_paddle1")), "ps5", "RB"},
        {Button(Extended("__gp_paddle4")), "xbox one", "P4"},
        {Button(Extended("__gp_touchpad")), "ps4", "touchpad click"},
        {Button(Extended("__gp_guide")), "switch", "home"},
        {Button(Extended("__gp_misc1")), "ps5", "mic"},
        {stickLeft, "switch joycon right", "thumbstick left"},
        {stickLeft, "xbox one", "thumbstick l left"},
        // The trigger is an axis binding; a type without it and a type
        // without a category take the "xbox one" icon.
        {Button(hvl::gp_shoulderlb), "switch joycon left", "LT"},
        {Button(hvl::gp_shoulderl), "gamecube", "LB"},
        {Button(hvl::gp_padu), "unknown", "dpad up"},
        // No pad and no override: the player's type is "unknown".
        {Button(hvl::gp_face4), nullptr, "Y"},
        {key, "ps5", Text(hvl::GetOn(key, HVL_VAR("__label")))},
        {mouse, "ps5", "mouse button left"},
        {empty, "ps5", "Empty"},
        {virtualButton, "ps5", "Virtual button"},
        {hvl::Value(5), "ps5", "Not a binding"},
    };
    // Each lookup sets the type first, so no row depends on the one before. The key, empty,
    // virtual and invalid rows use "ps5" to show that the pad type does not affect them.
    for (const auto& row : rows)
        EXPECT_EQ(IconOf(row.binding, row.type), row.icon)
            << Text(hvl::GetOn(row.binding, HVL_VAR("__label"))) << " " << (row.type ? row.type : "-");
    // Falling back to "xbox one" counts as finding an icon and stays quiet, and so does a key that
    // answers its own label.
    EXPECT_FALSE(run.Console().Has("Could not find valid icon")) << run.Console().Text();

    // A label no category knows answers itself, traced on every lookup.
    const hvl::Value guide = Button(Extended("__gp_guide"));
    // Going back and forth between types shows that neither repeating a lookup nor changing the
    // type silences the warning.
    for (const char* type : {"xbox one", "xbox one", "ps5", "ps5", "xbox one"}) EXPECT_EQ(IconOf(guide, type), "gamepad guide");
    // Five lookups give five traces. They all name "xbox one", even for "ps5", because the
    // fallback is the last category searched.
    EXPECT_EQ(Count(run.Console().Text(), "Zedir: Warning! Could not find valid icon for \"gamepad guide\" using \"xbox one\"\n"), 5u);

    // Icons added later are seen by the next lookup, the fallback's included.
    hvl::Value xbox = hvl::Call(hvl_Script_input_icons_gamepad, g, g, hvl::String("xbox one"));
    // "ps5" still has no icon for this label, so the new one can reach the next lookup through the
    // fallback alone.
    Add(xbox, hvl::String("gamepad guide"), hvl::String("X-guide"));
    EXPECT_EQ(IconOf(guide, "ps5"), "X-guide");
    // A second definition replaces the configured "Empty" and does not add another entry beside
    // it.
    hvl::Call(hvl_Script_input_icon_empty, g, g, hvl::String("(none)"));
    EXPECT_EQ(IconOf(empty, "ps5"), "(none)");
    const hvl::Value keyboard = hvl::Call(hvl_Script_input_icons_keyboard_and_mouse, g, g);
    // Until now this label had no entry and was returned as it stood; an entry in the category
    // takes precedence over it.
    Add(keyboard, hvl::String("mouse button left"), hvl::String("LMB"));
    EXPECT_EQ(IconOf(mouse, "ps5"), "LMB");
}

TEST(ZedirIcons, CategoriesChainRefuseReservedNamesAndSwapFaceButtons)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    CInstance* g = GlobalSelf();
    const hvl::Value made = hvl::Call(hvl_Script_input_icons_gamepad, g, g, hvl::String("snes"));
    // The same label is added twice on purpose: the second add must overwrite the first, leaving
    // 2. Nesting the calls works because add answers its category.
    const hvl::Value chained = Add(Add(made, hvl::String("x"), hvl::Value(1)), hvl::String("x"), hvl::Value(2));
    EXPECT_TRUE(hvl::Eq(chained, made));
    EXPECT_TRUE(hvl::Eq(Category("snes"), made));
    EXPECT_EQ(hvl::Num(Named("variable_struct_get", hvl::GetOn(made, HVL_VAR("__dictionary")), hvl::String("x"))), 2);
    // Asking for a name that exists returns the same struct. A fresh one would lose the icons
    // already added.
    EXPECT_TRUE(hvl::Eq(hvl::Call(hvl_Script_input_icons_gamepad, g, g, hvl::String("snes")), made));

    // These names belong to special categories with functions of their own, so each error must
    // point to the right function.
    const struct {
        const char* name;
        const char* error;
    } refused[] = {
        {"not a binding", "Please use input_icon_not_a_binding() to define \"not a binding\" fallback icon"},
        {"empty", "Please use input_icon_empty() to define empty binding fallback icon"},
        {"keyboard", "Please use input_icons_keyboard() to define keyboard icons"},
    };
    for (const auto& r : refused)
        EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_icons_gamepad, g, g, hvl::String(r.name)); }).find(r.error),
                  std::string::npos)
            << r.name;
    // The old entry point still exists, but calling it raises an error that names the removal.
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_icons, g, g); }).find("input_icons_gamepad() has been removed"),
              std::string::npos);
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_binding_get_icon, g, g, Button(hvl::gp_face1), hvl::Value(-1)); })
                  .find("Invalid player index provided (-1)"),
              std::string::npos);
    // A separate binding is made here because its type is about to be overwritten with one the
    // library does not know, and a shared one would spoil the other checks.
    const hvl::Value odd = Button(hvl::gp_face1);
    hvl::SetOn(odd, HVL_VAR("__type"), hvl::String("pedal"));
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script_input_binding_get_icon, g, g, odd); }).find("\"pedal\" unsupported"),
              std::string::npos);

    // A category swaps as the pad's own A/B swap test answers for its name
    // (false for every name here), the region flag aside.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__ps_region_swap"), true);
    // "switch" comes from the configuration and so existed before the flag was set, while the
    // other two are made now. That covers both a found and a newly made category.
    for (const char* name : {"switch pro", "xbox series", "switch"}) {
        const hvl::Value category = hvl::Call(hvl_Script_input_icons_gamepad, g, g, hvl::String(name));
        EXPECT_TRUE(hvl::Eq(hvl::GetOn(category, HVL_VAR("__swap_ab")),
                            hvl::Call(hvl_Script___input_gamepad_type_swap_ab, g, g, hvl::String(name))))
            << name;
        EXPECT_FALSE(hvl::Truthy(hvl::GetOn(category, HVL_VAR("__swap_ab")))) << name;
    }
    // A swapping category files face south under face east and back, other labels unchanged.
    const hvl::Value swapped = hvl::Call(hvl_Script_input_icons_gamepad, g, g, hvl::String("swapped"));
    // The flag has to be set before the icons are added, because add applies the swap when it
    // files an entry. This is why the dictionary below already holds the swapped labels.
    hvl::SetOn(swapped, HVL_VAR("__swap_ab"), true);
    Add(swapped, hvl::String("gamepad face south"), hvl::String("south"));
    Add(swapped, hvl::String("gamepad face east"), hvl::String("east"));
    Add(swapped, hvl::String("gamepad face west"), hvl::String("west"));
    EXPECT_EQ(zedirtest::Describe(hvl::GetOn(swapped, HVL_VAR("__dictionary"))),
              "{gamepad face east:south gamepad face south:east gamepad face west:west}");
    // The second face button carries the east label, under which the swap filed "south". The
    // lookup itself swaps nothing more.
    EXPECT_EQ(IconOf(Button(hvl::gp_face2), "swapped"), "south");
}

TEST(ZedirIcons, AMissingFallbackCategoryIsTracedOnceAndStaysEmpty)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Removed before the first lookup, because the fallback is fetched once and then remembered
    // for the run.
    Named("variable_struct_remove", zedirtest::Member("__icons"), hvl::String("xbox one"));
    // "gamecube" has no entry for this button and normally borrows "LB" from the fallback. With
    // that gone, the binding's label is the answer.
    EXPECT_EQ(IconOf(Button(hvl::gp_shoulderl), "gamecube"), "gamepad shoulder l");
    // Made again after the first lookup, it is not the fallback for this run.
    hvl::Value xbox = hvl::Call(hvl_Script_input_icons_gamepad, GlobalSelf(), GlobalSelf(), hvl::String("xbox one"));
    Add(xbox, hvl::String("gamepad shoulder l"), hvl::String("LB"));
    EXPECT_EQ(IconOf(Button(hvl::gp_shoulderl), "gamecube"), "gamepad shoulder l");
    // Asking for "xbox one" directly finds the new category by name, so the remembered absence
    // affects its role as fallback and nothing else.
    EXPECT_EQ(IconOf(Button(hvl::gp_shoulderl), "xbox one"), "LB");
    // Two lookups needed the missing fallback, yet the trace appears once, unlike the warning
    // about a missing icon.
    EXPECT_EQ(Count(run.Console().Text(), "Zedir: Warning! \"xbox one\" icon data not found\n"), 1u);
}

TEST(ZedirIcons, VerbIconsFromTheCurrentAndTheFallbackProfile)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // The verb lookup depends on this function, so the test is skipped where the runtime does not
    // have it.
    if (!hvl::Truthy(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_global_exists", hvl::String("input_binding_get"))))
        GTEST_SKIP() << "input_binding_get is not in this build";
    CInstance* g = GlobalSelf();
    // Reads the icon for player 0. A null profile becomes undefined, which leaves the choice of
    // profile to the library.
    const auto verbIcon = [&](const char* verb, int alternate, const char* profile) {
        return Text(hvl::Call(hvl_Script_input_verb_get_icon, g, g, hvl::String(verb), hvl::Value(0),
                              hvl::Value(alternate), profile ? hvl::String(profile) : hvl::Undefined()));
    };
    // Set once for the whole test. It decides the gamepad answers, such as "cross" for "action",
    // while the mouse and touch answers do not depend on it.
    SetOverride("ps5");
    EXPECT_EQ(verbIcon("action", 0, "gamepad"), "cross");
    EXPECT_EQ(verbIcon("back", 0, "gamepad"), "circle");
    EXPECT_EQ(verbIcon("shoot", 0, "keyboard_and_mouse"), "mouse button left");
    EXPECT_EQ(verbIcon("shoot", 0, "touch"), "Virtual button");
    // The current profile (the keyboard's after start) and, for a gamepad
    // verb's second alternate it lacks, the empty binding.
    EXPECT_EQ(verbIcon("shoot", 0, nullptr), "mouse button left");
    // Alternates count from 0, so 1 asks for the second binding. The missing binding gives the
    // configured empty icon and not an error.
    EXPECT_EQ(verbIcon("action", 1, "gamepad"), "Empty");
}

} // namespace icons_test

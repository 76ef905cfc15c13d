// The input library's state after initialisation, its configuration check,
// errors and traces, and binding import of damaged data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/gc.h"
#include "core/script_table.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::Member;

using zedirtest::GlobalSelf;
// A plain value as text: numbers as %g, bools as 1 or 0, strings as they are.
std::string Text(const RValue& v)
{
    // %g prints six significant digits at most, with a sign and an exponent, so 64 bytes are
    // plenty, and snprintf would cut the text rather than run over.
    char buffer[64];
    switch (RValue_Kind(&v)) {
    case RV_NUMBER:
    case RV_INT64:
    case RV_BOOL:
        // The three kinds share one path through a double, so true and the number 1 both read "1",
        // and KindName is needed to tell them apart. Six digits are enough for values such as
        // 32799, but a larger one is rounded: 1234567 would read "1.23457e+06".
        std::snprintf(buffer, sizeof buffer, "%g", RValue_AsReal(&v));
        return buffer;
    default:
        return RValue_GetText(&v);
    }
}
// Names the kind as the expectation tables spell it. It complements Text, which drops the
// difference between a bool, an int64 and a number of equal value. Kinds the tables do not use
// fall together under "other".
std::string KindName(const RValue& v)
{
    switch (RValue_Kind(&v)) {
    case RV_NUMBER:
        return "number";
    case RV_INT64:
        return "int64";
    case RV_BOOL:
        return "bool";
    case RV_STRING:
        return "string";
    case RV_ARRAY:
        return "array";
    case RV_UNDEFINED:
        return "undefined";
    case RV_OBJECT:
        // Methods and structs are both objects to the runtime, so the object's own kind has to be
        // asked as well. Anything that is not a method counts as a struct here.
        return VVObjectBase_Kind(v.obj) == OBJKIND_METHOD ? "method" : "struct";
    default:
        return "other";
    }
}

// The message of the script error a call raises ("" when it raises none).
template <class F> std::string ErrorOf(F&& f)
{
    // Runs the callable and turns a script error into its text. Exceptions of another type are not
    // caught and fail the test by themselves. An error with an empty message would look the same
    // as no error.
    try {
        f();
    } catch (const VVHVLException& e) {
        return e.Message();
    }
    return "";
}

// The members of the global state after initialisation: name, kind and, for
// plain values, the value's text ("" leaves the value unchecked). Members of
// later parts (gamepad data, key names, the tester, the background virtual
// button) are checked when their part lands.
TEST(ZedirLibrary, TheGlobalStateAfterInitialisation)
{
    // The game is started but no frame is run, so the rows see the state as the start leaves it,
    // with __frame still at 0.
    GameRun run;
    ASSERT_TRUE(run.Start());
    // One expected member. How value is read depends on the kind: for an array it is the length,
    // "-inf" asks for negative infinity, and otherwise it is the text that Text gives.
    struct Row {
        const char* name;
        const char* kind;
        const char* value;
    };
    // Kind and value are both part of the expectation. __on_desktop is the number 1 while
    // __gamepad_allowed is a bool that also prints as 1, and __source_mode is an int64. A change
    // of kind alone fails a row even when the value looks the same. Rows with an empty value
    // include members that depend on the machine or the moment, such as __current_time and
    // __keyboard_locale.
    const Row rows[] = {
        {"__debug_log", "string", ""},
        {"__use_is_instanceof", "bool", "1"},
        {"__use_gp_extended", "bool", "1"},
        {"__gp_guide", "number", "32799"},
        {"__gp_misc1", "number", "32800"},
        {"__gp_touchpad", "number", "32808"},
        {"__gp_paddle1", "number", "32804"},
        {"__gp_paddle2", "number", "32805"},
        {"__gp_paddle3", "number", "32806"},
        {"__gp_paddle4", "number", "32807"},
        {"__use_debug_overlay_status", "bool", ""},
        {"__allow_gamepad_tester", "bool", "0"},
        {"__allow_gamepad_enumerate", "bool", "0"},
        {"__frame", "number", "0"},
        {"__current_time", "number", ""},
        {"__previous_current_time", "number", ""},
        {"__restart_time", "number", "-inf"},
        {"__enumeration_time", "number", "-inf"},
        {"__cleared", "bool", "0"},
        {"__window_focus", "bool", "1"},
        {"__overlay_focus", "bool", "0"},
        {"__game_input_allowed", "bool", "1"},
        {"__use_native_focus", "number", "1"},
        {"__toggle_momentary_dict", "struct", ""},
        {"__toggle_momentary_state", "bool", "0"},
        {"__cooldown_dict", "struct", ""},
        {"__cooldown_state", "bool", "0"},
        {"__tap_presses", "number", "0"},
        {"__tap_releases", "number", "0"},
        {"__tap_click", "bool", "0"},
        {"__pointer_index", "number", "0"},
        {"__pointer_index_previous", "number", "0"},
        {"__pointer_pressed", "bool", "0"},
        {"__pointer_released", "bool", "0"},
        {"__pointer_pressed_index", "undefined", ""},
        {"__pointer_coord_space", "int64", "0"},
        {"__pointer_held_time", "array", "11"},
        {"__pointer_held_buffer", "array", "11"},
        {"__pointer_x", "array", "3"},
        {"__pointer_y", "array", "3"},
        {"__pointer_dx", "array", "3"},
        {"__pointer_dy", "array", "3"},
        {"__pointer_moved", "bool", "0"},
        {"__mouse_capture", "bool", "0"},
        {"__mouse_capture_blocked", "bool", "0"},
        {"__mouse_capture_sensitivity", "number", "1"},
        {"__mouse_capture_frame", "number", "0"},
        {"__combo_params", "struct", ""},
        {"__on_desktop", "number", "1"},
        {"__on_mobile", "number", "0"},
        {"__strict_binding_check", "bool", "0"},
        {"__any_keyboard_binding_defined", "bool", "1"},
        {"__any_mouse_binding_defined", "bool", "1"},
        {"__any_touch_binding_defined", "bool", "1"},
        {"__any_gamepad_binding_defined", "bool", "1"},
        {"__gamepad_allowed", "bool", "1"},
        {"__keyboard_allowed", "bool", "1"},
        {"__mouse_allowed", "bool", "1"},
        {"__touch_allowed", "bool", "0"},
        {"__vibration_allowed", "number", "1"},
        {"__window_focus_block_mouse", "bool", "0"},
        {"__window_focus_frame", "number", "-inf"},
        {"__cursor_verbs_valid", "bool", "1"},
        {"__all_verb_dict", "struct", ""},
        {"__all_verb_array", "array", "18"},
        {"__basic_verb_dict", "struct", ""},
        {"__basic_verb_array", "array", "18"},
        {"__chord_verb_dict", "struct", ""},
        {"__chord_verb_array", "array", "0"},
        {"__combo_verb_dict", "struct", ""},
        {"__combo_verb_array", "array", "0"},
        {"__key_name_dict", "struct", ""},
        {"__ignore_key_dict", "struct", ""},
        {"__ignore_gamepad_types", "struct", ""},
        {"__virtual_array", "array", "1"},
        {"__virtual_background", "struct", ""},
        {"__virtual_order_dirty", "bool", "0"},
        {"__touch_player", "undefined", ""},
        {"__players_status", "struct", ""},
        {"__gamepads_status", "struct", ""},
        {"__default_player", "struct", ""},
        {"__players", "array", "1"},
        {"__source_mode", "int64", "2"},
        {"__previous_source_mode", "undefined", ""},
        {"__hotswap_callback", "undefined", ""},
        {"__join_player_min", "number", "1"},
        {"__join_player_max", "number", "1"},
        {"__join_leave_verb", "string", "cancel"},
        {"__join_abort_callback", "undefined", ""},
        {"__join_drop_down", "bool", "1"},
        {"__gamepads", "array", "12"},
        {"__gamepad_connections_native", "array", "12"},
        {"__gamepad_connections_internal", "array", "12"},
        {"__steam_switch_labels", "bool", "0"},
        {"__using_steamworks", "bool", "0"},
        {"__on_steam_deck", "bool", "0"},
        {"__on_wine", "bool", "0"},
        {"__steam_handles", "array", "0"},
        {"__steam_type_to_raw", "struct", ""},
        {"__steam_type_to_name", "struct", ""},
        {"__steam_trigger_mode", "struct", ""},
        {"__keyboard_type", "string", "keyboard"},
        {"__pointer_type", "string", "mouse"},
        {"__gamepad_motion_support", "bool", "0"},
        {"__profile_array", "array", "3"},
        {"__profile_dict", "struct", ""},
        {"__default_profile_dict", "struct", ""},
        {"__verb_to_group_dict", "struct", ""},
        {"__group_to_verbs_dict", "struct", ""},
        {"__verb_group_array", "array", "0"},
        {"__icons", "struct", ""},
        {"__source_keyboard", "struct", ""},
        {"__source_mouse", "struct", ""},
        {"__source_touch", "struct", ""},
        {"__source_gamepad", "array", "12"},
        {"__sdl2_look_up_table", "struct", ""},
        {"__sdl2_database", "struct", ""},
        {"__simple_type_lookup", "struct", ""},
        {"__raw_type_dictionary", "struct", ""},
        {"__blacklist_dictionary", "struct", ""},
        {"__gamepad_led_pattern_dict", "struct", ""},
        {"__ps_region_swap", "bool", "0"},
        {"__keyboard_locale", "string", ""},
    };
    // Without the tester (no ref_create here) the struct has no tester state at all.
    EXPECT_EQ(zedirtest::Global().obj->FindMemberByName("__gamepad_tester_data"), nullptr);
    // The SDL2 element names: the 20 standard ones and the 7 extended constants.
    EXPECT_EQ(hvl::Num(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_names_count",
                                             Member("__sdl2_look_up_table"))),
              27);
    // The checks are EXPECTs that name the member, so one wrong row does not hide the rows after
    // it.
    for (const Row& r : rows) {
        const hvl::Value v = Member(r.name);
        EXPECT_EQ(KindName(v), r.kind) << r.name;
        // An empty text ends the row after its kind check. Structs and undefined members rely on
        // this, as they have no short text to compare.
        if (!*r.value) continue;
        // Arrays are sorted out first, since their expected text is a length: "12" for __gamepads
        // means twelve entries and says nothing about what they hold. Infinity is then tested by
        // isinf and sign instead of by its printed form.
        if (RValue_Kind(&v) == RV_ARRAY)
            EXPECT_EQ(std::to_string(hvl::Length(v)), r.value) << r.name;
        else if (std::string(r.value) == "-inf")
            EXPECT_TRUE(std::isinf(hvl::Num(v)) && hvl::Num(v) < 0) << r.name;
        else
            EXPECT_EQ(Text(v), r.value) << r.name;
    }
    // Ignored keys: alt and zoom, not ctrl.
    const hvl::Value ignored = Member("__ignore_key_dict");
    // Key codes are stored as member names, so the lookup uses the decimal text "18" and not the
    // number.
    EXPECT_TRUE(ignored.obj->FindMemberByName("18"));
    EXPECT_TRUE(ignored.obj->FindMemberByName("251"));
    EXPECT_FALSE(ignored.obj->FindMemberByName("17"));
    // The count fixes the size of the whole set, which the three lookups above cannot do. A key
    // added to or dropped from the ignored ones at start has to change this number too.
    EXPECT_EQ(hvl::Num(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_names_count", ignored)), 39);
    // The key names are counted and not listed here. The size is that of a fresh start, before a
    // script has added a name.
    EXPECT_EQ(hvl::Num(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_names_count",
                                             Member("__key_name_dict"))),
              94);
}

// Walks from the shared sources to the player's bindings and then changes one binding, to show
// that the default player acts as a template: the player starts with equal bindings but in objects
// of its own.
TEST(ZedirLibrary, DefaultProfilesPlayersAndSources)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Compares object identity, not content: the keyboard member and the mouse member hold one and
    // the same source struct. A change made through one of them is seen through the other.
    EXPECT_EQ(Member("__source_keyboard").obj, Member("__source_mouse").obj);
    const hvl::Value pads = Member("__source_gamepad");
    // Twelve sources, the length the state table gives for __source_gamepad. They have the same
    // __source number and are told apart by name, "gamepad 0" to "gamepad 11".
    for (int32_t i = 0; i < 12; ++i) {
        const hvl::Value pad = hvl::Index(pads, i);
        EXPECT_EQ(Text(hvl::GetOn(pad, HVL_VAR("__name"))), "gamepad " + std::to_string(i));
        EXPECT_EQ(hvl::Num(hvl::GetOn(pad, HVL_VAR("__source"))), 2);
    }
    const hvl::Value player = hvl::Index(Member("__players"), 0);
    const hvl::Value defaults = Member("__default_player");
    EXPECT_EQ(hvl::Num(hvl::GetOn(player, HVL_VAR("__index"))), 0);
    // The verbs are read from the library instead of being written out, so the loops follow the
    // game's configuration. With 18 basic verbs, three profiles and two alternates they compare
    // 108 pairs of bindings.
    const hvl::Value verbs = Member("__basic_verb_array");
    for (const char* profile : {"keyboard_and_mouse", "gamepad", "touch"}) {
        for (int32_t v = 0; v < hvl::Length(verbs); ++v) {
            const hvl::Value verb = hvl::Index(verbs, v);
            // Two is the number of alternates the library is set to hold for a verb; a third is
            // refused with "3 versus max 2" in a test further down.
            for (int32_t a = 0; a < 2; ++a) {
                const hvl::Value mine =
                    hvl::CallMember(GlobalSelf(), GlobalSelf(), player, HVL_VAR("__binding_get"),
                                    hvl::String(profile), verb, a, false);
                const hvl::Value theirs =
                    hvl::CallMember(GlobalSelf(), GlobalSelf(), defaults, HVL_VAR("__binding_get"),
                                    hvl::String(profile), verb, a, false);
                // An ASSERT, because the lines below read members of the binding and need a
                // struct. It also shows that a slot with nothing assigned still holds a binding
                // struct and not undefined.
                ASSERT_EQ(KindName(mine), "struct") << profile << " " << Text(verb);
                EXPECT_NE(mine.obj, theirs.obj) << profile << " " << Text(verb); // copies
                // Equal labels on different objects are what makes these copies: the identity
                // check above alone would also pass for unrelated bindings.
                EXPECT_EQ(Text(hvl::GetOn(mine, HVL_VAR("__label"))),
                          Text(hvl::GetOn(theirs, HVL_VAR("__label"))));
            }
        }
    }
    // Changing a player's binding leaves the default player's alone.
    const hvl::Value up = hvl::CallMember(GlobalSelf(), GlobalSelf(), player, HVL_VAR("__binding_get"),
                                          HVL_STR("keyboard_and_mouse"), HVL_STR("up"), 0, false);
    // Changes the binding in place through the struct that __binding_get returned. The key is
    // given as the text "I" and is stored as its code, 73.
    hvl::CallMember(GlobalSelf(), GlobalSelf(), up, HVL_VAR("__set_key"), HVL_STR("I"), false);
    // Fetched after the change. If the player and the default player shared one struct, this would
    // now hold "I" as well.
    const hvl::Value defaultUp =
        hvl::CallMember(GlobalSelf(), GlobalSelf(), defaults, HVL_VAR("__binding_get"),
                        HVL_STR("keyboard_and_mouse"), HVL_STR("up"), 0, false);
    EXPECT_EQ(hvl::Num(hvl::GetOn(defaultUp, HVL_VAR("__value"))), 'W');
    // Shows that the change did take effect, without which the check of the untouched default
    // would prove nothing.
    EXPECT_EQ(hvl::Num(hvl::GetOn(up, HVL_VAR("__value"))), 'I');
    // The two warnings of the automatic profiles the game does not define.
    EXPECT_TRUE(
        run.Console().Has("Zedir: Warning! Default profile for mixed \"mixed\" has not been defined in "
                          "__input_config_verbs()"));
    EXPECT_TRUE(
        run.Console().Has("Zedir: Warning! Default profile for multidevice \"multidevice\" has not been "
                          "defined in __input_config_verbs()"));
}

// The default profiles' finalisation over a configuration of the test's own,
// with the verb tables and device flags emptied first as initialisation
// leaves them.
void EmptyVerbTables()
{
    // The library reads its state through this one struct, so replacing members here is enough to
    // change what the next finalisation starts from.
    const hvl::Value g = zedirtest::Global();
    // New arrays take the place of the old ones, and each member gets its own. The game's own
    // verbs from the start would otherwise stay in the lists and spoil the counts the tests make.
    for (const char* array : {"__basic_verb_array", "__all_verb_array"})
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", g, hvl::String(array), hvl::NewArray());
    // The dictionaries are emptied together with the arrays, so that the two records of the same
    // verbs agree.
    for (const char* dict : {"__basic_verb_dict", "__all_verb_dict"})
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", g, hvl::String(dict), hvl::NewStruct());
    // After a normal start these flags are 1. Cleared first, a flag that reads 1 afterwards can
    // only have been raised by the configuration under test.
    for (const char* flag : {"__any_keyboard_binding_defined", "__any_mouse_binding_defined",
                             "__any_gamepad_binding_defined", "__any_touch_binding_defined", "__cursor_verbs_valid"})
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", g, hvl::String(flag), hvl::Bool(false));
}
// Calls a binding function with zero, one or two arguments. NaN for a means no argument, and a
// negative below 0 means the second one is left out; 0 and 1 become false and true. So Binding(f)
// passes nothing, Binding(f, gp_face1) passes one value, and Binding(f, gp_axisrv, 1) passes the
// axis and true.
hvl::Value Binding(RValue& (*make)(CInstance*, CInstance*, RValue&, int, RValue**), double a = NAN, int negative = -1)
{
    // isnan is needed because NaN compares unequal to everything, itself included. With no first
    // argument, negative is not looked at.
    if (std::isnan(a)) return hvl::Call(make, GlobalSelf(), GlobalSelf());
    if (negative < 0) return hvl::Call(make, GlobalSelf(), GlobalSelf(), a);
    return hvl::Call(make, GlobalSelf(), GlobalSelf(), a, hvl::Bool(negative != 0));
}
// A macro and not a function, so that the literal itself reaches HVL_VAR. It is undefined again
// after the two tests that build configurations with it.
#define V(name) HVL_VAR(name)

// Hands broken configurations straight to the finalisation and compares the errors. The
// finalisation takes the configuration as an argument, so the game's own one does not have to
// change.
TEST(ZedirLibrary, DefaultProfilesRefusedConfigurations)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // One valid binding is shared by the rows that need it, so those rows fail for the reason they
    // name and not because of the binding.
    const hvl::Value pad = Binding(hvl_Script_input_binding_gamepad_button, hvl::gp_face1);
    struct Row {
        const char* name;
        hvl::Value config;
        // The beginning of the expected message without the library's header. The comparison does
        // not look past it, so a row may leave out the rest of a longer text.
        std::string error;
    };
    // The rows go from the outside in: the configuration, its profiles, the number of alternates,
    // then a single binding. In the array of pad and 7 the valid binding is alternate 0, so the
    // error names alternate 1. The text "A" stands without an array and is reported as alternate
    // 0, which shows that a lone value is treated as the first alternate.
    const std::vector<Row> rows = {
        {"an array", hvl::NewArray(),
         "__input_config_verbs() must contain a struct (was array)\nDocumentation on __input_config_verbs() can be "
         "found offline in __input_config_verbs()\nOnline documentation can be found at "},
        {"no profiles", hvl::NewStruct(), "__input_config_verbs() must contain at least one profile"},
        {"a profile that is a number", hvl::NewStruct(V("gamepad"), 5),
         "Profile \"gamepad\" definition must be a struct (was number)"},
        {"three alternates", hvl::NewStruct(V("gamepad"), hvl::NewStruct(V("jump"), hvl::NewArray(pad, pad, pad))),
         "Verb \"jump\" for default profile \"gamepad\" has too many alternate bindings (3 versus max 2)\nPlease "
         "increase INPUT_MAX_ALTERNATE_BINDINGS if you'd like to use more alternate bindings"},
        {"a number in alternate 1",
         hvl::NewStruct(V("gamepad"), hvl::NewStruct(V("jump"), hvl::NewArray(pad, 7))),
         "Binding for profile \"gamepad\", verb \"jump\", alternate 1 is not a binding\nPlease use one of the "
         "input_binding_*() functions to create bindings"},
        {"a text alone", hvl::NewStruct(V("gamepad"), hvl::NewStruct(V("jump"), hvl::String("A"))),
         "Binding for profile \"gamepad\", verb \"jump\", alternate 0 is not a binding"},
    };
    for (const Row& r : rows) {
        // Done for every row, because an error leaves the finalisation part way, and verbs entered
        // before it must not reach the next row.
        EmptyVerbTables();
        const std::string error =
            ErrorOf([&] { Zedir_FinalizeDefaultProfiles(GlobalSelf(), GlobalSelf(), zedirtest::Global(), r.config); });
        // rfind with position 0 can match at the very start or not at all, so a result of 0 means
        // "begins with". The version header is added here once instead of in each row.
        EXPECT_EQ(error.rfind("Zedir 7.0.1:\n" + r.error, 0), 0u) << r.name << ": " << error;
    }
    // Exactly two alternates are taken.
    EmptyVerbTables();
    // The other side of the limit: the same binding three times is refused above, twice it passes,
    // and an empty result means that no error was raised.
    EXPECT_EQ(ErrorOf([&] {
                  Zedir_FinalizeDefaultProfiles(GlobalSelf(), GlobalSelf(), zedirtest::Global(),
                                                hvl::NewStruct(V("gamepad"), hvl::NewStruct(V("jump"), hvl::NewArray(pad, pad))));
              }),
              "");
}

// Follows one small configuration through the whole finalisation: verb lists, stored profiles,
// device flags, warnings and finally the bindings of both players. The profiles differ on purpose,
// so that each lacks verbs the other has.
TEST(ZedirLibrary, DefaultProfilesOfAConfigurationOfItsOwn)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    EmptyVerbTables();
    // "gamepad" first: jump (undefined, then a button) and three of the four cursor verbs;
    // "keyboard_and_mouse": an explicit empty binding and an empty array.
    const hvl::Value gamepad = hvl::NewStruct(
        V("jump"), hvl::NewArray(hvl::Undefined(), Binding(hvl_Script_input_binding_gamepad_button, hvl::gp_face1)),
        V("aim_up"), Binding(hvl_Script_input_binding_gamepad_axis, hvl::gp_axisrv, 1), V("aim_down"),
        Binding(hvl_Script_input_binding_gamepad_axis, hvl::gp_axisrv, 0), V("aim_right"),
        Binding(hvl_Script_input_binding_gamepad_axis, hvl::gp_axisrh, 0));
    // Two ways to give a verb no input. "fire" has a binding that is empty and "dash" an array
    // with no entries; both should count as defined verbs and yet belong to no device.
    const hvl::Value keyboard =
        hvl::NewStruct(V("fire"), Binding(hvl_Script_input_binding_empty), V("dash"), hvl::NewArray());
    const hvl::Value config = hvl::NewStruct(V("gamepad"), gamepad, V("keyboard_and_mouse"), keyboard);
    // Called directly with the test's configuration, after the game's own has been through the
    // start. The tables emptied above make this run look like the first.
    Zedir_FinalizeDefaultProfiles(GlobalSelf(), GlobalSelf(), zedirtest::Global(), config);
    // Every verb of every profile once (in the order the struct names them).
    std::set<std::string> verbs;
    // Gathered into a set, so the comparison does not depend on the order in which the struct
    // gives its members.
    for (int32_t i = 0; i < hvl::Length(Member("__basic_verb_array")); ++i)
        verbs.insert(Text(hvl::Index(Member("__basic_verb_array"), i)));
    EXPECT_EQ(verbs, (std::set<std::string>{"jump", "aim_up", "aim_down", "aim_right", "fire", "dash"}));
    // Four verbs from "gamepad" and two from "keyboard_and_mouse" make six. The array keeps
    // repeats, which the set above would hide, so a verb entered twice shows up here.
    EXPECT_EQ(hvl::Length(Member("__all_verb_array")), 6);
    // Identity again: the library keeps the very struct it was given and does not copy it. A
    // caller that changes the configuration afterwards also changes the stored defaults.
    EXPECT_EQ(Member("__default_profile_dict").obj, config.obj);
    // The same holds one level down, where the profile's struct is the one built above.
    EXPECT_EQ(hvl::GetOn(Member("__profile_dict"), V("gamepad")).obj, gamepad.obj);
    // Only the gamepad binding marks its device; undefined and empty bindings mark none.
    EXPECT_EQ(Text(Member("__any_gamepad_binding_defined")), "1");
    // The keyboard profile holds no real input, so its devices stay unmarked. The cursor verbs are
    // not valid as a group because aim_left is missing, although the other three are there.
    for (const char* flag : {"__any_keyboard_binding_defined", "__any_mouse_binding_defined", "__any_touch_binding_defined",
                             "__cursor_verbs_valid", "__strict_binding_check"})
        EXPECT_EQ(Text(Member(flag)), "0") << flag;
    // The message says "for any profile": one profile with the verb is enough. aim_up appears in
    // "gamepad" alone and gives no such warning, while aim_left appears in neither.
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! Default cursor left verb \"aim_left\" has not been defined for any profile\n"));
    EXPECT_FALSE(run.Console().Has("Zedir: Warning! Default cursor up verb"));
    // A verb found in one profile is expected in the others as well. jump comes from "gamepad", so
    // its absence is reported for "keyboard_and_mouse", and the next check has dash the other way
    // round.
    EXPECT_TRUE(run.Console().Has(
        "Zedir: Warning! Default profile \"keyboard_and_mouse\" does not include a definition for basic verb \"jump\"\n"));
    EXPECT_TRUE(run.Console().Has(
        "Zedir: Warning! Default profile \"gamepad\" does not include a definition for basic verb \"dash\"\n"));
    // aim_up is in the gamepad profile, so this warning would be wrong there.
    EXPECT_FALSE(run.Console().Has("\"gamepad\" does not include a definition for basic verb \"aim_up\""));
    // The bindings: what was given, empty bindings elsewhere; player 0 holds copies.
    struct Slot {
        const char* profile;
        const char* verb;
        // Counted from 0, as in the error texts; 0 and 1 are the slots a verb has.
        int alternate;
        const char* label;
    };
    // Traced from the configuration: the undefined first entry of jump becomes an empty binding at
    // 0 and leaves the button at 1. The lone axis binding of aim_up fills slot 0 and slot 1 is
    // filled up with an empty one. Verbs that a profile lacks, such as fire under "gamepad", get
    // empty bindings, and the empty array of dash gives two.
    const Slot slots[] = {
        {"gamepad", "jump", 0, "empty binding"},           {"gamepad", "jump", 1, "gamepad face south"},
        {"gamepad", "aim_up", 0, "gamepad thumbstick r up"}, {"gamepad", "aim_up", 1, "empty binding"},
        {"gamepad", "fire", 0, "empty binding"},           {"keyboard_and_mouse", "jump", 1, "empty binding"},
        {"keyboard_and_mouse", "fire", 0, "empty binding"}, {"keyboard_and_mouse", "dash", 0, "empty binding"},
        {"keyboard_and_mouse", "dash", 1, "empty binding"},
    };
    // Read after the finalisation, so this is the player as the new configuration left it, with
    // bindings for the new verbs.
    const hvl::Value player = hvl::Index(Member("__players"), 0);
    for (const Slot& s : slots) {
        const hvl::Value theirs = hvl::CallMember(GlobalSelf(), GlobalSelf(), Member("__default_player"), V("__binding_get"),
                                                  hvl::String(s.profile), hvl::String(s.verb), s.alternate, false);
        const hvl::Value mine = hvl::CallMember(GlobalSelf(), GlobalSelf(), player, V("__binding_get"),
                                                hvl::String(s.profile), hvl::String(s.verb), s.alternate, false);
        EXPECT_EQ(Text(hvl::GetOn(theirs, V("__label"))), s.label) << s.profile << " " << s.verb << " " << s.alternate;
        EXPECT_EQ(Text(hvl::GetOn(mine, V("__label"))), s.label) << s.profile << " " << s.verb << " " << s.alternate;
        // Holds for the empty bindings too: player and default player do not share a common empty
        // struct, so one can be set later without filling the other.
        EXPECT_NE(mine.obj, theirs.obj);
    }
}
#undef V

// Each game start runs a fresh library; a second call of the initialisation does nothing.
TEST(ZedirLibrary, EachGameStartInitialisesTheLibraryOnce)
{
    // The run is local to the loop body, so the first game has ended before the second one starts
    // in the same process.
    for (int32_t i = 0; i < 2; ++i) {
        GameRun run;
        ASSERT_TRUE(run.Start());
        run.Frames(3);
        // Three frames leave the counter at 2 in both rounds. State carried over from the first
        // game would give a higher count in the second.
        EXPECT_EQ(hvl::Num(Member("__frame")), 2) << i;
        // Called by hand after the start has already done it. It returns undefined, and the banner
        // check below shows that no second welcome was printed.
        EXPECT_TRUE(hvl::IsUndefined(hvl::Call(hvl_Script___input_initialize, GlobalSelf(), GlobalSelf())));
        const std::string& text = run.Console().Text();
        const std::string banner = "Zedir: Welcome to Zedir";
        // Has to come before the next check: when the banner is missing, find and rfind both
        // return npos and would compare equal.
        EXPECT_NE(text.find(banner), std::string::npos) << i;
        // The first and the last occurrence are at the same place, so the banner appears exactly
        // once.
        EXPECT_EQ(text.find(banner), text.rfind(banner)) << i;
    }
}

// One bad value per rule form: the form's message through the library's
// prefix and suffix, and the check stops at the first bad constant.
TEST(ZedirLibrary, ConfigurationRulesAndTheirMessages)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // The library's own table of constants passes. It is checked first, so that the errors below
    // belong to the small tables and not to the rules in general.
    EXPECT_EQ(ErrorOf([] {
                  Zedir_ValidateConstants(GlobalSelf(), GlobalSelf(), zedir::kConstants,
                                          zedir::kConstantCount);
              }),
              "");
    using zedir::Constant;
    using zedir::Rule;
    // A table of its own for each case, mostly one constant long, and the message expected from it
    // without header and ending.
    struct Case {
        std::vector<Constant> table;
        const char* message;
    };
    // The values sit just on the wrong side of their rule. The number 1 is no bool, and the text
    // "2" is no number. 1.5 and 0 fail the integer rule for different reasons but with one
    // message. 1.01 lies just above the upper bound. The two thresholds are both 0.95: equal is
    // already too high for the minimum, and the error is the minimum's, so the text "unused" does
    // not appear.
    const Case cases[] = {
        {{zedir::Num("INPUT_PC_KEYBOARD", 1, Rule::B)}, "INPUT_PC_KEYBOARD must be either <true> or <false>"},
        {{zedir::Str("INPUT_GYRO_DEFAULT_SENSITIVITY_X", "2", Rule::N)},
         "INPUT_GYRO_DEFAULT_SENSITIVITY_X must be a number"},
        {{zedir::Num("INPUT_MOUSE_MOVE_DEADZONE", -0.5, Rule::N0)},
         "INPUT_MOUSE_MOVE_DEADZONE must be a number that is greater than or equal to 0"},
        {{zedir::Num("INPUT_LONG_DELAY", 0.5, Rule::N1)},
         "INPUT_LONG_DELAY must be a number that is greater than or equal to 1"},
        {{zedir::Num("INPUT_MAX_PLAYERS", 1.5, Rule::I1)},
         "INPUT_MAX_PLAYERS must be an integer that is greater than or equal to 1"},
        {{zedir::Num("INPUT_MAX_PLAYERS", 0, Rule::I1)},
         "INPUT_MAX_PLAYERS must be an integer that is greater than or equal to 1"},
        {{zedir::Num("INPUT_VIBRATION_DEFAULT_STRENGTH", 1.01, Rule::U)},
         "INPUT_VIBRATION_DEFAULT_STRENGTH must be a number between 0.0 and 1.0 (inclusive)"},
        {{zedir::Num("INPUT_SDL2_DATABASE_PATH", 7, Rule::S)},
         "INPUT_SDL2_DATABASE_PATH must be a string or <undefined>"},
        {{zedir::Num("INPUT_AUTO_PROFILE_FOR_TOUCH", 3, Rule::P)},
         "INPUT_AUTO_PROFILE_FOR_TOUCH must be a string (or <undefined> if the profile is to be "
         "unavailable)"},
        {{zedir::Num(
              "INPUT_DEFAULT_AXIS_MIN_THRESHOLD", 0.95, Rule::ThresholdMin, 1,
              "INPUT_DEFAULT_AXIS_MIN_THRESHOLD must be a number greater than or equal to 0, and lesser than "
              "INPUT_DEFAULT_AXIS_MAX_THRESHOLD"),
          zedir::Num("INPUT_DEFAULT_AXIS_MAX_THRESHOLD", 0.95, Rule::ThresholdMaxOne, -1, "unused")},
         "INPUT_DEFAULT_AXIS_MIN_THRESHOLD must be a number greater than or equal to 0, and lesser than "
         "INPUT_DEFAULT_AXIS_MAX_THRESHOLD"},
        {{zedir::Num("INPUT_BINDING_SCAN_TIMEOUT", 999, Rule::Own1000, 0,
                     "INPUT_BINDING_SCAN_TIMEOUT must be a number that is greater than or equal to 1000")},
         "INPUT_BINDING_SCAN_TIMEOUT must be a number that is greater than or equal to 1000"},
        {{zedir::Num("INPUT_CURSOR_START_SPEED", 0, Rule::OwnAbove0, 0,
                     "INPUT_CURSOR_START_SPEED must be a number that is greater than 0")},
         "INPUT_CURSOR_START_SPEED must be a number that is greater than 0"},
        // The first bad constant is the one reported.
        {{zedir::B("INPUT_PC_MOUSE", true), zedir::Num("INPUT_QUICK_BUFFER", 0, Rule::N1),
          zedir::Num("INPUT_PC_GAMEPAD", 0, Rule::B)},
         "INPUT_QUICK_BUFFER must be a number that is greater than or equal to 1"},
    };
    for (const Case& c : cases) {
        // The complete text is compared, with the header line in front and the line break and
        // blank at the end. A change to what the library puts around its messages therefore fails
        // every case.
        EXPECT_EQ(ErrorOf([&] {
                      Zedir_ValidateConstants(GlobalSelf(), GlobalSelf(), c.table.data(),
                                              int32_t(c.table.size()));
                  }),
                  std::string("Zedir 7.0.1:\n") + c.message + "\n ");
    }
    // Undefined passes the string forms; the bounds themselves pass.
    const Constant good[] = {zedir::Str("INPUT_AUTO_PROFILE_FOR_MIXED", nullptr, Rule::P),
                             zedir::Str("INPUT_BLACKLIST_PATH", nullptr, Rule::S),
                             zedir::Num("INPUT_VIBRATION_DEFAULT_STRENGTH", 0, Rule::U),
                             zedir::Num("INPUT_TRIGGER_EFFECT_DEFAULT_STRENGTH", 1, Rule::U),
                             zedir::Num("INPUT_BINDING_SCAN_TIMEOUT", 1000, Rule::Own1000, 0, "x")};
    // The count is written by hand and has to follow the length of the array. 0 and 1 pass the
    // rule for strengths and 1000 passes the timeout's, so these bounds are inclusive.
    EXPECT_EQ(ErrorOf([&] { Zedir_ValidateConstants(GlobalSelf(), GlobalSelf(), good, 5); }), "");
}

} // namespace

// function catch_library_error() { try { __input_error("Invalid source provided (", 3, ")"); return "no"; }
// catch (e) { return e.message; } }
HVL_SCRIPT(catch_library_error)
{
    // The error leaves this block at once, so the return of "no" is reached only if __input_error
    // comes back without raising one. The test would then see "no" in place of the message.
    HVL_TRY
    {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid source provided ("), 3, HVL_STR(")"));
        HVL_RETURN(HVL_STR("no"));
    }
    HVL_CATCH(e)
    {
        // The script sees the error as a struct and reads its message member, as game code would.
        // This is a different way out from ErrorOf, which catches the C++ exception.
        HVL_RETURN(hvl::GetOn(e, HVL_VAR("message")));
    }
    HVL_END_TRY;
    // The script function returns a reference to its result, so it needs a return after the block
    // as well.
    return result;
}

namespace
{

// Takes the same error through a script's own catch and through C++, then the two traces. In all
// of them the arguments are turned into text and joined without a separator.
TEST(ZedirLibrary, ErrorsAndTraces)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const hvl::Value caught = hvl::Call(hvl_Script_catch_library_error, GlobalSelf(), GlobalSelf());
    // The number 3 between the two texts appears as "3", without decimals.
    EXPECT_EQ(Text(caught), "Zedir 7.0.1:\nInvalid source provided (3)\n ");
    // With no arguments the message in the middle is empty and the frame remains: the header, its
    // line break, then the closing line break and blank.
    EXPECT_EQ(ErrorOf([] { hvl::Call(hvl_Script___input_error, GlobalSelf(), GlobalSelf()); }),
              "Zedir 7.0.1:\n\n ");
    // The parts "a", 1 and "b" become "a1b"; blanks between parts have to be in the arguments
    // themselves, as in "loud " below.
    hvl::Call(hvl_Script___input_trace, GlobalSelf(), GlobalSelf(), HVL_STR("a"), 1, HVL_STR("b"));
    EXPECT_TRUE(run.Console().Has("Zedir: a1b\n"));
    // The loud trace also goes to the console, marked with LOUD after the usual prefix. What it
    // shows in a box is checked in the dialog test.
    hvl::Call(hvl_Script___input_trace_loud, GlobalSelf(), GlobalSelf(), HVL_STR("loud "), 2);
    EXPECT_TRUE(run.Console().Has("Zedir: LOUD loud 2\n"));
}

// Every function of this part's scripts is in the compiled-function table
// (the area is linked whole), and no other function of the library is.
TEST(ZedirLibrary, TheCompiledFunctionTableHoldsTheLibrarysFunctions)
{
    // The names are those in the compiled-function table: the scripts, the constructors and their
    // methods, and the events of the controller object. The list works in both directions, so a
    // function added to the library needs a line here and a removed one has to leave. As a set it
    // does not mind the order of the lines.
    const std::set<std::string> expected = {
        "hvl_Script___input_global",
        "hvl_Script___input_initialize",
        "hvl_Script___input_system_tick",
        "hvl_Object_input_controller_object_Create_0",
        "hvl_Object_input_controller_object_Step_1",
        "hvl_Object_input_controller_object_Other_3",
        "hvl_Script___input_controller_watchdog",
        "hvl_Script___input_restart",
        "hvl_Script___input_restart_get",
        "hvl_Script___input_clear_all",
        "hvl_Script___input_get_time",
        "hvl_Script___input_get_previous_time",
        "hvl_Script_input_game_has_focus",
        "hvl_Script_input_window_has_focus",
        "hvl_Script___input_validate_macros",
        "hvl_Script___input_hotswap_tick",
        "hvl_Script___input_hotswap_tick_input",
        "hvl_Script_input_hotswap_params_set",
        "hvl_Script_input_hotswap_params_get",
        "hvl_Script___input_error",
        "hvl_Script___input_exception_handler",
        "hvl_Script___input_trace",
        "hvl_Script___input_trace_loud",
        "hvl_Script___input_class_verb_state",
        "hvl_Script___input_class_verb_state___clear",
        "hvl_Script___input_class_verb_state___tick",
        "hvl_Script___input_class_binding",
        "hvl_Script___input_class_binding___set_empty",
        "hvl_Script___input_class_binding_toString",
        "hvl_Script___input_class_binding___source_type_get",
        "hvl_Script___input_class_binding___gamepad_get",
        "hvl_Script___input_class_binding___gamepad_set",
        "hvl_Script___input_class_binding___threshold_set",
        "hvl_Script___input_class_binding___threshold_get",
        "hvl_Script___input_class_binding___export",
        "hvl_Script___input_class_binding___import",
        "hvl_Script___input_class_binding___set_android_lowercase",
        "hvl_Script___input_class_binding___duplicate",
        "hvl_Script___input_class_binding___set_key",
        "hvl_Script___input_class_binding___set_gamepad_axis",
        "hvl_Script___input_class_binding___set_gamepad_button",
        "hvl_Script___input_class_binding___set_mouse_button",
        "hvl_Script___input_class_binding___set_mouse_wheel_down",
        "hvl_Script___input_class_binding___set_mouse_wheel_up",
        "hvl_Script___input_class_binding___set_virtual_button",
        "hvl_Script___input_class_binding___set_label",
        "hvl_Script___input_class_binding___get_source_type",
        "hvl_Script___input_binding_get_label",
        "hvl_Script___input_axis_is_directional",
        "hvl_Script___input_config_verbs",
        "hvl_Script___input_finalize_default_profiles",
        "hvl_Script___input_config_verb_groups",
        "hvl_Script___input_finalize_verb_groups",
        "hvl_Script___input_key_get_name",
        "hvl_Script___input_key_is_ignored",
        "hvl_Script___input_keyboard_key",
        "hvl_Script___input_mouse_button",
        "hvl_Script___input_class_player",
        "hvl_Script___input_class_player___profile_destroy",
        "hvl_Script___input_class_player___profile_exists",
        "hvl_Script___input_class_player___profile_set",
        "hvl_Script___input_class_player___profile_get",
        "hvl_Script___input_class_player___profile_get_auto",
        "hvl_Script___input_class_player___profile_set_auto",
        "hvl_Script___input_class_player___profile_ensure",
        "hvl_Script___input_class_player___profile_reset_bindings",
        "hvl_Script___input_class_player___sources_clear",
        "hvl_Script___input_class_player___source_add",
        "hvl_Script___input_class_player___source_remove",
        "hvl_Script___input_class_player___source_contains",
        "hvl_Script___input_class_player___source_get_gamepad",
        "hvl_Script___input_class_player___binding_get",
        "hvl_Script___input_class_player___binding_set",
        "hvl_Script___input_class_player___binding_remove",
        "hvl_Script___input_class_player___binding_reset",
        "hvl_Script___input_class_player___sources_validate_binding",
        "hvl_Script___input_class_player___sources_any_rebind_allowed_input",
        "hvl_Script___input_class_player___tick_binding_scan",
        "hvl_Script___input_class_player___binding_scan_success",
        "hvl_Script___input_class_player___binding_scan_failure",
        "hvl_Script___input_class_player___verb_group_ensure",
        "hvl_Script___input_class_player___verb_group_is_active",
        "hvl_Script___input_class_player___verb_ensure",
        "hvl_Script___input_class_player___axis_threshold_set",
        "hvl_Script___input_class_player___axis_threshold_get",
        "hvl_Script___input_class_player___verb_set",
        "hvl_Script___input_class_player___reset",
        "hvl_Script___input_class_player___tick",
        "hvl_Script___input_class_player___tick_basic_verbs",
        "hvl_Script___input_class_player___tick_chord_verbs",
        "hvl_Script___input_class_player___tick_combo_verbs",
        "hvl_Script___input_class_chord_definition",
        "hvl_Script___input_class_chord_state",
        "hvl_Script___input_class_chord_state___evaluate",
        "hvl_Script___input_class_combo_definition",
        "hvl_Script___input_class_combo_definition___remove_ignored",
        "hvl_Script___input_class_combo_definition_charge",
        "hvl_Script___input_class_combo_definition_hold",
        "hvl_Script___input_class_combo_definition_ignore",
        "hvl_Script___input_class_combo_definition_press",
        "hvl_Script___input_class_combo_definition_press_or_release",
        "hvl_Script___input_class_combo_definition_release",
        "hvl_Script___input_class_combo_state",
        "hvl_Script___input_class_combo_state___add_to_allow_hold_dict",
        "hvl_Script___input_class_combo_state___add_to_require_hold_array",
        "hvl_Script___input_class_combo_state___check_valid",
        "hvl_Script___input_class_combo_state___determine_direction",
        "hvl_Script___input_class_combo_state___evaluate",
        "hvl_Script___input_class_combo_state___next_phase",
        "hvl_Script___input_class_combo_state___remove_from_allow_hold_dict",
        "hvl_Script___input_class_combo_state___remove_from_require_hold_array",
        "hvl_Script___input_class_combo_state___reset",
        "hvl_Script___input_class_combo_state___set_direction",
        "hvl_Script___input_class_player___add_chord_state",
        "hvl_Script___input_class_player___add_combo_state",
        "hvl_Script___input_class_player___add_complex_verb",
        "hvl_Script___input_ensure_unique_verb_name",
        "hvl_Script_input_chord_create",
        "hvl_Script_input_combo_create",
        "hvl_Script_input_combo_get_charge",
        "hvl_Script_input_combo_get_direction",
        "hvl_Script_input_combo_get_new_phase",
        "hvl_Script_input_combo_get_phase",
        "hvl_Script_input_combo_get_phase_count",
        "hvl_Script_input_combo_params_get",
        "hvl_Script_input_combo_params_reset",
        "hvl_Script_input_combo_params_set_side_on",
        "hvl_Script_input_combo_params_set_top_down",
        "hvl_Script_input_combo_reset",
        "hvl_Script___input_class_source",
        "hvl_Script___input_class_source_toString",
        "hvl_Script___input_class_source___is_connected",
        "hvl_Script___input_class_source___equal_to",
        "hvl_Script___input_class_source___validate_binding",
        "hvl_Script___input_class_source___scan_for_binding",
        "hvl_Script___input_source_scan_for_binding",
        "hvl_Script___input_player_tick_sources",
        "hvl_Script_input_source_set",
        "hvl_Script___input_class_player___profile_create",
        "hvl_Script___input_class_player___profile_get_array",
        "hvl_Script___input_class_player___profile_export",
        "hvl_Script___input_class_player___profile_import",
        "hvl_Script___input_class_player___profile_import_check",
        "hvl_Script___input_class_player___export",
        "hvl_Script___input_class_player___import",
        "hvl_Script___input_class_player___import_check",
        "hvl_Script_input_player_copy",
        "hvl_Script_input_player_export",
        "hvl_Script_input_player_import",
        "hvl_Script_input_player_verify",
        "hvl_Script_input_profile_auto",
        "hvl_Script_input_profile_copy",
        "hvl_Script_input_profile_create",
        "hvl_Script_input_profile_destroy",
        "hvl_Script_input_profile_exists",
        "hvl_Script_input_profile_export",
        "hvl_Script_input_profile_get",
        "hvl_Script_input_profile_get_array",
        "hvl_Script_input_profile_import",
        "hvl_Script_input_profile_reset_bindings",
        "hvl_Script_input_profile_set",
        "hvl_Script_input_profile_verify",
        "hvl_Script___input_snap_to_json",
        "hvl_Script___input_snap_to_json_parser___parse_struct",
        "hvl_Script___input_snap_to_json_parser___parse_array",
        "hvl_Script___input_snap_to_json_parser___write_value",
        "hvl_Script___input_snap_to_json_parser",
        "hvl_Script_input_system_export",
        "hvl_Script_input_system_import",
        "hvl_Script_input_system_verify",
        "hvl_Script_input_join_is_finished",
        "hvl_Script_input_join_params_get",
        "hvl_Script_input_join_params_set",
        "hvl_Script___input_multiplayer_assignment_tick",
        "hvl_Script_input_player_active_get",
        "hvl_Script_input_player_active_set",
        "hvl_Script_input_player_connected",
        "hvl_Script_input_player_connected_count",
        "hvl_Script_input_player_disconnect",
        "hvl_Script_input_player_ghost_get",
        "hvl_Script_input_player_ghost_set",
        "hvl_Script_input_player_swap",
        "hvl_Script_input_player_using_gamepad",
        "hvl_Script_input_player_using_keyboard",
        "hvl_Script_input_player_using_mouse",
        "hvl_Script_input_player_using_touch",
        "hvl_Script_input_players_get_status",
        "hvl_Script_input_players_using_source",
        "hvl_Script_input_source_add",
        "hvl_Script_input_source_clear",
        "hvl_Script_input_source_detect_input",
        "hvl_Script_input_source_detect_new",
        "hvl_Script_input_source_get_array",
        "hvl_Script_input_source_share",
        "hvl_Script_input_source_using",
        "hvl_Script_input_source_is_available",
        "hvl_Script_input_source_mode_set",
        "hvl_Script_input_source_mode_get",
        "hvl_Script___input_source_relinquish",
        "hvl_Script___input_virtual_player_set",
        "hvl_Script_input_player_reset",
        "hvl_Script_input_system_reset",
        "hvl_Script_input_check",
        "hvl_Script_input_check_pressed",
        "hvl_Script_input_check_released",
        "hvl_Script_input_check_double",
        "hvl_Script_input_check_double_pressed",
        "hvl_Script_input_check_double_released",
        "hvl_Script_input_check_long",
        "hvl_Script_input_check_long_pressed",
        "hvl_Script_input_check_long_released",
        "hvl_Script_input_check_quick_pressed",
        "hvl_Script_input_verb_consume",
        "hvl_Script_input_binding_empty",
        "hvl_Script_input_binding_key",
        "hvl_Script_input_binding_mouse_button",
        "hvl_Script_input_binding_gamepad_button",
        "hvl_Script_input_binding_gamepad_axis",
        "hvl_Script_input_binding_virtual_button",
        "hvl_Script_input_value_is_binding",
        "hvl_Script_input_binding_get_name",
        "hvl_Script_input_binding_mouse_wheel_up",
        "hvl_Script_input_binding_mouse_wheel_down",
        "hvl_Script_input_binding_get_source_type",
        "hvl_Script_input_binding_gamepad_get",
        "hvl_Script_input_binding_gamepad_set",
        "hvl_Script_input_binding_threshold_get",
        "hvl_Script_input_binding_threshold_set",
        "hvl_Script_input_binding_get",
        "hvl_Script_input_binding_set",
        "hvl_Script_input_binding_remove",
        "hvl_Script_input_binding_swap",
        "hvl_Script_input_binding_set_safe",
        "hvl_Script_input_binding_test_collisions",
        "hvl_Script_input_binding_get_verbs",
        "hvl_Script_input_binding_is_valid",
        "hvl_Script_input_binding_scan_start",
        "hvl_Script_input_binding_scan_abort",
        "hvl_Script_input_binding_scan_in_progress",
        "hvl_Script_input_binding_scan_time_remaining",
        "hvl_Script_input_binding_scan_params_set",
        "hvl_Script_input_binding_scan_params_get",
        "hvl_Script_input_binding_scan_params_clear",
        "hvl_Script_input_ignore_key_add",
        "hvl_Script_input_mouse_check",
        "hvl_Script___input_csv_to_array",
        "hvl_Script___input_string_contains",
        "hvl_Script___input_wrap_underflow",
        "hvl_Script___input_gamepad_guid_parse",
        "hvl_Script___input_class_gamepad_mapping",
        "hvl_Script___input_class_gamepad_mapping___tick",
        "hvl_Script___input_gamepad_set_mapping",
        "hvl_Script___input_load_sdl2_from_string",
        "hvl_Script___input_load_sdl2_from_string_internal",
        "hvl_Script___input_load_sdl2_from_file",
        "hvl_Script___input_define_gamepad_types",
        "hvl_Script___input_load_type_csv",
        "hvl_Script___input_load_blacklist_csv",
        "hvl_Script___input_steam_type_set",
        "hvl_Script___input_gamepad_type_swap_ab",
        "hvl_Script___input_gamepad_find_in_sdl2_database",
        "hvl_Script___input_gamepad_set_vid_pid",
        "hvl_Script___input_gamepad_set_description",
        "hvl_Script___input_gamepad_set_type",
        "hvl_Script___input_gamepad_set_blacklist",
        "hvl_Script___input_class_gamepad",
        "hvl_Script___input_class_gamepad___color_set",
        "hvl_Script___input_class_gamepad___discover",
        "hvl_Script___input_class_gamepad___get_any_pressed",
        "hvl_Script___input_class_gamepad___get_delta",
        "hvl_Script___input_class_gamepad___get_held",
        "hvl_Script___input_class_gamepad___get_pressed",
        "hvl_Script___input_class_gamepad___get_released",
        "hvl_Script___input_class_gamepad___get_value",
        "hvl_Script___input_class_gamepad___is_axis",
        "hvl_Script___input_class_gamepad___led_set",
        "hvl_Script___input_class_gamepad___set_custom_mapping",
        "hvl_Script___input_class_gamepad___set_dpad_and_thumbstick_mapping",
        "hvl_Script___input_class_gamepad___set_dpad_hat_mapping",
        "hvl_Script___input_class_gamepad___set_face_button_mapping",
        "hvl_Script___input_class_gamepad___set_mapping",
        "hvl_Script___input_class_gamepad___set_thumbstick_axis_mapping",
        "hvl_Script___input_class_gamepad___swap_ab",
        "hvl_Script___input_class_gamepad___tick",
        "hvl_Script___input_class_gamepad___vibration_initialize",
        "hvl_Script___input_class_gamepad___vibration_set",
        "hvl_Script___input_class_gamepad___virtual_set",
        "hvl_Script___input_gamepad_value_internal",
        "hvl_Script___input_hotswap_axis_delta",
        "hvl_Script___input_steam_handles_changed",
        "hvl_Script_input_gamepad_check",
        "hvl_Script_input_gamepad_check_pressed",
        "hvl_Script_input_gamepad_check_released",
        "hvl_Script_input_gamepad_constant_get_name",
        "hvl_Script_input_gamepad_delta",
        "hvl_Script_input_gamepad_get_description",
        "hvl_Script_input_gamepad_get_map",
        "hvl_Script_input_gamepad_get_type",
        "hvl_Script_input_gamepad_is_any_connected",
        "hvl_Script_input_gamepad_is_axis",
        "hvl_Script_input_gamepad_is_connected",
        "hvl_Script_input_gamepad_map_contains",
        "hvl_Script_input_gamepad_value",
        "hvl_Script_input_gamepads_get_status",
        "hvl_Script_input_axis_threshold_get",
        "hvl_Script_input_axis_threshold_set",
        "hvl_Script_input_color_get",
        "hvl_Script_input_color_set",
        "hvl_Script_input_color_reset",
        "hvl_Script_input_led_pattern_get",
        "hvl_Script___input_gamepad_reset_color",
        "hvl_Script___input_class_player___color_set",
        "hvl_Script___input_class_player___motion_data_get",
        "hvl_Script___input_class_gamepad_motion",
        "hvl_Script___input_class_gamepad_motion___tick",
        "hvl_Script___input_class_gamepad_motion___clear",
        "hvl_Script___input_class_gamepad_motion___get_data",
        "hvl_Script_input_motion_data_get",
        "hvl_Script___input_class_trigger_effect_off",
        "hvl_Script___input_class_trigger_effect_off___steam_get_state",
        "hvl_Script___input_class_trigger_effect_feedback",
        "hvl_Script___input_class_trigger_effect_feedback___steam_get_state",
        "hvl_Script___input_class_trigger_effect_weapon",
        "hvl_Script___input_class_trigger_effect_weapon___steam_get_state",
        "hvl_Script___input_class_trigger_effect_vibration",
        "hvl_Script___input_class_trigger_effect_vibration___steam_get_state",
        "hvl_Script_input_player_get_gamepad",
        "hvl_Script_input_player_get_gamepad_type",
        "hvl_Script_input_player_gamepad_type_override_get",
        "hvl_Script_input_player_gamepad_type_override_set",
        "hvl_Script___input_class_player___tick_vibration",
        "hvl_Script___input_class_player___vibration_add_event",
        "hvl_Script___input_class_vibration_adsr",
        "hvl_Script___input_class_vibration_adsr___tick",
        "hvl_Script___input_class_vibration_constant",
        "hvl_Script___input_class_vibration_constant___tick",
        "hvl_Script___input_class_vibration_pulse",
        "hvl_Script___input_class_vibration_pulse___tick",
        "hvl_Script_input_vibrate_adsr",
        "hvl_Script_input_vibrate_constant",
        "hvl_Script_input_vibrate_get_pause",
        "hvl_Script_input_vibrate_get_strength",
        "hvl_Script_input_vibrate_pulse",
        "hvl_Script_input_vibrate_set_pause",
        "hvl_Script_input_vibrate_set_strength",
        "hvl_Script_input_vibrate_stop",
        "hvl_Script___input_class_vibration_curve",
        "hvl_Script___input_class_vibration_curve___tick",
        "hvl_Script_input_vibrate_curve",
        "hvl_Script___input_class_gamepad___trigger_effect_apply",
        "hvl_Script___input_class_player___trigger_effect_set",
        "hvl_Script___input_class_player___trigger_effect_pause",
        "hvl_Script___input_steam_apply_trigger_effect",
        "hvl_Script___input_player_apply_trigger_effects",
        "hvl_Script___input_gamepad_stop_trigger_effects",
        "hvl_Script_input_trigger_effect_off",
        "hvl_Script_input_trigger_effect_feedback",
        "hvl_Script_input_trigger_effect_weapon",
        "hvl_Script_input_trigger_effect_vibration",
        "hvl_Script_input_trigger_effect_get_pause",
        "hvl_Script_input_trigger_effect_set_pause",
        "hvl_Script_input_trigger_effect_get_strength",
        "hvl_Script_input_trigger_effect_set_strength",
        "hvl_Script_input_trigger_effect_get_state",
        "hvl_Script___input_class_player___get_invalid_gamepad_bindings",
        "hvl_Script_input_player_get_invalid_gamepad_bindings",
        "hvl_Script_input_keyboard_check",
        "hvl_Script_input_keyboard_check_pressed",
        "hvl_Script_input_keyboard_check_released",
        "hvl_Script_input_keyboard_virtual_show",
        "hvl_Script_input_keyboard_virtual_hide",
        "hvl_Script_input_cursor_gyro_enabled_get",
        "hvl_Script_input_cursor_gyro_enabled_set",
        "hvl_Script_input_cursor_gyro_params_get",
        "hvl_Script_input_cursor_gyro_params_set",
        "hvl_Script___input_transform_coordinate",
        "hvl_Script_input_cursor_coord_space_get",
        "hvl_Script_input_cursor_coord_space_set",
        "hvl_Script_input_cursor_dx",
        "hvl_Script_input_cursor_dy",
        "hvl_Script_input_cursor_elastic_get",
        "hvl_Script_input_cursor_elastic_remove",
        "hvl_Script_input_cursor_elastic_set",
        "hvl_Script_input_cursor_inverted_get",
        "hvl_Script_input_cursor_inverted_set",
        "hvl_Script_input_cursor_limit_aabb",
        "hvl_Script_input_cursor_limit_boundary",
        "hvl_Script_input_cursor_limit_circle",
        "hvl_Script_input_cursor_limit_get",
        "hvl_Script_input_cursor_limit_remove",
        "hvl_Script_input_cursor_mouse_enabled_get",
        "hvl_Script_input_cursor_mouse_enabled_set",
        "hvl_Script_input_cursor_set",
        "hvl_Script_input_cursor_speed_get",
        "hvl_Script_input_cursor_speed_set",
        "hvl_Script_input_cursor_translate",
        "hvl_Script_input_cursor_x",
        "hvl_Script_input_cursor_y",
        "hvl_Script___input_class_cursor",
        "hvl_Script___input_class_cursor___limit",
        "hvl_Script___input_class_cursor___set",
        "hvl_Script___input_class_cursor___tick",
        "hvl_Script___input_class_cursor___translate",
        "hvl_Script___input_class_player___gyro_enabled_set",
        "hvl_Script___input_class_player___mouse_enabled_set",
        "hvl_Script_input_xy",
        "hvl_Script___input_window_changed",
        "hvl_Script_input_mouse_capture_get",
        "hvl_Script_input_mouse_capture_set",
        "hvl_Script_input_mouse_check_pressed",
        "hvl_Script_input_mouse_check_released",
        "hvl_Script_input_mouse_coord_space_get",
        "hvl_Script_input_mouse_coord_space_set",
        "hvl_Script_input_mouse_dx",
        "hvl_Script_input_mouse_dy",
        "hvl_Script_input_mouse_in_bounds",
        "hvl_Script_input_mouse_moved",
        "hvl_Script_input_mouse_wheel_down",
        "hvl_Script_input_mouse_wheel_up",
        "hvl_Script_input_mouse_x",
        "hvl_Script_input_mouse_y",
        "hvl_Script___input_class_player___verb_set_from_virtual",
        "hvl_Script___input_class_virtual",
        "hvl_Script_input_virtual_create",
        "hvl_Script_input_virtual_debug_draw",
        "hvl_Script_input_virtual_destroy_all",
        "hvl_Script___input_class_virtual_destroy",
        "hvl_Script___input_class_virtual_debug_draw",
        "hvl_Script___input_class_virtual_rectangle",
        "hvl_Script___input_class_virtual_circle",
        "hvl_Script___input_class_virtual_get_position",
        "hvl_Script___input_class_virtual_button",
        "hvl_Script___input_class_virtual_hpad",
        "hvl_Script___input_class_virtual_vpad",
        "hvl_Script___input_class_virtual_dpad",
        "hvl_Script___input_class_virtual_thumbstick",
        "hvl_Script___input_class_virtual_touchpad",
        "hvl_Script___input_class_virtual_get_type",
        "hvl_Script___input_class_virtual_get_verbs",
        "hvl_Script___input_class_virtual_threshold",
        "hvl_Script___input_class_virtual_get_threshold",
        "hvl_Script___input_class_virtual_active",
        "hvl_Script___input_class_virtual_get_active",
        "hvl_Script___input_class_virtual_priority",
        "hvl_Script___input_class_virtual_get_priority",
        "hvl_Script___input_class_virtual_follow",
        "hvl_Script___input_class_virtual_get_follow",
        "hvl_Script___input_class_virtual_release_behavior",
        "hvl_Script___input_class_virtual_get_release_behavior",
        "hvl_Script___input_class_virtual_first_touch_only",
        "hvl_Script___input_class_virtual_get_first_touch_only",
        "hvl_Script___input_class_virtual_reference_point",
        "hvl_Script___input_class_virtual_get_reference_point",
        "hvl_Script___input_class_virtual_momentary",
        "hvl_Script___input_class_virtual_get_momentary",
        "hvl_Script___input_class_virtual_pressed",
        "hvl_Script___input_class_virtual_check",
        "hvl_Script___input_class_virtual_released",
        "hvl_Script___input_class_virtual_get_x",
        "hvl_Script___input_class_virtual_get_y",
        "hvl_Script___input_class_virtual_get_touch_x",
        "hvl_Script___input_class_virtual_get_touch_y",
        "hvl_Script___input_class_virtual_get_touch_dx",
        "hvl_Script___input_class_virtual_get_touch_dy",
        "hvl_Script___input_class_virtual_get_touch_start_x",
        "hvl_Script___input_class_virtual_get_touch_start_y",
        "hvl_Script___input_class_virtual_record_history",
        "hvl_Script___input_class_virtual_get_history",
        "hvl_Script___input_class_virtual_get_history_direction",
        "hvl_Script___input_class_virtual_get_history_distance",
        "hvl_Script___input_class_virtual_get_history_speed",
        "hvl_Script___input_class_virtual___set_as_background",
        "hvl_Script___input_class_virtual___clear_state",
        "hvl_Script___input_class_virtual___capture_touchpoint",
        "hvl_Script___input_class_virtual___tick",
        "hvl_Script___input_class_virtual___history_push",
        "hvl_Script_input_value",
        "hvl_Script_input_max_value",
        "hvl_Script_input_is_analogue",
        "hvl_Script_input_held_time",
        "hvl_Script_input_held_time_released",
        "hvl_Script_input_clear_momentary",
        "hvl_Script_input_is_virtual",
        "hvl_Script_input_x",
        "hvl_Script_input_y",
        "hvl_Script_input_direction",
        "hvl_Script_input_distance",
        "hvl_Script_input_radial_sector",
        "hvl_Script_input_check_quick_pressed_2d",
        "hvl_Script_input_check_repeat",
        "hvl_Script_input_check_opposing",
        "hvl_Script_input_check_opposing_pressed",
        "hvl_Script_input_check_opposing_repeat",
        "hvl_Script_input_check_press_most_recent",
        "hvl_Script_input_verb_get_group",
        "hvl_Script_input_verb_groups_get",
        "hvl_Script_input_verb_group_get_verbs",
        "hvl_Script_input_verb_group_active",
        "hvl_Script_input_verb_group_is_active",
        "hvl_Script_input_verb_set",
        "hvl_Script___input_class_player___verb_group_active",
        "hvl_Script_input_accessibility_global_toggle_get",
        "hvl_Script_input_accessibility_global_toggle_set",
        "hvl_Script_input_accessibility_global_cooldown_get",
        "hvl_Script_input_accessibility_global_cooldown_set",
        "hvl_Script_input_accessibility_verb_toggle_get",
        "hvl_Script_input_accessibility_verb_toggle_set",
        "hvl_Script_input_accessibility_verb_cooldown_get",
        "hvl_Script_input_accessibility_verb_cooldown_set",
        "hvl_Script_input_ignore_key_remove",
        "hvl_Script___input_key_name_set",
        "hvl_Script___input_class_icon_category",
        "hvl_Script___input_class_icon_category_add",
        "hvl_Script_input_binding_get_icon",
        "hvl_Script_input_debug_all_input",
        "hvl_Script_input_debug_player_input",
        "hvl_Script_input_icon_empty",
        "hvl_Script_input_icon_not_a_binding",
        "hvl_Script_input_icon_touch",
        "hvl_Script_input_icons",
        "hvl_Script_input_icons_gamepad",
        "hvl_Script_input_icons_keyboard_and_mouse",
        "hvl_Script_input_verb_get_icon",
        "hvl_Script___input_gamepad_tester_build_gui",
        "hvl_Script___input_gamepad_tester_build_gui_anon1",
        "hvl_Script___input_gamepad_tester_destroy_gui",
        "hvl_Script___input_gamepad_tester_init",
        "hvl_Script___input_gamepad_tester_tick",
        "hvl_Script_input_gamepad_tester_get",
        "hvl_Script_input_gamepad_tester_set",
    };
    // Collected first and compared afterwards, so that missing and surplus names can be reported
    // separately.
    std::set<std::string> found;
    // The descriptor covers the whole program and not just this library, which is why the names
    // are filtered by prefix below.
    const CompiledCodeDescriptor* d = hvl::Descriptor();
    for (int32_t i = 0; i < d->functionCount; ++i) {
        const std::string name = d->functions[i].name;
        // A name counts as the library's if it begins with one of these.
        // hvl_Script_catch_library_error, the script defined above for the error test, matches
        // none of them and so does not need a place in the list.
        for (const char* prefix :
             {"hvl_Script___input_", "hvl_Script_input_", "hvl_Object_input_controller_object"})
            if (name.rfind(prefix, 0) == 0) found.insert(name);
    }
    // Finds functions that are listed but absent from the table, for instance because their source
    // was not linked in.
    for (const std::string& name : expected)
        EXPECT_TRUE(found.count(name)) << name;
    // The opposite direction finds functions in the table that nobody has listed. The message says
    // so, as the name alone would look like the failure of the loop above.
    for (const std::string& name : found)
        EXPECT_TRUE(expected.count(name)) << name << " is not in the list";
}

// An axis reading through its thresholds; equal ones never divide, reversed
// ones read inverted (a stick at rest fully pressed).
TEST(ZedirLibrary, AxisReadingsThroughTheirThresholds)
{
    struct Row {
        // In the order the function takes its arguments, with the expected reading last.
        double axis, minimum, maximum, processed;
    };
    // The results with unequal thresholds agree with (axis - minimum) / (maximum - minimum), held
    // between 0 and 1. For 0.5 between 0.25 and 0.75 that is 0.25 / 0.5 = 0.5. An axis of -0.7
    // gives 0, so a negative reading is not mirrored. With both thresholds at 0.5, 0.6 gives 1,
    // while 0.5 itself still gives 0. Reversed from 0.8 to 0.2, an axis of 0 gives -0.8 / -0.6,
    // about 1.33, which is cut to 1.
    const Row rows[] = {{0.5, 0.25, 0.75, 0.5}, {0.1, 0.25, 0.75, 0}, {0.9, 0.25, 0.75, 1},
                        {-0.7, 0.3, 0.95, 0},   {0.6, 0.5, 0.5, 1},   {0.5, 0.5, 0.5, 0},
                        {0.4, 0.5, 0.5, 0},     {0.5, 0.75, 0.25, 0.5}, {0.9, 0.8, 0.2, 0}, {0, 0.8, 0.2, 1}};
    // EXPECT_DOUBLE_EQ allows for the last bits of rounding, which the subtraction and division
    // may leave.
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(Zedir_AxisProcessed(r.axis, r.minimum, r.maximum), r.processed)
            << r.axis << " " << r.minimum << " " << r.maximum;
}

// The dialogs the library opens, in the order opened ("message: <text>",
// "question: <text>", "clipboard: <text>"), with the question's answer.
std::vector<std::string> g_dialogs;
bool g_answer = false;
// Stands in for the message box: it notes the text and returns at once, leaving the result as it
// was. The word in front tells the kinds of dialog apart in the one shared list.
void RecordMessage(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_dialogs.push_back(std::string("message: ") + RValue_GetText(&args[0]));
}
void RecordQuestion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    g_dialogs.push_back(std::string("question: ") + RValue_GetText(&args[0]));
    // The answer goes back through the result argument, which is how the handler learns whether it
    // should copy the error.
    result = hvl::Bool(g_answer);
}
// Takes the place of the clipboard function, so the test sees what would be copied and leaves the
// clipboard of the machine alone.
void RecordClipboard(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    g_dialogs.push_back(std::string("clipboard: ") + RValue_GetText(&args[0]));
}

// The loud trace's box shows the joined parts alone; the handler shows the
// long message, asks, and copies the error's text form only on yes.
TEST(ZedirLibrary, TheLoudTraceAndTheHandlersDialogs)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Declared after run and so destroyed before it, while the game the replacements were made for
    // still exists.
    zedirtest::BuiltinStandIns standIns;
    standIns.Replace("show_message", RecordMessage);
    standIns.Replace("show_question", RecordQuestion);
    standIns.Replace("clipboard_set_text", RecordClipboard);
    // Cleared after the start, as the list is global and might hold entries from before.
    g_dialogs.clear();
    // Two texts and two numbers are joined to "pad 2 of 4". The console line has the prefix and
    // LOUD in front, while the box shows the joined text without them.
    hvl::Call(hvl_Script___input_trace_loud, GlobalSelf(), GlobalSelf(), HVL_STR("pad "), 2, HVL_STR(" of "), 4);
    EXPECT_TRUE(run.Console().Has("Zedir: LOUD pad 2 of 4\n"));
    EXPECT_EQ(g_dialogs, std::vector<std::string>{"message: pad 2 of 4"});
    // A struct made by hand with the two members this test uses, so no real error has to be
    // raised. The two texts differ, which shows that the box takes the long one.
    const hvl::Value error =
        hvl::NewStruct(HVL_VAR("message"), HVL_STR("boom"), HVL_VAR("longMessage"), HVL_STR("the long boom"));
    // The expected text form comes from the runtime's own string function, so the test does not
    // depend on how a struct is written out.
    const std::string shown = Text(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", error));
    const char* question = "question: Would you like to copy this error to your clipboard?";
    // The same error is handled twice. On no there are two dialogs, the message and the question;
    // on yes the clipboard entry follows as a third.
    for (const bool yes : {false, true}) {
        // Emptied for each answer, because the comparison below takes the whole list, including
        // its order and length.
        g_dialogs.clear();
        g_answer = yes;
        hvl::Call(hvl_Script___input_exception_handler, GlobalSelf(), GlobalSelf(), error);
        std::vector<std::string> expected = {"message: the long boom", question};
        // The copied text is the whole error as a string, not just the long message shown in the
        // box.
        if (yes) expected.push_back("clipboard: " + shown);
        EXPECT_EQ(g_dialogs, expected) << yes;
        // The trace to the console does not depend on the answer, so it is expected in both
        // passes.
        EXPECT_TRUE(run.Console().Has("Zedir: " + shown + "\n"));
    }
}

// The exception handler traces the error and shows its long message; headless
// the message box and the question never wait.
TEST(ZedirLibrary, TheExceptionHandlerTracesAndShowsTheError)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const hvl::Value error =
        hvl::NewStruct(HVL_VAR("message"), HVL_STR("boom"), HVL_VAR("longMessage"), HVL_STR("the long boom"));
    // That this call comes back at all is part of the test, since a dialog waiting for input would
    // hold the run here.
    hvl::Call(hvl_Script___input_exception_handler, GlobalSelf(), GlobalSelf(), error);
    EXPECT_TRUE(run.Console().Has("Zedir: ")); // the error's text form
    // Without a window the text of the box is found on the console, and it is matched together
    // with the end of its line.
    EXPECT_TRUE(run.Console().Has("the long boom\n"));
    // The question is printed in the same way, so the handler got past the message box and went on
    // to ask.
    EXPECT_TRUE(run.Console().Has("Would you like to copy this error to your clipboard?\n"));
}

} // namespace

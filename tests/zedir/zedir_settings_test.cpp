// Saving the input configuration: the JSON snapshot writer's text, records
// exported and imported back in each form, damaged records refused whole
// (the configuration unchanged and every verify answering false), and the
// profile and player settings functions.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace zedir_settings
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;
using zedirtest::Raised;

// Shorthand for a member name fixed at compile time. GetOn, SetOn, NewStruct and CallMember take
// their names through it, while a name held as text, such as a verb or an axis number, goes
// through Get, Set and Remove below.
#define V(name) HVL_VAR(name)

// Runs a library script with the global self as both self and other. hvl::Call wants its arguments
// written out one by one, so the count in the list picks the branch. The default branch reads
// v[4], so a list may hold at most five values.
hvl::Value Call(ScriptFunction fn, std::initializer_list<hvl::Value> args = {})
{
    std::vector<hvl::Value> v(args);
    CInstance* g = GlobalSelf();
    switch (v.size()) {
    case 0: return hvl::Call(fn, g, g);
    case 1: return hvl::Call(fn, g, g, v[0]);
    case 2: return hvl::Call(fn, g, g, v[0], v[1]);
    case 3: return hvl::Call(fn, g, g, v[0], v[1], v[2]);
    case 4: return hvl::Call(fn, g, g, v[0], v[1], v[2], v[3]);
    default: return hvl::Call(fn, g, g, v[0], v[1], v[2], v[3], v[4]);
    }
}
// Gives a string's own text, and for other kinds a description in angle brackets. A non-string
// therefore never throws here: it shows up readable in a failed comparison, and an array of two
// empty structs can be compared as "<[{} {}]>".
std::string Text(const hvl::Value& v)
{
    return hvl::KindOf(v) == RV_STRING ? RValue_GetText(v.Ptr()) : "<" + zedirtest::Describe(v) + ">";
}
hvl::Value S(const char* text)
{
    return hvl::String(text);
}
// For builtins of one argument. Those that need more are called through CallBuiltinNamed directly.
hvl::Value Builtin(const char* name, const hvl::Value& a)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), name, a);
}
// The whole configuration as its pretty text (sorted, so comparable).
std::string Snapshot()
{
    // The first flag asks for text instead of a struct, the second for the indented form. The
    // tests take this text before and after an operation, so whatever the export does not write is
    // not covered by the comparison.
    return Text(Call(hvl_Script_input_system_export, {true, true}));
}
// Calls the writer directly on a value, without an export around it, so the tests can feed it
// kinds and shapes that a configuration does not contain.
std::string Json(const hvl::Value& value, bool pretty, bool sorted)
{
    return Text(Call(hvl_Script___input_snap_to_json, {value, pretty, sorted}));
}
// Compact JSON text with its keys sorted: two exports of the same settings
// compare equal whatever order their structs' member tables give the keys (a
// struct built on a recycled record keeps its member table's size).
std::string SortedKeys(const std::string& text)
{
    // Parses the text into structs and writes them again with the sort flag on. Both sides of a
    // comparison must go through this, since number and spacing style also become the writer's
    // own.
    return Json(Builtin("json_parse", S(text.c_str())), false, true);
}

// Returns void because the ASSERT macros of GoogleTest can be used only in functions that do. The
// frames run after the start has succeeded, so that the library has been ticked before a test
// reads or changes its settings.
void Start(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    run.Frames(3);
}

TEST(ZedirSettings, TheSnapshotWriterWritesValidJsonAndRefusesWhatHasNone)
{
    GameRun run;
    Start(run);
    // The members are set in the order b, a, c, so the expected a, b, c can come only from the
    // sort flag. The undefined member is kept and written as null.
    hvl::Value nested = hvl::NewStruct();
    hvl::SetOn(nested, V("b"), 1);
    hvl::SetOn(nested, V("a"), hvl::NewArray(true, S("x\"y")));
    hvl::SetOn(nested, V("c"), hvl::Undefined());
    // The indented form uses four spaces a level, puts a space on both sides of the colon and
    // gives each array element its own line. The compact form below has no spaces at all.
    EXPECT_EQ(Json(nested, true, true), "{\n    \"a\" : [\n        true,\n        \"x\\\"y\"\n    ],\n    \"b\" : 1,\n"
                                        "    \"c\" : null\n}");
    EXPECT_EQ(Json(nested, false, true), "{\"a\":[true,\"x\\\"y\"],\"b\":1,\"c\":null}");
    // A method has no JSON form. What becomes of it depends on its holder: a struct drops the
    // member, while an array writes null so that the later elements keep their places.
    const hvl::Value method = hvl::GetOn(Member("__default_player"), V("__reset"));
    // Numbers are written with at most ten decimals and no trailing zeros: 2.0 / 3 gives
    // 0.6666666667, and 0.00000000001 rounds to 0 while its negative keeps the sign as -0. A whole
    // number as large as 1e21 is written in full, without an exponent. An empty struct is "{}"
    // even when indented, but one whose members were all dropped gives "{\n\n}".
    struct Case {
        hvl::Value value;
        bool pretty;
        const char* text;
    } cases[] = {
        {hvl::NewStruct(), true, "{}"},
        {hvl::NewArray(), false, "[]"},
        {hvl::NewStruct(V("m"), method), false, "{}"},
        {hvl::NewStruct(V("m"), method), true, "{\n\n}"},
        {hvl::NewArray(method), false, "[null]"},
        {hvl::NewArray(0.25, -2.25, 1.0 / 3, 2.0 / 3, 0.00000000001, -0.00000000001, 1e21, 100, 0.5), false,
         "[0.25,-2.25,0.3333333333,0.6666666667,0,-0,1000000000000000000000,100,0.5]"},
        {hvl::NewArray(Builtin("int64", 5), true, false, hvl::Undefined()), false, "[5,true,false,null]"},
        {hvl::NewArray(S("a\nb\tc\\d\"e")), false, "[\"a\\nb\\tc\\\\d\\\"e\"]"},
        // Every other control byte as \u00XX; a slash as it is.
        {hvl::NewArray(S("\b/\x1f")), false, "[\"\\u0008/\\u001f\"]"},
        {hvl::NewStruct(V("b"), 1, V("B"), 2, V("_x"), 3), false, "{\"B\":2,\"_x\":3,\"b\":1}"},
        {hvl::NewStruct(V("k"), hvl::NewStruct(V("j"), 1)), true, "{\n    \"k\" : {\n        \"j\" : 1\n    }\n}"},
    };
    // Each case is written with sorting on. The order is by byte value, not by alphabet: "B" (66)
    // comes before "_x" (95), and that before "b" (98).
    for (const Case& c : cases) EXPECT_EQ(Json(c.value, c.pretty, true), c.text);
    // Keys are escaped like strings.
    hvl::Value quoted = hvl::NewStruct();
    // A key with a quote in it is no identifier, so it is set by text through the builtin and not
    // through V.
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", quoted, S("a\"b"), 1);
    EXPECT_EQ(Json(quoted, false, false), "{\"a\\\"b\":1}");
    // Refused: a number that is not finite, a pointer, a value that holds itself, nesting past the bound.
    hvl::Value loop = hvl::NewStruct();
    // The struct holds an array that holds the struct again, so the writer has to notice the cycle
    // through a container of the other kind and not just a struct directly inside itself.
    hvl::SetOn(loop, V("me"), hvl::NewArray(loop));
    hvl::Value deep = hvl::NewArray();
    // Each pass wraps the array once more. Starting from one empty array, 70 passes give 71
    // levels, which is past the bound of 64 without any value holding itself.
    for (int i = 0; i < 70; ++i) deep = hvl::NewArray(deep);
    // The message is a part of the expected error and is searched for, so text around it may
    // differ. The plain number 5 is refused for its kind, as the outermost value has to be a
    // struct or an array.
    struct Refused {
        hvl::Value value;
        const char* message;
    } refused[] = {
        {hvl::NewArray(std::numeric_limits<double>::infinity()), "Cannot write the number"},
        {hvl::NewArray(Builtin("ptr", 0)), "Cannot write a value of kind ptr"},
        {loop, "Cannot write JSON of a value that holds itself"},
        {deep, "JSON nesting deeper than 64 levels"},
        {hvl::Value(5), "__value not struct or array. Returning empty string"},
    };
    CInstance* g = GlobalSelf();
    for (const Refused& r : refused) {
        // The writer's buffer goes on every exit: the id it took is free again.
        const hvl::Value probe = hvl::CallBuiltinNamed(g, g, "buffer_create", 1, hvl::buffer_grow, 1);
        hvl::CallBuiltinNamed(g, g, "buffer_delete", probe);
        // Raised gives the text of the error the call threw. A call that throws nothing, or throws
        // another error, fails the search for the message.
        EXPECT_NE(Raised([&] { Json(r.value, true, true); }).find(r.message), std::string::npos) << r.message;
        // Looks at the probed id and the one after it, so a buffer left behind by the writer under
        // either number is found.
        for (const double id : {hvl::Num(probe), hvl::Num(probe) + 1})
            EXPECT_FALSE(hvl::Truthy(hvl::CallBuiltinNamed(g, g, "buffer_exists", id))) << r.message;
    }
    // Cuts the cycle made above, so the struct no longer reaches itself through the array once its
    // case is done.
    hvl::SetOn(loop, V("me"), hvl::Undefined());
}


// The live player inside the library, not an exported record of it. The game is set up for one
// player, so 0 is the one valid index, and a call with index 1 is expected to raise.
hvl::Value Player0()
{
    return hvl::Index(Member("__players"), 0);
}
// Reads a member whose name is given as text. Records and profiles are keyed by such names, for
// instance "up" or the number of an axis written in decimal.
hvl::Value Get(const hvl::Value& s, const char* key)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", s, S(key));
}
// The const covers the handle, not the struct behind it: the member is set on the struct itself,
// and whoever else holds that struct sees the change.
void Set(const hvl::Value& s, const char* key, const hvl::Value& value)
{
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", s, S(key), value);
}
// Takes the key away altogether. For the import that differs from a wrong value: some settings
// take their default when the key is missing but are refused when the value is of a wrong kind.
void Remove(const hvl::Value& s, const char* key)
{
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_remove", s, S(key));
}
// Player 0's record and its keyboard profile inside a system record.
hvl::Value P0(const hvl::Value& record)
{
    return hvl::Index(Get(record, "__players"), 0);
}
// Returns the nested struct itself and not a copy, so Set(Keyboard(r), ...) changes the record r
// in place. It expects a record that has the current keys with the leading underscores.
hvl::Value Keyboard(const hvl::Value& record)
{
    return Get(Get(P0(record), "__profiles"), "keyboard_and_mouse");
}

// A configuration with something changed in every part of the record.
void ChangeEverything()
{
    CInstance* g = GlobalSelf();
    // The profile has to exist before a binding is set in it. Being made by the game, it is also
    // something a reset removes and an import has to make again.
    Call(hvl_Script_input_profile_create, {S("custom")});
    hvl::CallMember(g, g, Player0(), V("__binding_set"), S("custom"), S("up"), 0,
                    hvl::Call(hvl_Script_input_binding_key, g, g, S("I")));
    // Fills alternate 1 of a verb in a default profile, where the call above filled alternate 0 of
    // the new one, so both places of a verb's pair are covered.
    hvl::CallMember(g, g, Player0(), V("__binding_set"), S("keyboard_and_mouse"), S("shoot"), 1,
                    hvl::Call(hvl_Script_input_binding_key, g, g, S("K")));
    // The values here and below, such as 0.125, 0.75 and -1.25, are exact in binary and need few
    // decimals, so writing them with ten decimals and reading them back gives the same numbers.
    Call(hvl_Script_input_axis_threshold_set, {hvl::gp_axislh, 0.125, 0.75});
    Call(hvl_Script_input_cursor_gyro_params_set, {2, 1, 3.5, -1.25});
    Call(hvl_Script_input_player_gamepad_type_override_set, {S("ps5")});
    Call(hvl_Script_input_vibrate_set_strength, {0.5});
    Call(hvl_Script_input_trigger_effect_set_strength, {0.25});
    Call(hvl_Script_input_cursor_inverted_set, {1}); // a truth value, exported as a bool
    const hvl::Value global = zedirtest::Global();
    // These switches and sets are written straight into the library's global struct, not through
    // setters. A set of verbs is a struct whose member names are the verbs; the export turns it
    // into a list.
    hvl::SetOn(global, V("__toggle_momentary_state"), true);
    hvl::SetOn(global, V("__toggle_momentary_dict"), hvl::NewStruct(V("shoot"), true));
    hvl::SetOn(global, V("__cooldown_dict"), hvl::NewStruct(V("up"), true, V("down"), true));
    // The capture flag keeps its default here, so in the mouse part it is the sensitivity of 2.5
    // that shows whether the import did its work.
    Call(hvl_Script_input_mouse_capture_set, {hvl::Bool(false), 2.5});
}

// Settings that an import must put back (the reset leaves the accessibility and mouse alone).
void Scramble()
{
    // The reset must come first: it puts the vibration strength back to 1 and would undo the 0.9
    // set next. The momentary set then gets "menu", which no tested record names, so an import
    // that added to the set instead of replacing it would be noticed.
    Call(hvl_Script_input_system_reset);
    Call(hvl_Script_input_vibrate_set_strength, {0.9});
    hvl::SetOn(zedirtest::Global(), V("__toggle_momentary_dict"), hvl::NewStruct(V("menu"), true));
    Call(hvl_Script_input_mouse_capture_set, {hvl::Bool(false), 7});
}

TEST(ZedirSettings, RecordsComeBackMemberForMemberFromTheStructAndBothTexts)
{
    // Each record pairs a name for the failure trace with a function that brings the running
    // library into the state to be saved. "fresh" changes nothing and covers the defaults.
    struct Record {
        const char* name;
        std::function<void()> make;
    } records[] = {{"fresh", [] {}},
                   {"everything changed", ChangeEverything},
                   // The library's own thresholds for a d-pad direction (made when a
                   // scan meets it as an axis), pairs the game set reversed or
                   // equal, under a name that is no constant.
                   {"thresholds of any name and order", [] {
                        // A mere read has an effect here: it creates the entry for this direction,
                        // and that entry then has to survive export and import.
                        Call(hvl_Script_input_axis_threshold_get, {hvl::gp_padu});
                        Call(hvl_Script_input_axis_threshold_set, {hvl::gp_axisrh, 0.9, 0.1});
                        Call(hvl_Script_input_axis_threshold_set, {S("banana"), 0.5, 0.5});
                    }}};
    for (const Record& r : records) {
        SCOPED_TRACE(r.name);
        // A new game for each record, so that odd entries such as the "banana" threshold do not
        // carry over into the next one.
        GameRun run;
        Start(run);
        r.make();
        const std::string expected = Snapshot();
        // All three forms are taken before the first Scramble: the struct, the compact text and
        // the indented text. The struct has to be independent of the live settings, or scrambling
        // them would change the record as well.
        const hvl::Value forms[] = {Call(hvl_Script_input_system_export, {false}),
                                    Call(hvl_Script_input_system_export),
                                    Call(hvl_Script_input_system_export, {true, true})};
        for (const hvl::Value& form : forms) {
            Scramble();
            // Verifies the record while the settings are still scrambled, so the answer cannot
            // depend on the configuration already matching it.
            EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_system_verify, {form})));
            Call(hvl_Script_input_system_import, {form});
            EXPECT_EQ(Snapshot(), expected);
        }
        // A player's own record and a profile alone, the same way.
        const std::string player = Text(Call(hvl_Script_input_player_export, {0, true, true}));
        // The list is built whole before the loop body runs, so both exports show the player as it
        // was and not as the first Scramble leaves it.
        for (const hvl::Value& form : {Call(hvl_Script_input_player_export, {0, false}), Call(hvl_Script_input_player_export)}) {
            Scramble();
            Call(hvl_Script_input_player_import, {form});
            EXPECT_EQ(Text(Call(hvl_Script_input_player_export, {0, true, true})), player);
        }
        const std::string profile = Text(Call(hvl_Script_input_profile_export, {S("keyboard_and_mouse"), 0, true, true}));
        // The arguments are source player, source profile, destination player and destination
        // profile. The copy goes to the same player under a new name, and the two exports must
        // agree to the letter because a profile's text does not contain its own name.
        Call(hvl_Script_input_profile_copy, {0, S("keyboard_and_mouse"), 0, S("copied")});
        EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {S("copied"), 0, true, true})), profile);
    }
}

TEST(ZedirSettings, AFreshLibrarysPrettyTextStartsWithItsAccessibilityAndMouse)
{
    GameRun run;
    Start(run);
    // Pins the exact layout of a fresh configuration: sorted keys put "__accessibility" before
    // "__mouse" and "__players", and the empty verb lists stay on their line as [].
    const std::string head = "{\n"
                             "    \"__accessibility\" : {\n"
                             "        \"__cooldown_state\" : false,\n"
                             "        \"__cooldown_verbs\" : [],\n"
                             "        \"__momentary_state\" : false,\n"
                             "        \"__momentary_verbs\" : []\n"
                             "    },\n"
                             "    \"__mouse\" : {\n"
                             "        \"__capture\" : false,\n"
                             "        \"__sensitivity\" : 1\n"
                             "    },\n"
                             "    \"__players\" : [\n"
                             "        {\n";
    EXPECT_EQ(Snapshot().substr(0, head.size()), head);
    // The tail is eight characters long: a line break, four spaces, the closing bracket, another
    // line break and the closing brace.
    EXPECT_EQ(Snapshot().substr(Snapshot().size() - 8), "\n    ]\n}");
}

TEST(ZedirSettings, TheOlderKeyFormsImportLikeTheCurrentOnes)
{
    GameRun run;
    Start(run);
    // The exported profile is pasted unchanged into the hand-written record below under the name
    // "older", so exporting "older" after the import must give the same text.
    const std::string profile = Text(Call(hvl_Script_input_profile_export, {S("keyboard_and_mouse")}));
    // Thresholds are keyed by the gamepad constant written as a decimal number, which is why the
    // key is built at run time.
    const std::string axis = std::to_string(hvl::gp_axisrv);
    // The same structure as the current export, but with keys that lack the leading underscores at
    // every level, down to "mini" and "maxi" inside a threshold and "axis_x" inside the gyro part.
    const std::string older =
        "{\"accessibility\":{\"momentary_state\":true,\"momentary_verbs\":[\"shoot\"],\"cooldown_state\":false,"
        "\"cooldown_verbs\":[\"up\"]},\"mouse\":{\"capture\":false,\"sensitivity\":2},\"players\":[{\"profiles\":{"
        "\"older\":" + profile + "},\"axis_thresholds\":{\"" + axis + "\":{\"mini\":0.25,\"maxi\":0.5}},"
        "\"gyro\":{\"axis_x\":0,\"axis_y\":2,\"sensitivity_x\":1,\"sensitivity_y\":-1},"
        "\"gamepad_type_override\":\"ps4\",\"vibration_strength\":0.5,\"trigger_effect_strength\":0.75,"
        "\"cursor_inverted\":true}]}";
    Call(hvl_Script_input_system_import, {S(older.c_str())});
    const hvl::Value player = Player0();
    EXPECT_TRUE(hvl::Truthy(Member("__toggle_momentary_state")));
    EXPECT_EQ(zedirtest::Describe(Member("__toggle_momentary_dict")), "{shoot:}");
    EXPECT_EQ(zedirtest::Describe(Member("__cooldown_dict")), "{up:}");
    EXPECT_EQ(hvl::Num(Member("__mouse_capture_sensitivity")), 2);
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {S("older")})), profile);
    // The pair is stored under the current names: "mini":0.25 and "maxi":0.5 from the text are
    // found as __mini and __maxi.
    EXPECT_EQ(zedirtest::Describe(Get(hvl::GetOn(player, V("__axis_thresholds_dict")), axis.c_str())),
              "{__maxi:0.5 __mini:0.25}");
    EXPECT_EQ(hvl::Num(hvl::GetOn(player, V("__gyro_axis_y"))), 2);
    EXPECT_EQ(hvl::Num(hvl::GetOn(player, V("__gyro_sensitivity_y"))), -1);
    EXPECT_EQ(Text(hvl::GetOn(player, V("__gamepad_type_override"))), "ps4");
    EXPECT_EQ(hvl::Num(hvl::GetOn(player, V("__vibration_strength"))), 0.5);
    EXPECT_EQ(hvl::Num(hvl::GetOn(player, V("__trigger_effect_strength"))), 0.75);
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(player, V("__cursor_inverted"))));
    // Exported in the current form and imported again: the same.
    const std::string current = Snapshot();
    Scramble();
    Call(hvl_Script_input_system_import, {S(current.c_str())});
    EXPECT_EQ(Snapshot(), current);
}

// What the whole-configuration functions leave alone: the export writes the
// switches as bools whatever truth value they hold; an import of the older
// form gives the record its current keys and changes nothing else; a verify of a good record imports
// nothing (the bindings stay the very structs they were); a reset leaves the
// accessibility and mouse settings as they were.
TEST(ZedirSettings, TheSystemFunctionsLeaveAloneWhatTheyDoNotApply)
{
    GameRun run;
    Start(run);
    const hvl::Value global = zedirtest::Global();
    // Plain numbers stand in for the switches, so the bool kinds checked below can come only from
    // a conversion done by the export.
    hvl::SetOn(global, V("__toggle_momentary_state"), 1);
    hvl::SetOn(global, V("__cooldown_state"), 0);
    // The struct form is used because the kind of each value can then be read directly from the
    // record.
    const hvl::Value record = Call(hvl_Script_input_system_export, {false});
    const hvl::Value accessibility = Get(record, "__accessibility");
    for (const char* key : {"__momentary_state", "__cooldown_state"})
        EXPECT_EQ(hvl::KindOf(Get(accessibility, key)), RV_BOOL) << key;
    EXPECT_EQ(hvl::KindOf(Get(Get(record, "__mouse"), "__capture")), RV_BOOL);
    EXPECT_TRUE(hvl::Truthy(Get(accessibility, "__momentary_state")));

    // Only the outer keys are in the older form: the player list is taken from the current export
    // and stored under "players", so this import meets both key styles in one record.
    const hvl::Value older = hvl::NewStruct();
    Set(older, "accessibility",
        hvl::NewStruct(V("momentary_state"), false, V("momentary_verbs"), hvl::NewArray(S("shoot"), 4, S("jump")),
                       V("cooldown_state"), 1, V("cooldown_verbs"), hvl::NewArray()));
    // The switches take any truth value, as their setters do: 1 and 0 here.
    Set(older, "mouse", hvl::NewStruct(V("capture"), 0, V("sensitivity"), 3));
    Set(older, "players", Get(record, "__players"));
    Call(hvl_Script_input_system_import, {older});
    // Every element names a member of its set, a basic verb or not.
    for (const char* verb : {"shoot", "4", "jump"})
        EXPECT_TRUE(hvl::Truthy(Get(Member("__toggle_momentary_dict"), verb))) << verb;
    // Exactly three members: the shown names and nothing besides them.
    EXPECT_EQ(hvl::Length(Builtin("variable_struct_get_names", Member("__toggle_momentary_dict"))), 3);
    EXPECT_TRUE(hvl::Truthy(Member("__cooldown_state")));
    // The record given gains the current keys, naming its older members.
    EXPECT_EQ(hvl::Length(Builtin("variable_struct_get_names", older)), 6);
    // The new key refers to the same struct as the old one and is no copy, so a later change made
    // through either name shows under both.
    EXPECT_TRUE(hvl::Eq(Get(older, "__accessibility"), Get(older, "accessibility")));
    EXPECT_TRUE(hvl::Eq(Get(older, "__mouse"), Get(older, "mouse")));
    EXPECT_TRUE(hvl::Eq(Get(older, "__players"), Get(older, "players")));
    // The same doubling inside the part: four older keys and four current ones.
    EXPECT_EQ(hvl::Length(Builtin("variable_struct_get_names", Get(older, "accessibility"))), 8);
    EXPECT_EQ(hvl::Num(Get(Get(older, "accessibility"), "__cooldown_state")), 1);

    // Holds on to the binding struct itself. An import puts new binding structs in place even when
    // the content is equal, so finding this one again after the verify proves that nothing was
    // imported.
    const hvl::Value binding =
        hvl::Index(Get(Get(hvl::GetOn(Player0(), V("__profiles_dict")), "keyboard_and_mouse"), "up"), 0);
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_system_verify, {Call(hvl_Script_input_system_export)})));
    const hvl::Value upNow = Get(Get(hvl::GetOn(Player0(), V("__profiles_dict")), "keyboard_and_mouse"), "up");
    EXPECT_TRUE(hvl::Eq(hvl::Index(upNow, 0), binding));

    // One setting that belongs to the player and one that belongs to the mouse. After the reset
    // the first must be back at 1 and the second must still be 2.5.
    Call(hvl_Script_input_vibrate_set_strength, {0.5});
    Call(hvl_Script_input_mouse_capture_set, {hvl::Bool(false), 2.5});
    const hvl::Value before = Call(hvl_Script_input_system_export, {false});
    Call(hvl_Script_input_system_reset);
    const hvl::Value after = Call(hvl_Script_input_system_export, {false});
    for (const char* key : {"__accessibility", "__mouse"})
        EXPECT_EQ(Json(Get(after, key), false, true), Json(Get(before, key), false, true)) << key;
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__vibration_strength"))), 1);
}

// Where a damaged record is refused: the whole record, a player's record or one profile.
enum Level { kSystem, kPlayer, kProfile };

// The record is a function and not a value, so it is built from the running library when its case
// comes up. The error is a part of the expected message, searched for in what the import throws
// and in what the verify reports.
struct Damage {
    const char* name;
    Level level;
    std::function<hvl::Value()> record; // the damaged record
    const char* error;
};

// Each call exports a new struct, so a case may damage it freely without touching the live
// settings or the record of another case.
hvl::Value Fresh()
{
    return Call(hvl_Script_input_system_export, {false});
}
// A fresh record with one change made by the case.
hvl::Value With(const std::function<void(const hvl::Value&)>& change)
{
    hvl::Value record = Fresh();
    change(record);
    return record;
}
// Puts the data into alternate 0 of "up" and an empty struct into alternate 1. The verb needs its
// two alternates, otherwise the count would be refused before the binding itself is looked at.
hvl::Value Binding(const hvl::Value& data)
{
    return With([&](const hvl::Value& r) { Set(Keyboard(r), "up", hvl::NewArray(data, hvl::NewStruct())); });
}

TEST(ZedirSettings, ADamagedRecordIsRefusedWholeAndEveryVerifyAnswersFalse)
{
    GameRun run;
    Start(run);
    // Moves the settings away from their defaults first. An import that reset the library before
    // finding the damage would otherwise leave the same snapshot and pass unnoticed.
    ChangeEverything();
    // A long text is parsed like any other: no length of its own is refused.
    std::string huge = "{\"pad\":\"" + std::string(size_t{1} << 20, 'x') + "\"}";
    // Each entry damages one thing, so the message tells which check refused it. The strength
    // given as text is set under the older key beside the intact current one and is refused all
    // the same. A NaN or an infinity is put into the struct directly, because JSON text has no way
    // to write one.
    const Damage cases[] = {
        {"not JSON", kSystem, [] { return S("{oops"); }, "JSON parse error"},
        {"a JSON array", kSystem, [] { return S("[1,2]"); }, "Input must be valid JSON (typeof=string)"},
        {"the number 5", kSystem, [] { return hvl::Value(5); }, "Input must be valid JSON (typeof=number)"},
        {"a method", kSystem, [] { return hvl::GetOn(Member("__default_player"), V("__reset")); },
         "Input must be valid JSON (typeof=method)"},
        {"a text of over 1 MiB", kSystem, [&] { return S(huge.c_str()); }, "Accessibility settings are corrupted"},
        {"no accessibility", kSystem, [] { return With([](const hvl::Value& r) { Remove(r, "__accessibility"); }); },
         "Accessibility settings are corrupted"},
        {"toggle state a text", kSystem,
         [] { return With([](const hvl::Value& r) { Set(Get(r, "__accessibility"), "__momentary_state", S("on")); }); },
         "Momentary toggle state is corrupted"},
        {"a verb named by an empty text", kSystem,
         [] {
             return With([](const hvl::Value& r) { Set(Get(r, "__accessibility"), "__momentary_verbs", hvl::NewArray(S(""))); });
         },
         "Momentary toggle verbs are corrupted"},
        {"toggle verbs a string", kSystem,
         [] { return With([](const hvl::Value& r) { Set(Get(r, "__accessibility"), "__momentary_verbs", S("up")); }); },
         "Momentary toggle verbs are corrupted"},
        {"a cooldown list of 1000 verbs", kSystem,
         [] {
             return With([](const hvl::Value& r) {
                 hvl::Value verbs = hvl::NewArray();
                 // Every element is the usable verb "up", so the refusal concerns the list as a
                 // whole and not one of its names.
                 for (int i = 0; i < 1000; ++i) hvl::SetIndex(verbs, i, S("up"));
                 Set(Get(r, "__accessibility"), "__cooldown_verbs", verbs);
             });
         },
         "Cooldown verbs are corrupted"},
        {"no cooldown verbs", kSystem,
         [] { return With([](const hvl::Value& r) { Remove(Get(r, "__accessibility"), "__cooldown_verbs"); }); },
         "Cooldown verbs are corrupted"},
        {"no mouse", kSystem, [] { return With([](const hvl::Value& r) { Remove(r, "__mouse"); }); },
         "Mouse settings are corrupted"},
        {"sensitivity a string", kSystem,
         [] { return With([](const hvl::Value& r) { Set(Get(r, "__mouse"), "__sensitivity", S("fast")); }); },
         "Mouse settings are corrupted"},
        {"no players", kSystem, [] { return With([](const hvl::Value& r) { Set(r, "__players", 0); }); },
         "Player settings are corrupted"},
        {"two players", kSystem,
         [] { return With([](const hvl::Value& r) { Set(r, "__players", hvl::NewArray(P0(r), P0(r))); }); },
         "Player settings length mismatch\nFound 2 players in JSON but we are expecting 1 players"},
        {"no profiles", kPlayer, [] { return With([](const hvl::Value& r) { Remove(P0(r), "__profiles"); }); },
         "Player 0 profiles are corrupted"},
        {"a profile that is a number", kPlayer,
         [] { return With([](const hvl::Value& r) { Set(Get(P0(r), "__profiles"), "p", 0); }); },
         "Input must be valid JSON (typeof=number)"},
        {"an empty profile name", kPlayer,
         [] {
             std::string text = Text(Call(hvl_Script_input_system_export));
             // The searched text is 14 characters long, and the replacement repeats it with an
             // empty profile under an empty name behind it. This relies on the compact export,
             // which has no spaces around the colon.
             text.replace(text.find("\"__profiles\":{"), 14, "\"__profiles\":{\"\":{},");
             return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "json_parse", S(text.c_str()));
         },
         "Profile name cannot be an empty string"},
        {"a verb with three alternates", kProfile,
         [] { return With([](const hvl::Value& r) { Set(Keyboard(r), "up", hvl::NewArray(1, 2, 3)); }); },
         "JSON malformed, player 0 verb \"up\" should have 2 alternate bindings, but it had 3"},
        {"a missing basic verb", kProfile, [] { return With([](const hvl::Value& r) { Remove(Keyboard(r), "up"); }); },
         "Player 0 data is missing verb \"up\""},
        {"a binding without its type", kProfile, [] { return Binding(hvl::NewStruct(V("value"), 87)); },
         "Binding \"type\" not found; binding is corrupted"},
        {"no thresholds", kPlayer, [] { return With([](const hvl::Value& r) { Remove(P0(r), "__axis_thresholds"); }); },
         "Player 0 gamepad axis thresholds are corrupted"},
        {"a NaN threshold", kPlayer,
         [] {
             return With([](const hvl::Value& r) {
                 // Replaces the pair for the left stick's horizontal axis with one whose lower
                 // value is no number, keeping the key itself valid so that only the value can be
                 // at fault.
                 Set(Get(P0(r), "__axis_thresholds"), std::to_string(hvl::gp_axislh).c_str(),
                     hvl::NewStruct(V("__mini"), std::numeric_limits<double>::quiet_NaN(), V("__maxi"), 1));
             });
         },
         "Player 0 gamepad axis thresholds are corrupted"},
        {"a threshold as text", kPlayer,
         [] {
             return With([](const hvl::Value& r) {
                 Set(Get(P0(r), "__axis_thresholds"), std::to_string(hvl::gp_axislh).c_str(),
                     hvl::NewStruct(V("__mini"), S("0.1"), V("__maxi"), 0.9));
             });
         },
         "Player 0 gamepad axis thresholds are corrupted"},
        {"gyro axis 7", kPlayer, [] { return With([](const hvl::Value& r) { Set(Get(P0(r), "__gyro"), "__axis_x", 7); }); },
         "Player 0 gyro parameters are corrupted"},
        {"gyro not a struct", kPlayer, [] { return With([](const hvl::Value& r) { Set(P0(r), "__gyro", 1); }); },
         "Player 0 gyro parameters are corrupted"},
        {"a type override number", kPlayer,
         [] { return With([](const hvl::Value& r) { Set(P0(r), "__gamepad_type_override", 5); }); },
         "Player 0 gamepad type override is corrupted"},
        {"an unknown type override", kPlayer,
         [] { return With([](const hvl::Value& r) { Set(P0(r), "__gamepad_type_override", S("banana")); }); },
         "Player 0 gamepad type override is corrupted"},
        {"a NaN strength", kPlayer,
         [] {
             return With([](const hvl::Value& r) {
                 Set(P0(r), "__vibration_strength", std::numeric_limits<double>::quiet_NaN());
             });
         },
         "Player 0 vibration strength is corrupted"},
        {"an infinite strength", kPlayer,
         [] {
             return With([](const hvl::Value& r) {
                 Set(P0(r), "__trigger_effect_strength", std::numeric_limits<double>::infinity());
             });
         },
         "Player 0 trigger effect strength is corrupted"},
        {"a strength as text", kPlayer,
         [] { return With([](const hvl::Value& r) { Set(P0(r), "vibration_strength", S("1")); }); },
         "Player 0 vibration strength is corrupted"},
        {"inversion a number", kPlayer,
         [] { return With([](const hvl::Value& r) { Set(P0(r), "__cursor_inverted", 1); }); },
         "Player 0 cursor inversion is corrupted"},
    };
    // The reference for all cases: a refused import must change nothing, so the same text serves
    // after each of them.
    const std::string before = Snapshot();
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        // One record is used for the import, both verifies and the narrower calls below, so they
        // all judge the same damage.
        const hvl::Value record = c.record();
        const std::string error = Raised([&] { Call(hvl_Script_input_system_import, {record}); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(Snapshot(), before);
        EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_system_verify, {record})));
        // With the second argument true the verify returns the error it caught instead of false.
        // Its string form contains the same message that the import threw.
        const hvl::Value caught = Call(hvl_Script_input_system_verify, {record, true});
        EXPECT_NE(Text(Builtin("string", caught)).find(c.error), std::string::npos);
        // Several of these records are texts, numbers or a method and have no player inside, so P0
        // must not be reached for them.
        if (c.level == kSystem) continue;
        const hvl::Value player = P0(record);
        EXPECT_NE(Raised([&] { Call(hvl_Script_input_player_import, {player}); }).find(c.error), std::string::npos);
        EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_player_verify, {player})));
        if (c.level == kProfile) {
            const hvl::Value profile = Keyboard(record);
            EXPECT_NE(Raised([&] { Call(hvl_Script_input_profile_import, {profile, S("keyboard_and_mouse")}); })
                          .find(c.error),
                      std::string::npos);
            EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_profile_verify, {profile, S("keyboard_and_mouse")})));
        }
        // Checked again because the player and profile imports ran after the first comparison and
        // have to be just as free of effects when they refuse.
        EXPECT_EQ(Snapshot(), before);
    }
}

// A strength is any number, taken as it is given: out of 0 to 1, negative, a bool.
TEST(ZedirSettings, AnyFiniteNumberIsImportedAsAStrength)
{
    GameRun run;
    Start(run);
    // The pairs cover values below 0 and above 1, a number near the top of the double range that
    // is still finite, and a bool.
    const struct {
        hvl::Value vibration, trigger;
    } cases[] = {{hvl::Value(-1.0), hvl::Value(5.0)}, {hvl::Value(1e308), hvl::Value(-0.25)}, {hvl::Bool(true), hvl::Value(2.5)}};
    for (const auto& c : cases) {
        // Passing the record as a struct hands the numbers over as they are, with no rounding by
        // the text form in between.
        const hvl::Value record = With([&](const hvl::Value& r) {
            Set(P0(r), "__vibration_strength", c.vibration);
            Set(P0(r), "__trigger_effect_strength", c.trigger);
        });
        Call(hvl_Script_input_system_import, {record});
        const hvl::Value player = Player0();
        // Compares as numbers, so the bool given as a strength counts as 1 on both sides.
        EXPECT_EQ(hvl::Num(hvl::GetOn(player, V("__vibration_strength"))), hvl::Num(c.vibration));
        EXPECT_EQ(hvl::Num(hvl::GetOn(player, V("__trigger_effect_strength"))), hvl::Num(c.trigger));
    }
}

// Damage the import passes over: a binding it cannot use is emptied with a
// trace, a verb it lacks in an accessibility list dropped with one, and a
// setting the record lacks takes its default with one.
TEST(ZedirSettings, DamageThatTakesADefaultIsTraced)
{
    GameRun run;
    Start(run);
    // Settings away from their defaults, so a default taken shows.
    Call(hvl_Script_input_vibrate_set_strength, {0.5});
    Call(hvl_Script_input_player_gamepad_type_override_set, {S("ps5")});
    Call(hvl_Script_input_cursor_inverted_set, {true});
    // The trace is searched for in the console, and the predicate runs after the import to show
    // that the default has really been taken. The two bindings do have a "type" and so pass the
    // check for corruption; it is their value or type that cannot be used.
    struct Traced {
        std::function<hvl::Value()> record;
        const char* trace;
        std::function<bool()> defaulted;
    } cases[] = {
        {[] { return Binding(hvl::NewStruct(V("type"), S("key"), V("value"), S("WW"))); },
         "Zedir: Warning! Could not import binding, clearing this binding (type=key, value=WW)",
         [] { return Text(Get(Keyboard(Fresh()), "up")) == "<[{} {}]>"; }},
        {[] { return Binding(hvl::NewStruct(V("type"), S("joystick"), V("value"), 1)); },
         "Zedir: Warning! Could not import binding, clearing this binding (type=joystick, value=1)",
         [] { return Text(Get(Keyboard(Fresh()), "up")) == "<[{} {}]>"; }},
        {[] { return With([](const hvl::Value& r) { Remove(P0(r), "__gyro"); }); },
         "Zedir: Warning! Player 0 gyro parameters not found, using defaults",
         [] { return hvl::Num(hvl::GetOn(Player0(), V("__gyro_sensitivity_x"))) == 2; }},
        {[] { return With([](const hvl::Value& r) { Remove(P0(r), "__trigger_effect_strength"); }); },
         "Zedir: Warning! Player 0 trigger effect strength not found, defaulting to 1",
         [] { return hvl::Num(hvl::GetOn(Player0(), V("__trigger_effect_strength"))) == 1; }},
        {[] { return With([](const hvl::Value& r) { Remove(P0(r), "__vibration_strength"); }); },
         "Zedir: Warning! Player 0 vibration strength not found, defaulting to 1",
         [] { return hvl::Num(hvl::GetOn(Player0(), V("__vibration_strength"))) == 1; }},
        {[] { return With([](const hvl::Value& r) { Remove(P0(r), "__gamepad_type_override"); }); },
         "Zedir: Warning! Player 0 gamepad type override not found, defaulting to <undefined>",
         [] { return hvl::IsUndefined(hvl::GetOn(Player0(), V("__gamepad_type_override"))); }},
        {[] { return With([](const hvl::Value& r) { Remove(P0(r), "__cursor_inverted"); }); },
         "Zedir: Warning! Player 0 cursor inversion not found, defaulting to <false>",
         [] { return hvl::GetOn(Player0(), V("__cursor_inverted")).kind == RV_BOOL &&
                     !hvl::Truthy(hvl::GetOn(Player0(), V("__cursor_inverted"))); }},
    };
    for (const Traced& c : cases) {
        // The record is exported at this point, from the configuration as the earlier cases left
        // it. A default taken by one case therefore stays in place for the next.
        Call(hvl_Script_input_system_import, {c.record()});
        EXPECT_TRUE(run.Console().Has(c.trace)) << c.trace;
        EXPECT_TRUE(c.defaulted()) << c.trace;
    }
    run.Frames(5); // the tick reads what was imported
}


TEST(ZedirSettings, ProfilesAreMadeChosenResetCopiedAndVerified)
{
    GameRun run;
    Start(run);
    // After this call the player has no profile until one is set, which the next check relies on.
    // Asking whether the undefined profile exists still answers true.
    Call(hvl_Script_input_source_mode_set, {0});
    const hvl::Value km = S("keyboard_and_mouse");
    EXPECT_TRUE(hvl::IsUndefined(Call(hvl_Script_input_profile_get)));
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {hvl::Undefined()})));
    // The player may be given as "default" in place of an index. That names the separate default
    // player, so a profile made for player 0 is not found there, as checked below.
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {S("touch"), S("default")})));
    EXPECT_EQ(hvl::Length(Call(hvl_Script_input_profile_get_array)), 3);
    Call(hvl_Script_input_profile_create, {S("mine")});
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {S("mine")})));
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {S("mine"), S("default")})));
    // A made profile holds two empty bindings for every basic verb.
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {S("mine")})).find("\"up\":[{},{}]") != std::string::npos, true);
    Call(hvl_Script_input_profile_set, {S("mine")});
    // The profile argument is left out of the query and player 0 is meant when no index is given,
    // as in the other profile calls here.
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_get)), "mine");
    EXPECT_TRUE(run.Console().Has("Zedir: Setting player 0 profile to \"mine\"\n"));
    // Automatic: the keyboard's profile; destroying the current profile chooses it again.
    Call(hvl_Script_input_source_set, {Member("__source_keyboard"), 0, false});
    Call(hvl_Script_input_profile_set, {S("mine")});
    Call(hvl_Script_input_profile_destroy, {S("mine")});
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_get)), "keyboard_and_mouse");
    // Sets a profile that does not fit the keyboard source, so that the automatic choice has
    // something to correct.
    Call(hvl_Script_input_profile_set, {S("gamepad")});
    Call(hvl_Script_input_profile_auto);
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_get)), "keyboard_and_mouse");
    // Copy: the destination is made with the source's bindings; a reset brings the defaults back.
    CInstance* g = GlobalSelf();
    // Moves "up" away from its default key, so that the text saved as changed and the text after
    // the reset are bound to differ.
    hvl::CallMember(g, g, Player0(), V("__binding_set"), km, S("up"), 0, hvl::Call(hvl_Script_input_binding_key, g, g, S("I")));
    const std::string changed = Text(Call(hvl_Script_input_profile_export, {km}));
    Call(hvl_Script_input_profile_copy, {0, km, 0, S("saved")});
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {S("saved")})), changed);
    Call(hvl_Script_input_profile_reset_bindings, {km});
    const std::string defaults = Text(Call(hvl_Script_input_profile_export, {km}));
    EXPECT_NE(defaults, changed);
    // Verify answers from the check alone and imports nothing.
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_profile_verify, {S(changed.c_str()), km})));
    // An empty record is valid JSON but lacks the basic verbs, so the verify answers false and
    // traces the reason instead of raising.
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_profile_verify, {S("{}"), km})));
    EXPECT_TRUE(run.Console().Has("Zedir: input_profile_verify() failed with the following error: "));
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {km})), defaults);
    // The import keeps each verb's alternate array and puts new bindings in it.
    const hvl::Value upArray = Get(Get(hvl::GetOn(Player0(), V("__profiles_dict")), "keyboard_and_mouse"), "up");
    const hvl::Value upBinding = hvl::Index(upArray, 0);
    Call(hvl_Script_input_profile_import, {S(changed.c_str()), km});
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {km})), changed);
    EXPECT_TRUE(hvl::Eq(Get(Get(hvl::GetOn(Player0(), V("__profiles_dict")), "keyboard_and_mouse"), "up"), upArray));
    EXPECT_FALSE(hvl::Eq(hvl::Index(upArray, 0), upBinding));
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_player_verify, {Call(hvl_Script_input_player_export)})));
    // Source and destination are the same player, and the copy must not lose or empty a binding on
    // the way.
    Call(hvl_Script_input_player_copy, {0, 0});
    EXPECT_EQ(Text(Call(hvl_Script_input_profile_export, {km})), changed);
    // The index 1 is compared with a limit of one player, hence "1 must be less than 1". The text
    // is shared by the calls that check a player index in this way.
    const std::string tooLarge = "(1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS";
    // These calls raise instead of answering false. That includes the verify of a profile the
    // player does not have: a bad record gives false, a wrong name is an error of the caller. In
    // the copy from player -1 to player 5 both indices are invalid, and the source is reported.
    struct Refused {
        std::function<void()> call;
        std::string message;
    } refused[] = {
        {[&] { Call(hvl_Script_input_profile_create, {km}); }, "Profile \"keyboard_and_mouse\" already exists for player 0"},
        {[&] { Call(hvl_Script_input_profile_destroy, {S("gamepad")}); },
         "Cannot remove profile \"gamepad\" as it is a default profile"},
        {[&] { Call(hvl_Script_input_profile_set, {S("nonesuch")}); }, "Profile \"nonesuch\" doesn't exist for player 0"},
        {[&] { Call(hvl_Script_input_profile_export, {S("nonesuch")}); }, "Profile \"nonesuch\" doesn't exist for player 0"},
        {[&] { Call(hvl_Script_input_profile_verify, {S(changed.c_str()), S("nonesuch")}); },
         "Profile \"nonesuch\" doesn't exist for player 0"},
        {[&] { Call(hvl_Script_input_profile_get, {1}); }, "Player index too large " + tooLarge},
        {[&] { Call(hvl_Script_input_profile_exists, {km, S("other")}); }, "unable to convert string \"other\""},
        {[&] { Call(hvl_Script_input_profile_copy, {-1, km, 5, km}); }, "Invalid source player index provided (-1)"},
        {[&] { Call(hvl_Script_input_profile_copy, {0, km, 1, km}); }, "Destination player index too large " + tooLarge},
        {[&] { Call(hvl_Script_input_player_copy, {1, 0}); }, "Source player index too large " + tooLarge},
        {[&] { Call(hvl_Script_input_player_export, {-3}); }, "Invalid player index provided (-3)"},
    };
    for (const Refused& r : refused) EXPECT_NE(Raised(r.call).find(r.message), std::string::npos) << r.message;
}

// A player's export by its flags: compact text, a struct, indented text with
// sorted keys (undefined flags read as their defaults). A verify imports
// nothing: the bindings stay the very structs they were, and a profile that
// only the verified record names is not made.
TEST(ZedirSettings, ExportFormsAndAVerifyThatLeavesThePlayerAsItWas)
{
    GameRun run;
    Start(run);
    // Undefined passed explicitly has to act like an argument left out, for the player index as
    // well as for both flags.
    const hvl::Value none = hvl::Undefined();
    const std::string compact = Text(Call(hvl_Script_input_player_export));
    EXPECT_EQ(compact.substr(0, 2), "{\"");
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(SortedKeys(Text(Call(hvl_Script_input_player_export, {none, none, none}))), SortedKeys(compact));
    // Sorting puts these gyro keys next to each other, so one search pins the three defaults 1, 0
    // and 2 together.
    EXPECT_NE(SortedKeys(compact).find("\"__gyro\":{\"__axis_x\":1,\"__axis_y\":0,\"__sensitivity_x\":2"),
              std::string::npos);
    EXPECT_EQ(hvl::KindOf(Call(hvl_Script_input_player_export, {0, false})), RV_OBJECT);
    const std::string pretty = Text(Call(hvl_Script_input_player_export, {0, true, true}));
    EXPECT_NE(pretty.find('\n'), std::string::npos);
    // Checks the key order by position: in the sorted text the thresholds come before the
    // inversion, and that before the profiles.
    EXPECT_LT(pretty.find("\"__axis_thresholds\""), pretty.find("\"__cursor_inverted\""));
    EXPECT_LT(pretty.find("\"__cursor_inverted\""), pretty.find("\"__profiles\""));
    const std::string profile = Text(Call(hvl_Script_input_profile_export, {S("gamepad")}));
    EXPECT_EQ(profile.find('\n'), std::string::npos);
    EXPECT_EQ(SortedKeys(Text(Call(hvl_Script_input_profile_export, {S("gamepad"), 0, none, none}))),
              SortedKeys(profile));
    EXPECT_EQ(hvl::KindOf(Call(hvl_Script_input_profile_export, {S("gamepad"), 0, false})), RV_OBJECT);

    const hvl::Value up = Get(Get(hvl::GetOn(Player0(), V("__profiles_dict")), "keyboard_and_mouse"), "up");
    const hvl::Value binding = hvl::Index(up, 0);
    const hvl::Value record = Call(hvl_Script_input_player_export, {0, false});
    // Adds a complete and valid profile under a name the player does not have. The record is still
    // good, so the verify answers true, and an import made by mistake would leave "extra" behind.
    Set(Get(record, "__profiles"), "extra", Call(hvl_Script_input_profile_export, {S("keyboard_and_mouse"), 0, false}));
    EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_player_verify, {record})));
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {S("extra")})));
    EXPECT_TRUE(hvl::Truthy(
        Call(hvl_Script_input_profile_verify, {Call(hvl_Script_input_profile_export, {S("keyboard_and_mouse")}),
                                               S("keyboard_and_mouse")})));
    EXPECT_TRUE(hvl::Eq(hvl::Index(up, 0), binding));
    EXPECT_EQ(SortedKeys(Text(Call(hvl_Script_input_player_export))), SortedKeys(compact));
    // Text that is no JSON: false and one trace line.
    EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_player_verify, {S("{oops")})));
    // Exactly one line in the whole console text: the earlier verifies of good records must not
    // have traced a failure.
    EXPECT_EQ(zedirtest::Count(run.Console().Text(), "Zedir: input_player_verify() failed with the following error: "),
              1u);
    EXPECT_NE(Raised([] { Call(hvl_Script_input_player_reset, {1}); }).find("Player index too large (1"),
              std::string::npos);
}

// Profile names the game made (a quote, a backslash, a control byte, a long
// name; many of them) are escaped in both texts and import back as they were.
TEST(ZedirSettings, GameMadeProfileNamesComeBack)
{
    GameRun run;
    Start(run);
    // A quote, a backslash and a tab each need an escape inside a JSON key, and the name of 300
    // characters checks that long keys are not cut.
    const std::vector<std::string> names = {"say \"hi\"", "back\\slash", "tab\there", std::string(300, 'n')};
    for (const std::string& name : names) Call(hvl_Script_input_profile_create, {S(name.c_str())});
    for (int i = 0; i < 100; ++i) Call(hvl_Script_input_profile_create, {S(("p" + std::to_string(i)).c_str())});
    // Both texts are exported before the loop body runs, so the reset in the first pass cannot
    // empty the second one.
    for (const hvl::Value& text :
         {Call(hvl_Script_input_player_export), Call(hvl_Script_input_player_export, {0, true, true})}) {
        // The reset drops the profiles the game made, confirmed by the next check on the first
        // name. Without it the names found after the import could simply be the old ones.
        Call(hvl_Script_input_system_reset);
        EXPECT_FALSE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {S(names[0].c_str())})));
        EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_player_verify, {text})));
        Call(hvl_Script_input_player_import, {text});
        for (const std::string& name : names)
            EXPECT_TRUE(hvl::Truthy(Call(hvl_Script_input_profile_exists, {S(name.c_str())}))) << name;
        // Three default profiles, the four special names and p0 to p99 make 107. The exact count
        // shows that no name was lost, split in two or merged with another.
        EXPECT_EQ(hvl::Length(Call(hvl_Script_input_profile_get_array)), 3 + 4 + 100);
    }
}

} // namespace zedir_settings

// A player's own methods called directly, as the library's public functions
// and its tick call them: the verb and profile methods' errors and traces,
// the automatic profile, the source list, bindings without an active
// profile, the vibration mix, trigger effects, motion and the sources'
// binding validity.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/input_event.h"
#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace zedir_player
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;
using zedirtest::RaisedMessage;

#define V(name) HVL_VAR(name)

hvl::Value S(const char* text)
{
    return hvl::String(text);
}
std::string Text(const hvl::Value& v)
{
    if (hvl::IsUndefined(v)) return "undefined";
    return hvl::KindOf(v) == RV_STRING ? RValue_GetText(v.Ptr()) : "<" + zedirtest::Describe(v) + ">";
}
hvl::Value Player0()
{
    return hvl::Index(Member("__players"), 0);
}
hvl::Value Pad(int slot)
{
    return hvl::Index(Member("__source_gamepad"), slot);
}
// A method of a struct called as the library calls it.
template <class... A>
hvl::Value On(const hvl::Value& target, const VariableSlot& method, A&&... args)
{
    return hvl::CallMember(GlobalSelf(), GlobalSelf(), target, method, std::forward<A>(args)...);
}
template <class... A>
hvl::Value P(const VariableSlot& method, A&&... args)
{
    return On(Player0(), method, std::forward<A>(args)...);
}
hvl::Value Builtin(const char* name, const hvl::Value& a, const hvl::Value& b = hvl::Undefined(),
                   const hvl::Value& c = hvl::Undefined())
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), name, a, b, c);
}
hvl::Value Source(int kind, const hvl::Value& slot = hvl::Undefined())
{
    return hvl::New(GlobalSelf(), GlobalSelf(), hvl::Value(HVL_SCRIPT_ID(__input_class_source)), kind, slot);
}
int32_t Sources()
{
    return hvl::Length(hvl::GetOn(Player0(), V("__source_array")));
}

// A game in the manual source mode with player 0 holding no source.
void Start(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    run.Frames(3);
    hvl::Call(hvl_Script_input_source_mode_set, GlobalSelf(), GlobalSelf(), 0);
    P(V("__sources_clear"));
}
// A standard pad connected in a slot (not taken by anyone in the manual
// mode), past the quarter second in which a new pad's input is not read.
void Plug(GameRun& run, int slot)
{
    GamepadState pad;
    pad.connected = true;
    run.Backend().SetGamepad(slot, pad, "Rumble Pad");
    run.Frames(30);
}

} // namespace zedir_player

namespace zedir_player
{

// The verb creators' errors, each with its text, and what an ensure leaves alone.
TEST(ZedirPlayer, VerbAndStateCreatorsRefuseWithTheirTexts)
{
    GameRun run;
    Start(run);
    const hvl::Value definition = hvl::NewStruct();
    struct Refused {
        std::function<void()> call;
        const char* text;
    } refused[] = {
        {[] { P(V("__verb_ensure"), S("keyboard_and_mouse"), S("")); }, "Verb name cannot be an empty string"},
        {[] { P(V("__verb_ensure"), S("nonesuch"), S("up")); }, "Profile \"nonesuch\" does not exist for player 0"},
        {[] { P(V("__add_complex_verb"), S("up"), 1); }, "Verb \"up\" has already been added to player 0"},
        {[&] {
             P(V("__add_chord_state"), S("twice"), definition);
             P(V("__add_chord_state"), S("twice"), definition);
         },
         "Chord state with name \"twice\" has already been added to player 0"},
        {[&] {
             P(V("__add_combo_state"), S("twice"), definition);
             P(V("__add_combo_state"), S("twice"), definition);
         },
         "Combo state with name \"twice\" has already been added to player 0"},
    };
    for (const Refused& r : refused) EXPECT_EQ(RaisedMessage(r.call), std::string("Zedir 7.0.1:\n") + r.text);
    const hvl::Value profiles = hvl::GetOn(Player0(), V("__profiles_dict"));
    const hvl::Value keyboard = Builtin("variable_struct_get", profiles, S("keyboard_and_mouse"));
    const hvl::Value up = Builtin("variable_struct_get", keyboard, S("up"));
    const hvl::Value state = Builtin("variable_struct_get", hvl::GetOn(Player0(), V("__verb_state_dict")), S("up"));
    P(V("__verb_ensure"), S("keyboard_and_mouse"), S("up"));
    EXPECT_EQ(Builtin("variable_struct_get", keyboard, S("up")).obj, up.obj);
    EXPECT_EQ(Builtin("variable_struct_get", hvl::GetOn(Player0(), V("__verb_state_dict")), S("up")).obj, state.obj);
    // A profile without the verb gets two new empty bindings; the new verb a basic state.
    P(V("__verb_ensure"), S("keyboard_and_mouse"), S("wave"));
    const hvl::Value alternates = Builtin("variable_struct_get", keyboard, S("wave"));
    ASSERT_EQ(hvl::Length(alternates), 2);
    for (int32_t a = 0; a < 2; ++a)
        EXPECT_EQ(Text(hvl::GetOn(hvl::Index(alternates, a), V("__label"))), "empty binding");
    EXPECT_NE(hvl::Index(alternates, 0).obj, hvl::Index(alternates, 1).obj);
    const hvl::Value wave = Builtin("variable_struct_get", hvl::GetOn(Player0(), V("__verb_state_dict")), S("wave"));
    EXPECT_EQ(Text(Builtin("typeof", hvl::GetOn(wave, V("__type")))), "int64");
    EXPECT_EQ(hvl::Num(hvl::GetOn(wave, V("__type"))), 0);
    EXPECT_EQ(hvl::GetOn(wave, V("__player")).obj, Player0().obj);
    EXPECT_TRUE(hvl::IsUndefined(P(V("__verb_group_is_active"), S("never ensured"))));
}

// A player that loses its last source gets one full tick (its held verb
// released) and then rests: the flags stay as that tick left them until a
// source answers connected again. A ghost without sources reads every frame.
TEST(ZedirPlayer, OneFullTickAfterTheLastSourceGoesThenRest)
{
    GameRun run;
    Start(run);
    P(V("__source_add"), Member("__source_keyboard"));
    P(V("__profile_set_auto"));
    run.Key('W', true);
    run.Frames(2);
    EXPECT_EQ(run.Flags("up"), "H--");
    P(V("__sources_clear"));
    run.Frames(1);
    EXPECT_EQ(run.Flags("up"), "--R");
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(Player0(), V("__post_disconnection_tick"))));
    run.Frames(3);
    EXPECT_EQ(run.Flags("up"), "--R");
    // A ghost with no source is connected and read again at once.
    hvl::SetOn(Player0(), V("__ghost"), true);
    run.Frames(1);
    EXPECT_EQ(run.Flags("up"), "---");
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(Player0(), V("__connected"))));
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(Player0(), V("__post_disconnection_tick"))));
    hvl::Call(hvl_Script_input_verb_set, GlobalSelf(), GlobalSelf(), S("up"), 1);
    run.Frames(1);
    EXPECT_EQ(run.Flags("up"), "HP-");
    run.Key('W', false);
}

} // namespace zedir_player

namespace zedir_player
{

// The automatic profile by the player's state: the first rule that applies.
TEST(ZedirPlayer, TheAutomaticProfileFollowsTheSources)
{
    GameRun run;
    Start(run);
    const hvl::Value keyboard = Member("__source_keyboard");
    const hvl::Value mouse = Source(1);
    struct Row {
        const char* name;
        std::vector<hvl::Value> sources;
        double mode;
        bool ghost;
        const char* profile;
    } rows[] = {
        {"no source", {}, 0, false, "undefined"},
        {"the keyboard", {keyboard}, 0, false, "keyboard_and_mouse"},
        {"a mouse", {mouse}, 0, false, "keyboard_and_mouse"},
        {"a pad", {Pad(2)}, 0, false, "gamepad"},
        {"touch", {Member("__source_touch")}, 0, false, "touch"},
        {"the keyboard and a pad", {keyboard, Pad(0)}, 0, false, "mixed"},
        {"multidevice without a source", {}, 4, false, "multidevice"},
        {"multidevice with a pad", {Pad(0)}, 4, false, "multidevice"},
        {"a ghost", {keyboard}, 0, true, "undefined"},
        {"a ghost in multidevice", {}, 4, true, "undefined"},
    };
    for (const Row& r : rows) {
        P(V("__sources_clear"));
        for (const hvl::Value& s : r.sources) P(V("__source_add"), s);
        hvl::SetOn(zedirtest::Global(), V("__source_mode"), r.mode);
        hvl::SetOn(Player0(), V("__ghost"), r.ghost);
        EXPECT_EQ(Text(P(V("__profile_get_auto"))), r.profile) << r.name;
    }
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 0);
    hvl::SetOn(Player0(), V("__ghost"), false);
    // A source of a kind no source has.
    P(V("__sources_clear"));
    hvl::SetElement(hvl::AsInstance(Player0()), V("__source_array"), 0, hvl::NewStruct(V("__source"), 7));
    EXPECT_EQ(RaisedMessage([] { P(V("__profile_get_auto")); }), "Zedir 7.0.1:\nInvalid source (7)");
    // "mixed" is no profile of this game: applying it raises.
    P(V("__sources_clear"));
    P(V("__source_add"), keyboard);
    P(V("__source_add"), Pad(0));
    EXPECT_EQ(RaisedMessage([] { P(V("__profile_set_auto")); }),
              "Zedir 7.0.1:\nProfile \"mixed\" doesn't exist for player 0");
}

// Choosing, removing and ensuring profiles: the traces, the refusals, and
// the automatic profile taken when none is left active.
TEST(ZedirPlayer, ProfilesAreSetRemovedAndEnsured)
{
    GameRun run;
    Start(run);
    const std::string& log = run.Console().Text();
    const std::string unset = "Zedir: Warning! Failed to set profile for player 0 (was undefined)\n";
    P(V("__profile_set"), hvl::Undefined());
    EXPECT_EQ(zedirtest::Count(log, unset), 1u);
    EXPECT_TRUE(hvl::IsUndefined(P(V("__profile_get"))));
    EXPECT_TRUE(hvl::Truthy(P(V("__profile_exists"), hvl::Undefined())));
    // Removing a name the player lacks, with no profile active and no source: the warning again.
    P(V("__profile_destroy"), S("nonesuch"));
    EXPECT_EQ(zedirtest::Count(log, unset), 2u);
    // The active custom profile removed from a pad's player: "gamepad" follows.
    P(V("__source_add"), Pad(1));
    P(V("__profile_create"), S("mine"));
    P(V("__profile_set"), S("mine"));
    const size_t traces = zedirtest::Count(log, "Zedir: Setting player 0 profile to \"mine\"\n");
    P(V("__profile_set"), S("mine")); // the same name: no trace
    EXPECT_EQ(zedirtest::Count(log, "Zedir: Setting player 0 profile to \"mine\"\n"), traces);
    P(V("__profile_destroy"), S("mine"));
    EXPECT_EQ(Text(P(V("__profile_get"))), "gamepad");
    EXPECT_FALSE(hvl::Truthy(P(V("__profile_exists"), S("mine"))));
    // The empty name: the member store refuses it under create, ensure refuses
    // it itself; an ensured profile is left as it is.
    EXPECT_EQ(RaisedMessage([] { P(V("__profile_create"), S("")); }), "variable_struct_set: illegal to use empty names");
    EXPECT_FALSE(hvl::Truthy(P(V("__profile_exists"), S(""))));
    EXPECT_EQ(RaisedMessage([] { P(V("__profile_ensure"), S("")); }),
              "Zedir 7.0.1:\nProfile name cannot be an empty string");
    // A reset of a verb the default profile lacks stores undefined.
    const hvl::Value defaults = Builtin("variable_struct_get",
                                        hvl::GetOn(Member("__default_player"), V("__profiles_dict")), S("gamepad"));
    const hvl::Value saved = Builtin("variable_struct_get", defaults, S("up"));
    Builtin("variable_struct_remove", defaults, S("up"));
    P(V("__binding_reset"), S("gamepad"), S("up"), 0);
    Builtin("variable_struct_set", defaults, S("up"), saved);
    const hvl::Value mine = Builtin("variable_struct_get", hvl::GetOn(Player0(), V("__profiles_dict")), S("gamepad"));
    EXPECT_EQ(Text(hvl::Index(Builtin("variable_struct_get", mine, S("up")), 0)), "undefined");
    // The import checks its JSON before it ensures the profile of that name.
    EXPECT_EQ(RaisedMessage([] { P(V("__profile_import"), 5, S("")); }),
              "Zedir 7.0.1:\nInput must be valid JSON (typeof=number)");
    EXPECT_EQ(RaisedMessage([] { P(V("__profile_import"), hvl::NewStruct(), S("")); }),
              "Zedir 7.0.1:\nProfile name cannot be an empty string");
    const hvl::Value touch = Builtin("variable_struct_get", hvl::GetOn(Player0(), V("__profiles_dict")), S("touch"));
    Builtin("variable_struct_remove", touch, S("up"));
    P(V("__profile_ensure"), S("touch"));
    EXPECT_FALSE(hvl::Truthy(Builtin("variable_struct_exists", touch, S("up"))));
    EXPECT_EQ(RaisedMessage([] { P(V("__profile_get"), S("nonesuch")); }),
              "Zedir 7.0.1:\nProfile \"nonesuch\" doesn't exist for player 0");
}

} // namespace zedir_player

namespace zedir_player
{

std::string Names()
{
    std::string out;
    const hvl::Value list = hvl::GetOn(Player0(), V("__source_array"));
    for (int32_t i = 0; i < hvl::Length(list); ++i)
        out += (i ? "," : "") + Text(Builtin("string", hvl::Index(list, i)));
    return out;
}
bool Contains(const hvl::Value& source, const hvl::Value& alias = hvl::Undefined())
{
    return hvl::Truthy(P(V("__source_contains"), source, alias));
}

// The source list: a source held once, the pointer alias on removing and
// asking, the first connected pad, and what adding and clearing do to a
// running binding scan and the time of the last input.
TEST(ZedirPlayer, TheSourceList)
{
    GameRun run;
    Start(run);
    Plug(run, 0);
    Plug(run, 2);
    const hvl::Value keyboard = Member("__source_keyboard"), touch = Member("__source_touch");
    P(V("__source_add"), keyboard);
    EXPECT_EQ(hvl::GetOn(zedirtest::Global(), V("__touch_player")).obj, Player0().obj); // the mouse is the keyboard
    P(V("__source_add"), Pad(0));
    EXPECT_EQ(hvl::GetOn(zedirtest::Global(), V("__touch_player")).obj, Player0().obj);
    // Added twice: one entry, and no time stamp nor scan failure for the second.
    hvl::SetOn(Player0(), V("__rebind_state"), 1);
    hvl::SetOn(Player0(), V("__last_input_time"), -5);
    P(V("__source_add"), keyboard);
    EXPECT_EQ(Names(), "keyboard and mouse,gamepad 0");
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__last_input_time"))), -5);
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__rebind_state"))), 1);
    // A new source ends the scan with -11 and stamps the time.
    P(V("__source_add"), Pad(2));
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__rebind_state"))), 0);
    EXPECT_TRUE(run.Console().Has("Zedir: Binding scan for player 0 failed (error=-11)\n"));
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__last_input_time"))),
              hvl::Num(hvl::GetOn(zedirtest::Global(), V("__current_time"))));
    // Asking: INPUT_GAMEPAD is any pad; a pad by its slot; touch is the mouse unless told not to be.
    EXPECT_TRUE(Contains(Member("__source_gamepad")));
    EXPECT_TRUE(Contains(Pad(2)));
    EXPECT_FALSE(Contains(Pad(1)));
    EXPECT_TRUE(Contains(touch));
    EXPECT_TRUE(Contains(touch, hvl::Bool(true)));
    EXPECT_FALSE(Contains(touch, hvl::Bool(false)));
    EXPECT_FALSE(Contains(hvl::Value(5)));
    EXPECT_FALSE(Contains(hvl::NewStruct()));
    EXPECT_EQ(hvl::Num(P(V("__source_get_gamepad"))), 0);
    // Removing touch removes the keyboard-and-mouse source; the others keep their order.
    P(V("__source_remove"), touch);
    EXPECT_EQ(Names(), "gamepad 0,gamepad 2");
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(zedirtest::Global(), V("__touch_player"))));
    P(V("__source_remove"), Pad(5)); // not held: nothing
    EXPECT_EQ(Names(), "gamepad 0,gamepad 2");
    // The first held pad that is connected; none once they are gone.
    run.Backend().SetGamepad(0, GamepadState{});
    run.Frames(10);
    P(V("__source_add"), Pad(0)); // the tick took it away with the pad
    EXPECT_EQ(Names(), "gamepad 2,gamepad 0");
    EXPECT_EQ(hvl::Num(P(V("__source_get_gamepad"))), 2);
    P(V("__source_remove"), Pad(2));
    EXPECT_EQ(hvl::Num(P(V("__source_get_gamepad"))), -1);
    // Clearing ends a scan only when there was something to clear; it always stamps the time.
    P(V("__sources_clear"));
    hvl::SetOn(Player0(), V("__rebind_state"), 1);
    hvl::SetOn(Player0(), V("__last_input_time"), -5);
    P(V("__sources_clear"));
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__rebind_state"))), 1);
    EXPECT_NE(hvl::Num(hvl::GetOn(Player0(), V("__last_input_time"))), -5);
    P(V("__source_add"), keyboard);
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__rebind_state"))), 0);
    hvl::SetOn(Player0(), V("__rebind_state"), 1);
    const hvl::Value array = hvl::GetOn(Player0(), V("__source_array"));
    P(V("__sources_clear"));
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__rebind_state"))), 0);
    EXPECT_EQ(hvl::GetOn(Player0(), V("__source_array")).obj, array.obj); // emptied in place
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(zedirtest::Global(), V("__touch_player"))));
}

// Bindings without an active profile: the shared empty binding, the
// fallback profile, and the four warnings; a reset needs a default profile.
TEST(ZedirPlayer, BindingsWithoutAnActiveProfile)
{
    GameRun run;
    Start(run);
    ASSERT_TRUE(hvl::IsUndefined(hvl::GetOn(Player0(), V("__profile_name"))));
    const hvl::Value empty = P(V("__binding_get"), hvl::Undefined(), S("up"), 0, false);
    EXPECT_EQ(Text(hvl::GetOn(empty, V("__label"))), "empty binding");
    EXPECT_EQ(P(V("__binding_get"), hvl::Undefined(), S("shoot"), 1).obj, empty.obj);
    EXPECT_EQ(On(Member("__default_player"), V("__binding_get"), hvl::Undefined(), S("up"), 0, false).obj, empty.obj);
    // With the fallback on the desktop: the keyboard profile's binding itself.
    const hvl::Value up = P(V("__binding_get"), hvl::Undefined(), S("up"), 0, true);
    EXPECT_EQ(up.obj, P(V("__binding_get"), S("keyboard_and_mouse"), S("up"), 0, false).obj);
    // Keyboard and mouse not allowed: the gamepad profile.
    for (const char* flag : {"__keyboard_allowed", "__mouse_allowed"}) Builtin("variable_struct_set", zedirtest::Global(), S(flag), hvl::Bool(false));
    EXPECT_EQ(P(V("__binding_get"), hvl::Undefined(), S("up"), 0, true).obj,
              P(V("__binding_get"), S("gamepad"), S("up"), 0, false).obj);
    Builtin("variable_struct_set", zedirtest::Global(), S("__gamepad_allowed"), hvl::Bool(false));
    EXPECT_EQ(P(V("__binding_get"), hvl::Undefined(), S("up"), 0, true).obj, empty.obj);
    for (const char* flag : {"__keyboard_allowed", "__mouse_allowed", "__gamepad_allowed"})
        Builtin("variable_struct_set", zedirtest::Global(), S(flag), hvl::Bool(true));
    // A verb the profile lacks reads undefined.
    EXPECT_TRUE(hvl::IsUndefined(P(V("__binding_get"), S("touch"), S("no such verb"), 0, false)));
    const std::string& log = run.Console().Text();
    const size_t traces = zedirtest::Count(log, "Zedir: ");
    const hvl::Value key = hvl::Call(hvl_Script_input_binding_key, GlobalSelf(), GlobalSelf(), S("I"));
    P(V("__binding_set"), hvl::Undefined(), S("up"), 0, key);
    P(V("__binding_remove"), hvl::Undefined(), S("up"), 0);
    P(V("__binding_reset"), hvl::Undefined(), S("up"), 0);
    EXPECT_EQ(hvl::Length(P(V("__get_invalid_gamepad_bindings"), hvl::Undefined())), 0);
    for (const char* what : {"set binding", "remove binding", "reset binding", "get invalid bindings"})
        EXPECT_TRUE(run.Console().Has(std::string("Zedir: Warning! Cannot ") + what + ", profile was <undefined>\n")) << what;
    EXPECT_EQ(zedirtest::Count(log, "Zedir: "), traces + 4);
    // Set stores the binding itself with one trace; remove and reset write none; reset copies the default.
    P(V("__binding_set"), S("keyboard_and_mouse"), S("up"), 0, key);
    EXPECT_EQ(P(V("__binding_get"), S("keyboard_and_mouse"), S("up"), 0, false).obj, key.obj);
    EXPECT_TRUE(run.Console().Has("Zedir: Binding for profile \"keyboard_and_mouse\" verb \"up\" alternate 0 set to \"I\"\n"));
    const size_t afterSet = zedirtest::Count(log, "Zedir: ");
    P(V("__binding_reset"), S("keyboard_and_mouse"), S("up"), 0);
    const hvl::Value reset = P(V("__binding_get"), S("keyboard_and_mouse"), S("up"), 0, false);
    const hvl::Value original = On(Member("__default_player"), V("__binding_get"), S("keyboard_and_mouse"), S("up"), 0, false);
    EXPECT_NE(reset.obj, original.obj);
    EXPECT_EQ(hvl::Num(hvl::GetOn(reset, V("__value"))), hvl::Num(hvl::GetOn(original, V("__value"))));
    P(V("__binding_remove"), S("keyboard_and_mouse"), S("up"), 0);
    EXPECT_EQ(Text(hvl::GetOn(P(V("__binding_get"), S("keyboard_and_mouse"), S("up"), 0, false), V("__label"))),
              "empty binding");
    EXPECT_EQ(zedirtest::Count(log, "Zedir: "), afterSet);
    P(V("__profile_create"), S("mine"));
    EXPECT_EQ(RaisedMessage([] { P(V("__binding_reset"), S("mine"), S("up"), 0); }),
              "Zedir 7.0.1:\nProfile \"mine\" doesn't exist as a default profile");
    // A player without sources: nothing valid, no input, no report.
    EXPECT_FALSE(hvl::Truthy(P(V("__sources_validate_binding"), key)));
    EXPECT_FALSE(hvl::Truthy(P(V("__sources_any_rebind_allowed_input"))));
    EXPECT_EQ(hvl::Length(P(V("__get_invalid_gamepad_bindings"), S("keyboard_and_mouse"))), 0);
}

// The bindings a held source's pad mapping lacks: every struct binding of
// the profile for the keyboard (its map is empty), once per such source;
// for a standard pad only the empty alternates and the keys.
TEST(ZedirPlayer, InvalidGamepadBindings)
{
    GameRun run;
    Start(run);
    Plug(run, 0);
    const int32_t verbs = hvl::Length(Member("__basic_verb_array"));
    auto report = [](const char* profile) { return P(V("__get_invalid_gamepad_bindings"), S(profile)); };
    P(V("__source_add"), Member("__source_keyboard"));
    const hvl::Value keyboardOnly = report("gamepad");
    EXPECT_EQ(hvl::Length(keyboardOnly), 2 * verbs);
    const hvl::Value first = hvl::Index(keyboardOnly, 0);
    EXPECT_EQ(Text(Builtin("variable_struct_get_names", first)), "<[alternate hv verb]>"); // the struct's member order
    EXPECT_EQ(Text(hvl::GetOn(first, V("verb"))), Text(hvl::Index(Member("__basic_verb_array"), 0)));
    P(V("__source_add"), Pad(0));
    const hvl::Value both = report("gamepad");
    int32_t padRecords = 0;
    for (int32_t i = 2 * verbs; i < hvl::Length(both); ++i, ++padRecords)
        EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(hvl::Index(both, i), V("hv")))) << i;
    EXPECT_GT(padRecords, 0);
    EXPECT_LT(padRecords, 2 * verbs);
}

} // namespace zedir_player

namespace zedir_player
{

hvl::Value Constant(double strength, double duration, bool force = false)
{
    return hvl::New(GlobalSelf(), GlobalSelf(), hvl::Value(HVL_SCRIPT_ID(__input_class_vibration_constant)),
                    strength, 0, duration, hvl::Bool(force));
}
// What the mix sent to pad 0 ("-" when nothing arrived), and the events' times.
std::string Mixed()
{
    const hvl::Value pad = hvl::Index(Member("__gamepads"), 0);
    std::string out = "-";
    if (hvl::Truthy(hvl::GetOn(pad, V("__vibration_received_this_frame"))))
        out = Text(Builtin("string", hvl::GetOn(pad, V("__vibration_left"))));
    hvl::SetOn(pad, V("__vibration_received_this_frame"), false);
    const hvl::Value events = hvl::GetOn(Player0(), V("__vibration_event_array"));
    out += " [";
    for (int32_t i = 0; i < hvl::Length(events); ++i)
        out += (i ? " " : "") + Text(Builtin("string", hvl::GetOn(hvl::Index(events, i), V("__time"))));
    return out + "]";
}

// The player's mix, tick by tick: events summed and scaled, unclamped; an
// event's last frame still counts; a pause holds the unforced events where
// they stand; nothing is sent in source modes 3 and 4 or without a pad.
TEST(ZedirPlayer, TheVibrationMix)
{
    GameRun run;
    Start(run);
    Plug(run, 0);
    P(V("__source_add"), Pad(0));
    run.Frames(1);
    auto tick = [] {
        P(V("__tick_vibration"));
        return Mixed();
    };
    auto add = [](const hvl::Value& event) { P(V("__vibration_add_event"), event); };
    EXPECT_EQ(tick(), "0 []");
    hvl::SetOn(Player0(), V("__vibration_strength"), 0.5);
    add(Constant(0.7, 3));
    add(Constant(0.6, 1));
    add(Constant(0.4, 3));
    EXPECT_EQ(tick(), "0.85 [1 1]"); // (0.7 + 0.6 + 0.4) * 0.5: the second ended, each ticked once
    EXPECT_EQ(tick(), "0.55 [2 2]");
    hvl::SetOn(Player0(), V("__vibration_strength"), 2);
    add(Constant(0.25, 5, true));
    hvl::SetOn(Player0(), V("__vibration_paused"), true);
    EXPECT_EQ(tick(), "0.50 [2 2 1]"); // only the forced event runs
    add(Constant(1, 5));              // refused while paused
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! New vibration event ignored, player 0 vibration is paused\n"));
    hvl::SetOn(Player0(), V("__vibration_paused"), false);
    EXPECT_EQ(tick(), "2.70 [2]"); // 1.1 + 0.25 unclamped, times 2; the two ended
    for (const double mode : {3, 4}) {
        hvl::SetOn(zedirtest::Global(), V("__source_mode"), mode);
        EXPECT_EQ(tick(), "- [2]");
    }
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 0);
    // Without a pad the events wait unticked; a pad added starts them together.
    P(V("__source_remove"), Pad(0));
    P(V("__source_add"), Member("__source_keyboard"));
    add(Constant(0.5, 4));
    EXPECT_EQ(tick(), "- [2 0]");
    P(V("__source_add"), Pad(0));
    EXPECT_EQ(tick(), "1.50 [3 1]");
    hvl::SetOn(Player0(), V("__connected"), false);
    EXPECT_EQ(tick(), "- [3 1]");
}

} // namespace zedir_player

namespace zedir_player
{

hvl::Value Binding(const char* type, const hvl::Value& value)
{
    return hvl::NewStruct(V("__type"), S(type), V("__value"), value);
}
hvl::Value Entry(std::initializer_list<std::pair<const char*, double>> members)
{
    // A mapping entry's four members, undefined unless given.
    hvl::Value entry = hvl::NewStruct(V("__raw"), hvl::Undefined(), V("__raw_negative"), hvl::Undefined(),
                                      V("__hat_mask"), hvl::Undefined(), V("__hat_mask_negative"), hvl::Undefined());
    for (const auto& [name, v] : members) Builtin("variable_struct_set", entry, S(name), v);
    return entry;
}
std::string Valid(const hvl::Value& source, const hvl::Value& binding)
{
    std::string answer;
    const std::string raised = RaisedMessage([&] { answer = zedirtest::Answer(On(source, V("__validate_binding"), binding)); });
    return raised.empty() ? answer : raised;
}

// What a source can produce, input by input: the key range's ends, ignored
// keys, mouse buttons and the wheel on the desktop and on mobile, virtual
// buttons, and a raw pad's mapping entries against its counts and hat.
TEST(ZedirPlayer, ASourcesBindingValidity)
{
    GameRun run;
    Start(run);
    RawPadState raw{};
    raw.connected = true;
    raw.buttonCount = 4;
    raw.axisCount = 2;
    raw.hatCount = 1;
    run.Frames(10);
    run.Backend().SetRawPad(1, raw, "Raw Pad");
    run.Frames(2);
    const hvl::Value rawPad = hvl::Index(Member("__gamepads"), 5);
    ASSERT_EQ(hvl::KindOf(rawPad), RV_OBJECT);
    const hvl::Value keyboard = Member("__source_keyboard"), mouse = Source(1), touch = Member("__source_touch");
    hvl::Call(hvl_Script_input_ignore_key_add, GlobalSelf(), GlobalSelf(), 65);
    struct Row {
        const char* name;
        hvl::Value source, binding;
        const char* answer;
    } rows[] = {
        {"key 7", keyboard, Binding("key", 7), "false"},
        {"key 8", keyboard, Binding("key", 8), "true"},
        {"key 57343", keyboard, Binding("key", 57343), "true"},
        {"key 57344", keyboard, Binding("key", 57344), "false"},
        {"an ignored key", keyboard, Binding("key", 65), "false"},
        {"a key on the mouse", mouse, Binding("key", 66), "true"},
        {"a key on touch", touch, Binding("key", 66), "false"},
        {"mouse button 0", keyboard, Binding("mouse button", 0), "false"},
        {"mouse button 1", keyboard, Binding("mouse button", 1), "true"},
        {"mouse button 5", mouse, Binding("mouse button", 5), "true"},
        {"mouse button 6", keyboard, Binding("mouse button", 6), "false"},
        {"the wheel", keyboard, Binding("mouse wheel down", hvl::Undefined()), "true"},
        {"the wheel on touch", touch, Binding("mouse wheel up", hvl::Undefined()), "false"},
        {"a virtual button on touch", touch, Binding("virtual button", hvl::Undefined()), "true"},
        {"a virtual button on the keyboard", keyboard, Binding("virtual button", hvl::Undefined()), "false"},
        {"a pad button on the keyboard", keyboard, Binding("gamepad button", hvl::gp_face1), "false"},
        {"an empty binding", keyboard, Binding("", hvl::Undefined()), "Zedir 7.0.1:\nBinding validity unhandled"},
        {"no type", Pad(5), hvl::NewStruct(V("__type"), hvl::Undefined(), V("__value"), hvl::Undefined()),
         "Zedir 7.0.1:\nBinding validity unhandled"},
    };
    for (const Row& r : rows) EXPECT_EQ(Valid(r.source, r.binding), r.answer) << r.name;
    // On mobile only the left button stays.
    hvl::SetOn(zedirtest::Global(), V("__on_mobile"), true);
    EXPECT_EQ(Valid(keyboard, Binding("mouse button", 1)), "true");
    EXPECT_EQ(Valid(keyboard, Binding("mouse button", 2)), "false");
    EXPECT_EQ(Valid(keyboard, Binding("mouse wheel up", hvl::Undefined())), "false");
    hvl::SetOn(zedirtest::Global(), V("__on_mobile"), false);
    hvl::SetOn(zedirtest::Global(), V("__mouse_allowed"), false);
    EXPECT_EQ(Valid(keyboard, Binding("mouse button", 1)), "false");
    hvl::SetOn(zedirtest::Global(), V("__mouse_allowed"), true);
    hvl::SetOn(zedirtest::Global(), V("__keyboard_allowed"), false);
    EXPECT_EQ(Valid(keyboard, Binding("key", 66)), "false");
    hvl::SetOn(zedirtest::Global(), V("__keyboard_allowed"), true);
    // The raw pad's mapping, entry by entry.
    const hvl::Value map = hvl::NewStruct();
    const std::pair<int32_t, hvl::Value> entries[] = {
        {hvl::gp_face1, Entry({{"__raw", 3}})},
        {hvl::gp_face2, Entry({{"__raw", 4}})},
        {hvl::gp_face3, Entry({{"__raw", 0}, {"__hat_mask", 3}})},
        {hvl::gp_face4, Entry({{"__raw", 0}, {"__hat_mask_negative", 8}})},
        {hvl::gp_axislh, Entry({{"__raw_negative", 1}})},
        {hvl::gp_axislv, Entry({{"__raw", 2}})},
        {hvl::gp_shoulderlb, Entry({{"__raw", zedir::kTriggerAxisLeft}})},
        {hvl::gp_start, Entry({})},
    };
    for (const auto& [constant, entry] : entries)
        Builtin("variable_struct_set", map, Builtin("string", hvl::Value(constant)), entry);
    hvl::SetOn(rawPad, V("__mapping_hv_to_raw"), map);
    struct PadRow {
        const char* name;
        const char* type;
        int32_t constant;
        bool xinput;
        const char* answer;
    } padRows[] = {
        {"raw button 3 of 4", "gamepad button", hvl::gp_face1, false, "true"},
        {"raw button 4 of 4", "gamepad button", hvl::gp_face2, false, "false"},
        {"hat mask 3", "gamepad button", hvl::gp_face3, false, "false"},
        {"hat mask 8 of the negative half", "gamepad button", hvl::gp_face4, false, "true"},
        {"the negative half's axis 1 of 2", "gamepad axis", hvl::gp_axislh, false, "true"},
        {"axis 2 of 2", "gamepad axis", hvl::gp_axislv, false, "false"},
        {"the XInput trigger axis", "gamepad axis", hvl::gp_shoulderlb, true, "true"},
        {"the same raw axis without XInput", "gamepad axis", hvl::gp_shoulderlb, false, "false"},
        {"an entry without a raw input", "gamepad button", hvl::gp_start, false, "false"},
        {"a constant the map lacks", "gamepad button", hvl::gp_select, false, "false"},
    };
    for (const PadRow& r : padRows) {
        hvl::SetOn(rawPad, V("__xinput"), r.xinput);
        EXPECT_EQ(Valid(Pad(5), Binding(r.type, r.constant)), r.answer) << r.name;
    }
    EXPECT_EQ(Valid(Pad(6), Binding("gamepad button", hvl::gp_face1)), "false"); // an empty slot
}

// The sources' names and equality by kind and slot.
TEST(ZedirPlayer, SourcesNamesAndEquality)
{
    GameRun run;
    Start(run);
    const hvl::Value keyboard = Member("__source_keyboard"), touch = Member("__source_touch");
    EXPECT_EQ(Text(Builtin("string", keyboard)), "keyboard and mouse");
    EXPECT_EQ(Text(Builtin("string", Member("__source_mouse"))), "keyboard and mouse");
    EXPECT_EQ(Text(Builtin("string", touch)), "touch");
    EXPECT_EQ(Text(Builtin("string", Source(2))), "gamepad undefined");
    EXPECT_EQ(RaisedMessage([] { Source(4); }), "Zedir 7.0.1:\nSource \"4\" not recognised");
    auto equal = [](const hvl::Value& a, const hvl::Value& b) { return hvl::Truthy(On(a, V("__equal_to"), b)); };
    EXPECT_FALSE(equal(keyboard, touch));
    EXPECT_FALSE(equal(touch, keyboard));
    EXPECT_FALSE(equal(keyboard, Source(1)));
    EXPECT_TRUE(equal(keyboard, Source(0)));
    EXPECT_TRUE(equal(Pad(3), Source(2, hvl::Value(3))));
    EXPECT_FALSE(equal(Pad(3), Pad(4)));
    EXPECT_FALSE(equal(keyboard, hvl::NewStruct(V("__source"), 9)));
    EXPECT_TRUE(hvl::Truthy(On(touch, V("__is_connected"))));
    EXPECT_FALSE(hvl::Truthy(On(Pad(3), V("__is_connected"))));
    const hvl::Value odd = Source(0);
    hvl::SetOn(odd, V("__source"), 6);
    EXPECT_EQ(RaisedMessage([&] { On(odd, V("__is_connected")); }), "Zedir 7.0.1:\nSource \"6\" not recognised");
}

} // namespace zedir_player

namespace zedir_player
{

// An import given a record in the older key form writes what it read there
// under the current keys of that record; a refused import leaves it as it was.
TEST(ZedirPlayer, AnImportWritesTheCurrentKeysIntoTheRecordItWasGiven)
{
    GameRun run;
    Start(run);
    const hvl::Value profile = P(V("__profile_export"), S("keyboard_and_mouse"));
    auto older = [&](const hvl::Value& inverted) {
        const hvl::Value thresholds = hvl::NewStruct();
        Builtin("variable_struct_set", thresholds, Builtin("string", hvl::Value(hvl::gp_axislh)),
                hvl::NewStruct(V("mini"), 0.25, V("maxi"), 0.5));
        return hvl::NewStruct(V("profiles"), hvl::NewStruct(V("older"), profile), V("axis_thresholds"), thresholds,
                              V("gyro"), hvl::NewStruct(V("axis_x"), 0, V("axis_y"), 2, V("sensitivity_x"), 1, V("sensitivity_y"), -1),
                              V("gamepad_type_override"), S("ps4"), V("vibration_strength"), 0.5,
                              V("__vibration_strength"), 1, V("trigger_effect_strength"), 0.75, V("cursor_inverted"), inverted);
    };
    const hvl::Value refused = older(hvl::Value(5));
    EXPECT_EQ(RaisedMessage([&] { P(V("__import"), refused); }), "Zedir 7.0.1:\nPlayer 0 cursor inversion is corrupted");
    EXPECT_FALSE(hvl::Truthy(Builtin("variable_struct_exists", refused, S("__profiles"))));
    EXPECT_EQ(hvl::Num(hvl::GetOn(refused, V("__vibration_strength"))), 1);
    const hvl::Value record = older(hvl::Bool(true));
    P(V("__import"), record);
    EXPECT_EQ(hvl::GetOn(record, V("__profiles")).obj, hvl::GetOn(record, V("profiles")).obj);
    EXPECT_EQ(hvl::GetOn(record, V("__axis_thresholds")).obj, hvl::GetOn(record, V("axis_thresholds")).obj);
    EXPECT_EQ(hvl::GetOn(record, V("__gyro")).obj, hvl::GetOn(record, V("gyro")).obj);
    EXPECT_EQ(Text(hvl::GetOn(record, V("__gamepad_type_override"))), "ps4");
    EXPECT_EQ(hvl::Num(hvl::GetOn(record, V("__vibration_strength"))), 0.5); // the older key wins
    EXPECT_EQ(hvl::Num(hvl::GetOn(record, V("__trigger_effect_strength"))), 0.75);
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(record, V("__cursor_inverted"))));
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__vibration_strength"))), 0.5);
    // The current key wins for profiles when it holds a struct: nothing is copied over it.
    const hvl::Value current = P(V("__export"));
    const hvl::Value profiles = hvl::GetOn(current, V("__profiles"));
    hvl::SetOn(current, V("profiles"), hvl::NewStruct());
    P(V("__import"), current);
    EXPECT_EQ(hvl::GetOn(current, V("__profiles")).obj, profiles.obj);
}

} // namespace zedir_player

namespace zedir_player
{

// A runtime without is_instanceof: sources and bindings are still told by
// their constructor's name, so a filtered binding scan still finds its key.
TEST(ZedirPlayer, WithoutIsInstanceofSourcesAndBindingsAreKnownByName)
{
    GameRun run;
    Start(run);
    hvl::SetOn(zedirtest::Global(), V("__use_is_instanceof"), false);
    CInstance* g = GlobalSelf();
    const hvl::Value keyboard = Member("__source_keyboard");
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_value_is_binding, g, g, hvl::Call(hvl_Script_input_binding_empty, g, g))));
    EXPECT_FALSE(hvl::Truthy(hvl::Call(hvl_Script_input_value_is_binding, g, g, keyboard)));
    hvl::Call(hvl_Script_input_source_set, g, g, keyboard);
    EXPECT_EQ(RaisedMessage([&] { hvl::Call(hvl_Script_input_source_set, g, g, hvl::NewStruct()); }),
              "Zedir 7.0.1:\nInvalid source provided ()");
    hvl::Call(hvl_Script_input_binding_scan_params_set, g, g, hvl::Undefined(), hvl::Undefined(), keyboard);
    hvl::Call(hvl_Script_input_binding_scan_start, g, g, hvl::Value(HVL_SCRIPT_ID(input_binding_empty)));
    run.Frames(2);
    run.Key('K', true);
    run.Frames(1);
    run.Key('K', false);
    EXPECT_TRUE(run.Console().Has("Zedir: Binding found for player 0: \"K\"\n"));
}

} // namespace zedir_player

namespace zedir_player
{

// The scan's reading: two sources reporting in one frame give the later
// one's binding; a pad's binding carries its slot in the multidevice mode
// only; the wheel counts while the mouse is not allowed; a failure without
// a failure callback only traces.
TEST(ZedirPlayer, TheBindingScansReading)
{
    GameRun run;
    Start(run);
    Plug(run, 0);
    CInstance* g = GlobalSelf();
    P(V("__source_add"), Member("__source_keyboard"));
    P(V("__source_add"), Pad(0));
    GamepadState pad;
    pad.connected = true;
    pad.buttons = kPadA;
    run.Key('K', true);
    run.Backend().SetGamepad(0, pad, "Rumble Pad");
    hvl::Call(hvl_Script_input_binding_scan_start, g, g, hvl::Value(HVL_SCRIPT_ID(input_binding_empty)));
    run.Frames(3);
    ASSERT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__rebind_state"))), 1); // both held: waiting
    hvl::SetOn(Player0(), V("__rebind_state"), 2);
    P(V("__tick_binding_scan"));
    EXPECT_TRUE(run.Console().Has("Zedir: Binding found for player 0: \"gamepad face south\"\n"));
    EXPECT_FALSE(run.Console().Has("Zedir: Binding found for player 0: \"K\"\n"));
    run.Key('K', false);
    // Pad A still held: the slot in the multidevice mode only.
    auto scan = [](const hvl::Value& source) {
        return On(source, V("__scan_for_binding"), 0, false, hvl::Undefined(), hvl::Undefined());
    };
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(scan(Pad(0)), V("__gamepad_index"))));
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 4);
    EXPECT_EQ(hvl::Num(hvl::GetOn(scan(Pad(0)), V("__gamepad_index"))), 0);
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 0);
    EXPECT_TRUE(hvl::Truthy(On(Pad(0), V("__scan_for_binding"), 0, true, hvl::Undefined(), hvl::Undefined())));
    EXPECT_TRUE(hvl::IsUndefined(scan(Member("__source_touch"))));
    // The wheel, with the mouse not allowed.
    run.Backend().Inject(InputEvent_Wheel(1, 10, 10));
    run.Frames(1);
    hvl::SetOn(zedirtest::Global(), V("__mouse_allowed"), false);
    EXPECT_EQ(Text(Builtin("string", scan(Member("__source_keyboard")))), "mouse wheel up");
    hvl::SetOn(zedirtest::Global(), V("__mouse_allowed"), true);
    // No failure callback: the failure only traces.
    hvl::Call(hvl_Script_input_binding_scan_start, g, g, hvl::Value(HVL_SCRIPT_ID(input_binding_empty)));
    EXPECT_EQ(RaisedMessage([&] { hvl::Call(hvl_Script_input_binding_scan_abort, g, g, 0); }), "");
    EXPECT_TRUE(run.Console().Has("Zedir: Binding scan for player 0 failed (error=-30)\n"));
}

} // namespace zedir_player

namespace zedir_player
{

std::string Motion(const hvl::Value& m)
{
    if (hvl::IsUndefined(m)) return "undefined";
    std::string out;
    for (const char* f : {"acceleration_x", "acceleration_y", "acceleration_z", "angular_velocity_x",
                          "angular_velocity_y", "angular_velocity_z"})
        out += (out.empty() ? "" : " ") + Text(Builtin("string", Builtin("variable_struct_get", m, S(f))));
    return out;
}

// Motion by the source mode: in mode 3 without a gyro pad the member-wise sum
// of every pad's reading in one shared struct (the rest values without a pad,
// zeros when no pad has a reader); in mode 4 the gyro pad's own reading.
TEST(ZedirPlayer, MotionMixedAndFromTheGyroPad)
{
    GameRun run;
    zedirtest::g_withSteamworks = true;
    zedirtest::g_steam.handleOfIndex = {{1, 7}, {2, 8}};
    zedirtest::g_steam.typeOfHandle = {{7, 4}, {8, 4}}; // ps4
    zedirtest::g_steam.motionFields = {16384, 16384, -8192, 5898.24, 5898.24 * 2, -5898.24};
    Start(run);
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 3);
    const hvl::Value rest = P(V("__motion_data_get"));
    EXPECT_EQ(Motion(rest), "0 -1 0 0 0 0");
    Plug(run, 0);
    hvl::SetOn(hvl::Index(Member("__gamepads"), 0), V("__motion"), hvl::Undefined()); // a pad without a reader
    EXPECT_EQ(Motion(P(V("__motion_data_get"))), "0 0 0 0 0 0");
    Plug(run, 1);
    Plug(run, 2);
    EXPECT_EQ(Motion(P(V("__motion_data_get"))), "2 -2 1 2 2 -4");
    EXPECT_EQ(P(V("__motion_data_get")).obj, rest.obj); // one struct, refilled
    // Mode 4: the gyro pad's reading, not the player's own pad's (slot 0 has no reader).
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 4);
    P(V("__source_add"), Pad(0));
    EXPECT_EQ(Motion(P(V("__motion_data_get"))), "undefined");
    hvl::SetOn(Player0(), V("__gyro_gamepad"), 1);
    EXPECT_EQ(Motion(P(V("__motion_data_get"))), "1 -1 0.50 1 1 -2");
    hvl::SetOn(Player0(), V("__gyro_gamepad"), 5); // an empty slot
    EXPECT_EQ(Motion(P(V("__motion_data_get"))), "undefined");
    // Mode 3 with a gyro pad set reads the player's own pad.
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 3);
    EXPECT_EQ(Motion(P(V("__motion_data_get"))), "undefined");
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), 0);
}

// The gyro's screen size, worked out when the gyro is switched on, by the pointer's space.
TEST(ZedirPlayer, TheGyroScreenSizeBySpace)
{
    GameRun run;
    Start(run);
    // Every size its own, so each space shows which it read.
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "display_set_gui_size", 400, 300);
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "window_set_size", 640, 480);
    run.Frames(2);
    auto size = [] {
        return Text(Builtin("string", hvl::GetOn(Player0(), V("__gyro_screen_width")))) + "x" +
               Text(Builtin("string", hvl::GetOn(Player0(), V("__gyro_screen_height"))));
    };
    auto of = [](const char* w, const char* h) {
        return Text(Builtin("string", hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), w))) + "x" +
               Text(Builtin("string", hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), h)));
    };
    const std::string room = Text(Builtin("string", hvl::Get(GlobalSelf(), V("room_width")))) + "x" +
                             Text(Builtin("string", hvl::Get(GlobalSelf(), V("room_height"))));
    struct Row {
        double space;
        std::string expected;
    } rows[] = {{0, room}, {1, of("display_get_gui_width", "display_get_gui_height")},
                {2, of("window_get_width", "window_get_height")}, {7, of("display_get_width", "display_get_height")}};
    for (const Row& r : rows) {
        hvl::SetOn(zedirtest::Global(), V("__pointer_coord_space"), r.space);
        P(V("__gyro_enabled_set"), true);
        EXPECT_EQ(size(), r.expected) << r.space;
        EXPECT_TRUE(hvl::Truthy(hvl::GetOn(Player0(), V("__gyro_enabled"))));
    }
    hvl::SetOn(zedirtest::Global(), V("__pointer_coord_space"), 0);
    P(V("__gyro_enabled_set"), false);
    EXPECT_EQ(size(), rows[3].expected);
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(Player0(), V("__gyro_enabled"))));
}

} // namespace zedir_player

namespace zedir_player
{

// A reset: default profiles back to their bindings, custom ones gone (the
// automatic profile taken when the active one goes), every setting at its
// default but the trigger effect strength.
TEST(ZedirPlayer, AResetKeepsOnlyTheTriggerEffectStrength)
{
    GameRun run;
    Start(run);
    P(V("__source_add"), Member("__source_keyboard"));
    P(V("__profile_create"), S("mine"));
    P(V("__profile_set"), S("mine"));
    P(V("__binding_remove"), S("keyboard_and_mouse"), S("up"), 0);
    P(V("__axis_threshold_set"), hvl::gp_axislh, 0.1, 0.9);
    for (const auto& [member, value] : std::initializer_list<std::pair<const char*, hvl::Value>>{
             {"__gamepad_type_override", S("ps5")}, {"__vibration_strength", hvl::Value(0.5)},
             {"__trigger_effect_strength", hvl::Value(0.25)}, {"__gyro_axis_x", hvl::Value(2)},
             {"__gyro_sensitivity_y", hvl::Value(3)}, {"__cursor_inverted", hvl::Bool(true)}})
        Builtin("variable_struct_set", Player0(), S(member), value);
    P(V("__reset"));
    EXPECT_FALSE(hvl::Truthy(P(V("__profile_exists"), S("mine"))));
    EXPECT_EQ(Text(P(V("__profile_get"))), "keyboard_and_mouse");
    EXPECT_EQ(Text(hvl::GetOn(P(V("__binding_get"), S("keyboard_and_mouse"), S("up"), 0, false), V("__label"))), "W");
    EXPECT_EQ(hvl::Num(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_names_count", hvl::GetOn(Player0(), V("__axis_thresholds_dict")))), 0);
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(Player0(), V("__gamepad_type_override"))));
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__vibration_strength"))), 1);
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__trigger_effect_strength"))), 0.25);
    EXPECT_EQ(Text(Builtin("typeof", hvl::GetOn(Player0(), V("__gyro_axis_x")))), "int64");
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__gyro_axis_x"))), 1);
    EXPECT_EQ(hvl::Num(hvl::GetOn(Player0(), V("__gyro_sensitivity_y"))), -2);
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(Player0(), V("__cursor_inverted"))));
}

} // namespace zedir_player

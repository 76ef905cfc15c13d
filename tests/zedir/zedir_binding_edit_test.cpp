// Binding properties (the constructors, a binding's own gamepad slot and
// thresholds, refused when the reading could not use them) and the editing
// of bindings in a player's profiles: get, set, remove, swap, safe set,
// collisions, verbs by input and validity, on the default and a custom
// profile, with the automatic profiles' kind check and the fallback reads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace binding_edit_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

#define V(name) HVL_VAR(name)
#define CALL(name, ...) hvl::Call(hvl_Script_##name, GlobalSelf(), GlobalSelf() __VA_OPT__(, ) __VA_ARGS__)

const std::string kPrefix = "Zedir 7.0.1:\n";

// The library error a call raises, as "Zedir 7.0.1:\n<text>" ("" when none).
std::string ErrorOf(const std::function<void()>& call)
{
    return zedirtest::RaisedMessage(call);
}

hvl::Value S(const char* text)
{
    return hvl::String(text);
}
std::string Text(const RValue& value)
{
    return hvl::KindOf(value) == RV_STRING ? std::string(value.str->Text()) : zedirtest::Describe(value);
}
std::string Name(const RValue& binding)
{
    return Text(CALL(input_binding_get_name, binding));
}
using zedirtest::Count;
hvl::Value Key(char key)
{
    return CALL(input_binding_key, S(std::string(1, key).c_str()));
}

TEST(ZedirBindingProperties, ConstructorsAndTheTypeTest)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    struct Row {
        const char* name;
        hvl::Value binding;
        const char* type;
        double value;       // NAN: undefined
        int negative;       // -1: undefined
        const char* source; // the global state's member the source type answers
    };
    const double none = std::nan("");
    const Row rows[] = {
        {"key by text", CALL(input_binding_key, S("w")), "key", 'W', -1, "__source_keyboard"},
        {"key past the keyboard's codes", CALL(input_binding_key, 300), "key", 300, -1, "__source_keyboard"},
        {"mouse button", CALL(input_binding_mouse_button, hvl::mb_right), "mouse button", 2, -1,
         "__source_mouse"},
        {"wheel up", CALL(input_binding_mouse_wheel_up), "mouse wheel up", none, -1, "__source_mouse"},
        {"wheel down", CALL(input_binding_mouse_wheel_down), "mouse wheel down", none, -1, "__source_mouse"},
        {"left trigger", CALL(input_binding_gamepad_button, hvl::gp_shoulderlb), "gamepad axis",
         hvl::gp_shoulderlb, 0, "__source_gamepad"},
        {"right trigger", CALL(input_binding_gamepad_button, hvl::gp_shoulderrb), "gamepad axis",
         hvl::gp_shoulderrb, 0, "__source_gamepad"},
        {"shoulder", CALL(input_binding_gamepad_button, hvl::gp_shoulderl), "gamepad button",
         hvl::gp_shoulderl, -1, "__source_gamepad"},
        {"axis without a direction", CALL(input_binding_gamepad_axis, hvl::gp_axislh), "gamepad axis",
         hvl::gp_axislh, -1, "__source_gamepad"},
        {"virtual button", CALL(input_binding_virtual_button), "virtual button", none, -1, "__source_touch"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(hvl::Truthy(CALL(input_value_is_binding, r.binding)));
        EXPECT_EQ(Text(hvl::GetOn(r.binding, V("__type"))), r.type);
        const hvl::Value value = hvl::GetOn(r.binding, V("__value"));
        if (std::isnan(r.value))
            EXPECT_TRUE(hvl::IsUndefined(value));
        else
            EXPECT_TRUE(hvl::Eq(value, r.value));
        const hvl::Value negative = hvl::GetOn(r.binding, V("__axis_negative"));
        if (r.negative < 0)
            EXPECT_TRUE(hvl::IsUndefined(negative));
        else
            EXPECT_TRUE(hvl::Eq(negative, r.negative));
        EXPECT_TRUE(hvl::Eq(CALL(input_binding_get_source_type, r.binding), zedirtest::Member(r.source)));
    }
    // A key code past 32 bits would wrap onto another key in the reading.
    EXPECT_EQ(ErrorOf([] { CALL(input_binding_key, 4294967361.0); }), kPrefix + "Invalid key code (4294967361)");
    // Numbers the reading takes without fault are stored as given: a fraction
    // or a code without a key, a mouse button past 5, a pad constant the pad lacks.
    const struct {
        const char* name;
        std::function<hvl::Value()> make;
        double value;
    } kept[] = {
        {"fractional key", [] { return CALL(input_binding_key, 65.5); }, 65.5},
        {"negative key", [] { return CALL(input_binding_key, -3); }, -3},
        {"mouse button 6", [] { return CALL(input_binding_mouse_button, 6); }, 6},
        {"unknown pad button", [] { return CALL(input_binding_gamepad_button, 5); }, 5},
        {"unknown pad axis", [] { return CALL(input_binding_gamepad_axis, 7, true); }, 7},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.name);
        hvl::Value made;
        EXPECT_EQ(ErrorOf([&] { made = k.make(); }), "");
        EXPECT_TRUE(hvl::Eq(hvl::GetOn(made, V("__value")), k.value));
    }
    const hvl::Value empty = CALL(input_binding_empty);
    EXPECT_TRUE(hvl::Truthy(CALL(input_value_is_binding, empty)));
    EXPECT_EQ(Name(empty), "empty binding");
    // The source of an empty binding is traced and undefined; a type outside
    // the seven raises.
    EXPECT_TRUE(hvl::IsUndefined(hvl::CallMember(GlobalSelf(), GlobalSelf(), empty, V("__source_type_get"))));
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! Binding type has not been defined\n"));
    const hvl::Value odd = CALL(input_binding_key, S("w"));
    hvl::SetOn(odd, V("__type"), S("jetpack"));
    EXPECT_EQ(ErrorOf([&] { hvl::CallMember(GlobalSelf(), GlobalSelf(), odd, V("__source_type_get")); }),
              kPrefix + "Unhandled binding type \"jetpack\"");
    // Values that are not bindings.
    const std::pair<hvl::Value, const char*> others[] = {
        {hvl::Undefined(), "undefined"}, {hvl::Value(3), "number"},    {S("key"), "string"},
        {hvl::NewArray(), "array"},      {hvl::NewStruct(), "struct"},
    };
    for (const auto& [value, kind] : others) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Name(value), "not a binding");
        EXPECT_FALSE(hvl::Truthy(CALL(input_value_is_binding, value)));
        EXPECT_TRUE(hvl::IsUndefined(CALL(input_binding_get_source_type, value)));
        const std::string error = kPrefix + "Parameter is not a binding (typeof=" + kind + ")";
        EXPECT_EQ(ErrorOf([&] { CALL(input_binding_gamepad_get, value); }), error);
        EXPECT_EQ(ErrorOf([&] { CALL(input_binding_gamepad_set, value, 0); }), error);
        EXPECT_EQ(ErrorOf([&] { CALL(input_binding_threshold_get, value); }), error);
        EXPECT_EQ(ErrorOf([&] { CALL(input_binding_threshold_set, value, 0.2, 0.8); }), error);
    }
}

// A whole number is a key, button, axis, slot or threshold whatever numeric
// kind the script hands over: a 32- or 64-bit integer as well as a real.
TEST(ZedirBindingProperties, IntegerKindsAreNumbersToo)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    const auto int32 = [](int32_t n) {
        hvl::Value v;
        RValue_InitInt32(&v, n);
        return v;
    };
    const auto int64 = [](int64_t n) {
        hvl::Value v;
        RValue_InitInt64(&v, n);
        return v;
    };
    struct Row {
        const char* name;
        std::function<hvl::Value()> make;
        std::string label;
    };
    const Row rows[] = {
        {"a key as a 64-bit integer", [&] { return CALL(input_binding_key, int64('W')); }, "W"},
        {"a key as a 32-bit integer", [&] { return CALL(input_binding_key, int32('W')); }, "W"},
        {"a pad button as a 32-bit integer", [&] { return CALL(input_binding_gamepad_button, int32(hvl::gp_face1)); },
         "gamepad face south"},
        {"a trigger as a 64-bit integer", [&] { return CALL(input_binding_gamepad_button, int64(hvl::gp_shoulderrb)); },
         Name(CALL(input_binding_gamepad_button, hvl::gp_shoulderrb))},
        {"a mouse button as a 64-bit integer", [&] { return CALL(input_binding_mouse_button, int64(hvl::mb_left)); },
         Name(CALL(input_binding_mouse_button, hvl::mb_left))},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        hvl::Value binding;
        EXPECT_EQ(ErrorOf([&] { binding = r.make(); }), "");
        EXPECT_EQ(Name(binding), r.label);
    }
    const hvl::Value axis = CALL(input_binding_gamepad_axis, int32(hvl::gp_axislh), true);
    EXPECT_EQ(ErrorOf([&] { CALL(input_binding_threshold_set, axis, int32(0), int64(1)); }), "");
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(CALL(input_binding_threshold_get, axis), V("maxi")), 1));
    EXPECT_EQ(ErrorOf([&] { CALL(input_binding_gamepad_set, axis, int64(3)); }), ""); // not connected: kept
    EXPECT_TRUE(hvl::IsUndefined(CALL(input_binding_gamepad_get, axis)));
}

// Where the runtime's is_instanceof is not used, bindings and sources are
// known by the name instanceof gives their constructor.
TEST(ZedirBindingProperties, ClassesKnownByTheirConstructorsName)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    hvl::SetOn(zedirtest::Global(), V("__use_is_instanceof"), false);
    EXPECT_TRUE(hvl::Truthy(CALL(input_value_is_binding, Key('w'))));
    EXPECT_FALSE(hvl::Truthy(CALL(input_value_is_binding, hvl::NewStruct())));
    EXPECT_EQ(Name(Key('w')), "W");
    const hvl::Value keyboard = zedirtest::Member("__source_keyboard");
    EXPECT_EQ(ErrorOf([&] { CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(), keyboard); }), "");
    EXPECT_NE(ErrorOf([&] {
                  CALL(input_binding_scan_params_set, hvl::Undefined(), hvl::Undefined(), hvl::NewStruct());
              }).find("Value in filter array is not a source (index 0, "),
              std::string::npos);
    EXPECT_EQ(ErrorOf([&] { CALL(input_source_set, keyboard); }), "");
    hvl::SetOn(zedirtest::Global(), V("__use_is_instanceof"), true);
}

// Thresholds the reading can use are taken; any other pair raises and leaves
// the binding's thresholds as they were.
TEST(ZedirBindingProperties, ThresholdsAreCheckedWhereTheyAreSet)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    const hvl::Value binding = CALL(input_binding_gamepad_axis, hvl::gp_axislh, false);
    const double nan = std::nan(""), inf = INFINITY;
    struct Row {
        const char* name;
        hvl::Value min, max;
        bool taken;
    };
    const Row rows[] = {
        {"inside", hvl::Value(0.2), hvl::Value(0.8), true},
        {"whole range", hvl::Value(0), hvl::Value(1), true},
        {"both undefined", hvl::Undefined(), hvl::Undefined(), true},
        {"equal", hvl::Value(0.5), hvl::Value(0.5), false},
        {"reversed", hvl::Value(0.8), hvl::Value(0.2), true},
        // Outside 0 to 1 the reading still divides by a width above 0.
        {"below 0", hvl::Value(-0.1), hvl::Value(0.5), true},
        {"above 1", hvl::Value(0.2), hvl::Value(1.5), true},
        {"not a number", hvl::Value(nan), hvl::Value(0.5), false},
        {"infinite", hvl::Value(0.1), hvl::Value(inf), false},
        {"text", S("0.1"), hvl::Value(0.5), false},
        // One side undefined: the reading takes the player's pair instead.
        {"only the minimum", hvl::Value(0.2), hvl::Undefined(), true},
        {"only the maximum", hvl::Undefined(), hvl::Value(0.8), true},
        {"text beside undefined", S("0.1"), hvl::Undefined(), true},
    };
    CALL(input_binding_threshold_set, binding, 0.25, 0.75);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string before = zedirtest::Describe(CALL(input_binding_threshold_get, binding));
        const std::string error = ErrorOf([&] { CALL(input_binding_threshold_set, binding, r.min, r.max); });
        const hvl::Value pair = CALL(input_binding_threshold_get, binding);
        if (r.taken) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(hvl::Eq(hvl::GetOn(pair, V("mini")), r.min));
            EXPECT_TRUE(hvl::Eq(hvl::GetOn(pair, V("maxi")), r.max));
        } else {
            EXPECT_NE(error.find("Binding thresholds must be different numbers"),
                      std::string::npos)
                << error;
            EXPECT_EQ(zedirtest::Describe(pair), before);
        }
        CALL(input_binding_threshold_set, binding, 0.25, 0.75);
    }
    // The pair is a new copy each time.
    const hvl::Value a = CALL(input_binding_threshold_get, binding);
    hvl::SetOn(a, V("mini"), 0.9);
    EXPECT_FALSE(hvl::Eq(a, CALL(input_binding_threshold_get, binding)));
    EXPECT_TRUE(hvl::Eq(hvl::GetOn(CALL(input_binding_threshold_get, binding), V("mini")), 0.25));
    EXPECT_TRUE(hvl::IsUndefined(CALL(input_binding_threshold_set, binding, 0.1, 0.9)));
    EXPECT_EQ(Text(hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, V("toString"))),
              Name(binding) + ", threshold=0.10->0.90");
    CALL(input_binding_threshold_set, binding, 0.1);
    EXPECT_EQ(Text(hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, V("toString"))),
              Name(binding) + ", threshold=0.10->undefined");
}

// A started game with a standard pad of one name in each slot given, settled.
void StartWithPads(GameRun& run, std::initializer_list<int> slots, const char* name)
{
    ASSERT_TRUE(run.Start());
    GamepadState pad;
    pad.connected = true;
    for (const int slot : slots) run.Backend().SetGamepad(slot, pad, name);
    run.Frames(20);
}

// A slot 0 to 11 or undefined; only a connected slot ties the binding.
TEST(ZedirBindingProperties, GamepadSlotsAreCheckedWhereTheyAreSet)
{
    GameRun run;
    StartWithPads(run, {1}, "Slot One Pad");
    { // values in C++ locals are not roots: they go before the next frame
        const hvl::Value binding = CALL(input_binding_gamepad_button, hvl::gp_face1);
        // A slot is taken as the connection check reads it: 1.5 reads slot 1,
        // and the reading only compares it, so it ties the binding to no pad.
        {
            const hvl::Value fractional = CALL(input_binding_gamepad_button, hvl::gp_face1);
            EXPECT_EQ(ErrorOf([&] { CALL(input_binding_gamepad_set, fractional, 1.5); }), "");
            EXPECT_TRUE(hvl::Eq(CALL(input_binding_gamepad_get, fractional), 1.5));
        }
        // Not connected (also a slot beyond the array), or undefined: nothing changes.
        for (const double slot : {0.0, 12.0, -1.0})
            EXPECT_EQ(ErrorOf([&] { CALL(input_binding_gamepad_set, binding, slot); }), "");
        EXPECT_TRUE(hvl::IsUndefined(CALL(input_binding_gamepad_get, binding)));
        EXPECT_TRUE(hvl::IsUndefined(CALL(input_binding_gamepad_set, binding, 0)));
        CALL(input_binding_gamepad_set, binding, hvl::Undefined());
        EXPECT_TRUE(hvl::IsUndefined(CALL(input_binding_gamepad_get, binding)));
        EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(binding, V("__gamepad_description"))));
        CALL(input_binding_gamepad_set, binding, 1);
        EXPECT_TRUE(hvl::Eq(CALL(input_binding_gamepad_get, binding), 1));
        EXPECT_TRUE(
            hvl::Eq(hvl::GetOn(binding, V("__gamepad_description")), CALL(input_gamepad_get_description, 1)));
    }
    EXPECT_EQ(run.Frames(5), 5);
}

// A binding's text, export, import and copy: a slot is found again by its
// pad's description (the lowest slot with it), the label is made afresh on
// import and copied as it is by a duplicate.
TEST(ZedirBindingProperties, TextExportImportAndCopies)
{
    GameRun run;
    StartWithPads(run, {1, 3}, "Twin Pad");
    {
        const auto call = [](const RValue& binding, const VariableSlot& method, auto... args) {
            return hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, method, args...);
        };
        const auto text = [&](const RValue& binding) { return Text(call(binding, V("toString"))); };
        const auto exported = [&](const RValue& binding) { return zedirtest::Describe(call(binding, V("__export"))); };
        const hvl::Value empty = CALL(input_binding_empty);
        EXPECT_EQ(text(empty), "empty binding");
        EXPECT_EQ(exported(empty), "{}");
        EXPECT_TRUE(hvl::IsUndefined(call(empty, V("__get_source_type"))));
        EXPECT_EQ(exported(CALL(input_binding_mouse_wheel_up)), "{__type:mouse wheel up}");
        // mb_none is refused and the binding kept.
        const hvl::Value key = CALL(input_binding_key, S("W"));
        EXPECT_EQ(ErrorOf([&] { call(key, V("__set_mouse_button"), hvl::mb_none); }),
                  kPrefix + "Cannot use mb_none as a mouse button binding\nInstead please use mb_any and then invert the result");
        EXPECT_EQ(Text(hvl::GetOn(key, V("__type"))), "key");
        EXPECT_EQ(ErrorOf([] { CALL(input_binding_mouse_button, hvl::mb_none); }),
                  kPrefix + "Cannot use mb_none as a mouse button binding\nInstead please use mb_any and then invert the result");
        // A button after an axis keeps the axis flag; the label is the button's.
        const hvl::Value pressed = CALL(input_binding_gamepad_axis, hvl::gp_axislv, true);
        call(pressed, V("__set_gamepad_button"), hvl::gp_face1);
        EXPECT_TRUE(hvl::Truthy(hvl::GetOn(pressed, V("__axis_negative"))));
        EXPECT_EQ(Name(pressed), "gamepad face south");
        // The slot by description, the lowest wins; a label set by hand is lost on import, kept by a duplicate.
        const std::string description = Text(CALL(input_gamepad_get_description, 3));
        call(pressed, V("__gamepad_set"), 3);
        call(pressed, V("__threshold_set"), 0.25, 0.75);
        call(pressed, V("__set_label"), S("mine"));
        EXPECT_EQ(text(pressed), "mine, gamepad=3 \"" + description + "\", threshold=0.25->0.75");
        const hvl::Value copy = call(pressed, V("__duplicate"));
        EXPECT_NE(copy.obj, pressed.obj);
        EXPECT_EQ(text(copy), text(pressed));
        call(copy, V("__set_label"), S("theirs"));
        EXPECT_EQ(Name(pressed), "mine");
        const hvl::Value imported = CALL(input_binding_empty);
        EXPECT_TRUE(hvl::IsUndefined(call(imported, V("__import"), call(pressed, V("__export")))));
        EXPECT_EQ(text(imported), "gamepad face south, gamepad=1 \"" + description + "\", threshold=0.25->0.75");
        // A description no pad has leaves the slot as it was.
        const hvl::Value data = call(pressed, V("__export"));
        hvl::SetOn(data, V("__gamepad_description"), S("Nobody's Pad"));
        const hvl::Value lost = CALL(input_binding_empty);
        call(lost, V("__import"), data);
        EXPECT_EQ(text(lost), "gamepad face south, gamepad=\"Nobody's Pad\", threshold=0.25->0.75");
        call(imported, V("__import"), data);
        EXPECT_TRUE(hvl::Eq(hvl::GetOn(imported, V("__gamepad_index")), 1));
    }
    EXPECT_EQ(run.Frames(5), 5);
}

// The slots of a profile as "verb/alternate=label" for the verbs looked at.
std::string Slots(const RValue& profile, std::initializer_list<const char*> verbs = {"up", "down", "left"})
{
    std::string out;
    for (const char* verb : verbs)
        for (int a = 0; a < 2; ++a) {
            const hvl::Value binding = CALL(input_binding_get, S(verb), 0, a, profile);
            out += std::string(out.empty() ? "" : " ") + verb + "/" + std::to_string(a) + "=" + Name(binding);
        }
    return out;
}
// A list of slot records as "verb/alternate ...".
std::string Records(const RValue& records)
{
    std::string out;
    for (int32_t i = 0; i < hvl::Length(records); ++i) {
        const hvl::Value r = hvl::Index(records, i);
        out += std::string(out.empty() ? "" : " ") + Text(hvl::GetOn(r, V("__verb"))) + "/" +
               std::to_string(hvl::Int(hvl::GetOn(r, V("__alternate"))));
    }
    return out;
}


// One edit on player 0's "keyboard_and_mouse" profile (undefined: the
// current one, which it is) or on a custom profile made empty, then the
// slots of up, down and left, what the call answered and a trace it wrote.
TEST(ZedirBindingEditing, SetRemoveSwapSafeSetCollisionsAndVerbs)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    run.Key('W', true); // the keyboard becomes player 0's, "keyboard_and_mouse" its profile
    run.Frames(2);
    run.Key('W', false);
    run.Frames(2);
    ASSERT_EQ(Text(CALL(input_profile_get)), "keyboard_and_mouse");
    struct Row {
        const char* name;
        bool custom; // the edit runs on "custom" (made empty before), else on the current profile
        std::function<hvl::Value(const RValue& profile)> edit;
        const char* slots;  // up, down and left afterwards
        const char* answer; // the edit's result, described
        const char* trace;  // a trace the edit wrote ("" none)
    };
    const Row rows[] = {
        {"get", false,
         [](const RValue& p) {
             return CALL(input_binding_get_name, CALL(input_binding_get, S("left"), 0, 0, p));
         },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding", "A", ""},
        {"set", false, [](const RValue& p) { return CALL(input_binding_set, S("up"), Key('Q'), 0, 0, p); },
         "up/0=Q up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding", "",
         "Binding for profile \"keyboard_and_mouse\" verb \"up\" alternate 0 set to \"Q\""},
        {"set an alternate", false,
         [](const RValue& p) { return CALL(input_binding_set, S("up"), Key('I'), 0, 1, p); },
         "up/0=W up/1=I down/0=S down/1=empty binding left/0=A left/1=empty binding", "", ""},
        {"remove", false, [](const RValue& p) { return CALL(input_binding_remove, S("down"), 0, 0, p); },
         "up/0=W up/1=empty binding down/0=empty binding down/1=empty binding left/0=A left/1=empty binding",
         "", ""},
        {"swap two filled slots", false,
         [](const RValue& p) { return CALL(input_binding_swap, S("up"), 0, S("down"), 0, 0, p); },
         "up/0=S up/1=empty binding down/0=W down/1=empty binding left/0=A left/1=empty binding", "", ""},
        {"swap with an empty slot", false,
         [](const RValue& p) { return CALL(input_binding_swap, S("up"), 0, S("up"), 1, 0, p); },
         "up/0=empty binding up/1=W down/0=S down/1=empty binding left/0=A left/1=empty binding", "", ""},
        {"swap a slot with itself", false,
         [](const RValue& p) { return CALL(input_binding_swap, S("left"), 0, S("left"), 0, 0, p); },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding", "", ""},
        {"safe set moves the colliding binding", false,
         [](const RValue& p) { return CALL(input_binding_set_safe, S("up"), Key('S'), 0, 0, p); },
         "up/0=S up/1=empty binding down/0=W down/1=empty binding left/0=A left/1=empty binding", "true",
         "Collision found in profile=keyboard_and_mouse, verb=down, alternate=0"},
        {"safe set of the binding already there", false,
         [](const RValue& p) { return CALL(input_binding_set_safe, S("up"), Key('W'), 0, 0, p); },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding", "true",
         "New binding (W) is the same as existing binding for profile=keyboard_and_mouse, verb=up, "
         "alternate=0"},
        {"safe set without a collision", false,
         [](const RValue& p) { return CALL(input_binding_set_safe, S("left"), Key('J'), 0, 1, p); },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=J", "true", ""},
        {"safe set of a value that is no binding", false,
         [](const RValue& p) { return CALL(input_binding_set_safe, S("left"), 5, 0, 1, p); },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding", "false",
         "Warning! Value isn't a binding, ignoring"},
        {"collisions", false,
         [](const RValue& p) { return CALL(input_binding_test_collisions, S("up"), Key('S'), 0, p); },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding",
         "[{__alternate:0 __verb:down}]", ""},
        {"verbs of an input", false,
         [](const RValue& p) { return CALL(input_binding_get_verbs, Key('A'), 0, p); },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding",
         "[{__alternate:0 __verb:left}]", ""},
        {"the kind check refuses a gamepad binding", false,
         [](const RValue& p) {
             return CALL(input_binding_set, S("up"), CALL(input_binding_gamepad_button, hvl::gp_face1), 0, 0,
                         p);
         },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding", "",
         "Warning! Gamepad binding \"gamepad face south\" not supported for profile \"keyboard_and_mouse\""},
        {"a key binding made from a gamepad constant is named by the constant", false,
         [](const RValue&) {
             // Its label is the constant's character (the key constructor takes no such code).
             const hvl::Value key = Key('W');
             hvl::SetOn(key, V("__value"), hvl::gp_face1);
             hvl::SetOn(key, V("__label"), hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "chr", hvl::gp_face1));
             return CALL(input_binding_set, S("up"), key, 0, 0, S("gamepad"));
         },
         "up/0=W up/1=empty binding down/0=S down/1=empty binding left/0=A left/1=empty binding", "",
         "Warning! Gamepad constant value gp_face1 cannot be used as keyboard binding for verb up in profile "
         "gamepad"},
        {"custom: set a gamepad binding", true,
         [](const RValue& p) {
             return CALL(input_binding_set, S("down"), CALL(input_binding_gamepad_button, hvl::gp_face1), 0,
                         1, p);
         },
         "up/0=empty binding up/1=empty binding down/0=empty binding down/1=gamepad face south left/0=empty "
         "binding left/1=empty binding",
         "", "Binding for profile \"custom\" verb \"down\" alternate 1 set to \"gamepad face south\""},
        {"custom: safe set swaps with the colliding slot", true,
         [](const RValue& p) {
             CALL(input_binding_set, S("up"), Key('W'), 0, 0, p);
             CALL(input_binding_set, S("down"), Key('S'), 0, 0, p);
             return CALL(input_binding_set_safe, S("up"), Key('S'), 0, 0, p);
         },
         "up/0=S up/1=empty binding down/0=W down/1=empty binding left/0=empty binding left/1=empty binding",
         "true", "Collision found in profile=custom, verb=down, alternate=0"},
        {"custom: an empty binding collides with every empty slot", true,
         [](const RValue& p) {
             CALL(input_binding_set, S("up"), Key('W'), 0, 0, p);
             return hvl::Value(
                 hvl::Length(CALL(input_binding_test_collisions, S("up"), CALL(input_binding_empty), 0, p)));
         },
         "up/0=W up/1=empty binding down/0=empty binding down/1=empty binding left/0=empty binding "
         "left/1=empty binding",
         "35", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(run.Frames(1), 1); // values of the last row are gone: they are not roots
        CALL(input_player_reset, 0);
        if (hvl::Truthy(hvl::Call(hvl_Script_input_profile_exists, GlobalSelf(), GlobalSelf(), S("custom")))) CALL(input_profile_destroy, S("custom"));
        CALL(input_profile_create, S("custom"));
        const hvl::Value profile = r.custom ? S("custom") : hvl::Undefined();
        const size_t traces = Count(run.Console().Text(), r.trace);
        const hvl::Value answer = r.edit(profile);
        EXPECT_EQ(Slots(profile), r.slots);
        const uint32_t kind = hvl::KindOf(answer);
        EXPECT_EQ(kind == RV_BOOL ? (hvl::Truthy(answer) ? "true" : "false") : Text(answer), r.answer);
        if (*r.trace) {
            EXPECT_EQ(Count(run.Console().Text(), r.trace), traces + 1) << run.Console().Text();
        }
    }
}

// In the multidevice source mode two bindings of one pad input collide only
// when they are tied to the same pad or either is untied; in the other modes
// the ties do not matter.
TEST(ZedirBindingEditing, CollisionsOfPadBindingsByTheirTies)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    CALL(input_profile_create, S("custom"));
    const auto tied = [](const hvl::Value& slot) {
        const hvl::Value binding = CALL(input_binding_gamepad_button, hvl::gp_face1);
        hvl::SetOn(binding, V("__gamepad_index"), slot);
        return binding;
    };
    const hvl::Value g = zedirtest::Global();
    const hvl::Value mode = hvl::GetOn(g, V("__source_mode"));
    struct Row {
        const char* name;
        int mode;
        hvl::Value stored, probe;
        const char* collisions;
    };
    const Row rows[] = {
        {"multidevice, other pads", 4, tied(0), tied(1), ""},
        {"multidevice, the same pad", 4, tied(1), tied(1), "up/0"},
        {"multidevice, the probe untied", 4, tied(0), tied(hvl::Undefined()), "up/0"},
        {"multidevice, the stored one untied", 4, tied(hvl::Undefined()), tied(1), "up/0"},
        {"hotswap, other pads", 2, tied(0), tied(1), "up/0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CALL(input_binding_set, S("up"), r.stored, 0, 0, S("custom"));
        hvl::SetOn(g, V("__source_mode"), r.mode);
        EXPECT_EQ(Records(CALL(input_binding_test_collisions, S("up"), r.probe, 0, S("custom"))), r.collisions);
        hvl::SetOn(g, V("__source_mode"), mode);
    }
}

// The checks of the editing functions, each raising its library error.
TEST(ZedirBindingEditing, ChecksRaiseTheirErrors)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    const std::string tooLarge = "\"alternate\" argument too large (2 must be less than 2)\nIncrease "
                                 "INPUT_MAX_ALTERNATE_BINDINGS for more alternate binding slots";
    struct Row {
        const char* name;
        std::function<void()> call;
        std::string error;
    };
    const Row rows[] = {
        {"get, alternate 2", [] { CALL(input_binding_get, S("up"), 0, 2); }, tooLarge},
        {"get, alternate -1", [] { CALL(input_binding_get, S("up"), 0, -1); },
         "Invalid \"alternate\" argument (-1)"},
        {"get, no such verb", [] { CALL(input_binding_get, S("fly")); }, "Verb \"fly\" not recognised"},
        {"get, player 1", [] { CALL(input_binding_get, S("up"), 1); },
         "Player index too large (1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS to support more "
         "players"},
        {"get, another named player", [] { CALL(input_binding_get, S("up"), S("bob")); },
         "Player \"bob\" not supported"},
        {"get, default player without a profile", [] { CALL(input_binding_get, S("up"), S("default")); },
         "Source must be specified when getting a binding from the default player"},
        {"get, missing profile", [] { CALL(input_binding_get, S("up"), 0, 0, S("nope")); },
         "Profile name \"nope\" doesn't exist"},
        {"set, not a binding", [] { CALL(input_binding_set, S("up"), S("W")); },
         "Value provided is not a binding"},
        {"set, alternate 2", [&] { CALL(input_binding_set, S("up"), Key('K'), 0, 2); }, tooLarge},
        {"set, player -1", [&] { CALL(input_binding_set, S("up"), Key('K'), -1); },
         "Invalid player index provided (-1)"},
        {"set, no such verb", [&] { CALL(input_binding_set, S("fly"), Key('K')); },
         "Verb \"fly\" not recognised"},
        {"remove, alternate 2", [] { CALL(input_binding_remove, S("up"), 0, 2); }, tooLarge},
        {"remove, no such verb", [] { CALL(input_binding_remove, S("fly")); }, "Verb \"fly\" not recognised"},
        {"swap, missing profile", [] { CALL(input_binding_swap, S("up"), 0, S("down"), 0, 0, S("nope")); },
         "Profile name \"nope\" doesn't exist"},
        {"swap, alternate 2", [] { CALL(input_binding_swap, S("up"), 2, S("down"), 0); }, tooLarge},
        {"safe set, alternate 2", [&] { CALL(input_binding_set_safe, S("up"), Key('K'), 0, 2); }, tooLarge},
        {"collisions, not a binding", [] { CALL(input_binding_test_collisions, S("up"), 3); },
         "Value provided is not a binding"},
        {"verbs, not a binding", [] { CALL(input_binding_get_verbs, hvl::NewStruct()); },
         "Value provided is not a binding"},
        {"validity, not a binding", [] { CALL(input_binding_is_valid, 5); },
         "Value provided is not a binding"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ErrorOf(r.call), kPrefix + r.error);
    }
    EXPECT_EQ(Slots(hvl::Undefined(), {"up", "down"}),
              "up/0=W up/1=empty binding down/0=S down/1=empty binding");
    EXPECT_EQ(run.Frames(2), 2);
}

// The fallback profile of each INPUT_FALLBACK_PROFILE_BEHAVIOR (the game's is
// 1) with only the keyboard and mouse, only a connected gamepad, or only
// touch on mobile: the profile chosen ("" for none) or the error.
TEST(ZedirBindingEditing, FallbackProfilesByBehaviour)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    struct Setting {
        const char* name;
        bool desktop, keyboard, gamepad, touch;
    };
    const Setting settings[] = {
        {"keyboard", true, true, false, false},
        {"gamepad", true, false, true, false},
        {"touch", false, false, false, true},
    };
    const struct {
        double behaviour;
        const char* chosen[3]; // keyboard, gamepad, touch
    } rows[] = {
        {0, {"", "", ""}},
        {1, {"keyboard_and_mouse", "gamepad", "touch"}},
        {2, {"", "gamepad", ""}},
        {3, {"keyboard_and_mouse", "gamepad", "touch"}},
        {7, {"Unhandled INPUT_FALLBACK_PROFILE_BEHAVIOR value (7)", "Unhandled INPUT_FALLBACK_PROFILE_BEHAVIOR value (7)",
             "Unhandled INPUT_FALLBACK_PROFILE_BEHAVIOR value (7)"}},
    };
    const hvl::Value g = zedirtest::Global();
    for (size_t k = 0; k < std::size(settings); ++k) {
        const Setting& s = settings[k];
        GamepadState pad{};
        pad.connected = s.gamepad;
        run.Backend().SetGamepad(0, pad);
        hvl::SetOn(g, V("__gamepad_allowed"), true);
        run.Frames(12); // pads are looked at after the library's tenth frame
        for (const VariableSlot* m : {&V("__keyboard_allowed"), &V("__any_keyboard_binding_defined"),
                                      &V("__mouse_allowed"), &V("__any_mouse_binding_defined")})
            hvl::SetOn(g, *m, hvl::Bool(s.keyboard));
        hvl::SetOn(g, V("__gamepad_allowed"), hvl::Bool(s.gamepad));
        hvl::SetOn(g, V("__any_gamepad_binding_defined"), hvl::Bool(s.gamepad));
        hvl::SetOn(g, V("__touch_allowed"), hvl::Bool(s.touch));
        hvl::SetOn(g, V("__on_desktop"), hvl::Bool(s.desktop));
        hvl::SetOn(g, V("__on_mobile"), hvl::Bool(!s.desktop));
        hvl::SetOn(g, V("__on_steam_deck"), false);
        ASSERT_EQ(hvl::Truthy(CALL(input_gamepad_is_any_connected)), s.gamepad);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(s.name) + ", behaviour " + std::to_string(row.behaviour));
            std::string chosen;
            const std::string error =
                ErrorOf([&] { chosen = Text(Zedir_FallbackProfile(GlobalSelf(), GlobalSelf(), g, row.behaviour)); });
            EXPECT_EQ(error.empty() ? (chosen == "undefined" ? "" : chosen) : error.substr(kPrefix.size()),
                      row.chosen[k]);
        }
    }
}

// Reads by reference and from the default profiles; the fallback profile
// while none is chosen; validity; the kind check raises while strict.
TEST(ZedirBindingEditing, ReadsValidityAndTheKindCheck)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    // No profile chosen and no source held yet: reads come from "keyboard_and_mouse".
    ASSERT_TRUE(hvl::IsUndefined(CALL(input_profile_get)));
    EXPECT_EQ(Name(CALL(input_binding_get, S("up"))), "W");
    EXPECT_FALSE(hvl::Truthy(CALL(input_binding_is_valid, Key('W')))); // no source to read it
    run.Key('W', true);
    run.Frames(2);
    run.Key('W', false);
    run.Frames(2);
    // The stored struct itself: a change to it changes the profile.
    struct Valid {
        hvl::Value binding;
        bool valid;
    };
    { // values in C++ locals are not roots: they go before the next frame
        const hvl::Value up = CALL(input_binding_get, S("up"));
        CALL(input_binding_threshold_set, up, 0.1, 0.9);
        EXPECT_TRUE(hvl::Eq(hvl::GetOn(CALL(input_binding_get, S("up")), V("__threshold_min")), 0.1));
        // A copy from the default profiles.
        const hvl::Value copy = CALL(input_binding_get, S("action"), S("default"), 0, S("gamepad"));
        EXPECT_EQ(Name(copy), "gamepad face south");
        CALL(input_binding_threshold_set, copy, 0.2, 0.4);
        EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(
            CALL(input_binding_get, S("action"), S("default"), 0, S("gamepad")), V("__threshold_min"))));
        // Validity by the sources held: the keyboard and mouse.
        const Valid valid[] = {
            {Key('W'), true},
            {CALL(input_binding_mouse_button, hvl::mb_left), true},
            {CALL(input_binding_mouse_wheel_down), true},
            {CALL(input_binding_gamepad_button, hvl::gp_face1), false},
            {CALL(input_binding_virtual_button), false},
            {CALL(input_binding_empty), false},
            {hvl::Undefined(), false},
        };
        for (const Valid& v : valid)
            EXPECT_EQ(hvl::Truthy(CALL(input_binding_is_valid, v.binding)), v.valid) << Name(v.binding);
    }
    // Setting consumes every verb of the player: "right" held reads idle until pressed anew.
    run.Key('D', true);
    run.Frames(2);
    EXPECT_TRUE(hvl::Truthy(CALL(input_check, S("right"))));
    CALL(input_binding_set, S("up"), Key('Q'));
    run.Frames(2);
    EXPECT_FALSE(hvl::Truthy(CALL(input_check, S("right"))));
    run.Key('D', false);
    run.Frames(1);
    run.Key('D', true);
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(CALL(input_check, S("right"))));
    // While strict, the kind check raises instead of tracing.
    hvl::SetOn(zedirtest::Global(), V("__strict_binding_check"), true);
    EXPECT_EQ(ErrorOf([] {
                  CALL(input_binding_set, S("up"), CALL(input_binding_gamepad_button, hvl::gp_face1), 0, 0,
                       S("keyboard_and_mouse"));
              }),
              kPrefix +
                  "Gamepad binding \"gamepad face south\" not supported for profile \"keyboard_and_mouse\"");
    hvl::SetOn(zedirtest::Global(), V("__strict_binding_check"), false);
    EXPECT_EQ(Name(CALL(input_binding_get, S("up"))), "Q");
    // A pad of the standard layout reads its buttons, sticks and triggers; the keyboard then does not.
    run.Key('D', false);
    run.TakePad(0, "Edit Pad");
    const Valid padValid[] = {
        {CALL(input_binding_gamepad_button, hvl::gp_face1), true},
        {CALL(input_binding_gamepad_button, hvl::gp_shoulderrb), true},
        {CALL(input_binding_gamepad_axis, hvl::gp_axislh, true), true},
        {CALL(input_binding_gamepad_button, hvl::gp_padu), true},
        {Key('W'), false},
    };
    for (const Valid& v : padValid)
        EXPECT_EQ(hvl::Truthy(CALL(input_binding_is_valid, v.binding)), v.valid) << Name(v.binding);
}

} // namespace binding_edit_test

#undef CALL

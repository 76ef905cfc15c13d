// Gamepad mapping entries read from a raw device with set values: every kind,
// the range, reverse, clamp, invert and scale modifiers, and the held edges.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "zedir/library.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// Ticks and gamepad structs take the device index kPad, while the backend takes kRawSlot, so the
// two have to move together. For raw slot 0 the device index is 4.
constexpr int kRawSlot = 0, kPad = 4 + kRawSlot; // raw pads follow the four standard slots

// Makes a bare entry outside any gamepad. The constructor takes the raw index before the kind, the
// reverse of this helper's parameters, so a swapped pair would compile and give a button at raw
// index 1 instead of an axis at 0.
hvl::Value NewEntry(int type, double raw)
{
    CInstance* g = GlobalSelf();
    return hvl::New(g, g, hvl::Value(HVL_SCRIPT_ID(__input_class_gamepad_mapping)), 0, raw, type,
                    HVL_STR("a"));
}
// Calls the entry's own __tick for device kPad, which reads what the last Plug left in the slot.
// An entry made by NewEntry belongs to no gamepad, so in the tests that use it these explicit
// calls are what advances its held and delta state.
void Tick(const hvl::Value& entry, bool active = true)
{
    CInstance* g = GlobalSelf();
    hvl::CallMember(g, g, entry, HVL_VAR("__tick"), kPad, hvl::Bool(active));
}
// Looks the member up by a name given at run time, which lets tests pass names as plain strings.
// Flags come back as numbers too, hence the comparisons with 0 further down.
double Num(const hvl::Value& entry, const char* member)
{
    return hvl::Num(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", entry,
                                          hvl::String(member)));
}
void SetMember(const hvl::Value& entry, const char* member, const hvl::Value& value)
{
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", entry, hvl::String(member), value);
}

// A connected raw pad with the given counts; Plug puts its state in the slot for the next frame.
RawPadState ConnectedPad(int buttons, int axes, int hats)
{
    RawPadState pad{}; // zeroed: the reading arrays have no initialisers
    pad.connected = true;
    pad.buttonCount = buttons;
    pad.axisCount = axes;
    pad.hatCount = hats;
    return pad;
}
void Plug(GameRun& run, const RawPadState& pad)
{
    run.Backend().SetRawPad(kRawSlot, pad, "Raw Test Pad");
    run.Frames(1);
}

// One device state serves the whole table. Each row builds its own entry, applies its setup, ticks
// once and compares value, held, press and delta, so no row depends on the order of the others.
TEST(ZedirGamepadMapping, EntriesReadTheRawDevice)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    // Four buttons, six axes and one hat cover the raw indexes the rows use. Button 1 stays 0 and
    // serves as the released button.
    RawPadState pad = ConnectedPad(4, 6, 1);
    pad.buttons[0] = 1;
    pad.axes[0] = 0.7f;
    pad.axes[1] = -0.3f;
    pad.axes[2] = -1.0f;
    pad.axes[3] = 0.2f;
    pad.axes[4] = 0.20002f;  // 0.2 + 2e-5: past the runtime's epsilon of 1e-5
    pad.axes[5] = 0.200005f; // within it
    // Bits 2 and 4 give 6: right and down together. Mask 2 finds its bit and reads 1, mask 1 finds
    // none and reads 0, and the down minus up pair reads 1 - 0 = 1.
    pad.hats[0] = 2 | 4;
    Plug(run, pad);

    using Setup = std::function<void(const hvl::Value&)>;
    // Builds a setup step that runs later, in the loop. The array behind an initializer_list is
    // gone by then, so the members are copied into a vector that the returned function owns.
    auto set = [](std::initializer_list<std::pair<const char*, double>> members) -> Setup {
        std::vector<std::pair<const char*, double>> list(members);
        return [list](const hvl::Value& e) {
            for (const auto& [name, v] : list) SetMember(e, name, hvl::Value(v));
        };
    };
    // Sets one modifier to true. Expected results by example: reverse turns 0.7 into -0.7, invert
    // gives 1 - 0.7 = 0.3, and limited range maps a button's 1 and 0 to 1 and -1, as 2v - 1 does.
    // Keeping just the pointer to the name is enough because the names are string literals.
    auto flag = [](const char* name) -> Setup { return [name](const hvl::Value& e) { SetMember(e, name, hvl::Bool(true)); }; };
    // Pair rows expect the positive reading minus the negative one. The axis pair gives 0.7 -
    // (-0.3) = 1, the button pair 0 - 1 = -1, and a lone negative half on axis 1 gives 0 - (-0.3)
    // = 0.3. The scale row would reach 0.7 * 2 = 1.4 and has to stop at 1.
    struct Row {
        const char* what;
        int type;
        double raw;
        // A nullptr here becomes an empty std::function. Calling one throws, so the loop tests it
        // first.
        Setup setup;
        double value;
        bool held;
    } rows[] = {
        {"button down", zedir::kMappingButton, 0, nullptr, 1, true},
        {"button up", zedir::kMappingButton, 1, nullptr, 0, false},
        {"axis", zedir::kMappingAxis, 0, nullptr, 0.7, true},
        {"axis at 0.2 is not held", zedir::kMappingAxis, 3, nullptr, 0.2, false},
        {"axis just past 0.2 is held", zedir::kMappingAxis, 4, nullptr, 0.20002, true},
        {"axis within the epsilon of 0.2 is not held", zedir::kMappingAxis, 5, nullptr, 0.200005, false},
        {"negative axis", zedir::kMappingAxis, 1, nullptr, -0.3, true},
        {"hat right", zedir::kMappingHat, 0, set({{"__hat_mask", 2}}), 1, true},
        {"hat up", zedir::kMappingHat, 0, set({{"__hat_mask", 1}}), 0, false},
        {"hat pair down minus up", zedir::kMappingHatPair, 0,
         set({{"__raw_positive", 0}, {"__hat_mask_positive", 4}, {"__raw_negative", 0}, {"__hat_mask_negative", 1}}),
         1, true},
        {"button pair", zedir::kMappingButtonPair, 0, set({{"__raw_positive", 1}, {"__raw_negative", 0}}), -1, true},
        {"axis pair", zedir::kMappingAxisPair, 0, set({{"__raw_positive", 0}, {"__raw_negative", 1}}), 1, true},
        // A definition that gave one half only: the other reads nothing.
        {"axis pair, negative half only", zedir::kMappingAxisPair, 0, set({{"__raw_negative", 1}}), 0.3, true},
        {"button pair, positive half only", zedir::kMappingButtonPair, 0, set({{"__raw_positive", 0}}), 1, true},
        {"hat pair, positive half only", zedir::kMappingHatPair, 0,
         set({{"__raw_positive", 0}, {"__hat_mask_positive", 2}}), 1, true},
        {"axis pair, halves clamped", zedir::kMappingAxisPair, 0,
         [&](const hvl::Value& e) {
             set({{"__raw_positive", 0}, {"__raw_negative", 1}})(e);
             // Each half is limited to the side its reading is not on: the positive half's 0.7 may
             // only be negative and becomes 0, the negative half's -0.3 may only be positive and
             // becomes 0. The pair then reads 0 - 0 = 0 and is not held.
             flag("__positive_clamp_negative")(e);
             flag("__negative_clamp_positive")(e);
         },
         0, false},
        {"extended range reads -1 as 0", zedir::kMappingAxis, 2, flag("__extended_range"), 0, false},
        {"limited range reads a button as 1", zedir::kMappingButton, 0, flag("__limited_range"), 1, true},
        {"limited range, released button", zedir::kMappingButton, 1, flag("__limited_range"), -1, true},
        {"reverse", zedir::kMappingAxis, 0, flag("__reverse"), -0.7, true},
        {"clamp negative", zedir::kMappingAxis, 0, flag("__clamp_negative"), 0, false},
        {"clamp positive", zedir::kMappingAxis, 1, flag("__clamp_positive"), 0, false},
        {"invert", zedir::kMappingAxis, 0, flag("__invert"), 0.3, true},
        {"scale clamps", zedir::kMappingAxis, 0, set({{"__scale", 2}}), 1, true},
        {"unknown kind with limited range", 9, 0, flag("__limited_range"), -1, true},
    };
    for (const Row& row : rows) {
        // A fresh entry per row matters because press and delta compare with the tick before. A
        // reused entry that was already held would report no press.
        const hvl::Value entry = NewEntry(row.type, row.raw);
        if (row.setup) row.setup(entry);
        Tick(entry);
        // The tolerance covers the widening from float to double (0.7f is about 0.69999999) yet
        // stays below the 5e-6 that separates 0.200005 from 0.2.
        EXPECT_NEAR(Num(entry, "__value"), row.value, 1e-6) << row.what;
        EXPECT_EQ(Num(entry, "__held") != 0, row.held) << row.what;
        // Nothing was held before the first tick, so press has to equal held here.
        EXPECT_EQ(Num(entry, "__press") != 0, row.held) << row.what;
        // The delta stays 0 even where the value jumps straight to 0.7: there is no earlier
        // reading to subtract.
        EXPECT_EQ(Num(entry, "__value_delta"), 0) << row.what; // the first reading
    }
}

// Follows a single entry through a sequence of ticks. Each expected state builds on the tick
// before it, so a step cannot be moved or dropped without changing those that follow.
TEST(ZedirGamepadMapping, HeldEdgesAndInactiveTicks)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    RawPadState pad = ConnectedPad(2, 0, 0);
    Plug(run, pad);
    const hvl::Value entry = NewEntry(zedir::kMappingButton, 0);
    // Frames run between the ticks and may collect: a C++ local is no root, so
    // the entry is held by a global too.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__test_mapping_entry"), entry);
    // Packs the five members into one string: value, then H, P and R or a dash in their places,
    // then the delta. "1HP-1" is value 1, held, pressed, not released, delta 1; the dash there is
    // the empty release place and not a minus sign. In "0--R-1" the release place is filled, so
    // the delta is -1. Button values and deltas are whole numbers, so the casts lose nothing.
    auto state = [&] {
        return std::to_string(static_cast<int>(Num(entry, "__value"))) + (Num(entry, "__held") ? "H" : "-") +
               (Num(entry, "__press") ? "P" : "-") + (Num(entry, "__release") ? "R" : "-") +
               std::to_string(static_cast<int>(Num(entry, "__value_delta")));
    };
    // Changes the button and runs a frame but does not tick the entry. The entry notices the
    // change at the next Tick.
    auto press = [&](bool down) {
        pad.buttons[0] = down ? 1 : 0;
        Plug(run, pad);
    };
    // This tick sets the baseline reading of 0. Without it the press below would be the first
    // reading and its delta would be 0 instead of 1.
    Tick(entry);
    EXPECT_EQ(state(), "0---0");
    press(true);
    Tick(entry);
    EXPECT_EQ(state(), "1HP-1");
    // The button is still down and no frame has run in between. The press flag must drop all the
    // same, because edges are measured from tick to tick, and the delta becomes 1 - 1 = 0.
    Tick(entry);
    EXPECT_EQ(state(), "1H--0");
    press(false);
    Tick(entry);
    EXPECT_EQ(state(), "0--R-1");
    // Inactive after a held tick: no reading and no release reported.
    press(true);
    Tick(entry);
    Tick(entry, false);
    // The delta of 1 belongs to the active tick just before. The inactive tick clears the value
    // and the held state but leaves the delta alone.
    EXPECT_EQ(state(), "0---1");
    // Game input not allowed: the held input is released, the delta kept from the last reading.
    Tick(entry);
    // The button never went up on the device, yet a new press is reported, because the inactive
    // tick had cleared the held state. The delta is 1 again, counted from the cleared value 0.
    EXPECT_EQ(state(), "1HP-1");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), false);
    Tick(entry);
    // In contrast to the inactive tick, this one does report the release, so code waiting for R is
    // told that the input ended.
    EXPECT_EQ(state(), "0--R1");
}

} // namespace

// A stand-in gamepad's __set_mapping: the entry made, filed under its constant
// and appended; a custom one switches the gamepad to its custom mapping.
HVL_SCRIPT(zedir_fake_set_mapping, _hv, _raw, _type, _name, _custom)
{
    // A caller that leaves out _custom gets a custom mapping. Only an explicit false value, such
    // as the native layout needs, leaves the gamepad's flag untouched.
    if (hvl::IsUndefined(_custom) || hvl::Truthy(_custom)) hvl::Set(self, HVL_VAR("__custom_mapping"), true);
    const hvl::Value entry =
        hvl::New(self, other, hvl::Value(HVL_SCRIPT_ID(__input_class_gamepad_mapping)), _hv, _raw, _type, _name);
    // The key is the constant's text, so a second entry for the same constant replaces the first
    // in this table, while the array below keeps both. Lookups must therefore turn the constant
    // into a string as well.
    HVL_CALL(variable_struct_set, hvl::Get(self, HVL_VAR("__mapping_hv_to_raw")), HVL_CALL(string, _hv), entry);
    HVL_CALL(array_push, hvl::Get(self, HVL_VAR("__mapping_array")), entry);
    // Modifier flags and hat masks are not among the arguments, so they have to be set on the
    // entry after it has been made.
    return hvl::Return(result, entry);
}

// function() { __custom_mapping = true; }
HVL_SCRIPT(zedir_fake_set_custom_mapping)
{
    hvl::Set(self, HVL_VAR("__custom_mapping"), true);
    return result;
}

namespace
{

// A stand-in gamepad at device index kPad with the given SDL2 definition.
hvl::Value FakeGamepad(const hvl::Value& definition)
{
    const hvl::Value pad = hvl::NewStruct(
        HVL_VAR("__index"), kPad, HVL_VAR("__button_count"), 8, HVL_VAR("__axis_count"), 6, HVL_VAR("__hat_count"), 1,
        HVL_VAR("__blacklisted"), false, HVL_VAR("__xinput"), false, HVL_VAR("__sdl2_definition"), definition, HVL_VAR("__mapping"),
        HVL_STR("native"), HVL_VAR("__mapping_hv_to_raw"), hvl::NewStruct(), HVL_VAR("__mapping_array"),
        hvl::NewArray(), HVL_VAR("__raw_type"), HVL_STR("UnknownNonSteamController"), HVL_VAR("__vendor"),
        HVL_STR("de28"), HVL_VAR("__product"), HVL_STR("ff11"), HVL_VAR("__guessed_type"), false,
        HVL_VAR("__simple_type"), HVL_STR("unknown"), HVL_VAR("__description"), HVL_STR("Test Pad"));
    // Attached in a second step because the method is bound to the struct, which has to exist
    // first. The binding makes the pad self inside the script, so entries land in this pad's own
    // table and array.
    hvl::SetOn(pad, HVL_VAR("__set_mapping"),
               hvl::Method(HVL_SCRIPT_SLOT(zedir_fake_set_mapping), pad.obj));
    return pad;
}

// An entry as "kind raw -neg +pos mask flags" ("-" for undefined members).
std::string Describe(const hvl::Value& entry)
{
    // Tables of expected text can say "none" for a constant that was never filed, because the
    // lookup then gives undefined.
    if (hvl::IsUndefined(entry)) return "none";
    // Gives the member's runtime text, so 99999999999 compares in full without passing through an
    // int. An undefined member gives "-" and is thereby kept apart from a stored 0.
    auto num = [&](const char* m) {
        const hvl::Value v =
            hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", entry, hvl::String(m));
        if (hvl::IsUndefined(v)) return std::string("-");
        const hvl::Value text = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", v);
        return std::string(RValue_GetText(&text));
    };
    std::string flags;
    // The list order fixes the order of the flags in the result, and f + 2 drops the two leading
    // underscores, so "__invert" prints as "invert". __limited_range and __scale are not listed
    // and will not show up in a description.
    for (const char* f : {"__invert", "__reverse", "__clamp_negative", "__clamp_positive", "__extended_range",
                          "__negative_clamp_negative", "__negative_clamp_positive", "__positive_clamp_negative",
                          "__positive_clamp_positive"})
        if (num(f) == "1") flags += std::string(" ") + (f + 2);
    // The signs before the two halves are fixed text, so "--" means no negative index and "+-" no
    // positive one. A plain button 0 reads "0 0 -- +- m-/-". An entry with __hat_mask prints that
    // mask alone; otherwise the negative and positive masks appear, as in "m1/4" for up against
    // down.
    return num("__type") + " " + num("__raw") + " -" + num("__raw_negative") + " +" + num("__raw_positive") + " m" +
           (num("__hat_mask") != "-" ? num("__hat_mask") : num("__hat_mask_negative") + "/" + num("__hat_mask_positive")) +
           flags;
}

TEST(ZedirGamepadMapping, DefinitionsParseToEntries)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    Plug(run, ConnectedPad(8, 6, 1));
    struct Row {
        // Elements with a leading - and + on the same name merge into one pair entry: "-leftx:a0"
        // with "+leftx:a1" gives "5 - -0 +1", with no raw index of its own. A trailing ~ means
        // reverse on a stick, which flips the sign, but invert on a trigger, which turns v into 1
        // - v.
        std::vector<const char*> elements;
        // -1 marks the guide row, whose constant is a member of the game's global state and can be
        // read only after the game has started.
        int32_t constant;
        const char* entry;
        const char* trace; // "" for none
    } rows[] = {
        {{"a:b0"}, hvl::gp_face1, "0 0 -- +- m-/-", ""},
        {{"leftx:a0"}, hvl::gp_axislh, "1 0 -- +- m-/-", ""},
        {{"leftx:a0~"}, hvl::gp_axislh, "1 0 -- +- m-/- reverse", ""},
        {{"lefttrigger:a2~"}, hvl::gp_shoulderlb, "1 2 -- +- m-/- invert extended_range", ""},
        {{"righttrigger:a5"}, hvl::gp_shoulderrb, "1 5 -- +- m-/- extended_range", ""},
        {{"leftx:-a1"}, hvl::gp_axislh, "1 1 -- +- m-/- clamp_negative", ""},
        {{"leftx:+a1"}, hvl::gp_axislh, "1 1 -- +- m-/- clamp_positive", ""},
        {{"-leftx:-a0", "+leftx:+a0"}, hvl::gp_axislh, "5 - -0 +0 m-/- negative_clamp_negative positive_clamp_positive", ""},
        {{"-leftx:a0", "+leftx:a1"}, hvl::gp_axislh, "5 - -0 +1 m-/-", ""},
        {{"-lefty:b2", "+lefty:b3"}, hvl::gp_axislv, "4 - -2 +3 m-/-", ""},
        {{"dpup:h0.1"}, hvl::gp_padu, "2 0 -- +- m1", ""},
        {{"dpright:h0.2"}, hvl::gp_padr, "2 0 -- +- m2", ""},
        {{"dpdown:h0.4"}, hvl::gp_padd, "2 0 -- +- m4", ""},
        {{"dpleft:h0.8"}, hvl::gp_padl, "2 0 -- +- m8", ""},
        {{"-lefty:h0.1", "+lefty:h0.4"}, hvl::gp_axislv, "3 - -0 +0 m1/4", ""},
        {{"a:b0", "a:b3"}, hvl::gp_face1, "0 0 -- +- m-/-", "is a redefinition of entry name \"a\""},
        {{"platform:Linux", "a:b1"}, hvl::gp_face1, "0 1 -- +- m-/-", ""},
        {{"wobble:b1"}, hvl::gp_face1, "none", "Entry name \"wobble\" not recognised (full string was \"wobble:b1\")"},
        // Damaged elements are skipped, never read.
        {{"a:bx"}, hvl::gp_face1, "none", "could not be parsed (full string was \"a:bx\")"},
        {{"a:b"}, hvl::gp_face1, "none", "could not be parsed"},
        {{"a:"}, hvl::gp_face1, "none", "could not be parsed"},
        {{"a:q1"}, hvl::gp_face1, "none", "could not be parsed"},
        // A stray character before the kind letter is traced and passed over.
        {{"a:xb2"}, hvl::gp_face1, "0 2 -- +- m-/-", "could not be parsed (full string was \"a:xb2\")"},
        {{"leftx:?-a1"}, hvl::gp_axislh, "1 1 -- +- m-/- clamp_negative", "could not be parsed"},
        {{"a:b+"}, hvl::gp_face1, "none", "could not be parsed"},
        // The index is the number's whole part, whatever the device has (a
        // place it lacks reads nothing); the hat mask is the first digit
        // after the point.
        {{"a:b1.5"}, hvl::gp_face1, "0 1 -- +- m-/-", ""},
        {{"a:b-1"}, hvl::gp_face1, "0 -1 -- +- m-/-", ""},
        {{"a:b99999999999"}, hvl::gp_face1, "0 99999999999 -- +- m-/-", ""},
        {{"a:b8"}, hvl::gp_face1, "0 8 -- +- m-/-", ""},
        {{"leftx:a6"}, hvl::gp_axislh, "1 6 -- +- m-/-", ""},
        {{"dpup:h1.1"}, hvl::gp_padu, "2 1 -- +- m1", ""},
        {{"dpdown:h1.4"}, hvl::gp_padd, "2 1 -- +- m4", ""},
        {{"dpright:h2.2"}, hvl::gp_padr, "2 2 -- +- m2", ""},
        {{"dpup:h0.3"}, hvl::gp_padu, "2 0 -- +- m3", ""},
        {{"dpup:h0"}, hvl::gp_padu, "2 0 -- +- m0", ""},
        {{"dpup:h0.16"}, hvl::gp_padu, "2 0 -- +- m1", ""},
        // A trigger's range is extended only on an axis the device has (6 here).
        {{"righttrigger:a6"}, hvl::gp_shoulderrb, "1 6 -- +- m-/-", ""},
        {{"-righttrigger:a5", "+righttrigger:a6"}, hvl::gp_shoulderrb, "5 - -5 +6 m-/- extended_range", ""},
        {{"+righttrigger:a6"}, hvl::gp_shoulderrb, "5 - -- +6 m-/-", ""},
        {{"guide:b7"}, -1, "0 7 -- +- m-/-", ""},
    };
    for (const Row& row : rows) {
        // The first two elements are the identifier and the name. Mapping elements follow from
        // index 2, in the row's order, which decides which of two duplicates counts as the
        // redefinition.
        hvl::Value definition = hvl::NewArray(HVL_STR("03000000de280000ff11000001000000"), HVL_STR("Test Pad"));
        for (const char* e : row.elements)
            hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_push", definition, hvl::String(e));
        // A new gamepad per row starts with an empty table and array, so an entry from an earlier
        // row cannot satisfy a later one.
        const hvl::Value pad = FakeGamepad(definition);
        // The console text keeps growing over the rows. Remembering its length here limits the
        // check to what this row's construction prints.
        const size_t before = run.Console().Text().size();
        // The gamepad is passed as self, because the construction reads its definition and counts
        // from there and calls its __set_mapping.
        hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(pad), GlobalSelf());
        const int32_t constant =
            row.constant >= 0 ? row.constant : static_cast<int32_t>(hvl::Num(zedirtest::Member("__gp_guide")));
        const hvl::Value entry = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get",
                                                       hvl::GetOn(pad, HVL_VAR("__mapping_hv_to_raw")),
                                                       hvl::String(std::to_string(constant).c_str()));
        const std::string what = row.elements.back();
        EXPECT_EQ(Describe(entry), row.entry) << what;
        const std::string traced = run.Console().Text().substr(before);
        // An empty trace is a check of its own: a well-formed definition has to leave the console
        // silent, and not merely free of one message.
        if (*row.trace)
            EXPECT_NE(traced.find(row.trace), std::string::npos) << what << ": " << traced;
        else
            EXPECT_EQ(traced, "") << what;
        EXPECT_EQ(hvl::Truthy(hvl::GetOn(pad, HVL_VAR("__custom_mapping"))), std::string(row.entry) != "none")
            << what;
    }
    // One trace per stray character: "q", "z" and "1" (no kind letter comes).
    const size_t before = run.Console().Text().size();
    const hvl::Value pad =
        FakeGamepad(hvl::NewArray(HVL_STR("03000000de280000ff11000001000000"), HVL_STR("Test Pad"), HVL_STR("a:qz1")));
    hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(pad), GlobalSelf());
    EXPECT_EQ(zedirtest::Count(run.Console().Text().substr(before), "could not be parsed"), 3u);
}

// A gamepad without a definition keeps the native layout (not custom); a
// blacklisted one gets no entries (custom).
TEST(ZedirGamepadMapping, NativeLayoutAndBlacklist)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    Plug(run, ConnectedPad(8, 6, 1));
    const hvl::Value native = FakeGamepad(hvl::Undefined());
    hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(native), GlobalSelf());
    // The word in brackets is the text FakeGamepad stores in __mapping.
    EXPECT_TRUE(run.Console().Has("Zedir: No SDL2 remapping available, falling back to Holvane's mapping (native)\n"));
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(native, HVL_VAR("__custom_mapping"))));
    const hvl::Value entries = hvl::GetOn(native, HVL_VAR("__mapping_array"));
    // An assertion that stops the test, since the lines below index into the array.
    ASSERT_EQ(hvl::Length(entries), 20);
    EXPECT_EQ(Describe(hvl::Index(entries, 0)), "0 32769 -- +- m-/-");
    EXPECT_EQ(Describe(hvl::Index(entries, 11)), "1 32785 -- +- m-/-");

    // The definition holds a valid "a:b0", so an empty array shows that the blacklist wins over
    // the definition and not that there was nothing to read.
    const hvl::Value blacklisted = FakeGamepad(hvl::NewArray(HVL_STR("g"), HVL_STR("n"), HVL_STR("a:b0")));
    hvl::SetOn(blacklisted, HVL_VAR("__blacklisted"), true);
    // FakeGamepad does not carry this method, and the blacklisted path marks the pad custom
    // without making an entry, so __set_mapping cannot do it.
    hvl::SetOn(blacklisted, HVL_VAR("__set_custom_mapping"),
               hvl::Method(HVL_SCRIPT_SLOT(zedir_fake_set_custom_mapping), blacklisted.obj));
    hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(blacklisted), GlobalSelf());
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(blacklisted, HVL_VAR("__custom_mapping"))));
    EXPECT_EQ(hvl::Length(hvl::GetOn(blacklisted, HVL_VAR("__mapping_array"))), 0);

    // An XInput slot takes the XInput layout (custom), whatever its definition.
    const hvl::Value xinput = FakeGamepad(hvl::NewArray(HVL_STR("g"), HVL_STR("n"), HVL_STR("a:b0")));
    hvl::SetOn(xinput, HVL_VAR("__xinput"), true);
    hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(xinput), GlobalSelf());
    EXPECT_TRUE(hvl::Truthy(hvl::GetOn(xinput, HVL_VAR("__custom_mapping"))));
    const hvl::Value layout = hvl::GetOn(xinput, HVL_VAR("__mapping_array"));
    ASSERT_EQ(hvl::Length(layout), 20);
    EXPECT_EQ(Describe(hvl::Index(layout, 0)), "0 0 -- +- m-/-");       // dpup
    EXPECT_EQ(Describe(hvl::Index(layout, 10)), "0 12 -- +- m-/-");     // a
    EXPECT_EQ(Describe(hvl::Index(layout, 16)), "1 1 -- +- m-/- reverse"); // lefty
    EXPECT_EQ(Describe(hvl::Index(layout, 19)), "1 4107 -- +- m-/-");   // righttrigger
    // The value is 63/256, which a double holds exactly, so no wider tolerance is needed.
    EXPECT_DOUBLE_EQ(hvl::Num(hvl::GetOn(xinput, HVL_VAR("__xinput_trigger_range"))), 0.24609375);
    // The triggers are the last two entries. Their scale is the reciprocal of the range, 256/63 =
    // 4.0634..., so a reading of 0.24609375 comes out as 1.
    for (const int32_t trigger : {18, 19})
        EXPECT_NEAR(hvl::Num(hvl::GetOn(hvl::Index(layout, trigger), HVL_VAR("__scale"))), 4.063492063492063, 1e-12);
}

// Mutated definition elements: construction never raises, and every entry
// made reads the device to a value in -1 .. 1 without raising.
TEST(ZedirGamepadMapping, MutatedDefinitionsNeverRaise)
{
    // Drives the parser with damaged strings and then ticks what it made. No particular entry is
    // expected; the rules checked are that nothing raises and that readings stay in range.
    GameRun run;
    ASSERT_TRUE(run.Start());
    RawPadState raw = ConnectedPad(8, 6, 1);
    // Axes at their lowest value and a hat with all four bits set push the modifiers towards the
    // ends of their ranges.
    for (float& a : raw.axes) a = -1.0f;
    raw.hats[0] = 15;
    Plug(run, raw);
    // A fixed seed makes a failing round repeatable. mt19937's sequence is set by the C++ standard
    // and the draws use % instead of a library distribution, so the cases are the same on each
    // platform. Adding or moving a draw changes all the cases after it.
    std::mt19937 rng(1507);
    const std::vector<std::string> seeds = {"a:b0", "-leftx:-a0", "+lefty:h0.4", "righttrigger:a5~", "dpup:h0.1",
                                            "platform:Linux", "guide:b7", "x:+a2", "lefttrigger:a1e9"};
    // Nearly all of these characters mean something in a definition: kind letters, signs, the
    // separator, the point, digits and the exponent's e. Edits therefore tend to give near misses
    // instead of plain noise.
    const std::string alphabet = "abh+-~.:0123456789xe ";
    for (int round = 0; round < 400; ++round) {
        hvl::Value definition = hvl::NewArray(HVL_STR("g"), HVL_STR("n"));
        for (int n = 0; n < 4; ++n) {
            std::string e = seeds[rng() % seeds.size()];
            // Between 0 and 3 edits are made. With 0 the seed goes in unchanged, so intact and
            // damaged elements mix in one definition.
            for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
                // The position may be one past the end, which is good for an insertion but not for
                // an overwrite, hence the size test below. For "a:b0" it runs from 0 to 4, and 4
                // always appends. Characters are never removed, so the string cannot become empty.
                const size_t at = rng() % (e.size() + 1);
                if (rng() % 2 && at < e.size())
                    e[at] = alphabet[rng() % alphabet.size()];
                else
                    e.insert(at, 1, alphabet[rng() % alphabet.size()]);
            }
            hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_push", definition, hvl::String(e.c_str()));
        }
        const hvl::Value pad = FakeGamepad(definition);
        hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(pad), GlobalSelf());
        // The array is walked and not the table, because it also keeps entries whose constant was
        // filed again later.
        const hvl::Value entries = hvl::GetOn(pad, HVL_VAR("__mapping_array"));
        for (int32_t i = 0; i < hvl::Length(entries); ++i) {
            const hvl::Value entry = hvl::Index(entries, i);
            Tick(entry);
            const double value = Num(entry, "__value");
            // Both comparisons are false for NaN, so a value that is not a number fails here as
            // well. Testing for value < -1 or value > 1 would let it through.
            ASSERT_TRUE(value >= -1 && value <= 1) << Describe(entry) << " read " << value;
        }
    }
}


// A gamepad's entries in creation order, each as "name:" and its kind and raw
// index (b button, a axis, h hat with "m" and its mask, bp button pair with
// its negative and positive raw index, - for none), then r for __reverse, l
// __limited_range, e __extended_range, c __clamp_positive.
std::string Layout(const hvl::Value& pad)
{
    // Describe shows one entry in full; this shows a whole mapping in short form, so that a
    // built-in rule can be compared as one string, creation order included.
    const hvl::Value entries = hvl::GetOn(pad, HVL_VAR("__mapping_array"));
    std::string out;
    for (int32_t i = 0; i < hvl::Length(entries); ++i) {
        const hvl::Value e = hvl::Index(entries, i);
        // Casts to int, so a raw index prints as "3" whatever its number type. The member must
        // hold a number, which is why the pair indexes are read only for the pair kind.
        const auto num = [&](const VariableSlot& m) { return std::to_string(static_cast<int>(hvl::Num(hvl::GetOn(e, m)))); };
        const hvl::Value type = hvl::GetOn(e, HVL_VAR("__type"));
        const hvl::Value name = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", hvl::GetOn(e, HVL_VAR("__sdl_name")));
        std::string item = std::string(RValue_GetText(&name)) + ":";
        // An entry may have no kind at all. It gets -1 and falls to the last branch, which prints
        // a dash and the raw index: "lefttrigger:-0" is a trigger without a kind at raw 0, not a
        // negative index.
        const int kind = hvl::IsUndefined(type) ? -1 : static_cast<int>(hvl::Num(type));
        if (kind == zedir::kMappingButton) item += "b" + num(HVL_VAR("__raw"));
        else if (kind == zedir::kMappingAxis) item += "a" + num(HVL_VAR("__raw"));
        else if (kind == zedir::kMappingHat) item += "h" + num(HVL_VAR("__raw")) + "m" + num(HVL_VAR("__hat_mask"));
        else if (kind == zedir::kMappingButtonPair)
            item += "bp-" + num(HVL_VAR("__raw_negative")) + "+" + num(HVL_VAR("__raw_positive"));
        else item += "-" + num(HVL_VAR("__raw"));
        // The letters come out in this fixed order, so an axis both reversed and limited always
        // reads "a0rl". Other modifiers, __invert, __scale and __clamp_negative among them, leave
        // no mark here.
        for (const auto& [flag, letter] : {std::pair{&HVL_VAR("__reverse"), 'r'}, {&HVL_VAR("__limited_range"), 'l'},
                                          {&HVL_VAR("__extended_range"), 'e'}, {&HVL_VAR("__clamp_positive"), 'c'}})
            if (hvl::Truthy(hvl::GetOn(e, *flag))) item += letter;
        out += (out.empty() ? "" : " ") + item;
    }
    return out;
}

// The built-in controller rules on the gamepad of a raw slot: each raw-type
// rule, a rule whose test fails, the wireless rule, and the adjustments after
// a definition (the Ouya's guide button, the Elite pad's paddles).
TEST(ZedirGamepadMapping, BuiltInControllerRules)
{
    // Unlike the tests with FakeGamepad, this one uses the gamepad the game itself made for the
    // slot, with its own __set_mapping. That one struct is reused for all rows, so whatever a row
    // could leave behind is set again before each call.
    GameRun run;
    ASSERT_TRUE(run.Start());
    Plug(run, ConnectedPad(20, 6, 1));
    // The game needs some frames to take up the newly connected device. The check below stops the
    // test if no gamepad struct has appeared by then.
    run.Frames(12);
    const hvl::Value pad = hvl::Index(zedirtest::Member("__gamepads"), kPad);
    ASSERT_TRUE(hvl::Truthy(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "is_struct", pad)));
    const std::string face = "a:b0 b:b1 x:b2 y:b3", hat = "dpup:h0m1 dpright:h0m2 dpdown:h0m4 dpleft:h0m8",
                      left = "leftx:a0 lefty:a1", sticks = left + " rightx:a2 righty:a3";
    const hvl::Value none = hvl::Undefined();
    struct Row {
        const char* rawType;
        // The first four characters become __vendor and the rest __product.
        const char* key; // vendor and product
        // Undefined, false and true are three separate cases. The AppleController and NeoGeo Mini
        // rules apply with false but not with true or undefined, while the N64 rule applies with
        // undefined and not with true.
        hvl::Value guessed;
        std::vector<const char*> definition; // none: no definition
        // An empty message means that the console text is not checked for that row.
        const char* message;                 // after "Zedir: "
        std::string layout;
        // 17 is what the wireless Xbox One rule needs for product fd02: the same row with 16 falls
        // through to the definition. Product e002 takes the rule with 16 as well.
        int buttons = 17;
        bool desktop = true;
        const char* simple = "unknown";
        const char* description = "Rule Pad";
        // For product fd02 a value of 0.5 on either axis keeps the wireless rule from applying.
        // For e002 the rule applies even with both at 0.5.
        float axis2 = 0, axis5 = 0; // raw axes 1 and 4 stay at 0
    };
    // Rows that should miss a rule carry "a:b3", an entry distinct from the rules' own layouts, so
    // the result tells which path was taken. The Ouya and Elite adjustments append to the
    // definition's entries: with paddle2 on 16 and paddle3 on 18 two more entries follow with the
    // indexes exchanged, and with paddle2 alone nothing is added.
    const Row rows[] = {
        {"CommunityStadia", "d1181405", none, {}, "Setting default Stadia controller mapping",
         face + " leftshoulder:b4 rightshoulder:b5 leftstick:b6 rightstick:b7 back:b8 start:b9 guide:b10 misc1:b14 " +
             hat + " " + left + " righttrigger:b11 lefttrigger:b12 rightx:a3 righty:a4"},
        {"CommunityGameCube", "3412adbe", none, {}, "Setting GameCube adapter slot to alternate mapping",
         "a:b0 x:b1 b:b2 y:b3 rightshoulder:b4 dpup:b8 dpdown:b9 dpleft:b10 dpright:b11 " + left +
             " rightx:a3 righty:a4 lefttrigger:a2c righttrigger:a5c"},
        {"AppleController", "ac050000", false, {}, "Setting MFi controller mapping",
         "dpleft:b0 dpdown:b1 dpright:b2 dpup:b3 a:b4 b:b5 x:b6 y:b7 leftshoulder:b8 rightshoulder:b9 rightstick:b10 "
         "leftstick:b11 back:b13 start:b14 leftx:a0 rightx:a2 lefttrigger:-0 righttrigger:-0 lefty:a1r righty:a3r "
         "guide:b12"},
        {"CommunityN64", "63257505", none, {}, "Overriding mapping to N64",
         "a:b1 b:b2 start:b12 leftshoulder:b4 rightshoulder:b5 lefttrigger:b6 righttrigger:b7 " + hat + " " + left +
             " rightx:bp-3+8 righty:bp-9+0"},
        {"CommunityAnnePro", "12340000", none, {}, "Overriding mapping to Obins Anne Pro 2",
         "lefttrigger:a0e righttrigger:a1e leftx:a3 leftshoulder:b0 back:b1 dpleft:b2 dpup:b3 dpdown:b4 dpright:b5 "
         "rightshoulder:b6 start:b7 b:b8 y:b9 a:b10 x:b11"},
        {"CommunityNeoGeoMini", "12340000", false, {}, "Overriding mapping to NeoGeo Mini",
         "a:b1 b:b0 x:b2 y:b3 back:b8 start:b9 " + hat},
        {"HIDJoyConLeft", "7e050620", none, {}, "Overriding mapping to Joy-Con Left",
         "a:b9 b:b8 x:b7 y:b10 leftshoulder:b2 rightshoulder:b4 back:b5 start:b0 leftstick:b6 leftx:a1l lefty:a0rl"},
        {"HIDJoyConRight", "7e050720", none, {}, "Overriding mapping to Joy-Con Right",
         "a:b1 b:b2 x:b0 y:b3 back:b9 start:b8 leftshoulder:b4 rightshoulder:b6 leftstick:b10 leftx:a1rl lefty:a0l"},
        {"HIDAtariVCSClassic", "12340000", none, {}, "Overriding mapping to Atari VCS Classic",
         "a:b0 b:b1 back:b2 start:b3 " + hat + " guide:b4"},
        {"HIDWiiRemote", "7e050603", none, {}, "Overriding mapping to Wii Remote",
         "dpleft:b5 dpdown:b6 dpup:b7 dpright:b8 a:b9 b:b10 leftshoulder:b0 lefttrigger:b1 back:b4 start:b3 guide:b2"},
        {"HIDWiiClassic", "7e050603", none, {}, "Overriding mapping to Wii Classic",
         "dpup:b11 dpleft:b12 dpdown:b14 dpright:b13 a:b1 b:b0 x:b3 y:b2 leftshoulder:b4 rightshoulder:b5 "
         "lefttrigger:b6 righttrigger:b7 back:b10 start:b9 guide:b8"},
        {"CommunityLikeSwitch", "00000000", none, {}, "Setting PowerA Switch controller mapping",
         face + " " + hat + " " + sticks +
             " leftshoulder:b4 rightshoulder:b5 lefttrigger:b6 righttrigger:b7 back:b8 start:b9 guide:b12 misc1:b13 "
             "leftstick:b10 rightstick:b11"},
        // Tests that fail: on to the definition (or the native layout).
        {"CommunityGameCube", "3412adbf", none, {"a:b3"}, "", "a:b3"},
        {"AppleController", "ac050000", true, {"a:b3"}, "", "a:b3"},
        {"CommunityN64", "63257505", true, {"a:b3"}, "", "a:b3"},
        {"CommunityLikeSwitch", "00000001", none, {"a:b3"}, "", "a:b3"},
        {"AppleController", "ac050000", none, {"a:b3"}, "", "a:b3"},
        {"CommunityNeoGeoMini", "12340000", true, {"a:b3"}, "", "a:b3"},
        {"CommunityNeoGeoMini", "12340000", none, {"a:b3"}, "", "a:b3"},
        {"CommunityN64", "63257506", none, {"a:b3"}, "", "a:b3"},
        // A rule that applies ends the construction: the definition is not read.
        {"HIDAtariVCSClassic", "12340000", none, {"a:b3"}, "Overriding mapping to Atari VCS Classic",
         "a:b0 b:b1 back:b2 start:b3 " + hat + " guide:b4"},
        // The wireless Xbox One pad.
        {"XBoxOneController", "5e04e002", none, {}, "Setting Xbox One Wireless controller to alternate mapping. Trigger data unavailable.",
         "a:b0 b:b1 x:b3 y:b4 leftshoulder:b6 rightshoulder:b7 back:b15 start:b11 leftstick:b13 rightstick:b14 " + left +
             " rightx:a3 righty:a4 " + hat + " lefttrigger:-0 righttrigger:-0 guide:b16"},
        {"XBoxOneController", "5e04fd02", none, {}, "Setting Xbox One Wireless controller to alternate mapping. Trigger data unavailable.",
         "a:b0 b:b1 x:b3 y:b4 leftshoulder:b6 rightshoulder:b7 back:b15 start:b11 leftstick:b13 rightstick:b14 " + left +
             " rightx:a3 righty:a4 " + hat + " lefttrigger:-0 righttrigger:-0 guide:b16"},
        {"XBoxOneController", "5e04fd02", none, {"a:b3"}, "", "a:b3", 16},
        {"XBoxOneController", "5e04fd02", none, {"a:b3"}, "", "a:b3", 17, true, "unknown", "Rule Pad", 0.5f, 0},
        {"XBoxOneController", "5e04fd02", none, {"a:b3"}, "", "a:b3", 17, true, "unknown", "Rule Pad", 0, 0.5f},
        {"XBoxOneController", "5e04e002", none, {"a:b3"}, "Setting Xbox One Wireless controller to alternate mapping. Trigger data unavailable.",
         "a:b0 b:b1 x:b3 y:b4 leftshoulder:b6 rightshoulder:b7 back:b15 start:b11 leftstick:b13 rightstick:b14 " + left +
             " rightx:a3 righty:a4 " + hat + " lefttrigger:-0 righttrigger:-0 guide:b16", 16, true, "unknown", "Rule Pad", 0.5f, 0.5f},
        // Adjustments after a definition.
        {"CommunityOuya", "28200000", none, {"a:b0", "guide:b3"}, "", "a:b0 guide:b3 guide:b15"},
        {"XBoxOneController", "5e04e302", none, {"paddle2:b16", "paddle3:b18"}, "",
         "paddle2:b16 paddle3:b18 paddle2:b18 paddle3:b16", 20, true, "xbox one", "Xbox Elite Wireless Controller"},
        {"XBoxOneController", "5e04e302", none, {"paddle2:b16"}, "", "paddle2:b16", 20, true, "xbox one",
         "Xbox Elite Wireless Controller"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.rawType) + " " + row.key);
        // The device reports 20 buttons in each row. The row's own count goes into __button_count
        // below, and that member is what the rules are tested against.
        RawPadState state = ConnectedPad(20, 6, 1);
        state.axes[2] = row.axis2;
        state.axes[5] = row.axis5;
        // The frame has to run before the members are written. None runs between those writes and
        // the call, so the construction sees exactly the row's values.
        Plug(run, state);
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__on_desktop"), hvl::Bool(row.desktop));
        const std::string key = row.key;
        hvl::SetOn(pad, HVL_VAR("__raw_type"), hvl::String(row.rawType));
        hvl::SetOn(pad, HVL_VAR("__vendor"), hvl::String(key.substr(0, 4).c_str()));
        hvl::SetOn(pad, HVL_VAR("__product"), hvl::String(key.substr(4).c_str()));
        hvl::SetOn(pad, HVL_VAR("__guessed_type"), row.guessed);
        hvl::SetOn(pad, HVL_VAR("__button_count"), row.buttons);
        hvl::SetOn(pad, HVL_VAR("__simple_type"), hvl::String(row.simple));
        hvl::SetOn(pad, HVL_VAR("__description"), hvl::String(row.description));
        hvl::Value definition = hvl::Undefined();
        // No elements means an undefined definition, which is not the same as an array holding
        // just the identifier and the name.
        if (!row.definition.empty()) {
            definition = hvl::NewArray(HVL_STR("05000000000000000000000000000000"), HVL_STR("Rule Pad"));
            for (const char* e : row.definition)
                hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_push", definition, hvl::String(e));
        }
        hvl::SetOn(pad, HVL_VAR("__sdl2_definition"), definition);
        // A new table and array for each row; otherwise the entries of the row before would come
        // first in the layout.
        hvl::SetOn(pad, HVL_VAR("__mapping_hv_to_raw"), hvl::NewStruct());
        hvl::SetOn(pad, HVL_VAR("__mapping_array"), hvl::NewArray());
        // The Stadia row sets this flag, and the check below expects it false in all the others,
        // so it has to be cleared each time.
        hvl::SetOn(pad, HVL_VAR("__stadia_trigger_test"), false);
        const size_t before = run.Console().Text().size();
        hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(pad), GlobalSelf());
        EXPECT_EQ(Layout(pad), row.layout);
        const std::string traced = run.Console().Text().substr(before);
        if (*row.message) {
            EXPECT_NE(traced.find(std::string("Zedir: ") + row.message + "\n"), std::string::npos) << traced;
        }
        EXPECT_TRUE(hvl::Truthy(hvl::GetOn(pad, HVL_VAR("__custom_mapping"))));
        EXPECT_EQ(hvl::Truthy(hvl::GetOn(pad, HVL_VAR("__stadia_trigger_test"))),
                  std::string(row.rawType) == "CommunityStadia");
    }
    // The guide and paddle entries are filed under the global state's constants.
    const hvl::Value table = hvl::GetOn(pad, HVL_VAR("__mapping_hv_to_raw"));
    const auto filed = [&](const char* member) {
        const hvl::Value constant = zedirtest::Member(member);
        const hvl::Value text = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", constant);
        return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", table, text);
    };
    EXPECT_EQ(hvl::Num(hvl::GetOn(filed("__gp_paddle2"), HVL_VAR("__raw"))), 16);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__on_desktop"), true);
}

// Off desktop a rule that needs the desktop does not apply, and the native
// layout follows without a message.
TEST(ZedirGamepadMapping, TheAnneProRuleNeedsTheDesktop)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    Plug(run, ConnectedPad(17, 6, 1));
    const hvl::Value pad = FakeGamepad(hvl::Undefined());
    hvl::SetOn(pad, HVL_VAR("__raw_type"), HVL_STR("CommunityAnnePro"));
    // The raw type would match the Anne Pro rule, so the desktop flag is what decides here.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__on_desktop"), false);
    const size_t before = run.Console().Text().size();
    hvl::Call(hvl_Script___input_gamepad_set_mapping, hvl::AsInstance(pad), GlobalSelf());
    // Put back right after the call and before the checks, so the altered global state lasts no
    // longer than the construction it is meant for.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__on_desktop"), true);
    // Not even the fallback message of the native layout test may appear. The 20 entries and the
    // unset custom flag below show that the native layout was used all the same.
    EXPECT_EQ(run.Console().Text().substr(before), "");
    EXPECT_FALSE(hvl::Truthy(hvl::GetOn(pad, HVL_VAR("__custom_mapping"))));
    EXPECT_EQ(hvl::Length(hvl::GetOn(pad, HVL_VAR("__mapping_array"))), 20);
}

} // namespace

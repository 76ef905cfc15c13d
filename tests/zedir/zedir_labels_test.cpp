// Binding labels and key names: the keyboard layout chosen from the system's
// language and region (LC_ALL in these runs), the names under each layout,
// mouse buttons and wheel, every gamepad constant (the extended ones under
// the runtime's numbering and the library's own) and the empty binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_event.h"
#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace labels_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

// Returns a string of its own, so a caller may pass a temporary such as the result of hvl::Call
// and keep the text after that value is gone.
std::string Text(const RValue& v)
{
    return RValue_GetText(&v);
}
// The third argument is handed over even when the caller leaves it out, as an explicit undefined,
// so the script receives three arguments from every use of this helper.
std::string Label(const RValue& type, const RValue& value, const RValue& negative = hvl::Undefined())
{
    return Text(hvl::Call(hvl_Script___input_binding_get_label, GlobalSelf(), GlobalSelf(), type, value, negative));
}
// The key stays an RValue because the tests send numbers, such as 223, and texts, such as "a",
// down the same path.
std::string KeyLabel(const RValue& key)
{
    return Label(HVL_STR("key"), key);
}

// LC_ALL for the runs of one scope.
class Locale
{
  public:
    explicit Locale(const char* value)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may stop
        // being valid once the variable changes.
        if (const char* old = std::getenv("LC_ALL")) saved = old;
        setenv("LC_ALL", value, 1);
    }
    // Puts back what the constructor found. A variable that was not set is removed again, since an
    // empty LC_ALL is not the same state as none.
    ~Locale()
    {
        if (saved)
            setenv("LC_ALL", saved->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

  private:
    // No value means LC_ALL was unset, while an empty string means it was set to nothing.
    std::optional<std::string> saved;
};

// Every row sets LC_ALL first and then starts a game of its own, so the layout read from the
// global state belongs to that row and not to the one before.
TEST(ZedirLabels, LayoutsFromLanguageAndRegion)
{
    struct Row {
        const char* locale; // LC_ALL: language_REGION
        const char* layout;
        const char* key223;
    };
    // The rows are chosen to contrast. French alone does not decide: fr_FR gives AZERTY, fr_CA
    // QWERTY and fr_CH QWERTZ. A missing region is a case of its own, as "mg" gives AZERTY but
    // "mg_MG" QWERTY. Some rows carry an encoding suffix and some do not.
    const Row rows[] = {
        {"de_DE.UTF-8", "QWERTZ", "$"}, {"fr_FR.UTF-8", "AZERTY", "!"}, {"en_US.UTF-8", "QWERTY", "`"},
        {"fr_CA.UTF-8", "QWERTY", "`"}, {"fr_CH", "QWERTZ", "$"},       {"fr_BE", "AZERTY", "!"},
        {"nl_BE", "AZERTY", "!"},       {"hsb_DE", "QWERTZ", "$"},      {"tzm_DZ", "AZERTY", "!"},
        {"gsw_FR", "AZERTY", "!"},      {"mg", "AZERTY", "!"},          {"mg_MG", "QWERTY", "`"},
        {"de_de", "QWERTY", "`"}, // the comparison is exact
        {"C", "QWERTY", "`"},
    };
    for (const Row& r : rows) {
        // Declared before run, so it is destroyed after it and LC_ALL keeps the row's value for
        // the whole life of the game.
        Locale locale(r.locale);
        GameRun run;
        ASSERT_TRUE(run.Start());
        EXPECT_EQ(Text(zedirtest::Member("__keyboard_locale")), r.layout) << r.locale;
        EXPECT_EQ(KeyLabel(hvl::Value(223)), r.key223) << r.locale;
        // The other names do not depend on the layout.
        EXPECT_EQ(KeyLabel(hvl::Value(13)), "enter") << r.locale;
        // Code 192 keeps this name under all three layouts, so under QWERTY it shares its label
        // with code 223.
        EXPECT_EQ(KeyLabel(hvl::Value(192)), "`") << r.locale;
    }
}

TEST(ZedirLabels, KeyNames)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    struct Row {
        double key;
        const char* name;
    };
    // Ranges are checked at their ends: function keys follow 111 + n, so 112 is f1, 123 f12, 124
    // f13 and 143 f32, and the number pad runs from 96 for 0 to 105 for 9. Two codes may share a
    // name, as 13 and 10 do. The sided keys 164 and 165 have names apart from the plain 18.
    const Row rows[] = {
        {13, "enter"},       {10, "enter"},       {124, "f13"},         {143, "f32"},          {112, "f1"},
        {123, "f12"},        {65, "A"},           {48, "0"},            {9, "tab"},            {164, "left alt"},
        {165, "right alt"},  {18, "alt"},         {17, "ctrl"},         {162, "left ctrl"},    {160, "left shift"},
        {220, "\\"},         {222, "'"},          {226, "<"},           {96, "numpad 0"},      {105, "numpad 9"},
        {111, "numpad /"},   {110, "numpad ."},   {38, "arrow up"},     {39, "arrow right"},   {27, "escape"},
        {8, "backspace"},    {32, "space"},       {46, "delete"},       {34, "page down"},     {145, "scroll lock"},
        {20, "caps lock"},   {91, "left meta"},   {93, "menu"},         {44, "print screen"},  {19, "pause break"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(KeyLabel(hvl::Value(r.key)), r.name) << r.key;
    // Text is taken by its first character, upper-cased.
    EXPECT_EQ(KeyLabel(HVL_STR("a")), "A");
    // The checks with letters stand before the rename below, which changes the name of 65, the
    // code of "A".
    EXPECT_EQ(KeyLabel(HVL_STR("q")), "Q");
    // A second name for a code replaces the first.
    hvl::Call(hvl_Script___input_key_name_set, GlobalSelf(), GlobalSelf(), 65, HVL_STR("the a key"));
    EXPECT_EQ(KeyLabel(hvl::Value(65)), "the a key");
    // The bindings made at start carry the names.
    const hvl::Value binding = hvl::Call(hvl_Script_input_binding_key, GlobalSelf(), GlobalSelf(), hvl::vk_tab);
    // Reads the label stored in the binding when it was made, without asking the label script
    // again.
    EXPECT_EQ(Text(hvl::GetOn(binding, HVL_VAR("__label"))), "tab");
}

TEST(ZedirLabels, MouseGamepadAndOtherBindings)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    struct Row {
        const char* type;
        hvl::Value value;
        hvl::Value negative;
        const char* label;
    };
    const hvl::Value none = hvl::Undefined(), yes = hvl::Bool(true), no = hvl::Bool(false);
    // Mouse buttons are tested one step outside 1 to 5 on both sides. The wheel labels come out
    // the same with a value or without one. On a stick axis, true for negative picks left or up,
    // while false, the number 0 and undefined pick right or down. The d-pad and trigger rows keep
    // one label whatever negative holds.
    const std::vector<Row> rows = {
        {"mouse button", hvl::Value(1), none, "mouse button left"},
        {"mouse button", hvl::Value(2), none, "mouse button right"},
        {"mouse button", hvl::Value(3), none, "mouse button middle"},
        {"mouse button", hvl::Value(4), none, "mouse button back"},
        {"mouse button", hvl::Value(5), none, "mouse button forward"},
        {"mouse button", hvl::Value(0), none, "mouse button unknown"},
        {"mouse button", hvl::Value(6), none, "mouse button unknown"},
        {"mouse wheel up", hvl::Value(7), none, "mouse wheel up"},
        {"mouse wheel down", none, none, "mouse wheel down"},
        {"virtual button", hvl::Value(3), none, "virtual button"},
        {"touch", hvl::Value(1), none, "binding unknown"},
        {"gamepad button", hvl::Value(hvl::gp_face1), none, "gamepad face south"},
        {"gamepad button", hvl::Value(hvl::gp_face2), none, "gamepad face east"},
        {"gamepad button", hvl::Value(hvl::gp_face3), none, "gamepad face west"},
        {"gamepad button", hvl::Value(hvl::gp_face4), none, "gamepad face north"},
        {"gamepad button", hvl::Value(hvl::gp_shoulderl), none, "gamepad shoulder l"},
        {"gamepad button", hvl::Value(hvl::gp_shoulderr), none, "gamepad shoulder r"},
        {"gamepad button", hvl::Value(hvl::gp_shoulderlb), none, "gamepad trigger l"},
        {"gamepad axis", hvl::Value(hvl::gp_shoulderrb), no, "gamepad trigger r"},
        {"gamepad button", hvl::Value(hvl::gp_select), none, "gamepad select"},
        {"gamepad button", hvl::Value(hvl::gp_start), none, "gamepad start"},
        {"gamepad button", hvl::Value(hvl::gp_stickl), none, "gamepad thumbstick l click"},
        {"gamepad button", hvl::Value(hvl::gp_stickr), none, "gamepad thumbstick r click"},
        {"gamepad button", hvl::Value(hvl::gp_padu), none, "gamepad dpad up"},
        {"gamepad axis", hvl::Value(hvl::gp_padd), yes, "gamepad dpad down"},
        {"gamepad button", hvl::Value(hvl::gp_padl), none, "gamepad dpad left"},
        {"gamepad button", hvl::Value(hvl::gp_padr), none, "gamepad dpad right"},
        {"gamepad axis", hvl::Value(hvl::gp_axislh), yes, "gamepad thumbstick l left"},
        {"gamepad axis", hvl::Value(hvl::gp_axislh), no, "gamepad thumbstick l right"},
        {"gamepad axis", hvl::Value(hvl::gp_axislv), yes, "gamepad thumbstick l up"},
        {"gamepad axis", hvl::Value(hvl::gp_axislv), no, "gamepad thumbstick l down"},
        {"gamepad button", hvl::Value(hvl::gp_axislv), none, "gamepad thumbstick l down"},
        {"gamepad axis", hvl::Value(hvl::gp_axisrh), yes, "gamepad thumbstick r left"},
        {"gamepad axis", hvl::Value(hvl::gp_axisrh), no, "gamepad thumbstick r right"},
        {"gamepad axis", hvl::Value(hvl::gp_axisrv), yes, "gamepad thumbstick r up"},
        {"gamepad axis", hvl::Value(hvl::gp_axisrv), hvl::Value(0), "gamepad thumbstick r down"},
        {"gamepad button", hvl::Value(32799), none, "gamepad guide"},
        {"gamepad button", hvl::Value(32800), none, "gamepad misc 1"},
        {"gamepad button", hvl::Value(32808), none, "gamepad touchpad click"},
        {"gamepad button", hvl::Value(32804), none, "gamepad paddle 1"},
        {"gamepad button", hvl::Value(32805), none, "gamepad paddle 2"},
        {"gamepad button", hvl::Value(32806), none, "gamepad paddle 3"},
        {"gamepad button", hvl::Value(32807), none, "gamepad paddle 4"},
        {"gamepad button", hvl::Value(32889), none, "gamepad input unknown"},
        {"gamepad button", none, none, "gamepad input unknown"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Label(hvl::String(r.type), r.value, r.negative), r.label) << r.type << " " << r.label;
    EXPECT_EQ(Label(hvl::Undefined(), hvl::Value(1)), "binding unknown");
    // The library's own numbers of the extended inputs, for a runtime without them.
    const char* const members[] = {"__gp_guide",   "__gp_misc1",   "__gp_touchpad", "__gp_paddle1",
                                   "__gp_paddle2", "__gp_paddle3", "__gp_paddle4"};
    const char* const labels[] = {"gamepad guide",    "gamepad misc 1",   "gamepad touchpad click", "gamepad paddle 1",
                                  "gamepad paddle 2", "gamepad paddle 3", "gamepad paddle 4"};
    // All seven members are rewritten before any label is read. The numbers follow the order of
    // the arrays: guide becomes 32889, misc 1 32890, and paddle 4 ends at 32895.
    for (int i = 0; i < 7; ++i)
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", zedirtest::Global(),
                              hvl::String(members[i]), 32889 + i);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Label(HVL_STR("gamepad button"), hvl::Value(32889 + i)), labels[i]);
        // The numbers used before must stop working once the members change. The pass with i at 1
        // tries the old misc 1 number, 32800, and the other passes try the old guide number,
        // 32799.
        EXPECT_EQ(Label(HVL_STR("gamepad button"), hvl::Value(i == 1 ? 32800 : 32799)), "gamepad input unknown");
    }
    // Directional: the d-pad and the four stick axes, whatever the number's kind.
    const auto directional = [](const RValue& v) {
        return hvl::Truthy(hvl::Call(hvl_Script___input_axis_is_directional, GlobalSelf(), GlobalSelf(), v));
    };
    // Goes through the runtime's own conversion to get a value of the int64 kind, which a plain
    // hvl::Value of a double would not test.
    const auto int64 = [](double v) {
        return hvl::Value(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "int64", hvl::Value(v)));
    };
    // These are the two ends and the middle of the accepted run, 32781 to 32788. The next loop
    // takes 32780 and 32789, one step outside it.
    for (const double code : {32781.0, 32784.0, 32785.0, 32788.0}) {
        EXPECT_TRUE(directional(hvl::Value(code))) << code;
        EXPECT_TRUE(directional(int64(code))) << code;
    }
    for (const double code : {32780.0, 32789.0, 32769.0})
        EXPECT_FALSE(directional(int64(code))) << code;
    EXPECT_FALSE(directional(hvl::Undefined()));
    // The same code as a text is refused, so digits in a string are not converted.
    EXPECT_FALSE(directional(HVL_STR("32781")));
    EXPECT_EQ(Label(HVL_STR("gamepad axis"), int64(hvl::gp_axislv), yes), "gamepad thumbstick l up");
    // The empty binding names itself.
    const hvl::Value empty = hvl::Call(hvl_Script_input_binding_empty, GlobalSelf(), GlobalSelf());
    EXPECT_EQ(Text(hvl::GetOn(empty, HVL_VAR("__label"))), "empty binding");
}

// The two device readers: the key held now and the mouse button held now,
// each 0 while its input is not allowed.
TEST(ZedirLabels, DeviceReaders)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(2);
    // Both readers are called directly between frames, so a change to the global state shows at
    // once without another frame.
    auto key = [] { return hvl::Num(hvl::Call(hvl_Script___input_keyboard_key, GlobalSelf(), GlobalSelf())); };
    auto button = [] { return hvl::Num(hvl::Call(hvl_Script___input_mouse_button, GlobalSelf(), GlobalSelf())); };
    auto set = [](const char* member, bool on) {
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", zedirtest::Global(), hvl::String(member),
                              hvl::Bool(on));
    };
    EXPECT_EQ(key(), 0);
    EXPECT_EQ(button(), 0);
    // Input sent to the run is read back after the next frame, hence the Frames call before the
    // checks.
    run.Key('Q', true);
    run.Button(1, true);
    run.Frames(1);
    EXPECT_EQ(key(), 'Q');
    EXPECT_EQ(button(), 1);
    set("__keyboard_allowed", false);
    set("__window_focus_block_mouse", true);
    // No frame has run since the flags changed and both inputs are still held, so the 0 comes from
    // the flags alone.
    EXPECT_EQ(key(), 0);
    EXPECT_EQ(button(), 0);
    set("__keyboard_allowed", true);
    set("__window_focus_block_mouse", false);
    // Released after the flags are back to normal, so the zeros below come from the release and
    // not from a blocked device.
    run.Key('Q', false);
    run.Button(1, false);
    run.Frames(1);
    EXPECT_EQ(key(), 0);
    EXPECT_EQ(button(), 0);
    set("__tap_click", true); // a tap counts as the left button
    EXPECT_EQ(button(), 1);
    set("__tap_click", false);
    // A touch point as the active pointer: only its touch, as the left button; the mouse's right button aside.
    run.Button(2, true);
    run.Frames(1);
    // The right button stays held from here to the end of the test, which gives the pointer checks
    // below a mouse input to ignore.
    EXPECT_EQ(button(), 2);
    const auto touchPointer = [] {
        hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", zedirtest::Global(),
                              hvl::String("__pointer_index"), hvl::Value(1));
    };
    touchPointer();
    // Pointer index 1 has no touch yet, and the held right button is not reported in its place.
    EXPECT_EQ(button(), 0);
    // Two fingers: the first takes device 0 (the mouse's left button does not hold it), the second device 1.
    run.Backend().Inject(InputEvent_Touch(TouchPhase::Down, 7, 20, 20));
    run.Backend().Inject(InputEvent_Touch(TouchPhase::Down, 8, 40, 40));
    run.Frames(1);
    // Makes sure the second finger really holds device 1 before the reader is judged on it;
    // without that, a failure below could come from the touch setup.
    ASSERT_TRUE(hvl::Truthy(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "device_mouse_check_button", hvl::Value(1),
                                                  hvl::Value(hvl::mb_left))));
    // The index is set again after the frame, so the reading does not depend on what the frame
    // left there.
    touchPointer();
    EXPECT_EQ(button(), 1);
    // Both fingers and the button are let go and one more frame takes in the releases before the
    // run ends.
    run.Backend().Inject(InputEvent_Touch(TouchPhase::Up, 7, 20, 20));
    run.Backend().Inject(InputEvent_Touch(TouchPhase::Up, 8, 40, 40));
    run.Button(2, false);
    run.Frames(1);
}

} // namespace labels_test

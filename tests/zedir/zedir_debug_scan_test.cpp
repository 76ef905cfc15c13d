// The debug scans of active inputs: keys, mouse buttons, the wheel, pad
// buttons and axes held through the headless backend come back as bindings
// in scan order, through the ignore and allow lists and the source list, and
// through a player's own scan parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zedir/library.h"
#include "zedir_game.h"

namespace debug_scan_test
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Raised;

std::string Text(const hvl::Value& v)
{
    const hvl::Value text = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", v);
    return RValue_GetText(&text);
}

// The bindings as "type:value" ("-" after a negative axis), space-separated.
std::string Bindings(const hvl::Value& list)
{
    std::string out;
    for (int32_t i = 0; i < hvl::Length(list); ++i) {
        const hvl::Value b = hvl::Index(list, i);
        out += (i ? " " : "") + Text(hvl::GetOn(b, HVL_VAR("__type")));
        const hvl::Value value = hvl::GetOn(b, HVL_VAR("__value"));
        if (!hvl::IsUndefined(value)) out += ":" + Text(value);
        if (hvl::Truthy(hvl::GetOn(b, HVL_VAR("__axis_negative")))) out += "-";
    }
    return out;
}

hvl::Value All(const hvl::Value& ignore = hvl::Undefined(), const hvl::Value& allow = hvl::Undefined(),
               const hvl::Value& sources = hvl::Undefined())
{
    return hvl::Call(hvl_Script_input_debug_all_input, GlobalSelf(), GlobalSelf(), ignore, allow, sources);
}

hvl::Value Player(const hvl::Value& index = hvl::Undefined())
{
    return hvl::Call(hvl_Script_input_debug_player_input, GlobalSelf(), GlobalSelf(), index);
}

hvl::Value PadSource(int slot) { return hvl::Index(zedirtest::Member("__source_gamepad"), slot); }

class ZedirDebugScan : public ::testing::Test
{
  protected:
    // Past the library's first ten ticks, which leave the gamepads alone.
    void SetUp() override
    {
        ASSERT_TRUE(run.Start());
        run.Frames(11);
    }
    // A standard pad in slot 0 (plugged in idle and left to settle first), then read in this state.
    void Pad(const GamepadState& state)
    {
        if (!plugged) {
            GamepadState idle;
            idle.connected = true;
            run.Backend().SetGamepad(0, idle);
            run.Frames(20);
            plugged = true;
        }
        GamepadState s = state;
        s.connected = true;
        run.Backend().SetGamepad(0, s);
        run.Frames(2);
    }
    bool plugged = false;
    GameRun run;
};

TEST_F(ZedirDebugScan, EverySourceInScanOrderThroughTheLists)
{
    GamepadState pad;
    pad.buttons = kPadA | kPadY;
    pad.rightTrigger = 255;
    pad.thumbLX = -16384;
    EXPECT_EQ(Bindings(All()), "");
    Pad(pad);
    run.Key('Z', true);
    run.Key('A', true);
    run.Button(1, true);
    run.Button(2, true);
    run.Backend().Inject(InputEvent_Wheel(1, 10, 10));
    run.Frames(1);
    const std::string keys = "key:65 key:90", mouse = "mouse button:1 mouse button:2 mouse wheel up",
                      pads = "gamepad button:32769 gamepad button:32772 gamepad axis:32776 gamepad axis:32785-";
    const hvl::Value keyboard = zedirtest::Member("__source_keyboard");
    const struct {
        hvl::Value ignore, allow, sources;
        std::string expected;
    } rows[] = {
        {hvl::Undefined(), hvl::Undefined(), hvl::Undefined(), keys + " " + mouse + " " + pads},
        {hvl::NewArray(), hvl::Undefined(), hvl::Undefined(), keys + " " + mouse + " " + pads},
        {hvl::Undefined(), hvl::NewArray(), hvl::Undefined(), ""},
        // A letter stands for its code, case kept; a single value is a list of one.
        {hvl::String("A"), hvl::Undefined(), hvl::NewArray(keyboard), "key:90 " + mouse},
        {hvl::String("a"), hvl::Undefined(), hvl::NewArray(keyboard), keys + " " + mouse},
        {hvl::NewArray(1, hvl::String("mouse wheel up")), hvl::Undefined(), hvl::NewArray(keyboard), keys + " mouse button:2"},
        {hvl::Value(hvl::gp_axislh), hvl::Undefined(), hvl::NewArray(PadSource(0)),
         "gamepad button:32769 gamepad button:32772 gamepad axis:32776"},
        {hvl::Undefined(), hvl::NewArray(hvl::gp_face1, hvl::String("A"), 2), hvl::Undefined(),
         "key:65 mouse button:2 gamepad button:32769"},
        // Sources: only a non-empty array is scanned, each element in turn.
        {hvl::Undefined(), hvl::Undefined(), hvl::NewArray(PadSource(0)), pads},
        {hvl::Undefined(), hvl::Undefined(), hvl::NewArray(keyboard, keyboard),
         keys + " " + mouse + " " + keys + " " + mouse},
        {hvl::Undefined(), hvl::Undefined(), hvl::NewArray(PadSource(1), zedirtest::Member("__source_touch")), ""},
        {hvl::Undefined(), hvl::Undefined(), hvl::NewArray(), ""},
        {hvl::Undefined(), hvl::Undefined(), keyboard, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Bindings(All(row.ignore, row.allow, row.sources)), row.expected)
            << zedirtest::Describe(row.ignore) << " / " << zedirtest::Describe(row.allow);
    EXPECT_NE(Raised([&] { All(hvl::Undefined(), hvl::Undefined(), hvl::NewArray(keyboard, 5)); })
                  .find("Value in filter array is not a source (index 1, 5)"),
              std::string::npos);

    // The wheel counts in its frame only; held mouse buttons need the mouse allowed, the wheel does not.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__mouse_allowed"), false);
    EXPECT_EQ(Bindings(All(hvl::Undefined(), hvl::Undefined(), hvl::NewArray(keyboard))), keys + " mouse wheel up");
    run.Frames(1);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__mouse_allowed"), true);
    EXPECT_EQ(Bindings(All(hvl::Undefined(), hvl::Undefined(), hvl::NewArray(keyboard))), keys + " mouse button:1 mouse button:2");
}

TEST_F(ZedirDebugScan, AxesPastTheirThresholds)
{
    const struct {
        uint8_t trigger;
        int16_t stick;
        std::string expected;
    } rows[] = {
        {5, 9830, ""},                                                  // 0.0196 and 0.29999
        {8, 10158, "gamepad axis:32775 gamepad axis:32787"},            // 0.031 and 0.31
        {0, -16384, "gamepad axis:32787-"},
    };
    for (const auto& row : rows) {
        GamepadState pad;
        pad.leftTrigger = row.trigger;
        pad.thumbRX = row.stick;
        Pad(pad);
        EXPECT_EQ(Bindings(All(hvl::Undefined(), hvl::Undefined(), hvl::NewArray(PadSource(0)))), row.expected)
            << int(row.trigger) << " " << row.stick;
    }
}

TEST_F(ZedirDebugScan, APlayersScanUsesItsSourcesAndSets)
{
    run.Key('A', true);
    run.Button(1, true);
    run.Frames(2);
    const hvl::Value player = zedir::PlayerAt(zedirtest::Global(), 0);
    EXPECT_EQ(Bindings(Player()), "key:65 mouse button:1");
    EXPECT_EQ(Bindings(Player(hvl::Value(0))), "key:65 mouse button:1");
    hvl::SetOn(player, HVL_VAR("__rebind_ignore_struct"), hvl::NewStruct(HVL_VAR("65"), true));
    EXPECT_EQ(Bindings(Player()), "mouse button:1");
    hvl::SetOn(player, HVL_VAR("__rebind_allow_struct"), hvl::NewStruct(HVL_VAR("66"), true));
    EXPECT_EQ(Bindings(Player()), "");
    hvl::SetOn(player, HVL_VAR("__rebind_ignore_struct"), hvl::Undefined());
    hvl::SetOn(player, HVL_VAR("__rebind_allow_struct"), hvl::Undefined());

    // Mouse buttons also need game input allowed.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), false);
    EXPECT_EQ(Bindings(Player()), "key:65");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), true);

    // A ghost, or a player holding the touch source, scans nothing.
    hvl::SetOn(player, HVL_VAR("__ghost"), true);
    EXPECT_EQ(Bindings(Player()), "");
    hvl::SetOn(player, HVL_VAR("__ghost"), false);
    const hvl::Value owned = hvl::GetOn(player, HVL_VAR("__source_array"));
    hvl::SetOn(player, HVL_VAR("__source_array"),
               hvl::NewArray(zedirtest::Member("__source_keyboard"), zedirtest::Member("__source_touch")));
    EXPECT_EQ(Bindings(Player()), "");
    hvl::SetOn(player, HVL_VAR("__source_array"), owned);
    EXPECT_EQ(Bindings(Player()), "key:65 mouse button:1");

    // The source filter stands in for the player's sources (the press
    // hands the pad to the player too, by hotswap).
    hvl::SetOn(player, HVL_VAR("__rebind_source_filter"), hvl::NewArray(PadSource(0)));
    EXPECT_EQ(Bindings(Player()), "");
    GamepadState pad;
    pad.buttons = kPadB;
    Pad(pad);
    EXPECT_EQ(Bindings(Player()), "gamepad button:32770");

    // A player's axes are measured against its own minimum threshold, not the fixed ones.
    pad.buttons = 0;
    pad.thumbRX = 13107; // 0.4
    Pad(pad);
    EXPECT_EQ(Bindings(All(hvl::Undefined(), hvl::Undefined(), hvl::NewArray(PadSource(0)))), "gamepad axis:32787");
    const struct {
        double minimum;
        std::string expected;
    } thresholds[] = {{0.5, ""}, {0.35, "gamepad axis:32787"}};
    for (const auto& t : thresholds) {
        hvl::Call(hvl_Script_input_axis_threshold_set, GlobalSelf(), GlobalSelf(), hvl::Value(hvl::gp_axisrh),
                  hvl::Value(t.minimum), hvl::Value(1.0));
        EXPECT_EQ(Bindings(Player()), t.expected) << t.minimum;
    }

    EXPECT_NE(Raised([&] { Player(hvl::Value(-1)); }).find("Invalid player index provided (-1)"), std::string::npos);
    EXPECT_NE(Raised([&] { Player(hvl::Value(zedir::INPUT_MAX_PLAYERS)); }).find("Player index too large"),
              std::string::npos);
}

// In the multidevice source mode each pad binding carries its source's slot.
TEST_F(ZedirDebugScan, MultideviceBindingsCarryTheirSlot)
{
    const hvl::Value probe = hvl::Call(hvl_Script_input_binding_empty, GlobalSelf(), GlobalSelf());
    if (!Raised([&] { hvl::GetOn(probe, HVL_VAR("__gamepad_set")); }).empty())
        GTEST_SKIP() << "the binding's __gamepad_set is not in this build";
    GamepadState pad;
    pad.buttons = kPadX;
    Pad(pad);
    const hvl::Value sources = hvl::NewArray(PadSource(0));
    const hvl::Value plain = All(hvl::Undefined(), hvl::Undefined(), sources);
    ASSERT_EQ(Bindings(plain), "gamepad button:32771");
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(hvl::Index(plain, 0), HVL_VAR("__gamepad_index"))));
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__source_mode"), zedir::kModeMultidevice);
    const hvl::Value tied = All(hvl::Undefined(), hvl::Undefined(), sources);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__source_mode"), zedir::kModeHotswap);
    ASSERT_EQ(Bindings(tied), "gamepad button:32771");
    EXPECT_EQ(Text(hvl::GetOn(hvl::Index(tied, 0), HVL_VAR("__gamepad_index"))), "0");
}

} // namespace debug_scan_test

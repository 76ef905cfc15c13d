// Gamepad mapping entries read from a raw device with set values: every kind,
// the range, reverse, clamp, invert and scale modifiers, and the held edges.
#include <gtest/gtest.h>

#include <functional>

#include "zedir/library.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

constexpr int kRawSlot = 0, kPad = 4 + kRawSlot; // raw pads follow the four standard slots

hvl::Value NewEntry(int type, double raw)
{
    CInstance* g = GlobalSelf();
    return hvl::New(g, g, hvl::Value(HVL_SCRIPT_ID(__input_class_gamepad_mapping)), 0, raw, type,
                    HVL_STR("a"));
}
void Tick(const hvl::Value& entry, bool active = true)
{
    CInstance* g = GlobalSelf();
    hvl::CallMember(g, g, entry, HVL_VAR("__tick"), kPad, hvl::Bool(active));
}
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
    RawPadState pad;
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

TEST(ZedirGamepadMapping, EntriesReadTheRawDevice)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    RawPadState pad = ConnectedPad(4, 4, 1);
    pad.buttons[0] = 1;
    pad.axes[0] = 0.7f;
    pad.axes[1] = -0.3f;
    pad.axes[2] = -1.0f;
    pad.axes[3] = 0.2f;
    pad.hats[0] = 2 | 4;
    Plug(run, pad);

    using Setup = std::function<void(const hvl::Value&)>;
    auto set = [](std::initializer_list<std::pair<const char*, double>> members) -> Setup {
        std::vector<std::pair<const char*, double>> list(members);
        return [list](const hvl::Value& e) {
            for (const auto& [name, v] : list) SetMember(e, name, hvl::Value(v));
        };
    };
    auto flag = [](const char* name) -> Setup { return [name](const hvl::Value& e) { SetMember(e, name, hvl::Bool(true)); }; };
    struct Row {
        const char* what;
        int type;
        double raw;
        Setup setup;
        double value;
        bool held;
    } rows[] = {
        {"button down", zedir::kMappingButton, 0, nullptr, 1, true},
        {"button up", zedir::kMappingButton, 1, nullptr, 0, false},
        {"axis", zedir::kMappingAxis, 0, nullptr, 0.7, true},
        {"axis at 0.2 is not held", zedir::kMappingAxis, 3, nullptr, 0.2, false},
        {"negative axis", zedir::kMappingAxis, 1, nullptr, -0.3, true},
        {"hat right", zedir::kMappingHat, 0, set({{"__hat_mask", 2}}), 1, true},
        {"hat up", zedir::kMappingHat, 0, set({{"__hat_mask", 1}}), 0, false},
        {"hat pair down minus up", zedir::kMappingHatPair, 0,
         set({{"__raw_positive", 0}, {"__hat_mask_positive", 4}, {"__raw_negative", 0}, {"__hat_mask_negative", 1}}),
         1, true},
        {"button pair", zedir::kMappingButtonPair, 0, set({{"__raw_positive", 1}, {"__raw_negative", 0}}), -1, true},
        {"axis pair", zedir::kMappingAxisPair, 0, set({{"__raw_positive", 0}, {"__raw_negative", 1}}), 1, true},
        {"axis pair, halves clamped", zedir::kMappingAxisPair, 0,
         [&](const hvl::Value& e) {
             set({{"__raw_positive", 0}, {"__raw_negative", 1}})(e);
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
        const hvl::Value entry = NewEntry(row.type, row.raw);
        if (row.setup) row.setup(entry);
        Tick(entry);
        EXPECT_NEAR(Num(entry, "__value"), row.value, 1e-6) << row.what;
        EXPECT_EQ(Num(entry, "__held") != 0, row.held) << row.what;
        EXPECT_EQ(Num(entry, "__press") != 0, row.held) << row.what;
        EXPECT_EQ(Num(entry, "__value_delta"), 0) << row.what; // the first reading
    }
}

TEST(ZedirGamepadMapping, HeldEdgesAndInactiveTicks)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    RawPadState pad = ConnectedPad(2, 0, 0);
    Plug(run, pad);
    const hvl::Value entry = NewEntry(zedir::kMappingButton, 0);
    auto state = [&] {
        return std::to_string(static_cast<int>(Num(entry, "__value"))) + (Num(entry, "__held") ? "H" : "-") +
               (Num(entry, "__press") ? "P" : "-") + (Num(entry, "__release") ? "R" : "-") +
               std::to_string(static_cast<int>(Num(entry, "__value_delta")));
    };
    auto press = [&](bool down) {
        pad.buttons[0] = down ? 1 : 0;
        Plug(run, pad);
    };
    Tick(entry);
    EXPECT_EQ(state(), "0---0");
    press(true);
    Tick(entry);
    EXPECT_EQ(state(), "1HP-1");
    Tick(entry);
    EXPECT_EQ(state(), "1H--0");
    press(false);
    Tick(entry);
    EXPECT_EQ(state(), "0--R-1");
    // Inactive after a held tick: no reading and no release reported.
    press(true);
    Tick(entry);
    Tick(entry, false);
    EXPECT_EQ(state(), "0---1");
    // Game input not allowed: the held input is released, the delta kept from the last reading.
    Tick(entry);
    EXPECT_EQ(state(), "1HP-1");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), false);
    Tick(entry);
    EXPECT_EQ(state(), "0--R1");
}

} // namespace

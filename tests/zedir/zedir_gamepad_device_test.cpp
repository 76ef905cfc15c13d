// Gamepads plugged through the headless backend, frame by frame: connection
// traces and status reports, short dropouts, players losing a pad, hotswap
// between the keyboard and a pad, the "gamepad" profile's verbs read from a
// raw pad mapped by a database line, and the gamepad query functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <utility>
#include <vector>
#include <string>

#include "io/gamepad.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace zedir_gamepad_device
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Raised;
using zedirtest::Member;

// The first raw slot is device index 4; its GUID in the database's form.
constexpr int kRawSlot = 0, kRawIndex = 4 + kRawSlot;
constexpr const char* kRawGuid = "03000000de280000ff11000001000000";

hvl::Value Get(const hvl::Value& s, const char* key)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", s, hvl::String(key));
}
std::string Text(const hvl::Value& v)
{
    const hvl::Value s = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", v);
    return RValue_GetText(&s);
}
int Status(int slot)
{
    return hvl::Int(hvl::Index(Get(Member("__gamepads_status"), "__gamepads"), slot));
}
GamepadState Pad(uint16_t buttons = 0)
{
    GamepadState s;
    s.connected = true;
    s.buttons = buttons;
    return s;
}
// A started game past the library's first ten ticks, which leave the gamepads alone.
void Settle(GameRun& run)
{
    ASSERT_TRUE(run.Start());
    run.Frames(11);
}
// The bindings of a profile that player 0's pads lack, "verb/alternate/constant"
// sorted and joined (the verbs' order is the verb table's, not fixed).
std::string Invalid(const hvl::Value& profile)
{
    CInstance* g = GlobalSelf();
    const hvl::Value list = hvl::Call(hvl_Script_input_player_get_invalid_gamepad_bindings, g, g, 0, profile);
    std::vector<std::string> records;
    for (int32_t i = 0; i < hvl::Length(list); ++i) {
        const hvl::Value record = hvl::Index(list, i);
        records.push_back(Text(Get(record, "verb")) + "/" + Text(Get(record, "alternate")) + "/" +
                          Text(Get(record, "hv")));
    }
    std::sort(records.begin(), records.end());
    std::string out;
    for (const std::string& r : records) out += (out.empty() ? "" : " ") + r;
    return out;
}

hvl::Value Player0() { return zedir::PlayerAt(zedirtest::Global(), 0); }
// A connected raw pad with kRawGuid and the given counts.
RawPadState RawTestPad(int buttons, int axes, int hats)
{
    RawPadState raw{};
    raw.connected = true;
    const uint8_t guid[16] = {0x03, 0, 0, 0, 0xde, 0x28, 0, 0, 0xff, 0x11, 0, 0, 0x01, 0, 0, 0};
    std::copy(std::begin(guid), std::end(guid), raw.guid);
    raw.buttonCount = buttons;
    raw.axisCount = axes;
    raw.hatCount = hats;
    return raw;
}
// Player 0's source kinds and slots, "keyboard" or "gamepad <slot>", joined.
std::string Sources()
{
    std::string out;
    const hvl::Value sources = Get(Player0(), "__source_array");
    for (int32_t i = 0; i < hvl::Length(sources); ++i)
        out += (i ? "," : "") + Text(Get(hvl::Index(sources, i), "__name"));
    return out;
}

TEST(ZedirGamepadDevice, ConnectionsStatusAndDropouts)
{
    GameRun run;
    Settle(run);
    EXPECT_EQ(Status(0), 0);
    run.Backend().SetGamepad(0, Pad(), "Standard Test Pad");
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has("Zedir: Gamepad 0 connected\n"));
    EXPECT_TRUE(run.Console().Has("Zedir: New gamepad = \"Standard Test Pad\", GUID=\""));
    EXPECT_TRUE(run.Console().Has("Zedir: Gamepad 0 discovered, type = \""));
    EXPECT_EQ(Status(0), 0); // made, not yet ticked
    run.Frames(1);
    EXPECT_EQ(Status(0), 1);
    EXPECT_EQ(Text(Get(Member("__gamepads_status"), "__new_connections")), "[ 0 ]");
    EXPECT_TRUE(hvl::Truthy(Get(Member("__gamepads_status"), "__any_changed")));
    run.Frames(1);
    EXPECT_EQ(Status(0), 2);
    EXPECT_FALSE(hvl::Truthy(Get(Member("__gamepads_status"), "__any_changed")));
    // A dropout of five frames keeps the device.
    run.Backend().SetGamepad(0, GamepadState{});
    run.Frames(5);
    EXPECT_EQ(Status(0), 2);
    run.Backend().SetGamepad(0, Pad(), "Standard Test Pad");
    run.Frames(2);
    EXPECT_FALSE(run.Console().Has("Gamepad 0 disconnected"));
    EXPECT_EQ(Status(0), 2);
    // Unplugged for good: dropped in the sixth disconnected tick.
    run.Backend().SetGamepad(0, GamepadState{});
    run.Frames(5);
    EXPECT_EQ(Status(0), 2);
    EXPECT_FALSE(run.Console().Has("Gamepad 0 disconnected"));
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has("Zedir: Gamepad 0 disconnected\n"));
    EXPECT_EQ(Status(0), -1);
    EXPECT_EQ(Text(Get(Member("__gamepads_status"), "__new_disconnections")), "[ 0 ]");
    run.Frames(1);
    EXPECT_EQ(Status(0), 0);
    EXPECT_TRUE(hvl::IsUndefined(hvl::Index(Member("__gamepads"), 0)));
}

// Where the platform asks for it, the runtime is told to enumerate its pads at
// most once a second, from the tick's gamepad step; this platform never asks.
int g_enumerations = 0;
void CountEnumeration(RValue&, CInstance*, CInstance*, int, RValue*) { ++g_enumerations; }

TEST(ZedirGamepadDevice, EnumerationOnlyWhereAskedAndAtMostOnceASecond)
{
    GameRun run;
    Settle(run);
    zedirtest::BuiltinStandIns standIn;
    standIn.Replace("gamepad_enumerate", CountEnumeration);
    g_enumerations = 0;
    run.Frames(1);
    EXPECT_EQ(g_enumerations, 0);
    EXPECT_EQ(hvl::Num(Member("__enumeration_time")), -INFINITY);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__allow_gamepad_enumerate"), true);
    run.Frames(1);
    EXPECT_EQ(g_enumerations, 1);
    EXPECT_EQ(hvl::Num(Member("__enumeration_time")), hvl::Num(Member("__current_time")));
    const double first = hvl::Num(Member("__enumeration_time"));
    run.Frames(10);
    EXPECT_EQ(g_enumerations, 1);
    run.Backend().AdvanceClock(1'100'000);
    run.Frames(1);
    EXPECT_EQ(g_enumerations, 2);
    EXPECT_GT(hvl::Num(Member("__enumeration_time")), first + 1000);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__allow_gamepad_enumerate"), false);
    run.Backend().AdvanceClock(1'100'000);
    run.Frames(1);
    EXPECT_EQ(g_enumerations, 2);
}

// A button press moves player 0 to the pad with the "gamepad" profile; a key
// moves it back after the hotswap delay; a pad that goes takes its source with it.
TEST(ZedirGamepadDevice, HotswapBetweenKeyboardAndPad)
{
    GameRun run;
    Settle(run);
    run.Backend().SetGamepad(1, Pad(), "Standard Test Pad");
    run.Frames(20); // connected, and past the 250 ms before its entries are read
    run.Backend().SetGamepad(1, Pad(kPadA), "Standard Test Pad");
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has("Zedir: Hotswapping on gamepad gamepad 1 \"Standard Test Pad\" button press"))
        << run.Console().Text();
    EXPECT_EQ(Sources(), "gamepad 1");
    EXPECT_EQ(Text(Get(Player0(), "__profile_name")), "gamepad");
    run.Backend().SetGamepad(1, Pad(), "Standard Test Pad");
    run.Frames(3);
    run.Key('W', true);
    run.Frames(2);
    EXPECT_TRUE(run.Console().Has("Zedir: Hotswapping on keyboard press"));
    EXPECT_EQ(Sources(), "keyboard and mouse");
    EXPECT_EQ(Text(Get(Player0(), "__profile_name")), "keyboard_and_mouse");
    run.Key('W', false);
    // A stick pushed past the threshold also moves the player.
    GamepadState stick = Pad();
    stick.thumbLX = 30000;
    run.Frames(3);
    run.Backend().SetGamepad(1, stick, "Standard Test Pad");
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has("\"Standard Test Pad\" axis press"));
    EXPECT_EQ(Sources(), "gamepad 1");
    // The pad goes: the player loses it.
    run.Backend().SetGamepad(1, GamepadState{});
    run.Frames(6);
    EXPECT_TRUE(run.Console().Has("Zedir: Player 0 gamepad disconnected\n"));
    EXPECT_EQ(Sources(), "");
}

// Without Steam Input the other pads are searched from the last slot down, so
// of two pressed at once the higher slot wins; once player 0 holds a pad, its
// own press is taken first (no trace) while another pad is pressed with it.
TEST(ZedirGamepadDevice, HotswapSearchOrderAndThePlayersOwnPadFirst)
{
    GameRun run;
    Settle(run);
    run.Backend().SetGamepad(0, Pad(), "Standard Test Pad");
    run.Backend().SetGamepad(3, Pad(), "Standard Test Pad");
    run.Frames(20);
    const auto pressBoth = [&](uint16_t buttons) {
        run.Backend().SetGamepad(0, Pad(buttons), "Standard Test Pad");
        run.Backend().SetGamepad(3, Pad(buttons), "Standard Test Pad");
        run.Frames(1);
    };
    pressBoth(kPadA);
    EXPECT_EQ(Sources(), "gamepad 3");
    EXPECT_EQ(zedirtest::Count(run.Console().Text(), "Hotswapping on gamepad"), 1u);
    EXPECT_TRUE(run.Console().Has("Zedir: Hotswapping on gamepad gamepad 3 \"Standard Test Pad\" button press"));
    pressBoth(0);
    run.Frames(3);
    run.Backend().SetGamepad(0, Pad(kPadA), "Standard Test Pad");
    run.Frames(1);
    EXPECT_EQ(Sources(), "gamepad 0");
    pressBoth(0);
    run.Frames(3);
    pressBoth(kPadA);
    EXPECT_EQ(Sources(), "gamepad 0");
    EXPECT_EQ(zedirtest::Count(run.Console().Text(), "Hotswapping on gamepad"), 2u);
}

// Another pad pressed in the tick in which the window got the focus back, or
// in the next one, does not take player 0; two ticks after, it does.
TEST(ZedirGamepadDevice, HotswapWaitsTwoTicksAfterTheFocusCameBack)
{
    GameRun run;
    Settle(run);
    run.Backend().SetGamepad(3, Pad(), "Standard Test Pad");
    run.Frames(20);
    const struct {
        int ticksSinceFocus;
        const char* sources;
    } cases[] = {{0, ""}, {1, ""}, {2, "gamepad 3"}};
    for (const auto& c : cases) {
        const double nextFrame = hvl::Num(Member("__frame")) + 1;
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__window_focus_frame"), nextFrame - c.ticksSinceFocus);
        run.Backend().SetGamepad(3, Pad(kPadA), "Standard Test Pad");
        run.Frames(1);
        EXPECT_EQ(Sources(), c.sources) << c.ticksSinceFocus;
        run.Backend().SetGamepad(3, Pad(), "Standard Test Pad");
        run.Frames(1);
    }
}

// The "gamepad" profile read from a raw pad that a database line maps: the
// left stick with the thresholds 0.3 and 0.95, the triggers with 0.02 and 1.
TEST(ZedirGamepadDevice, VerbsFromARawPad)
{
    GameRun run;
    std::ofstream(run.Path("sdl2.txt"))
        << kRawGuid << ",Raw Test Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,lefttrigger:a2,righttrigger:a3,"
        << "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,platform:Linux,\n";
    Settle(run);
    RawPadState raw = RawTestPad(4, 4, 1);
    raw.axes[2] = raw.axes[3] = -1; // triggers at rest
    run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
    run.Frames(20);
    ASSERT_TRUE(run.Console().Has("Zedir: Gamepad 4 discovered")) << run.Console().Text();
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_get_description, GlobalSelf(), GlobalSelf(), kRawIndex)),
              "Raw Test Pad");
    // Player 0 takes the pad with a face button.
    raw.buttons[0] = 1;
    run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
    run.Frames(1);
    raw.buttons[0] = 0;
    ASSERT_EQ(Sources(), "gamepad 4");
    // The bindings this pad's mapping lacks (right stick, shoulders, start and
    // select), and every empty alternate.
    EXPECT_EQ(Invalid(hvl::Undefined()),
              "action/1/undefined aim_down/0/32788 aim_down/1/undefined aim_left/0/32787 aim_left/1/undefined "
              "aim_right/0/32787 aim_right/1/undefined aim_up/0/32788 aim_up/1/undefined back/1/undefined "
              "blast/1/undefined charge/0/32774 charge/1/undefined menu/0/32777 menu/1/undefined pause/0/32778 "
              "pause/1/undefined roll/1/undefined select/1/undefined shield/0/32773 shield/1/undefined "
              "shoot/1/undefined");
    struct Row {
        int axis;        // raw axis
        double reading;  // its value
        const char* verb;
        double value;
        bool held, analogue;
    } rows[] = {
        {0, 0, "right", 0, false, false},       {0, 0.29, "right", 0, false, true},
        {0, 0.3, "right", 0, false, true},      {0, 0.3001, "right", 0.00015384615, true, true},
        {0, 0.625, "right", 0.5, true, true},   {0, 0.95, "right", 1, true, true},
        {0, 0.96, "right", 1, true, true},      {0, 1, "right", 1, true, true},
        {0, -0.625, "left", 0.5, true, true},   {0, -1, "left", 1, true, true},
        {1, -0.625, "up", 0.5, true, true},     {1, 0.96, "down", 1, true, true},
        {1, 0.29, "down", 0, false, true},
        // Triggers read 0 .. 1 from the raw -1 .. 1 (their extended range).
        {3, 2 * 0.01 - 1, "shoot", 0, false, true}, {3, 2 * 0.5 - 1, "shoot", 0.48979591836, true, true},
        {3, 1, "shoot", 1, true, true},             {2, 2 * 0.5 - 1, "blast", 0.48979591836, true, true},
    };
    for (const Row& row : rows) {
        RawPadState moved = raw;
        moved.axes[row.axis] = static_cast<float>(row.reading);
        run.Backend().SetRawPad(kRawSlot, moved, "Raw Test Pad");
        run.Frames(1);
        const hvl::Value state = Get(Get(Player0(), "__verb_state_dict"), row.verb);
        const std::string what = std::string(row.verb) + " at " + std::to_string(row.reading);
        EXPECT_NEAR(hvl::Num(Get(state, "__value")), row.value, 1e-4) << what;
        EXPECT_EQ(hvl::Truthy(Get(state, "__held")), row.held) << what;
        if (row.value > 0) {
            EXPECT_EQ(hvl::Truthy(Get(state, "__analogue")), row.analogue) << what;
        }
    }
    // The d-pad (a hat) together with the stick: the digital hit wins.
    RawPadState both = raw;
    both.axes[0] = -0.625f;
    both.hats[0] = 8;
    run.Backend().SetRawPad(kRawSlot, both, "Raw Test Pad");
    run.Frames(1);
    const hvl::Value left = Get(Get(Player0(), "__verb_state_dict"), "left");
    EXPECT_EQ(hvl::Num(Get(left, "__value")), 1);
    EXPECT_FALSE(hvl::Truthy(Get(left, "__analogue")));
    EXPECT_EQ(run.Last().verbs.at("up"), "---");
    both.hats[0] = 1;
    both.axes[0] = 0;
    run.Backend().SetRawPad(kRawSlot, both, "Raw Test Pad");
    run.Frames(1);
    EXPECT_EQ(run.Last().verbs.at("up"), "HP-");
}

// The query functions over a connected pad, an empty slot, bad indices, game
// input not allowed and a cleared frame; each row gives its fallback.
TEST(ZedirGamepadDevice, Queries)
{
    GameRun run;
    Settle(run);
    run.Backend().SetGamepad(2, Pad(), "Query Pad");
    run.Frames(20);
    run.Backend().SetGamepad(2, Pad(kPadA), "Query Pad");
    run.Frames(1);
    auto call = [&](ScriptFunction fn, const hvl::Value& index, double constant) {
        return Text(hvl::Call(fn, GlobalSelf(), GlobalSelf(), index, constant));
    };
    const hvl::Value pad(2), empty(3), negative(-1), beyond(12), undefined;
    struct Row {
        const char* name;
        ScriptFunction fn;
        double constant;
        std::string connected, fallback;
    } rows[] = {
        {"check", hvl_Script_input_gamepad_check, hvl::gp_face1, "1", "0"},
        {"check_pressed", hvl_Script_input_gamepad_check_pressed, hvl::gp_face1, "1", "0"},
        {"check_released", hvl_Script_input_gamepad_check_released, hvl::gp_face1, "0", "0"},
        {"delta", hvl_Script_input_gamepad_delta, hvl::gp_face1, "1", "0"},
        {"is_axis", hvl_Script_input_gamepad_is_axis, hvl::gp_axislh, "1", "0"},
        {"get_description", hvl_Script_input_gamepad_get_description, 0, "Query Pad", "Unknown"},
        {"get_type", hvl_Script_input_gamepad_get_type, 0, "unknown", "unknown"},
        {"map_contains", hvl_Script_input_gamepad_map_contains, hvl::gp_face1, "1", "0"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(call(row.fn, pad, row.constant), row.connected) << row.name;
        for (const hvl::Value* index : {&empty, &negative, &beyond, &undefined})
            EXPECT_EQ(call(row.fn, *index, row.constant), row.fallback) << row.name << " " << Text(*index);
    }
    EXPECT_EQ(call(hvl_Script_input_gamepad_value, pad, hvl::gp_face1), "1");
    EXPECT_EQ(call(hvl_Script_input_gamepad_value, empty, hvl::gp_face1), "0"); // false, as the runtime prints it
    EXPECT_EQ(call(hvl_Script_input_gamepad_value, beyond, hvl::gp_face1), "0");
    EXPECT_EQ(call(hvl_Script_input_gamepad_is_connected, pad, 0), "1");
    EXPECT_EQ(call(hvl_Script_input_gamepad_is_connected, empty, 0), "0");
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_is_any_connected, GlobalSelf(), GlobalSelf())), "1");
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_get_map, GlobalSelf(), GlobalSelf(), empty)), "[  ]");
    EXPECT_EQ(hvl::Length(hvl::Call(hvl_Script_input_gamepad_get_map, GlobalSelf(), GlobalSelf(), pad)), 20);
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_map_contains, GlobalSelf(), GlobalSelf(), pad, hvl::NewArray())),
              "1");
    EXPECT_EQ(call(hvl_Script_input_gamepad_map_contains, pad, 5), "0");
    for (const auto& [value, name] : std::initializer_list<std::pair<double, const char*>>{
             {hvl::gp_padu, "gp_padu"}, {hvl::gp_padd, "gp_padd"}, {hvl::gp_select, "gp_select"},
             {hvl::gp_guide, "gp_guide"}, {0, "unknown"}})
        EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_constant_get_name, GlobalSelf(), GlobalSelf(), value)), name);
    // Game input not allowed: held and value refuse, the rest answer.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), false);
    EXPECT_EQ(call(hvl_Script_input_gamepad_check, pad, hvl::gp_face1), "0");
    EXPECT_EQ(call(hvl_Script_input_gamepad_value, pad, hvl::gp_face1), "0");
    EXPECT_EQ(call(hvl_Script_input_gamepad_delta, pad, hvl::gp_face1), "1");
    EXPECT_EQ(call(hvl_Script_input_gamepad_get_description, pad, 0), "Query Pad");
    // A cleared frame: the momentary reads refuse, the held state stays.
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), true);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__cleared"), true);
    EXPECT_EQ(call(hvl_Script_input_gamepad_check, pad, hvl::gp_face1), "1");
    EXPECT_EQ(call(hvl_Script_input_gamepad_check_pressed, pad, hvl::gp_face1), "0");
    EXPECT_EQ(call(hvl_Script_input_gamepad_delta, pad, hvl::gp_face1), "0");
    const hvl::Value a = hvl::Call(hvl_Script_input_gamepads_get_status, GlobalSelf(), GlobalSelf());
    const hvl::Value b = hvl::Call(hvl_Script_input_gamepads_get_status, GlobalSelf(), GlobalSelf());
    EXPECT_EQ(a.obj, b.obj);
}

// What refuses each query, one condition at a time (game input not allowed,
// gamepads not allowed, a cleared frame): a function that does not consult the
// condition still answers from the pad. The slot bounds of the connection
// query, and the query over no slots at all.
TEST(ZedirGamepadDevice, QueriesRefuseAsTheirTableSays)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    run.Backend().SetGamepad(2, Pad(), "DualSense Pad");
    run.Frames(20);
    run.Backend().SetGamepad(2, Pad(kPadA), "DualSense Pad");
    run.Frames(1);
    const hvl::Value pad(2);
    auto ask = [&](ScriptFunction fn, double constant) {
        return Text(hvl::Call(fn, g, g, pad, constant));
    };
    struct Row {
        const char* name;
        ScriptFunction fn;
        double constant;
        std::string answer, fallback;
        bool game, gamepads, cleared; // whether each condition refuses
    } rows[] = {
        {"check", hvl_Script_input_gamepad_check, hvl::gp_face1, "1", "0", true, true, false},
        {"check_pressed", hvl_Script_input_gamepad_check_pressed, hvl::gp_face1, "1", "0", true, true, true},
        {"delta", hvl_Script_input_gamepad_delta, hvl::gp_face1, "1", "0", false, false, true},
        {"is_axis", hvl_Script_input_gamepad_is_axis, hvl::gp_axislh, "1", "0", false, false, false},
        {"get_description", hvl_Script_input_gamepad_get_description, 0, "DualSense Pad", "Unknown", false, false, false},
        {"get_type", hvl_Script_input_gamepad_get_type, 0, "ps5", "unknown", false, false, false},
        {"map_contains", hvl_Script_input_gamepad_map_contains, hvl::gp_face1, "1", "0", false, false, false},
        {"value", hvl_Script_input_gamepad_value, hvl::gp_face1, "1", "0", true, true, false},
    };
    const hvl::Value global = zedirtest::Global();
    const struct {
        const VariableSlot& member;
        bool set;
        bool Row::*refuses;
    } conditions[] = {{HVL_VAR("__game_input_allowed"), false, &Row::game},
                      {HVL_VAR("__gamepad_allowed"), false, &Row::gamepads},
                      {HVL_VAR("__cleared"), true, &Row::cleared}};
    for (const auto& c : conditions) {
        const hvl::Value before = hvl::GetOn(global, c.member);
        hvl::SetOn(global, c.member, c.set);
        for (const Row& row : rows)
            EXPECT_EQ(ask(row.fn, row.constant), row.*c.refuses ? row.fallback : row.answer)
                << row.name << " with " << c.member.name;
        EXPECT_EQ(hvl::Length(hvl::Call(hvl_Script_input_gamepad_get_map, g, g, pad)), 20) << c.member.name;
        hvl::SetOn(global, c.member, before);
    }
    // The release frame: the released check refuses as the pressed one does.
    run.Backend().SetGamepad(2, Pad(), "DualSense Pad");
    run.Frames(1);
    EXPECT_EQ(ask(hvl_Script_input_gamepad_check_released, hvl::gp_face1), "1");
    for (const auto& c : conditions) {
        const hvl::Value before = hvl::GetOn(global, c.member);
        hvl::SetOn(global, c.member, c.set);
        EXPECT_EQ(ask(hvl_Script_input_gamepad_check_released, hvl::gp_face1), "0") << c.member.name;
        hvl::SetOn(global, c.member, before);
    }
    // Two maps are two arrays with the same constants.
    const hvl::Value mapA = hvl::Call(hvl_Script_input_gamepad_get_map, g, g, pad),
                     mapB = hvl::Call(hvl_Script_input_gamepad_get_map, g, g, pad);
    EXPECT_NE(mapA.arr, mapB.arr);
    EXPECT_EQ(Text(mapA), Text(mapB));
    // The connection query is bounded by the connection list, not the devices;
    // NaN is not below it, a fraction selects its whole part.
    auto connected = [&](const hvl::Value& index) {
        return Text(hvl::Call(hvl_Script_input_gamepad_is_connected, g, g, index));
    };
    EXPECT_EQ(connected(pad), "1");
    EXPECT_EQ(connected(hvl::Value(2.5)), "1");
    EXPECT_EQ(connected(hvl::Value(std::nan(""))), "0");
    const hvl::Value connections = hvl::GetOn(global, HVL_VAR("__gamepad_connections_internal"));
    hvl::SetOn(global, HVL_VAR("__gamepad_connections_internal"), hvl::NewArray(true, true));
    EXPECT_EQ(connected(pad), "0");
    EXPECT_EQ(connected(hvl::Value(1)), "1");
    hvl::SetOn(global, HVL_VAR("__gamepad_connections_internal"), connections);
    const hvl::Value gamepads = hvl::GetOn(global, HVL_VAR("__gamepads"));
    hvl::SetOn(global, HVL_VAR("__gamepads"), hvl::NewArray());
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_is_any_connected, g, g)), "0");
    hvl::SetOn(global, HVL_VAR("__gamepads"), gamepads);
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_is_any_connected, g, g)), "1");
}

// The player's gamepad and its type over pads of several simple types (guessed
// from their descriptions), and the type override.
TEST(ZedirGamepadDevice, PlayerGamepadFunctions)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    auto slot = [&] { return hvl::Num(hvl::Call(hvl_Script_input_player_get_gamepad, g, g)); };
    auto type = [&] { return Text(hvl::Call(hvl_Script_input_player_get_gamepad_type, g, g)); };
    EXPECT_EQ(slot(), -1);
    EXPECT_EQ(type(), "unknown");
    const struct {
        const char* description;
        const char* type;
    } pads[] = {{"Xbox One Wireless Pad", "xbox one"}, {"DualSense Pad", "ps5"}, {"DualShock 4 Pad", "ps4"},
                {"Switch Pro Pad", "switch"}};
    for (int i = 0; i < 4; ++i) run.Backend().SetGamepad(i, Pad(), pads[i].description);
    run.Frames(20);
    for (int i = 0; i < 4; ++i) {
        run.Backend().SetGamepad(i, Pad(kPadA), pads[i].description);
        run.Frames(1);
        run.Backend().SetGamepad(i, Pad(), pads[i].description);
        run.Frames(3); // past the hotswap delay
        EXPECT_EQ(slot(), i) << pads[i].description;
        EXPECT_EQ(type(), pads[i].type) << pads[i].description;
        // A standard pad maps every constant: only the empty alternates are reported.
        EXPECT_EQ(Invalid(HVL_STR("gamepad")),
                  "action/1/undefined aim_down/1/undefined aim_left/1/undefined aim_right/1/undefined "
                  "aim_up/1/undefined back/1/undefined blast/1/undefined charge/1/undefined menu/1/undefined "
                  "pause/1/undefined roll/1/undefined select/1/undefined shield/1/undefined shoot/1/undefined")
            << pads[i].description;
    }
    EXPECT_NE(Raised([] { Invalid(HVL_STR("nonesuch")); }).find("Profile name \"nonesuch\" doesn't exist"),
              std::string::npos);
    // A binding passed outside the multidevice mode is set aside.
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_player_get_gamepad, g, g, 0, 5)), 3);
    EXPECT_TRUE(hvl::IsUndefined(hvl::Call(hvl_Script_input_player_gamepad_type_override_get, g, g)));
    hvl::Call(hvl_Script_input_player_gamepad_type_override_set, g, g, HVL_STR("ps5"));
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_player_gamepad_type_override_get, g, g)), "ps5");
    for (const char* bad : {"PS5", "keyboard"}) {
        bool raised = false;
        try {
            hvl::Call(hvl_Script_input_player_gamepad_type_override_set, g, g, hvl::String(bad));
        } catch (const VVHVLException& e) {
            raised = std::string(e.LongMessage()).find(std::string("Gamepad type \"") + bad + "\" not supported") !=
                     std::string::npos;
        }
        EXPECT_TRUE(raised) << bad;
        EXPECT_EQ(Text(hvl::Call(hvl_Script_input_player_gamepad_type_override_get, g, g)), "ps5");
    }
    hvl::Call(hvl_Script_input_player_gamepad_type_override_set, g, g, hvl::Undefined());
    EXPECT_TRUE(hvl::IsUndefined(hvl::Call(hvl_Script_input_player_gamepad_type_override_get, g, g)));
}

// The player's first connected pad in the order it took them; in the
// multidevice mode a binding's own pad, connected or not; a value that is no
// binding refused there and set aside elsewhere.
TEST(ZedirGamepadDevice, PlayerGamepadByItsSourcesOrAByBinding)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    const char* descriptions[] = {"", "Xbox One Wireless Pad", "DualSense Pad", "Switch Pro Pad"};
    for (int i = 1; i < 4; ++i) run.Backend().SetGamepad(i, Pad(), descriptions[i]);
    run.Frames(20);
    hvl::Call(hvl_Script_input_source_mode_set, g, g, 0);
    // No current profile: no invalid binding, and a trace.
    hvl::SetOn(Player0(), HVL_VAR("__profile_name"), hvl::Undefined());
    EXPECT_EQ(hvl::Length(hvl::Call(hvl_Script_input_player_get_invalid_gamepad_bindings, g, g)), 0);
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! Cannot get invalid bindings, profile was <undefined>\n"));
    hvl::Call(hvl_Script_input_source_set, g, g, hvl::Index(Member("__source_gamepad"), 1));
    hvl::Call(hvl_Script_input_source_add, g, g, hvl::Index(Member("__source_gamepad"), 3), 0, false);
    auto slot = [&](const RValue& binding) {
        return hvl::Num(hvl::Call(hvl_Script_input_player_get_gamepad, g, g, 0, binding));
    };
    auto type = [&](const RValue& binding) {
        return Text(hvl::Call(hvl_Script_input_player_get_gamepad_type, g, g, 0, binding));
    };
    { // values held in C++ are no roots: they go before the next frame
        const hvl::Value button = hvl::Call(hvl_Script_input_binding_gamepad_button, g, g, hvl::gp_face1);
        const hvl::Value tied = hvl::CallMember(g, g, button, HVL_VAR("__gamepad_set"), 2);
        EXPECT_EQ(slot(hvl::Undefined()), 1);
        EXPECT_EQ(slot(tied), 1); // outside the multidevice mode the binding's pad does not count
        EXPECT_EQ(type(tied), "xbox one");
        hvl::Call(hvl_Script_input_source_mode_set, g, g, zedir::kModeMultidevice);
        EXPECT_EQ(slot(tied), 2);
        EXPECT_EQ(type(tied), "ps5");
        const hvl::Value untied = hvl::Call(hvl_Script_input_binding_gamepad_button, g, g, hvl::gp_face1);
        EXPECT_EQ(slot(untied), 1); // the first connected pad of the player's sources
        EXPECT_EQ(zedirtest::RaisedMessage([&] { slot(hvl::Value(5)); }),
                  "Zedir 7.0.1:\nParameter is not a binding (typeof=number)");
        EXPECT_EQ(zedirtest::RaisedMessage([&] { type(hvl::Value(5)); }),
                  "Zedir 7.0.1:\nParameter is not a binding (typeof=number)");
    }
    // Pads 1 and 2 unplugged: the next connected pad, and the binding's own pad all the same.
    run.Backend().SetGamepad(1, GamepadState{}, "");
    run.Backend().SetGamepad(2, GamepadState{}, "");
    run.Frames(10);
    EXPECT_EQ(slot(hvl::Undefined()), 3);
    EXPECT_EQ(type(hvl::Undefined()), "switch");
    // The binding made again after the frames, tied by its member.
    const hvl::Value again = hvl::Call(hvl_Script_input_binding_gamepad_button, g, g, hvl::gp_face1);
    hvl::SetOn(again, HVL_VAR("__gamepad_index"), 2);
    EXPECT_EQ(slot(again), 2);
}

// Through the stand-in Steam extension: a pad Steam Input knows as a PS5
// controller gets its indicator lights, and the player's colour reaches it
// when the player takes it and when the colour is set.
TEST(ZedirGamepadDevice, ColourAndLightPattern)
{
    GameRun run;
    zedirtest::g_withSteamworks = true;
    zedirtest::g_steam.handleOfIndex = {{0, 7}};
    zedirtest::g_steam.typeOfHandle = {{7, 5}}; // ps5
    Settle(run);
    CInstance* g = GlobalSelf();
    run.Backend().SetGamepad(0, Pad(), "Some Pad");
    run.Frames(20);
    EXPECT_TRUE(hvl::IsUndefined(hvl::Call(hvl_Script_input_color_get, g, g))); // no colour set yet
    const hvl::Value pattern = hvl::Call(hvl_Script_input_led_pattern_get, g, g, 0);
    EXPECT_EQ(Text(Get(pattern, "__layout")), "horizontal");
    EXPECT_EQ(hvl::Num(Get(pattern, "__value")), 1);
    EXPECT_EQ(Text(Get(pattern, "__pattern")), "[ 0,0,1,0,0 ]");
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_get_type, g, g, 0)), "ps5");
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_gamepad_get_description, g, g, 0)), "PS5 Controller");
    for (const hvl::Value& bad : {hvl::Value(-1), hvl::Value(12), hvl::Value()}) {
        const hvl::Value unknown = hvl::Call(hvl_Script_input_led_pattern_get, g, g, bad);
        EXPECT_EQ(Text(Get(unknown, "__layout")), "unknown");
        EXPECT_EQ(unknown.obj, hvl::Call(hvl_Script_input_led_pattern_get, g, g, 3).obj);
    }
    // The player takes the pad: its colour (none yet) reaches it, restoring the user's default.
    run.Backend().SetGamepad(0, Pad(kPadA), "Some Pad");
    run.Frames(2);
    ASSERT_EQ(Sources(), "gamepad 0");
    ASSERT_FALSE(zedirtest::g_steam.ledColours.empty());
    EXPECT_EQ(zedirtest::g_steam.ledColours.back(), (std::array<double, 3>{7, 0, 2}));
    hvl::Call(hvl_Script_input_color_set, g, g, 0xFF0000);
    EXPECT_EQ(zedirtest::g_steam.ledColours.back(), (std::array<double, 3>{7, 0xFF0000, 1}));
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_color_get, g, g)), 0xFF0000);
    for (const hvl::Value& bad : {hvl::Value(-1), hvl::Value(0x1000000), hvl::Value(HVL_STR("red"))}) {
        std::string message;
        try {
            hvl::Call(hvl_Script_input_color_set, g, g, bad);
        } catch (const VVHVLException& e) {
            message = e.LongMessage();
        }
        EXPECT_NE(message.find("Invalid color value " + Text(bad)), std::string::npos) << message;
    }
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_color_get, g, g)), 0xFF0000);
    for (const double edge : {0.0, 16777215.0}) {
        hvl::Call(hvl_Script_input_color_set, g, g, edge);
        EXPECT_EQ(zedirtest::g_steam.ledColours.back(), (std::array<double, 3>{7, edge, 1}));
        EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script_input_color_get, g, g)), edge);
    }
    hvl::Call(hvl_Script_input_color_reset, g, g);
    EXPECT_EQ(zedirtest::g_steam.ledColours.back(), (std::array<double, 3>{7, 0, 2}));
    EXPECT_TRUE(hvl::IsUndefined(hvl::Call(hvl_Script_input_color_get, g, g)));
    // One slot's light back to its default: a negative slot and an empty one do
    // nothing; a slot past the list or undefined is the runtime's array error.
    zedirtest::g_steam.ledColours.clear();
    for (const double slot : {-1.0, 3.0}) hvl::Call(hvl_Script___input_gamepad_reset_color, g, g, slot);
    EXPECT_TRUE(zedirtest::g_steam.ledColours.empty());
    hvl::Call(hvl_Script___input_gamepad_reset_color, g, g, 0);
    EXPECT_EQ(zedirtest::g_steam.ledColours, (std::vector<std::array<double, 3>>{{7, 0, 2}}));
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script___input_gamepad_reset_color, g, g, 12); }).find("index out of bounds"),
              std::string::npos);
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script___input_gamepad_reset_color, g, g, hvl::Undefined()); }), "");
    // A pattern that is a null pointer reads as none.
    const hvl::Value device = hvl::Index(Member("__gamepads"), 0);
    RValue null;
    RValue_InitPtr(&null, nullptr);
    hvl::SetOn(device, HVL_VAR("__led_pattern"), null);
    EXPECT_EQ(Text(Get(hvl::Call(hvl_Script_input_led_pattern_get, g, g, 0), "__layout")), "unknown");
}

// A motion data struct's six numbers, or "undefined".
std::string MotionText(const hvl::Value& m)
{
    if (hvl::IsUndefined(m)) return "undefined";
    std::string out;
    for (const char* f : {"acceleration_x", "acceleration_y", "acceleration_z", "angular_velocity_x",
                          "angular_velocity_y", "angular_velocity_z"})
        out += (out.empty() ? "" : " ") + Text(Get(m, f));
    return out;
}

// Motion: rest values without the extension, scaled values from the stand-in
// extension's motion struct, the library error for a bad player index.
TEST(ZedirGamepadDevice, Motion)
{
    CInstance* g = GlobalSelf();
    auto motion = [&] { return MotionText(hvl::Call(hvl_Script_input_motion_data_get, g, g)); };
    for (const bool steam : {false, true}) {
        GameRun run;
        zedirtest::g_withSteamworks = steam;
        zedirtest::g_steam.handleOfIndex = {{0, 7}};
        zedirtest::g_steam.typeOfHandle = {{7, 4}}; // ps4: the gyro scale doubled
        zedirtest::g_steam.motionFields = {16384, 16384, -8192, 5898.24, 5898.24 * 2, -5898.24};
        Settle(run);
        EXPECT_EQ(motion(), "undefined"); // no pad
        run.Backend().SetGamepad(0, Pad(), "Motion Pad");
        run.Frames(20);
        run.Backend().SetGamepad(0, Pad(kPadA), "Motion Pad");
        run.Frames(2);
        ASSERT_EQ(Sources(), "gamepad 0");
        if (!steam) {
            EXPECT_EQ(motion(), "undefined"); // no motion reader without the extension
        } else {
            EXPECT_EQ(motion(), "1 -1 0.50 1 1 -2");
            zedirtest::g_steam.motion = false;
            run.Frames(1);
            EXPECT_EQ(motion(), "undefined");
            EXPECT_EQ(motion(), "0 -1 0 0 0 0"); // read once a frame: the rest values
        }
        std::string message;
        try {
            hvl::Call(hvl_Script_input_motion_data_get, g, g, 1);
        } catch (const VVHVLException& e) {
            message = e.LongMessage();
        }
        EXPECT_NE(message.find("Player index too large (1 must be less than 1)"), std::string::npos);
    }
}

// A motion reader reads its pad once a library frame; while input is blocked
// it answers the rest values without using up the frame's reading; a pad
// without a Steam handle answers the rest values; every reader fills the one
// shared struct.
TEST(ZedirGamepadDevice, MotionReadOncePerFrameAndRestWhileBlocked)
{
    GameRun run;
    zedirtest::g_withSteamworks = true;
    zedirtest::g_steam.handleOfIndex = {{0, 7}};
    zedirtest::g_steam.typeOfHandle = {{7, 5}}; // ps5: the gyro scale as it is
    zedirtest::g_steam.motionFields = {0, 16384, 0, 2949.12, 0, 0};
    Settle(run);
    CInstance* g = GlobalSelf();
    run.Backend().SetGamepad(1, Pad(), "Still Pad");
    run.TakePad(0, "Motion Pad");
    ASSERT_EQ(Sources(), "gamepad 0");
    const hvl::Value reader = Get(hvl::Index(Member("__gamepads"), 0), "__motion");
    const hvl::Value still = Get(hvl::Index(Member("__gamepads"), 1), "__motion");
    auto tick = [&](const hvl::Value& r) { return hvl::CallMember(g, g, r, HVL_VAR("__tick")); };
    run.Frames(1);
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), false);
    EXPECT_EQ(MotionText(tick(reader)), "0 -1 0 0 0 0");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__game_input_allowed"), true);
    EXPECT_EQ(MotionText(tick(reader)), "0 -1 0 1 0 0"); // the same frame, read now
    zedirtest::g_steam.motionFields = {16384, 0, 0, 0, 0, 0};
    EXPECT_EQ(MotionText(tick(reader)), "0 -1 0 1 0 0"); // the frame's reading kept
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__cleared"), true);
    EXPECT_EQ(MotionText(tick(reader)), "0 -1 0 0 0 0");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__cleared"), false);
    EXPECT_EQ(MotionText(tick(reader)), "0 -1 0 0 0 0"); // read already: as the blocked call left it
    run.Frames(1);
    const hvl::Value shared = tick(reader);
    EXPECT_EQ(MotionText(shared), "1 0 0 0 0 0");
    EXPECT_EQ(MotionText(tick(still)), "0 -1 0 0 0 0"); // no handle: the rest values
    EXPECT_EQ(tick(still).obj, shared.obj);
    EXPECT_EQ(MotionText(hvl::Call(hvl_Script_input_motion_data_get, g, g, hvl::Undefined())), "1 0 0 0 0 0");
    EXPECT_EQ(zedirtest::RaisedMessage([&] { hvl::Call(hvl_Script_input_motion_data_get, g, g, -1); }),
              "Zedir 7.0.1:\nInvalid player index provided (-1)");
}

// The four trigger effects with their clamps, and their state estimates from
// the trigger's value (at rest without a pad, fully pressed on a pad).
TEST(ZedirGamepadDevice, TriggerEffects)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    auto params = [&](const hvl::Value& effect) {
        const hvl::Value p = Get(effect, "__params");
        std::string out;
        for (const char* f : {"position", "start_position", "end_position", "strength", "amplitude", "frequency"}) {
            const hvl::Value v = Get(p, f);
            if (!hvl::IsUndefined(v)) out += (out.empty() ? "" : " ") + Text(v);
        }
        return out;
    };
    auto make = [&](int32_t id, std::initializer_list<double> args) {
        std::vector<hvl::Value> values(args.begin(), args.end());
        std::vector<RValue*> argv;
        for (hvl::Value& v : values) argv.push_back(&v);
        return hvl::NewV(g, g, hvl::Value(id), static_cast<int>(argv.size()), argv.data());
    };
    const int32_t off = HVL_SCRIPT_ID(__input_class_trigger_effect_off),
                  feedback = HVL_SCRIPT_ID(__input_class_trigger_effect_feedback),
                  weapon = HVL_SCRIPT_ID(__input_class_trigger_effect_weapon),
                  vibration = HVL_SCRIPT_ID(__input_class_trigger_effect_vibration);
    struct Row {
        int32_t cls;
        std::initializer_list<double> args;
        const char* params;
        int rest, pressed; // states with the trigger at 0 and at 1
    } rows[] = {
        {off, {}, "", 0, 0},
        {feedback, {0.25, 0.75}, "2.50 6", 1, 2},
        {feedback, {1, 1}, "9 8", 1, 2},
        {feedback, {-0.5, 0.25}, "0 2", 2, 2},
        {vibration, {0.3, 0.5, 0.2}, "3 4 51", 6, 7},
        {weapon, {0.1, 0.5, 1}, "2 5 8", 3, 5},
        {weapon, {0.6, 0.3, 1}, "6 6 8", 3, 5},
        {weapon, {0.9, 0.95, 1}, "7 8 8", 3, 5},
        {weapon, {0.05, 0.1, 1}, "2 1 8", 3, 5},
        {weapon, {0.25, 0.5, 0.5}, "2.50 5 4", 3, 5},
    };
    GamepadState pad = Pad();
    run.Backend().SetGamepad(0, pad, "Trigger Pad");
    run.Frames(20);
    for (const Row& row : rows) try {
        // Frames run between the reads and may collect: the effect is held by a global.
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__test_trigger_effect"), make(row.cls, row.args));
        EXPECT_EQ(params(Get(zedirtest::Global(), "__test_trigger_effect")), row.params) << row.params;
        for (const auto& [trigger, state] : {std::pair<uint8_t, int>{0, row.rest}, {255, row.pressed}}) {
            pad.rightTrigger = trigger;
            run.Backend().SetGamepad(0, pad, "Trigger Pad");
            run.Frames(1);
            const hvl::Value effect = Get(zedirtest::Global(), "__test_trigger_effect");
            EXPECT_EQ(hvl::Num(hvl::CallMember(g, g, effect, HVL_VAR("__steam_get_state"), 0, hvl::gp_shoulderrb)), state)
                << row.params << " trigger " << int(trigger);
        }
    } catch (const VVHVLException& e) {
        ADD_FAILURE() << row.params << ": " << e.LongMessage();
    }
    const hvl::Value a = make(off, {}), b = make(off, {});
    EXPECT_NE(Get(a, "__params").obj, Get(b, "__params").obj);
    EXPECT_EQ(Get(a, "__mode_name").obj, Get(b, "__mode_name").obj);
    EXPECT_EQ(Text(Get(b, "__mode")), "0");
    // The states at their edges: the right trigger's mapped value written
    // straight into its entry, read back through input_gamepad_value.
    const hvl::Value entry = Get(Get(hvl::Index(Member("__gamepads"), 0), "__mapping_hv_to_raw"),
                                 std::to_string(hvl::gp_shoulderrb).c_str());
    ASSERT_TRUE(hvl::Truthy(hvl::CallBuiltinNamed(g, g, "is_struct", entry)));
    const struct {
        int32_t cls;
        std::initializer_list<double> args;
        double value;
        int state;
    } edges[] = {
        {off, {}, 1, 0},
        {feedback, {0.5, 1}, 0.49, 1},          {feedback, {0.5, 1}, 0.5, 2},
        {vibration, {0.3, 1, 1}, 0.29, 6},      {vibration, {0.3, 1, 1}, 0.3, 7},
        {weapon, {0.1, 0.5, 1}, 0.1, 3},        {weapon, {0.1, 0.5, 1}, 0.2, 4},
        {weapon, {0.1, 0.5, 1}, 0.7, 4},        {weapon, {0.1, 0.5, 1}, 0.71, 5},
        {weapon, {0.9, 0.95, 1}, 0.99, 4},      {weapon, {0.9, 0.95, 1}, 1.0, 5},
    };
    for (const auto& e : edges) {
        const hvl::Value effect = make(e.cls, e.args);
        hvl::SetOn(entry, HVL_VAR("__value"), e.value);
        EXPECT_EQ(hvl::Num(hvl::CallMember(g, g, effect, HVL_VAR("__steam_get_state"), 0, hvl::gp_shoulderrb)), e.state)
            << Text(Get(effect, "__mode_name")) << " at " << e.value;
    }
}

// Trigger effects given to a player: sent through the stand-in extension at
// the player's strength, remembered, switched off while paused or without
// focus and sent again after; without the extension nothing can be told.
TEST(ZedirGamepadDevice, TriggerEffectsAppliedRememberedAndPaused)
{
    CInstance* g = GlobalSelf();
    constexpr int32_t lb = hvl::gp_shoulderlb, rb = hvl::gp_shoulderrb;
    auto state = [&](int32_t trigger) {
        const hvl::Value v = hvl::Call(hvl_Script_input_trigger_effect_get_state, g, g, trigger);
        return hvl::IsUndefined(v) ? std::string("undefined") : Text(v);
    };
    {
        GameRun run;
        Settle(run);
        hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, lb, 0.5, 1);
        EXPECT_TRUE(hvl::IsUndefined(Get(Player0(), "__trigger_effect_left"))); // no pad: nothing kept
        EXPECT_EQ(state(lb), "undefined");
        run.TakePad(0, "Trigger Pad");
        ASSERT_EQ(Sources(), "gamepad 0");
        EXPECT_EQ(state(lb), "0");
        hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, lb, 0.5, 1);
        EXPECT_EQ(state(lb), "-1"); // no Steam Input: the application failed
        EXPECT_EQ(state(rb), "0");
    }
    GameRun run;
    zedirtest::g_withSteamworks = true;
    zedirtest::g_steam.handleOfIndex = {{0, 7}};
    zedirtest::g_steam.typeOfHandle = {{7, 5}}; // ps5
    Settle(run);
    run.TakePad(0, "Trigger Pad");
    ASSERT_EQ(Sources(), "gamepad 0");
    auto sent = [] {
        std::string out;
        for (const auto& [handle, text] : zedirtest::g_steam.triggerSends)
            out += (out.empty() ? "" : "\n") + std::to_string(int(handle)) + " " + text;
        zedirtest::g_steam.triggerSends.clear();
        return out;
    };
    sent();
    const std::string leftOff = "{command_data:{} mode:100}", rightOff = leftOff;
    hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, lb, 0.5, 1);
    EXPECT_EQ(sent(), "7 {command:[{command_data:{feedback_param:{position:5 strength:8}} mode:101} " + rightOff +
                          "] trigger_mask:4}");
    hvl::Call(hvl_Script_input_trigger_effect_weapon, g, g, rb, 0.1, 0.5, 1);
    EXPECT_EQ(sent(), "7 {command:[" + leftOff +
                          " {command_data:{weapon_param:{end_position:5 start_position:2 strength:8}} mode:102}] "
                          "trigger_mask:8}");
    EXPECT_EQ(state(lb), "1"); // at rest, before the feedback's position
    EXPECT_EQ(state(rb), "3");
    // A new strength sends both kept effects again, scaled; the same strength sends nothing.
    hvl::Call(hvl_Script_input_trigger_effect_set_strength, g, g, 0.5);
    EXPECT_EQ(sent(), "7 {command:[{command_data:{feedback_param:{position:5 strength:4}} mode:101} " + rightOff +
                          "] trigger_mask:4}\n7 {command:[" + leftOff +
                          " {command_data:{weapon_param:{end_position:5 start_position:2 strength:4}} mode:102}] "
                          "trigger_mask:8}");
    EXPECT_EQ(Text(Get(Get(Get(Player0(), "__trigger_effect_left"), "__params"), "strength")), "8");
    hvl::Call(hvl_Script_input_trigger_effect_set_strength, g, g, 0.5);
    EXPECT_EQ(sent(), "");
    hvl::Call(hvl_Script_input_trigger_effect_vibration, g, g, lb, 0.3, 0.5, 0.2);
    EXPECT_EQ(sent(), "7 {command:[{command_data:{vibration_param:{amplitude:2 frequency:51 position:3}} mode:103} " +
                          rightOff + "] trigger_mask:4}");
    hvl::Call(hvl_Script_input_trigger_effect_set_strength, g, g, 1.7);
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_trigger_effect_get_strength, g, g)), "1");
    const std::string resent = sent();
    EXPECT_EQ(std::count(resent.begin(), resent.end(), '\n'), 1); // both sent again
    // Paused: both triggers off, new effects refused with the trace; resumed: the kept ones again.
    const std::string offLeft = "7 {command:[{command_data:{off_param:{}} mode:100} " + rightOff + "] trigger_mask:4}",
                      offRight = "7 {command:[" + leftOff + " {command_data:{off_param:{}} mode:100}] trigger_mask:8}";
    const std::string kept = "7 {command:[{command_data:{vibration_param:{amplitude:4 frequency:51 position:3}} "
                             "mode:103} " + rightOff + "] trigger_mask:4}\n7 {command:[" + leftOff +
                             " {command_data:{weapon_param:{end_position:5 start_position:2 strength:8}} mode:102}] "
                             "trigger_mask:8}";
    hvl::Call(hvl_Script_input_trigger_effect_set_pause, g, g, true, hvl::all);
    EXPECT_EQ(sent(), offLeft + "\n" + offRight);
    EXPECT_TRUE(hvl::Truthy(hvl::Call(hvl_Script_input_trigger_effect_get_pause, g, g)));
    EXPECT_EQ(state(lb), "-1");
    hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, lb, 0.5, 1);
    EXPECT_EQ(sent(), "");
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! New trigger effect ignored, player 0 trigger effect is paused\n"));
    hvl::Call(hvl_Script_input_trigger_effect_set_pause, g, g, false);
    EXPECT_EQ(sent(), kept);
    EXPECT_EQ(state(rb), "3");
    // Focus lost: both triggers off; focus back (the window's own): the kept effects again.
    run.Backend().SetFocus(false);
    run.Frames(3);
    EXPECT_EQ(sent(), offLeft + "\n" + offRight);
    run.Backend().SetFocus(true);
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(Member("__window_focus")));
    EXPECT_EQ(sent(), kept);
    // The extension refuses: no state can be told for that trigger.
    zedirtest::g_steam.triggerAnswer = false;
    hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, rb, 0.5, 1);
    EXPECT_EQ(state(rb), "-1");
    EXPECT_EQ(state(lb), "6");
    // Errors, with nothing kept or sent.
    sent();
    const double nan = std::nan("");
    const std::pair<std::function<void()>, const char*> errors[] = {
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_get_state, g, g, hvl::gp_face1); },
         "Value 32769 not a gamepad trigger"},
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, hvl::gp_face1, 0.5, 1); },
         "Value 32769 not a gamepad trigger"},
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, lb, 0.5, 1, hvl::all); },
         "Invalid player index provided (-3)"},
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_get_strength, g, g, 1); },
         "Player index too large (1 must be less than 1)"},
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_feedback, g, g, lb, nan, 1); }, "Position must be a number"},
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_weapon, g, g, lb, 0.1, HVL_STR("0.5"), 1); },
         "End must be a number (got 0.5)"},
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_vibration, g, g, lb, 0.1, 0.5, nan); },
         "Frequency must be a number"},
        {[&] { hvl::Call(hvl_Script_input_trigger_effect_set_strength, g, g, nan); }, "Strength must be a number"},
    };
    for (const auto& [call, message] : errors) EXPECT_NE(Raised(call).find(message), std::string::npos) << message;
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(Text(Get(Get(Player0(), "__trigger_effect_left"), "__mode_name")), "vibration");
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_trigger_effect_get_strength, g, g)), "1");
    // The infinities are numbers the clamps bring in.
    zedirtest::g_steam.triggerAnswer = true;
    hvl::Call(hvl_Script_input_trigger_effect_weapon, g, g, rb, -INFINITY, INFINITY, INFINITY);
    EXPECT_EQ(sent(), "7 {command:[" + leftOff +
                          " {command_data:{weapon_param:{end_position:8 start_position:2 strength:8}} mode:102}] "
                          "trigger_mask:8}");
    hvl::Call(hvl_Script_input_trigger_effect_set_strength, g, g, -INFINITY);
    EXPECT_EQ(Text(hvl::Call(hvl_Script_input_trigger_effect_get_strength, g, g)), "0");
}

// Releasing triggers slot by slot (-3 every slot, empty ones passed over, a
// negative slot nothing, one past the list the runtime's array error), what
// the Steam path refuses without calling the extension, and a player's kept
// effects applied again (a trigger without one passed over, a bad index refused).
TEST(ZedirGamepadDevice, TriggerEffectsReleasedAndSentOnlyWhereTheyCan)
{
    GameRun run;
    zedirtest::g_withSteamworks = true;
    zedirtest::g_steam.handleOfIndex = {{0, 7}, {2, 9}};
    zedirtest::g_steam.typeOfHandle = {{7, 5}, {9, 5}};
    Settle(run);
    CInstance* g = GlobalSelf();
    run.Backend().SetGamepad(2, Pad(), "Second Pad");
    run.TakePad(0, "First Pad");
    ASSERT_EQ(Sources(), "gamepad 0");
    auto handles = [] {
        std::string out;
        for (const auto& [handle, text] : zedirtest::g_steam.triggerSends)
            out += (out.empty() ? "" : " ") + std::to_string(int(handle)) +
                   (text.find("trigger_mask:4") != std::string::npos ? "L" : "R");
        zedirtest::g_steam.triggerSends.clear();
        return out;
    };
    handles();
    hvl::Call(hvl_Script___input_gamepad_stop_trigger_effects, g, g, hvl::all);
    EXPECT_EQ(handles(), "7L 7R 9L 9R");
    EXPECT_EQ(Raised([&] { hvl::Call(hvl_Script___input_gamepad_stop_trigger_effects, g, g, -1); }), "");
    EXPECT_EQ(handles(), "");
    EXPECT_NE(Raised([&] { hvl::Call(hvl_Script___input_gamepad_stop_trigger_effects, g, g, 12); })
                  .find("index out of bounds"),
              std::string::npos);
    // Under Wine, or without a numeric handle, nothing is sent and the answer is false.
    const hvl::Value effect = hvl::New(g, g, hvl::Value(HVL_SCRIPT_ID(__input_class_trigger_effect_feedback)), 0.5, 1);
    auto apply = [&](const hvl::Value& handle) {
        return Text(hvl::Call(hvl_Script___input_steam_apply_trigger_effect, g, g, handle, effect, 0, 1));
    };
    EXPECT_EQ(apply(hvl::Undefined()), "0");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__on_wine"), true);
    EXPECT_EQ(apply(hvl::Value(7)), "0");
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__on_wine"), false);
    EXPECT_EQ(handles(), "");
    EXPECT_EQ(apply(hvl::Value(7)), "1");
    EXPECT_EQ(handles(), "7L");
    // Applied again: only the trigger with a kept effect.
    hvl::Call(hvl_Script_input_trigger_effect_weapon, g, g, hvl::gp_shoulderrb, 0.1, 0.5, 1);
    handles();
    hvl::Call(hvl_Script___input_player_apply_trigger_effects, g, g, 0);
    EXPECT_EQ(handles(), "7R");
    EXPECT_EQ(zedirtest::RaisedMessage([&] { hvl::Call(hvl_Script___input_player_apply_trigger_effects, g, g, 1); }),
              "Zedir 7.0.1:\nPlayer index too large (1 must be less than 1)\nIncrease INPUT_MAX_PLAYERS to support more "
              "players");
    EXPECT_EQ(handles(), "");
}

// The device's own calls on the pad of a raw slot: the connection's reading
// delay, the mapping tables (a later entry for a constant read, the earlier
// one still ticked), taking over the runtime's mapping once, and the standard
// partial layouts.
TEST(ZedirGamepadDevice, MappingTablesAndTheRuntimesMappingTakenOver)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    RawPadState raw{};
    raw.connected = true;
    raw.buttonCount = 8;
    raw.axisCount = 4;
    raw.hatCount = 1;
    run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
    run.Frames(20);
    const hvl::Value pad = hvl::Index(Member("__gamepads"), kRawIndex);
    ASSERT_EQ(hvl::KindOf(pad), RV_OBJECT);
    EXPECT_EQ(hvl::Num(Get(pad, "__scan_start_time")) - hvl::Num(Get(pad, "__connection_time")), 250);
    EXPECT_TRUE(hvl::IsUndefined(Get(pad, "__motion"))); // no motion support without Steam Input
    EXPECT_FALSE(hvl::Truthy(Get(pad, "__custom_mapping"))); // the native layout, no definition
    auto setMapping = [&](double constant, double rawIndex, int32_t kind, const char* name, const hvl::Value& custom) {
        return hvl::CallMember(g, g, pad, HVL_VAR("__set_mapping"), constant, rawIndex, kind, hvl::String(name), custom);
    };
    auto entries = [&] { return hvl::Length(Get(pad, "__mapping_array")); };
    auto entryOf = [&](double constant) { return Get(Get(pad, "__mapping_hv_to_raw"), Text(hvl::Value(constant)).c_str()); };
    auto isAxis = [&](double constant) { return hvl::Truthy(hvl::CallMember(g, g, pad, HVL_VAR("__is_axis"), constant)); };
    auto runtimeMapping = [&] { return Text(zedirtest::Builtin("gamepad_get_mapping", {double(kRawIndex)})); };
    const std::string custom = "Zedir: Gamepad 4 has a custom mapping, clearing Holvane's native mapping string\n";
    hvl::CallBuiltinNamed(g, g, "gamepad_test_mapping", kRawIndex, hvl::String((std::string(kRawGuid) + ",Raw Test Pad,a:b0,").c_str()));
    ASSERT_NE(runtimeMapping(), "no mapping");
    // A second entry for gp_face1, not custom: the runtime's mapping stays.
    const int32_t before = entries();
    const hvl::Value first = entryOf(hvl::gp_face1);
    setMapping(hvl::gp_face1, 0, zedir::kMappingButton, "a", hvl::Bool(false));
    EXPECT_FALSE(run.Console().Has(custom));
    EXPECT_FALSE(hvl::Truthy(Get(pad, "__custom_mapping")));
    EXPECT_NE(runtimeMapping(), "no mapping");
    EXPECT_EQ(entries(), before + 1);
    EXPECT_NE(entryOf(hvl::gp_face1).obj, first.obj);
    // Both are ticked, only the later one read.
    hvl::SetOn(first, HVL_VAR("__held"), true);
    raw.buttons[0] = 1;
    run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
    run.Frames(1);
    EXPECT_TRUE(hvl::Truthy(Get(first, "__held_previous"))) << "the earlier entry was ticked";
    EXPECT_TRUE(hvl::Truthy(hvl::CallMember(g, g, pad, HVL_VAR("__get_held"), hvl::gp_face1)));
    // The first custom entry (flag left out) takes the runtime's mapping away, once.
    setMapping(hvl::gp_face2, 1, zedir::kMappingButton, "b", hvl::Undefined());
    EXPECT_TRUE(run.Console().Has(custom));
    EXPECT_TRUE(hvl::Truthy(Get(pad, "__custom_mapping")));
    EXPECT_EQ(runtimeMapping(), "no mapping");
    hvl::CallBuiltinNamed(g, g, "gamepad_test_mapping", kRawIndex, hvl::String((std::string(kRawGuid) + ",Raw Test Pad,a:b0,").c_str()));
    setMapping(hvl::gp_face3, 2, zedir::kMappingButton, "x", hvl::Bool(true));
    EXPECT_EQ(zedirtest::Count(run.Console().Text(), custom), 1u);
    EXPECT_NE(runtimeMapping(), "no mapping");
    // A blacklisted pad says so instead.
    hvl::SetOn(pad, HVL_VAR("__blacklisted"), true);
    hvl::CallMember(g, g, pad, HVL_VAR("__set_custom_mapping"));
    EXPECT_TRUE(run.Console().Has("Zedir: Gamepad 4 is blacklisted, clearing Holvane's native mapping string\n"));
    hvl::SetOn(pad, HVL_VAR("__blacklisted"), false);
    // The standard partial layouts; the axis test by the entry's kind.
    hvl::SetOn(pad, HVL_VAR("__mapping_hv_to_raw"), hvl::NewStruct());
    hvl::SetOn(pad, HVL_VAR("__mapping_array"), hvl::NewArray());
    hvl::CallMember(g, g, pad, HVL_VAR("__set_thumbstick_axis_mapping"), true);
    EXPECT_EQ(entries(), 2);
    EXPECT_TRUE(isAxis(hvl::gp_axislv));
    EXPECT_FALSE(isAxis(hvl::gp_axisrh));
    hvl::CallMember(g, g, pad, HVL_VAR("__set_thumbstick_axis_mapping"));
    EXPECT_EQ(entries(), 6);
    EXPECT_EQ(hvl::Num(Get(entryOf(hvl::gp_axisrv), "__raw")), 3);
    hvl::CallMember(g, g, pad, HVL_VAR("__set_dpad_hat_mapping"));
    EXPECT_EQ(hvl::Num(Get(entryOf(hvl::gp_padr), "__hat_mask")), 2);
    EXPECT_EQ(hvl::Num(Get(entryOf(hvl::gp_padl), "__hat_mask")), 8);
    EXPECT_FALSE(isAxis(hvl::gp_padu)); // a hat
    EXPECT_FALSE(isAxis(hvl::gp_shoulderlb)); // no entry
    setMapping(hvl::gp_shoulderlb, 2, zedir::kMappingAxis, "lefttrigger", hvl::Undefined());
    EXPECT_TRUE(isAxis(hvl::gp_shoulderlb));
    setMapping(hvl::gp_shoulderlb, 6, zedir::kMappingButton, "lefttrigger", hvl::Undefined());
    EXPECT_FALSE(isAxis(hvl::gp_shoulderlb));
    // Nothing mapped: the readers' fallbacks.
    EXPECT_FALSE(hvl::Truthy(hvl::CallMember(g, g, pad, HVL_VAR("__get_pressed"), hvl::gp_stickr)));
    EXPECT_EQ(Text(hvl::CallMember(g, g, pad, HVL_VAR("__get_delta"), hvl::gp_stickr)), "0");
    EXPECT_EQ(Text(hvl::CallMember(g, g, pad, HVL_VAR("__get_value"), 5)), "0");
}

// The tick on an XInput-described standard pad: the trigger range widened in
// two steps, the axes read with the runtime's dead zone held at 0, and the
// motors sent the strengths received since the last tick, or 0 and 0.
TEST(ZedirGamepadDevice, TheTickWidensTheTriggerRangeHoldsTheDeadZoneAndDrivesTheMotors)
{
    GameRun run;
    Settle(run);
    CInstance* g = GlobalSelf();
    GamepadState state = Pad();
    state.type = kPadTypeGamepad; // "XInput STANDARD GAMEPAD"
    run.Backend().SetGamepad(1, state);
    run.Frames(20);
    const hvl::Value pad = hvl::Index(Member("__gamepads"), 1);
    ASSERT_EQ(hvl::KindOf(pad), RV_OBJECT);
    ASSERT_TRUE(hvl::Truthy(Get(pad, "__xinput")));
    auto range = [&] { return hvl::Num(Get(pad, "__xinput_trigger_range")); };
    auto scales = [&] {
        const hvl::Value table = Get(pad, "__mapping_hv_to_raw");
        return Text(Get(Get(table, "32775"), "__scale")) + " " + Text(Get(Get(table, "32776"), "__scale"));
    };
    EXPECT_EQ(range(), 0.24609375);
    const std::string partly = "Zedir: Partially extending XInput trigger scale for gamepad 1\n",
                      fully = "Zedir: Fully extending XInput trigger scale for gamepad 1\n";
    // A reading equal to the range changes nothing.
    hvl::SetOn(pad, HVL_VAR("__xinput_trigger_range"), 64 / 255.0);
    state.leftTrigger = 64;
    run.Backend().SetGamepad(1, state);
    run.Frames(1);
    EXPECT_EQ(range(), 64 / 255.0);
    EXPECT_FALSE(run.Console().Has(partly));
    state.leftTrigger = 128;
    run.Backend().SetGamepad(1, state);
    run.Frames(1);
    EXPECT_TRUE(run.Console().Has(partly));
    EXPECT_EQ(range(), 0.99609375);
    EXPECT_EQ(scales(), Text(hvl::Value(1 / 0.99609375)) + " " + Text(hvl::Value(1 / 0.99609375)));
    state.rightTrigger = 255;
    run.Backend().SetGamepad(1, state);
    run.Frames(2);
    EXPECT_EQ(zedirtest::Count(run.Console().Text(), fully), 1u);
    EXPECT_EQ(range(), 1);
    EXPECT_EQ(scales(), "1 1");
    EXPECT_EQ(hvl::Num(hvl::CallMember(g, g, pad, HVL_VAR("__get_value"), hvl::gp_shoulderrb)), 1);
    // A game dead zone of 0.25: the entries read the stick's 0.2, the runtime's readers 0.
    zedirtest::Builtin("gamepad_set_axis_deadzone", {1, 0.25});
    state.thumbLX = 6553; // 0.2
    run.Backend().SetGamepad(1, state);
    run.Frames(1);
    EXPECT_NEAR(hvl::Num(hvl::CallMember(g, g, pad, HVL_VAR("__get_value"), hvl::gp_axislh)), 0.2, 1e-3);
    EXPECT_EQ(hvl::Num(zedirtest::Builtin("gamepad_get_axis_deadzone", {1})), 0.25);
    EXPECT_EQ(hvl::Num(zedirtest::Builtin("gamepad_axis_value", {1, hvl::gp_axislh})), 0);
    // Motors, tick by tick: what was received since the last tick, scaled;
    // nothing received, no focus or no connection, 0 and 0; the flag cleared
    // by every tick.
    ASSERT_TRUE(hvl::Truthy(Get(pad, "__vibration_support")));
    EXPECT_EQ(hvl::Num(Get(pad, "__vibration_scale")), 1);
    auto motors = [] {
        return std::to_string(Gamepad_Slot(1)->leftMotor) + "/" + std::to_string(Gamepad_Slot(1)->rightMotor);
    };
    auto receivedThenTick = [&](double left, double right, bool connected) {
        if (left >= 0) hvl::CallMember(g, g, pad, HVL_VAR("__vibration_set"), left, right);
        EXPECT_TRUE(hvl::Truthy(hvl::CallMember(g, g, pad, HVL_VAR("__tick"), hvl::Bool(connected))));
        EXPECT_FALSE(hvl::Truthy(Get(pad, "__vibration_received_this_frame")));
        return motors();
    };
    EXPECT_EQ(receivedThenTick(1, 0.5, true), "1.000000/0.500000");
    EXPECT_EQ(receivedThenTick(-1, 0, true), "0.000000/0.000000");
    EXPECT_EQ(receivedThenTick(0.75, 0.25, false), "0.000000/0.000000");
    EXPECT_EQ(receivedThenTick(0.75, 0.25, true), "0.750000/0.250000");
    run.Backend().SetFocus(false);
    run.Frames(1);
    EXPECT_EQ(receivedThenTick(0.75, 0.25, true), "0.000000/0.000000");
}

// Readers of a raw pad mapped by a database line: any press counts the
// buttons (guide and a trigger mapped as a button among them) but no stick
// and no trigger mapped as an axis; the value by slot with its fallbacks; the
// A/B swap, which this game's configuration makes for no type.
TEST(ZedirGamepadDevice, AnyPressedValueBySlotAndTheSwap)
{
    GameRun run;
    std::ofstream(run.Path("sdl2.txt")) << kRawGuid
                                        << ",Raw Test Pad,a:b0,b:b1,guide:b4,lefttrigger:b5,righttrigger:a2,leftx:a0,"
                                        << "platform:Linux,\n";
    Settle(run);
    CInstance* g = GlobalSelf();
    RawPadState raw = RawTestPad(6, 3, 0);
    raw.axes[2] = -1; // the trigger at rest
    run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
    run.Frames(20);
    const hvl::Value pad = hvl::Index(Member("__gamepads"), kRawIndex);
    ASSERT_EQ(hvl::KindOf(pad), RV_OBJECT);
    ASSERT_TRUE(hvl::Truthy(Get(pad, "__custom_mapping"))) << run.Console().Text();
    struct Row {
        const char* what;
        std::function<void(RawPadState&)> move;
        bool pressed;
    } rows[] = {
        {"the stick", [](RawPadState& r) { r.axes[0] = 1; }, false},
        {"the trigger mapped as an axis", [](RawPadState& r) { r.axes[2] = 1; }, false},
        {"the trigger mapped as a button", [](RawPadState& r) { r.buttons[5] = 1; }, true},
        {"guide", [](RawPadState& r) { r.buttons[4] = 1; }, true},
        {"b", [](RawPadState& r) { r.buttons[1] = 1; }, true},
    };
    for (const Row& row : rows) {
        RawPadState moved = raw;
        row.move(moved);
        run.Backend().SetRawPad(kRawSlot, moved, "Raw Test Pad");
        run.Frames(1);
        EXPECT_EQ(hvl::Truthy(hvl::CallMember(g, g, pad, HVL_VAR("__get_any_pressed"))), row.pressed) << row.what;
        run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
        run.Frames(1);
    }
    const int32_t slots = hvl::Length(Member("__gamepads"));
    for (const hvl::Value& index : {hvl::Value(), hvl::Value(-1), hvl::Value(slots)})
        EXPECT_EQ(Text(hvl::Call(hvl_Script___input_gamepad_value_internal, g, g, index, hvl::gp_face1)), "0");
    EXPECT_EQ(zedirtest::Answer(hvl::Call(hvl_Script___input_gamepad_value_internal, g, g, 3, hvl::gp_face1)), "false");
    raw.axes[0] = -0.5f;
    run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
    run.Frames(1);
    EXPECT_EQ(hvl::Num(hvl::Call(hvl_Script___input_gamepad_value_internal, g, g, kRawIndex, hvl::gp_axislh)), -0.5);
    // The swap leaves a Switch pad's face buttons where they are in this configuration.
    hvl::SetOn(pad, HVL_VAR("__simple_type"), HVL_STR("switch"));
    const int32_t before = hvl::Length(Get(pad, "__mapping_array"));
    hvl::CallMember(g, g, pad, HVL_VAR("__swap_ab"));
    EXPECT_EQ(hvl::Length(Get(pad, "__mapping_array")), before);
    EXPECT_EQ(hvl::Num(Get(Get(Get(pad, "__mapping_hv_to_raw"), "32769"), "__raw")), 0);
}

// Through the stand-in Steam extension, pads of each light layout: the
// pattern of the slot, the vertical Joy-Con pair and its weaker motors, none
// for other types, no Steam handle for a raw slot; a trigger effect numbers
// the two triggers 0 and 1 and refuses any other input.
TEST(ZedirGamepadDevice, LightsMotorScaleAndTriggerNumbersUnderSteamInput)
{
    GameRun run;
    zedirtest::g_withSteamworks = true;
    zedirtest::g_steam.handleOfIndex = {{0, 7}, {1, 8}, {2, 9}, {3, 10}, {4, 11}};
    zedirtest::g_steam.typeOfHandle = {{7, 11}, {8, 1}, {9, 5}, {10, 2}, {11, 5}}; // pair, 360, ps5, one, ps5
    Settle(run);
    CInstance* g = GlobalSelf();
    for (int slot = 0; slot < 4; ++slot) run.Backend().SetGamepad(slot, Pad(), "Some Pad");
    RawPadState raw{};
    raw.connected = true;
    raw.buttonCount = 4;
    run.Backend().SetRawPad(kRawSlot, raw, "Raw Test Pad");
    run.Frames(20);
    auto pad = [&](int slot) { return hvl::Index(Member("__gamepads"), slot); };
    auto lights = [&](int slot) {
        const hvl::Value p = Get(pad(slot), "__led_pattern");
        if (hvl::IsUndefined(p)) return std::string("none");
        return Text(Get(p, "__value")) + " " + Text(Get(p, "__pattern")) + " " + Text(Get(p, "__layout"));
    };
    EXPECT_EQ(lights(0), "1 [ 1,0,0,0 ] vertical");
    EXPECT_EQ(lights(1), "2 [ 0,1,0,0 ] radial");
    EXPECT_EQ(lights(2), "3 [ 1,0,1,0,1 ] horizontal");
    EXPECT_EQ(lights(3), "none");
    ASSERT_EQ(hvl::KindOf(pad(kRawIndex)), RV_OBJECT);
    EXPECT_TRUE(hvl::IsUndefined(Get(pad(kRawIndex), "__steam_handle")));
    EXPECT_EQ(Text(Get(pad(kRawIndex), "__description")), "Raw Test Pad");
    EXPECT_EQ(lights(kRawIndex), "none");
    // Steam Input now calls slot 3 a Switch Pro controller: horizontal.
    zedirtest::g_steam.typeOfHandle[10] = 9;
    hvl::CallMember(g, g, pad(3), HVL_VAR("__virtual_set"));
    hvl::CallMember(g, g, pad(3), HVL_VAR("__led_set"));
    EXPECT_EQ(lights(3), "4 [ 0,0,0,1 ] horizontal");
    // The Joy-Con pair's motors at 0.4 of what they receive.
    EXPECT_EQ(hvl::Num(Get(pad(0), "__vibration_scale")), 0.4);
    EXPECT_EQ(hvl::Num(Get(pad(1), "__vibration_scale")), 1);
    hvl::CallMember(g, g, pad(0), HVL_VAR("__vibration_set"), 1, 0.5);
    run.Frames(1);
    EXPECT_FLOAT_EQ(Gamepad_Slot(0)->leftMotor, 0.4f);
    EXPECT_FLOAT_EQ(Gamepad_Slot(0)->rightMotor, 0.2f);
    // Trigger effects: the left trigger is 0 (mask 4), the right one 1 (mask 8).
    const hvl::Value off = hvl::New(g, g, hvl::Value(HVL_SCRIPT_ID(__input_class_trigger_effect_off)));
    zedirtest::g_steam.triggerSends.clear();
    for (const int32_t trigger : {hvl::gp_shoulderlb, hvl::gp_shoulderrb})
        EXPECT_TRUE(hvl::Truthy(hvl::CallMember(g, g, pad(2), HVL_VAR("__trigger_effect_apply"), trigger, off, 0)));
    ASSERT_EQ(zedirtest::g_steam.triggerSends.size(), 2u);
    EXPECT_NE(zedirtest::g_steam.triggerSends[0].second.find("trigger_mask:4"), std::string::npos);
    EXPECT_NE(zedirtest::g_steam.triggerSends[1].second.find("trigger_mask:8"), std::string::npos);
    EXPECT_NE(Raised([&] { hvl::CallMember(g, g, pad(2), HVL_VAR("__trigger_effect_apply"), hvl::gp_face1, off, 0); })
                  .find("Value 32769 not a gamepad trigger"),
              std::string::npos);
}

} // namespace zedir_gamepad_device

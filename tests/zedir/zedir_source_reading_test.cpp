// One player's sources read into its verb states, one reading at a time:
// which read wins among keys, axes and buttons of several sources and
// alternates, the values pushed by virtual buttons and scripts, the game
// input switch, the multidevice filter by pad, and the bindings a source
// cannot read.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "zedir/library.h"
#include "zedir/zedir.h"
#include "zedir_game.h"

namespace zedir_source_reading
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;

#define V(name) HVL_VAR(name)

hvl::Value Player0()
{
    return zedir::PlayerAt(zedirtest::Global(), 0);
}
hvl::Value StateOfUp()
{
    return hvl::GetOn(hvl::GetOn(Player0(), V("__verb_state_dict")), V("up"));
}
hvl::Value Pad(int32_t slot)
{
    return hvl::Index(Member("__source_gamepad"), slot);
}
template <class... A> hvl::Value Call(ScriptFunction fn, A&&... args)
{
    return hvl::Call(fn, GlobalSelf(), GlobalSelf(), std::forward<A>(args)...);
}
hvl::Value Key(const char* key)
{
    return Call(hvl_Script_input_binding_key, hvl::String(key));
}
hvl::Value Button(int32_t button)
{
    return Call(hvl_Script_input_binding_gamepad_button, button);
}
hvl::Value Axis(bool negative = false)
{
    return Call(hvl_Script_input_binding_gamepad_axis, hvl::gp_axislh, negative);
}
hvl::Value Empty()
{
    return Call(hvl_Script_input_binding_empty);
}

// Player 0's profile "t" made current, with the two alternates of "up" given
// (every other verb keeps two empty bindings).
void Bind(const hvl::Value& alt0, const hvl::Value& alt1)
{
    const hvl::Value player = Player0();
    if (!hvl::Truthy(Call(hvl_Script_input_profile_exists, hvl::String("t"))))
        Call(hvl_Script_input_profile_create, hvl::String("t"));
    hvl::SetOn(player, V("__profile_name"), hvl::String("t"));
    const hvl::Value alternates = hvl::GetOn(hvl::GetOn(hvl::GetOn(player, V("__profiles_dict")), V("t")), V("up"));
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_set", alternates, 0, alt0);
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_set", alternates, 1, alt1);
}

// The sources player 0 holds, in order: 'k' the keyboard and mouse, '0' to '9' a pad's slot, 't' touch.
void Hold(const std::string& sources)
{
    Call(hvl_Script_input_source_clear);
    for (char c : sources) {
        const hvl::Value source = c == 'k'   ? Member("__source_keyboard")
                                  : c == 't' ? Member("__source_touch")
                                             : Pad(c - '0');
        Call(hvl_Script_input_source_add, source, 0, false);
    }
}

std::string Number(const RValue& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", hvl::Num(v));
    return text;
}
// "up" after one reading: "value raw analogue raw-analogue min..max", a flag
// as A or -, numbers to four digits.
std::string Read()
{
    Call(hvl_Script___input_player_tick_sources, Player0());
    const hvl::Value s = StateOfUp();
    return Number(hvl::GetOn(s, V("__value"))) + " " + Number(hvl::GetOn(s, V("__raw"))) + " " +
           (hvl::TruthyOn(s, V("__analogue")) ? "A" : "-") + (hvl::TruthyOn(s, V("__raw_analogue")) ? "A" : "-") +
           " " + Number(hvl::GetOn(s, V("__min_threshold"))) + ".." + Number(hvl::GetOn(s, V("__max_threshold")));
}

// A game in the mixed source mode (bindings a source cannot read are passed
// over) with two standard pads settled in slots 0 and 1.
struct ReadingGame {
    GameRun run;
    ReadingGame()
    {
        EXPECT_TRUE(run.Start());
        Pads(0, 0, 0, 0);
        run.Frames(32);
        Call(hvl_Script_input_source_mode_set, zedir::kModeMixed);
    }
    // Both pads' buttons and left thumbsticks; a frame for them to be read.
    void Pads(uint16_t buttons0, int16_t thumb0, uint16_t buttons1, int16_t thumb1)
    {
        GamepadState pad;
        pad.connected = true;
        pad.buttons = buttons0;
        pad.thumbLX = thumb0;
        run.Backend().SetGamepad(0, pad, "Standard Test Pad");
        pad.buttons = buttons1;
        pad.thumbLX = thumb1;
        run.Backend().SetGamepad(1, pad, "Standard Test Pad");
        run.Frames(2);
    }
};

constexpr int16_t kThumb07 = 22937; // 0.7 of the stick's travel

TEST(ZedirSourceReading, WhichReadWinsAmongKeysAxesAndPushedValues)
{
    ReadingGame game;
    struct Row {
        const char* name;
        std::function<void()> setup; // bindings, sources and pushes, just before the reading
        bool keyW;
        int16_t thumb; // pad 0's left stick
        const char* expected;
    };
    const Row rows[] = {
        {"nothing", [] { Bind(Key("W"), Button(hvl::gp_face1)); Hold("k0"); }, false, 0, "0 0 -- 0..1"},
        {"a key held", [] { Bind(Key("W"), Empty()); Hold("k"); }, true, 0, "1 1 -- 0..1"},
        {"an axis through the player's thresholds for it", [] { Bind(Axis(), Empty()); Hold("0"); }, false, kThumb07,
         "0.6154 0.7 AA 0.3..0.95"},
        {"key on alternate 0, axis on alternate 1", [] { Bind(Key("W"), Axis()); Hold("k0"); }, true, kThumb07,
         "1 1 -- 0..1"},
        // the axis is read first (its source comes first): the key takes over, the thresholds stay the axis's
        {"axis on alternate 0, key on alternate 1", [] { Bind(Axis(), Key("W")); Hold("0k"); }, true, kThumb07,
         "1 1 -- 0.3..0.95"},
        {"an axis pushed the other way", [] { Bind(Axis(), Empty()); Hold("0"); }, false, -kThumb07, "0 0 -- 0..1"},
        {"a negative axis pushed its way", [] { Bind(Axis(true), Empty()); Hold("0"); }, false, -kThumb07 - 1,
         "0.6154 0.7 AA 0.3..0.95"},
        {"the binding's own thresholds",
         [] {
             Bind(hvl::CallMember(GlobalSelf(), GlobalSelf(), Axis(), V("__threshold_set"), 0.25, 0.75), Empty());
             Hold("0");
         },
         false, 16384, "0.5 0.5 AA 0.25..0.75"},
        {"a forced value and no binding active",
         [] {
             Bind(Key("W"), Empty());
             Hold("k");
             Call(hvl_Script_input_verb_set, hvl::String("up"), 0.5, 0, true);
         },
         false, 0, "0.5 0.5 AA 0..1"},
        {"a forced value replaces a virtual one",
         [] {
             Bind(Empty(), Empty());
             Hold("k");
             hvl::CallMember(GlobalSelf(), GlobalSelf(), Player0(), V("__verb_set_from_virtual"), hvl::String("up"),
                             0.9, 0.8, true);
             Call(hvl_Script_input_verb_set, hvl::String("up"), 0.25, 0, false);
         },
         false, 0, "0.25 0.25 -- 0..1"},
        {"a virtual value and a held key",
         [] {
             Bind(Key("W"), Empty());
             Hold("k");
             hvl::CallMember(GlobalSelf(), GlobalSelf(), Player0(), V("__verb_set_from_virtual"), hvl::String("up"),
                             0.6, 0.6, true);
         },
         true, 0, "1 1 -- 0..1"},
        {"a virtual value alone",
         [] {
             Bind(Empty(), Empty());
             Hold("");
             hvl::CallMember(GlobalSelf(), GlobalSelf(), Player0(), V("__verb_set_from_virtual"), hvl::String("up"),
                             0.7, 0.6, true);
         },
         false, 0, "0.6 0.7 AA 0..1"},
        {"no current profile: the pushed values only",
         [] {
             Bind(Key("W"), Empty());
             Hold("k");
             hvl::SetOn(Player0(), V("__profile_name"), hvl::Undefined());
             Call(hvl_Script_input_verb_set, hvl::String("up"), 0.5, 0, true);
         },
         true, 0, "0.5 0.5 AA 0..1"},
        {"a current profile name that names no profile",
         [] {
             Bind(Key("W"), Empty());
             Hold("k");
             hvl::SetOn(Player0(), V("__profile_name"), hvl::String("nonesuch"));
         },
         true, 0, "0 0 -- 0..1"},
        {"a pad slot with no pad", [] { Bind(Button(hvl::gp_face1), Empty()); Hold("5"); }, false, 0, "0 0 -- 0..1"},
        {"touch never reads", [] { Bind(Key("W"), Empty()); Hold("t"); }, true, 0, "0 0 -- 0..1"},
        // the runtime's key test: 1 is any key, 0 no key at all
        {"key 1 while a key is held", [] { Bind(Call(hvl_Script_input_binding_key, 1), Empty()); Hold("k"); }, true,
         0, "1 1 -- 0..1"},
        {"key 0 while no key is held", [] { Bind(Call(hvl_Script_input_binding_key, 0), Empty()); Hold("k"); },
         false, 0, "1 1 -- 0..1"},
        {"key 0 while a key is held", [] { Bind(Call(hvl_Script_input_binding_key, 0), Empty()); Hold("k"); }, true,
         0, "0 0 -- 0..1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        game.run.Key('W', r.keyW);
        game.Pads(0, r.thumb, 0, 0);
        EXPECT_EQ(zedirtest::RaisedMessage([&] {
                      r.setup();
                      EXPECT_EQ(Read(), r.expected);
                  }),
                  "");
        // pushed values last one reading
        if (std::string(r.name).find("alone") != std::string::npos) {
            EXPECT_EQ(Read(), "0 0 -- 0..1");
        }
    }
    game.run.Key('W', false);
}

// A value pushed while game input is not allowed waits for the first reading
// in which it is; until then every verb reads nothing.
TEST(ZedirSourceReading, PushedValuesWaitWhileGameInputIsNotAllowed)
{
    ReadingGame game;
    Bind(Key("W"), Empty());
    Hold("k");
    game.run.Key('W', true);
    game.Pads(0, 0, 0, 0);
    Call(hvl_Script_input_verb_set, hvl::String("up"), 0.5, 0, true);
    hvl::SetOn(zedirtest::Global(), V("__game_input_allowed"), false);
    EXPECT_EQ(Read(), "0 0 -- 0..1");
    EXPECT_EQ(Read(), "0 0 -- 0..1");
    hvl::SetOn(zedirtest::Global(), V("__game_input_allowed"), true);
    // the key's digital hit takes over the forced value, which is used up all the same
    EXPECT_EQ(Read(), "1 1 -- 0..1");
    game.run.Key('W', false);
    game.Pads(0, 0, 0, 0);
    EXPECT_EQ(Read(), "0 0 -- 0..1");
    EXPECT_TRUE(hvl::IsUndefined(hvl::GetOn(StateOfUp(), V("__force_value"))));
}

// The forced value's analogue flag is written as it was given.
TEST(ZedirSourceReading, AForcedAnalogueFlagIsWrittenAsGiven)
{
    ReadingGame game;
    Bind(Empty(), Empty());
    Hold("k");
    Call(hvl_Script_input_verb_set, hvl::String("up"), 0.5, 0, 1);
    Read();
    const hvl::Value analogue = hvl::GetOn(StateOfUp(), V("__analogue"));
    EXPECT_EQ(hvl::KindOf(analogue), RV_NUMBER);
    EXPECT_EQ(hvl::Num(analogue), 1);
    EXPECT_EQ(hvl::KindOf(hvl::GetOn(StateOfUp(), V("__raw_analogue"))), RV_NUMBER);
}

// In the multidevice mode player 0 reads a binding tied to a pad from that pad alone.
TEST(ZedirSourceReading, TheMultideviceModeReadsATiedBindingFromItsPadOnly)
{
    ReadingGame game;
    Call(hvl_Script_input_source_mode_set, zedir::kModeMultidevice);
    Hold("01");
    Bind(hvl::CallMember(GlobalSelf(), GlobalSelf(), Button(hvl::gp_face1), V("__gamepad_set"), 1),
         Button(hvl::gp_face2));
    struct Row {
        uint16_t pad0, pad1;
        const char* expected;
    } rows[] = {
        {kPadA, 0, "0 0 -- 0..1"}, // alternate 0 is pad 1's
        {kPadB, 0, "1 1 -- 0..1"}, // alternate 1 is every pad's
        {0, kPadA, "1 1 -- 0..1"},
        {0, kPadB, "1 1 -- 0..1"},
    };
    for (const Row& r : rows) {
        game.Pads(r.pad0, 0, r.pad1, 0);
        EXPECT_EQ(Read(), r.expected) << r.pad0 << " " << r.pad1;
    }
    // Outside the multidevice mode a binding's own pad does not count.
    hvl::SetOn(zedirtest::Global(), V("__source_mode"), zedir::kModeMixed);
    game.Pads(kPadA, 0, 0, 0);
    EXPECT_EQ(Read(), "1 1 -- 0..1");
    game.Pads(0, 0, 0, 0);
}

// A binding its source cannot read raises the library error, except in the
// mixed and multidevice modes, which pass it over.
TEST(ZedirSourceReading, ABindingTheSourceCannotReadIsRefusedOutsideTheMixedModes)
{
    ReadingGame game;
    const hvl::Value global = zedirtest::Global();
    struct Row {
        const char* sources;
        std::function<hvl::Value()> binding;
        const char* source;
        const char* label;
    } rows[] = {
        {"k", [] { return Button(hvl::gp_face1); }, "keyboard and mouse", "gamepad face south"},
        {"k", [] { return Call(hvl_Script_input_binding_virtual_button); }, "keyboard and mouse", "virtual button"},
        {"0", [] { return Key("W"); }, "gamepad 0", "W"},
    };
    for (const Row& r : rows) {
        Bind(Empty(), r.binding());
        Hold(r.sources);
        for (int32_t mode = 0; mode <= zedir::kModeMultidevice; ++mode) {
            SCOPED_TRACE(std::string(r.sources) + " mode " + std::to_string(mode));
            hvl::SetOn(global, V("__source_mode"), mode);
            const std::string error = zedirtest::RaisedMessage([] { Read(); });
            if (mode == zedir::kModeMixed || mode == zedir::kModeMultidevice)
                EXPECT_EQ(error, "");
            else
                EXPECT_EQ(error, std::string("Zedir 7.0.1:\nBinding unsupported\nplayer index = 0\nprofile = t\n"
                                             "source = ") +
                                     r.source + "\nverb = up\nalt = 1\nbinding = " + r.label);
        }
        hvl::SetOn(global, V("__source_mode"), zedir::kModeMixed);
    }
}

} // namespace zedir_source_reading

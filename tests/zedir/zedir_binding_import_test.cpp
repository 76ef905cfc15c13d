// Binding import of damaged data: only the seven types, each with a value of
// its kind and range, are taken; anything else empties the binding with the
// warning trace. After each case the game runs ten frames without an error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "zedir/zedir.h"
#include "zedir_game.h"

namespace
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;

#define V(name) HVL_VAR(name)

struct ImportCase {
    const char* name;
    std::function<hvl::Value()> data;
    const char* profile; // where the imported binding is stored
    const char* type;    // expected __type ("" for an empty binding)
    double value;        // expected __value (ignored for an empty binding or NAN)
    const char* trace;   // a trace the import writes (or null)
};

hvl::Value S(const char* text)
{
    return hvl::String(text);
}

TEST(ZedirBindingImport, DamagedDataMakesAnEmptyBindingAndTheTickGoesOn)
{
    const double nan = std::nan("");
    const ImportCase cases[] = {
        {"key", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 87); }, "keyboard_and_mouse",
         "key", 87, nullptr},
        {"key, prefixed names", [] { return hvl::NewStruct(V("__type"), S("key"), V("__value"), 13); },
         "keyboard_and_mouse", "key", 13, nullptr},
        {"key as a one-character string",
         [] { return hvl::NewStruct(V("type"), S("key"), V("value"), S("w")); }, "keyboard_and_mouse", "key",
         87, nullptr},
        {"mouse button", [] { return hvl::NewStruct(V("type"), S("mouse button"), V("value"), 2); },
         "keyboard_and_mouse", "mouse button", 2, nullptr},
        // Any button, as __set_mouse_button stores it and the export writes it.
        {"mouse button any", [] { return hvl::NewStruct(V("type"), S("mouse button"), V("value"), hvl::mb_any); },
         "keyboard_and_mouse", "mouse button", hvl::mb_any, nullptr},
        {"mouse wheel up", [] { return hvl::NewStruct(V("type"), S("mouse wheel up")); },
         "keyboard_and_mouse", "mouse wheel up", nan, nullptr},
        {"mouse wheel down", [] { return hvl::NewStruct(V("type"), S("mouse wheel down")); },
         "keyboard_and_mouse", "mouse wheel down", nan, nullptr},
        // A number left by an earlier setter, as the binding's own export writes it.
        {"mouse wheel up with a value",
         [] { return hvl::NewStruct(V("type"), S("mouse wheel up"), V("value"), 87); }, "keyboard_and_mouse",
         "mouse wheel up", 87, nullptr},
        {"gamepad button",
         [] { return hvl::NewStruct(V("type"), S("gamepad button"), V("value"), hvl::gp_face1); }, "gamepad",
         "gamepad button", hvl::gp_face1, nullptr},
        {"gamepad axis",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh,
                                   V("axis_negative"), true);
         },
         "gamepad", "gamepad axis", hvl::gp_axislh, nullptr},
        {"gamepad axis with thresholds",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axisrv,
                                   V("axis_negative"), false, V("threshold_min"), 0.2, V("threshold_max"),
                                   0.8);
         },
         "gamepad", "gamepad axis", hvl::gp_axisrv, nullptr},
        {"virtual button", [] { return hvl::NewStruct(V("type"), S("virtual button")); }, "touch",
         "virtual button", nan, nullptr},
        {"legacy guide", [] { return hvl::NewStruct(V("type"), S("gamepad button"), V("value"), 32889); },
         "gamepad", "gamepad button", 32799,
         "Warning! Legacy gamepad constant found, updating value (= 32799)"},
        {"legacy paddle", [] { return hvl::NewStruct(V("type"), S("gamepad button"), V("value"), 32795); },
         "gamepad", "gamepad button", 32807, nullptr},
        // damaged
        {"unknown type", [] { return hvl::NewStruct(V("type"), S("joystick"), V("value"), 1); },
         "keyboard_and_mouse", "", 0,
         "Warning! Could not import binding, clearing this binding (type=joystick, value=1)"},
        {"type not a string", [] { return hvl::NewStruct(V("type"), 5, V("value"), 1); },
         "keyboard_and_mouse", "", 0, nullptr},
        // A code past the keyboard's is kept (never held); the legacy gamepad numbers are a key's own.
        {"key code past the keyboard's", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 300); },
         "keyboard_and_mouse", "key", 300, nullptr},
        {"key code of a legacy gamepad number",
         [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 32889); }, "keyboard_and_mouse", "key",
         32889, nullptr},
        // Past 32 bits the reading would wrap onto another key (2^32 + 65 onto A).
        {"key code past 32 bits", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 4294967361.0); },
         "keyboard_and_mouse", "", 0, nullptr},
        // The any-key and no-key codes, as input_binding_key stores them, import again.
        {"key code 1", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 1); },
         "keyboard_and_mouse", "key", 1, nullptr},
        {"key code 0", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 0); },
         "keyboard_and_mouse", "key", 0, nullptr},
        // Numbers the reading takes without fault are kept: a code without a
        // key, a fraction, a mouse button past 5, a pad constant the pad lacks.
        {"key code -1", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), -1); },
         "keyboard_and_mouse", "key", -1, nullptr},
        {"key code 65.5", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 65.5); },
         "keyboard_and_mouse", "key", 65.5, nullptr},
        {"key of a longer string", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), S("ww")); },
         "keyboard_and_mouse", "", 0, nullptr},
        {"key NaN", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), std::nan("")); },
         "keyboard_and_mouse", "", 0, nullptr},
        {"key 1e300", [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 1e300); },
         "keyboard_and_mouse", "", 0, nullptr},
        {"mouse button 0", [] { return hvl::NewStruct(V("type"), S("mouse button"), V("value"), 0); },
         "keyboard_and_mouse", "", 0, nullptr},
        {"mouse button 6", [] { return hvl::NewStruct(V("type"), S("mouse button"), V("value"), 6); },
         "keyboard_and_mouse", "mouse button", 6, nullptr},
        {"gamepad button not a constant",
         [] { return hvl::NewStruct(V("type"), S("gamepad button"), V("value"), 5); }, "gamepad",
         "gamepad button", 5, nullptr},
        {"gamepad button text",
         [] { return hvl::NewStruct(V("type"), S("gamepad button"), V("value"), S("a")); }, "gamepad", "", 0,
         nullptr},
        {"gamepad axis on a button",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_face1,
                                   V("axis_negative"), true);
         },
         "gamepad", "gamepad axis", hvl::gp_face1, nullptr},
        {"thresholds outside 0 to 1",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh,
                                   V("axis_negative"), true, V("threshold_min"), -0.2, V("threshold_max"),
                                   1.5);
         },
         "gamepad", "gamepad axis", hvl::gp_axislh, nullptr},
        {"axis flag not a bool",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh,
                                   V("axis_negative"), S("yes"));
         },
         "gamepad", "", 0, nullptr},
        {"equal thresholds",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh,
                                   V("axis_negative"), true, V("threshold_min"), 0.5, V("threshold_max"),
                                   0.5);
         },
         "gamepad", "", 0, nullptr},
        {"reversed thresholds",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh,
                                   V("axis_negative"), true, V("threshold_min"), 0.8, V("threshold_max"),
                                   0.2);
         },
         "gamepad", "gamepad axis", hvl::gp_axislh, nullptr},
        {"NaN threshold",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh,
                                   V("axis_negative"), true, V("threshold_min"), std::nan(""),
                                   V("threshold_max"), 0.9);
         },
         "gamepad", "", 0, nullptr},
        // One threshold: the reading takes the player's pair for it.
        {"one threshold",
         [] { return hvl::NewStruct(V("type"), S("key"), V("value"), 87, V("threshold_min"), 0.1); },
         "keyboard_and_mouse", "key", 87, nullptr},
        {"gamepad axis with one threshold",
         [] {
             return hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh,
                                   V("axis_negative"), true, V("threshold_max"), 0.9);
         },
         "gamepad", "gamepad axis", hvl::gp_axislh, nullptr},
        {"not a struct", [] { return hvl::Value(42); }, "keyboard_and_mouse", "", 0,
         "Warning! Could not import binding, clearing this binding (typeof=number)"},
        {"an array", [] { return hvl::NewArray(1, 2); }, "keyboard_and_mouse", "", 0,
         "Warning! Could not import binding, clearing this binding (typeof=array)"},
        {"empty struct", [] { return hvl::NewStruct(); }, "keyboard_and_mouse", "", 0, nullptr},
    };
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    run.Key('X', true); // the keyboard source, so the keyboard profile is read every frame
    run.Frames(2);
    run.Key('X', false);
    const hvl::Value player = hvl::Index(zedirtest::Member("__players"), 0);
    for (const ImportCase& c : cases) {
        const hvl::Value binding = hvl::CallMember(GlobalSelf(), GlobalSelf(), player, V("__binding_get"),
                                                   hvl::String(c.profile), HVL_STR("up"), 1, false);
        // A good binding first, so an import that fails visibly empties it.
        hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, V("__set_virtual_button"));
        hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, V("__import"), c.data());
        const hvl::Value type = hvl::GetOn(binding, V("__type"));
        if (*c.type) {
            EXPECT_EQ(std::string(RValue_GetText(&type)), c.type) << c.name;
            if (!std::isnan(c.value)) {
                EXPECT_EQ(hvl::Num(hvl::GetOn(binding, V("__value"))), c.value) << c.name;
            }
        } else {
            EXPECT_TRUE(hvl::IsUndefined(type)) << c.name;
            EXPECT_EQ(std::string(RValue_GetText(hvl::GetOn(binding, V("__label")).Ptr())), "empty binding")
                << c.name;
        }
        if (c.trace) {
            EXPECT_TRUE(run.Console().Has(std::string("Zedir: ") + c.trace)) << c.name;
        }
        run.Key('W', true);
        EXPECT_EQ(run.Frames(5), 5) << c.name;
        run.Key('W', false);
        EXPECT_EQ(run.Frames(5), 5) << c.name;
    }
    // What the reading meets is what the import let in: the game still runs.
    EXPECT_EQ(run.Frames(1), 1);
}

// The errors of a corrupt binding are raised at the import, never in the tick.
TEST(ZedirBindingImport, MissingMembersAreErrorsAtTheImport)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const hvl::Value binding = hvl::Call(hvl_Script_input_binding_empty, GlobalSelf(), GlobalSelf());
    struct Row {
        hvl::Value data;
        const char* error;
    };
    const Row rows[] = {
        {hvl::NewStruct(V("value"), 1), "Binding \"type\" not found; binding is corrupted"},
        {hvl::NewStruct(V("type"), S("key")), "Binding \"value\" not found; binding is corrupted"},
        {hvl::NewStruct(V("type"), S("gamepad axis"), V("value"), hvl::gp_axislh),
         "Binding \"axis_negative\" not found; binding is corrupted"},
    };
    for (const Row& r : rows) {
        std::string error;
        try {
            hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, V("__import"), r.data);
        } catch (const VVHVLException& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, std::string("Zedir 7.0.1:\n") + r.error + "\n ");
    }
    EXPECT_EQ(run.Frames(3), 3);
}

} // namespace

namespace
{

// Fuzz-style: binding data made at random from the pieces imports meet (every
// type text and near misses, numbers at and past every bound, NaN, infinities,
// texts, flags, arrays, missing members), imported into the profile the player
// reads every frame. Whatever the import takes, the tick can use: the game
// keeps running, and every binding is empty or one of the seven types.
TEST(ZedirBindingImport, RandomDataNeverStopsTheTick)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    run.Key('X', true);
    run.Frames(2);
    run.Key('X', false);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed](uint32_t n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<uint32_t>(seed % n);
    };
    const char* const types[] = {"key",
                                 "mouse button",
                                 "mouse wheel up",
                                 "mouse wheel down",
                                 "gamepad button",
                                 "gamepad axis",
                                 "virtual button",
                                 "Key",
                                 "",
                                 "joystick"};
    const double numbers[] = {0,     1,     2,     5,         6,          13,          87,    255,
                              256,   -1,    0.5,   1e300,     -1e300,     32769,       32788, 32789,
                              32889, 32895, 32799, 1.0 / 0.0, -1.0 / 0.0, std::nan("")};
    auto value = [&]() -> hvl::Value {
        switch (next(6)) {
        case 0:
            return hvl::Value(numbers[next(std::size(numbers))]);
        case 1:
            return S(next(2) ? "w" : "ww");
        case 2:
            return hvl::Bool(next(2));
        case 3:
            return hvl::NewArray(1);
        case 4:
            return hvl::NewStruct();
        default:
            return hvl::Undefined();
        }
    };
    const hvl::Value player = hvl::Index(zedirtest::Member("__players"), 0);
    int32_t emptied = 0, taken = 0, elsewhere = 0;
    for (int32_t round = 0; round < 40; ++round) {
        for (int32_t alternate = 0; alternate < 2; ++alternate) {
            for (const char* verb : {"up", "shoot", "action"}) {
                hvl::Value data = hvl::NewStruct();
                if (next(8))
                    hvl::SetOn(data, V("type"), next(5) ? S(types[next(std::size(types))]) : value());
                if (next(4)) hvl::SetOn(data, V("value"), value());
                if (next(2)) hvl::SetOn(data, V("axis_negative"), value());
                if (next(3) == 0) hvl::SetOn(data, V("threshold_min"), value());
                if (next(3) == 0) hvl::SetOn(data, V("threshold_max"), value());
                if (next(5) == 0) hvl::SetOn(data, V("gamepad_description"), value());
                if (next(10) == 0) data = value();
                const hvl::Value binding =
                    hvl::Call(hvl_Script_input_binding_empty, GlobalSelf(), GlobalSelf());
                try {
                    hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, V("__import"), data);
                } catch (const VVHVLException&) {
                    continue; // a corrupt binding (a missing member) is refused at the import
                }
                const hvl::Value kind =
                    hvl::CallMember(GlobalSelf(), GlobalSelf(), binding, V("__get_source_type"));
                EXPECT_TRUE(hvl::IsUndefined(kind) || (hvl::Ge(kind, 0) && hvl::Le(kind, 3))) << round;
                ++(hvl::IsUndefined(kind) ? emptied : (hvl::Le(kind, 1) ? taken : elsewhere));
                // Into the keyboard profile the player reads: a binding of another device is refused there.
                hvl::CallMember(GlobalSelf(), GlobalSelf(), player, V("__binding_set"),
                                HVL_STR("keyboard_and_mouse"), hvl::String(verb), alternate, binding);
            }
        }
        run.Key('W', next(2));
        ASSERT_EQ(run.Frames(2), 2) << "round " << round;
    }
    // The data reached every outcome: refused, taken for the keyboard, a binding of another device.
    EXPECT_GT(emptied, 0);
    EXPECT_GT(taken, 0);
    EXPECT_GT(elsewhere, 0);
}

} // namespace

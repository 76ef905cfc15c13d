// Gamepad identification: GUIDs to vendor, product and description, the
// database lookup, type detection through the type table and the
// descriptions, the known-device overrides and the blacklist rules, each run
// on a stand-in device in the order discovery runs them.
#include <gtest/gtest.h>

#include <string>

#include "zedir/library.h"
#include "zedir_game.h"

namespace zedir_gamepad_identity
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;

constexpr int kRawSlot = 0, kDevice = 4 + kRawSlot; // the first raw slot's device index

hvl::Value Get(const hvl::Value& s, const char* key)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", s, hvl::String(key));
}
void Set(const hvl::Value& s, const std::string& key, const hvl::Value& value)
{
    hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_set", s, hvl::String(key.c_str()), value);
}
std::string Text(const hvl::Value& v)
{
    const hvl::Value s = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", v);
    return RValue_GetText(&s);
}

struct Device {
    std::string guid;
    std::string description = "Generic Pad";
    int buttons = 10, axes = 6, hats = 1;
    int index = kDevice;
};

// A stand-in device struct with what discovery has read before identification.
hvl::Value MakeDevice(const Device& d)
{
    return hvl::NewStruct(HVL_VAR("__index"), d.index, HVL_VAR("__guid"), hvl::String(d.guid.c_str()),
                          HVL_VAR("__description"), hvl::String(d.description.c_str()), HVL_VAR("__button_count"),
                          d.buttons, HVL_VAR("__axis_count"), d.axes, HVL_VAR("__hat_count"), d.hats,
                          HVL_VAR("__blacklisted"), false, HVL_VAR("__sdl2_definition"), hvl::Undefined());
}
// Discovery's identification steps on the device.
void Identify(const hvl::Value& pad)
{
    CInstance* self = hvl::AsInstance(pad);
    hvl::Call(hvl_Script___input_gamepad_set_vid_pid, self, GlobalSelf());
    hvl::Call(hvl_Script___input_gamepad_set_description, self, GlobalSelf());
    hvl::Call(hvl_Script___input_gamepad_find_in_sdl2_database, self, GlobalSelf());
    hvl::Call(hvl_Script___input_gamepad_set_type, self, GlobalSelf());
    hvl::Call(hvl_Script___input_gamepad_set_blacklist, self, GlobalSelf());
}

// A connected raw pad of four buttons in a raw slot, under the runtime's name
// given, its GUID of those bytes (others 0) after a first byte of 3 and a last
// one apart from any built-in mapping's GUID.
void PlugRaw(GameRun& run, int slot, const char* name, std::initializer_list<std::pair<int, uint8_t>> guid = {})
{
    RawPadState raw{};
    raw.connected = true;
    raw.buttonCount = 4;
    raw.guid[0] = 0x03;
    raw.guid[15] = static_cast<uint8_t>(0x40 + slot);
    for (const auto& [at, b] : guid) raw.guid[at] = b;
    run.Backend().SetRawPad(slot, raw, name);
}

// A GUID of the vendor and product pattern (ids as written, low byte first).
std::string Guid(const std::string& vendor, const std::string& product)
{
    return "03000000" + vendor + "0000" + product + "000001000000";
}

TEST(ZedirGamepadIdentity, GuidsGiveVendorProductAndDescription)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    struct Row {
        std::string guid, vendor, product, trace;
    } rows[] = {
        {Guid("5e04", "8e02"), "5e04", "8e02", ""},
        {"00000000000000000000000000000000", "", "", "Zedir: Warning! GUID was empty"},
        {"03000000de280000ff11120001000000", "", "", "does not fit expected pattern"},           // 21-24 not 0000
        {"07000000de280000ff11000001000000", "de28", "ff11", "driver ID does not match expected"}, // driver warns
        // Characters are read by position whatever the text: a short one is
        // of the name form, and a long or non-hexadecimal one still gives ids.
        {"0300de28ff11", "", "", ""},
        {Guid("5e04", "8e02") + "00", "5e04", "8e02", ""},
        {"03000000zz280000ff11000001000000", "zz28", "ff11", ""},
        {"5e048e02000000000000504944564944", "5e04", "8e02", ""},                                  // legacy form
        {"0600000041424344454647480000000a", "", "", ""},                                         // name form
        {"", "", "", ""},
    };
    for (const Row& row : rows) {
        const size_t before = run.Console().Text().size();
        const hvl::Value pad = MakeDevice({row.guid});
        Identify(pad);
        EXPECT_EQ(Text(Get(pad, "__vendor")), row.vendor) << row.guid;
        EXPECT_EQ(Text(Get(pad, "__product")), row.product) << row.guid;
        EXPECT_FALSE(hvl::Truthy(Get(pad, "__xinput"))) << row.guid;
        EXPECT_EQ(Text(Get(pad, "__description")), "Generic Pad") << row.guid;
        if (!row.trace.empty()) {
            EXPECT_NE(run.Console().Text().find(row.trace, before), std::string::npos) << row.guid;
        }
    }
}

// An XInput slot is one of the first four whose runtime description is
// "XInput STANDARD GAMEPAD"; its description becomes "XInput". A later slot
// with that description, or an XInput controller of another kind, is not.
TEST(ZedirGamepadIdentity, XInputSlots)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    GamepadState standard;
    standard.connected = true;
    standard.type = kPadTypeGamepad;
    run.Backend().SetGamepad(0, standard);
    standard.type = kPadTypeWheel;
    run.Backend().SetGamepad(1, standard);
    PlugRaw(run, kRawSlot, "XInput STANDARD GAMEPAD");
    run.Frames(2);
    const struct {
        int index;
        bool xinput;
        const char* description;
    } rows[] = {{0, true, "XInput"}, {1, false, "Generic Pad"}, {kDevice, false, "Generic Pad"}};
    for (const auto& row : rows) {
        const hvl::Value pad = MakeDevice({Guid("5e04", "8e02"), "Generic Pad", 10, 6, 1, row.index});
        Identify(pad);
        EXPECT_EQ(hvl::Truthy(Get(pad, "__xinput")), row.xinput) << row.index;
        EXPECT_EQ(Text(Get(pad, "__description")), row.description) << row.index;
        if (row.xinput) {
            EXPECT_EQ(Text(Get(pad, "__raw_type")), "CommunityLikeXBox");
            EXPECT_EQ(Text(Get(pad, "__simple_type")), "xbox one");
            EXPECT_TRUE(hvl::Truthy(Get(pad, "__guessed_type")));
        }
    }
    // The type table does not override the XInput slot's type.
    Set(Member("__raw_type_dictionary"), "5e048e02", hvl::String("PS4Controller"));
    const hvl::Value pad = MakeDevice({Guid("5e04", "8e02"), "Generic Pad", 10, 6, 1, 0});
    Identify(pad);
    EXPECT_EQ(Text(Get(pad, "__raw_type")), "CommunityLikeXBox");
    EXPECT_TRUE(hvl::Truthy(Get(pad, "__guessed_type")));
}

// By GUID first, then by the GUID's identifying text, then by vendor and
// product; the standard slots are not looked up.
TEST(ZedirGamepadIdentity, DatabaseLookup)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const std::string a = Guid("de28", "ff11"), b = "03000000de280000ff11000009000000";
    const std::string named = "0600000041424344454647480000000a";
    const std::string text = a + ",By GUID,a:b0,platform:Linux\n" + b + ",First of ids,a:b1,platform:Linux\n" +
                             named + ",By name,a:b2,platform:Linux\n";
    hvl::Call(hvl_Script___input_load_sdl2_from_string, GlobalSelf(), GlobalSelf(), hvl::String(text.c_str()));
    struct Row {
        Device device;
        std::string description; // after identification
        bool defined;
    } rows[] = {
        {{a}, "By GUID", true},
        {{b}, "First of ids", true}, // its own line, though its ids' list starts with a's
        {{"03000000de280000ff11000077000000"}, "By GUID", true}, // the first line filed under its ids
        {{"06000000414243444546474800000099"}, "By name", true},
        {{Guid("aaaa", "bbbb")}, "Generic Pad", false},
        {{a, "Standard Pad", 10, 6, 1, 0}, "Standard Pad", false},
    };
    for (const Row& row : rows) {
        const hvl::Value pad = MakeDevice(row.device);
        Identify(pad);
        EXPECT_EQ(Text(Get(pad, "__description")), row.description) << row.device.guid;
        EXPECT_EQ(hvl::KindOf(Get(pad, "__sdl2_definition")) == RV_ARRAY, row.defined) << row.device.guid;
    }
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! No SDL definition found for " + Guid("aaaa", "bbbb") +
                                  " (vendor=aaaa, product=bbbb)"));
    // An XInput slot is not looked up, and gets no warning.
    const hvl::Value xinput = MakeDevice({Guid("cccc", "dddd")});
    hvl::SetOn(xinput, HVL_VAR("__xinput"), true);
    hvl::Call(hvl_Script___input_gamepad_find_in_sdl2_database, hvl::AsInstance(xinput), GlobalSelf());
    EXPECT_EQ(Text(Get(xinput, "__description")), "Generic Pad");
    EXPECT_FALSE(run.Console().Has("No SDL definition found for " + Guid("cccc", "dddd")));
}

// Raw type from the type table or guessed from the description, the suffixes,
// the known-device overrides, and the simple type.
TEST(ZedirGamepadIdentity, TypeDetection)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const hvl::Value table = Member("__raw_type_dictionary");
    Set(table, "de28ff11", hvl::String("PS4Controller"));
    Set(table, "0d000000", hvl::String("XBoxOneController"));
    Set(table, "12341234", hvl::String("NotInTheLookup"));
    struct Row {
        Device device;
        std::string raw, simple;
        bool guessed;
        std::string description; // after identification
    } rows[] = {
        {{Guid("de28", "ff11"), "Whatever"}, "PS4Controller", "ps4", false, "Whatever"},
        {{Guid("1234", "1234")}, "NotInTheLookup", "unknown", false, "Generic Pad"},
        {{Guid("aaaa", "0001"), "Steam PS5 pad"}, "SteamController", "xbox 360", true, "Steam PS5 pad"},
        {{Guid("aaaa", "0001"), "Xbox One S pad"}, "CommunityXBoxOne", "xbox one", true, "Xbox One S pad"},
        {{Guid("aaaa", "0001"), "Generic XBOX pad"}, "CommunityLikeXBox", "xbox one", true, "Generic XBOX pad"},
        {{Guid("aaaa", "0001"), "8BitDo Zero 2 gamepad"}, "Community8BitDo", "switch", true, "8BitDo Zero 2 gamepad"},
        {{Guid("aaaa", "0001"), "8BitDo Ultimate"}, "CommunityLikeXBox", "xbox one", true, "8BitDo Ultimate"},
        {{Guid("aaaa", "0001"), "Flight Stick X"}, "SDLFlightstick", "unknown", true, "Flight Stick X"},
        {{Guid("aaaa", "0001"), "Toy Wheel"}, "Unknown", "unknown", true, "Toy Wheel"},
        {{Guid("aaaa", "0001"), "Racing Wheel"}, "SDLWheel", "unknown", true, "Racing Wheel"},
        {{Guid("aaaa", "0001"), "DualShock 4 Guitar"}, "CommunityPS4Guitar", "unknown", true, "DualShock 4 Guitar"},
        {{Guid("aaaa", "0001"), "Hyperkin dance pad"}, "Unknown", "unknown", true, "Hyperkin dance pad"},
        {{Guid("aaaa", "0001"), "Joy-Con (L/R)"}, "SwitchJoyConPair", "switch", true, "Joy-Con (L/R)"},
        {{"00000000000000000000000000000000", "Nameless"}, "Unknown", "unknown", true, "Nameless"},
        // Known devices: the table's entry is overridden when the counts fit.
        {{Guid("0d00", "0000"), "Pad", 15, 4, 0}, "AppleController", "xbox one", false, "MFi Extended"},
        {{Guid("0d00", "0000"), "Pad", 14, 4, 0}, "XBoxOneController", "xbox one", false, "Pad"},
        {{Guid("d904", "93a2"), "Keyboard", 99, 0, 0}, "CommunityAnnePro", "unknown", false, "Anne Pro 2"},
        {{Guid("3412", "adbe"), "Pad", 12, 6, 0}, "CommunityGameCube", "gamecube", false, "GameCube"},
        {{Guid("6325", "7505"), "Pad", 17, 2, 0}, "CommunityNeoGeoMini", "unknown", false, "NeoGeo Mini"},
        {{"03000000d620000011a7000000020000", "Pad"}, "CommunityGameCube", "gamecube", false, "Pad"},
        {{Guid("0000", "0000"), "Wireless Gamepad", 16, 4, 1}, "CommunityLikeSwitch", "switch", true,
         "Wireless Gamepad"},
        {{Guid("0000", "0000"), "Other Gamepad", 16, 4, 1}, "Unknown", "unknown", true, "Other Gamepad"},
    };
    for (const Row& row : rows) {
        const hvl::Value pad = MakeDevice(row.device);
        Identify(pad);
        const std::string what = row.device.guid + " " + row.device.description;
        EXPECT_EQ(Text(Get(pad, "__raw_type")), row.raw) << what;
        EXPECT_EQ(Text(Get(pad, "__simple_type")), row.simple) << what;
        EXPECT_EQ(hvl::Truthy(Get(pad, "__guessed_type")), row.guessed) << what;
        EXPECT_EQ(Text(Get(pad, "__description")), row.description) << what;
    }
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! VID+PID not found. Guessing controller type based on "
                                  "description = \"Nameless\""));
    EXPECT_TRUE(run.Console().Has("Zedir: Overriding controller 4 type to MFi\n"));
    EXPECT_TRUE(run.Console().Has("Zedir: Warning! Raw type \"NotInTheLookup\" not found in lookup table, setting "
                                  "simple type to \"unknown\""));
}

// The known devices that read the runtime's device list: two-port adapters
// by the GUID of the device next to them (either side), and the 63257505
// pads by the runtime's own description of their device.
TEST(ZedirGamepadIdentity, KnownDevicesReadTheRuntime)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    PlugRaw(run, 0, "Adapter", {{4, 0xd6}, {5, 0x20}, {8, 0x10}, {9, 0xa7}}); // device 4
    PlugRaw(run, 1, "Adapter", {{4, 0x8f}, {5, 0x0e}, {8, 0x13}, {9, 0x30}}); // device 5
    PlugRaw(run, 2, "USB ");                                                  // device 6
    PlugRaw(run, 3, "Retro Controller (Dinput)");                             // device 7
    PlugRaw(run, 4, "SWITCH CO.,LTD. Retro-bit Controller");                  // device 8
    run.Frames(2);
    struct Row {
        Device device;
        std::string raw, description;
    } rows[] = {
        {{Guid("8f0e", "1330"), "Pad", 25, 6, 0, kDevice}, "CommunityN64", "N64 Adapter"},     // next device
        {{Guid("8f0e", "1330"), "Pad", 25, 6, 0, 9}, "Unknown", "Pad"},                      // no neighbour
        {{Guid("8f0e", "1330"), "Pad", 25, 6, 1, kDevice}, "Unknown", "Pad"},                // a hat
        {{Guid("d620", "10a7"), "Pad", 11, 4, 0, kDevice + 1}, "CommunityN64", "N64 Adapter"}, // previous device
        {{Guid("d620", "10a7"), "Pad", 11, 4, 1, kDevice + 1}, "Unknown", "Pad"},
        {{Guid("6325", "7505"), "Pad", 13, 2, 1, kDevice + 2}, "CommunityLikeSwitch", "Saturn Wireless Pro"},
        {{Guid("6325", "7505"), "Pad", 13, 2, 1, kDevice + 4}, "CommunityLikeSwitch", "Saturn Wireless Pro"},
        {{Guid("6325", "7505"), "Pad", 13, 2, 1, kDevice + 3}, "CommunityN64", "N64"},
        {{Guid("6325", "7505"), "Pad", 13, 2, 0, kDevice + 3}, "Unknown", "Pad"},
        {{Guid("6325", "7505"), "Pad", 17, 2, 0, kDevice + 3}, "CommunityNeoGeoMini", "NeoGeo Mini"},
    };
    for (const Row& row : rows) {
        const hvl::Value pad = MakeDevice(row.device);
        Identify(pad);
        const std::string what = row.device.guid + " at " + std::to_string(row.device.index);
        EXPECT_EQ(Text(Get(pad, "__raw_type")), row.raw) << what;
        EXPECT_EQ(Text(Get(pad, "__description")), row.description) << what;
    }
    EXPECT_TRUE(run.Console().Has("Zedir: Overriding controller 4 type to N64\n"));
    EXPECT_TRUE(run.Console().Has("Zedir: Overriding controller 6 type to Switch\n"));
}

// The built-in rules and this platform's rows of the blacklist file: each row
// gives the device, whether it is blacklisted and the trace that says why.
TEST(ZedirGamepadIdentity, Blacklist)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const hvl::Value linux = hvl::NewStruct();
    Set(Member("__blacklist_dictionary"), zedir::kBlacklistPlatform, linux);
    const hvl::Value guids = hvl::NewStruct(), ids = hvl::NewStruct();
    Set(guids, Guid("1111", "2222"), hvl::Bool(true));
    Set(ids, "33334444", hvl::Bool(true));
    Set(linux, "guid", guids);
    Set(linux, "vid+pid", ids);
    Set(linux, "description contains", hvl::NewArray(HVL_STR("bannedpad"), HVL_STR("Capital"), HVL_STR("a b")));
    // Rows for another platform are never consulted.
    const hvl::Value windows = hvl::NewStruct(HVL_VAR("vid+pid"), hvl::NewStruct());
    Set(Get(windows, "vid+pid"), "55556666", hvl::Bool(true));
    Set(Member("__blacklist_dictionary"), "windows", windows);
    // The runtime's description of the device (read for the substrings) is the plugged raw pad's.
    PlugRaw(run, kRawSlot, "My Banned PAD Capital a b");
    run.Frames(2);
    struct Row {
        Device device;
        bool blacklisted;
        std::string trace;
    } rows[] = {
        {{Guid("aaaa", "bbbb"), "Pad", 10, 6, 1, 9}, false, ""},
        {{Guid("aaaa", "bbbb"), "Pad", 0, 0, 0, 9}, true,
         "Warning! Controller 9 (VID+PID \"aaaabbbb\") __blacklisted: no button or axis"},
        {{"03000000aaaa0000bbbb000000006800", "Pad", 0, 0, 0, 9}, false, ""}, // "68" exempts
        {{Guid("aaaa", "bbbb"), "Racing Wheel", 10, 6, 1, 9}, true, "Warning! Device 9 is blacklisted (Not a gamepad)"},
        {{Guid("7e05", "0920"), "Pad", 22, 6, 1, 9}, true, "is blacklisted (Switch Pro Controller over USB)"},
        {{Guid("7e05", "0920"), "Pad", 21, 6, 1, 9}, false, ""},
        {{Guid("4c05", "6802"), "Pad", 19, 4, 1, 9}, true, "is blacklisted (Incorrectly configured PS3 controller)"},
        {{Guid("4c05", "6802"), "Pad", 0, 8, 1, 9}, true, "is blacklisted (Incorrectly configured PS3 controller)"},
        {{Guid("4c05", "6802"), "Pad", 17, 4, 1, 9}, false, ""},
        {{Guid("1111", "2222"), "Pad", 10, 6, 1, kDevice}, true, "blacklisted (found by GUID \"" + Guid("1111", "2222")},
        {{Guid("3333", "4444"), "Pad", 10, 6, 1, 9}, true, "blacklisted (found by VID+PID \"33334444\")"},
        {{Guid("5555", "6666"), "Pad", 10, 6, 1, 9}, false, ""},
        {{Guid("aaaa", "bbbb"), "Pad", 10, 6, 1, kDevice}, true, "(banned substring \"bannedpad\" found in description)"},
    };
    for (const Row& row : rows) {
        const size_t before = run.Console().Text().size();
        const hvl::Value pad = MakeDevice(row.device);
        Identify(pad);
        const std::string what = row.device.guid + " " + row.device.description;
        EXPECT_EQ(hvl::Truthy(Get(pad, "__blacklisted")), row.blacklisted) << what;
        const std::string after = run.Console().Text().substr(before);
        if (!row.trace.empty()) {
            EXPECT_NE(after.find(row.trace), std::string::npos) << what << "\n" << after;
        }
        EXPECT_EQ(after.find("Capital"), std::string::npos) << what; // substrings with capitals or blanks never match
        EXPECT_LE(zedirtest::Count(after, "blacklisted"), 1u) << what << "\n" << after; // the first rule only
    }
}

} // namespace zedir_gamepad_identity

// The gamepad data read at start: the controller database from the game's
// file and the environment, the type and blacklist tables, their bounds, the
// light patterns; and the Steam and platform detection, with and without the
// test extension.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zedir/library.h"
#include "zedir_game.h"

namespace zedir_gamepad_data
{

using zedirtest::GameRun;
using zedirtest::GlobalSelf;
using zedirtest::Member;

constexpr const char* kGuid = "03000000de280000ff11000001000000";

hvl::Value Get(const hvl::Value& s, const std::string& key)
{
    return hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_get", s, hvl::String(key.c_str()));
}
std::string Text(const hvl::Value& v)
{
    const hvl::Value s = hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "string", v);
    return RValue_GetText(&s);
}
int32_t Count(const hvl::Value& s)
{
    return hvl::Int(hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "variable_struct_names_count", s));
}
void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Environment variables set for one run and cleared after it.
class Environment
{
  public:
    explicit Environment(std::map<std::string, std::string> vars) : vars(std::move(vars))
    {
        for (const auto& [name, value] : this->vars)
            if (!value.empty()) setenv(name.c_str(), value.c_str(), 1);
    }
    ~Environment()
    {
        for (const auto& [name, value] : vars)
            unsetenv(name.c_str());
    }

  private:
    std::map<std::string, std::string> vars;
};

TEST(ZedirGamepadData, MissingFilesGiveTheWarningOnly)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    for (const char* file : {"sdl2.txt", "controllertypes.csv", "controllerblacklist.csv"})
        EXPECT_TRUE(run.Console().Has(std::string("Zedir: Warning! \"") + file + "\" not found in Included Files\n"))
            << file;
    EXPECT_FALSE(run.Console().Has("External SDL2 string found"));
    EXPECT_EQ(Count(Get(Member("__sdl2_database"), "by_guid")), 0);
    EXPECT_EQ(Count(Member("__simple_type_lookup")), 41);
    EXPECT_EQ(Text(Get(Member("__simple_type_lookup"), "CommunityLikeSwitch")), "switch");
    EXPECT_EQ(Count(Member("__raw_type_dictionary")), 0);
    EXPECT_EQ(Count(Member("__blacklist_dictionary")), 0);
    const hvl::Value leds = Member("__gamepad_led_pattern_dict");
    EXPECT_EQ(Count(leds), 3);
    EXPECT_EQ(Text(Get(leds, "ps5")), "[ [ 0,0,1,0,0 ],[ 0,1,0,1,0 ],[ 1,0,1,0,1 ],[ 1,1,0,1,1 ] ]");
    EXPECT_EQ(hvl::Length(Get(leds, "switch")), 8);
    EXPECT_EQ(Text(hvl::Index(Get(leds, "switch"), 7)), "[ 0,1,1,0 ]");
    EXPECT_EQ(Text(hvl::Index(Get(leds, "xbox 360"), 3)), "[ 0,0,0,1 ]");
}

// The file's lines first, then the environment's: a GUID in both takes the
// environment's line. CSV tables saved with CRLF match their last column.
TEST(ZedirGamepadData, FilesAndEnvironmentAreRead)
{
    const std::string guid = kGuid;
    Environment env({{"SDL_GAMECONTROLLERCONFIG", guid + ",From environment,a:b1,platform:Linux"}});
    GameRun run;
    Write(run.Path("sdl2.txt"), "\xEF\xBB\xBF" + guid + ",From file,a:b0,platform:Linux\r\n");
    Write(run.Path("controllertypes.csv"), "PS4Controller,de28ff11,12345678\r\nCommunityLikeSwitch,de28ff11\nName\n");
    Write(run.Path("controllerblacklist.csv"),
          "linux,guid,aaa,,bbb\r\nlinux,description contains,wheel\nlinux,vid+pid\nwindows,guid,ccc\n");
    ASSERT_TRUE(run.Start());
    const std::string& log = run.Console().Text();
    EXPECT_LT(log.find("Zedir: Loading SDL2 database from \"sdl2.txt\""), log.find("External SDL2 string found"));
    EXPECT_EQ(Text(Get(Get(Member("__sdl2_database"), "by_guid"), guid)),
              "[ \"" + guid + "\",\"From environment\",\"a:b1\",\"platform:Linux\" ]");
    EXPECT_TRUE(run.Console().Has("Zedir: 3 controller type definitions found\n"));
    const hvl::Value types = Member("__raw_type_dictionary");
    EXPECT_EQ(Text(Get(types, "de28ff11")), "CommunityLikeSwitch");
    EXPECT_EQ(Text(Get(types, "12345678")), "PS4Controller");
    EXPECT_TRUE(run.Console().Has("Zedir: 4 controller blacklist definitions found\n"));
    const hvl::Value linux = Get(Member("__blacklist_dictionary"), "linux");
    EXPECT_EQ(Count(Get(linux, "guid")), 2);
    EXPECT_TRUE(hvl::Truthy(Get(Get(linux, "guid"), "bbb")));
    EXPECT_EQ(Text(Get(linux, "description contains")), "[ \"wheel\" ]");
    EXPECT_EQ(Count(linux), 2);
    EXPECT_EQ(Count(Get(Member("__blacklist_dictionary"), "windows")), 1);
    for (const char* missing : {"sdl2.txt", "controllertypes.csv", "controllerblacklist.csv"})
        EXPECT_FALSE(run.Console().Has(std::string("\"") + missing + "\" not found")) << missing;
}

// Empty files, and a type table line of separators only, are read as no entries.
TEST(ZedirGamepadData, EmptyFilesAndCellessLinesGiveNoEntries)
{
    GameRun run;
    for (const char* file : {"sdl2.txt", "controllerblacklist.csv"})
        Write(run.Path(file), "");
    Write(run.Path("controllertypes.csv"), ",,\n");
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.Console().Has("Zedir: 0 controller type definitions found\n"));
    EXPECT_TRUE(run.Console().Has("Zedir: 0 controller blacklist definitions found\n"));
    EXPECT_EQ(Count(Member("__raw_type_dictionary")), 0);
    EXPECT_EQ(hvl::Num(Member("__source_mode")), zedir::kModeHotswap); // initialisation went on
}

// Every value of a row is counted, again when a set has it already, and
// "description contains" rows add up. A cell that would be a key the runtime
// keeps for itself (beginning "@@") is skipped with a trace, and its row when
// it names the system or the kind: the library starts.
TEST(ZedirGamepadData, TableRowsAndRefusedKeys)
{
    GameRun run;
    Write(run.Path("controllertypes.csv"), "PS4Controller,@@ab,de28ff11\n");
    Write(run.Path("controllerblacklist.csv"),
          "linux,guid,aaa,bbb\nlinux,guid,bbb\nlinux,description contains,wheel\nlinux,description contains,pad\n"
          "@@os,guid,x\nlinux,@@kind,y\nlinux,guid,@@z,ccc\n");
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.Console().Has("Zedir: 1 controller type definitions found\n"));
    EXPECT_EQ(Text(Get(Member("__raw_type_dictionary"), "de28ff11")), "PS4Controller");
    EXPECT_TRUE(run.Console().Has("Zedir: 6 controller blacklist definitions found\n"));
    const hvl::Value linux = Get(Member("__blacklist_dictionary"), "linux");
    EXPECT_EQ(Count(Get(linux, "guid")), 3);
    EXPECT_EQ(Text(Get(linux, "description contains")), "[ \"wheel\",\"pad\" ]");
    EXPECT_EQ(Count(linux), 2);
    EXPECT_EQ(Count(Member("__blacklist_dictionary")), 1);
    for (const char* cell : {"@@ab", "@@os", "@@kind", "@@z"})
        EXPECT_TRUE(run.Console().Has(std::string("Zedir: Warning! CSV cell \"") + cell +
                                      "\" ignored (keys may not begin with \"@@\")\n"))
            << cell;
}

// Oversized files are refused whole with a trace; the library starts without them.
TEST(ZedirGamepadData, OversizedFilesAreRefused)
{
    GameRun run;
    const std::string line = std::string(kGuid) + ",Pad,platform:Linux\n";
    Write(run.Path("sdl2.txt"), line + std::string(zedir::kMaxDatabaseBytes, '#'));
    Write(run.Path("controllertypes.csv"), "PS4Controller,de28ff11\n" + std::string(zedir::kMaxTableBytes, 'x'));
    Write(run.Path("controllerblacklist.csv"), "linux,guid,aaa\n" + std::string(zedir::kMaxTableBytes, 'x'));
    ASSERT_TRUE(run.Start());
    EXPECT_TRUE(run.Console().Has("Zedir: \"sdl2.txt\" is larger than 4194304 bytes, ignored\n"));
    EXPECT_TRUE(run.Console().Has("Zedir: \"controllertypes.csv\" is larger than 1048576 bytes, ignored\n"));
    EXPECT_TRUE(run.Console().Has("Zedir: \"controllerblacklist.csv\" is larger than 1048576 bytes, ignored\n"));
    EXPECT_EQ(Count(Get(Member("__sdl2_database"), "by_guid")), 0);
    EXPECT_EQ(Count(Member("__raw_type_dictionary")), 0);
    EXPECT_EQ(Count(Member("__blacklist_dictionary")), 0);
    EXPECT_EQ(hvl::Num(Member("__source_mode")), zedir::kModeHotswap); // initialisation went on
}

// Steam and platform detection: the extension, the Steam Deck's variable and
// adapter, the Switch labels; a Steam call that raises leaves the members as
// far as they were written.
TEST(ZedirGamepadData, SteamAndPlatformDetection)
{
    struct Row {
        const char* name;
        bool extension;
        std::string deck, labels, missing;
        double appId;
        // __using_steamworks, __on_steam_deck, __steam_switch_labels, __pointer_type, Steam types written
        bool steam, onDeck, switchLabels;
        const char* pointer;
        int32_t types;
        const char* trace; // a trace expected ("" none)
    } rows[] = {
        {"desktop", false, "", "", "", 1234, false, false, false, "mouse", 0, ""},
        {"deck variable", false, "1", "", "", 1234, false, true, true, "touch", 0, ""},
        {"deck variable 0", false, "0", "", "", 1234, false, false, false, "mouse", 0, ""},
        {"deck labels off", false, "1", "0", "", 1234, false, true, false, "touch", 0, ""},
        {"labels on", false, "", "1", "", 1234, false, false, true, "mouse", 0, ""},
        {"extension", true, "", "", "", 1234, true, false, false, "mouse", 12, ""},
        {"extension, app 480", true, "", "", "", 480, true, false, false, "mouse", 12,
         "Zedir: LOUD Error!\nSteamworks extension incorrectly configured (Application ID 480)."},
        {"init raises", true, "", "", "steam_input_init", 1234, false, false, false, "mouse", 0,
         "Zedir: Steamworks extension unavailable\n"},
        {"deck call raises", true, "", "", "steam_utils_is_steam_running_on_steam_deck", 1234, true, false, false,
         "mouse", 12, "Zedir: Steamworks extension unavailable\n"},
        {"deck call raises, app 480", true, "", "", "steam_utils_is_steam_running_on_steam_deck", 480, true, false,
         false, "mouse", 12, "Zedir: LOUD Error!\nSteamworks extension incorrectly configured (Application ID 480)."},
        {"app id raises", true, "", "", "steam_get_app_id", 1234, true, false, false, "mouse", 12,
         "Zedir: Steamworks extension unavailable\n"},
        {"a constant raises", true, "", "", "steam_input_type_ps5_controller", 1234, true, false, false, "mouse",
         4, "Zedir: Steamworks extension unavailable\n"},
        {"overlay call raises", true, "", "", "steam_is_overlay_activated", 1234, true, false, false, "mouse", 12,
         "Zedir: Steamworks extension unavailable\n"},
    };
    for (const Row& row : rows) {
        Environment env({{"SteamDeck", row.deck}, {"SDL_GAMECONTROLLER_USE_BUTTON_LABELS", row.labels}});
        GameRun run;
        zedirtest::g_withSteamworks = row.extension;
        zedirtest::g_steam.missing = row.missing;
        zedirtest::g_steam.appId = row.appId;
        ASSERT_TRUE(run.Start()) << row.name;
        EXPECT_EQ(run.Frames(2), 2) << row.name; // the tick's Steam calls never end the game
        EXPECT_EQ(hvl::Truthy(Member("__using_steamworks")), row.steam) << row.name;
        EXPECT_EQ(hvl::Truthy(Member("__on_steam_deck")), row.onDeck) << row.name;
        EXPECT_EQ(hvl::Truthy(Member("__steam_switch_labels")), row.switchLabels) << row.name;
        EXPECT_EQ(Text(Member("__pointer_type")), row.pointer) << row.name;
        EXPECT_EQ(Text(Member("__keyboard_type")), "keyboard") << row.name;
        EXPECT_EQ(hvl::Truthy(Member("__gamepad_motion_support")), row.steam) << row.name;
        EXPECT_EQ(Count(Member("__steam_type_to_raw")), row.types) << row.name;
        if (*row.trace) {
            EXPECT_TRUE(run.Console().Has(row.trace)) << row.name << "\n" << run.Console().Text();
        }
        EXPECT_EQ(run.Console().Has("Steamworks extension unavailable"), row.missing != "") << row.name;
        if (row.types == 12) {
            EXPECT_EQ(Text(Get(Member("__steam_type_to_raw"), "9")), "SwitchProController");
            EXPECT_EQ(Text(Get(Member("__steam_type_to_name"), "unknown")), "Controller");
            for (int32_t mode = 0; mode < 4; ++mode)
                EXPECT_EQ(hvl::Num(Get(Member("__steam_trigger_mode"), std::to_string(mode))), 100 + mode);
        }
    }
}

// Whether the Steam controllers changed: the list's length, its order, then a
// gamepad whose handle's index is not the one it kept.
TEST(ZedirGamepadData, SteamHandlesChanged)
{
    GameRun run;
    zedirtest::g_withSteamworks = true;
    zedirtest::g_steam.handleOfIndex = {{0, 11}, {1, 22}};
    ASSERT_TRUE(run.Start());
    const hvl::Value gamepads = Member("__gamepads");
    const int32_t slots = hvl::Length(gamepads);
    struct Row {
        const char* what;
        std::vector<double> known;
        double padIndex; // the stand-in gamepad's kept index for handle 22 (-1: no stand-in)
        bool changed;
    } rows[] = {
        {"the same list", {11, 22}, -1, false},
        {"a shorter list", {11}, -1, true},
        {"the same length, another order", {22, 11}, -1, true},
        {"a gamepad that kept its index", {11, 22}, 1, false},
        {"a gamepad whose index moved", {11, 22}, 0, true},
    };
    for (const Row& row : rows) {
        hvl::Value known = hvl::NewArray();
        for (const double h : row.known) hvl::SetIndex(known, hvl::Length(known), h);
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__steam_handles"), known);
        // The slots as a new array, a stand-in gamepad in slot 3 when the row has one.
        hvl::Value pads = hvl::NewArray();
        for (int32_t i = 0; i < slots; ++i) hvl::SetIndex(pads, i, hvl::Undefined());
        if (row.padIndex >= 0)
            hvl::SetIndex(pads, 3, hvl::NewStruct(HVL_VAR("__steam_handle"), 22, HVL_VAR("__steam_handle_index"),
                                                  row.padIndex));
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__gamepads"), pads);
        EXPECT_EQ(hvl::Truthy(zedirtest::Call(hvl_Script___input_steam_handles_changed)), row.changed) << row.what;
    }
    hvl::SetOn(zedirtest::Global(), HVL_VAR("__gamepads"), gamepads);
}

// Only the six Nintendo names follow INPUT_SWITCH_SWAP_AB; the names are exact.
TEST(ZedirGamepadData, OnlyNintendoTypesFollowTheSwapSetting)
{
    GameRun run;
    ASSERT_TRUE(run.Start());
    const struct {
        const char* type;
        bool nintendo;
    } rows[] = {{"switch", true},    {"switch joycon left", true}, {"switch joycon right", true},
                {"super famicom", true}, {"8bitdo", true},          {"snes", true},
                {"Switch", false},   {"xbox one", false},          {"ps5", false}, {"", false}};
    for (const auto& row : rows) {
        const hvl::Value answer = zedirtest::Call(hvl_Script___input_gamepad_type_swap_ab, hvl::String(row.type));
        EXPECT_EQ(hvl::Truthy(answer), row.nintendo && zedir::INPUT_SWITCH_SWAP_AB) << row.type;
    }
}

// With Switch labels on, Steam's Switch controllers read as Xbox 360 controllers.
TEST(ZedirGamepadData, SteamSwitchLabels)
{
    Environment env(std::map<std::string, std::string>{{"SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "1"}});
    GameRun run;
    zedirtest::g_withSteamworks = true;
    ASSERT_TRUE(run.Start());
    for (const char* type : {"9", "10", "11"})
        EXPECT_EQ(Text(Get(Member("__steam_type_to_raw"), type)), "XBox360Controller") << type;
    EXPECT_EQ(Text(Get(Member("__steam_type_to_name"), "10")), "Joy-Con");
}

} // namespace zedir_gamepad_data

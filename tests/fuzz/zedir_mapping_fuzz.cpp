// The input library's readers of outside text: controller database text, a
// CSV table (as the type table, the blacklist and through the splitter), GUID
// text, and the mapping construction of a raw pad with fuzzed counts and
// GUID whose database line holds fuzzed elements; the pad is then read. The
// library runs in its test game, started once through the harness. Nothing
// may raise: outside text is refused or skipped with a trace. Then settings
// text goes through the system import: refused with the library error and
// the configuration unchanged, or imported, exported and imported again to
// the same text.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gc.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "platform/console.h"
#include "runner/compiled_code.h"
#include "runner/harness.h"
#include "zedir/library.h"
#include "zedir_game.h"

namespace
{

constexpr int kRawSlot = 3, kDevice = 4 + kRawSlot;
constexpr char kSeparator = '\x01';

CInstance* Global() { return reinterpret_cast<CInstance*>(GC_GlobalObject()); }

// The test game, started once per process in a folder of its own; the
// library's own gamepad tick is turned off, the target makes its device itself.
std::string StartGame()
{
    static runner_test::TempFolder folder;
    static const bool started = [] {
        g_ConsoleSettings.stdoutOff = true;
        Fuzz_LimitMemory();
        Loader_RequireResolvedSlots(false);
        zedirtest::RegisterAreas();
        const std::string file = folder / "zedir.win";
        if (!zedirtest::BuildGame().Save(file) || !Harness_Start(file.c_str()) || Harness_RunFrames(1) != 1) {
            std::fprintf(stderr, "zedir_mapping: the game did not start\n");
            std::abort();
        }
        std::atexit([] { Harness_Stop(); });
        hvl::SetOn(zedirtest::Global(), HVL_VAR("__gamepad_allowed"), false);
        return true;
    }();
    (void)started;
    return folder.Path();
}

// The pieces of the input after its fixed head, split at the separator.
std::vector<std::string> Pieces(const std::string& rest)
{
    std::vector<std::string> out(1);
    for (const char c : rest) {
        if (c == kSeparator && out.size() < 5)
            out.emplace_back();
        else
            out.back() += c;
    }
    out.resize(5);
    return out;
}

std::string Text(const hvl::Value& v)
{
    return hvl::KindOf(v) == RV_STRING ? RValue_GetText(v.Ptr()) : "";
}

// Settings text into the system import: a refusal changes nothing; an
// import exports to text that imports again to the same configuration.
void ImportSettings(const std::string& text)
{
    CInstance* g = Global();
    const auto snapshot = [&] { return Text(hvl::Call(hvl_Script_input_system_export, g, g, true, true)); };
    const std::string before = snapshot();
    try {
        hvl::Call(hvl_Script_input_system_import, g, g, hvl::String(text.c_str()));
    } catch (const VVHVLException&) {
        if (snapshot() != before) {
            std::fprintf(stderr, "zedir_mapping: a refused import changed the configuration\n");
            std::abort();
        }
        return;
    }
    const std::string first = snapshot();
    const hvl::Value compact = hvl::Call(hvl_Script_input_system_export, g, g);
    hvl::Call(hvl_Script_input_system_import, g, g, compact);
    hvl::Call(hvl_Script_input_system_import, g, g, hvl::String(first.c_str()));
    if (snapshot() != first) {
        std::fprintf(stderr, "zedir_mapping: settings did not come back the same\n");
        std::abort();
    }
    hvl::Call(hvl_Script_input_system_import, g, g, hvl::String(before.c_str()));
}

void Run(const std::string& folder, FuzzInput& in)
{
    CInstance* g = Global();
    RawPadState pad{};
    pad.connected = true;
    pad.buttonCount = static_cast<int>(in.Below(33));
    pad.axisCount = static_cast<int>(in.Below(17));
    pad.hatCount = static_cast<int>(in.Below(5));
    for (uint8_t& b : pad.guid) b = in.Byte();
    for (int i = 0; i < pad.axisCount; ++i) pad.axes[i] = static_cast<float>(in.Below(201)) / 100.0f - 1.0f;
    for (int i = 0; i < pad.buttonCount; ++i) pad.buttons[i] = static_cast<float>(in.Below(2));
    for (int i = 0; i < pad.hatCount; ++i) pad.hats[i] = static_cast<int32_t>(in.Below(16));
    const std::vector<std::string> piece = Pieces(in.Rest());
    const std::string& database = piece[0];
    const std::string& table = piece[1];
    const std::string& guidText = piece[2];
    const std::string& description = piece[3];
    ImportSettings(piece[4]);
    Harness_Backend().SetRawPad(kRawSlot, pad, description);
    Harness_RunFrames(1); // the runtime polls the pad
    std::ofstream(folder + "/controllertypes.csv", std::ios::binary) << table;
    std::ofstream(folder + "/controllerblacklist.csv", std::ios::binary) << table;

    const hvl::Value state = zedirtest::Global();
    hvl::SetOn(state, HVL_VAR("__sdl2_database"),
               hvl::NewStruct(HVL_VAR("by_guid"), hvl::NewStruct(), HVL_VAR("by_vendor_product"), hvl::NewStruct(),
                              HVL_VAR("by_description"), hvl::NewStruct()));
    hvl::SetOn(state, HVL_VAR("__raw_type_dictionary"), hvl::NewStruct());
    hvl::SetOn(state, HVL_VAR("__blacklist_dictionary"), hvl::NewStruct());
    // The database text as it comes, then its first line filed under the pad's own GUID.
    hvl::Call(hvl_Script___input_load_sdl2_from_string_internal, g, g, hvl::String(database.c_str()));
    const hvl::Value guid = hvl::CallBuiltin(g, g, HVL_FUNC("gamepad_get_guid"), kDevice);
    const std::string line = std::string(RValue_GetText(&guid)) + ",Fuzz," + database.substr(0, database.find('\n'));
    hvl::Call(hvl_Script___input_load_sdl2_from_string_internal, g, g, hvl::String(line.c_str()));
    hvl::Call(hvl_Script___input_load_type_csv, g, g, HVL_STR("controllertypes.csv"));
    hvl::Call(hvl_Script___input_load_blacklist_csv, g, g, HVL_STR("controllerblacklist.csv"));
    hvl::Call(hvl_Script___input_csv_to_array, g, g, hvl::String(table.c_str()));
    for (const bool legacy : {false, true})
        hvl::Call(hvl_Script___input_gamepad_guid_parse, g, g, hvl::String(guidText.c_str()), legacy, false);
    // The device: identified and mapped at discovery, then read.
    const hvl::Value device = hvl::New(g, g, hvl::Value(HVL_SCRIPT_ID(__input_class_gamepad)), kDevice);
    hvl::SetOn(device, HVL_VAR("__scan_start_time"), -1);
    for (const bool connected : {true, true, false})
        hvl::CallMember(g, g, device, HVL_VAR("__tick"), connected);
    // Every entry read a value in -1 .. 1 (an index the device lacks reads nothing).
    const hvl::Value entries = hvl::GetOn(device, HVL_VAR("__mapping_array"));
    for (int32_t i = 0; i < hvl::Length(entries); ++i) {
        const double value = hvl::Num(hvl::GetOn(hvl::Index(entries, i), HVL_VAR("__value")));
        if (!(value >= -1 && value <= 1)) {
            std::fprintf(stderr, "zedir_mapping: an entry read %g\n", value);
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = StartGame();
    FuzzInput in(data, size);
    try {
        Run(folder, in);
    } catch (const VVHVLException& e) {
        std::fprintf(stderr, "zedir_mapping: a reader raised: %s\n", e.LongMessage());
        std::abort();
    }
    Fuzz_EndInput();
    return 0;
}

namespace
{
// A whole settings record of the test game, in the older key form with one profile.
std::string Settings()
{
    std::string profile;
    for (const char* verb : {"up", "down", "left", "right", "shoot", "charge", "blast", "action", "roll", "shield",
                             "aim_up", "aim_down", "aim_left", "aim_right", "pause", "menu", "select", "back"})
        profile += std::string(profile.empty() ? "" : ",") + "\"" + verb + "\":[{\"type\":\"key\",\"value\":87},{}]";
    return "{\"accessibility\":{\"momentary_state\":true,\"momentary_verbs\":[\"up\"],\"cooldown_state\":false,"
           "\"cooldown_verbs\":[]},\"mouse\":{\"capture\":false,\"sensitivity\":1.5},\"players\":[{\"profiles\":{"
           "\"mine\":{" + profile + "}},\"axis_thresholds\":{\"32785\":{\"mini\":0.1,\"maxi\":0.9}},\"gyro\":{"
           "\"axis_x\":0,\"axis_y\":1,\"sensitivity_x\":1,\"sensitivity_y\":-1},\"gamepad_type_override\":null,"
           "\"vibration_strength\":0.5,\"trigger_effect_strength\":1,\"cursor_inverted\":false}]}";
}
} // namespace

void FuzzTarget_Seeds(std::vector<std::vector<uint8_t>>& seeds)
{
    auto seed = [&](std::string head, const std::string& rest) {
        head += rest;
        seeds.emplace_back(head.begin(), head.end());
    };
    const std::string ids = std::string("\x03\0\0\0\xde\x28\0\0\xff\x11\0\0\x01\0\0\0", 16);
    seed(std::string("\x0a\x06\x01", 3) + ids,
         "a:b0,b:b1,-leftx:a0,+leftx:a1,lefttrigger:a2~,dpup:h0.1,dpdown:h0.4,righty:+a5,platform:Linux\n"
         "03000000de280000ff11000002000000,Other,x:b2,platform:Linux\r\n# comment\n\x01"
         "PS4Controller,de28ff11\r\nlinux,description contains,wheel\nlinux,guid,aaa,,bbb\n\x01"
         "03000000de280000ff11000001000000\x01" "Fuzz Pad\x01" + Settings());
    seed(std::string("\x04\x02\x00", 3) + ids, "a:b9,b:bx,leftx:a-1,dpup:h0.3,x:b1.5,y:b99999,:,\x01,,\n\x01"
                                               "000000000000504944564944\x01");
    // Keys the runtime keeps for itself ("@@"), in the database and the tables.
    seed(std::string("\x06\x04\x01", 3) + ids, "lefttrigger:a1e9,dpdown:h1.4,righttrigger:anan\n"
                                               "@@000000de280000ff11000002000000,P\n03000000@@280000ff11000001000000,Q\n\x01"
                                               "@@type,@@ab\nlinux,@@kind,x\n@@os,guid,y\nlinux,guid,@@z\n\x01"
                                               "@@\x01");
}

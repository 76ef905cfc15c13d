// The input library's test game and its run (see zedir_game.h).
#include "zedir_game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "core/gc.h"
#include "core/script_table.h"
#include "builtins/sandbox.h"
#include "core/builtin.h"
#include "core/error.h"
#include "datafile/code.h"
#include "datafile/extensions.h"
#include "datafile/header.h"
#include "datafile/objects.h"
#include "datafile/rooms.h"
#include "platform/input_event.h"
#include "runner/event.h"
#include "runner/startup.h"
#include "draw/draw.h"
#include "files/files.h"
#include "gfx/gfx.h"
#include "io/io.h"
#include "requests/requests.h"
#include "world/world.h"
#include "zedir/zedir.h"

HVL_DECLARE_SCRIPT(__input_global);

// zedir_probe Step: for each probed verb, record input_check, input_check_pressed and input_check_released.
HVL_EVENT(zedir_probe, Step, ev_step_normal)
{
    zedirtest::Frame frame;
    frame.clock = hvl::Num(hvl::GetOn(hvl::Call(hvl_Script___input_global, self, other), HVL_VAR("__frame")));
    for (const std::string& verb : zedirtest::g_probed) {
        const hvl::Value name = hvl::String(verb.c_str());
        // Each answer has a fixed place in the text: held, pressed, released. A verb that is both
        // held and newly pressed reads "HP-", and an idle one "---".
        std::string flags = "---";
        if (hvl::Truthy(hvl::Call(hvl_Script_input_check, self, other, name))) flags[0] = 'H';
        if (hvl::Truthy(hvl::Call(hvl_Script_input_check_pressed, self, other, name))) flags[1] = 'P';
        if (hvl::Truthy(hvl::Call(hvl_Script_input_check_released, self, other, name))) flags[2] = 'R';
        frame.verbs[verb] = flags;
    }
    // The record is stored before the action runs, so whatever the action changes can show in a
    // later record only.
    zedirtest::g_frames.push_back(frame);
    // The action runs once. The global is cleared before the call, not after it, so an action may
    // set a follow-up for a later Step without losing it; the explicit null is needed because a
    // moved-from function is not sure to be empty.
    if (auto action = std::move(zedirtest::g_probeAction)) {
        zedirtest::g_probeAction = nullptr;
        action(self);
    }
    return result;
}

namespace zedirtest
{

// The image depends on g_withSteamworks at the moment of the call, so a test must set that flag
// before it starts the run.
DataFile::Image BuildGame(bool controllerPlaced)
{
    using namespace DataFile;
    // Events refer to code by index, so the names are looked up in the binary's compiled table
    // instead of being numbered by hand.
    auto code = [](const char* name) { return hvl::CodeIndexOf(name); };
    Writer w;
    Gen8Desc header;
    header.roomOrder = {0};
    header.windowWidth = 320;
    header.windowHeight = 240;
    AddGen8(w, header);
    // Every script of the binary, and every global-initialisation unit.
    AddCompiledCode(
        w, hvl::Descriptor()->functionCount, [](int32_t i) { return hvl::Descriptor()->functions[i].name; },
        hvl::IsConstructor);
    ObjectDesc controller;
    controller.name = "input_controller_object";
    controller.persistent = true;
    // Begin Step comes before the normal Step of the same frame, so the probe asks about the verbs
    // after the controller's step code has run.
    controller.events = {{EVENT_CREATE, 0, code("hvl_Object_input_controller_object_Create_0")},
                         {EVENT_STEP, EVENT_STEP_BEGIN, code("hvl_Object_input_controller_object_Step_1")},
                         {EVENT_OTHER, 3, code("hvl_Object_input_controller_object_Other_3")}};
    ObjectDesc probe;
    probe.name = "zedir_probe";
    probe.events = {{EVENT_STEP, EVENT_STEP_NORMAL, code("hvl_Object_zedir_probe_Step_0")}};
    // Objects are numbered by their place in this list, and the room's instances refer to them as
    // OBJ_CONTROLLER and OBJ_PROBE. Reordering the list means changing those constants too.
    AddObjt(w, {controller, probe});
    RoomDesc room;
    room.name = "rm_zedir";
    room.width = 320;
    room.height = 240;
    RoomInstanceDesc p{};
    p.object = OBJ_PROBE;
    p.id = kProbe;
    room.instances = {p};
    // Without this the room holds the probe alone: the controller object is still defined, but the
    // room creates no instance of it. The instance takes the id after the probe's, so the two
    // never clash.
    if (controllerPlaced) {
        RoomInstanceDesc c{};
        c.object = OBJ_CONTROLLER;
        c.id = kProbe + 1;
        room.instances.push_back(c);
    }
    AddRoom(w, {room});
    // Always a package table, so that a game without the extension forgets an earlier game's.
    std::vector<std::optional<ExtPackageDesc>> packages;
    if (g_withSteamworks) {
        ExtPackageDesc steamworks;
        steamworks.name = "Steamworks";
        steamworks.version = "1.0.0";
        packages.push_back(steamworks);
    }
    AddExtn(w, packages);
    return w.Build();
}

// Stands in as self and other for calls that a test makes outside any event.
CInstance* GlobalSelf()
{
    return reinterpret_cast<CInstance*>(GC_GlobalObject());
}

// Nothing is cached, so each call asks the library's script again and a later run does not see an
// earlier run's struct through this function.
hvl::Value Global()
{
    return hvl::Call(hvl_Script___input_global, GlobalSelf(), GlobalSelf());
}

hvl::Value Member(const char* name)
{
    RValue* cell = Global().obj->FindMemberByName(name);
    // A name the state does not have gives a default value and raises nothing, so a misspelt
    // member shows up only through the test's own expectation.
    return cell ? hvl::Value(*cell) : hvl::Value();
}

// The globals outlive a run, so each new run clears what the previous one recorded or configured.
// The data directory is set here, ahead of Start, so that anything resolved through XDG_DATA_HOME
// falls inside the run's own directory.
GameRun::GameRun()
{
    g_frames.clear();
    g_probeAction = nullptr;
    g_withSteamworks = false;
    g_steam = SteamStub{};
    g_curves.clear();
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
}

GameRun::~GameRun()
{
    // The game stops first, while the variable still points at the run's directory and that
    // directory still exists.
    Stop();
    unsetenv("XDG_DATA_HOME");
}

bool GameRun::Start(bool controllerPlaced)
{
    if (!BuildGame(controllerPlaced).Save(dir / "zedir.win")) return false;
    // Set before the harness starts, so that Stop also cleans up after a start that fails. If
    // saving the image fails, the flag stays false and there is nothing to stop.
    started = true;
    // The game's included files sit beside its data file.
    Sandbox_ResetPaths();
    Sandbox_InitWorkingDirectory((dir / "zedir.win").c_str());
    return Harness_Start((dir / "zedir.win").c_str());
}

// Takes the same steps as Start, with BuildGame's default placement, and differs in the harness
// entry it ends with.
bool GameRun::StartOnDisplay()
{
    if (!BuildGame().Save(dir / "zedir.win")) return false;
    started = true;
    Sandbox_ResetPaths();
    Sandbox_InitWorkingDirectory((dir / "zedir.win").c_str());
    return Harness_StartOnDisplay((dir / "zedir.win").c_str());
}

void GameRun::Stop()
{
    // Makes a second call harmless: a test may stop the run itself and the destructor will call
    // this again.
    if (!started) return;
    Harness_Stop();
    Sandbox_ResetPaths();
    started = false;
}

hvl::Value Builtin(const char* name, std::initializer_list<double> args)
{
    auto* global = reinterpret_cast<CInstance*>(GC_GlobalObject());
    // Holds the arguments for the length of the call. The pointers below aim into this vector, so
    // it must be filled completely first and must not grow afterwards.
    std::vector<hvl::Value> values(args.begin(), args.end());
    std::vector<RValue*> argv;
    for (hvl::Value& v : values)
        argv.push_back(&v);
    return hvl::CallBuiltinNamedV(global, global, name, static_cast<int>(argv.size()), argv.data());
}

// Gives the long message of a script error, or empty text when the call raises nothing. Any other
// type of exception passes through to the test.
std::string Raised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const VVHVLException& e) {
        return e.LongMessage();
    }
    return "";
}

int32_t Controllers()
{
    return hvl::Int(Builtin("instance_number", {OBJ_CONTROLLER}));
}

std::string RaisedMessage(const std::function<void()>& call)
{
    try {
        call();
    } catch (const VVHVLException& e) {
        std::string text = e.Message();
        // Drops one trailing newline and space, so "bad\n " becomes "bad" and can be compared
        // exactly. The size check comes first because size() - 2 would wrap around on a shorter
        // text.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n ") == 0) text.resize(text.size() - 2);
        return text;
    }
    return "";
}

BuiltinStandIns::~BuiltinStandIns()
{
    // Undone in reverse, so a name replaced twice ends on its first routine: with A replaced by B
    // and then by C, the list holds A, B, and B is put back before A.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) Code_Function_Replace(it->first, it->second);
}
void BuiltinStandIns::Replace(const char* name, BuiltinRoutine routine)
{
    // Looks up the routine now in force, so that the destructor can put it back. If the name is
    // not in the table, nothing is kept for it.
    for (int i = 0; i < Code_Function_Count(); ++i) {
        const char* n = nullptr;
        BuiltinRoutine r = nullptr;
        int argc = 0;
        Code_Function_GetEntry(i, &n, &r, &argc);
        if (n && std::strcmp(n, name) == 0) {
            kept.emplace_back(name, r);
            break;
        }
    }
    Code_Function_Replace(name, routine);
}

size_t Count(const std::string& text, const std::string& piece)
{
    size_t n = 0;
    // Moves on by one character, not by the length of the piece, so overlapping matches count:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

void GameRun::Key(uint32_t vk, bool down)
{
    Backend().Inject(InputEvent_Key(down, vk, false));
}

// Connects a pad, presses A on it and lets go, which takes 23 frames in all. On return the pad is
// still connected, with no button held.
void GameRun::TakePad(int slot, const std::string& name)
{
    GamepadState pad;
    pad.connected = true;
    Backend().SetGamepad(slot, pad, name);
    // The pad is first left idle past the library's opening ten ticks, in which it ignores
    // gamepads, so that the press below arrives as a change from a settled state.
    Frames(20);
    pad.buttons = kPadA;
    Backend().SetGamepad(slot, pad, name);
    Frames(2);
    pad.buttons = 0;
    Backend().SetGamepad(slot, pad, name);
    Frames(1);
}

// Gives the library a full press and release of one key. On success four frames have run and X is
// up again, so a test's later frame counts start from there.
bool StartOnKeyboard(GameRun& run)
{
    if (!run.Start()) return false;
    run.Frames(2);
    run.Key('X', true);
    run.Frames(1);
    run.Key('X', false);
    run.Frames(1);
    return true;
}

std::string Answer(const RValue& value)
{
    // Booleans are tested before numbers so that true and 1 give different texts, "true" and "1".
    // Numbers keep six significant digits: 0.1234567 reads "0.123457".
    if (hvl::KindOf(value) == RV_BOOL) return hvl::Truthy(value) ? "true" : "false";
    if (hvl::IsUndefined(value)) return "undefined";
    char text[32];
    std::snprintf(text, sizeof text, "%g", hvl::Num(value));
    return text;
}

void GameRun::Button(int button, bool down)
{
    // The event also carries a pointer position, fixed at 10, 10 whatever an earlier motion event
    // gave.
    Backend().Inject(InputEvent_Button(down, button, 10, 10));
}

} // namespace zedirtest

namespace zedirtest
{
namespace
{

// The extension's constants, each answered by a call of no argument.
struct SteamConstant {
    const char* name;
    int value;
};
// A new row is registered without further changes, since the array's size drives the registration.
// Values differ within a group but repeat between groups: 1 is a controller type, a light flag and
// a text mode. The two trigger masks are separate bits, so both together make 12.
constexpr SteamConstant kSteamConstants[] = {
    {"steam_input_type_xbox_360_controller", 1},
    {"steam_input_type_xbox_one_controller", 2},
    {"steam_input_type_ps3_controller", 3},
    {"steam_input_type_ps4_controller", 4},
    {"steam_input_type_ps5_controller", 5},
    {"steam_input_type_steam_controller", 6},
    {"steam_input_type_steam_deck_controller", 7},
    {"steam_input_type_mobile_touch", 8},
    {"steam_input_type_switch_pro_controller", 9},
    {"steam_input_type_switch_joycon_single", 10},
    {"steam_input_type_switch_joycon_pair", 11},
    {"steam_input_sce_pad_trigger_effect_mode_off", 100},
    {"steam_input_sce_pad_trigger_effect_mode_feedback", 101},
    {"steam_input_sce_pad_trigger_effect_mode_weapon", 102},
    {"steam_input_sce_pad_trigger_effect_mode_vibration", 103},
    {"steam_input_led_flag_set_color", 1},
    {"steam_input_led_flag_restore_user_default", 2},
    {"steam_input_sce_pad_trigger_effect_trigger_mask_l2", 4},
    {"steam_input_sce_pad_trigger_effect_trigger_mask_r2", 8},
    {"steam_floating_gamepad_text_input_mode_single_line", 0},
    {"steam_floating_gamepad_text_input_mode_multiple_lines", 1},
    {"steam_floating_gamepad_text_input_mode_email", 2},
    {"steam_floating_gamepad_text_input_mode_numeric", 3},
};

void RaiseWhenMissing(const char* name)
{
    if (g_steam.missing == name) Runtime_ReportErrorText("function does not exist");
}

// A routine receives its arguments but not the name it was called by, so every constant gets its
// own instance with its row number built in.
template <size_t I>
void SteamConstantRoutine(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing(kSteamConstants[I].name);
    RValue_AssignReal(&result, kSteamConstants[I].value);
}
template <size_t... I>
void RegisterSteamConstants(std::index_sequence<I...>)
{
    (Code_Function_Add(kSteamConstants[I].name, SteamConstantRoutine<I>, 0), ...);
}

void SteamInit(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_input_init");
    RValue_AssignBool(&result, true);
}
void SteamDeck(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_utils_is_steam_running_on_steam_deck");
    RValue_AssignBool(&result, g_steam.onDeck);
}
void SteamOverlay(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_is_overlay_activated");
    RValue_AssignBool(&result, g_steam.overlay);
}
void SteamRunFrame(RValue&, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_input_run_frame");
}
void SteamControllers(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_input_get_connected_controllers");
    hvl::Value handles = hvl::NewArray();
    // An index mapped to zero or less is left out of the list, though a lookup by index still
    // returns its value. With 0 mapped to 5 and 1 mapped to 0, the list is [5].
    for (const auto& [index, handle] : g_steam.handleOfIndex)
        if (handle > 0) hvl::SetIndex(handles, hvl::Length(handles), handle);
    RValue_Assign(&result, &handles);
}
void SteamHandleOfIndex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RaiseWhenMissing("steam_input_get_controller_for_gamepad_index");
    // An index with no entry answers 0, and a call with no argument looks up -1.
    const auto found = g_steam.handleOfIndex.find(argc > 0 ? hvl::Int(args[0]) : -1);
    RValue_AssignReal(&result, found == g_steam.handleOfIndex.end() ? 0 : found->second);
}
void SteamIndexOfHandle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RaiseWhenMissing("steam_input_get_gamepad_index_for_controller");
    double index = -1;
    // Searches the same map backwards. There is no early exit, so if two indices share a handle
    // the last one visited wins; with no match the answer stays -1.
    for (const auto& [i, handle] : g_steam.handleOfIndex)
        if (argc > 0 && handle == hvl::Num(args[0])) index = i;
    RValue_AssignReal(&result, index);
}
void SteamTypeOfHandle(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RaiseWhenMissing("steam_input_get_input_type_for_handle");
    const auto found = g_steam.typeOfHandle.find(argc > 0 ? hvl::Num(args[0]) : -1);
    RValue_AssignReal(&result, found == g_steam.typeOfHandle.end() ? -1 : found->second);
}
void SteamLedColour(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RaiseWhenMissing("steam_input_set_led_color");
    // A call with fewer than three arguments is not recorded, yet is still answered with true.
    if (argc >= 3) g_steam.ledColours.push_back({hvl::Num(args[0]), hvl::Num(args[1]), hvl::Num(args[2])});
    RValue_AssignBool(&result, true);
}
void SteamMotion(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_input_get_motion_data");
    // With motion off the answer is the number 0 instead of a struct, so a caller has to tell the
    // two apart before reading fields.
    if (!g_steam.motion) {
        RValue_AssignReal(&result, 0);
        return;
    }
    const std::array<double, 6>& f = g_steam.motionFields;
    hvl::Value data = hvl::NewStruct(HVL_VAR("pos_accel_x"), f[0], HVL_VAR("pos_accel_y"), f[1], HVL_VAR("pos_accel_z"),
                                     f[2], HVL_VAR("rot_vel_x"), f[3], HVL_VAR("rot_vel_y"), f[4], HVL_VAR("rot_vel_z"),
                                     f[5]);
    RValue_Assign(&result, &data);
}
void SteamTriggerEffect(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RaiseWhenMissing("steam_input_set_dualsense_trigger_effect");
    // The effect is kept as text, so later changes to the struct cannot alter the record. It is
    // recorded even when triggerAnswer makes the call report false.
    if (argc >= 2) g_steam.triggerSends.emplace_back(hvl::Num(args[0]), Describe(args[1]));
    RValue_AssignBool(&result, g_steam.triggerAnswer);
}
void SteamShowTextInput(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RaiseWhenMissing("steam_show_floating_gamepad_text_input");
    // Arguments 0, 10 and 20 give the line "show 0 10 20". Dismissals go into the same list, so a
    // test can check the order of the two.
    std::string line = "show";
    for (int i = 0; i < argc; ++i) line += " " + Describe(args[i]);
    g_steam.textInputCalls.push_back(line);
    RValue_AssignBool(&result, true);
}
void SteamDismissTextInput(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_dismiss_floating_gamepad_text_input");
    g_steam.textInputCalls.push_back("dismiss");
    RValue_AssignBool(&result, true);
}
// The stand-in curves: a curve is {channels: [...]}, a channel {a, b}.
void CurveExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Only a value of number kind can name a curve, so a boolean or undefined answers false before
    // the map is consulted.
    RValue_AssignBool(&result, argc > 0 && hvl::KindOf(args[0]) == RV_NUMBER && g_curves.count(hvl::Int(args[0])));
}
void CurveGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    hvl::Value channels = hvl::NewArray();
    // An unknown id raises nothing and yields a curve whose channel list is empty.
    const auto found = argc > 0 ? g_curves.find(hvl::Int(args[0])) : g_curves.end();
    if (found != g_curves.end())
        for (const auto& [a, b] : found->second)
            hvl::CallBuiltinNamed(GlobalSelf(), GlobalSelf(), "array_push", channels,
                                  hvl::NewStruct(HVL_VAR("a"), a, HVL_VAR("b"), b));
    hvl::Value curve = hvl::NewStruct(HVL_VAR("channels"), channels);
    RValue_Assign(&result, &curve);
}
void CurveChannel(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Stays the answer when an argument is missing or the index is past the end: for a curve of
    // two channels, index 2 gives -1.
    hvl::Value channel = -1;
    if (argc >= 2) {
        const hvl::Value channels = hvl::GetOn(args[0], HVL_VAR("channels"));
        if (hvl::Int(args[1]) < hvl::Length(channels)) channel = hvl::Index(channels, hvl::Int(args[1]));
    }
    RValue_Assign(&result, &channel);
}
void CurveEvaluate(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A channel is the straight line a + b * x, which makes expected results easy to work out: a =
    // 1 and b = 2 at x = 0.5 give 2.
    RValue_AssignReal(&result, argc < 2 ? 0
                                        : hvl::Num(hvl::GetOn(args[0], HVL_VAR("a"))) +
                                              hvl::Num(hvl::GetOn(args[0], HVL_VAR("b"))) * hvl::Num(args[1]));
}
// The stand-ins of the curve builtins: in place of the animation area's when
// it is registered (its part of "Resource.." comes before this one), added
// otherwise.
void AddCurveBuiltins()
{
    const BuiltinEntry rows[] = {
        {"animcurve_exists", CurveExists, 1},
        {"animcurve_get", CurveGet, 1},
        {"animcurve_get_channel", CurveChannel, 2},
        {"animcurve_channel_evaluate", CurveEvaluate, 2},
    };
    for (const BuiltinEntry& row : rows) {
        int id = -1;
        if (Code_FunctionIdByName(row.name, &id)) Code_Function_Replace(row.name, row.routine);
        else Code_Function_Add(row.name, row.routine, row.argc);
    }
}
void SteamAppId(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    RaiseWhenMissing("steam_get_app_id");
    RValue_AssignReal(&result, g_steam.appId);
}

// These names are added whether or not the game lists the extension; g_withSteamworks affects only
// the package table that BuildGame writes.
void AddSteamBuiltins()
{
    Code_Function_Add("steam_input_init", SteamInit, 1);
    Code_Function_Add("steam_utils_is_steam_running_on_steam_deck", SteamDeck, 0);
    Code_Function_Add("steam_get_app_id", SteamAppId, 0);
    Code_Function_Add("steam_is_overlay_activated", SteamOverlay, 0);
    Code_Function_Add("steam_input_run_frame", SteamRunFrame, 0);
    Code_Function_Add("steam_input_get_connected_controllers", SteamControllers, 0);
    Code_Function_Add("steam_input_get_controller_for_gamepad_index", SteamHandleOfIndex, 1);
    Code_Function_Add("steam_input_get_gamepad_index_for_controller", SteamIndexOfHandle, 1);
    Code_Function_Add("steam_input_get_input_type_for_handle", SteamTypeOfHandle, 1);
    Code_Function_Add("steam_input_set_led_color", SteamLedColour, 3);
    Code_Function_Add("steam_input_get_motion_data", SteamMotion, 1);
    Code_Function_Add("steam_input_set_dualsense_trigger_effect", SteamTriggerEffect, 2);
    Code_Function_Add("steam_show_floating_gamepad_text_input", SteamShowTextInput, 5);
    Code_Function_Add("steam_dismiss_floating_gamepad_text_input", SteamDismissTextInput, 0);
    RegisterSteamConstants(std::make_index_sequence<std::size(kSteamConstants)>());
}

} // namespace

// Turns a value into text that tests can compare, going down into structs and arrays: a struct
// with b = 2 and a = [1 3] reads "{a:[1 3] b:2}". The value must not contain itself, or the
// recursion would not end.
std::string Describe(const RValue& value)
{
    CInstance* g = GlobalSelf();
    if (hvl::Truthy(hvl::CallBuiltinNamed(g, g, "is_struct", value))) {
        const hvl::Value names = hvl::CallBuiltinNamed(g, g, "variable_struct_get_names", value);
        std::vector<std::string> keys;
        for (int32_t i = 0; i < hvl::Length(names); ++i) {
            const hvl::Value name = hvl::Index(names, i);
            keys.push_back(RValue_GetText(&name));
        }
        // Sorting makes the text independent of the order in which the names are returned.
        std::sort(keys.begin(), keys.end());
        std::string out = "{";
        for (const std::string& key : keys)
            out += (out.size() > 1 ? " " : "") + key + ":" +
                   Describe(hvl::CallBuiltinNamed(g, g, "variable_struct_get", value, hvl::String(key.c_str())));
        return out + "}";
    }
    if (hvl::KindOf(value) == RV_ARRAY) {
        std::string out = "[";
        for (int32_t i = 0; i < hvl::Length(value); ++i) out += (i ? " " : "") + Describe(hvl::Index(value, i));
        return out + "]";
    }
    // Covers the plain number kind only; values of other kinds, booleans among them, take the
    // runtime's own text below.
    if (hvl::KindOf(value) == RV_NUMBER) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", hvl::Num(value));
        return text;
    }
    return RValue_GetText(&value);
}

void RegisterSteamStub()
{
    Runner_AddToBuiltinFamily("Vuvo..", &AddSteamBuiltins);
    Runner_AddToBuiltinFamily("Vuvo..", &AddCurveBuiltins);
}

// Called once by the test environment before the tests run, since each game started afterwards
// relies on these builtins.
void RegisterAreas()
{
    World_Install();
    Runner_Register();
    Files_Register();
    GFX_Register(&Draw_GraphicsRows());
    IO_Register();
    Requests_Register();
    Draw_Register();
    RegisterSteamStub();
}

} // namespace zedirtest

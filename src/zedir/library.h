// What the input library's script units share: the declarations of the
// library scripts one unit calls in another, the library's fixed numbers and
// the two forms every unit repeats (binding its names in the global scope,
// keeping the global state in a static of the function).
//
// Invariants:
// - The library's state is one struct, made once in __input_global's static and
//   filled once by __input_initialize (its re-entry guard makes later calls
//   return at once); a public function that reads it keeps it in its own
//   static `_global`, a class method in its class's static `__global`, so all
//   read the same struct.
// - Every unit's functions are bound in the global scope as methods on the
//   global object by the unit's start-up, before the game's scripts run.
#pragma once

#include "core/compiled.h"
#include "core/gc.h"
#include "zedir/config.h"
#include "zedir/zedir.h"

// ---- core and configuration ----
HVL_DECLARE_SCRIPT(__input_global);
HVL_DECLARE_SCRIPT(__input_initialize);
HVL_DECLARE_SCRIPT(__input_error);
HVL_DECLARE_SCRIPT(__input_trace);
HVL_DECLARE_SCRIPT(__input_trace_loud);
HVL_DECLARE_SCRIPT(__input_exception_handler);
HVL_DECLARE_SCRIPT(__input_validate_macros);
HVL_DECLARE_SCRIPT(__input_system_tick);
HVL_DECLARE_SCRIPT(__input_restart);
HVL_DECLARE_SCRIPT(__input_restart_get);
HVL_DECLARE_SCRIPT(__input_clear_all);
HVL_DECLARE_SCRIPT(__input_controller_watchdog);
HVL_DECLARE_SCRIPT(__input_get_time);
HVL_DECLARE_SCRIPT(__input_get_previous_time);
HVL_DECLARE_SCRIPT(__input_hotswap_tick);
HVL_DECLARE_SCRIPT(__input_hotswap_tick_input);
HVL_DECLARE_SCRIPT(__input_hotswap_axis_delta);
HVL_DECLARE_SCRIPT(__input_window_changed);
HVL_DECLARE_SCRIPT(__input_snap_to_json);
HVL_DECLARE_SCRIPT(__input_snap_to_json_parser);
// ---- bindings and verbs ----
HVL_DECLARE_SCRIPT(__input_class_binding);
HVL_DECLARE_SCRIPT(__input_class_verb_state);
HVL_DECLARE_SCRIPT(__input_binding_get_label);
HVL_DECLARE_SCRIPT(__input_config_verbs);
HVL_DECLARE_SCRIPT(__input_config_verb_groups);
HVL_DECLARE_SCRIPT(__input_finalize_default_profiles);
HVL_DECLARE_SCRIPT(__input_finalize_verb_groups);
HVL_DECLARE_SCRIPT(__input_keyboard_key);
HVL_DECLARE_SCRIPT(__input_mouse_button);
HVL_DECLARE_SCRIPT(__input_key_is_ignored);
HVL_DECLARE_SCRIPT(__input_axis_is_directional);
HVL_DECLARE_SCRIPT(__input_key_get_name);
HVL_DECLARE_SCRIPT(__input_key_name_set);
// ---- players and sources ----
HVL_DECLARE_SCRIPT(__input_class_player);
HVL_DECLARE_SCRIPT(__input_class_source);
HVL_DECLARE_SCRIPT(__input_source_scan_for_binding);
HVL_DECLARE_SCRIPT(__input_player_tick_sources);
HVL_DECLARE_SCRIPT(__input_source_relinquish);
HVL_DECLARE_SCRIPT(__input_virtual_player_set);
HVL_DECLARE_SCRIPT(__input_multiplayer_assignment_tick);
// ---- helpers and gamepad identification ----
HVL_DECLARE_SCRIPT(__input_csv_to_array);
HVL_DECLARE_SCRIPT(__input_string_contains);
HVL_DECLARE_SCRIPT(__input_wrap_underflow);
HVL_DECLARE_SCRIPT(__input_gamepad_guid_parse);
HVL_DECLARE_SCRIPT(__input_class_gamepad_mapping);
HVL_DECLARE_SCRIPT(__input_gamepad_set_mapping);
HVL_DECLARE_SCRIPT(__input_load_sdl2_from_string);
HVL_DECLARE_SCRIPT(__input_load_sdl2_from_string_internal);
HVL_DECLARE_SCRIPT(__input_load_sdl2_from_file);
HVL_DECLARE_SCRIPT(__input_define_gamepad_types);
HVL_DECLARE_SCRIPT(__input_load_type_csv);
HVL_DECLARE_SCRIPT(__input_load_blacklist_csv);
HVL_DECLARE_SCRIPT(__input_steam_type_set);
HVL_DECLARE_SCRIPT(__input_gamepad_type_swap_ab);
HVL_DECLARE_SCRIPT(__input_gamepad_find_in_sdl2_database);
HVL_DECLARE_SCRIPT(__input_gamepad_set_vid_pid);
HVL_DECLARE_SCRIPT(__input_gamepad_set_description);
HVL_DECLARE_SCRIPT(__input_gamepad_set_type);
HVL_DECLARE_SCRIPT(__input_gamepad_set_blacklist);
HVL_DECLARE_SCRIPT(__input_steam_handles_changed);
// ---- gamepad devices ----
HVL_DECLARE_SCRIPT(__input_class_gamepad);
HVL_DECLARE_SCRIPT(__input_gamepad_value_internal);
HVL_DECLARE_SCRIPT(__input_gamepad_reset_color);
HVL_DECLARE_SCRIPT(__input_class_gamepad_motion);
HVL_DECLARE_SCRIPT(__input_class_trigger_effect_off);
HVL_DECLARE_SCRIPT(__input_class_trigger_effect_feedback);
HVL_DECLARE_SCRIPT(__input_class_trigger_effect_weapon);
HVL_DECLARE_SCRIPT(__input_class_trigger_effect_vibration);
HVL_DECLARE_SCRIPT(__input_class_vibration_adsr);
HVL_DECLARE_SCRIPT(__input_class_vibration_constant);
HVL_DECLARE_SCRIPT(__input_class_vibration_pulse);
HVL_DECLARE_SCRIPT(__input_class_vibration_curve);
HVL_DECLARE_SCRIPT(__input_class_cursor);
HVL_DECLARE_SCRIPT(__input_class_virtual);
HVL_DECLARE_SCRIPT(__input_transform_coordinate);
HVL_DECLARE_SCRIPT(__input_steam_apply_trigger_effect);
HVL_DECLARE_SCRIPT(__input_player_apply_trigger_effects);
HVL_DECLARE_SCRIPT(__input_gamepad_stop_trigger_effects);

namespace zedir
{

// The library's name and version, as its messages carry them.
inline constexpr const char* kVersion = "7.0.1";
inline constexpr const char* kDate = "2024-08-03";
// Gamepad slots this platform uses; the first kStandardSlots are the runtime's
// standard-layout pads (with rumble), the rest raw joysticks.
inline constexpr int32_t kGamepadSlots = 12;
inline constexpr int32_t kStandardSlots = 4;
// The axis codes that read an XInput (or standard) pad's triggers, its
// buttons 10 and 11, as analogue values: 4096 + the button.
inline constexpr int32_t kTriggerAxisLeft = 4096 + 10, kTriggerAxisRight = 4096 + 11;
// The data file puts the library's controller object at object index 0.
inline constexpr int32_t input_controller_object = 0;
inline constexpr double kControllerDepth = 16001;
// Coordinate spaces (the pointer's arrays are indexed by them).
inline constexpr int32_t COORD_SPACE_ROOM = 0, COORD_SPACE_GUI = 1, COORD_SPACE_WINDOW = 2;
// Source kinds.
inline constexpr int32_t kSourceKeyboard = 0, kSourceMouse = 1, kSourceGamepad = 2, kSourceTouch = 3;
// Source modes.
inline constexpr int32_t kModeHotswap = 2, kModeMixed = 3, kModeMultidevice = 4, kModeJoin = 1;
// How deep verb arrays may nest in one check (an array that holds itself
// would otherwise recurse without end).
inline constexpr int32_t kMaxVerbArrayDepth = 16;
// Bounds on outside text (the game's CSV tables, the controller database and
// the environment's mappings): larger text is refused with a trace.
inline constexpr int32_t kMaxTableBytes = 1 << 20;
inline constexpr int32_t kMaxLineBytes = 4096;
inline constexpr int32_t kMaxLineFields = 64;
inline constexpr int32_t kMaxDatabaseBytes = 4 << 20, kMaxEnvironmentBytes = 64 << 10;
// The runtime's operating-system code of the platform the library runs on
// (Linux): database lines for other platforms are left out.
inline constexpr int32_t kPlatformCode = 6;
// The blacklist's rows for this platform.
inline constexpr const char* kBlacklistPlatform = "linux";
// Mapping kinds (InputMappingKind): what a gamepad mapping entry reads.
inline constexpr int32_t kMappingButton = 0, kMappingAxis = 1, kMappingHat = 2, kMappingHatPair = 3,
                         kMappingButtonPair = 4, kMappingAxisPair = 5;
// A player keeps at most this many vibration events; an older one goes for a new one.
inline constexpr int32_t kMaxVibrationEvents = 32;
// Pulse events repeat at most this many times.
inline constexpr int32_t kMaxVibrationRepeats = 1000;

} // namespace zedir

// The initialisation's steps by name, recorded only in the variant built with
// HV_ZEDIR_STEP_TRACE (the 4-player test variant), whose test pins their order.
#ifdef HV_ZEDIR_STEP_TRACE
#include <vector>
namespace zedir
{
inline std::vector<const char*>& StepTrace()
{
    static std::vector<const char*> steps;
    return steps;
}
} // namespace zedir
#define ZEDIR_STEP(name) ::zedir::StepTrace().push_back(name)
#else
#define ZEDIR_STEP(name) static_cast<void>(0)
#endif

// Binds a library script under its name in the global scope (a method value
// of the function, bound to the global object), as each unit's start-up does.
#define ZEDIR_BIND(name)                                                                                     \
    ::hvl::SetGlobal(HVL_GLOBAL(#name), ::hvl::Method(HVL_SCRIPT_SLOT(name), GC_GlobalObject()))

// A unit whose global part binds its scripts: `ZEDIR_UNIT(input_check);`,
// `ZEDIR_UNIT(__input_get_time, __input_get_previous_time);` (the unit's
// global-initialisation function, named after the first, run when the
// game's scripts start; the static_assert takes the line's semicolon).
#define ZEDIR_UNIT(unit, ...)                                                                                \
    HVL_GLOBAL_SCRIPT(unit)                                                                                  \
    {                                                                                                        \
        ZEDIR_BIND(unit);                                                                                    \
        __VA_OPT__(HVL_KIT_CAT(ZEDIR_BIND_, HVL_KIT_NARGS(__VA_ARGS__))(__VA_ARGS__))                        \
        return result;                                                                                       \
    }                                                                                                        \
    static_assert(true)
#define ZEDIR_BIND_1(a) ZEDIR_BIND(a);
#define ZEDIR_BIND_2(a, b) ZEDIR_BIND(a); ZEDIR_BIND(b);

// `static _global = __input_global();` as a public function keeps it: fetched
// on the first call into the function's static struct, read from there after.
#define ZEDIR_STATIC_GLOBAL(g)                                                                               \
    HVL_STATICS(zedir_statics_);                                                                             \
    HVL_STATIC_INIT(zedir_statics_)                                                                          \
    {                                                                                                        \
        ::hvl::Set(zedir_statics_, HVL_VAR("_global"), HVL_CALL_SCRIPT(__input_global));                     \
    }                                                                                                        \
    const ::hvl::Value g = ::hvl::Get(zedir_statics_, HVL_VAR("_global"))

// A class method's view of the library state: the class's static `__global`.
#define ZEDIR_CLASS_GLOBAL(g) const ::hvl::Value g = ::hvl::Get(self, HVL_VAR("__global"))

// __input_validate_macros over a table of constants (the build's own, or a
// substitute in tests): raises the library error of the first one that breaks its rule.
void Zedir_ValidateConstants(CInstance* self, CInstance* other, const zedir::Constant* table, int32_t count);

namespace zedir
{

// The all-verbs (all-players, all-combos) value -3, given as a number of any
// kind: a real, or a 32- or 64-bit integer.
inline bool IsAll(const RValue& v)
{
    const uint32_t kind = hvl::KindOf(v);
    return (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64) && hvl::Eq(v, hvl::all);
}

// The shared player index check: below 0 and at or above INPUT_MAX_PLAYERS
// raise the library error, which ends the call unless the runtime suppresses
// reports; then the answer is false and the caller stops as the error would.
inline bool CheckPlayerIndex(CInstance* self, CInstance* other, const RValue& player)
{
    if (hvl::Lt(player, 0)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid player index provided ("), player, HVL_STR(")"));
        return false;
    }
    if (hvl::Ge(player, INPUT_MAX_PLAYERS)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Player index too large ("), player,
                        HVL_STR(" must be less than "), INPUT_MAX_PLAYERS,
                        HVL_STR(")\nIncrease INPUT_MAX_PLAYERS to support more players"));
        return false;
    }
    return true;
}

// The player index check of a function with two player arguments, with its
// own texts ("Invalid source player index provided (", "Source player index too large (");
// false, as CheckPlayerIndex, after a reported error.
inline bool CheckPlayerIndexNamed(CInstance* self, CInstance* other, const RValue& player, const RValue& invalid,
                                  const RValue& tooLarge)
{
    if (hvl::Lt(player, 0)) {
        HVL_CALL_SCRIPT(__input_error, invalid, player, HVL_STR(")"));
        return false;
    }
    if (hvl::Ge(player, INPUT_MAX_PLAYERS)) {
        HVL_CALL_SCRIPT(__input_error, tooLarge, player, HVL_STR(" must be less than "), INPUT_MAX_PLAYERS,
                        HVL_STR(")\nIncrease INPUT_MAX_PLAYERS to support more players"));
        return false;
    }
    return true;
}

// A callback the library keeps: a method, a number naming a script, or undefined.
inline bool IsCallback(CInstance* self, CInstance* other, const RValue& callback)
{
    return hvl::Truthy(HVL_CALL(is_method, callback)) ||
           (hvl::Truthy(HVL_CALL(is_numeric, callback)) && hvl::Truthy(HVL_CALL(script_exists, callback))) ||
           hvl::IsUndefined(callback);
}
// Calls a kept callback with no arguments: a method directly, a script through
// script_execute; anything else defined raises the library error with the
// given text, the value's typeof and ")".
inline void CallCallback(CInstance* self, CInstance* other, const RValue& callback, const RValue& illegal)
{
    if (hvl::Truthy(HVL_CALL(is_method, callback)))
        HVL_CALL_VALUE(callback);
    else if (hvl::Truthy(HVL_CALL(is_numeric, callback)) && hvl::Truthy(HVL_CALL(script_exists, callback)))
        HVL_CALL(script_execute, callback);
    else if (!hvl::IsUndefined(callback))
        HVL_CALL_SCRIPT(__input_error, illegal, HVL_CALL(typeof, callback), HVL_STR(")"));
}

// The script's nullish test (`??`): undefined, or a pointer whose payload is null.
inline bool IsNullish(const RValue& v)
{
    return hvl::IsUndefined(v) || (hvl::KindOf(v) == RV_PTR && v.ptr == nullptr);
}

// The simple gamepad types a player's type override may name.
inline bool IsSupportedGamepadType(const RValue& type)
{
    static constexpr const char* kTypes[] = {"xbox one", "xbox 360", "ps5", "ps4", "psx", "switch",
                                             "switch joycon left", "switch joycon right", "gamecube"};
    bool supported = false;
    for (const char* name : kTypes) supported = supported || hvl::Eq(type, hvl::String(name));
    return supported;
}

// Outside numbers the clamps would pass unchanged (NaN) or that would never
// end (infinity): anything but a finite number raises the library error.
inline double RequireNumber(CInstance* self, CInstance* other, const RValue& value, const RValue& name)
{
    const uint32_t kind = hvl::KindOf(value);
    const double number = (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL)
                              ? hvl::Num(value)
                              : __builtin_nan("");
    if (!(number - number == 0))
        HVL_CALL_SCRIPT(__input_error, name, HVL_STR(" must be a number (got "), value, HVL_STR(")"));
    return number;
}

// RequireNumber's check alone: false after its error (reports suppressed).
inline bool IsNumberOrReport(CInstance* self, CInstance* other, const RValue& value, const RValue& name)
{
    const double number = RequireNumber(self, other, value, name);
    return number - number == 0;
}

// A value of a numeric kind (a real, NaN and the infinities included, a 32- or
// 64-bit integer, a bool), taken as the script's arithmetic takes it; any other
// kind raises the library error "<name> must be a number (got ...)".
inline double RequireNumberKind(CInstance* self, CInstance* other, const RValue& value, const RValue& name)
{
    const uint32_t kind = hvl::KindOf(value);
    if (kind != RV_NUMBER && kind != RV_INT32 && kind != RV_INT64 && kind != RV_BOOL)
        HVL_CALL_SCRIPT(__input_error, name, HVL_STR(" must be a number (got "), value, HVL_STR(")"));
    return hvl::Num(value);
}

// A vibration function's number: anything but a number, and NaN, which the
// clamps would pass on to the motors' sums, raise the library error;
// infinities are clamped as any other number. False when the error came
// back (reports suppressed): the caller then stops.
inline bool VibrationNumber(CInstance* self, CInstance* other, const RValue& value, const RValue& name, double& number)
{
    const uint32_t kind = hvl::KindOf(value);
    number = (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL) ? hvl::Num(value)
                                                                                             : __builtin_nan("");
    if (!__builtin_isnan(number)) return true;
    HVL_CALL_SCRIPT(__input_error, name, HVL_STR(" must be a number (got "), value, HVL_STR(")"));
    return false;
}

// A value of a numeric kind that is not NaN, for a clamp to bring in (the
// infinities included); NaN, which passes a clamp unchanged, and any other
// kind raise the library error "<name> must be a number (got ...)", and the
// answer is then false (reports suppressed).
inline bool IsClampableOrReport(CInstance* self, CInstance* other, const RValue& value, const RValue& name)
{
    const uint32_t kind = hvl::KindOf(value);
    if ((kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64 || kind == RV_BOOL) &&
        !__builtin_isnan(hvl::Num(value)))
        return true;
    HVL_CALL_SCRIPT(__input_error, name, HVL_STR(" must be a number (got "), value, HVL_STR(")"));
    return false;
}

// _global.__players[_player_index]
inline hvl::Value PlayerAt(const RValue& global, int32_t index)
{
    return hvl::GetElement(hvl::AsInstance(global), HVL_VAR("__players"), index);
}

// _global.__players[_player_index].__cursor
inline hvl::Value CursorAt(const RValue& global, const RValue& index)
{
    return hvl::GetOn(PlayerAt(global, hvl::Int(index)), HVL_VAR("__cursor"));
}
// A value the cursor keeps where it may also be undefined (an axis left out of a glide).
inline bool NumberOrUndefined(const RValue& value)
{
    const uint32_t kind = hvl::KindOf(value);
    if (kind == RV_UNDEFINED) return true;
    if (kind != RV_NUMBER && kind != RV_INT32 && kind != RV_INT64) return false;
    const double n = hvl::Num(value);
    return n - n == 0;
}

// The gamepad slot rules: an index is usable when defined, at least 0 and
// below the length of __gamepads (a fraction selects its whole part).
inline bool GamepadIndexValid(const RValue& global, const RValue& index)
{
    return !hvl::IsUndefined(index) && !hvl::Lt(index, 0) &&
           hvl::Lt(index, hvl::Length(hvl::GetOn(global, HVL_VAR("__gamepads"))));
}
// _global.__gamepads[_index] when the index is usable and the slot holds a device; else undefined.
inline hvl::Value GamepadAt(const RValue& global, const RValue& index)
{
    if (!GamepadIndexValid(global, index)) return hvl::Undefined();
    hvl::Value gamepad = hvl::GetElement(hvl::AsInstance(global), HVL_VAR("__gamepads"), hvl::Int(index));
    return hvl::KindOf(gamepad) == RV_OBJECT ? gamepad : hvl::Undefined();
}
// A vibration event's motor factors from its strength and pan:
// __strength_left = _strength*clamp(1 - _pan, 0, 1); __strength_right = _strength*clamp(1 + _pan, 0, 1);
inline void SetPanFactors(CInstance* self, CInstance* other, const RValue& strength, const RValue& pan)
{
    hvl::Set(self, HVL_VAR("__strength_left"), hvl::Mul(strength, HVL_CALL(clamp, hvl::Sub(1, pan), 0, 1)));
    hvl::Set(self, HVL_VAR("__strength_right"), hvl::Mul(strength, HVL_CALL(clamp, hvl::Add(1, pan), 0, 1)));
}
// What an envelope, curve or pulse event's constructor sets first:
// __force = _force; __output_left = 0; __output_right = 0; and the motor factors.
inline void StartVibrationEvent(CInstance* self, CInstance* other, const RValue& force, const RValue& strength,
                                const RValue& pan)
{
    hvl::Set(self, HVL_VAR("__force"), force);
    hvl::Set(self, HVL_VAR("__output_left"), 0);
    hvl::Set(self, HVL_VAR("__output_right"), 0);
    SetPanFactors(self, other, strength, pan);
}
// A curve or pulse event of duration 0 outputs nothing and ends in its first
// tick (its position would divide by zero): true when it has ended so. Only
// a zero divides so; any other duration, negative ones too, takes the formula.
inline bool EndWithoutDuration(CInstance* self, const RValue& duration)
{
    const uint32_t kind = hvl::KindOf(duration);
    if (!(kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64) || hvl::Num(duration) != 0) return false;
    hvl::Set(self, HVL_VAR("__output_left"), 0);
    hvl::Set(self, HVL_VAR("__output_right"), 0);
    return true;
}
// _global.__game_input_allowed && _global.__gamepad_allowed
inline bool GamepadInputAllowed(const RValue& global)
{
    return hvl::TruthyOn(global, HVL_VAR("__game_input_allowed")) &&
           hvl::TruthyOn(global, HVL_VAR("__gamepad_allowed"));
}

} // namespace zedir

// The text of an included file read whole, or undefined when it cannot be
// loaded or holds more than maxBytes (then traced, and tooLarge set); with
// skipMark a UTF-8 byte-order mark at its start is passed over.
hvl::Value Zedir_LoadFileText(CInstance* self, CInstance* other, const RValue& path, int32_t maxBytes, bool skipMark,
                              bool& tooLarge);
// A CSV table of an included file as rows of cells (__input_csv_to_array),
// bounded by kMaxTableBytes; no rows when it cannot be read.
hvl::Value Zedir_LoadTable(CInstance* self, CInstance* other, const RValue& path);
// Whether outside text may name a struct member: the runtime refuses names
// that begin with "@@" (its own) with an error.
bool Zedir_IsMemberName(const RValue& text);
// Whether a CSV cell can be a key (Zedir_IsMemberName); traced when it cannot.
bool Zedir_CellIsKey(CInstance* self, CInstance* other, const RValue& cell);
// __input_trace("Loaded in ", (get_timer() - _t)/1000, "ms");
void Zedir_TraceLoadTime(CInstance* self, CInstance* other, const RValue& start);

namespace zedir
{
// Which of the three mouse button checks.
enum class MouseCheck { Held, Pressed, Released };
} // namespace zedir
// The shared procedure of input_mouse_check, _pressed and _released (input_mouse_check.cpp).
hvl::Value Zedir_MouseButtonCheck(CInstance* self, CInstance* other, const RValue& g, const RValue& button,
                                  zedir::MouseCheck check);
// A coordinate space given to a cursor function, as given (undefined and
// pointers too): 0, 1 or 2; anything else raises the library error.
int32_t Zedir_CoordSpaceChecked(CInstance* self, CInstance* other, const RValue& space);
// The mouse readers' index: `space ?? _global.__pointer_coord_space`, converted
// as the runtime converts an array index (its errors included).
int32_t Zedir_PointerSpace(const RValue& g, const RValue& space);

// The cursor's x (or y) in a space (its own for undefined or a null
// pointer), converted whole through __input_transform_coordinate, which
// reports a space it does not handle.
hvl::Value Zedir_CursorIn(CInstance* self, CInstance* other, const RValue& g, const RValue& cursor,
                          const RValue& space, bool wantX);
// How far the cursor moved this frame along x (or y), in a space (its own for
// undefined or a null pointer): the difference of the two positions converted there.
hvl::Value Zedir_CursorMoved(CInstance* self, CInstance* other, const RValue& cursor, const RValue& space, bool wantX);
// The eight limit fields of a cursor written in the order box, circle, boundary, then __limit().
void Zedir_CursorLimits(CInstance* self, CInstance* other, const RValue& cursor, const RValue& l, const RValue& t,
                        const RValue& r, const RValue& b, const RValue& x, const RValue& y, const RValue& radius,
                        const RValue& margin);

// variable_struct_get(table, string(constant)) for a table keyed by engine
// gamepad constants, read through slots resolved once for the constants' range.
hvl::Value Zedir_GetByConstant(CInstance* self, CInstance* other, const RValue& table, const RValue& constant);

// An axis reading mapped through its thresholds to 0..1: (axis - min) / (max - min),
// clamped. With max <= min (equal thresholds included) the reading never
// divides: 1 above the minimum, else 0.
double Zedir_AxisProcessed(double axis, double minimum, double maximum);

// The two checks of a source about to be given (input_source_set.cpp): the
// source check (a source struct, not the whole INPUT_GAMEPAD array) and the
// claim check (a default profile binds its kind); each raises the library error.
bool Zedir_SourceCheck(CInstance* self, CInstance* other, const RValue& g, const RValue& source);
bool Zedir_ClaimCheck(CInstance* self, CInstance* other, const RValue& g, const RValue& source);

// The join leave verb's check (input_join_params_set.cpp): a defined leave
// verb must name a basic verb. Raises the library error when it does not.
void Zedir_CheckLeaveVerb(CInstance* self, CInstance* other, const RValue& g, const RValue& verb);
// Whether a defined leave verb names no basic verb.
bool Zedir_LeaveVerbMissing(CInstance* self, CInstance* other, const RValue& g, const RValue& verb);

// The profile __binding_get falls back to while a player has none, by the
// rules of INPUT_FALLBACK_PROFILE_BEHAVIOR `behavior` (the library's is
// compiled in; input_class_player.cpp): its name, or undefined for none. An
// unknown behaviour raises the library error.
hvl::Value Zedir_FallbackProfile(CInstance* self, CInstance* other, const RValue& g, double behavior);

// Binding JSON lacking a field its type needs raises the binding import's
// error (input_class_binding.cpp); an import checks it before it changes anything.
bool Zedir_BindingImportCheck(CInstance* self, CInstance* other, const RValue& data);

// Settings given to an import: text is parsed (json_parse bounds its
// nesting, and the text is already held whole); anything else is taken as it is. Either way the result
// must be a struct, or the library error "Input must be valid JSON (typeof=",
// the argument's kind, ")" is raised.
hvl::Value Zedir_SettingsRoot(CInstance* self, CInstance* other, const RValue& data);
// A struct's member, undefined when the value is no struct or lacks it; a
// JSON null reads as undefined.
hvl::Value Zedir_MemberOf(CInstance* self, CInstance* other, const RValue& data, const char* name);
// Whether a value is a struct that has the member.
bool Zedir_HasMember(CInstance* self, CInstance* other, const RValue& data, const char* name);
// A player's whole settings record checked (every member its import reads,
// each profile and binding), in the order of the import's messages; the
// result is the record in its current key form, which only then is applied
// (the player's __import does both). (input_class_player.cpp)
hvl::Value Zedir_PlayerSettingsChecked(CInstance* self, CInstance* other, const RValue& player, const RValue& data);
void Zedir_PlayerSettingsApply(CInstance* self, CInstance* other, const RValue& player, const RValue& checked);
// The export of a record: itself, or JSON text (the library's writer,
// indented and sorted, when pretty; json_stringify otherwise).
hvl::Value Zedir_ExportAs(CInstance* self, CInstance* other, const RValue& record, const RValue& text, const RValue& pretty);
// The whole configuration record checked (input_system_import.cpp), players included.
hvl::Value Zedir_SystemChecked(CInstance* self, CInstance* other, const RValue& g, const RValue& data);

namespace zedir
{

// A verb array nested deeper than kMaxVerbArrayDepth (one that holds itself)
// raises the library error instead of overflowing the stack.
inline void CheckVerbArrayDepth(CInstance* self, CInstance* other, int32_t depth)
{
    if (depth >= kMaxVerbArrayDepth)
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb arrays nested too deeply (more than "), kMaxVerbArrayDepth,
                        HVL_STR(" levels)"));
}

// The verb lookup: the state of a verb in the player at an index (checked
// before); "Verb not recognised (" when the player has none.
inline hvl::Value VerbStateOf(CInstance* self, CInstance* other, const RValue& g, const RValue& player,
                              const RValue& verb)
{
    hvl::Value state =
        HVL_STRUCT_GET(hvl::GetOn(PlayerAt(g, hvl::Int(player)), HVL_VAR("__verb_state_dict")), verb);
    if (!hvl::Truthy(HVL_CALL(is_struct, state)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb not recognised ("), verb, HVL_STR(")"));
    return state;
}

// The binding property functions' check: a value that is not a binding
// raises "Parameter is not a binding (typeof=", its kind, ")".
inline bool RequireBinding(CInstance* self, CInstance* other, const RValue& binding)
{
    if (hvl::Truthy(hvl::Call(hvl_Script_input_value_is_binding, self, other, binding))) return true;
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Parameter is not a binding (typeof="), HVL_CALL(typeof, binding),
                    HVL_STR(")"));
    return false;
}
// The basic verb check: a chord verb, a combo verb and a name that is no
// basic verb each raise the library error, in that order. Like the other
// checks here, false after a reported error: while reports are suppressed
// the error comes back, and the caller returns at once as the error would
// have ended it.
inline bool BasicVerbCheck(CInstance* self, CInstance* other, const RValue& g, const RValue& verb)
{
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__chord_verb_dict")), verb))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("\""), verb,
                        HVL_STR("\" is a chord verb. Verbs passed to this function must be basic verb"));
        return false;
    }
    if (hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__combo_verb_dict")), verb))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("\""), verb,
                        HVL_STR("\" is a combo verb. Verbs passed to this function must be basic verb"));
        return false;
    }
    if (!hvl::Truthy(HVL_CALL(variable_struct_exists, hvl::GetOn(g, HVL_VAR("__basic_verb_dict")), verb))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Verb \""), verb, HVL_STR("\" not recognised"));
        return false;
    }
    return true;
}

// The public alternate check: below 0, or at or above INPUT_MAX_ALTERNATE_BINDINGS.
inline bool CheckAlternate(CInstance* self, CInstance* other, const RValue& alternate)
{
    if (hvl::Lt(alternate, 0)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Invalid \"alternate\" argument ("), alternate, HVL_STR(")"));
        return false;
    }
    if (hvl::Ge(alternate, INPUT_MAX_ALTERNATE_BINDINGS)) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("\"alternate\" argument too large ("), alternate,
                        HVL_STR(" must be less than "), INPUT_MAX_ALTERNATE_BINDINGS,
                        HVL_STR(")\nIncrease INPUT_MAX_ALTERNATE_BINDINGS for more alternate binding slots"));
        return false;
    }
    return true;
}
// The profile check: a defined profile name the player (or "default") lacks.
inline bool CheckProfile(CInstance* self, CInstance* other, const RValue& profile, const RValue& player)
{
    if (hvl::Truthy(HVL_CALL_SCRIPT(input_profile_exists, profile, player))) return true;
    HVL_CALL_SCRIPT(__input_error, HVL_STR("Profile name \""), profile, HVL_STR("\" doesn't exist"));
    return false;
}
} // namespace zedir

// The states of four verbs (left, right, up, down) of a player index (checked)
// or a player struct, each missing one raising "Left verb not recognised ("
// and so on, in that order (input_xy.cpp); false after a reported error.
bool Zedir_FourVerbStates(CInstance* self, CInstance* other, const RValue& g, const RValue& player,
                          const RValue* const verbs[4], hvl::Value states[4]);
// The repeat checks' delay (a number above 0): anything else raises the
// library error (input_check_repeat.cpp).
void Zedir_RepeatDelaysCheck(CInstance* self, CInstance* other, const RValue& delay);
// Of two held opposing verbs of a player (undefined: 0), -1 when the negative
// one was pressed later, else 1 (input_check_opposing.cpp).
double Zedir_LaterOfOpposing(CInstance* self, CInstance* other, const RValue& g, const RValue& negative,
                             const RValue& positive, const RValue& player);
// A basic verb (or an array of them, each checked in turn) put into an
// accessibility set of the global state when the state reads true, else
// taken out (input_accessibility_verb_toggle_set.cpp).
void Zedir_AccessibilityVerbSet(CInstance* self, CInstance* other, const RValue& g, const VariableSlot& set,
                                const RValue& verb, const RValue& state, int32_t depth);
// Steps 2 to 5 of the verb groups' finalisation over a configuration (the
// game's, or a test's own): the look-ups and every player's group states
// (input_finalize_verb_groups.cpp).
void Zedir_FinalizeVerbGroups(CInstance* self, CInstance* other, const RValue& g, const RValue& config);
// Steps 2 to 11 of the default profiles' finalisation over a verb
// configuration (the game's, or a test's own): the basic verbs, the default
// player's bindings, every player's profiles and verbs, then the players reset
// (input_finalize_default_profiles.cpp).
void Zedir_FinalizeDefaultProfiles(CInstance* self, CInstance* other, const RValue& g, const RValue& config);
// ---- icons ----
HVL_DECLARE_SCRIPT(__input_class_icon_category);
// The icon category of a name, taken from the global __icons or made and
// registered there under the name's text (input_class_icon_category.cpp).
hvl::Value Zedir_IconCategory(CInstance* self, CInstance* other, const RValue& g, const RValue& name);
// The icon of a single-icon category ("empty", "not a binding", "virtual
// button"): its "-3" entry, or the category's own name when either is missing.
hvl::Value Zedir_SingleIcon(CInstance* self, CInstance* other, const RValue& g, const RValue& name);
// Sets a single-icon category's icon (made when missing) and answers the category.
hvl::Value Zedir_SetSingleIcon(CInstance* self, CInstance* other, const RValue& name, const RValue& icon);

// ---- debug scans ----
// Appends a new binding per active input of one source that passes the
// ignore and allow sets (structs of identifier texts; anything else is no
// set). playerIndex undefined: input_debug_all_input's scan; else that
// player's (mouse buttons only while game input is allowed, the player's axis
// minimum as threshold). (input_debug_all_input.cpp)
void Zedir_DebugScanSource(CInstance* self, CInstance* other, const RValue& g, const RValue& source,
                           const RValue& ignore, const RValue& allow, const RValue& playerIndex, const RValue& output);
// Raises the library error when a sources element is not an __input_class_source.
void Zedir_DebugScanCheckSource(CInstance* self, CInstance* other, const RValue& g, const RValue& source, int32_t index);

// ---- gamepad tester ----
HVL_DECLARE_SCRIPT(__input_gamepad_tester_init);
HVL_DECLARE_SCRIPT(__input_gamepad_tester_build_gui);
HVL_DECLARE_SCRIPT(__input_gamepad_tester_destroy_gui);
HVL_DECLARE_SCRIPT(__input_gamepad_tester_tick);
namespace zedir
{
// The tester's view height where the window (100 pixels high or less) would
// give it none at all.
inline constexpr double kTesterMinHeight = 100;
} // namespace zedir

// The slots of a player's resolved profile holding a binding's input
// (input_binding_get_verbs.cpp); with the group rule, as the collision test
// counts them (the verb's group, pads tied in the multidevice mode).
hvl::Value Zedir_BindingSlots(CInstance* self, CInstance* other, const RValue& g, const RValue& player,
                              const RValue& profile, const RValue& binding, bool groupRule,
                              const RValue& group);

// Whether a value is one of the library's sources (is_instanceof, or the
// constructor's name where the runtime lacks it). (input_class_source.cpp)
bool Zedir_IsSource(CInstance* self, CInstance* other, const RValue& g, const RValue& value);
// Calls a binding scan's callback with its one argument: a method directly, a
// script id through script_execute; anything else (checked where it was given)
// is passed over.
inline void Zedir_ScanCallback(CInstance* self, CInstance* other, const RValue& callback,
                               const RValue& argument)
{
    if (hvl::Truthy(HVL_CALL(is_method, callback)))
        HVL_CALL_VALUE(callback, argument);
    else if (hvl::Truthy(HVL_CALL(is_numeric, callback)) && hvl::Truthy(HVL_CALL(script_exists, callback)))
        HVL_CALL(script_execute, callback, argument);
}

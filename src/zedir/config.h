// The input library's configuration: every INPUT_ constant fixed at build
// time, and the table that __input_validate_macros checks them through, in
// its check order with each one's rule.
//
// One compile definition makes the multi-player variant of the library
// (HV_ZEDIR_MAX_PLAYERS, 1 for the game).
//
// Invariants:
// - Every INPUT_ constant is fixed at build time; __input_validate_macros
//   checks them in the table's order when the library initialises and raises
//   the first broken rule as the library error.
// - HV_ZEDIR_MAX_PLAYERS is the only thing a build varies (1 for the game).
#pragma once

#include <cstdint>

#ifndef HV_ZEDIR_MAX_PLAYERS
// Applies only when the build passes no value of its own. It becomes INPUT_MAX_PLAYERS, the bound
// of the player loop in RegisterComplexVerb, so with 1 only player 0 is given chords and combos.
#define HV_ZEDIR_MAX_PLAYERS 1
#endif

namespace zedir
{

// ---- general ----
inline constexpr bool INPUT_PC_KEYBOARD = true;
// The switch is written twice, here and as a row of kConstants that pairs its name as text with
// its value. Renaming it means changing both, and a new constant is checked through the table only
// once it has a row there.
inline constexpr bool INPUT_PC_MOUSE = true;
inline constexpr bool INPUT_PC_GAMEPAD = true;
inline constexpr bool INPUT_WINDOWS_VIBRATION = true;
inline constexpr bool INPUT_MOBILE_GAMEPAD = true;
inline constexpr bool INPUT_MOBILE_MOUSE = false;
inline constexpr bool INPUT_MOBILE_WEB_KEYBOARD = false;
// Separate from INPUT_ANDROID_KEYBOARD_ALLOWED further down: each has its own row in the table,
// and changing one leaves the other as it is.
inline constexpr bool INPUT_ANDROID_KEYBOARD = false;
inline constexpr bool INPUT_SWITCH_KEYBOARD = false;
inline constexpr bool INPUT_SWITCH_MOUSE = false;
inline constexpr bool INPUT_SWITCH_TOUCH = false;
inline constexpr bool INPUT_SWITCH_VIBRATION = true;
inline constexpr bool INPUT_PS4_VIBRATION = true;
inline constexpr bool INPUT_PS5_VIBRATION = true;
inline constexpr bool INPUT_XBOX_VIBRATION = true;
inline constexpr bool INPUT_ALLOW_OUT_OF_FOCUS = false;
inline constexpr bool INPUT_TIMER_MILLISECONDS = false;
inline constexpr bool INPUT_ALLOW_STEAMWORKS = true;
// Its rule asks for at least 1000, so 10000 passes and 999 would be reported with the message
// stored in its row.
inline constexpr double INPUT_BINDING_SCAN_TIMEOUT = 10000;
// ---- profiles ----
inline constexpr double INPUT_MAX_ALTERNATE_BINDINGS = 2;
inline constexpr bool INPUT_FLEXIBLE_VERB_IMPORT = false;
inline constexpr bool INPUT_FLEXIBLE_ALTERNATE_BINDING_IMPORT = false;
inline constexpr const char* INPUT_AUTO_PROFILE_FOR_KEYBOARD = "keyboard_and_mouse";
// The same text as for the keyboard, so both devices name one profile. Changing just one of the
// two would give them different profile names while INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER stays
// true.
inline constexpr const char* INPUT_AUTO_PROFILE_FOR_MOUSE = "keyboard_and_mouse";
inline constexpr const char* INPUT_AUTO_PROFILE_FOR_GAMEPAD = "gamepad";
inline constexpr const char* INPUT_AUTO_PROFILE_FOR_TOUCH = "touch";
inline constexpr const char* INPUT_AUTO_PROFILE_FOR_MIXED = "mixed";
inline constexpr const char* INPUT_AUTO_PROFILE_FOR_MULTIDEVICE = "multidevice";
// Goes together with the shared profile name above; look at both before changing either.
inline constexpr bool INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER = true;
inline constexpr bool INPUT_ALLOW_ASYMMETRIC_DEFAULT_PROFILES = true;
inline constexpr double INPUT_FALLBACK_PROFILE_BEHAVIOR = 1;
// ---- verb behaviour ----
inline constexpr double INPUT_REPEAT_DEFAULT_DELAY = 10;
// Checked on its own, by the same rule as INPUT_REPEAT_DEFAULT_DELAY; no row of the table compares
// the two, so their relation (30 against 10) is up to whoever edits them.
inline constexpr double INPUT_REPEAT_DEFAULT_PREDELAY = 30;
inline constexpr double INPUT_LONG_DELAY = 10;
inline constexpr double INPUT_DOUBLE_DELAY = 12;
inline constexpr double INPUT_QUICK_BUFFER = 3;
inline constexpr double INPUT_CHORD_DEFAULT_TIME = 4;
inline constexpr bool INPUT_2D_CLAMP = true;
inline constexpr bool INPUT_2D_XY_AXIS_BIAS_DIAGONALS = false;
// ---- hotswap ----
inline constexpr double INPUT_HOTSWAP_DELAY = 33;
inline constexpr bool INPUT_HOTSWAP_ON_GAMEPAD_AXIS = true;
inline constexpr bool INPUT_HOTSWAP_ON_MOUSE_BUTTON = true;
inline constexpr bool INPUT_HOTSWAP_ON_MOUSE_MOVEMENT = false;
inline constexpr bool INPUT_HOTSWAP_AUTO_PROFILE = true;
// ---- multiplayer ----
inline constexpr double INPUT_MAX_PLAYERS = HV_ZEDIR_MAX_PLAYERS;
// ---- external data ----
inline constexpr bool INPUT_SDL2_REMAPPING = true;
inline constexpr bool INPUT_SDL2_ALLOW_EXTERNAL = true;
// A bare file name with no directory. Setting a path to a null pointer would turn its row into
// Kind::Undefined instead of Kind::String, see Str.
inline constexpr const char* INPUT_SDL2_DATABASE_PATH = "sdl2.txt";
inline constexpr const char* INPUT_CONTROLLER_TYPE_PATH = "controllertypes.csv";
inline constexpr const char* INPUT_BLACKLIST_PATH = "controllerblacklist.csv";
// ---- keyboard ----
inline constexpr bool INPUT_ANDROID_KEYBOARD_ALLOWED = false;
// Independent of INPUT_SWITCH_KEYBOARD above, with a row of its own.
inline constexpr bool INPUT_SWITCH_KEYBOARD_ALLOWED = false;
inline constexpr bool INPUT_MERGE_CONTROL_KEYS = false;
// ---- mouse ----
inline constexpr bool INPUT_MOUSE_ALLOW_SCANNING = true;
inline constexpr double INPUT_MOUSE_MOVE_DEADZONE = 2;
inline constexpr bool INPUT_MOUSE_ALLOW_VIRTUAL_BUTTONS = true;
// ---- touch ----
inline constexpr double INPUT_MAX_TOUCHPOINTS = 11;
inline constexpr double INPUT_TOUCH_EDGE_DEADZONE = 35;
inline constexpr double INPUT_TOUCH_HISTORY_FRAMES = 10;
// Lower half of a pair: at least 0 and strictly below INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD. 50
// against 100 holds; raising this one to 100 breaks the rule, since equal is not less.
inline constexpr double INPUT_VIRTUAL_BUTTON_MIN_THRESHOLD = 50;
// Unlike the gamepad maximums, this one has no upper limit of 1 (Rule::ThresholdMaxAny), which is
// why 100 is accepted.
inline constexpr double INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD = 100;
inline constexpr bool INPUT_VIRTUAL_KEYBOARD_PREDICTIVE_TEXT_ENABLED = false;
// ---- gamepads ----
inline constexpr double INPUT_DEFAULT_AXIS_MIN_THRESHOLD = 0.3;
// Has to stay above the axis minimum and at most 1: 0.3 < 0.95 <= 1. Move the two together when
// the minimum gets close.
inline constexpr double INPUT_DEFAULT_AXIS_MAX_THRESHOLD = 0.95;
// Bound to the trigger maximum in the same way as the axis pair, but the two pairs are independent
// of each other.
inline constexpr double INPUT_DEFAULT_TRIGGER_MIN_THRESHOLD = 0.02;
// Sits exactly on the limit: 1 is still allowed, anything above it is not.
inline constexpr double INPUT_DEFAULT_TRIGGER_MAX_THRESHOLD = 1.0;
inline constexpr double INPUT_ANDROID_GAMEPAD_ENUMERATION_INTERVAL = 1000;
inline constexpr bool INPUT_SWITCH_SWAP_AB = false;
inline constexpr bool INPUT_PS_REGION_SWAP_CONFIRM = false;
inline constexpr bool INPUT_SWITCH_HORIZONTAL_HOLDTYPE = true;
inline constexpr bool INPUT_SWITCH_JOYCON_MOTION_RIGHT_HAND = true;
inline constexpr double INPUT_GYRO_DEFAULT_SENSITIVITY_X = 2;
// Negative, so its sign is opposite to that of the X sensitivity. A rule with a lower bound of 0
// would reject it, so keep that in mind before changing the rule in its row.
inline constexpr double INPUT_GYRO_DEFAULT_SENSITIVITY_Y = -2;
// ---- cursor ----
inline constexpr const char* INPUT_CURSOR_VERB_UP = "aim_up";
// The four cursor verbs are held as plain text; a misspelt name still compiles, because nothing
// here ties the text to a defined verb.
inline constexpr const char* INPUT_CURSOR_VERB_DOWN = "aim_down";
inline constexpr const char* INPUT_CURSOR_VERB_LEFT = "aim_left";
inline constexpr const char* INPUT_CURSOR_VERB_RIGHT = "aim_right";
// Must be strictly above 0: its row uses Rule::OwnAbove0, so 0 itself fails.
inline constexpr double INPUT_CURSOR_START_SPEED = 5;
// How strongly the cursor's speed follows the verbs' analogue values (a power).
inline constexpr double INPUT_CURSOR_EXPONENT = 1;
// ---- vibration ----
inline constexpr double INPUT_VIBRATION_DEFAULT_STRENGTH = 1.0;
// Set apart from INPUT_VIBRATION_DEFAULT_STRENGTH, with a row of its own; lowering the default
// does not lower this one.
inline constexpr double INPUT_VIBRATION_JOYCON_STRENGTH = 0.4;
inline constexpr double INPUT_TRIGGER_EFFECT_DEFAULT_STRENGTH = 1.0;

// Debugging switch: trace a consumed verb that a new press un-consumes.
inline constexpr bool INPUT_DEBUG_VERBS = false;

// ---- the validation table ----

// The rule a constant is checked against; each form has one message suffix
// (the two texts of their own and the threshold pairs carry their message).
enum class Rule : uint8_t {
    // Each row of kConstants names exactly one of these, through the helper that builds it: B
    // fixes the rule itself, while Num and Str take it as an argument.
    B,
    N,
    N0,
    N1,
    I1,
    U,
    S,
    P,
    // The lower half of a pair: at least 0 and below the row that partner points to.
    ThresholdMin,
    // The upper half of a pair without a ceiling: at least 0 and above its partner, as for the
    // virtual button thresholds in the table.
    ThresholdMaxAny,
    // The upper half of a pair with a ceiling: at most 1 and above its partner, as for the axis
    // and trigger thresholds.
    ThresholdMaxOne,
    // At least 1000, with 1000 itself allowed; used for the binding scan time-out.
    Own1000,
    // Strictly more than 0; used for the cursor's start speed.
    OwnAbove0
};
// What kind of script value the constant is.
enum class Kind : uint8_t { Bool, Number, String, Undefined };

// One row of the table. It owns nothing: its pointers refer to string literals, which live as long
// as the program, and the whole table can be built at compile time.
struct Constant {
    const char* name;
    // Decides which value field counts: number for Bool and Number, text for String, neither for
    // Undefined.
    Kind kind;
    // Left at 0 in rows built by Str, so a 0 here means something only together with kind.
    double number;    // Bool (0/1) and Number
    // Null in each row that B or Num builds, and in an Undefined row.
    const char* text; // String
    Rule rule;
    // Counted from the row's own place: a minimum holds 1 and the maximum right after it holds -1,
    // so adding them to their indexes leads from one to the other and back. A row inserted between
    // the two would make both point at the newcomer. 0 means no partner.
    int8_t partner;      // threshold rules: the other member of the pair, as an offset in the table
    // Null in the other rows, whose message is put together from the name and the suffix of the
    // rule.
    const char* message; // threshold rules and the own texts: the whole message
};

// Stores the switch as 1.0 or 0.0, so that booleans and numbers share one field; kind keeps a true
// apart from a number 1.
constexpr Constant B(const char* name, bool v)
{
    return {name, Kind::Bool, v ? 1.0 : 0.0, nullptr, Rule::B, 0, nullptr};
}
// The defaults fit a plain number: no partner and no message. Rows with a threshold rule must pass
// both, and the two own rules pass 0 and their text. For example, the axis minimum becomes number
// 0.3, partner 1 and its full message.
constexpr Constant Num(const char* name, double v, Rule r, int8_t partner = 0, const char* message = nullptr)
{
    return {name, Kind::Number, v, nullptr, r, partner, message};
}
// A null pointer gives Kind::Undefined, so a constant without a value can be told apart from one
// that holds an empty text, which stays Kind::String. The number is unused and set to 0.
constexpr Constant Str(const char* name, const char* v, Rule r)
{
    return {name, v ? Kind::String : Kind::Undefined, 0, v, r, 0, nullptr};
}

// In the order __input_validate_macros checks them.
inline constexpr Constant kConstants[] = {
    B("INPUT_PC_KEYBOARD", INPUT_PC_KEYBOARD),
    B("INPUT_PC_MOUSE", INPUT_PC_MOUSE),
    B("INPUT_PC_GAMEPAD", INPUT_PC_GAMEPAD),
    B("INPUT_WINDOWS_VIBRATION", INPUT_WINDOWS_VIBRATION),
    B("INPUT_MOBILE_GAMEPAD", INPUT_MOBILE_GAMEPAD),
    B("INPUT_MOBILE_MOUSE", INPUT_MOBILE_MOUSE),
    B("INPUT_MOBILE_WEB_KEYBOARD", INPUT_MOBILE_WEB_KEYBOARD),
    B("INPUT_ANDROID_KEYBOARD", INPUT_ANDROID_KEYBOARD),
    B("INPUT_SWITCH_KEYBOARD", INPUT_SWITCH_KEYBOARD),
    B("INPUT_SWITCH_MOUSE", INPUT_SWITCH_MOUSE),
    B("INPUT_SWITCH_TOUCH", INPUT_SWITCH_TOUCH),
    B("INPUT_SWITCH_VIBRATION", INPUT_SWITCH_VIBRATION),
    B("INPUT_PS4_VIBRATION", INPUT_PS4_VIBRATION),
    B("INPUT_PS5_VIBRATION", INPUT_PS5_VIBRATION),
    B("INPUT_XBOX_VIBRATION", INPUT_XBOX_VIBRATION),
    B("INPUT_ALLOW_OUT_OF_FOCUS", INPUT_ALLOW_OUT_OF_FOCUS),
    B("INPUT_TIMER_MILLISECONDS", INPUT_TIMER_MILLISECONDS),
    B("INPUT_ALLOW_STEAMWORKS", INPUT_ALLOW_STEAMWORKS),
    Num("INPUT_BINDING_SCAN_TIMEOUT", INPUT_BINDING_SCAN_TIMEOUT, Rule::Own1000, 0,
        "INPUT_BINDING_SCAN_TIMEOUT must be a number that is greater than or equal to 1000"),
    Num("INPUT_MAX_ALTERNATE_BINDINGS", INPUT_MAX_ALTERNATE_BINDINGS, Rule::I1),
    B("INPUT_FLEXIBLE_VERB_IMPORT", INPUT_FLEXIBLE_VERB_IMPORT),
    B("INPUT_FLEXIBLE_ALTERNATE_BINDING_IMPORT", INPUT_FLEXIBLE_ALTERNATE_BINDING_IMPORT),
    Num("INPUT_REPEAT_DEFAULT_DELAY", INPUT_REPEAT_DEFAULT_DELAY, Rule::N1),
    Num("INPUT_REPEAT_DEFAULT_PREDELAY", INPUT_REPEAT_DEFAULT_PREDELAY, Rule::N1),
    Num("INPUT_LONG_DELAY", INPUT_LONG_DELAY, Rule::N1),
    Num("INPUT_DOUBLE_DELAY", INPUT_DOUBLE_DELAY, Rule::N1),
    Num("INPUT_QUICK_BUFFER", INPUT_QUICK_BUFFER, Rule::N1),
    Num("INPUT_CHORD_DEFAULT_TIME", INPUT_CHORD_DEFAULT_TIME, Rule::N1),
    B("INPUT_2D_CLAMP", INPUT_2D_CLAMP),
    B("INPUT_2D_XY_AXIS_BIAS_DIAGONALS", INPUT_2D_XY_AXIS_BIAS_DIAGONALS),
    Str("INPUT_AUTO_PROFILE_FOR_KEYBOARD", INPUT_AUTO_PROFILE_FOR_KEYBOARD, Rule::P),
    Str("INPUT_AUTO_PROFILE_FOR_MOUSE", INPUT_AUTO_PROFILE_FOR_MOUSE, Rule::P),
    Str("INPUT_AUTO_PROFILE_FOR_GAMEPAD", INPUT_AUTO_PROFILE_FOR_GAMEPAD, Rule::P),
    Str("INPUT_AUTO_PROFILE_FOR_TOUCH", INPUT_AUTO_PROFILE_FOR_TOUCH, Rule::P),
    Str("INPUT_AUTO_PROFILE_FOR_MIXED", INPUT_AUTO_PROFILE_FOR_MIXED, Rule::P),
    Str("INPUT_AUTO_PROFILE_FOR_MULTIDEVICE", INPUT_AUTO_PROFILE_FOR_MULTIDEVICE, Rule::P),
    B("INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER", INPUT_ASSIGN_KEYBOARD_AND_MOUSE_TOGETHER),
    B("INPUT_ALLOW_ASYMMETRIC_DEFAULT_PROFILES", INPUT_ALLOW_ASYMMETRIC_DEFAULT_PROFILES),
    Num("INPUT_HOTSWAP_DELAY", INPUT_HOTSWAP_DELAY, Rule::N1),
    B("INPUT_HOTSWAP_ON_GAMEPAD_AXIS", INPUT_HOTSWAP_ON_GAMEPAD_AXIS),
    B("INPUT_HOTSWAP_ON_MOUSE_BUTTON", INPUT_HOTSWAP_ON_MOUSE_BUTTON),
    B("INPUT_HOTSWAP_ON_MOUSE_MOVEMENT", INPUT_HOTSWAP_ON_MOUSE_MOVEMENT),
    B("INPUT_HOTSWAP_AUTO_PROFILE", INPUT_HOTSWAP_AUTO_PROFILE),
    Num("INPUT_MAX_PLAYERS", INPUT_MAX_PLAYERS, Rule::I1),
    B("INPUT_SDL2_REMAPPING", INPUT_SDL2_REMAPPING),
    B("INPUT_SDL2_ALLOW_EXTERNAL", INPUT_SDL2_ALLOW_EXTERNAL),
    Str("INPUT_SDL2_DATABASE_PATH", INPUT_SDL2_DATABASE_PATH, Rule::S),
    Str("INPUT_CONTROLLER_TYPE_PATH", INPUT_CONTROLLER_TYPE_PATH, Rule::S),
    Str("INPUT_BLACKLIST_PATH", INPUT_BLACKLIST_PATH, Rule::S),
    B("INPUT_ANDROID_KEYBOARD_ALLOWED", INPUT_ANDROID_KEYBOARD_ALLOWED),
    B("INPUT_SWITCH_KEYBOARD_ALLOWED", INPUT_SWITCH_KEYBOARD_ALLOWED),
    B("INPUT_MERGE_CONTROL_KEYS", INPUT_MERGE_CONTROL_KEYS),
    B("INPUT_MOUSE_ALLOW_SCANNING", INPUT_MOUSE_ALLOW_SCANNING),
    Num("INPUT_MOUSE_MOVE_DEADZONE", INPUT_MOUSE_MOVE_DEADZONE, Rule::N0),
    B("INPUT_MOUSE_ALLOW_VIRTUAL_BUTTONS", INPUT_MOUSE_ALLOW_VIRTUAL_BUTTONS),
    Num("INPUT_MAX_TOUCHPOINTS", INPUT_MAX_TOUCHPOINTS, Rule::I1),
    Num("INPUT_TOUCH_EDGE_DEADZONE", INPUT_TOUCH_EDGE_DEADZONE, Rule::N0),
    Num("INPUT_TOUCH_HISTORY_FRAMES", INPUT_TOUCH_HISTORY_FRAMES, Rule::I1),
    Num("INPUT_VIRTUAL_BUTTON_MIN_THRESHOLD", INPUT_VIRTUAL_BUTTON_MIN_THRESHOLD, Rule::ThresholdMin, 1,
        "INPUT_VIRTUAL_BUTTON_MIN_THRESHOLD must be a number greater than or equal to 0, and less than "
        "INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD"),
    Num("INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD", INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD, Rule::ThresholdMaxAny, -1,
        "INPUT_VIRTUAL_BUTTON_MAX_THRESHOLD must be a number greater than or equal to 0, and greater than "
        "INPUT_VIRTUAL_BUTTON_MIN_THRESHOLD"),
    B("INPUT_VIRTUAL_KEYBOARD_PREDICTIVE_TEXT_ENABLED", INPUT_VIRTUAL_KEYBOARD_PREDICTIVE_TEXT_ENABLED),
    Num("INPUT_DEFAULT_AXIS_MIN_THRESHOLD", INPUT_DEFAULT_AXIS_MIN_THRESHOLD, Rule::ThresholdMin, 1,
        "INPUT_DEFAULT_AXIS_MIN_THRESHOLD must be a number greater than or equal to 0, and lesser than "
        "INPUT_DEFAULT_AXIS_MAX_THRESHOLD"),
    Num("INPUT_DEFAULT_AXIS_MAX_THRESHOLD", INPUT_DEFAULT_AXIS_MAX_THRESHOLD, Rule::ThresholdMaxOne, -1,
        "INPUT_DEFAULT_AXIS_MAX_THRESHOLD must be a number less than or equal to 1, and greater than "
        "INPUT_DEFAULT_AXIS_MIN_THRESHOLD"),
    Num("INPUT_DEFAULT_TRIGGER_MIN_THRESHOLD", INPUT_DEFAULT_TRIGGER_MIN_THRESHOLD, Rule::ThresholdMin, 1,
        "INPUT_DEFAULT_TRIGGER_MIN_THRESHOLD must be a number greater than or equal to 0, and lesser than "
        "INPUT_DEFAULT_TRIGGER_MAX_THRESHOLD"),
    Num("INPUT_DEFAULT_TRIGGER_MAX_THRESHOLD", INPUT_DEFAULT_TRIGGER_MAX_THRESHOLD, Rule::ThresholdMaxOne, -1,
        "INPUT_DEFAULT_TRIGGER_MAX_THRESHOLD must be a number less than or equal to 1, and greater than "
        "INPUT_DEFAULT_TRIGGER_MIN_THRESHOLD"),
    Num("INPUT_ANDROID_GAMEPAD_ENUMERATION_INTERVAL", INPUT_ANDROID_GAMEPAD_ENUMERATION_INTERVAL, Rule::N1),
    B("INPUT_SWITCH_SWAP_AB", INPUT_SWITCH_SWAP_AB),
    B("INPUT_PS_REGION_SWAP_CONFIRM", INPUT_PS_REGION_SWAP_CONFIRM),
    B("INPUT_SWITCH_HORIZONTAL_HOLDTYPE", INPUT_SWITCH_HORIZONTAL_HOLDTYPE),
    B("INPUT_SWITCH_JOYCON_MOTION_RIGHT_HAND", INPUT_SWITCH_JOYCON_MOTION_RIGHT_HAND),
    Num("INPUT_GYRO_DEFAULT_SENSITIVITY_X", INPUT_GYRO_DEFAULT_SENSITIVITY_X, Rule::N),
    Num("INPUT_GYRO_DEFAULT_SENSITIVITY_Y", INPUT_GYRO_DEFAULT_SENSITIVITY_Y, Rule::N),
    Str("INPUT_CURSOR_VERB_UP", INPUT_CURSOR_VERB_UP, Rule::S),
    Str("INPUT_CURSOR_VERB_DOWN", INPUT_CURSOR_VERB_DOWN, Rule::S),
    Str("INPUT_CURSOR_VERB_LEFT", INPUT_CURSOR_VERB_LEFT, Rule::S),
    Str("INPUT_CURSOR_VERB_RIGHT", INPUT_CURSOR_VERB_RIGHT, Rule::S),
    Num("INPUT_CURSOR_START_SPEED", INPUT_CURSOR_START_SPEED, Rule::OwnAbove0, 0,
        "INPUT_CURSOR_START_SPEED must be a number that is greater than 0"),
    Num("INPUT_CURSOR_EXPONENT", INPUT_CURSOR_EXPONENT, Rule::N),
    Num("INPUT_VIBRATION_DEFAULT_STRENGTH", INPUT_VIBRATION_DEFAULT_STRENGTH, Rule::U),
    Num("INPUT_VIBRATION_JOYCON_STRENGTH", INPUT_VIBRATION_JOYCON_STRENGTH, Rule::U),
    Num("INPUT_TRIGGER_EFFECT_DEFAULT_STRENGTH", INPUT_TRIGGER_EFFECT_DEFAULT_STRENGTH, Rule::U),
};
// Worked out from the array's size, so it follows when rows are added or removed. Only the order
// needs care: the first broken rule in table order is the one reported, and the two rows of a
// threshold pair must stay next to each other.
inline constexpr int32_t kConstantCount = static_cast<int32_t>(sizeof kConstants / sizeof kConstants[0]);

} // namespace zedir

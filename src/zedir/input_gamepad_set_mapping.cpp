// scripts/input/__input_gamepad_set_mapping: the mapping entries of one gamepad,
// from its blacklist status, its SDL2 database definition or the native layout.
#include <cmath>
#include <cstring>
#include <string>

#include "zedir/library.h"

namespace
{

hvl::Value SetMapping(CInstance* self, CInstance* other, const RValue& constant, const RValue& raw, int32_t kind,
                      const RValue& name)
{
    return hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__set_mapping"), constant, raw, kind, name);
}

// The hat direction of a binding such as h0.4: the first digit after the point.
// It is read from the number rounded to nine decimals, because the fraction of
// a later hat is not exact in binary (1.4 - 1 is 0.3999...).
double HatDirection(double number)
{
    const double fraction = std::fabs(number - std::trunc(number));
    return std::floor(std::round(fraction * 1e9) / 1e8);
}

// Whether the text spells a number, as real() reads it (real raises otherwise).
bool SpellsNumber(const RValue& text)
{
    double number = 0;
    return hvl::KindOf(text) == RV_STRING && Text_ParseReal(RValue_GetText(&text), &number);
}

// var _i = 2; repeat(array_length(__sdl2_definition) - 2) {
//     var _entry = __sdl2_definition[_i]; ++_i;
//     var _colon = string_pos(":", _entry);
//     var _name = string_copy(_entry, 1, _colon - 1);
//     var _value = string_delete(_entry, 1, _colon);
//     var _output_negative = false; var _output_positive = false;
//     if (string_char_at(_name, 1) == "-") { _output_negative = true; _name = string_delete(_name, 1, 1); }
//     else if (string_char_at(_name, 1) == "+") { _output_positive = true; _name = string_delete(_name, 1, 1); }
//     var _hv = variable_struct_get(_global.__sdl2_look_up_table, _name);
//     if (_hv == undefined) {
//         if (_name != "platform") __input_trace("Warning! Entry name \"", _name, "\" not recognised (full string was \"", _entry, "\")");
//         continue;
//     }
//     var _invert = false; var _reverse = false; var _input_negative = false; var _input_positive = false;
//     if (string_char_at(_value, string_length(_value)) == "~") {
//         _value = string_copy(_value, 1, string_length(_value) - 1);
//         if ((_hv >= gp_axislh) && (_hv <= gp_axisrv)) _reverse = true; else _invert = true;
//     }
//     var _pair = _output_negative || _output_positive; var _type = undefined;
//     while ((_type == undefined) && (string_length(_value) > 0)) {
//         var _char = string_char_at(_value, 1); _value = string_delete(_value, 1, 1);
//         if (_char == "-") _input_negative = true;
//         else if (_char == "+") _input_positive = true;
//         else if (_char == "b") _type = _pair? INPUT_MAPPING.BUTTON_PAIR : INPUT_MAPPING.BUTTON;
//         else if (_char == "a") _type = _pair? INPUT_MAPPING.AXIS_PAIR : INPUT_MAPPING.AXIS;
//         else if (_char == "h") _type = _pair? INPUT_MAPPING.HAT_PAIR : INPUT_MAPPING.HAT;
//         else __input_trace("Warning! Mapping entry could not be parsed (full string was \"", _entry, "\")");
//     }
//     if ((_type == undefined) || !(_value spells a number)) { (the trace, unless a character was traced); continue; }
//     var _index = floor(real(_value));
//     var _mapping = variable_struct_get(__mapping_hv_to_raw, _hv);
//     switch (_type) {
//         case INPUT_MAPPING.HAT_PAIR: case INPUT_MAPPING.BUTTON_PAIR:
//             if (_mapping == undefined) _mapping = __set_mapping(_hv, undefined, _type, _name);
//             if (_output_negative) _mapping.__raw_negative = _index; else if (_output_positive) _mapping.__raw_positive = _index;
//         break;
//         case INPUT_MAPPING.AXIS_PAIR:
//             if (_mapping == undefined) _mapping = __set_mapping(_hv, undefined, _type, _name);
//             if (_output_negative) { _mapping.__raw_negative = _index; if (_input_negative) _mapping.__negative_clamp_negative = true; if (_input_positive) _mapping.__negative_clamp_positive = true; }
//             else if (_output_positive) { _mapping.__raw_positive = _index; if (_input_negative) _mapping.__positive_clamp_negative = true; if (_input_positive) _mapping.__positive_clamp_positive = true; }
//         break;
//         default:
//             if (_mapping == undefined) _mapping = __set_mapping(_hv, _index, _type, _name);
//             else __input_trace("Warning! Mapping for \"", _entry, "\" is a redefinition of entry name \"", _name, "\"");
//             if (_invert) _mapping.__invert = true;
//             if (_reverse) _mapping.__reverse = true;
//             if (_input_negative) _mapping.__clamp_negative = true;
//             if (_input_positive) _mapping.__clamp_positive = true;
//         break;
//     }
//     if ((_type == INPUT_MAPPING.HAT) || (_type == INPUT_MAPPING.HAT_PAIR)) {
//         var _mask = floor(round(abs(frac(real(_value)))*1e9)/1e8);
//         if (_type == INPUT_MAPPING.HAT) _mapping.__hat_mask = _mask;
//         else if (_output_negative) _mapping.__hat_mask_negative = _mask; else if (_output_positive) _mapping.__hat_mask_positive = _mask;
//     }
//     if (((_type == INPUT_MAPPING.AXIS) || (_type == INPUT_MAPPING.AXIS_PAIR)) && !__input_axis_is_directional(_hv)
//         && (gamepad_axis_count(__index) > _index)) _mapping.__extended_range = true;
// }
// Outside text must not end the game: a value without a kind letter, or whose
// rest is not a number (real would raise), is traced and skipped. A trigger's
// range is extended only for an axis the device has (count > index): an axis
// it lacks reads 0, which the extended range would hold at 0.5, held.
void ReadDefinition(CInstance* self, CInstance* other, const hvl::Value& g, const hvl::Value& definition)
{
    const hvl::Value table = hvl::GetOn(g, HVL_VAR("__sdl2_look_up_table"));
    const int32_t count = hvl::Length(definition);
    for (int32_t i = 2; i < count; ++i) {
        const hvl::Value e = HVL_CALL(string, hvl::Index(definition, i));
        const hvl::Value colon = HVL_CALL(string_pos, HVL_STR(":"), e);
        hvl::Value name = HVL_CALL(string_copy, e, 1, hvl::Sub(colon, 1));
        hvl::Value value = HVL_CALL(string_delete, e, 1, colon);
        bool outNegative = false, outPositive = false;
        if (hvl::Eq(HVL_CALL(string_char_at, name, 1), HVL_STR("-"))) {
            outNegative = true;
            name = HVL_CALL(string_delete, name, 1, 1);
        } else if (hvl::Eq(HVL_CALL(string_char_at, name, 1), HVL_STR("+"))) {
            outPositive = true;
            name = HVL_CALL(string_delete, name, 1, 1);
        }
        const hvl::Value constant = HVL_STRUCT_GET(table, name);
        if (hvl::IsUndefined(constant)) {
            if (hvl::Ne(name, HVL_STR("platform")))
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Entry name \""), name,
                                HVL_STR("\" not recognised (full string was \""), e, HVL_STR("\")"));
            continue;
        }
        bool invert = false, reverse = false, inNegative = false, inPositive = false;
        if (hvl::Eq(HVL_CALL(string_char_at, value, HVL_CALL(string_length, value)), HVL_STR("~"))) {
            value = HVL_CALL(string_copy, value, 1, hvl::Sub(HVL_CALL(string_length, value), 1));
            if (hvl::Ge(constant, hvl::gp_axislh) && hvl::Le(constant, hvl::gp_axisrv))
                reverse = true;
            else
                invert = true;
        }
        const bool pair = outNegative || outPositive;
        int32_t kind = -1;
        bool traced = false;
        while (kind < 0 && hvl::Gt(HVL_CALL(string_length, value), 0)) {
            const hvl::Value c = HVL_CALL(string_char_at, value, 1);
            value = HVL_CALL(string_delete, value, 1, 1);
            if (hvl::Eq(c, HVL_STR("-"))) {
                inNegative = true;
            } else if (hvl::Eq(c, HVL_STR("+"))) {
                inPositive = true;
            } else if (hvl::Eq(c, HVL_STR("b"))) {
                kind = pair ? zedir::kMappingButtonPair : zedir::kMappingButton;
            } else if (hvl::Eq(c, HVL_STR("a"))) {
                kind = pair ? zedir::kMappingAxisPair : zedir::kMappingAxis;
            } else if (hvl::Eq(c, HVL_STR("h"))) {
                kind = pair ? zedir::kMappingHatPair : zedir::kMappingHat;
            } else {
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Mapping entry could not be parsed (full string was \""),
                                e, HVL_STR("\")"));
                traced = true;
            }
        }
        if (kind < 0 || !SpellsNumber(value)) {
            if (kind >= 0 || !traced)
                HVL_CALL_SCRIPT(__input_trace,
                                HVL_STR("Warning! Mapping entry could not be parsed (full string was \""), e,
                                HVL_STR("\")"));
            continue;
        }
        const hvl::Value number = HVL_CALL(real, value);
        const hvl::Value index = HVL_CALL(floor, number);
        hvl::Value entry =
            HVL_STRUCT_GET(hvl::Get(self, HVL_VAR("__mapping_hv_to_raw")), HVL_CALL(string, constant));
        if (kind == zedir::kMappingHatPair || kind == zedir::kMappingButtonPair) {
            if (hvl::IsUndefined(entry)) entry = SetMapping(self, other, constant, hvl::Undefined(), kind, name);
            if (outNegative)
                hvl::SetOn(entry, HVL_VAR("__raw_negative"), index);
            else if (outPositive)
                hvl::SetOn(entry, HVL_VAR("__raw_positive"), index);
        } else if (kind == zedir::kMappingAxisPair) {
            if (hvl::IsUndefined(entry)) entry = SetMapping(self, other, constant, hvl::Undefined(), kind, name);
            if (outNegative) {
                hvl::SetOn(entry, HVL_VAR("__raw_negative"), index);
                if (inNegative) hvl::SetOn(entry, HVL_VAR("__negative_clamp_negative"), true);
                if (inPositive) hvl::SetOn(entry, HVL_VAR("__negative_clamp_positive"), true);
            } else if (outPositive) {
                hvl::SetOn(entry, HVL_VAR("__raw_positive"), index);
                if (inNegative) hvl::SetOn(entry, HVL_VAR("__positive_clamp_negative"), true);
                if (inPositive) hvl::SetOn(entry, HVL_VAR("__positive_clamp_positive"), true);
            }
        } else {
            if (hvl::IsUndefined(entry))
                entry = SetMapping(self, other, constant, index, kind, name);
            else
                HVL_CALL_SCRIPT(__input_trace, HVL_STR("Warning! Mapping for \""), e,
                                HVL_STR("\" is a redefinition of entry name \""), name, HVL_STR("\""));
            if (invert) hvl::SetOn(entry, HVL_VAR("__invert"), true);
            if (reverse) hvl::SetOn(entry, HVL_VAR("__reverse"), true);
            if (inNegative) hvl::SetOn(entry, HVL_VAR("__clamp_negative"), true);
            if (inPositive) hvl::SetOn(entry, HVL_VAR("__clamp_positive"), true);
        }
        if (kind == zedir::kMappingHat || kind == zedir::kMappingHatPair) {
            const double mask = HatDirection(hvl::Num(number));
            if (kind == zedir::kMappingHat)
                hvl::SetOn(entry, HVL_VAR("__hat_mask"), mask);
            else if (outNegative)
                hvl::SetOn(entry, HVL_VAR("__hat_mask_negative"), mask);
            else if (outPositive)
                hvl::SetOn(entry, HVL_VAR("__hat_mask_positive"), mask);
        }
        if ((kind == zedir::kMappingAxis || kind == zedir::kMappingAxisPair) &&
            !hvl::Truthy(HVL_CALL_SCRIPT(__input_axis_is_directional, constant)) &&
            hvl::Gt(HVL_CALL(gamepad_axis_count, hvl::Get(self, HVL_VAR("__index"))), index))
            hvl::SetOn(entry, HVL_VAR("__extended_range"), true);
    }
}

// ---- built-in controller rules ----

// One step of a built-in layout: an entry for an SDL2 element name (kind
// button, axis or none; then the members its brackets set), or one of the
// gamepad's standard partial layouts, or the Stadia trigger test switched on.
enum class Step : uint8_t { Entry, FaceButtons, DpadHat, Sticks, LeftStick, DpadAndSticks, StadiaTest, ButtonPair };
constexpr int32_t kNoKind = -1; // "raw 0, no kind": an entry that reads nothing
constexpr uint8_t kReverse = 1, kLimited = 2, kExtended = 4, kClampPositive = 8;

struct LayoutStep {
    Step step;
    const char* element = nullptr;
    int32_t kind = kNoKind;
    int32_t raw = 0;
    uint8_t flags = 0;
    int32_t rawNegative = 0, rawPositive = 0; // button pairs
};
constexpr LayoutStep B(const char* e, int32_t raw, uint8_t flags = 0)
{
    return {Step::Entry, e, zedir::kMappingButton, raw, flags};
}
constexpr LayoutStep A(const char* e, int32_t raw, uint8_t flags = 0)
{
    return {Step::Entry, e, zedir::kMappingAxis, raw, flags};
}
constexpr LayoutStep None(const char* e) { return {Step::Entry, e, kNoKind, 0, 0}; }
constexpr LayoutStep Pair(const char* e, int32_t negative, int32_t positive)
{
    return {Step::ButtonPair, e, zedir::kMappingButtonPair, 0, 0, negative, positive};
}
constexpr LayoutStep kFace{Step::FaceButtons}, kDpadHat{Step::DpadHat}, kSticks{Step::Sticks},
    kLeftStick{Step::LeftStick}, kDpadAndSticks{Step::DpadAndSticks}, kStadiaTest{Step::StadiaTest};

// The engine constant of an SDL2 element name: guide and misc1 from the
// global state as it is now, the rest from the look-up table.
hvl::Value ConstantOf(CInstance* self, CInstance* other, const hvl::Value& g, const char* element)
{
    if (std::strcmp(element, "guide") == 0) return hvl::GetOn(g, HVL_VAR("__gp_guide"));
    if (std::strcmp(element, "misc1") == 0) return hvl::GetOn(g, HVL_VAR("__gp_misc1"));
    return HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__sdl2_look_up_table")), hvl::String(element));
}

void ApplyLayout(CInstance* self, CInstance* other, const hvl::Value& g, const LayoutStep* steps, size_t count)
{
    const hvl::Value pad = hvl::Self(self);
    for (size_t i = 0; i < count; ++i) {
        const LayoutStep& s = steps[i];
        switch (s.step) {
        case Step::FaceButtons:
            hvl::CallMember(self, other, pad, HVL_VAR("__set_face_button_mapping"));
            break;
        case Step::DpadHat:
            hvl::CallMember(self, other, pad, HVL_VAR("__set_dpad_hat_mapping"));
            break;
        case Step::Sticks:
            hvl::CallMember(self, other, pad, HVL_VAR("__set_thumbstick_axis_mapping"));
            break;
        case Step::LeftStick:
            hvl::CallMember(self, other, pad, HVL_VAR("__set_thumbstick_axis_mapping"), true);
            break;
        case Step::DpadAndSticks:
            hvl::CallMember(self, other, pad, HVL_VAR("__set_dpad_and_thumbstick_mapping"));
            break;
        case Step::StadiaTest:
            hvl::Set(self, HVL_VAR("__stadia_trigger_test"), true);
            break;
        case Step::ButtonPair: {
            const hvl::Value entry = SetMapping(self, other, ConstantOf(self, other, g, s.element), hvl::Undefined(), s.kind,
                                                hvl::String(s.element));
            hvl::SetOn(entry, HVL_VAR("__raw_negative"), s.rawNegative);
            hvl::SetOn(entry, HVL_VAR("__raw_positive"), s.rawPositive);
            break;
        }
        case Step::Entry: {
            const hvl::Value kind = s.kind == kNoKind ? hvl::Undefined() : hvl::Value(s.kind);
            const hvl::Value entry =
                hvl::CallMember(self, other, pad, HVL_VAR("__set_mapping"),
                                ConstantOf(self, other, g, s.element), s.raw, kind, hvl::String(s.element));
            if (s.flags & kReverse) hvl::SetOn(entry, HVL_VAR("__reverse"), true);
            if (s.flags & kLimited) hvl::SetOn(entry, HVL_VAR("__limited_range"), true);
            if (s.flags & kExtended) hvl::SetOn(entry, HVL_VAR("__extended_range"), true);
            if (s.flags & kClampPositive) hvl::SetOn(entry, HVL_VAR("__clamp_positive"), true);
            break;
        }
        }
    }
}

// The VID+PID key: the vendor id text, then the product id text.
std::string VidPid(CInstance* self, CInstance* other)
{
    const hvl::Value key = hvl::Add(HVL_CALL(string, hvl::Get(self, HVL_VAR("__vendor"))),
                                    HVL_CALL(string, hvl::Get(self, HVL_VAR("__product"))));
    return RValue_GetText(&key);
}

// __guessed_type compared with true or false (undefined equals neither).
bool GuessedIs(CInstance* self, bool value)
{
    return hvl::Eq(hvl::Get(self, HVL_VAR("__guessed_type")), value);
}

struct ControllerRule {
    const char* rawType;
    bool (*applies)(CInstance* self, CInstance* other, const hvl::Value& g);
    const char* message;
    const LayoutStep* steps;
    size_t count;
};

constexpr LayoutStep kStadia[] = {kFace,     B("leftshoulder", 4), B("rightshoulder", 5), B("leftstick", 6),
                                  B("rightstick", 7), B("back", 8),   B("start", 9),        B("guide", 10),
                                  B("misc1", 14),     kDpadHat,       kLeftStick,           kStadiaTest,
                                  B("righttrigger", 11), B("lefttrigger", 12), A("rightx", 3), A("righty", 4)};
constexpr LayoutStep kGameCube[] = {B("a", 0),      B("x", 1),       B("b", 2),       B("y", 3),
                                    B("rightshoulder", 4), B("dpup", 8), B("dpdown", 9), B("dpleft", 10),
                                    B("dpright", 11),  kLeftStick,      A("rightx", 3),  A("righty", 4),
                                    A("lefttrigger", 2, kClampPositive), A("righttrigger", 5, kClampPositive)};
constexpr LayoutStep kApple[] = {B("dpleft", 0),  B("dpdown", 1),       B("dpright", 2),        B("dpup", 3),
                                 B("a", 4),       B("b", 5),            B("x", 6),              B("y", 7),
                                 B("leftshoulder", 8), B("rightshoulder", 9), B("rightstick", 10), B("leftstick", 11),
                                 B("back", 13),   B("start", 14),       A("leftx", 0),          A("rightx", 2),
                                 None("lefttrigger"), None("righttrigger"), A("lefty", 1, kReverse),
                                 A("righty", 3, kReverse), B("guide", 12)};
constexpr LayoutStep kN64[] = {B("a", 1),           B("b", 2),           B("start", 12),       B("leftshoulder", 4),
                               B("rightshoulder", 5), B("lefttrigger", 6), B("righttrigger", 7), kDpadHat,
                               kLeftStick,          Pair("rightx", 3, 8), Pair("righty", 9, 0)};
constexpr LayoutStep kAnnePro[] = {A("lefttrigger", 0, kExtended), A("righttrigger", 1, kExtended), A("leftx", 3),
                                   B("leftshoulder", 0), B("back", 1),  B("dpleft", 2), B("dpup", 3), B("dpdown", 4),
                                   B("dpright", 5), B("rightshoulder", 6), B("start", 7), B("b", 8), B("y", 9),
                                   B("a", 10),     B("x", 11)};
constexpr LayoutStep kNeoGeoMini[] = {B("a", 1), B("b", 0), B("x", 2), B("y", 3), B("back", 8), B("start", 9), kDpadHat};
constexpr LayoutStep kJoyConLeft[] = {B("a", 9),          B("b", 8),     B("x", 7),      B("y", 10),
                                      B("leftshoulder", 2), B("rightshoulder", 4), B("back", 5), B("start", 0),
                                      B("leftstick", 6),  A("leftx", 1, kLimited), A("lefty", 0, kLimited | kReverse)};
constexpr LayoutStep kJoyConRight[] = {B("a", 1),        B("b", 2),      B("x", 0),       B("y", 3),
                                       B("back", 9),     B("start", 8),  B("leftshoulder", 4), B("rightshoulder", 6),
                                       B("leftstick", 10), A("leftx", 1, kLimited | kReverse), A("lefty", 0, kLimited)};
constexpr LayoutStep kAtariVcs[] = {B("a", 0), B("b", 1), B("back", 2), B("start", 3), kDpadHat, B("guide", 4)};
constexpr LayoutStep kWiiRemote[] = {B("dpleft", 5), B("dpdown", 6),       B("dpup", 7),        B("dpright", 8),
                                     B("a", 9),      B("b", 10),           B("leftshoulder", 0), B("lefttrigger", 1),
                                     B("back", 4),   B("start", 3),        B("guide", 2)};
constexpr LayoutStep kWiiClassic[] = {B("dpup", 11),       B("dpleft", 12),        B("dpdown", 14),      B("dpright", 13),
                                      B("a", 1),           B("b", 0),              B("x", 3),            B("y", 2),
                                      B("leftshoulder", 4), B("rightshoulder", 5), B("lefttrigger", 6), B("righttrigger", 7),
                                      B("back", 10),       B("start", 9),          B("guide", 8)};
constexpr LayoutStep kLikeSwitch[] = {kFace,          kDpadAndSticks,       B("leftshoulder", 4), B("rightshoulder", 5),
                                      B("lefttrigger", 6), B("righttrigger", 7), B("back", 8),      B("start", 9),
                                      B("guide", 12),  B("misc1", 13),       B("leftstick", 10),   B("rightstick", 11)};
constexpr LayoutStep kXboxOneWireless[] = {B("a", 0),           B("b", 1),          B("x", 3),        B("y", 4),
                                           B("leftshoulder", 6), B("rightshoulder", 7), B("back", 15), B("start", 11),
                                           B("leftstick", 13),  B("rightstick", 14), kLeftStick,       A("rightx", 3),
                                           A("righty", 4),      kDpadHat,            None("lefttrigger"),
                                           None("righttrigger"), B("guide", 16)};

template <size_t N>
constexpr ControllerRule Rule(const char* rawType, bool (*applies)(CInstance*, CInstance*, const hvl::Value&),
                              const char* message, const LayoutStep (&steps)[N])
{
    return {rawType, applies, message, steps, N};
}

bool Always(CInstance*, CInstance*, const hvl::Value&) { return true; }

// Stage 3, by raw type, first equal name only.
const ControllerRule kRawTypeRules[] = {
    Rule("CommunityStadia", Always, "Setting default Stadia controller mapping", kStadia),
    Rule(
        "CommunityGameCube",
        [](CInstance* self, CInstance* other, const hvl::Value&) {
            return VidPid(self, other) == "3412adbe";
        },
        "Setting GameCube adapter slot to alternate mapping", kGameCube),
    Rule(
        "AppleController",
        [](CInstance* self, CInstance*, const hvl::Value&) { return GuessedIs(self, false); },
        "Setting MFi controller mapping", kApple),
    Rule(
        "CommunityN64",
        [](CInstance* self, CInstance* other, const hvl::Value&) {
            return !GuessedIs(self, true) && VidPid(self, other) == "63257505";
        },
        "Overriding mapping to N64", kN64),
    Rule(
        "CommunityAnnePro",
        [](CInstance*, CInstance*, const hvl::Value& g) { return hvl::TruthyOn(g, HVL_VAR("__on_desktop")); },
        "Overriding mapping to Obins Anne Pro 2", kAnnePro),
    Rule(
        "CommunityNeoGeoMini",
        [](CInstance* self, CInstance*, const hvl::Value&) { return GuessedIs(self, false); },
        "Overriding mapping to NeoGeo Mini", kNeoGeoMini),
    Rule("HIDJoyConLeft", Always, "Overriding mapping to Joy-Con Left", kJoyConLeft),
    Rule("HIDJoyConRight", Always, "Overriding mapping to Joy-Con Right", kJoyConRight),
    Rule("HIDAtariVCSClassic", Always, "Overriding mapping to Atari VCS Classic", kAtariVcs),
    Rule("HIDWiiRemote", Always, "Overriding mapping to Wii Remote", kWiiRemote),
    Rule("HIDWiiClassic", Always, "Overriding mapping to Wii Classic", kWiiClassic),
    Rule(
        "CommunityLikeSwitch",
        [](CInstance* self, CInstance* other, const hvl::Value&) {
            return VidPid(self, other) == "00000000";
        },
        "Setting PowerA Switch controller mapping", kLikeSwitch),
};

// Stage 4, the operating system's rule: the wireless Xbox One pad whose
// trigger axes read as its stick axes.
bool XboxOneWireless(CInstance* self, CInstance* other, const hvl::Value&)
{
    const std::string key = VidPid(self, other);
    if (key == "5e04e002") return true;
    if (key != "5e04fd02") return false;
    const hvl::Value i = hvl::Get(self, HVL_VAR("__index"));
    return hvl::Eq(HVL_CALL(gamepad_axis_value, i, 2), HVL_CALL(gamepad_axis_value, i, 1)) &&
           hvl::Eq(HVL_CALL(gamepad_axis_value, i, 5), HVL_CALL(gamepad_axis_value, i, 4)) &&
           hvl::Eq(hvl::Get(self, HVL_VAR("__button_count")), 17);
}
const ControllerRule kSystemRule =
    Rule("", XboxOneWireless, "Setting Xbox One Wireless controller to alternate mapping. Trigger data unavailable.",
         kXboxOneWireless);

bool ApplyRule(CInstance* self, CInstance* other, const hvl::Value& g, const ControllerRule& rule)
{
    if (!rule.applies(self, other, g)) return false;
    HVL_CALL_SCRIPT(__input_trace, hvl::String(rule.message));
    ApplyLayout(self, other, g, rule.steps, rule.count);
    return true;
}

// switch (__raw_type) { case "CommunityStadia": ...; case "CommunityGameCube": if (__vendor + __product == "3412adbe") {...} ... }
bool RawTypeRules(CInstance* self, CInstance* other, const hvl::Value& g)
{
    const hvl::Value rawType = hvl::Get(self, HVL_VAR("__raw_type"));
    for (const ControllerRule& rule : kRawTypeRules)
        if (hvl::Eq(rawType, hvl::String(rule.rawType))) return ApplyRule(self, other, g, rule);
    return false;
}

// The adjustments after a definition: the Ouya's guide button, and the Elite
// pad's paddles 2 and 3, which trade their raw indices.
void AdjustDefinition(CInstance* self, CInstance* other, const hvl::Value& g)
{
    if (hvl::Eq(hvl::Get(self, HVL_VAR("__raw_type")), HVL_STR("CommunityOuya")))
        SetMapping(self, other, hvl::GetOn(g, HVL_VAR("__gp_guide")), hvl::Value(15), zedir::kMappingButton,
                   HVL_STR("guide"));
    if (!hvl::Eq(hvl::Get(self, HVL_VAR("__simple_type")), HVL_STR("xbox one")) ||
        !hvl::Truthy(HVL_CALL_SCRIPT(__input_string_contains, hvl::Get(self, HVL_VAR("__description")),
                                     HVL_STR("Elite"))))
        return;
    const hvl::Value table = hvl::Get(self, HVL_VAR("__mapping_hv_to_raw"));
    const hvl::Value paddle2 = hvl::GetOn(g, HVL_VAR("__gp_paddle2")),
                     paddle3 = hvl::GetOn(g, HVL_VAR("__gp_paddle3"));
    const hvl::Value second = HVL_STRUCT_GET(table, HVL_CALL(string, paddle2));
    const hvl::Value third = HVL_STRUCT_GET(table, HVL_CALL(string, paddle3));
    if (!hvl::Truthy(HVL_CALL(is_struct, second)) || !hvl::Truthy(HVL_CALL(is_struct, third))) return;
    const hvl::Value raw2 = hvl::GetOn(second, HVL_VAR("__raw"));
    SetMapping(self, other, paddle2, hvl::GetOn(third, HVL_VAR("__raw")), zedir::kMappingButton,
               HVL_STR("paddle2"));
    SetMapping(self, other, paddle3, raw2, zedir::kMappingButton, HVL_STR("paddle3"));
}

// The XInput layout: button bit numbers, the stick axes (vertical ones
// reversed), and the triggers' analogue values through axis codes 4096 + 10
// and 4096 + 11, scaled up from the range a trigger is first trusted to reach.
void XInputLayout(CInstance* self, CInstance* other)
{
    struct Row {
        const char* name;
        int32_t constant, kind, raw;
    };
    static constexpr Row kRows[] = {
        {"dpup", hvl::gp_padu, zedir::kMappingButton, 0},
        {"dpdown", hvl::gp_padd, zedir::kMappingButton, 1},
        {"dpleft", hvl::gp_padl, zedir::kMappingButton, 2},
        {"dpright", hvl::gp_padr, zedir::kMappingButton, 3},
        {"start", hvl::gp_start, zedir::kMappingButton, 4},
        {"back", hvl::gp_select, zedir::kMappingButton, 5},
        {"leftstick", hvl::gp_stickl, zedir::kMappingButton, 6},
        {"rightstick", hvl::gp_stickr, zedir::kMappingButton, 7},
        {"leftshoulder", hvl::gp_shoulderl, zedir::kMappingButton, 8},
        {"rightshoulder", hvl::gp_shoulderr, zedir::kMappingButton, 9},
        {"a", hvl::gp_face1, zedir::kMappingButton, 12},
        {"b", hvl::gp_face2, zedir::kMappingButton, 13},
        {"x", hvl::gp_face3, zedir::kMappingButton, 14},
        {"y", hvl::gp_face4, zedir::kMappingButton, 15},
        {"leftx", hvl::gp_axislh, zedir::kMappingAxis, 0},
        {"rightx", hvl::gp_axisrh, zedir::kMappingAxis, 2},
        {"lefty", hvl::gp_axislv, zedir::kMappingAxis, 1},
        {"righty", hvl::gp_axisrv, zedir::kMappingAxis, 3},
        {"lefttrigger", hvl::gp_shoulderlb, zedir::kMappingAxis, zedir::kTriggerAxisLeft},
        {"righttrigger", hvl::gp_shoulderrb, zedir::kMappingAxis, zedir::kTriggerAxisRight},
    };
    hvl::Value left, right;
    for (const Row& r : kRows) {
        const hvl::Value entry = SetMapping(self, other, hvl::Value(r.constant), hvl::Value(r.raw), r.kind,
                                            hvl::String(r.name));
        if (r.constant == hvl::gp_axislv || r.constant == hvl::gp_axisrv)
            hvl::SetOn(entry, HVL_VAR("__reverse"), true);
        if (r.constant == hvl::gp_shoulderlb) left = entry;
        if (r.constant == hvl::gp_shoulderrb) right = entry;
    }
    hvl::Set(self, HVL_VAR("__xinput_trigger_range"), 0.24609375); // 63/256
    const hvl::Value scale = hvl::Div(1, hvl::Get(self, HVL_VAR("__xinput_trigger_range")));
    hvl::SetOn(left, HVL_VAR("__scale"), scale);
    hvl::SetOn(right, HVL_VAR("__scale"), scale);
}

} // namespace

// function __input_gamepad_set_mapping() {
//     __custom_mapping = false;
//     if (__blacklisted) { __set_custom_mapping(); __mapping_hv_to_raw = {}; __mapping_array = []; return; }
//     if (__xinput) { (the XInput layout); return; }
//     switch (__raw_type) { (the built-in controller rules by raw type, above: each traces its
//         message, makes its layout and returns) }
//     if ((__vendor + __product == "5e04e002") || ((__vendor + __product == "5e04fd02") && (the trigger
//         axes read as the stick axes) && (__button_count == 17))) { (the Xbox One Wireless layout); return; }
//     if (_global.__on_desktop) {
//         if (is_array(__sdl2_definition)) {
//             (read the definition element by element);
//             if (__raw_type == "CommunityOuya") __set_mapping(_global.__gp_guide, 15, INPUT_MAPPING.BUTTON, "guide");
//             if ((__simple_type == "xbox one") && __input_string_contains(__description, "Elite")
//                 && is_struct(__mapping_hv_to_raw[$ string(_global.__gp_paddle2)])
//                 && is_struct(__mapping_hv_to_raw[$ string(_global.__gp_paddle3)])) { (paddles 2 and 3 trade raw indices) }
//             return;
//         }
//         __input_trace("No SDL2 remapping available, falling back to Holvane's mapping (", __mapping, ")");
//     }
//     __set_mapping(gp_face1, gp_face1, INPUT_MAPPING.BUTTON, "a", false); ... (the native layout)
// }
// A standard slot (the runtime's standard-layout pads) that is not an XInput
// slot takes the runtime's layout, as an XInput slot takes its own, before the
// built-in rules and the database, which read a raw joystick's indices.
HVL_SCRIPT(__input_gamepad_set_mapping)
{
    const hvl::Value g = HVL_CALL_SCRIPT(__input_global);
    hvl::Set(self, HVL_VAR("__custom_mapping"), false);
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__blacklisted")))) {
        hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__set_custom_mapping"));
        hvl::Set(self, HVL_VAR("__mapping_hv_to_raw"), hvl::NewStruct());
        hvl::Set(self, HVL_VAR("__mapping_array"), hvl::NewArray());
        return result;
    }
    if (hvl::Truthy(hvl::Get(self, HVL_VAR("__xinput")))) {
        XInputLayout(self, other);
        return result;
    }
    const bool standard = hvl::Lt(hvl::Get(self, HVL_VAR("__index")), zedir::kStandardSlots);
    if (!standard) {
        if (RawTypeRules(self, other, g) || ApplyRule(self, other, g, kSystemRule)) return result;
        if (hvl::TruthyOn(g, HVL_VAR("__on_desktop"))) {
            const hvl::Value definition = hvl::Get(self, HVL_VAR("__sdl2_definition"));
            if (hvl::Truthy(HVL_CALL(is_array, definition))) {
                ReadDefinition(self, other, g, definition);
                AdjustDefinition(self, other, g);
                return result;
            }
            HVL_CALL_SCRIPT(__input_trace,
                            HVL_STR("No SDL2 remapping available, falling back to Holvane's mapping ("),
                            hvl::Get(self, HVL_VAR("__mapping")), HVL_STR(")"));
        }
    }
    struct Native {
        const char* name;
        int32_t constant, kind;
    };
    static constexpr Native kNative[] = {
        {"a", hvl::gp_face1, zedir::kMappingButton},         {"b", hvl::gp_face2, zedir::kMappingButton},
        {"x", hvl::gp_face3, zedir::kMappingButton},         {"y", hvl::gp_face4, zedir::kMappingButton},
        {"leftshoulder", hvl::gp_shoulderl, zedir::kMappingButton},
        {"rightshoulder", hvl::gp_shoulderr, zedir::kMappingButton},
        {"start", hvl::gp_start, zedir::kMappingButton},     {"dpup", hvl::gp_padu, zedir::kMappingButton},
        {"dpdown", hvl::gp_padd, zedir::kMappingButton},     {"dpleft", hvl::gp_padl, zedir::kMappingButton},
        {"dpright", hvl::gp_padr, zedir::kMappingButton},    {"leftx", hvl::gp_axislh, zedir::kMappingAxis},
        {"lefty", hvl::gp_axislv, zedir::kMappingAxis},      {"leftstick", hvl::gp_stickl, zedir::kMappingButton},
        {"rightx", hvl::gp_axisrh, zedir::kMappingAxis},     {"righty", hvl::gp_axisrv, zedir::kMappingAxis},
        {"rightstick", hvl::gp_stickr, zedir::kMappingButton},
        {"lefttrigger", hvl::gp_shoulderlb, zedir::kMappingAxis},
        {"righttrigger", hvl::gp_shoulderrb, zedir::kMappingAxis},
        {"back", hvl::gp_select, zedir::kMappingButton}};
    // A standard slot's triggers are its buttons 10 and 11 read as values (axis
    // codes 4096 + button, as the XInput layout reads them): the runtime's axis
    // reading of the trigger constants would give the left stick.
    for (const Native& n : kNative) {
        const int32_t raw = !standard                            ? n.constant
                            : n.constant == hvl::gp_shoulderlb ? zedir::kTriggerAxisLeft
                            : n.constant == hvl::gp_shoulderrb ? zedir::kTriggerAxisRight
                                                               : n.constant;
        hvl::CallMember(self, other, hvl::Self(self), HVL_VAR("__set_mapping"), n.constant, raw, n.kind,
                        hvl::String(n.name), false);
    }
    return result;
}

ZEDIR_UNIT(__input_gamepad_set_mapping);

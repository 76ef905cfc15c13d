// scripts/input/input_system_import: the whole input configuration from an
// export, in its current or older key form. The record is checked whole,
// every player's settings included, before any of it is applied, so a
// refused import changes nothing.
#include <string>

#include "zedir/library.h"

namespace
{

// A member in its current key form, else in its older one (without "__").
hvl::Value Either(CInstance* self, CInstance* other, const RValue& root, const char* current, const char* older,
                  bool useOlder)
{
    return Zedir_MemberOf(self, other, root, useOlder ? older : current);
}

// An accessibility verb list longer than this is damaged (each entry names a verb).
constexpr int32_t kMaxAccessibilityVerbs = 256;

// A switch's value: any truth value the setters take (a bool or a number of any kind).
bool IsTruthValue(const RValue& v)
{
    const uint32_t kind = hvl::KindOf(v);
    return kind == RV_BOOL || kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64;
}

// An accessibility verb list into its set: every element names a member.
hvl::Value VerbSet(CInstance* self, CInstance* other, const RValue& verbs)
{
    const hvl::Value set = hvl::NewStruct();
    for (int32_t i = 0; i < hvl::Length(verbs); ++i) HVL_CALL(variable_struct_set, set, hvl::Index(verbs, i), true);
    return set;
}

// Whether every element of a verb list names a member variable_struct_set
// takes (not empty, not an internal "@@" name), so applying it cannot raise.
bool VerbNamesSettable(CInstance* self, CInstance* other, const RValue& verbs)
{
    for (int32_t i = 0; i < hvl::Length(verbs); ++i) {
        const hvl::Value name = HVL_CALL(string, hvl::Index(verbs, i));
        if (hvl::Eq(name, HVL_STR("")) || hvl::Eq(HVL_CALL(string_copy, name, 1, 2), HVL_STR("@@"))) return false;
    }
    return true;
}

// A record given as a struct in the older key form gains the current keys,
// as the import reads them: `__accessibility` (with its four "__" members),
// `__mouse` and `__players` naming the older members. Done once it passed.
void GiveCurrentKeys(CInstance* self, CInstance* other, const RValue& data)
{
    if (!hvl::Truthy(HVL_CALL(is_struct, data))) return; // a text's parse is nobody's record
    if (!hvl::Truthy(HVL_CALL(is_struct, Zedir_MemberOf(self, other, data, "__accessibility")))) {
        const hvl::Value accessibility = Zedir_MemberOf(self, other, data, "accessibility");
        hvl::SetOn(data, HVL_VAR("__accessibility"), accessibility);
        for (const char* name : {"momentary_state", "momentary_verbs", "cooldown_state", "cooldown_verbs"})
            HVL_CALL(variable_struct_set, accessibility, hvl::String((std::string("__") + name).c_str()),
                     Zedir_MemberOf(self, other, accessibility, name));
    }
    if (!hvl::Truthy(HVL_CALL(is_struct, Zedir_MemberOf(self, other, data, "__mouse"))))
        hvl::SetOn(data, HVL_VAR("__mouse"), Zedir_MemberOf(self, other, data, "mouse"));
    if (hvl::KindOf(Zedir_MemberOf(self, other, data, "__players")) != RV_ARRAY)
        hvl::SetOn(data, HVL_VAR("__players"), Zedir_MemberOf(self, other, data, "players"));
}

} // namespace

// The record checked in the order of the import's messages; the result holds
// what the import applies: the four accessibility values, the two mouse
// values and each player's checked settings.
hvl::Value Zedir_SystemChecked(CInstance* self, CInstance* other, const RValue& g, const RValue& data)
{
    const hvl::Value root = Zedir_SettingsRoot(self, other, data);
    const hvl::Value checked = hvl::NewStruct();
    bool older = !hvl::Truthy(HVL_CALL(is_struct, Zedir_MemberOf(self, other, root, "__accessibility")));
    const hvl::Value accessibility = Either(self, other, root, "__accessibility", "accessibility", older);
    if (!hvl::Truthy(HVL_CALL(is_struct, accessibility)))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Accessibility settings are corrupted"));
    struct Part {
        const char* current;
        const char* older;
        bool list;
        const char* corrupted;
    };
    const Part parts[] = {
        {"__momentary_state", "momentary_state", false, "Momentary toggle state is corrupted"},
        {"__momentary_verbs", "momentary_verbs", true, "Momentary toggle verbs are corrupted"},
        {"__cooldown_state", "cooldown_state", false, "Cooldown state is corrupted"},
        {"__cooldown_verbs", "cooldown_verbs", true, "Cooldown verbs are corrupted"},
    };
    for (const Part& part : parts) {
        const hvl::Value value = Either(self, other, accessibility, part.current, part.older, older);
        if (part.list ? hvl::KindOf(value) != RV_ARRAY || hvl::Length(value) > kMaxAccessibilityVerbs ||
                            !VerbNamesSettable(self, other, value)
                      : !IsTruthValue(value))
            HVL_CALL_SCRIPT(__input_error, hvl::String(part.corrupted));
        HVL_CALL(variable_struct_set, checked, hvl::String(part.current), value);
    }
    older = !hvl::Truthy(HVL_CALL(is_struct, Zedir_MemberOf(self, other, root, "__mouse")));
    const hvl::Value mouse = Either(self, other, root, "__mouse", "mouse", older);
    const hvl::Value capture = Either(self, other, mouse, "__capture", "capture", older);
    const hvl::Value sensitivity = Either(self, other, mouse, "__sensitivity", "sensitivity", older);
    const uint32_t kind = hvl::KindOf(sensitivity);
    const double number =
        (kind == RV_NUMBER || kind == RV_INT32 || kind == RV_INT64) ? hvl::Num(sensitivity) : __builtin_nan("");
    if (!hvl::Truthy(HVL_CALL(is_struct, mouse)) || !IsTruthValue(capture) || !(number - number == 0))
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Mouse settings are corrupted"));
    hvl::SetOn(checked, HVL_VAR("__capture"), capture);
    hvl::SetOn(checked, HVL_VAR("__sensitivity"), sensitivity);
    hvl::Value players = Zedir_MemberOf(self, other, root, "__players");
    if (hvl::KindOf(players) != RV_ARRAY) players = Zedir_MemberOf(self, other, root, "players");
    if (hvl::KindOf(players) != RV_ARRAY) HVL_CALL_SCRIPT(__input_error, HVL_STR("Player settings are corrupted"));
    const int32_t expected = hvl::Length(hvl::GetOn(g, HVL_VAR("__players")));
    if (hvl::Length(players) != expected)
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Player settings length mismatch\nFound "), hvl::Length(players),
                        HVL_STR(" players in JSON but we are expecting "), expected, HVL_STR(" players"));
    const hvl::Value checkedPlayers = hvl::NewArray();
    for (int32_t i = 0; i < expected; ++i)
        HVL_CALL(array_push, checkedPlayers,
                 Zedir_PlayerSettingsChecked(self, other, zedir::PlayerAt(g, i), hvl::Index(players, i)));
    hvl::SetOn(checked, HVL_VAR("__players"), checkedPlayers);
    return checked;
}

// function input_system_import(_json) {
//     var _root = is_string(_json)? json_parse(_json) : _json;
//     if (!is_struct(_root)) { __input_error("Input must be valid JSON (typeof=", typeof(_json), ")"); return; }
//     input_system_reset();
//     (accessibility, in its current or older form: the toggle switch and verbs, the cooldown switch and verbs)
//     (mouse: input_mouse_capture_set(__capture, __sensitivity))
//     (players: the array's length must be the library's; each player's __import)
// }
HVL_SCRIPT(input_system_import, _json)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value checked = Zedir_SystemChecked(self, other, g, _json);
    GiveCurrentKeys(self, other, _json);
    HVL_CALL_SCRIPT(input_system_reset);
    hvl::SetOn(g, HVL_VAR("__toggle_momentary_state"), hvl::GetOn(checked, HVL_VAR("__momentary_state")));
    hvl::SetOn(g, HVL_VAR("__toggle_momentary_dict"),
               VerbSet(self, other, hvl::GetOn(checked, HVL_VAR("__momentary_verbs"))));
    hvl::SetOn(g, HVL_VAR("__cooldown_state"), hvl::GetOn(checked, HVL_VAR("__cooldown_state")));
    hvl::SetOn(g, HVL_VAR("__cooldown_dict"),
               VerbSet(self, other, hvl::GetOn(checked, HVL_VAR("__cooldown_verbs"))));
    HVL_CALL_SCRIPT(input_mouse_capture_set, hvl::GetOn(checked, HVL_VAR("__capture")),
                    hvl::GetOn(checked, HVL_VAR("__sensitivity")));
    const hvl::Value players = hvl::GetOn(checked, HVL_VAR("__players"));
    for (int32_t i = 0; i < hvl::Length(players); ++i)
        Zedir_PlayerSettingsApply(self, other, zedir::PlayerAt(g, i), hvl::Index(players, i));
    return result;
}

ZEDIR_UNIT(input_system_import);

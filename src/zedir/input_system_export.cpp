// scripts/input/input_system_export: the whole input configuration (the
// accessibility switches and verbs, mouse capture, every player's settings)
// as a struct or JSON text, which the game stores itself.
#include "zedir/library.h"

// function input_system_export(_string = true, _pretty = false) {
//     var _players = array_create(INPUT_MAX_PLAYERS, undefined);
//     var _root = {
//         __accessibility: { __momentary_state: _global.__toggle_momentary_state,
//             __momentary_verbs: variable_struct_get_names(_global.__toggle_momentary_dict),
//             __cooldown_state: _global.__cooldown_state,
//             __cooldown_verbs: variable_struct_get_names(_global.__cooldown_dict) },
//         __mouse: { __capture: _global.__mouse_capture, __sensitivity: _global.__mouse_capture_sensitivity },
//         __players: _players,
//     };
//     var _i = 0; repeat(INPUT_MAX_PLAYERS) { with (_global.__players[_i]) _players[@ _i] = __export(); ++_i; }
//     if (!_string) return _root; return _pretty? __input_snap_to_json(_root, true, true) : json_stringify(_root);
// }
// The switches are written as the bools their import takes, whatever truth
// value the game gave them.
HVL_SCRIPT_ARGS(input_system_export, _string, _pretty)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_string)) hvl::Assign(_string, hvl::ScalarValue(true));
    if (hvl::IsUndefined(_pretty)) hvl::Assign(_pretty, hvl::ScalarValue(false));
    const hvl::Value players =
        HVL_CALL(array_create, static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS), hvl::Undefined());
    const hvl::Value accessibility = hvl::NewStruct(
        HVL_VAR("__momentary_state"), hvl::Bool(hvl::TruthyOn(g, HVL_VAR("__toggle_momentary_state"))), HVL_VAR("__momentary_verbs"),
        HVL_CALL(variable_struct_get_names, hvl::GetOn(g, HVL_VAR("__toggle_momentary_dict"))),
        HVL_VAR("__cooldown_state"), hvl::Bool(hvl::TruthyOn(g, HVL_VAR("__cooldown_state"))), HVL_VAR("__cooldown_verbs"),
        HVL_CALL(variable_struct_get_names, hvl::GetOn(g, HVL_VAR("__cooldown_dict"))));
    const hvl::Value mouse = hvl::NewStruct(HVL_VAR("__capture"), hvl::Bool(hvl::TruthyOn(g, HVL_VAR("__mouse_capture"))),
                                            HVL_VAR("__sensitivity"),
                                            hvl::GetOn(g, HVL_VAR("__mouse_capture_sensitivity")));
    const hvl::Value root = hvl::NewStruct(HVL_VAR("__accessibility"), accessibility, HVL_VAR("__mouse"), mouse,
                                           HVL_VAR("__players"), players);
    for (int32_t i = 0; i < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++i)
        HVL_CALL(array_set, players, i, HVL_CALL_MEMBER(zedir::PlayerAt(g, i), __export));
    return hvl::Return(result, Zedir_ExportAs(self, other, root, _string, _pretty));
}

ZEDIR_UNIT(input_system_export);

// scripts/input/input_join_params_get: the join parameters, in one struct
// refilled on every call.
#include "zedir/library.h"

// function input_join_params_get() {
//     static _struct = {};
//     _struct.__min_players = _global.__join_player_min; _struct.__max_players = _global.__join_player_max;
//     _struct.__leave_verb = _global.__join_leave_verb; _struct.__abort_callback = _global.__join_abort_callback;
//     _struct.__drop_down = _global.__join_drop_down;
//     return _struct;
// }
HVL_SCRIPT(input_join_params_get)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_;
    if (!hvl::Truthy(HVL_CALL(is_struct, hvl::Get(st, HVL_VAR("_struct"))))) hvl::Set(st, HVL_VAR("_struct"), hvl::NewStruct());
    const hvl::Value params = hvl::Get(st, HVL_VAR("_struct"));
    hvl::SetOn(params, HVL_VAR("__min_players"), hvl::GetOn(g, HVL_VAR("__join_player_min")));
    hvl::SetOn(params, HVL_VAR("__max_players"), hvl::GetOn(g, HVL_VAR("__join_player_max")));
    hvl::SetOn(params, HVL_VAR("__leave_verb"), hvl::GetOn(g, HVL_VAR("__join_leave_verb")));
    hvl::SetOn(params, HVL_VAR("__abort_callback"), hvl::GetOn(g, HVL_VAR("__join_abort_callback")));
    hvl::SetOn(params, HVL_VAR("__drop_down"), hvl::GetOn(g, HVL_VAR("__join_drop_down")));
    return hvl::Return(result, params);
}

ZEDIR_UNIT(input_join_params_get);

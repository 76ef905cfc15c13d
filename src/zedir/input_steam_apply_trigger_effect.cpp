// scripts/input/__input_steam_apply_trigger_effect: sends one adaptive-trigger effect through Steam Input.
#include "zedir/library.h"

namespace
{

// A copy of the effect's parameters with `amplitude` and `strength` scaled by the strength.
hvl::Value ScaledParams(CInstance* self, CInstance* other, const RValue& params, const RValue& strength)
{
    hvl::Value copy = hvl::NewStruct();
    const hvl::Value names = HVL_CALL(variable_struct_get_names, params);
    for (int32_t i = 0; i < hvl::Length(names); ++i) {
        const hvl::Value name = hvl::Index(names, i);
        hvl::Value value = HVL_STRUCT_GET(params, name);
        if (hvl::Eq(name, HVL_STR("amplitude")) || hvl::Eq(name, HVL_STR("strength"))) value = hvl::Mul(value, strength);
        HVL_CALL(variable_struct_set, copy, name, value);
    }
    return copy;
}

} // namespace

// function __input_steam_apply_trigger_effect(_steam_handle, _effect, _trigger_index, _strength) {
//     static _global = __input_global();
//     static _steam_trigger_params = {};
//     static _command_array = [{}, {}];
//     if (_global.__on_wine) return false;
//     if (!is_numeric(_steam_handle)) return false;
//     if (!is_struct(_effect) || !is_struct(_effect.__params)) return false;
//     _command_array[0].command_data = {}; _command_array[1].command_data = {};
//     var _params = variable_clone(_effect.__params);   (amplitude and strength times _strength)
//     _command_array[_trigger_index].command_data[$ _effect.__mode_name + "_param"] = _params;
//     _command_array[0].mode = steam_input_sce_pad_trigger_effect_mode_off;
//     _command_array[1].mode = steam_input_sce_pad_trigger_effect_mode_off;
//     _command_array[_trigger_index].mode = _global.__steam_trigger_mode[$ string(_effect.__mode)];
//     _steam_trigger_params.command = _command_array;
//     _steam_trigger_params.trigger_mask = (_trigger_index == 0)?
//         steam_input_sce_pad_trigger_effect_trigger_mask_l2 : steam_input_sce_pad_trigger_effect_trigger_mask_r2;
//     return steam_input_set_dualsense_trigger_effect(_steam_handle, _steam_trigger_params);
// }
// The extension's calls go through a try statement, as the library's other
// Steam calls do: a missing or raising one traces and answers false.
HVL_SCRIPT_ARGS(__input_steam_apply_trigger_effect, _steam_handle, _effect, _trigger_index, _strength)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_;
    if (hvl::KindOf(hvl::Get(st, HVL_VAR("_command_array"))) != RV_ARRAY) {
        hvl::Set(st, HVL_VAR("_steam_trigger_params"), hvl::NewStruct());
        hvl::Set(st, HVL_VAR("_command_array"), hvl::NewArray(hvl::NewStruct(), hvl::NewStruct()));
    }
    if (hvl::TruthyOn(g, HVL_VAR("__on_wine"))) return hvl::Return(result, false);
    if (!hvl::Truthy(HVL_CALL(is_numeric, _steam_handle))) return hvl::Return(result, false);
    if (!hvl::Truthy(HVL_CALL(is_struct, _effect))) return hvl::Return(result, false);
    const hvl::Value params = hvl::GetOn(_effect, HVL_VAR("__params"));
    if (!hvl::Truthy(HVL_CALL(is_struct, params))) return hvl::Return(result, false);
    const int32_t index = hvl::Eq(_trigger_index, 0) ? 0 : 1;
    const hvl::Value commands = hvl::Get(st, HVL_VAR("_command_array"));
    hvl::Value answer = false;
    HVL_TRY
    {
        for (int32_t i = 0; i < 2; ++i) hvl::SetOn(hvl::Index(commands, i), HVL_VAR("command_data"), hvl::NewStruct());
        const hvl::Value command = hvl::Index(commands, index);
        HVL_CALL(variable_struct_set, hvl::GetOn(command, HVL_VAR("command_data")),
                 hvl::Add(hvl::GetOn(_effect, HVL_VAR("__mode_name")), HVL_STR("_param")),
                 ScaledParams(self, other, params, _strength));
        const hvl::Value off = hvl::CallBuiltinNamed(self, other, "steam_input_sce_pad_trigger_effect_mode_off");
        for (int32_t i = 0; i < 2; ++i) hvl::SetOn(hvl::Index(commands, i), HVL_VAR("mode"), off);
        hvl::SetOn(command, HVL_VAR("mode"),
                   HVL_STRUCT_GET(hvl::GetOn(g, HVL_VAR("__steam_trigger_mode")),
                            HVL_CALL(string, hvl::GetOn(_effect, HVL_VAR("__mode")))));
        const hvl::Value sent = hvl::Get(st, HVL_VAR("_steam_trigger_params"));
        hvl::SetOn(sent, HVL_VAR("command"), commands);
        hvl::SetOn(sent, HVL_VAR("trigger_mask"),
                   hvl::CallBuiltinNamed(self, other,
                                         index == 0 ? "steam_input_sce_pad_trigger_effect_trigger_mask_l2"
                                                    : "steam_input_sce_pad_trigger_effect_trigger_mask_r2"));
        answer = hvl::CallBuiltinNamed(self, other, "steam_input_set_dualsense_trigger_effect", _steam_handle, sent);
    }
    HVL_CATCH(e)
    {
        static_cast<void>(e);
        HVL_CALL_SCRIPT(__input_trace, HVL_STR("Steamworks extension unavailable"));
    }
    HVL_END_TRY;
    return hvl::Return(result, answer);
}

ZEDIR_UNIT(__input_steam_apply_trigger_effect);

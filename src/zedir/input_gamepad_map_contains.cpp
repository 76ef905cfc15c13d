// scripts/input/input_gamepad_map_contains: whether a slot's gamepad maps every given constant.
#include "zedir/library.h"

// function input_gamepad_map_contains(_index, _array) {
//     static _global = __input_global();
//     (the slot rules: false when refused)
//     if (!is_array(_array)) _array = [_array];
//     var _i = 0; repeat(array_length(_array)) {
//         var _gp = _array[_i];
//         if (input_gamepad_constant_get_name(_gp) == "unknown") return false;
//         if (variable_struct_get(_gamepad.__mapping_hv_to_raw, _gp) == undefined) return false;
//         ++_i;
//     }
//     return true;
// }
HVL_SCRIPT(input_gamepad_map_contains, _index, _array)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (hvl::IsUndefined(gamepad)) return hvl::Return(result, hvl::Bool(false));
    const hvl::Value constants = hvl::Truthy(HVL_CALL(is_array, _array)) ? hvl::Value(_array) : hvl::NewArray(_array);
    const hvl::Value table = hvl::GetOn(gamepad, HVL_VAR("__mapping_hv_to_raw"));
    for (int32_t i = 0; i < hvl::Length(constants); ++i) {
        const hvl::Value constant = hvl::Index(constants, i);
        if (hvl::Eq(HVL_CALL_SCRIPT(input_gamepad_constant_get_name, constant), HVL_STR("unknown")) ||
            hvl::IsUndefined(HVL_STRUCT_GET(table, constant)))
            return hvl::Return(result, hvl::Bool(false));
    }
    return hvl::Return(result, hvl::Bool(true));
}

ZEDIR_UNIT(input_gamepad_map_contains);

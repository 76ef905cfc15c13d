// scripts/input/input_gamepad_get_map: the engine constants a slot's gamepad maps, in mapping order.
#include <utility>

#include "zedir/library.h"

// function input_gamepad_get_map(_index) {
//     static _global = __input_global();
//     (the slot rules: an empty array when refused)
//     var _mapping_array = _gamepad.__mapping_array;
//     var _output = array_create(array_length(_mapping_array), undefined);
//     var _i = 0; repeat(array_length(_mapping_array)) { _output[_i] = _mapping_array[_i].__hv; ++_i; }
//     return _output;
// }
HVL_SCRIPT(input_gamepad_get_map, _index)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value gamepad = zedir::GamepadAt(g, _index);
    if (hvl::IsUndefined(gamepad)) return hvl::Return(result, hvl::NewArray());
    const hvl::Value entries = hvl::GetOn(gamepad, HVL_VAR("__mapping_array"));
    const int32_t count = hvl::Length(entries);
    hvl::Value output = HVL_CALL(array_create, count, hvl::Undefined());
    for (int32_t i = 0; i < count; ++i)
        hvl::SetIndex(output, i, hvl::GetOn(hvl::Index(entries, i), HVL_VAR("__hv")));
    return hvl::Return(result, std::move(output));
}

ZEDIR_UNIT(input_gamepad_get_map);

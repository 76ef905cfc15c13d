// scripts/input/input_source_detect_new: the first source held by no player
// that shows input in this frame (gamepads first), or undefined.
#include "zedir/library.h"

// function input_source_detect_new() {
//     var _count = array_length(_global.__source_gamepad);
//     var _i = _global.__using_steamworks? 0 : _count - 1;
//     repeat(_count) {
//         var _source = _global.__source_gamepad[_i];
//         if (input_source_detect_input(_source, true)) return _source;
//         _i += _global.__using_steamworks? 1 : -1;
//     }
//     if (input_source_detect_input(_global.__source_keyboard, true)) return _global.__source_keyboard;
//     if (input_source_detect_input(_global.__source_mouse, true)) return _global.__source_mouse;
//     if (input_source_detect_input(_global.__source_touch, true)) return _global.__source_touch;
//     return undefined;
// }
HVL_SCRIPT(input_source_detect_new)
{
    ZEDIR_STATIC_GLOBAL(g);
    const int32_t count = hvl::Length(hvl::GetOn(g, HVL_VAR("__source_gamepad")));
    const bool steam = hvl::TruthyOn(g, HVL_VAR("__using_steamworks"));
    for (int32_t n = 0, i = steam ? 0 : count - 1; n < count; ++n, i += steam ? 1 : -1) {
        const hvl::Value source = hvl::GetElement(hvl::AsInstance(g), HVL_VAR("__source_gamepad"), i);
        if (hvl::Truthy(HVL_CALL_SCRIPT(input_source_detect_input, source, true))) return hvl::Return(result, source);
    }
    const hvl::Value others[] = {hvl::GetOn(g, HVL_VAR("__source_keyboard")), hvl::GetOn(g, HVL_VAR("__source_mouse")),
                                 hvl::GetOn(g, HVL_VAR("__source_touch"))};
    for (const hvl::Value& source : others)
        if (hvl::Truthy(HVL_CALL_SCRIPT(input_source_detect_input, source, true))) return hvl::Return(result, source);
    return result;
}

ZEDIR_UNIT(input_source_detect_new);

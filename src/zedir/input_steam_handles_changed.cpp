// scripts/input/__input_steam_handles_changed: whether the connected Steam Input controllers changed.
#include "zedir/library.h"

// function __input_steam_handles_changed() {
//     static _global = __input_global();
//     var _handles = steam_input_get_connected_controllers();
//     if (!is_array(_handles)) return false;
//     if (array_length(_global.__steam_handles) != array_length(_handles)) return true;
//     var _i = 0; repeat(array_length(_handles)) { if (_handles[_i] != _global.__steam_handles[_i]) return true; ++_i; }
//     _i = 0; repeat(array_length(_global.__gamepads)) {
//         var _gamepad = _global.__gamepads[_i];
//         if (is_struct(_gamepad) && (_gamepad.__steam_handle != undefined) && (_gamepad.__steam_handle_index
//             != steam_input_get_gamepad_index_for_controller(_gamepad.__steam_handle))) return true;
//         ++_i;
//     }
//     return false;
// }
// The caller runs it inside its guard of the Steam calls.
HVL_SCRIPT(__input_steam_handles_changed)
{
    ZEDIR_STATIC_GLOBAL(g);
    const hvl::Value handles = hvl::CallBuiltinNamed(self, other, "steam_input_get_connected_controllers");
    if (!hvl::Truthy(HVL_CALL(is_array, handles))) return hvl::Return(result, hvl::Bool(false));
    const hvl::Value known = hvl::GetOn(g, HVL_VAR("__steam_handles"));
    const int32_t count = hvl::Length(handles);
    if (hvl::Length(known) != count) return hvl::Return(result, hvl::Bool(true));
    for (int32_t i = 0; i < count; ++i)
        if (hvl::Ne(hvl::Index(handles, i), hvl::Index(known, i))) return hvl::Return(result, hvl::Bool(true));
    const hvl::Value gamepads = hvl::GetOn(g, HVL_VAR("__gamepads"));
    for (int32_t i = 0; i < hvl::Length(gamepads); ++i) {
        const hvl::Value gamepad = hvl::Index(gamepads, i);
        if (!hvl::Truthy(HVL_CALL(is_struct, gamepad))) continue;
        const hvl::Value handle = hvl::GetOn(gamepad, HVL_VAR("__steam_handle"));
        if (!hvl::IsUndefined(handle) &&
            hvl::Ne(hvl::GetOn(gamepad, HVL_VAR("__steam_handle_index")),
                    hvl::CallBuiltinNamed(self, other, "steam_input_get_gamepad_index_for_controller", handle)))
            return hvl::Return(result, hvl::Bool(true));
    }
    return hvl::Return(result, hvl::Bool(false));
}

ZEDIR_UNIT(__input_steam_handles_changed);

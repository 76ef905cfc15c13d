// scripts/input/input_players_using_source: which connected players hold a
// source, or any of several (one array of its own, refilled on each call).
#include "zedir/library.h"

// function input_players_using_source(_sources, _first_only = false) {
//     static _result = [];
//     if (!_first_only) array_resize(_result, 0);
//     if (!is_array(_sources)) _sources = [_sources];
//     var _p = 0; repeat(INPUT_MAX_PLAYERS) {
//         if (_global.__players[_p].__connected) {
//             var _i = 0; repeat(array_length(_sources)) {
//                 var _source = _sources[_i];
//                 if (_source != INPUT_GAMEPAD) __INPUT_VERIFY_SOURCE;
//                 if (_global.__players[_p].__source_contains(_source)) {
//                     if (_first_only) return _p; array_push(_result, _p); break;
//                 }
//                 ++_i;
//             }
//         }
//         ++_p;
//     }
//     return _first_only? undefined : _result;
// }
HVL_SCRIPT_ARGS(input_players_using_source, _sources, _first_only)
{
    ZEDIR_STATIC_GLOBAL(g);
    CInstance* const st = zedir_statics_;
    if (!hvl::Truthy(HVL_CALL(is_array, hvl::Get(st, HVL_VAR("_result"))))) hvl::Set(st, HVL_VAR("_result"), hvl::NewArray());
    if (hvl::IsUndefined(_first_only)) hvl::Assign(_first_only, hvl::ScalarValue(false));
    const bool firstOnly = hvl::Truthy(_first_only);
    if (!firstOnly) HVL_CALL(array_resize, hvl::Get(st, HVL_VAR("_result")), 0);
    if (!hvl::Truthy(HVL_CALL(is_array, _sources))) hvl::Assign(_sources, hvl::NewArray(_sources));
    const hvl::Value gamepads = hvl::GetOn(g, HVL_VAR("__source_gamepad"));
    for (int32_t p = 0; p < static_cast<int32_t>(zedir::INPUT_MAX_PLAYERS); ++p) {
        const hvl::Value player = zedir::PlayerAt(g, p);
        if (!hvl::TruthyOn(player, HVL_VAR("__connected"))) continue;
        const int32_t count = hvl::Length(_sources);
        for (int32_t i = 0; i < count; ++i) {
            const hvl::Value source = hvl::Index(_sources, i);
            if (hvl::Ne(source, gamepads) && !Zedir_SourceCheck(self, other, g, source)) return result;
            if (!hvl::Truthy(HVL_CALL_MEMBER(player, __source_contains, source))) continue;
            if (firstOnly) return hvl::Return(result, p);
            HVL_CALL(array_push, hvl::Get(st, HVL_VAR("_result")), p);
            break;
        }
    }
    if (firstOnly) return result;
    return hvl::Return(result, hvl::Get(st, HVL_VAR("_result")));
}

ZEDIR_UNIT(input_players_using_source);

// scripts/input/input_debug_player_input: a new binding for every input active
// now on a player's sources, filtered as the player's binding scan filters.
#include "zedir/library.h"

// function input_debug_player_input(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     var _output = [];
//     var _player = _global.__players[_player_index];
//     var _source_array = _player.__rebind_source_filter ?? _player.__source_array;
//     if (_player.__source_contains(INPUT_TOUCH, false)) return _output;
//     if (!is_array(_player.__source_array) || (array_length(_player.__source_array) <= 0)) return _output;
//     if (!is_array(_source_array) || (array_length(_source_array) <= 0)) return _output;
//     if (_player.__ghost || !_player.__active || !_player.__connected) return _output;
//     var _i = 0; repeat(array_length(_source_array)) { (check, scan with the player's sets) ++_i; }
//     return _output;
// }
HVL_SCRIPT_ARGS(input_debug_player_input, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value output = hvl::NewArray();
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    const hvl::Value owned = hvl::GetOn(player, HVL_VAR("__source_array"));
    hvl::Value sources = hvl::GetOn(player, HVL_VAR("__rebind_source_filter"));
    if (hvl::IsUndefined(sources) || (hvl::KindOf(sources) == RV_PTR && sources.ptr == nullptr))
        sources = owned;
    if (hvl::Truthy(HVL_CALL_MEMBER(player, __source_contains, hvl::GetOn(g, HVL_VAR("__source_touch")), false)) ||
        hvl::Length(owned) <= 0 || hvl::Length(sources) <= 0 || hvl::TruthyOn(player, HVL_VAR("__ghost")) ||
        !hvl::TruthyOn(player, HVL_VAR("__active")) || !hvl::TruthyOn(player, HVL_VAR("__connected")))
        return hvl::Return(result, output);
    const hvl::Value ignore = hvl::GetOn(player, HVL_VAR("__rebind_ignore_struct"));
    const hvl::Value allow = hvl::GetOn(player, HVL_VAR("__rebind_allow_struct"));
    const int32_t count = hvl::Length(sources);
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value source = hvl::Index(sources, i);
        Zedir_DebugScanCheckSource(self, other, g, source, i);
        Zedir_DebugScanSource(self, other, g, source, ignore, allow, _player_index, output);
    }
    return hvl::Return(result, output);
}

ZEDIR_UNIT(input_debug_player_input);

// scripts/input/input_binding_scan_params_set: the inputs a player's binding
// scans ignore or only allow, and the sources they watch.
#include "zedir/library.h"

namespace
{
// A list of input identifiers as a struct of their text forms (undefined for no list).
hvl::Value ScanList(CInstance* self, CInstance* other, const RValue& list)
{
    if (!hvl::Truthy(HVL_CALL(is_array, list))) return hvl::Undefined();
    const hvl::Value members = hvl::NewStruct();
    const int32_t count = hvl::Length(list);
    for (int32_t i = 0; i < count; ++i) {
        hvl::Value entry = hvl::Index(list, i);
        if (hvl::Truthy(HVL_CALL(is_string, entry)) && !hvl::Eq(entry, HVL_STR("mouse wheel up")) &&
            !hvl::Eq(entry, HVL_STR("mouse wheel down")))
            entry = HVL_CALL(ord, entry);
        HVL_CALL(variable_struct_set, members, HVL_CALL(string, entry), true);
    }
    return members;
}
} // namespace

// function input_binding_scan_params_set(_ignore_array = undefined, _allow_array = undefined,
//                                        _source_filter = undefined, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     if (is_numeric(_source_filter)) __input_error("Usage of input_binding_scan_params_set() has changed. ...");
//     if (!is_array(_allow_array) && (_allow_array != undefined)) _allow_array = [_allow_array];
//     if (!is_array(_ignore_array) && (_ignore_array != undefined)) _ignore_array = [_ignore_array];
//     var _ignore_struct = undefined; if (is_array(_ignore_array)) { _ignore_struct = {}; (each entry:
//     a string other than the wheel texts by ord(); _ignore_struct[$ string(_entry)] = true;) }
//     var _allow_struct = (the same for the allow list);
//     if (!is_array(_source_filter) && (_source_filter != undefined)) _source_filter = [_source_filter];
//     with (_global.__players[_player_index]) {
//         __rebind_ignore_struct = _ignore_struct; __rebind_allow_struct = _allow_struct;
//         __rebind_source_filter = _source_filter;
//     }
// }
// Every entry of the source filter must be a source: it is checked here, so
// the scan's tick (inside the library's frame) never meets a bad one.
HVL_SCRIPT_ARGS(input_binding_scan_params_set, _ignore_array, _allow_array, _source_filter, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    if (hvl::Truthy(HVL_CALL(is_numeric, _source_filter))) {
        HVL_CALL_SCRIPT(__input_error, HVL_STR("Usage of input_binding_scan_params_set() has changed. Please "
                                               "refer to documentation for details"));
        return result;
    }
    if (!hvl::Truthy(HVL_CALL(is_array, _allow_array)) && !hvl::IsUndefined(_allow_array))
        hvl::Assign(_allow_array, hvl::NewArray(_allow_array));
    if (!hvl::Truthy(HVL_CALL(is_array, _ignore_array)) && !hvl::IsUndefined(_ignore_array))
        hvl::Assign(_ignore_array, hvl::NewArray(_ignore_array));
    if (!hvl::Truthy(HVL_CALL(is_array, _source_filter)) && !hvl::IsUndefined(_source_filter))
        hvl::Assign(_source_filter, hvl::NewArray(_source_filter));
    const int32_t count = hvl::Length(_source_filter);
    for (int32_t i = 0; i < count; ++i) {
        const hvl::Value source = hvl::Index(_source_filter, i);
        if (!Zedir_IsSource(self, other, g, source)) {
            HVL_CALL_SCRIPT(__input_error, HVL_STR("Value in filter array is not a source (index "), i,
                            HVL_STR(", "), source, HVL_STR(")"));
            return result;
        }
    }
    const hvl::Value ignore = ScanList(self, other, _ignore_array);
    const hvl::Value allow = ScanList(self, other, _allow_array);
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    hvl::SetOn(player, HVL_VAR("__rebind_ignore_struct"), ignore);
    hvl::SetOn(player, HVL_VAR("__rebind_allow_struct"), allow);
    hvl::SetOn(player, HVL_VAR("__rebind_source_filter"), _source_filter);
    return result;
}

ZEDIR_UNIT(input_binding_scan_params_set);

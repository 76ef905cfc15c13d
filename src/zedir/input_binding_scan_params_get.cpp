// scripts/input/input_binding_scan_params_get: a player's binding scan parameters.
#include "zedir/library.h"

// function input_binding_scan_params_get(_player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     with (_global.__players[_player_index]) return {
//         __ignore_array: is_struct(__rebind_ignore_struct) ? variable_struct_get_names(__rebind_ignore_struct) : undefined,
//         __allow_array: is_struct(__rebind_allow_struct) ? variable_struct_get_names(__rebind_allow_struct) : undefined,
//         __source_filter: __rebind_source_filter,
//     };
// }
HVL_SCRIPT_ARGS(input_binding_scan_params_get, _player_index)
{
    ZEDIR_STATIC_GLOBAL(g);
    // The default goes in before the check, because the check and the player lookup both read the
    // index.
    if (hvl::IsUndefined(_player_index)) hvl::Assign(_player_index, hvl::ScalarValue(0));
    if (!zedir::CheckPlayerIndex(self, other, _player_index)) return result;
    const hvl::Value player = zedir::PlayerAt(g, hvl::Int(_player_index));
    // The lists are stored as structs whose member names are the inputs, so the names are the
    // list. They come back as text, without duplicates and in no promised order: "A" and 65 given
    // to input_binding_scan_params_set both become the one entry "65".
    auto names = [&](const VariableSlot& member) {
        const hvl::Value members = hvl::GetOn(player, member);
        // Undefined means no list was set; an empty list was stored as an empty struct and gives
        // an empty array instead.
        return hvl::Truthy(HVL_CALL(is_struct, members)) ? HVL_CALL(variable_struct_get_names, members)
                                                         : hvl::Undefined();
    };
    // The source filter needs no conversion, as it is stored as an array of sources or undefined.
    return hvl::Return(result,
                       hvl::NewStruct(HVL_VAR("__ignore_array"), names(HVL_VAR("__rebind_ignore_struct")),
                                      HVL_VAR("__allow_array"), names(HVL_VAR("__rebind_allow_struct")),
                                      HVL_VAR("__source_filter"),
                                      hvl::GetOn(player, HVL_VAR("__rebind_source_filter"))));
}

ZEDIR_UNIT(input_binding_scan_params_get);

// scripts/input/input_combo_get_direction: a player's combo state's __direction.
#include "zedir/complex_verb.h"

// function input_combo_get_direction(_name, _player_index = 0) {
//     static _global = __input_global();
//     __INPUT_VERIFY_PLAYER_INDEX
//     var _combo_state = _global.__players[_player_index].__combo_state_dict[$ _name];
//     if (!is_struct(_combo_state)) __input_error("Combo with name \"", _name, "\" doesn't exist");
//     return _combo_state.__direction;
// }
ZEDIR_COMBO_GETTER(input_combo_get_direction, "__direction")

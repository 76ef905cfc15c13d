// scripts/input/__input_gamepad_type_swap_ab: whether a simple gamepad type
// shows its A and B face buttons swapped.
#include "zedir/library.h"

// function __input_gamepad_type_swap_ab(_type) {
//     switch (_type) {
//         case "switch": case "switch joycon left": case "switch joycon right":
//         case "super famicom": case "8bitdo": case "snes":
//             return INPUT_SWITCH_SWAP_AB;
//     }
//     return false;
// }
HVL_SCRIPT(__input_gamepad_type_swap_ab, _type)
{
    for (const char* nintendo :
         {"switch", "switch joycon left", "switch joycon right", "super famicom", "8bitdo", "snes"})
        if (hvl::Eq(_type, hvl::String(nintendo))) return hvl::Return(result, hvl::Bool(zedir::INPUT_SWITCH_SWAP_AB));
    return hvl::Return(result, hvl::Bool(false));
}

ZEDIR_UNIT(__input_gamepad_type_swap_ab);

// The input service over the input layer's own state, as the program has it
// once io registers: the rollback tests set keys, buttons and pointers in that
// state and read them back through the service rollback reads.
#pragma once

#include "core/input_service.h"
#include "io/input_state.h"
#include "io/pointer_map.h"

namespace rbtest {

inline void UseLocalInput()
{
    InputService input = InputService_Defaults();
    input.windowToRoom = &Window_ToRoomCoords;
    input.key = &IO_KeyState;
    input.mouseButton = &IO_MouseButtonState;
    input.mouseWheel = &IO_MouseWheel;
    input.mouseWindow = &IO_MouseWindowPosition;
    InputService_ReplaceForTest(input);
}

} // namespace rbtest

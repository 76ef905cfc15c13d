// objects/obj_init: the start room's only object. The run gets a fresh random
// seed and goes on to the next room of the room order at the end of the frame.
#include "game/front_end.h"

// randomize();
// room_goto_next();
HVL_EVENT(obj_init, Create)
{
    HVL_CALL(randomize);
    HVL_CALL(room_goto_next);
    return result;
}

// objects/obj_warning_browser: a warning that passes on in the frame it
// appears (a left click does the same).
#include "game/front_end.h"

// room_goto_next();
HVL_EVENT(obj_warning_browser, Create)
{
    HVL_CALL(room_goto_next);
    return result;
}

// Left Pressed: room_goto_next();
HVL_EVENT(obj_warning_browser, Mouse, ev_left_press)
{
    HVL_CALL(room_goto_next);
    return result;
}

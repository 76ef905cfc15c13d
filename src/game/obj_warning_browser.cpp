// objects/obj_warning_browser: a warning that passes on in the frame it
// appears (a left click does the same).
#include "game/front_end.h"

// room_goto_next();
HVL_EVENT(obj_warning_browser, Create, 0)
{
    HVL_CALL(room_goto_next);
    return result;
}

// Mouse event 4 (left button pressed): room_goto_next();
HVL_EVENT(obj_warning_browser, Mouse, 4)
{
    HVL_CALL(room_goto_next);
    return result;
}

// objects/obj_fullscreen: the full-screen key. F swaps between full screen
// and the window in every room that holds one. While the developer console
// is open it takes the keys typed into it, so an "f" typed there never
// reaches this event.
#include "game/front_end.h"

// window_set_fullscreen(!window_get_fullscreen());
HVL_EVENT(obj_fullscreen, KeyPress, F)
{
    ZINDLE_TOGGLE_FULLSCREEN();
    return result;
}

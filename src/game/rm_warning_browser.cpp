// rooms/rm_warning_browser: the instance code of its picture.
#include "game/front_end.h"

// sprite_index = spr_picture_browser_warning;
HVL_CODE(hvl_RoomCC_rm_warning_browser_0_Create)
{
    hvl::Set(self, HVL_VAR("sprite_index"), zindle::Spr::picture_browser_warning);
    return result;
}

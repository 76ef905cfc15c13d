// rooms/rm_warning_controller: the instance code of its picture.
#include "game/front_end.h"

// sprite_index = spr_picture_controller_notice;
HVL_CODE(hvl_RoomCC_rm_warning_controller_0_Create)
{
    hvl::Set(self, HVL_VAR("sprite_index"), zindle::Spr::picture_controller_notice);
    return result;
}

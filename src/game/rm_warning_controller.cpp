// rooms/rm_warning_controller: the instance code of its picture.
#include "game/front_end.h"

// sprite_index = spr_warning_controller;
HVL_CODE(hvl_RoomCC_rm_warning_controller_0_Create)
{
    hvl::Set(self, HVL_VAR("sprite_index"), zindle::Spr::warning_controller);
    return result;
}

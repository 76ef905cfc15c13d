// rooms/rm_credits: the credits' creation code (after its instances' Create).
#include "game/front_end.h"

// draw_texture_flush();
// sprite_prefetch(spr_menu_backdrop);
HVL_CODE(hvl_RoomCC_rm_credits_Create)
{
    HVL_CALL(draw_texture_flush);
    HVL_CALL(sprite_prefetch, zindle::Spr::menu_backdrop);
    return result;
}

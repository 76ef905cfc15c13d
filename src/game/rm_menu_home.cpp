// rooms/rm_menu_home: the main menu's creation code (after its instances'
// Create) and the instance code of its cursor (before the cursor's Create).
#include "game/front_end.h"

// draw_texture_flush();
// sprite_prefetch(spr_menu_backdrop);
// sprite_prefetch(spr_button_play);
HVL_CODE(hvl_RoomCC_rm_menu_home_Create)
{
    ZINDLE_MENU_ROOM_PREFETCH();
    return result;
}

// The cursor instance: menu_type = "menu";
HVL_CODE(hvl_RoomCC_rm_menu_home_0_Create)
{
    hvl::Set(self, HVL_VAR("menu_type"), HVL_STR("menu"));
    return result;
}

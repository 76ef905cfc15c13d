// rooms/rm_settings: the settings screen's creation code (after its
// instances' Create) and the instance code of its value rows and its cursor
// (each before that instance's Create). The back row has none: its object
// defaults make it row 0.
#include "game/front_end.h"

namespace
{

// settings_icon_number = <row>;
// highlight_number = <row>;
RValue& SettingsRow(CInstance* self, RValue& result, int32_t row)
{
    hvl::Set(self, HVL_VAR("settings_icon_number"), row);
    hvl::Set(self, HVL_VAR("highlight_number"), row);
    return result;
}

} // namespace

// draw_texture_flush();
// sprite_prefetch(spr_menu_backdrop);
// sprite_prefetch(spr_button_play);
HVL_CODE(hvl_RoomCC_rm_settings_Create)
{
    ZINDLE_MENU_ROOM_PREFETCH();
    return result;
}

// The music row.
HVL_CODE(hvl_RoomCC_rm_settings_1_Create)
{
    return SettingsRow(self, result, 1);
}

// The sfx row.
HVL_CODE(hvl_RoomCC_rm_settings_2_Create)
{
    return SettingsRow(self, result, 2);
}

// The vibrations row.
HVL_CODE(hvl_RoomCC_rm_settings_3_Create)
{
    return SettingsRow(self, result, 3);
}

// The cursor: menu_type = "settings"; max_highlight = 3;
HVL_CODE(hvl_RoomCC_rm_settings_4_Create)
{
    hvl::Set(self, HVL_VAR("menu_type"), HVL_STR("settings"));
    hvl::Set(self, HVL_VAR("max_highlight"), 3);
    return result;
}

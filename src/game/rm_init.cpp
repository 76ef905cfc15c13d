// rooms/rm_init: the instance code of the settings holder. The start room
// asks for the next room while the game starts, so no Step runs in it: a
// room entered at once (a test harness, a debug jump) would read the
// holder's variables before its first Step and find them unset. They start
// at the saves' defaults; the first Step puts the saves' values over them.
#include "game/front_end.h"

// settings_vol_music = 0.7;
// settings_vol_sfx = 0.8;
// settings_game_vib = true;
HVL_CODE(hvl_RoomCC_rm_init_0_Create)
{
    hvl::Set(self, HVL_VAR("settings_vol_music"), zindle::kDefaultMusic);
    hvl::Set(self, HVL_VAR("settings_vol_sfx"), zindle::kDefaultSfx);
    hvl::Set(self, HVL_VAR("settings_game_vib"), true);
    return result;
}

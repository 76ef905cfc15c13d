// Script file scr_seq_tovasidmedia: the moment functions of the intro
// sequence, called by its moment keys by name.
#include "game/front_end.h"
#include "game/global_functions.h"

// function mom_nextroom() { room_goto_next(); }
HVL_SCRIPT(mom_nextroom)
{
    HVL_CALL(room_goto_next);
    return result;
}

// function mom_playsound_mus_tovasidmedia() {
//     audio_play_sound(mus_quasmidmedia, 0, false, obj_settings.settings_vol_sfx);
// }
HVL_SCRIPT(mom_playsound_mus_tovasidmedia)
{
    ZINDLE_PLAY_SFX(zindle::Snd::mus_quasmidmedia);
    return result;
}

HVL_GLOBAL_SCRIPT(scr_seq_tovasidmedia)
{
    GAME_BIND_GLOBAL_FUNCTION(mom_nextroom);
    GAME_BIND_GLOBAL_FUNCTION(mom_playsound_mus_tovasidmedia);
    return result;
}

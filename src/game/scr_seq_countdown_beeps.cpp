// scr_seq_countdown_beeps: the countdown sequence's two moments, one beep each.
#include "game/global_functions.h"
#include "game/level.h"

using namespace zindle;

// function seq_countdown_playbeep1_Moment() { audio_play_sound(2, 0, false, obj_settings.settings_vol_sfx); }
HVL_SCRIPT(seq_countdown_playbeep1_Moment)
{
    HVL_CALL(audio_play_sound, Snd::countdown_beep1, 0, false, SfxGain());
    return result;
}

// function seq_countdown_playbeep2_Moment() { audio_play_sound(3, 0, false, obj_settings.settings_vol_sfx); }
HVL_SCRIPT(seq_countdown_playbeep2_Moment)
{
    HVL_CALL(audio_play_sound, Snd::countdown_beep2, 0, false, SfxGain());
    return result;
}

HVL_GLOBAL_SCRIPT(scr_seq_countdown_beeps)
{
    GAME_BIND_GLOBAL_FUNCTION(seq_countdown_playbeep1_Moment);
    GAME_BIND_GLOBAL_FUNCTION(seq_countdown_playbeep2_Moment);
    return result;
}

// scr_beginfun: the level start. It releases the body, creates the pause
// object and starts the level's music unless it plays already.
#include "game/global_functions.h"
#include "game/level.h"

using namespace zindle;

// function scr_beginfun() {
//     obj_zindle.countdown_mode = 0;
//     instance_create_layer(obj_zindle.x, obj_zindle.y, "UI", obj_pause);
//     if (!audio_is_playing(obj_collision_zindle.playmusic))
//         audio_play_sound(obj_collision_zindle.playmusic, 0, true, obj_settings.settings_vol_music);
// }
HVL_SCRIPT(scr_beginfun)
{
    hvl::SetOnId(Obj::obj_zindle, HVL_VAR("countdown_mode"), 0);
    HVL_CALL(instance_create_layer, hvl::GetOnId(Obj::obj_zindle, HVL_VAR("x")), hvl::GetOnId(Obj::obj_zindle, HVL_VAR("y")),
             HVL_STR("UI"), Obj::obj_pause);
    const hvl::Value music = hvl::GetOnId(Obj::obj_collision_zindle, HVL_VAR("playmusic"));
    if (!hvl::Truthy(HVL_CALL(audio_is_playing, music)))
        HVL_CALL(audio_play_sound, music, 0, true, hvl::GetOnId(Obj::obj_settings, HVL_VAR("settings_vol_music")));
    return result;
}

HVL_GLOBAL_SCRIPT(scr_beginfun)
{
    GAME_BIND_GLOBAL_FUNCTION(scr_beginfun);
    return result;
}

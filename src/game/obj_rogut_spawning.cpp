// obj_rogut_spawning: a new enemy announcing itself. It grows from nothing
// over 100 unpaused steps, then becomes an obj_rogut_regular with a sound;
// the player's body walking over it first removes it.
#include "game/level.h"

using namespace zindle;

// image_xscale = 0;
// image_yscale = 0;
HVL_EVENT(obj_rogut_spawning, Create)
{
    hvl::Set(self, HVL_VAR("image_xscale"), 0);
    hvl::Set(self, HVL_VAR("image_yscale"), 0);
    return result;
}

// if (obj_pause.pause != 1) {
//     image_xscale += 0.01;
//     image_yscale += 0.01;
//     if (image_xscale == 1) {
//         instance_change(obj_rogut_regular, true);
//         audio_play_sound(23, 0, false, obj_settings.settings_vol_sfx, 0, 1);
//     }
// }
// The scale is single precision: a hundred additions give 0.99999934, which
// the comparison's tolerance counts as 1.
HVL_EVENT(obj_rogut_spawning, Step, ev_step_normal)
{
    if (hvl::Eq(hvl::GetOnId(Obj::obj_pause, HVL_VAR("pause")), 1)) return result;
    hvl::AddTo(self, HVL_VAR("image_xscale"), 0.01);
    hvl::AddTo(self, HVL_VAR("image_yscale"), 0.01);
    if (hvl::Eq(hvl::Get(self, HVL_VAR("image_xscale")), 1)) {
        HVL_CALL(instance_change, Obj::obj_rogut_regular, true);
        HVL_CALL(audio_play_sound, Snd::spawn_in_done, 0, false, SfxGain(), 0, 1);
    }
    return result;
}

// instance_destroy(id, true);
HVL_EVENT(obj_rogut_spawning, Collision, obj_collision_zindle)
{
    HVL_CALL(instance_destroy, hvl::Get(self, HVL_VAR("id")), true);
    return result;
}

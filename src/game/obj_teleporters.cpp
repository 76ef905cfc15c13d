// obj_teleporter_inactive, obj_teleporter_active: the level's exit. The
// closed teleporter opens (turns into the open one) once no courage is needed;
// the open one spins and, touched by the body, leads to the next room, or
// from the last room to the title.
#include "game/level.h"

using namespace zindle;

// if (obj_zindle.courageReq <= 0) {
//     audio_play_sound(26, 0, false, obj_settings.settings_vol_sfx);
//     instance_change(obj_teleporter_active, true);
// }
HVL_EVENT(obj_teleporter_inactive, Step, ev_step_normal)
{
    // A requirement that reads as no number (typed in from the console) is not at or below 0.
    const hvl::Value req = hvl::GetOnId(Obj::obj_zindle, HVL_VAR("courageReq"));
    if (IsComparable(req) && hvl::Le(req, 0)) {
        HVL_CALL(audio_play_sound, Snd::teleporter_open, 0, false, SfxGain());
        HVL_CALL(instance_change, Obj::obj_teleporter_active, true);
    }
    return result;
}

// image_angle += 3;
HVL_EVENT(obj_teleporter_active, Step, ev_step_normal)
{
    hvl::AddTo(self, HVL_VAR("image_angle"), 3);
    return result;
}

// audio_play_sound(24, 0, false, obj_settings.settings_vol_sfx, 0, 1);
// vib_collision_teleporter();
// if (room != room_last) room_goto_next(); else room_goto(rm_title);
HVL_EVENT(obj_teleporter_active, Collision, obj_collision_zindle)
{
    HVL_CALL(audio_play_sound, Snd::teleporter_enter, 0, false, SfxGain(), 0, 1);
    HVL_CALL_SCRIPT(vib_collision_teleporter);
    if (hvl::Ne(hvl::Get(self, HVL_VAR("room")), hvl::Get(self, HVL_VAR("room_last")))) HVL_CALL(room_goto_next);
    else HVL_CALL(room_goto, Room::rm_title);
    return result;
}

// obj_zindleshield: the player's shield. It sits on the body, spins and burns
// one fury point every 60 steps; it drops once the fury points are gone.
// Enemies that touch it handle the contact themselves.
#include "game/level.h"

using namespace zindle;

namespace {

// The steps one fury point lasts.
constexpr int kBurnInterval = 60;

hvl::Value Fury() { return hvl::GetOnId(Obj::obj_aura, HVL_VAR("auraFURY")); }

} // namespace

// audio_play_sound(10, 0, false, obj_settings.settings_vol_sfx);
// alarm_set(0, 60);
HVL_EVENT(obj_zindleshield, Create)
{
    HVL_CALL(audio_play_sound, Snd::shield_up, 0, false, SfxGain());
    HVL_CALL(alarm_set, 0, kBurnInterval);
    return result;
}

// obj_aura.auraFURY -= 1;
// alarm_set(0, 60);
// (a counter that is not a number is left as it is: the burn does not raise
// the subtraction's error, and the shield stays up until it is a number again)
HVL_EVENT(obj_zindleshield, Alarm, alarm0)
{
    const hvl::Value fury = Fury();
    if (IsNumber(fury)) hvl::SubFromOnId(Obj::obj_aura, HVL_VAR("auraFURY"), 1);
    HVL_CALL(alarm_set, 0, kBurnInterval);
    return result;
}

// x = obj_collision_zindle.x; y = obj_collision_zindle.y;
// image_angle -= 4;
// if (obj_aura.auraFURY <= 0) instance_destroy(id);
HVL_EVENT(obj_zindleshield, Step, ev_step_normal)
{
    hvl::Set(self, HVL_VAR("x"), hvl::GetOnId(Obj::obj_collision_zindle, HVL_VAR("x")));
    hvl::Set(self, HVL_VAR("y"), hvl::GetOnId(Obj::obj_collision_zindle, HVL_VAR("y")));
    hvl::SubFrom(self, HVL_VAR("image_angle"), 4);
    const hvl::Value fury = Fury();
    if (IsComparable(fury) && hvl::Le(fury, 0)) HVL_CALL(instance_destroy, hvl::Get(self, HVL_VAR("id")));
    return result;
}

// audio_play_sound(11, 0, false, obj_settings.settings_vol_sfx);
HVL_EVENT(obj_zindleshield, Destroy)
{
    HVL_CALL(audio_play_sound, Snd::shield_down, 0, false, SfxGain());
    return result;
}

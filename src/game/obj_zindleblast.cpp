// obj_zindleblast: the player's blast. It takes 3 blast points at launch,
// flies along the controller's facing, kills every enemy it touches until
// its 7 contacts are spent, and ends on the first training dummy it meets or
// outside the room.
#include "game/level.h"

using namespace zindle;

namespace {

// obj_aura.auraBLAST > 0: a counter that is not a number launches nothing.
bool Loaded()
{
    const hvl::Value points = hvl::GetOnId(Obj::obj_aura, HVL_VAR("auraBLAST"));
    return IsComparable(points) && hvl::Gt(points, 0);
}

} // namespace

// hp = 7;
// direction = obj_zindle.image_angle;
// image_angle = direction;
// if (obj_aura.auraBLAST > 0) {
//     audio_play_sound(12, 0, false, obj_settings.settings_vol_sfx);
//     sprite_index = spr_zindleblast; image_index = 0;
//     vib_shoot_blast();
//     speed = 15;
//     obj_aura.auraBLAST -= 3;
// }
// part_system_position(part_system_create(ps_blast_launch), x, y);
HVL_EVENT(obj_zindleblast, Create)
{
    hvl::Set(self, HVL_VAR("hp"), 7);
    hvl::Set(self, HVL_VAR("direction"), hvl::GetOnId(Obj::obj_zindle, HVL_VAR("image_angle")));
    hvl::Set(self, HVL_VAR("image_angle"), hvl::Get(self, HVL_VAR("direction")));
    if (Loaded()) {
        HVL_CALL(audio_play_sound, Snd::blast_launch, 0, false, SfxGain());
        hvl::Set(self, HVL_VAR("sprite_index"), Spr::zindleblast);
        hvl::Set(self, HVL_VAR("image_index"), 0);
        HVL_CALL_SCRIPT(vib_shoot_blast);
        hvl::Set(self, HVL_VAR("speed"), 15);
        hvl::SubFromOnId(Obj::obj_aura, HVL_VAR("auraBLAST"), 3);
    }
    Burst(self, other, Psys::blast_launch, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")));
    return result;
}

// if (hp <= 0) instance_destroy();
// At or below 0: two contacts in one pass can take it past 0.
HVL_EVENT(obj_zindleblast, Step, ev_step_normal)
{
    if (hvl::Le(hvl::Get(self, HVL_VAR("hp")), 0)) HVL_CALL(instance_destroy);
    return result;
}

// var _was = hp;
// hp -= 1;
// if (_was > 0 && hp <= 0) audio_play_sound(27, 0, false, obj_settings.settings_vol_sfx, 0, 1);
// other.hp = 0;
// with (other) event_user(1);
HVL_EVENT(obj_zindleblast, Collision, obj_rogut_regular)
{
    const hvl::Value was = hvl::Get(self, HVL_VAR("hp"));
    hvl::SubFrom(self, HVL_VAR("hp"), 1);
    if (hvl::Gt(was, 0) && hvl::Le(hvl::Get(self, HVL_VAR("hp")), 0))
        HVL_CALL(audio_play_sound, Snd::blast_spent, 0, false, SfxGain(), 0, 1);
    hvl::Set(other, HVL_VAR("hp"), 0);
    HVL_WITH(hvl::Self(other)) HVL_CALL(event_user, 1);
    return result;
}

// with (other) dummy_hurt(10);
// instance_destroy();
HVL_EVENT(obj_zindleblast, Collision, obj_dummy)
{
    HVL_WITH(hvl::Self(other)) DummyHurt(self, other, 10);
    HVL_CALL(instance_destroy);
    return result;
}

// Outside Room: instance_destroy();
HVL_EVENT(obj_zindleblast, Other, ev_outside)
{
    HVL_CALL(instance_destroy);
    return result;
}

// obj_bullet: the player's shot. It takes the controller's facing, becomes a
// normal or a charged shot, and vanishes on its first hit or outside the room;
// the damage follows the charge counter at the moment of the hit.
#include "game/level.h"

using namespace zindle;

namespace {

hvl::Value Charge() { return hvl::GetOnId(Obj::obj_aura, HVL_VAR("auraCHARGE")); }

// obj_aura.auraCHARGE > 0 / obj_aura.auraCHARGE <= 0: a counter that cannot be
// compared with a number is neither (text that reads as a number can).
bool Charged() { const hvl::Value c = Charge(); return IsComparable(c) && hvl::Gt(c, 0); }
bool Uncharged() { const hvl::Value c = Charge(); return IsComparable(c) && hvl::Le(c, 0); }

} // namespace

// direction = obj_zindle.image_angle;
// image_angle = direction;
// speed = 20.5;
// if (input_check("charge")) {
//     if (obj_aura.auraCHARGE > 0) {
//         audio_play_sound(13, 0, 0, obj_settings.settings_vol_sfx, 0, random_range(1.5, 1.8));
//         sprite_index = spr_bullet_charged; image_index = 0; speed = 24.5;
//         vib_shoot_charge();
//         obj_aura.auraCHARGE -= 1;
//     }
// } else {
//     audio_play_sound(13, 0, 0, obj_settings.settings_vol_sfx, 0, random_range(0.7, 1));
//     vib_shoot_normal();
// }
HVL_EVENT(obj_bullet, Create)
{
    hvl::Set(self, HVL_VAR("direction"), hvl::GetOnId(Obj::obj_zindle, HVL_VAR("image_angle")));
    hvl::Set(self, HVL_VAR("image_angle"), hvl::Get(self, HVL_VAR("direction")));
    hvl::Set(self, HVL_VAR("speed"), 20.5);
    if (hvl::Truthy(HVL_CALL_EXTERN(input_check, HVL_STR("charge")))) {
        if (Charged()) {
            HVL_CALL(audio_play_sound, Snd::shot, 0, 0, SfxGain(), 0, HVL_CALL(random_range, 1.5, 1.8));
            hvl::Set(self, HVL_VAR("sprite_index"), Spr::bullet_charged);
            hvl::Set(self, HVL_VAR("image_index"), 0);
            hvl::Set(self, HVL_VAR("speed"), 24.5);
            HVL_CALL_SCRIPT(vib_shoot_charge);
            hvl::SubFromOnId(Obj::obj_aura, HVL_VAR("auraCHARGE"), 1);
        }
    } else {
        HVL_CALL(audio_play_sound, Snd::shot, 0, 0, SfxGain(), 0, HVL_CALL(random_range, 0.7, 1));
        HVL_CALL_SCRIPT(vib_shoot_normal);
    }
    return result;
}

// if (obj_aura.auraCHARGE <= 0) other.hp -= 1;
// if (obj_aura.auraCHARGE > 0) other.hp -= 2;
// with (other) event_user(0);
// instance_destroy();
// The enemy judges hit or kill in its User Defined 0, after the damage, so
// the kill counts whichever event of the pair runs first.
HVL_EVENT(obj_bullet, Collision, obj_rogut_regular)
{
    if (Uncharged()) hvl::SubFrom(other, HVL_VAR("hp"), 1);
    if (Charged()) hvl::SubFrom(other, HVL_VAR("hp"), 2);
    HVL_WITH(hvl::Self(other)) HVL_CALL(event_user, 0);
    HVL_CALL(instance_destroy);
    return result;
}

// with (other) dummy_hurt(1);
// instance_destroy();
HVL_EVENT(obj_bullet, Collision, obj_dummy)
{
    HVL_WITH(hvl::Self(other)) DummyHurt(self, other, 1);
    HVL_CALL(instance_destroy);
    return result;
}

// if (obj_aura.auraCHARGE <= 0) with (other) hp -= 1;
// if (obj_aura.auraCHARGE > 0) other.hp += -0.2;
// instance_destroy();
HVL_EVENT(obj_bullet, Collision, obj_crate_wooden)
{
    if (Uncharged()) {
        HVL_WITH(hvl::Self(other)) hvl::SubFrom(self, HVL_VAR("hp"), 1);
    }
    if (Charged()) hvl::AddTo(other, HVL_VAR("hp"), -0.2);
    HVL_CALL(instance_destroy);
    return result;
}

// other.angerstate = 1;
// instance_destroy();
// instance_create_layer(other.x, other.y, "Bullet", obj_soober_roar_thing);
HVL_EVENT(obj_bullet, Collision, obj_soober)
{
    hvl::Set(other, HVL_VAR("angerstate"), 1);
    HVL_CALL(instance_destroy);
    HVL_CALL(instance_create_layer, hvl::Get(other, HVL_VAR("x")), hvl::Get(other, HVL_VAR("y")), HVL_STR("Bullet"),
             Obj::obj_soober_roar_thing);
    return result;
}

// Outside Room: instance_destroy();
HVL_EVENT(obj_bullet, Other, ev_outside)
{
    HVL_CALL(instance_destroy);
    return result;
}

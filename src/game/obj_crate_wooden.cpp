// obj_crate_wooden: the opened gate crate. Bullets lower its hit points (in
// their own event); it plays the hits, breaks into one courage pickup and
// ends a roll that runs into it.
#include "game/level.h"

using namespace zindle;

// hp = 15;
HVL_EVENT(obj_crate_wooden, Create)
{
    hvl::Set(self, HVL_VAR("hp"), 15);
    return result;
}

// if (hp <= 0) { instance_create_layer(x, y, "Auras_and_Foods", obj_aura_courage); instance_destroy(); }
HVL_EVENT(obj_crate_wooden, Step, ev_step_normal)
{
    if (hvl::Le(hvl::Get(self, HVL_VAR("hp")), 0)) {
        HVL_CALL(instance_create_layer, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")),
                 HVL_STR("Auras_and_Foods"), Obj::obj_aura_courage);
        HVL_CALL(instance_destroy);
    }
    return result;
}

// if (hp > 0) {
//     part_system_position(part_system_create(ps_hit), x, y);
//     audio_play_sound(5, 0, 0, obj_settings.settings_vol_sfx, 0, random_range(0.5, 2));
// } else {
//     audio_play_sound(4, 0, 0, obj_settings.settings_vol_sfx, 0, random_range(0.6, 1));
//     part_system_position(part_system_create(ps_death_bullet), x, y);
// }
HVL_EVENT(obj_crate_wooden, Collision, obj_bullet)
{
    const hvl::Value x = hvl::Get(self, HVL_VAR("x")), y = hvl::Get(self, HVL_VAR("y"));
    if (hvl::Gt(hvl::Get(self, HVL_VAR("hp")), 0)) {
        Burst(self, other, Psys::hit, x, y);
        HVL_CALL(audio_play_sound, Snd::crate_hit, 0, 0, SfxGain(), 0, HVL_CALL(random_range, 0.5, 2));
    } else {
        HVL_CALL(audio_play_sound, Snd::crate_broken, 0, 0, SfxGain(), 0, HVL_CALL(random_range, 0.6, 1));
        Burst(self, other, Psys::death_bullet, x, y);
    }
    return result;
}

// obj_zindle.stateRoll = 0;
// obj_collision_zindle.dash_dir = 0;
HVL_EVENT(obj_crate_wooden, Collision, obj_collision_zindle)
{
    hvl::SetOnId(Obj::obj_zindle, HVL_VAR("stateRoll"), 0);
    hvl::SetOnId(Obj::obj_collision_zindle, HVL_VAR("dash_dir"), 0);
    return result;
}

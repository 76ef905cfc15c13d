// obj_aura_blast, obj_aura_charge, obj_aura_courage, obj_aura_dash,
// obj_aura_fury, obj_aura_heart: the power-up pickups. One family with one
// code path; each object's events are thin entries into it.
#include "game/level.h"

using namespace zindle;

namespace {

// The steps a pickup lies before it vanishes (the courage pickup never does).
constexpr int kLifetime = 1200;

// alarm_set(0, 1200);
void Arm(CInstance* self, CInstance* other) { HVL_CALL(alarm_set, 0, kLifetime); }

// instance_destroy();
void Expire(CInstance* self, CInstance* other) { HVL_CALL(instance_destroy); }

// obj_aura.<counter> += amount;
void Raise(const VariableSlot& counter, double amount)
{
    hvl::AddToOnId(Obj::obj_aura, counter, amount);
}

// audio_play_sound(0, 0, 0, obj_settings.settings_vol_sfx, 0, random_range(0.6, 1));
// vib_collision_aura();
// instance_destroy();
// part_system_position(part_system_create(<its burst>), x, y);
void Collect(CInstance* self, CInstance* other, int32_t burst)
{
    HVL_CALL(audio_play_sound, Snd::aura_pickup, 0, 0, SfxGain(), 0, HVL_CALL(random_range, 0.6, 1));
    HVL_CALL_SCRIPT(vib_collision_aura);
    HVL_CALL(instance_destroy);
    Burst(self, other, burst, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")));
}

// var _pulse = (1 + sin(2 * pi * current_time / 1000 * 0.3)) * 0.8;
// gpu_set_blendmode(bm_add);
// for (c = 0; c < 360; c += 20)
//     draw_sprite_ext(sprite_index, image_index, x + lengthdir_x(6, c), y + lengthdir_y(6, c),
//                     image_xscale, image_yscale, image_angle, image_blend, _pulse * 0.1);
// gpu_set_blendmode(bm_normal);
// draw_self();
void Glow(CInstance* self, CInstance* other)
{
    const double pi = 3.14159265358979323846;
    const hvl::Value pulse = hvl::Mul(
        hvl::Add(1, HVL_CALL(sin, hvl::Mul(hvl::Div(hvl::Mul(2 * pi, hvl::Get(self, HVL_VAR("current_time"))), 1000), 0.3))),
        0.8);
    HVL_CALL(gpu_set_blendmode, hvl::bm_add);
    for (hvl::Set(self, HVL_VAR("c"), 0); hvl::Lt(hvl::Get(self, HVL_VAR("c")), 360); hvl::AddTo(self, HVL_VAR("c"), 20)) {
        const hvl::Value c = hvl::Get(self, HVL_VAR("c"));
        HVL_CALL(draw_sprite_ext, hvl::Get(self, HVL_VAR("sprite_index")), hvl::Get(self, HVL_VAR("image_index")),
                 hvl::Add(hvl::Get(self, HVL_VAR("x")), HVL_CALL(lengthdir_x, 6, c)),
                 hvl::Add(hvl::Get(self, HVL_VAR("y")), HVL_CALL(lengthdir_y, 6, c)), hvl::Get(self, HVL_VAR("image_xscale")),
                 hvl::Get(self, HVL_VAR("image_yscale")), hvl::Get(self, HVL_VAR("image_angle")),
                 hvl::Get(self, HVL_VAR("image_blend")), hvl::Mul(pulse, 0.1));
    }
    HVL_CALL(gpu_set_blendmode, hvl::bm_normal);
    HVL_CALL(draw_self);
}

} // namespace

// Create: alarm_set(0, 1200);   Alarm 0: instance_destroy();
// Collision with obj_collision_zindle: obj_aura.auraBLAST += 1; <collect with particle system 0>
// Draw: <the glow>
HVL_EVENT(obj_aura_blast, Create) { Arm(self, other); return result; }
HVL_EVENT(obj_aura_blast, Alarm, alarm0) { Expire(self, other); return result; }
HVL_EVENT(obj_aura_blast, Collision, obj_collision_zindle)
{
    Raise(HVL_VAR("auraBLAST"), 1);
    Collect(self, other, Psys::aura_blast);
    return result;
}
HVL_EVENT(obj_aura_blast, Draw, ev_draw_normal) { Glow(self, other); return result; }

// The same with obj_aura.auraCHARGE += 15 and particle system 1.
HVL_EVENT(obj_aura_charge, Create) { Arm(self, other); return result; }
HVL_EVENT(obj_aura_charge, Alarm, alarm0) { Expire(self, other); return result; }
HVL_EVENT(obj_aura_charge, Collision, obj_collision_zindle)
{
    Raise(HVL_VAR("auraCHARGE"), 15);
    Collect(self, other, Psys::aura_charge);
    return result;
}
HVL_EVENT(obj_aura_charge, Draw, ev_draw_normal) { Glow(self, other); return result; }

// No lifetime. Collision: obj_aura.auraCOURAGE += 1; obj_aura.auraHEART += 2; obj_zindle.courageReq += -1;
// <collect with particle system 2>
HVL_EVENT(obj_aura_courage, Collision, obj_collision_zindle)
{
    Raise(HVL_VAR("auraCOURAGE"), 1);
    Raise(HVL_VAR("auraHEART"), 2);
    hvl::AddToOnId(Obj::obj_zindle, HVL_VAR("courageReq"), -1);
    Collect(self, other, Psys::aura_courage);
    return result;
}
HVL_EVENT(obj_aura_courage, Draw, ev_draw_normal) { Glow(self, other); return result; }

// The same as the blast pickup with obj_aura.auraDASH += 1 and particle system 3.
HVL_EVENT(obj_aura_dash, Create) { Arm(self, other); return result; }
HVL_EVENT(obj_aura_dash, Alarm, alarm0) { Expire(self, other); return result; }
HVL_EVENT(obj_aura_dash, Collision, obj_collision_zindle)
{
    Raise(HVL_VAR("auraDASH"), 1);
    Collect(self, other, Psys::aura_dash);
    return result;
}
HVL_EVENT(obj_aura_dash, Draw, ev_draw_normal) { Glow(self, other); return result; }

// The same with obj_aura.auraFURY += 2 and particle system 4.
HVL_EVENT(obj_aura_fury, Create) { Arm(self, other); return result; }
HVL_EVENT(obj_aura_fury, Alarm, alarm0) { Expire(self, other); return result; }
HVL_EVENT(obj_aura_fury, Collision, obj_collision_zindle)
{
    Raise(HVL_VAR("auraFURY"), 2);
    Collect(self, other, Psys::aura_fury);
    return result;
}
HVL_EVENT(obj_aura_fury, Draw, ev_draw_normal) { Glow(self, other); return result; }

// The same with obj_aura.auraHEART += 1 and particle system 5.
HVL_EVENT(obj_aura_heart, Create) { Arm(self, other); return result; }
HVL_EVENT(obj_aura_heart, Alarm, alarm0) { Expire(self, other); return result; }
HVL_EVENT(obj_aura_heart, Collision, obj_collision_zindle)
{
    Raise(HVL_VAR("auraHEART"), 1);
    Collect(self, other, Psys::aura_heart);
    return result;
}
HVL_EVENT(obj_aura_heart, Draw, ev_draw_normal) { Glow(self, other); return result; }

// obj_rogut_regular: the basic enemy. It runs at the player, costs a heart on
// contact, cowers after a bump and leaves a trail. Bullets and blasts change
// its hit points in their own Collision events and then perform its User
// Defined 0 (bullet) or 1 (blast) event, so a hit or a kill is judged after
// the damage whichever event of the pair the collision pass runs first.
#include <span>
#include <utility>

#include "game/level.h"

using namespace zindle;

namespace {

// part_system_position(part_system_create(asset), x, y);
void BurstHere(CInstance* self, CInstance* other, int32_t asset)
{
    Burst(self, other, asset, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")));
}

// audio_play_sound(sound, 0, false, obj_settings.settings_vol_sfx);
void Play(CInstance* self, CInstance* other, int32_t sound) { HVL_CALL(audio_play_sound, sound, 0, false, SfxGain()); }

// audio_play_sound(sound, 0, false, obj_settings.settings_vol_sfx, 0, random_range(0.5, 2));
void PlayPitched(CInstance* self, CInstance* other, int32_t sound)
{
    HVL_CALL(audio_play_sound, sound, 0, false, SfxGain(), 0, HVL_CALL(random_range, 0.5, 2));
}

// sprite_index = 47; image_index = 0; stateCower = 1; alarm_set(0, 60);
void Cower(CInstance* self, CInstance* other)
{
    hvl::Set(self, HVL_VAR("sprite_index"), Spr::rogut_cower);
    hvl::Set(self, HVL_VAR("image_index"), 0);
    hvl::Set(self, HVL_VAR("stateCower"), 1);
    HVL_CALL(alarm_set, 0, 60);
}

bool Paused() { return hvl::Eq(hvl::GetOnId(Obj::obj_pause, HVL_VAR("pause")), 1); }

// obj_aura.<counter> -= amount; a counter that is not a number (typed in
// from the console) is left alone, as the counters' clamp leaves it.
void Lower(const VariableSlot& counter, double amount)
{
    if (IsNumber(hvl::GetOnId(Obj::obj_aura, counter))) hvl::SubFromOnId(Obj::obj_aura, counter, amount);
}

// obj_aura.auraHEART < 1
bool Dead()
{
    const hvl::Value hearts = hvl::GetOnId(Obj::obj_aura, HVL_VAR("auraHEART"));
    return IsComparable(hearts) && hvl::Lt(hearts, 1);
}

// enemyDrop = irandom_range(1, 8);
// instance_create_layer(x, y, "Auras_and_Foods", <the pickup paired with the roll>);
void Drop(CInstance* self, CInstance* other, std::span<const std::pair<int, int32_t>> table)
{
    hvl::Set(self, HVL_VAR("enemyDrop"), HVL_CALL(irandom_range, 1, 8));
    const hvl::Value roll = hvl::Get(self, HVL_VAR("enemyDrop"));
    for (const auto& [value, pickup] : table) {
        if (!hvl::Eq(roll, value)) continue;
        HVL_CALL(instance_create_layer, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")), HVL_STR("Auras_and_Foods"),
                 pickup);
        return;
    }
}

constexpr std::pair<int, int32_t> kBulletDrops[] = {
    {1, Obj::obj_aura_heart}, {2, Obj::obj_aura_dash}, {3, Obj::obj_aura_blast},
    {4, Obj::obj_aura_charge}, {5, Obj::obj_aura_fury},
};
// A blast kill's roll of 1 to 8 never gives the fury pickup's 10.
constexpr std::pair<int, int32_t> kBlastDrops[] = {
    {2, Obj::obj_aura_heart}, {4, Obj::obj_aura_dash}, {6, Obj::obj_aura_blast}, {8, Obj::obj_aura_charge},
};

// The pickups a bullet kill may drop: none while any of them lies 6 times.
constexpr int32_t kLimitedPickups[] = {Obj::obj_aura_heart, Obj::obj_aura_dash, Obj::obj_aura_blast,
                                       Obj::obj_aura_charge, Obj::obj_aura_fury};

} // namespace

// hp = 10; stateCower = 0; enemyDrop = 0;
// alarm_set(1, 20);
HVL_EVENT(obj_rogut_regular, Create)
{
    hvl::Set(self, HVL_VAR("hp"), 10);
    hvl::Set(self, HVL_VAR("stateCower"), 0);
    hvl::Set(self, HVL_VAR("enemyDrop"), 0);
    HVL_CALL(alarm_set, 1, 20);
    return result;
}

// if (stateCower != 0) { sprite_index = 48; image_index = 0; stateCower = 0; }
HVL_EVENT(obj_rogut_regular, Alarm, alarm0)
{
    if (hvl::Ne(hvl::Get(self, HVL_VAR("stateCower")), 0)) {
        hvl::Set(self, HVL_VAR("sprite_index"), Spr::rogut_chase);
        hvl::Set(self, HVL_VAR("image_index"), 0);
        hvl::Set(self, HVL_VAR("stateCower"), 0);
    }
    return result;
}

// part_system_position(part_system_create(ps_rogut_trail), x, y);
// alarm_set(1, 10);
HVL_EVENT(obj_rogut_regular, Alarm, alarm1)
{
    BurstHere(self, other, Psys::rogut_trail);
    HVL_CALL(alarm_set, 1, 10);
    return result;
}

// image_angle = direction;
// direction = point_direction(x, y, obj_zindle.x, obj_zindle.y);
// if (stateCower == 0) {
//     if (hp <= 5) { sprite_index = 45; speed = 4; }
//     if (hp > 5) { sprite_index = 48; speed = 5; }
//     if (obj_pause.pause == 1) speed = 0;
//     image_alpha = 1;
// }
// if (stateCower == 1) {
//     sprite_index = 47;
//     speed = obj_pause.pause == 1 ? 0 : -5;
//     image_alpha = 0.5;
// }
// if (hp < 1) instance_destroy();
HVL_EVENT(obj_rogut_regular, Step, ev_step_normal)
{
    hvl::Set(self, HVL_VAR("image_angle"), hvl::Get(self, HVL_VAR("direction")));
    hvl::Set(self, HVL_VAR("direction"),
             HVL_CALL(point_direction, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")),
                      hvl::GetOnId(Obj::obj_zindle, HVL_VAR("x")), hvl::GetOnId(Obj::obj_zindle, HVL_VAR("y"))));
    if (hvl::Eq(hvl::Get(self, HVL_VAR("stateCower")), 0)) {
        // Five hit points are wounded: otherwise neither rule would pick a speed.
        if (hvl::Le(hvl::Get(self, HVL_VAR("hp")), 5)) {
            hvl::Set(self, HVL_VAR("sprite_index"), Spr::rogut_hurt);
            hvl::Set(self, HVL_VAR("speed"), 4);
        }
        if (hvl::Gt(hvl::Get(self, HVL_VAR("hp")), 5)) {
            hvl::Set(self, HVL_VAR("sprite_index"), Spr::rogut_chase);
            hvl::Set(self, HVL_VAR("speed"), 5);
        }
        if (Paused()) hvl::Set(self, HVL_VAR("speed"), 0);
        hvl::Set(self, HVL_VAR("image_alpha"), 1);
    }
    if (hvl::Eq(hvl::Get(self, HVL_VAR("stateCower")), 1)) {
        hvl::Set(self, HVL_VAR("sprite_index"), Spr::rogut_cower);
        hvl::Set(self, HVL_VAR("speed"), Paused() ? 0 : -5);
        hvl::Set(self, HVL_VAR("image_alpha"), 0.5);
    }
    if (hvl::Lt(hvl::Get(self, HVL_VAR("hp")), 1)) HVL_CALL(instance_destroy);
    return result;
}

// if (other.invin == 0) {
//     if (stateCower == 0) {
//         part_system_position(part_system_create(ps_rogut_hit), x, y);
//         audio_play_sound(6, 0, false, obj_settings.settings_vol_sfx);
//         vib_collision_rogut();
//         obj_aura.auraHEART -= 1;
//         sprite_index = 47; image_index = 0; stateCower = 1; alarm_set(0, 60);
//         if (obj_aura.auraHEART < 1) {
//             instance_destroy(obj_rogut_regular);
//             audio_play_sound(18, 0, false, obj_settings.settings_vol_sfx);
//             with (obj_collision_zindle) alarm_set(1, 240);
//         }
//     }
//     other.invin = 10;
// }
HVL_EVENT(obj_rogut_regular, Collision, obj_collision_zindle)
{
    if (!hvl::Eq(hvl::Get(other, HVL_VAR("invin")), 0)) return result;
    if (hvl::Eq(hvl::Get(self, HVL_VAR("stateCower")), 0)) {
        BurstHere(self, other, Psys::rogut_hit);
        Play(self, other, Snd::rogut_bump);
        HVL_CALL_SCRIPT(vib_collision_rogut);
        Lower(HVL_VAR("auraHEART"), 1);
        Cower(self, other);
        if (Dead()) {
            HVL_CALL(instance_destroy, Obj::obj_rogut_regular);
            Play(self, other, Snd::zindle_death);
            HVL_WITH(hvl::Value(Obj::obj_collision_zindle)) HVL_CALL(alarm_set, 1, 240);
        }
    }
    hvl::Set(other, HVL_VAR("invin"), 10);
    return result;
}

// if (other.stateCower == 1) {
//     if (stateCower == 0) audio_play_sound(6, 0, false, obj_settings.settings_vol_sfx);
//     stateCower = 1;
//     alarm_set(0, 60);
// }
HVL_EVENT(obj_rogut_regular, Collision, obj_rogut_regular)
{
    if (hvl::Eq(hvl::Get(other, HVL_VAR("stateCower")), 1)) {
        if (hvl::Eq(hvl::Get(self, HVL_VAR("stateCower")), 0)) Play(self, other, Snd::rogut_bump);
        hvl::Set(self, HVL_VAR("stateCower"), 1);
        HVL_CALL(alarm_set, 0, 60);
    }
    return result;
}

// if (stateCower == 0) {
//     part_system_position(part_system_create(ps_rogut_hit), x, y);
//     audio_play_sound(6, 0, false, obj_settings.settings_vol_sfx);
//     obj_aura.auraBLAST -= 2;
//     obj_aura.auraCHARGE -= 5;
//     sprite_index = 47; image_index = 0; stateCower = 1; alarm_set(0, 60);
// }
HVL_EVENT(obj_rogut_regular, Collision, obj_zindleshield)
{
    if (hvl::Eq(hvl::Get(self, HVL_VAR("stateCower")), 0)) {
        BurstHere(self, other, Psys::rogut_hit);
        Play(self, other, Snd::rogut_bump);
        Lower(HVL_VAR("auraBLAST"), 2);
        Lower(HVL_VAR("auraCHARGE"), 5);
        Cower(self, other);
    }
    return result;
}

// User Defined 0, performed by a bullet right after its hit:
// if (hp > 0) {
//     part_system_position(part_system_create(ps_rogut_hit), x, y);
//     audio_play_sound(20, 0, false, obj_settings.settings_vol_sfx, 0, random_range(0.5, 2));
// }
// if (hp < 1) {
//     obj_zindle.killscore += 1;
//     part_system_position(part_system_create(ps_death_bullet), x, y);
//     audio_play_sound(19, 0, false, obj_settings.settings_vol_sfx, 0, random_range(0.5, 2));
//     if (instance_number(obj_aura_heart) < 6 && instance_number(obj_aura_dash) < 6
//         && instance_number(obj_aura_blast) < 6 && instance_number(obj_aura_charge) < 6
//         && instance_number(obj_aura_fury) < 6) {
//         enemyDrop = irandom_range(1, 8);
//         switch (enemyDrop) { 1 heart, 2 dash, 3 blast, 4 charge, 5 fury: instance_create_layer(x, y, "Auras_and_Foods", it) }
//     }
// }
HVL_EVENT(obj_rogut_regular, Other, ev_user0)
{
    if (hvl::Gt(hvl::Get(self, HVL_VAR("hp")), 0)) {
        BurstHere(self, other, Psys::rogut_hit);
        PlayPitched(self, other, Snd::rogut_hit);
    }
    if (hvl::Lt(hvl::Get(self, HVL_VAR("hp")), 1)) {
        hvl::AddToOnId(Obj::obj_zindle, HVL_VAR("killscore"), 1);
        BurstHere(self, other, Psys::death_bullet);
        PlayPitched(self, other, Snd::rogut_death);
        for (int32_t pickup : kLimitedPickups)
            if (!hvl::Lt(HVL_CALL(instance_number, pickup), 6)) return result;
        Drop(self, other, kBulletDrops);
    }
    return result;
}

// User Defined 1, performed by a blast right after it set hp to 0:
// if (hp < 1) {
//     part_system_position(part_system_create(ps_death_blast), x, y);
//     audio_play_sound(19, 0, false, obj_settings.settings_vol_sfx, 0, random_range(0.5, 2));
//     enemyDrop = irandom_range(1, 8);
//     switch (enemyDrop) { 2 heart, 4 dash, 6 blast, 8 charge: instance_create_layer(x, y, "Auras_and_Foods", it) }
// }
HVL_EVENT(obj_rogut_regular, Other, ev_user1)
{
    if (hvl::Lt(hvl::Get(self, HVL_VAR("hp")), 1)) {
        BurstHere(self, other, Psys::death_blast);
        PlayPitched(self, other, Snd::rogut_death);
        Drop(self, other, kBlastDrops);
    }
    return result;
}

// obj_collision_zindle: the player's body. It walks, stops at the wall tiles,
// dashes while a roll is on, counts its invincibility down and stays inside
// the room; the controller it creates aims and shoots.
#include "game/level.h"

using namespace zindle;

namespace {

// The three wall tilemaps, looked up afresh every step.
struct WallMaps {
    hvl::Value f, fe, coll;
};

// tilemap_get_at_pixel(f, x1, y1) == 0 && tilemap_get_at_pixel(f, x2, y2) == 0 && (the same on fe, then coll)
bool Free(CInstance* self, CInstance* other, const WallMaps& walls, const hvl::Value& x1, const hvl::Value& y1,
          const hvl::Value& x2, const hvl::Value& y2)
{
    for (const hvl::Value* map : {&walls.f, &walls.fe, &walls.coll}) {
        if (hvl::Ne(HVL_CALL(tilemap_get_at_pixel, *map, x1, y1), 0)) return false;
        if (hvl::Ne(HVL_CALL(tilemap_get_at_pixel, *map, x2, y2), 0)) return false;
    }
    return true;
}

// The four directions in the order they are tried, with their dash codes.
enum Dir { kLeft = 1, kRight = 2, kUp = 3, kDown = 4 };

// The probes of a direction `reach` pixels out from the leading edge (both corners).
bool FreeToward(CInstance* self, CInstance* other, const WallMaps& walls, int dir, const hvl::Value& reach)
{
    const hvl::Value left = hvl::Get(self, HVL_VAR("bbox_left")), right = hvl::Get(self, HVL_VAR("bbox_right"));
    const hvl::Value top = hvl::Get(self, HVL_VAR("bbox_top")), bottom = hvl::Get(self, HVL_VAR("bbox_bottom"));
    switch (dir) {
    case kLeft: return Free(self, other, walls, hvl::Sub(left, reach), top, hvl::Sub(left, reach), bottom);
    case kRight: return Free(self, other, walls, hvl::Add(right, reach), top, hvl::Add(right, reach), bottom);
    case kUp: return Free(self, other, walls, left, hvl::Sub(top, reach), right, hvl::Sub(top, reach));
    default: return Free(self, other, walls, left, hvl::Add(bottom, reach), right, hvl::Add(bottom, reach));
    }
}

// x -= d / x += d / y -= d / y += d
void Move(CInstance* self, int dir, const hvl::Value& distance)
{
    if (dir == kLeft) hvl::SubFrom(self, HVL_VAR("x"), distance);
    if (dir == kRight) hvl::AddTo(self, HVL_VAR("x"), distance);
    if (dir == kUp) hvl::SubFrom(self, HVL_VAR("y"), distance);
    if (dir == kDown) hvl::AddTo(self, HVL_VAR("y"), distance);
}

const RValue& VerbOf(int dir)
{
    switch (dir) {
    case kLeft: return HVL_STR("left");
    case kRight: return HVL_STR("right");
    case kUp: return HVL_STR("up");
    default: return HVL_STR("down");
    }
}

} // namespace

// countdown = true;
// playmusic = -4;
HVL_EVENT(obj_collision_zindle, PreCreate)
{
    hvl::Set(self, HVL_VAR("countdown"), true);
    hvl::Set(self, HVL_VAR("playmusic"), kNoone);
    return result;
}

// instance_create_layer(x, y, "Player", obj_zindle);
// move_speed = 6;
// dash_dir = 0;
// invin = 0;
// layer_set_visible("Walls_coll", false);
HVL_EVENT(obj_collision_zindle, Create)
{
    HVL_CALL(instance_create_layer, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")), HVL_STR("Player"),
             Obj::obj_zindle);
    hvl::Set(self, HVL_VAR("move_speed"), 6);
    hvl::Set(self, HVL_VAR("dash_dir"), 0);
    hvl::Set(self, HVL_VAR("invin"), 0);
    HVL_CALL(layer_set_visible, HVL_STR("Walls_coll"), false);
    return result;
}

// if (obj_zindle.countdown_mode != 0) exit;
// var _held = [input_check("left") == 1, input_check("right") == 1, input_check("up") == 1, input_check("down") == 1];
// var _lf = layer_get_id("Walls_f");
// var _lfe = layer_get_id("Walls_fe");
// var _lc = layer_get_id("Walls_coll");
// var _f = layer_tilemap_get_id(_lf), _fe = layer_tilemap_get_id(_lfe), _c = layer_tilemap_get_id(_lc);
// if (obj_pause.pause != 1) {
//     if (obj_aura.auraHEART) {
//         if (obj_zindle.stateRoll == 0) {
//             for each direction d (left, right, up, down): if (_held[d] && <six probes move_speed out free>) <move move_speed>;
//         }
//         if (obj_zindle.stateRoll == 1) {
//             for each direction d with code c (1 to 4): if (input_check_pressed(d)) {
//                 if (dash_dir != c) { dash_dir = c; audio_play_sound(15, 0, false, obj_settings.settings_vol_sfx); }
//                 obj_aura.auraDASH -= 1;
//                 alarm_set(0, 120);
//             }
//             if (dash_dir is 1 to 4) {
//                 if (<six probes move_speed out toward dash_dir free>) <move move_speed + 2.5 toward dash_dir>;
//                 else obj_zindle.stateRoll = 0;
//             }
//         }
//     }
//     if (invin > 0) invin -= 1;
//     if (obj_aura.auraCOURAGE == 0 && !instance_exists(obj_teleporter_arrow))
//         instance_create_layer(0, 0, "Spiri", obj_teleporter_arrow);
// }
// x = clamp(x, 0, room_width);
// y = clamp(y, 0, room_height);
HVL_EVENT(obj_collision_zindle, Step, ev_step_normal)
{
    if (hvl::Ne(hvl::GetOnId(Obj::obj_zindle, HVL_VAR("countdown_mode")), 0)) return result;
    bool held[5] = {};
    for (int dir = kLeft; dir <= kDown; ++dir) held[dir] = hvl::Eq(HVL_CALL_EXTERN(input_check, VerbOf(dir)), 1);
    const hvl::Value lf = HVL_CALL(layer_get_id, HVL_STR("Walls_f"));
    const hvl::Value lfe = HVL_CALL(layer_get_id, HVL_STR("Walls_fe"));
    const hvl::Value lc = HVL_CALL(layer_get_id, HVL_STR("Walls_coll"));
    const WallMaps walls{HVL_CALL(layer_tilemap_get_id, lf), HVL_CALL(layer_tilemap_get_id, lfe),
                         HVL_CALL(layer_tilemap_get_id, lc)};
    if (hvl::Ne(hvl::GetOnId(Obj::obj_pause, HVL_VAR("pause")), 1)) {
        if (CountsAsTrue(hvl::GetOnId(Obj::obj_aura, HVL_VAR("auraHEART")))) {
            if (hvl::Eq(hvl::GetOnId(Obj::obj_zindle, HVL_VAR("stateRoll")), 0)) {
                for (int dir = kLeft; dir <= kDown; ++dir) {
                    const hvl::Value speed = hvl::Get(self, HVL_VAR("move_speed"));
                    if (held[dir] && FreeToward(self, other, walls, dir, speed)) Move(self, dir, speed);
                }
            }
            if (hvl::Eq(hvl::GetOnId(Obj::obj_zindle, HVL_VAR("stateRoll")), 1)) {
                for (int dir = kLeft; dir <= kDown; ++dir) {
                    if (!hvl::Truthy(HVL_CALL_EXTERN(input_check_pressed, VerbOf(dir)))) continue;
                    if (hvl::Ne(hvl::Get(self, HVL_VAR("dash_dir")), dir)) {
                        hvl::Set(self, HVL_VAR("dash_dir"), dir);
                        HVL_CALL(audio_play_sound, Snd::dash_turn, 0, false, SfxGain());
                    }
                    hvl::SubFromOnId(Obj::obj_aura, HVL_VAR("auraDASH"), 1);
                    HVL_CALL(alarm_set, 0, 120);
                }
                const hvl::Value dashDir = hvl::Get(self, HVL_VAR("dash_dir"));
                for (int dir = kLeft; dir <= kDown; ++dir) {
                    if (!hvl::Eq(dashDir, dir)) continue;
                    // The probes reach move_speed out, the dash goes 2.5 further.
                    const hvl::Value speed = hvl::Get(self, HVL_VAR("move_speed"));
                    if (FreeToward(self, other, walls, dir, speed)) Move(self, dir, hvl::Add(speed, 2.5));
                    else hvl::SetOnId(Obj::obj_zindle, HVL_VAR("stateRoll"), 0);
                }
            }
        }
        if (hvl::Gt(hvl::Get(self, HVL_VAR("invin")), 0)) hvl::SubFrom(self, HVL_VAR("invin"), 1);
        if (hvl::Eq(hvl::GetOnId(Obj::obj_aura, HVL_VAR("auraCOURAGE")), 0) &&
            !hvl::Truthy(HVL_CALL(instance_exists, Obj::obj_teleporter_arrow)))
            HVL_CALL(instance_create_layer, 0, 0, HVL_STR("Spiri"), Obj::obj_teleporter_arrow);
    }
    hvl::Set(self, HVL_VAR("x"), HVL_CALL(clamp, hvl::Get(self, HVL_VAR("x")), 0, hvl::Get(self, HVL_VAR("room_width"))));
    hvl::Set(self, HVL_VAR("y"),
             HVL_CALL(clamp, hvl::Get(self, HVL_VAR("y")), 0, hvl::Get(self, HVL_VAR("room_height"))));
    return result;
}

// dash_dir = 0;
// obj_zindle.stateRoll = 0;
HVL_EVENT(obj_collision_zindle, Alarm, alarm0)
{
    hvl::Set(self, HVL_VAR("dash_dir"), 0);
    hvl::SetOnId(Obj::obj_zindle, HVL_VAR("stateRoll"), 0);
    return result;
}

// room_restart();
HVL_EVENT(obj_collision_zindle, Alarm, alarm1)
{
    HVL_CALL(room_restart);
    return result;
}

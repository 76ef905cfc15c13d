// obj_spawner: keeps a level supplied with enemies. At random whole-number
// intervals between spawn_timer_min and spawn_timer_max steps it places a
// spawn-in, unless the game is paused or enemy_max finished enemies exist.
// Positions are drawn from -room_width to room_width on x and around the
// spawner's y on y, so many lie outside the room and their enemies walk in.
#include "game/level.h"

using namespace zindle;

namespace {

// alarm_set(0, irandom_range(spawn_timer_min, spawn_timer_max));
// A draw of 0 never fires: the spawner then stops for good.
void Schedule(CInstance* self, CInstance* other)
{
    HVL_CALL(alarm_set, 0,
             HVL_CALL(irandom_range, hvl::Get(self, HVL_VAR("spawn_timer_min")),
                      hvl::Get(self, HVL_VAR("spawn_timer_max"))));
}

// The sprites loaded before play: 36 and 60, which no other code names (the
// training dummy's and the title logo's here), then the display's counter
// icons (hearts, dash, charge, blast, fury, courage).
constexpr int32_t kPrefetched[] = {Spr::dummy,    Spr::logo_title, Spr::hud_hearts, Spr::hud_dash,
                                   Spr::hud_charge, Spr::hud_blast, Spr::hud_fury,  Spr::hud_courage};

} // namespace

// spawn_timer_min = 0;
// spawn_timer_max = 0;
// enemy_spawner = obj_rogut_spawning;
// enemy_check = obj_rogut_regular;
// enemy_max = 10;
HVL_EVENT(obj_spawner, PreCreate)
{
    hvl::Set(self, HVL_VAR("spawn_timer_min"), 0);
    hvl::Set(self, HVL_VAR("spawn_timer_max"), 0);
    hvl::Set(self, HVL_VAR("enemy_spawner"), hvl::Value(Obj::obj_rogut_spawning));
    hvl::Set(self, HVL_VAR("enemy_check"), hvl::Value(Obj::obj_rogut_regular));
    hvl::Set(self, HVL_VAR("enemy_max"), 10);
    return result;
}

// draw_texture_flush();
// sprite_prefetch(36); sprite_prefetch(60); sprite_prefetch(40); sprite_prefetch(31);
// sprite_prefetch(20); sprite_prefetch(8); sprite_prefetch(34); sprite_prefetch(27);
// alarm_set(0, irandom_range(spawn_timer_min, spawn_timer_max));
HVL_EVENT(obj_spawner, Create)
{
    HVL_CALL(draw_texture_flush);
    for (int32_t sprite : kPrefetched) HVL_CALL(sprite_prefetch, sprite);
    Schedule(self, other);
    return result;
}

// if (obj_pause.pause != 1 && instance_number(enemy_check) < enemy_max) {
//     var _x = irandom_range(room_width - room_width * 2, room_width);
//     var _y = y + irandom_range(room_height - room_height * 2, room_height);
//     instance_create_layer(_x, _y, "Friend_Foe", enemy_spawner);
// }
// alarm_set(0, irandom_range(spawn_timer_min, spawn_timer_max));
HVL_EVENT(obj_spawner, Alarm, alarm0)
{
    if (hvl::Ne(hvl::GetOnId(Obj::obj_pause, HVL_VAR("pause")), 1) &&
        hvl::Lt(HVL_CALL(instance_number, hvl::Get(self, HVL_VAR("enemy_check"))),
                hvl::Get(self, HVL_VAR("enemy_max")))) {
        const hvl::Value w = hvl::Get(self, HVL_VAR("room_width")), h = hvl::Get(self, HVL_VAR("room_height"));
        const hvl::Value x = HVL_CALL(irandom_range, hvl::Sub(w, hvl::Mul(w, 2)), w);
        const hvl::Value y = hvl::Add(hvl::Get(self, HVL_VAR("y")), HVL_CALL(irandom_range, hvl::Sub(h, hvl::Mul(h, 2)), h));
        HVL_CALL(instance_create_layer, x, y, HVL_STR("Friend_Foe"), hvl::Get(self, HVL_VAR("enemy_spawner")));
    }
    Schedule(self, other);
    return result;
}

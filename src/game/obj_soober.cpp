// obj_soober: the creature. A bullet's hit makes it angry (and launches a
// roar, in the bullet's event); anger shows for 60 steps; touching the
// player's body sends it back to where it started.
#include "game/level.h"

using namespace zindle;

namespace {

// angerstate = 0; sprite_index = spr_soober_calm;
void Calm(CInstance* self)
{
    hvl::Set(self, HVL_VAR("angerstate"), 0);
    hvl::Set(self, HVL_VAR("sprite_index"), Spr::soober_calm);
}

} // namespace

// angerstate = 0;
// sprite_index = spr_soober_calm;
HVL_EVENT(obj_soober, Create)
{
    Calm(self);
    return result;
}

// if (angerstate == 1 && sprite_index != spr_soober_angry) {
//     sprite_index = spr_soober_angry;
//     alarm_set(0, 60);
// }
HVL_EVENT(obj_soober, Step, ev_step_normal)
{
    if (hvl::Eq(hvl::Get(self, HVL_VAR("angerstate")), 1) &&
        hvl::Ne(hvl::Get(self, HVL_VAR("sprite_index")), Spr::soober_angry)) {
        hvl::Set(self, HVL_VAR("sprite_index"), Spr::soober_angry);
        HVL_CALL(alarm_set, 0, 60);
    }
    return result;
}

// angerstate = 0;
// sprite_index = spr_soober_calm;
HVL_EVENT(obj_soober, Alarm, alarm0)
{
    Calm(self);
    return result;
}

// if (angerstate == 0 || angerstate == 1) { x = xstart; y = ystart; }
HVL_EVENT(obj_soober, Collision, obj_collision_zindle)
{
    const hvl::Value anger = hvl::Get(self, HVL_VAR("angerstate"));
    if (hvl::Eq(anger, 0) || hvl::Eq(anger, 1)) {
        hvl::Set(self, HVL_VAR("x"), hvl::Get(self, HVL_VAR("xstart")));
        hvl::Set(self, HVL_VAR("y"), hvl::Get(self, HVL_VAR("ystart")));
    }
    return result;
}

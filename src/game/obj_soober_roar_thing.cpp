// obj_soober_roar_thing: the creature's roar. It flies straight at where the
// controller stood at its launch and costs three hearts when it reaches the
// body, unless the player is invincible; it vanishes after 200 steps.
#include "game/level.h"

using namespace zindle;

// direction = point_direction(x, y, obj_zindle.x, obj_zindle.y);
// image_angle = direction;
// speed = 7.5;
// alarm_set(0, 200);
HVL_EVENT(obj_soober_roar_thing, Create)
{
    hvl::Set(self, HVL_VAR("direction"),
             HVL_CALL(point_direction, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")),
                      hvl::GetOnId(Obj::obj_zindle, HVL_VAR("x")), hvl::GetOnId(Obj::obj_zindle, HVL_VAR("y"))));
    hvl::Set(self, HVL_VAR("image_angle"), hvl::Get(self, HVL_VAR("direction")));
    hvl::Set(self, HVL_VAR("speed"), 7.5);
    HVL_CALL(alarm_set, 0, 200);
    return result;
}

// instance_destroy();
HVL_EVENT(obj_soober_roar_thing, Alarm, alarm0)
{
    HVL_CALL(instance_destroy);
    return result;
}

// if (other.invin == 0) obj_aura.auraHEART -= 3;
// instance_destroy();
HVL_EVENT(obj_soober_roar_thing, Collision, obj_collision_zindle)
{
    if (hvl::Eq(hvl::Get(other, HVL_VAR("invin")), 0))
        hvl::SubFromOnId(Obj::obj_aura, HVL_VAR("auraHEART"), 3);
    HVL_CALL(instance_destroy);
    return result;
}

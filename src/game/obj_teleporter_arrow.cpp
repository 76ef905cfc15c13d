// obj_teleporter_arrow: hovers 24 pixels above the player and points at the
// open teleporter; hidden while there is none.
#include "game/level.h"

using namespace zindle;

// image_alpha = 0;
HVL_EVENT(obj_teleporter_arrow, Create)
{
    hvl::Set(self, HVL_VAR("image_alpha"), 0);
    return result;
}

// if (instance_exists(obj_teleporter_active)) {
//     image_alpha = 1;
//     x = obj_zindle.x;
//     y = obj_zindle.y - 24;
//     direction = point_direction(x, y, obj_teleporter_active.x, obj_teleporter_active.y);
//     image_angle = direction;
// } else image_alpha = 0;
HVL_EVENT(obj_teleporter_arrow, Step, ev_step_normal)
{
    if (hvl::Truthy(HVL_CALL(instance_exists, Obj::obj_teleporter_active))) {
        hvl::Set(self, HVL_VAR("image_alpha"), 1);
        hvl::Set(self, HVL_VAR("x"), hvl::GetOnId(Obj::obj_zindle, HVL_VAR("x")));
        hvl::Set(self, HVL_VAR("y"), hvl::Sub(hvl::GetOnId(Obj::obj_zindle, HVL_VAR("y")), 24));
        hvl::Set(self, HVL_VAR("direction"),
                 HVL_CALL(point_direction, hvl::Get(self, HVL_VAR("x")), hvl::Get(self, HVL_VAR("y")),
                          hvl::GetOnId(Obj::obj_teleporter_active, HVL_VAR("x")),
                          hvl::GetOnId(Obj::obj_teleporter_active, HVL_VAR("y"))));
        hvl::Set(self, HVL_VAR("image_angle"), hvl::Get(self, HVL_VAR("direction")));
    } else {
        hvl::Set(self, HVL_VAR("image_alpha"), 0);
    }
    return result;
}

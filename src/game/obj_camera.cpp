// obj_camera: view 0 eases after the player controller, closing a fifth of
// the distance on each axis per step.
#include "game/camera.h"

using namespace zindle;

// camWidth = 640; camHeight = 320;
// follow = obj_zindle;
// x = follow.x; y = follow.y;
// xTo = x; yTo = y;
HVL_EVENT(obj_camera, Create)
{
    CameraStart(self, hvl::Value(Obj::obj_zindle));
    return result;
}

// if (follow != noone) { xTo = follow.x; yTo = follow.y; }
// x += (xTo - x) / 5;
// y += (yTo - y) / 5;
// camera_set_view_pos(view_camera[0], x - camWidth * 0.5, y - camHeight * 0.5);
HVL_EVENT(obj_camera, Step, ev_step_normal)
{
    CameraStep(self, other);
    return result;
}

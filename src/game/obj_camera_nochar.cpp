// obj_camera_nochar: the camera of a room without the player; it follows
// what its own obj_collision holds (-4 from its variable definitions, so a
// room that places it sets its target in the instance's creation code).
#include "game/camera.h"

using namespace zindle;

// obj_collision = noone;
HVL_EVENT(obj_camera_nochar, PreCreate)
{
    hvl::Set(self, HVL_VAR("obj_collision"), kNoone);
    return result;
}

// camWidth = 640; camHeight = 320;
// follow = obj_collision;
// x = follow.x; y = follow.y;   (without a target the camera stays where it stands)
// xTo = x; yTo = y;
HVL_EVENT(obj_camera_nochar, Create)
{
    CameraStart(self, hvl::Get(self, HVL_VAR("obj_collision")));
    return result;
}

// The same Step as obj_camera.
HVL_EVENT(obj_camera_nochar, Step, ev_step_normal)
{
    CameraStep(self, other);
    return result;
}

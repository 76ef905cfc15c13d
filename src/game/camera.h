// The two cameras' shared Create and Step: the camera's own x and y are the
// centre of view 0, eased towards what it follows.
//
// Invariants:
// - After each Step view 0's camera is centred on the camera instance's x and
//   y; the camera keeps easing towards the last place of what it followed
//   once that is noone.
#pragma once

#include "game/level.h"

namespace zindle {

// camWidth = 640; camHeight = 320; follow = <target>; x = follow.x; y = follow.y; xTo = x; yTo = y;
void CameraStart(CInstance* self, const hvl::Value& target);
// if (follow != noone) { xTo = follow.x; yTo = follow.y; }
// x += (xTo - x) / 5; y += (yTo - y) / 5;
// camera_set_view_pos(view_camera[0], x - camWidth * 0.5, y - camHeight * 0.5);
void CameraStep(CInstance* self, CInstance* other);

} // namespace zindle

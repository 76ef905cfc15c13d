// The motion builtins of the game family: setting and adding motion,
// stepping into contact with or out of instances, bouncing, snapping,
// wrapping and random placement, moving with collision and sliding
// (move_and_collide), starting and ending paths, and the front of the motion
// grids and planners (the mp_ builtins).
//
// Invariants:
// - Every step is tested with the place tests, which restore the instance.
// - A direction, distance or speed that is not finite moves nothing.
// - Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "core/builtin.h"

class CInstance;

// Bounces the instance off what the free test meets (all: any instance, else solid ones).
void Command_Bounce(CInstance* inst, bool advanced, bool all);

// The family's motion and motion-planning rows (registered in the family's
// order by InstanceBuiltins_Register).
std::span<const BuiltinEntry> MotionBuiltins_Rows();

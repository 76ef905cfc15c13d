// The skeleton builtins of the graphics table: animation tracks, skins,
// attachments, slots, bones, bounds and the draw_skeleton family. The table
// registers each name with its own count; the routines read the arguments
// they need through a pad, so a call with fewer reads undefined values.
//
// Invariants:
// - Instance builtins need an instance as self ("%s() must be called in an
//   instance context") and give their default result when its sprite is not
//   a skeleton sprite.
// - Main thread only.
#pragma once

#include "draw/graphics_builtins.h"

// The routine of a skeleton name of the table, or null.
GraphicsBuiltinRoutine SkeletonBuiltins_Routine(const char* name);

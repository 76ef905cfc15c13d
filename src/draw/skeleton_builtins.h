// The skeleton builtins of the graphics builtins: animation tracks, skins,
// attachments, slots, bones, bounds and the draw_skeleton family. Each row
// carries its routine and its own count; the routines read the arguments
// they need through a pad, so a call with fewer reads undefined values.
//
// Invariants:
// - Instance builtins need an instance as self ("%s() must be called in an
//   instance context") and give their default result when its sprite is not
//   a skeleton sprite.
// - Main thread only.
#pragma once

#include <span>

#include "draw/graphics_builtins.h"

// The skeleton rows of the drawing part of "Graphic.." in the family's order.
std::span<const BuiltinEntry> SkeletonBuiltins_Rows();

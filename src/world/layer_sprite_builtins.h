// The sprite element builtins: sprite elements made on and taken from
// layers, found by name, and their settings (sprite, frame, speed, scale,
// angle, blend, alpha and position).
//
// Invariants:
// - Getters of a missing element answer each field's fixed default.
// - Main thread only.
#pragma once

#include "world/layer_builtin_rows.h"

// Adds the rows of the sprite element builtins (registered in their fixed order by
// Layers_RegisterBuiltins).
void LayerBuiltins_AddSprites(LayerBuiltinRows& rows);

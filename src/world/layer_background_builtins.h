// The background element builtins: background elements made on and taken
// from layers, found by their layer's name, and their settings (visibility,
// tiling, stretch, scale, blend, alpha, frame, speed and sprite).
//
// Invariants:
// - A created background element owns its data record from the start.
// - Getters of a missing element answer each field's fixed default.
// - Main thread only.
#pragma once

#include "world/layer_builtin_rows.h"

// Adds the rows of the background element builtins (registered in their fixed order by
// Layers_RegisterBuiltins).
void LayerBuiltins_AddBackgrounds(LayerBuiltinRows& rows);

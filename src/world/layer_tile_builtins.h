// The tile element builtins: single tiles cut from a sprite's image, made on
// and taken from layers, with their source rectangle and their settings
// (sprite, position, scale, blend, alpha and visibility).
//
// Invariants:
// - Getters of a missing element answer each field's fixed default.
// - Main thread only.
#pragma once

#include "world/layer_builtin_rows.h"

// Adds the rows of the tile element builtins (registered in their fixed order by
// Layers_RegisterBuiltins).
void LayerBuiltins_AddTiles(LayerBuiltinRows& rows);

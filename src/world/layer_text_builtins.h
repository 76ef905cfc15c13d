// The text element builtins: text elements made on and taken from layers,
// found by name, and their settings (position, font, scale, angle, blend,
// alpha, origin, text, alignment, spacing, frame and wrap).
//
// Invariants:
// - Getters of a missing element answer each field's fixed default.
// - A text set by a script is the element's own copy (freed with it).
// - Font arguments are checked against the renderer's font slots.
// - Main thread only.
#pragma once

#include "world/layer_builtin_rows.h"

// Adds the rows of the text element builtins (registered in their fixed order by
// Layers_RegisterBuiltins).
void LayerBuiltins_AddTexts(LayerBuiltinRows& rows);

// The sprite element builtins: sprite elements made on and taken from
// layers, found by name, and their settings (sprite, frame, speed, scale,
// angle, blend, alpha and position).
//
// Invariants:
// - Getters of a missing element answer each field's fixed default.
// - Main thread only.
#pragma once

// Registers the sprite element builtins (once at start-up).
void LayerBuiltins_RegisterSprites();

// The background element builtins: background elements made on and taken
// from layers, found by their layer's name, and their settings (visibility,
// tiling, stretch, scale, blend, alpha, frame, speed and sprite).
//
// Invariants:
// - A created background element owns its data record from the start.
// - Getters of a missing element answer each field's fixed default.
// - Main thread only.
#pragma once

// Registers the background element builtins (once at start-up).
void LayerBuiltins_RegisterBackgrounds();

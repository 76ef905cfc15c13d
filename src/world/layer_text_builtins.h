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

// Registers the text element builtins (once at start-up).
void LayerBuiltins_RegisterTexts();

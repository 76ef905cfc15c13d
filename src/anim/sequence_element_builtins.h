// The sequence element builtins (layer_sequence_*, sequence_instance_exists):
// sequence elements made on and taken from layers, their transform, and
// playback of the sequence instance they show (head, direction, pause,
// play, speed scale), with the world's layer-family rules (target room,
// layer and element arguments, argument counts, preset results).
//
// Invariants:
// - The transform setters and layer_sequence_headpos set the element's
//   change-mask bits, which force its next update; nothing here clears them.
// - Main thread only.
#pragma once

// Registers the family (once at start-up, from Anim_Register).
void SequenceElementBuiltins_Register();

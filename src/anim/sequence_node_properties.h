// The script-visible members of evaluation nodes ("SequenceEvalNodePrototype"):
// the transform, colour, audio, image and text values of the moment, which a
// script write overrides (setting the value's parameter bit so that drawing
// takes it), the per-kind outputs and the node tree, read only.
//
// Invariants:
// - Colours are seen as alpha, red, green, blue; element writes of the two
//   blend colours set no parameter bit, every other colour write does.
// - Text layout and effect writes on a node of another track kind are ignored;
//   an effect write marks the node's effect values as made, and until then
//   they read as zeros.
// - The prototype is made on first use and forgotten by Sequence_Shutdown.
// - Main thread only.
#pragma once

class VVObjectBase;

VVObjectBase* SequenceNodeProperties_Prototype();
void SequenceNodeProperties_Forget();

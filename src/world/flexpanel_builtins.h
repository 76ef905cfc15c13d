// The 66 flexpanel_ builtins: nodes made, linked, named and given data, built
// from and written as structs, laid out, and their styles read and set.
//
// Invariants:
// - Every builtin checks its argument count and its node handles first
//   ("invalid flexpanel node at argument %d" for a deleted node).
// - An insertion that would make a cycle or a tree past flex::kMaxTreeDepth
//   levels is refused with an error, as is a child that already has a parent.
// - Main thread only.
#pragma once

// Registers the builtins in their fixed order (the miscellaneous family, once).
void FlexPanel_RegisterBuiltins();

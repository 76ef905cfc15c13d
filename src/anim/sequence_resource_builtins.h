// The sequence resource builtins: sequences made, found and destroyed by
// scripts (sequence_create, sequence_destroy, sequence_exists, sequence_get,
// sequence_get_objects) and the script-side building blocks of sequences
// (sequence_track_new, sequence_keyframe_new, sequence_keyframedata_new).
//
// Invariants:
// - Every builtin first answers -1; a result replaces it only on success.
// - What they make is a collected object: a sequence is kept by the sequence
//   table until destroyed, the rest lives while scripts reach it.
// - Main thread only.
#pragma once

#include <cstdint>

class CSequence;
struct RValue;

// The sequence an argument names: a sequence struct, a sequence name (exact,
// case included), or a sequence reference checked against the table's
// capacity; null for anything else and for an empty slot.
CSequence* Sequence_FromArg(const RValue* args, int index);

// Registers the curves and sequences part of "Resource.." (the curve rows are
// anim_curve_builtins'), each row beside its routine.
void SequenceResourceBuiltins_Register();

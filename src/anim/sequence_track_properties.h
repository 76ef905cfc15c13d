// The script-visible members of tracks: native properties on
// "SequenceTrackPrototype" (type, name, subType, traits, tracks, visible,
// enabled, linked, linkedTrack, keyframes), with interpolation on the real,
// colour and audio-effect tracks' prototypes and mask and subject on the
// clip-mask track's.
//
// Invariants:
// - Rows without a setter refuse writes ("Unable to set property").
// - Keyframes written to a track's store are sorted stably by frame.
// - The prototypes are made on first use and forgotten by Sequence_Shutdown.
#pragma once

#include <cstdint>

class VVObjectBase;

// The prototype of a track of the type.
VVObjectBase* SequenceTrackProperties_Prototype(int32_t type);
void SequenceTrackProperties_Forget();

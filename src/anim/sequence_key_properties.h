// The script-visible members of keyframe data (the keys of a keyframe's
// channels): one prototype per key class, each table starting with
// `channel`: "SequenceKeyframeDataPrototype" (plain and moment keys), the
// audio, audio-effect, bool, colour, graphic, instance, message-event,
// particle, real, sequence, sprite-frames, string and text classes'.
//
// Invariants:
// - Writing a real key's value or a colour key's colour unbinds its curve.
// - A refused write (a bad curve, sequence, colour array or event list)
//   reports a script error and changes nothing; lists are checked element by
//   element before anything is stored.
// - The prototypes are made on first use and forgotten by Sequence_Shutdown.
// - Main thread only.
#pragma once

#include <cstdint>

class VVObjectBase;

// The prototype of a key of the key type (a track type code or an event kind).
VVObjectBase* SequenceKeyProperties_Prototype(int32_t keyType);
void SequenceKeyProperties_Forget();

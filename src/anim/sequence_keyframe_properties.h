// The script-visible members of keyframes: native properties on
// "SequenceKeyframePrototype" (frame, length, stretch, disabled, channels),
// the prototype every Keyframe has.
//
// Invariants:
// - Writing frame or length moves the keyframe: every store sorts itself
//   again before its next search, so searches stay meaningful.
// - channels reads sorted by channel number (an indexed read follows the
//   map's own order); a written list is checked element by element before
//   the map changes, and a later key with a channel already given replaces
//   the earlier one.
// - The prototype is made on first use and forgotten by Sequence_Shutdown.
// - Main thread only.
#pragma once

class VVObjectBase;

VVObjectBase* SequenceKeyframeProperties_Prototype();
void SequenceKeyframeProperties_Forget();

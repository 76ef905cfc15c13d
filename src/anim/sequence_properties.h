// The script-visible members of a sequence: native properties on the
// "SequencePrototype" object that every CSequence has as its prototype
// (name, loopmode, playbackSpeed, playbackSpeedType, length, xorigin,
// yorigin, volume, messageEventKeyframes, momentKeyframes, tracks).
//
// Invariants:
// - The prototype is made on first use and kept by the object container; it
//   is forgotten by Sequence_Shutdown (the next sequence makes a new one);
//   so is the keyframe stores' "keyframes" property.
// - A rejected write reports a script error (or, for an out-of-range loop
//   mode or speed type, a console line) and changes nothing.
// - The keyframes written to a store are sorted stably by frame.
// - Main thread only.
#pragma once

class VVObjectBase;

VVObjectBase* SequenceProperties_Prototype();
// The "keyframes" property every keyframe store holds as its own member (one
// property object, made by the first store).
VVObjectBase* SequenceProperties_StoreKeyframes();
void SequenceProperties_Forget();

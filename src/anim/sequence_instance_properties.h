// The script-visible members of sequence instances ("SequenceInstancePrototype"):
// the sequence it plays, the head, its direction, the speed scale and the
// volume (written with their limits), and, read only, the paused and finished
// states, the root evaluation nodes, the layer element showing it and the
// asynchronous event maps of the moment.
//
// Invariants:
// - A refused `sequence` write changes nothing and writes one console line.
// - The showing element's id is cached on the instance and checked again on
//   every read.
// - The prototype is made on first use and forgotten by Sequence_Shutdown.
// - Main thread only.
#pragma once

class VVObjectBase;

VVObjectBase* SequenceInstanceProperties_Prototype();
void SequenceInstanceProperties_Forget();

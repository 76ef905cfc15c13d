// The per-frame driver of placed sequences: each sequence element of the
// current room advances its instance's head, folds it, evaluates the track
// tree and collects the keys passed; then the broadcasts and the moment
// calls. Also the sequence service's entries for elements (an instance made
// for a realised element, its teardown, a room's listed sequences).
//
// Invariants:
// - An instance is set up (instances and emitters of its tracks) on its first
//   update only; what it owns is released once, when its element goes.
// - A steady update allocates nothing: nodes, sample lists and queues keep
//   their storage, map lookups go through a view of SequenceStack.
// - Main thread only.
#pragma once

#include <cstdint>

#include "anim/sequence_object.h"

class CRoom;
struct CSequenceElement;

namespace CSequenceManager
{
// One element: mode false advances, true only re-evaluates (drawing); the
// element's change mask forces an update of a paused or finished instance.
void UpdateElement(CSequenceElement* element, bool evaluateOnly);
// Every sequence element of the current room, then broadcasts and moments.
void Update();
} // namespace CSequenceManager

// The sequence service's entries.
int32_t Sequence_CreateElementInstance(CRoom* room, CSequenceElement* element);
// The create event of an element's sequence instance (once the element has its id).
void Sequence_ElementInstanceCreated(int32_t instanceId);
void Sequence_DestroyElementInstance(int32_t instanceId);
void Sequence_AddRoomSequences(CRoom* room, const int32_t* sequences, int32_t count);
// CSequenceManager::DestroyInstance (sequence_manager.h) is defined here.

// The per-phase event passes of the frame step: Step (three kinds), Alarm and
// the Outside Room / Intersect Boundary pass, walking the event object lists.
//
// Invariants:
// - Each pass takes a stamp from the event-pass counter (g_EventPassStamp) and
//   skips instances created during it (creation stamp above the pass stamp).
// - Instances marked for deletion, deactivated or awaiting a rollback destroy
//   (flags 0x100003) are skipped.
// - A pass walks the listed objects in list order and each object's own
//   instances from head to tail, reading the successor before dispatching.
// - Main thread only, inside the frame step.
#pragma once

#include <cstdint>

class CInstance;

// The pass's stamp: the counter's value, which then moves on.
int64_t EventPass_TakeStamp();
// Sends (type, subtype) with PerformEventSafe to every instance of every
// object on the list of that key that the pass does not skip (flag mask `skip`).
void EventPass_Run(int32_t type, int32_t subtype, int64_t stamp, uint32_t skip);
// The same walk (live instances) dispatching with PerformEventOnObject: no
// room-change gate, and a script exception leaves the pass.
void EventPass_RunUngated(int32_t type, int32_t subtype, int64_t stamp);

// Calls visit(instance, context) for every instance that EventPass_Run would
// send (type, subtype) to, in the same order (passes that test each instance
// before sending, such as the mouse events under the pointer).
void EventPass_Visit(int32_t type, int32_t subtype, int64_t stamp, uint32_t skip,
                     void (*visit)(CInstance* inst, void* context), void* context);

// Step (3, kind): 0 Step, 1 Begin Step, 2 End Step.
void Step_Events(int32_t kind);
// Alarms 0 to 11 count down on instances whose object has that alarm's event;
// one reaching exactly 0 fires.
void Alarm_Events();
// Outside Room and Intersect Boundary (nothing without a current room).
void Other_Events();

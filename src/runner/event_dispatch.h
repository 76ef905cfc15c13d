// Event dispatch: every event the runtime starts on its own reaches an
// instance through PerformEvent, which finds the handler in the object's
// event table (inherited entries included), bounds the nesting and keeps the
// current event (g_CurrentEventType, g_CurrentEventSubtype,
// g_CurrentObjectIndex) for the handler's duration.
//
// Invariants:
// - The nesting depth and the current event are restored however a handler
//   ends, also when a script exception leaves it.
// - A dispatch nested deeper than PERFORM_EVENT_MAX_DEPTH runs no handler.
// - Main thread only.
#pragma once

#include <cstdint>

class CInstance;

constexpr int32_t PERFORM_EVENT_MAX_DEPTH = 32;

// The one full dispatch: the handler of (type, subtype) in the table of
// object `objectIndex`, run with (self, other), behind the room gates.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// Nothing for a null self; otherwise PerformEvent with self's object, a
// script exception going to the unhandled-exception reporter.
void PerformEventSafe(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// The event to every live instance of the active list (self = other).
void PerformEventAll(int32_t type, int32_t subtype);
// The lookup, depth check and bookkeeping of PerformEvent without its gates.
void PerformEventOnObject(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                          int32_t subtype);
// Runs moment `momentIndex` of timeline `timelineIndex` for (self, other) as
// event type 100000 with the moment's time as subtype and the timeline as
// event object: its event, or the script it names. Nothing while a room change
// is pending or when the timeline or moment does not exist; the nesting depth
// is not counted.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex);
// The dispatches in progress.
int32_t PerformEvent_Depth();

// An event unit: the code one event of an object runs (or one moment of a
// timeline), kept with the object whose record loaded it. Objects' event
// tables (the runner) and timelines (the world) hold them.
//
// Invariant: a unit with code -1 runs nothing; the code index is checked
// against the compiled-code table every time it runs.
#pragma once

#include <cstdint>

#include "core/memory.h"

class CInstance;

struct CEvent {
    HV_MEMORY_MANAGED;
    // Runs the compiled handler of `code` with (self, other); nothing without code.
    void Run(CInstance* self, CInstance* other) const;
    int32_t code = -1;  // code index; -1: the event has no code
    int32_t owner = -1; // index of the owning object (or timeline)
};

// The nursery: a frame-scoped scratch arena for temporary texts handed out by
// builtins. Everything allocated is valid until the next Nursery_Reset, which
// the frame tick calls first thing every frame.
#pragma once

#include <cstdint>

// Scratch bytes (byte-aligned), valid until the next reset.
void* Nursery_Alloc(uint32_t size);
// A value slot (aligned as a value must be) holding undefined, valid until the
// next reset: the scratch value a read hands out.
struct RValue;
RValue* Nursery_AllocValue();
// Gives the bytes back when p is the most recent allocation; otherwise nothing.
void Nursery_Release(void* p);
// Forgets every allocation; the arena settles at the largest size one frame needed.
void Nursery_Reset();

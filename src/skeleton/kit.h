// The skeleton kit's shared pieces: the allocation hooks, the last error
// text, the optional call log, colours and the growable arrays its structs
// hand out. The kit is a C-style interface (plain structs, functions with the
// type's name in front) with no dependency on the runtime: the runtime routes
// its allocations to the memory manager through spKit_setAllocator.
//
// Invariants:
// - Every block the kit makes comes from the installed allocator (the C heap
//   until one is installed) and goes back through the same allocator's release.
// - Readers of outside text (atlas, JSON) never read past the length given and
//   refuse damage with an error text, never a crash.
// - Install the allocator, the page texture hooks and the call log while no
//   kit object is alive; they are process-wide settings.
#pragma once

#include <cstddef>

struct spAllocator {
    // Answers a zero-filled block of size bytes, or null.
    void* (*allocate)(size_t size, const char* file, int line);
    // Grows or shrinks a block made by allocate (null allocates); bytes past
    // the old size need not be cleared. Null on failure, the old block kept.
    void* (*reallocate)(void* block, size_t size, const char* file, int line);
    // Null is ignored.
    void (*release)(void* block);
};

// Null restores the C heap.
void spKit_setAllocator(const spAllocator* allocator);

// The last error of a reader on this thread ("" when none). Readers set it on
// refusal; the runtime may replace it with a text of its own.
const char* spKit_getLastError();
void spKit_setLastError(const char* text);

// Optional call log: while set, every state-changing public call (animation
// state, skins, slots, world transform, bounds, clipping, y-down) reports one
// line such as "spAnimationState_update(0.001)". Calls the kit makes to itself
// are not logged. Null stops the log.
typedef void (*spCallLogHook)(void* user, const char* line);
void spKit_setCallLog(spCallLogHook hook, void* user);

struct spColor {
    float r, g, b, a;
};
void spColor_setFromFloats(spColor* self, float r, float g, float b, float a);
// Clamps every channel to [0, 1].
void spColor_clamp(spColor* self);

struct spFloatArray {
    int size;
    int capacity;
    float* items;
};
struct spUnsignedShortArray {
    int size;
    int capacity;
    unsigned short* items;
};

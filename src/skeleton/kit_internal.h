// The kit's own helpers, shared by its units: allocation through the hooks,
// text copies, the call log and bounded growth of arrays.
//
// Invariants:
// - Every block of the kit comes from spKit_allocate or spKit_reallocate and
//   goes back through spKit_release, so the installed hooks see every one.
// - An array's capacity only grows (doubling, at most 2^26 items); a growth
//   that fails leaves the array as it was.
#pragma once

#include <cstddef>
#include <cstdio>

#include "skeleton/kit.h"

void* spKit_allocate(size_t size, const char* file, int line);
void* spKit_reallocate(void* block, size_t size, const char* file, int line);
void spKit_release(void* block);
// A copy of text (null gives null), or of length bytes plus a terminator.
char* spKit_copyText(const char* text);
char* spKit_copyTextLength(const char* text, size_t length);

#define SP_NEW(T) static_cast<T*>(spKit_allocate(sizeof(T), __FILE__, __LINE__))
#define SP_NEW_ARRAY(T, n) static_cast<T*>(spKit_allocate(sizeof(T) * static_cast<size_t>(n), __FILE__, __LINE__))
#define SP_FREE(p) spKit_release(const_cast<void*>(static_cast<const void*>(p)))

// True while a call log is set; spKit_log formats one line (printf style).
bool spKit_logging();
void spKit_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Grows arrays to hold at least size items (doubling); false when memory fails.
bool spFloatArray_ensure(spFloatArray* self, int size);
bool spUnsignedShortArray_ensure(spUnsignedShortArray* self, int size);
spFloatArray* spFloatArray_create(int capacity);
void spFloatArray_dispose(spFloatArray* self);
spUnsignedShortArray* spUnsignedShortArray_create(int capacity);
void spUnsignedShortArray_dispose(spUnsignedShortArray* self);

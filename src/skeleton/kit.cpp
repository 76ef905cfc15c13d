/*
 * Holds the process-wide settings of the kit (allocator and call log) and the helpers that go
 * through them: blocks, text copies, error texts, colours and growable arrays. Allocations in this
 * code pass through one table of three functions, so the blocks of arrays and text copies come
 * from whichever allocator is installed. The array functions are thin typed fronts for shared
 * templates that create, grow and dispose.
 */
#include "skeleton/kit.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "skeleton/kit_internal.h"

namespace {

// A request for 0 bytes becomes 1, so that a null answer means failure and not an empty block.
void* HeapAllocate(size_t size, const char*, int) { return std::calloc(1, size == 0 ? 1 : size); }
void* HeapReallocate(void* block, size_t size, const char*, int) { return std::realloc(block, size == 0 ? 1 : size); }
void HeapRelease(void* block) { std::free(block); }

constexpr spAllocator kHeap = {HeapAllocate, HeapReallocate, HeapRelease};
spAllocator g_allocator = kHeap;

spCallLogHook g_logHook = nullptr;
void* g_logUser = nullptr;

// Readers run on job workers too: each thread keeps its own last error.
thread_local char t_lastError[256] = "";

} // namespace

void spKit_setAllocator(const spAllocator* allocator)
{
    // The table is copied, so the caller's struct need not outlive this call.
    g_allocator = allocator ? *allocator : kHeap;
}

void* spKit_allocate(size_t size, const char* file, int line) { return g_allocator.allocate(size, file, line); }
void* spKit_reallocate(void* block, size_t size, const char* file, int line) { return g_allocator.reallocate(block, size, file, line); }
void spKit_release(void* block)
{
    // Null is stopped here and does not reach an installed release hook.
    if (block) g_allocator.release(block);
}

char* spKit_copyTextLength(const char* text, size_t length)
{
    // The extra byte holds the terminator. The caller owns the copy and gives it back through
    // spKit_release.
    char* copy = static_cast<char*>(spKit_allocate(length + 1, __FILE__, __LINE__));
    if (!copy) return nullptr;
    if (length) std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

char* spKit_copyText(const char* text) { return text ? spKit_copyTextLength(text, std::strlen(text)) : nullptr; }

const char* spKit_getLastError() { return t_lastError; }

void spKit_setLastError(const char* text)
{
    // A text longer than 255 characters is cut to fit, still terminated.
    std::snprintf(t_lastError, sizeof t_lastError, "%s", text ? text : "");
}

void spKit_setCallLog(spCallLogHook hook, void* user)
{
    g_logHook = hook;
    g_logUser = user;
}

bool spKit_logging() { return g_logHook != nullptr; }

void spKit_log(const char* format, ...)
{
    // Returns before any formatting, so calls cost little while no hook is set. Longer lines are
    // cut at 255 characters.
    if (!g_logHook) return;
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_logHook(g_logUser, line);
}

void spColor_setFromFloats(spColor* self, float r, float g, float b, float a)
{
    *self = {r, g, b, a};
}

void spColor_clamp(spColor* self)
{
    auto clamp01 = [](float& v) { v = v < 0 ? 0 : (v > 1 ? 1 : v); };
    clamp01(self->r);
    clamp01(self->g);
    clamp01(self->b);
    clamp01(self->a);
}

namespace {

template <typename Array, typename Item>
bool EnsureItems(Array* self, int size)
{
    if (size <= self->capacity) return true;
    // The limit also keeps the doubling below inside int. Capacity starts at 8 and doubles: a
    // request for 20 goes 8, 16, 32.
    if (size < 0 || size > (1 << 26)) return false;
    int capacity = self->capacity < 8 ? 8 : self->capacity;
    while (capacity < size) capacity *= 2;
    void* items = spKit_reallocate(self->items, sizeof(Item) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    if (!items) return false;
    // Stored only after success, so a failed growth keeps the old items and capacity. The size
    // field is left to the caller.
    self->items = static_cast<Item*>(items);
    self->capacity = capacity;
    return true;
}

} // namespace

bool spFloatArray_ensure(spFloatArray* self, int size) { return EnsureItems<spFloatArray, float>(self, size); }
bool spUnsignedShortArray_ensure(spUnsignedShortArray* self, int size) { return EnsureItems<spUnsignedShortArray, unsigned short>(self, size); }

namespace {

template <typename Array, typename Item>
Array* CreateItems(int capacity)
{
    Array* self = SP_NEW(Array);
    // A failed first growth still returns the struct, with capacity 0; a caller that needs the
    // room calls ensure again and checks its answer.
    if (self) EnsureItems<Array, Item>(self, capacity);
    return self;
}

template <typename Array>
void DisposeItems(Array* self)
{
    if (!self) return;
    SP_FREE(self->items);
    SP_FREE(self);
}

} // namespace

spFloatArray* spFloatArray_create(int capacity) { return CreateItems<spFloatArray, float>(capacity); }
void spFloatArray_dispose(spFloatArray* self) { DisposeItems(self); }
spUnsignedShortArray* spUnsignedShortArray_create(int capacity) { return CreateItems<spUnsignedShortArray, unsigned short>(capacity); }
void spUnsignedShortArray_dispose(spUnsignedShortArray* self) { DisposeItems(self); }

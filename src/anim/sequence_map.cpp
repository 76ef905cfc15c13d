/*
 * Tracks the objects that evaluation is currently inside on one growing stack, and turns that
 * stack into paths used as map keys. A lookup can borrow the live stack as a view, while a stored
 * key needs a copy with its own array; hashing and comparison go by object address and position.
 */
#include "anim/sequence_map.h"

#include <cstring>

#include "core/memory.h"

namespace
{

struct SequenceStackState {
    VVObjectBase** items = nullptr;
    int32_t top = 0;
    int32_t capacity = 0;
};
SequenceStackState s_stack;

} // namespace

uint32_t EvalPath_Hash(const EvalPath& path)
{
    uint32_t hash = 0;
    for (int32_t i = 0; i < path.count; ++i) {
        const auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path.entries[i]));
        // The shift depends on the position, so order affects the hash. For i = 0, s is 7, and v =
        // 0x80 gives 0x80000000 | 1 = 0x80000001; s reaches 0 at i = 25.
        const uint32_t s = static_cast<uint32_t>(i + 7) & 31u;
        // A shift by 32 is undefined: with s = 0 the left part is v << 31.
        hash ^= (v << (31u - s)) | (v >> s);
    }
    return hash;
}

bool EvalPath_Equal(const EvalPath& a, const EvalPath& b)
{
    if (a.count != b.count) return false;
    for (int32_t i = 0; i < a.count; ++i)
        if (a.entries[i] != b.entries[i]) return false;
    return true;
}

void EvalPath_Free(EvalPath& path)
{
    MEM_FREE(path.entries);
    path.entries = nullptr;
    path.count = 0;
}

void SequenceStack_Push(VVObjectBase* object)
{
    if (s_stack.top == s_stack.capacity) {
        s_stack.capacity = s_stack.capacity == 0 ? 1 : s_stack.capacity * 2;
        s_stack.items = static_cast<VVObjectBase**>(
            MEM_REALLOC(s_stack.items, sizeof(VVObjectBase*) * static_cast<size_t>(s_stack.capacity)));
    }
    s_stack.items[s_stack.top++] = object;
}

void SequenceStack_Pop()
{
    if (s_stack.top > 0) --s_stack.top;
}

int32_t SequenceStack_Depth()
{
    return s_stack.top;
}

EvalPath SequenceStack_Copy()
{
    EvalPath path;
    path.count = s_stack.top;
    if (path.count > 0) {
        path.entries =
            static_cast<VVObjectBase**>(MEM_ALLOC(sizeof(VVObjectBase*) * static_cast<size_t>(path.count)));
        std::memcpy(path.entries, s_stack.items, sizeof(VVObjectBase*) * static_cast<size_t>(path.count));
    }
    return path;
}

EvalPath SequenceStack_View()
{
    // This shares the stack's own array, so it must never go to EvalPath_Free.
    return EvalPath{s_stack.top, s_stack.items};
}

void SequenceStack_Free()
{
    MEM_FREE(s_stack.items);
    s_stack = SequenceStackState{};
}

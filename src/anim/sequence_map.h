// The maps of sequence objects and the evaluation path: the core's CHashMap
// keyed by integers or by EvalPath, SequenceStack (the objects evaluation is
// inside, bottom first) and EvalPath, a copy of that stack.
//
// Invariants:
// - Maps compare whole keys (the core's CHashMap): a hash of 0 is stored as
//   another value and two paths with one hash stay two entries.
// - An EvalPath owns its entries array; a map keyed by paths frees its keys
//   through its deleter (EvalPathMap_Make sets it).
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/hash_map.h"

class VVObjectBase;

// A copy of SequenceStack: `count` object pointers, bottom first.
struct EvalPath {
    int32_t count = 0;
    VVObjectBase** entries = nullptr;
};

// XOR over the entries of (v << (31 - s)) | (v >> s), v the entry's low 32
// bits, s = (i + 7) mod 32.
uint32_t EvalPath_Hash(const EvalPath& path);
bool EvalPath_Equal(const EvalPath& a, const EvalPath& b);
// Frees the entries array of a path made by SequenceStack_Copy.
void EvalPath_Free(EvalPath& path);

struct EvalPathTraits {
    static uint32_t Hash(const EvalPath& p) { return EvalPath_Hash(p); }
    static bool Equal(const EvalPath& a, const EvalPath& b) { return EvalPath_Equal(a, b); }
};

// What an audio track of a playing instance started under a path.
struct SequenceSoundEntry {
    int32_t soundId = -1;
    int32_t headDirection = 1;
    int32_t emitterId = -1;
};
// The instance an instance track controls under a path.
struct SequenceInstanceEntry {
    int32_t instanceId = -1;
    int32_t created = 0;          // owned: the sequence made it and destroys it on release
    int32_t overrideObject = -1;  // the object made in place of the key's, -1 none
};

// Channel keys of a keyframe: the integer hash. A keyframe's channel map is
// made with one slot and grows only once it holds more than its threshold,
// so its first key fills it and the second doubles it; the order of its slots
// (which the drawing, the key walks and `channels` by index follow) comes
// from the capacities that gives.
struct ChannelKeyTraits {
    static uint32_t Hash(int32_t key) { return Hash_Int(key); }
    static bool Equal(int32_t a, int32_t b) { return Hash_IntEqual(a, b); }
    static constexpr bool kGrowPastThresholdOnly = true;
};

template <typename V> using EvalPathMap = CHashMap<EvalPath, V, EvalPathTraits>;
using SequenceSoundMap = EvalPathMap<SequenceSoundEntry>;
using SequenceInstanceMap = EvalPathMap<SequenceInstanceEntry>;

// Makes a path-keyed map own its keys: each removed, replaced or cleared
// entry's path is freed.
template <typename V> void EvalPathMap_OwnKeys(EvalPathMap<V>& map)
{
    map.SetDeleter([](EvalPath* key, typename EvalPathMap<V>::Element*) { EvalPath_Free(*key); });
}

// ---- SequenceStack ----
void SequenceStack_Push(VVObjectBase* object);
// Lowers the top by one when it is above 0.
void SequenceStack_Pop();
int32_t SequenceStack_Depth();
// A new path holding the whole stack, bottom first (owned by the caller).
EvalPath SequenceStack_Copy();
// The stack as a path without copying: valid until the next push or pop.
// Lookups use it; only an insert copies (SequenceStack_Copy).
EvalPath SequenceStack_View();
// Empties the stack and frees its storage (shut-down).
void SequenceStack_Free();

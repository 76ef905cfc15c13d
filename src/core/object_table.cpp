#include "core/object_table.h"

#include "core/gc.h"
#include "core/memory.h"
#include "core/object.h"
#include "platform/main_thread.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- the object table -----------------------------------------------------------------------

namespace {

struct FreeRange {
    int32_t first, last;
};

struct ObjectTable {
    ObjectTableEntry* items = nullptr; // object and summary byte per entry (OBJINFO_*)
#if defined(__SANITIZE_ADDRESS__)
    // The plain addresses beside the entries, for the leak checker, which
    // does not take an entry's tagged address for a reference.
    VVObjectBase** plain = nullptr;
#endif
    int32_t capacity = 0;
    int64_t reserved = 0; // entries the mappings have room for
    int32_t top = 0;      // no entry at or above it is occupied (a bound, lowered only when checked)
    int32_t live = 0;
    int32_t hint = 0;
    int64_t added = 0; // registrations ever made: the collector paces itself by them
    FreeRange* ranges = nullptr;
    int32_t rangeCount = 0;
    int32_t rangeCapacity = 0;
};
ObjectTable s_table;

VVObjectBase* ObjectAt(int32_t i) { return ObjectTable_EntryObject(s_table.items[i]); }
uint8_t InfoAt(int32_t i) { return ObjectTable_EntryInfo(s_table.items[i]); }

// Entry i := object with summary info (null and 0: empty). The address's top
// byte is clear on the platforms built for (x86-64 and 64-bit ARM user space
// without pointer tagging).
void Put(int32_t i, VVObjectBase* object, uint8_t info)
{
    // The summary byte shares the entry with the address: an address with its
    // top byte in use (a platform that tags pointers) cannot be kept.
    if ((reinterpret_cast<uintptr_t>(object) >> ENTRY_INFO_SHIFT) != 0) {
        std::fprintf(stderr, "object table: the address %p uses its top byte\n", static_cast<void*>(object));
        std::abort();
    }
    s_table.items[i] = object ? reinterpret_cast<ObjectTableEntry>(object) | ObjectTableEntry{info} << ENTRY_INFO_SHIFT : 0;
#if defined(__SANITIZE_ADDRESS__)
    s_table.plain[i] = object;
#endif
}

void PushRange(int32_t first, int32_t last)
{
    if (s_table.rangeCount == s_table.rangeCapacity) {
        int32_t cap = s_table.rangeCapacity ? s_table.rangeCapacity * 2 : 16;
        s_table.ranges = static_cast<FreeRange*>(MEM_REALLOC(s_table.ranges, sizeof(FreeRange) * cap));
        s_table.rangeCapacity = cap;
    }
    s_table.ranges[s_table.rangeCount++] = {first, last};
}

// The entries live in a mapping reserved far beyond the
// capacity in use (address space only): the table grows in place, copying
// nothing and touching no memory ahead (a reallocation of a few million
// entries stalled a frame for tens of milliseconds), and its pages come in 2
// MiB at a time as entries are first written. Entries at or past the capacity
// are null with a zero summary, so growth needs no clearing.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kFirstReserve = int64_t{1} << 20; // the leak checker reads all of it
#else
constexpr int64_t kFirstReserve = int64_t{1} << 25;
#endif
// A table holding fewer than this many entries is never shrunk below it.
constexpr int32_t kSmallTable = 4096;

void ReserveEntries(int64_t entries)
{
    ObjectTable& t = s_table;
    if (entries <= t.reserved) return;
    int64_t want = t.reserved ? 2 * t.reserved : kFirstReserve;
    while (want < entries) want *= 2;
    const uint64_t bytes = sizeof(ObjectTableEntry) * static_cast<uint64_t>(want);
    const uint64_t oldBytes = sizeof(ObjectTableEntry) * static_cast<uint64_t>(t.reserved);
    auto* items = static_cast<ObjectTableEntry*>(MemoryManager::MapRegion(bytes));
#if defined(__SANITIZE_ADDRESS__)
    auto* plain = static_cast<VVObjectBase**>(MemoryManager::MapRegion(bytes));
    if (!plain) {
        MemoryManager::UnmapRegion(items, bytes);
        items = nullptr;
    }
#endif
    if (!items) throw std::bad_alloc();
    if (t.capacity > 0) std::memcpy(items, t.items, sizeof(ObjectTableEntry) * static_cast<size_t>(t.capacity));
    MemoryManager::UnmapRegion(t.items, oldBytes);
    t.items = items;
#if defined(__SANITIZE_ADDRESS__)
    if (t.capacity > 0) std::memcpy(plain, t.plain, sizeof(VVObjectBase*) * static_cast<size_t>(t.capacity));
    MemoryManager::UnmapRegion(t.plain, oldBytes);
    t.plain = plain;
#endif
    t.reserved = want;
}

bool Usable(int32_t x, int32_t s, int32_t e) { return (x < s || x >= e) && s_table.items[x] == 0; }

// First null entry of [from, to) outside the sweep range [s, e), or -1. The
// range is jumped over: a sweep spread over frames may span most of the table.
int32_t ScanFree(int32_t from, int32_t to, int32_t s, int32_t e)
{
    for (int32_t i = from; i < to; ++i) {
        if (i >= s && i < e) {
            i = e - 1;
            continue;
        }
        if (s_table.items[i] == 0) return i;
    }
    return -1;
}

} // namespace

// While a collection is in progress (sweep range [s, e) not empty), new
// objects take entries at or above e, and the table grows when there is none
// (unless it is at least half empty: then holes below s are taken). Entries
// inside the range are unusable until it has been swept; holes below it would
// stretch the young generations' index ranges over the old heap, so that every
// later young sweep and compaction would cover it. The table grows by a quarter
// of its capacity, whatever the size of the sweep range (growing costs no
// copy and no clearing, so small steps keep it close to what it holds).
int32_t ObjectTable_Add(VVObjectBase* object)
{
    CheckMainThread("You are allocating a struct/array on a thread - this can also be caused by putting an "
                    "object\\array into a data structure (i.e. a ds_map) on a thread");
    int32_t s, e;
    GC_SweepRange(&s, &e);
    if (s >= e) s = e = 0;
    const int32_t below = s; // holes below the range: the fallback of a sparse table
    s = 0;
    ObjectTable& t = s_table;
    int32_t index = -1;
    if (t.live < t.capacity) {
        while (t.rangeCount > 0) {
            FreeRange& r = t.ranges[t.rangeCount - 1];
            // The part of a free pair that lies below e is dropped at once
            // rather than one by one.
            if (r.first < e) {
                if (r.last < e) {
                    --t.rangeCount;
                    continue;
                }
                r.first = e;
            }
            int32_t x = r.first;
            if (r.first >= r.last) --t.rangeCount;
            else ++r.first;
            if (Usable(x, s, e)) {
                index = x;
                break;
            }
        }
        if (index < 0) {
            // Scan from the hint to the end, then from the start; [s, e) is skipped.
            const int32_t hint = t.hint < t.capacity ? t.hint : 0;
            index = ScanFree(hint, t.capacity, s, e);
            if (index < 0) index = ScanFree(0, hint, s, e);
            // A table at least half empty does not grow: holes below the range
            // are taken rather than letting the table run away.
            if (index < 0 && below > 0 && t.capacity / 2 >= t.live) index = ScanFree(0, below, below, below);
        }
    }
    if (index < 0) {
        const int32_t oldCap = t.capacity;
        int64_t grown = static_cast<int64_t>(oldCap) + oldCap / 4;
        if (grown < oldCap + 16) grown = oldCap + 16;
        if (grown > 0x7FFFFFFF) grown = 0x7FFFFFFF;
        const int32_t newCap = static_cast<int32_t>(grown);
        ReserveEntries(newCap);
        t.capacity = newCap;
        index = oldCap;
        if (oldCap + 1 <= newCap - 1) PushRange(oldCap + 1, newCap - 1);
    }
    Put(index, object, 0);
    if (index >= t.top) t.top = index + 1;
    ++t.live;
    ++t.added;
    t.hint = index;
    object->tableIndex = index;
    return index;
}

void ObjectTable_Remove(VVObjectBase* object)
{
    int32_t i = object->tableIndex;
    if (i < 0 || i >= s_table.capacity) return;
    if (ObjectAt(i) == object) ObjectTable_RemoveAt(i);
    object->tableIndex = -1;
}

void ObjectTable_RemoveAt(int32_t i)
{
    if (i < 0 || i >= s_table.capacity || !s_table.items[i]) return;
    Put(i, nullptr, 0);
    // A sweep frees runs of neighbours: one range per run, not per entry.
    FreeRange* last = s_table.rangeCount > 0 ? &s_table.ranges[s_table.rangeCount - 1] : nullptr;
    if (last && last->last + 1 == i) last->last = i;
    else if (last && last->first - 1 == i) last->first = i;
    else PushRange(i, i);
    if (i < s_table.hint) s_table.hint = i;
    --s_table.live;
}

void ObjectTable_RemoveRun(int32_t first, int32_t end)
{
    if (first < 0) first = 0;
    if (end > s_table.capacity) end = s_table.capacity;
    if (first >= end) return;
    const int32_t n = end - first;
    std::memset(s_table.items + first, 0, sizeof(ObjectTableEntry) * n);
#if defined(__SANITIZE_ADDRESS__)
    std::memset(s_table.plain + first, 0, sizeof(VVObjectBase*) * n);
#endif
    FreeRange* last = s_table.rangeCount > 0 ? &s_table.ranges[s_table.rangeCount - 1] : nullptr;
    if (last && last->last + 1 == first) last->last = end - 1;
    else if (last && last->first == end) last->first = first;
    else PushRange(first, end - 1);
    if (first < s_table.hint) s_table.hint = first;
    s_table.live -= n;
}

void ObjectTable_Move(int32_t from, int32_t to)
{
    VVObjectBase* o = ObjectAt(from);
    Put(to, o, InfoAt(from));
    Put(from, nullptr, 0);
    o->tableIndex = to;
    if (to >= s_table.top) s_table.top = to + 1;
}

void ObjectTable_NoteGeneration(const VVObjectBase* o)
{
    const int32_t i = o->tableIndex;
    if (i < 0 || i >= s_table.capacity || ObjectAt(i) != o) return;
    s_table.items[i] = (s_table.items[i] & ~(ObjectTableEntry{OBJINFO_GENERATION} << ENTRY_INFO_SHIFT)) |
                       static_cast<ObjectTableEntry>(o->generation & OBJINFO_GENERATION) << ENTRY_INFO_SHIFT;
}

void ObjectTable_SetInfoBits(const VVObjectBase* o, uint8_t bits)
{
    const int32_t i = o->tableIndex;
    if (i >= 0 && i < s_table.capacity && ObjectAt(i) == o) s_table.items[i] |= ObjectTableEntry{bits} << ENTRY_INFO_SHIFT;
}

int64_t ObjectTable_AddedCount() { return s_table.added; }
const ObjectTableEntry* ObjectTable_Entries() { return s_table.items; }

VVObjectBase* ObjectTable_At(int32_t index)
{
    return (index >= 0 && index < s_table.capacity) ? ObjectAt(index) : nullptr;
}
int32_t ObjectTable_Capacity() { return s_table.capacity; }
int32_t ObjectTable_LiveCount() { return s_table.live; }

void ObjectTable_Place(VVObjectBase* object, int32_t index)
{
    // What the entry knew is gone: keep only what is safe to assume.
    Put(index, object, OBJINFO_REMEMBERED);
    object->tableIndex = index;
    if (index >= s_table.top) s_table.top = index + 1;
    ObjectTable_NoteGeneration(object);
}
void ObjectTable_ClearSlot(int32_t index)
{
    Put(index, nullptr, 0);
}

void ObjectTable_ResetFreeRanges(int32_t first)
{
    s_table.rangeCount = 0;
    if (first < 0) first = 0;
    // A table more than twice the size of what it holds shrinks to half again
    // as much and gives the pages of its top back, so a heap that has fallen
    // does not leave every later scan of the table and its memory at the old
    // size. Entries from `first` up are free for new objects, but objects of
    // older generations may still lie above it: the table keeps everything
    // below its highest occupied entry (found from the last bound down, so
    // each entry is passed once per time the bound rose over it).
    ObjectTable& t = s_table;
    if (t.capacity > 2 * static_cast<int64_t>(first > kSmallTable ? first : kSmallTable)) {
        if (t.top > t.capacity) t.top = t.capacity;
        while (t.top > first && t.items[t.top - 1] == 0) --t.top;
    }
    const int64_t used = first > t.top ? first : t.top;
    const int64_t keep = used > kSmallTable ? used : kSmallTable;
    if (t.capacity > 2 * keep) {
        const int32_t newCap = static_cast<int32_t>(keep + keep / 2);
        const size_t dropped = static_cast<size_t>(t.capacity - newCap);
        MemoryManager::ReleasePages(t.items + newCap, sizeof(ObjectTableEntry) * dropped);
#if defined(__SANITIZE_ADDRESS__)
        MemoryManager::ReleasePages(t.plain + newCap, sizeof(VVObjectBase*) * dropped);
#endif
        t.capacity = newCap;
    }
    if (first <= s_table.capacity - 1) PushRange(first, s_table.capacity - 1);
    if (s_table.hint > first) s_table.hint = first;
}

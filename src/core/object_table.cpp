#include "core/object_table.h"

#include "core/gc.h"
#include "core/memory.h"
#include "core/object.h"
#include "platform/main_thread.h"

#include <cstring>
#include <new>

// ---- the object table -----------------------------------------------------------------------

namespace {

struct FreeRange {
    int32_t first, last;
};

struct ObjectTable {
    VVObjectBase** items = nullptr;
    int32_t capacity = 0;
    int64_t reserved = 0; // entries the mappings of items and info have room for
    int32_t top = 0;      // no entry at or above it is occupied (a bound, lowered only when checked)
    int32_t live = 0;
    int32_t hint = 0;
    int64_t added = 0; // registrations ever made: the collector paces itself by them
    uint8_t* info = nullptr; // summary byte per entry (OBJINFO_*)
    FreeRange* ranges = nullptr;
    int32_t rangeCount = 0;
    int32_t rangeCapacity = 0;
};
ObjectTable s_table;

void PushRange(int32_t first, int32_t last)
{
    if (s_table.rangeCount == s_table.rangeCapacity) {
        int32_t cap = s_table.rangeCapacity ? s_table.rangeCapacity * 2 : 16;
        s_table.ranges = static_cast<FreeRange*>(MEM_REALLOC(s_table.ranges, sizeof(FreeRange) * cap));
        s_table.rangeCapacity = cap;
    }
    s_table.ranges[s_table.rangeCount++] = {first, last};
}

// The entries and summaries live in mappings reserved far beyond the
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
    auto* items = static_cast<VVObjectBase**>(MemoryManager::MapRegion(sizeof(VVObjectBase*) * static_cast<uint64_t>(want)));
    auto* info = static_cast<uint8_t*>(MemoryManager::MapRegion(static_cast<uint64_t>(want)));
    if (!items || !info) {
        MemoryManager::UnmapRegion(items, sizeof(VVObjectBase*) * static_cast<uint64_t>(want));
        MemoryManager::UnmapRegion(info, static_cast<uint64_t>(want));
        throw std::bad_alloc();
    }
    if (t.capacity > 0) {
        std::memcpy(items, t.items, sizeof(VVObjectBase*) * static_cast<size_t>(t.capacity));
        std::memcpy(info, t.info, static_cast<size_t>(t.capacity));
    }
    MemoryManager::UnmapRegion(t.items, sizeof(VVObjectBase*) * static_cast<uint64_t>(t.reserved));
    MemoryManager::UnmapRegion(t.info, static_cast<uint64_t>(t.reserved));
    t.items = items;
    t.info = info;
    t.reserved = want;
}

bool Usable(int32_t x, int32_t s, int32_t e) { return (x < s || x >= e) && s_table.items[x] == nullptr; }

// First null entry of [from, to) outside the sweep range [s, e), or -1. The
// range is jumped over: a sweep spread over frames may span most of the table.
int32_t ScanFree(int32_t from, int32_t to, int32_t s, int32_t e)
{
    for (int32_t i = from; i < to; ++i) {
        if (i >= s && i < e) {
            i = e - 1;
            continue;
        }
        if (s_table.items[i] == nullptr) return i;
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
    t.items[index] = object;
    t.info[index] = 0;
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
    if (s_table.items[i] == object) ObjectTable_RemoveAt(i);
    object->tableIndex = -1;
}

void ObjectTable_RemoveAt(int32_t i)
{
    if (i < 0 || i >= s_table.capacity || !s_table.items[i]) return;
    s_table.items[i] = nullptr;
    s_table.info[i] = 0;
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
    std::memset(s_table.items + first, 0, sizeof(VVObjectBase*) * n);
    std::memset(s_table.info + first, 0, n);
    FreeRange* last = s_table.rangeCount > 0 ? &s_table.ranges[s_table.rangeCount - 1] : nullptr;
    if (last && last->last + 1 == first) last->last = end - 1;
    else if (last && last->first == end) last->first = first;
    else PushRange(first, end - 1);
    if (first < s_table.hint) s_table.hint = first;
    s_table.live -= n;
}

void ObjectTable_Move(int32_t from, int32_t to)
{
    VVObjectBase* o = s_table.items[from];
    s_table.items[to] = o;
    s_table.info[to] = s_table.info[from];
    s_table.items[from] = nullptr;
    s_table.info[from] = 0;
    o->tableIndex = to;
    if (to >= s_table.top) s_table.top = to + 1;
}

const uint8_t* ObjectTable_InfoArray() { return s_table.info; }

void ObjectTable_NoteGeneration(const VVObjectBase* o)
{
    const int32_t i = o->tableIndex;
    if (i < 0 || i >= s_table.capacity || s_table.items[i] != o) return;
    s_table.info[i] = static_cast<uint8_t>((s_table.info[i] & ~OBJINFO_GENERATION) | (o->generation & OBJINFO_GENERATION));
}

void ObjectTable_SetInfoBits(const VVObjectBase* o, uint8_t bits)
{
    const int32_t i = o->tableIndex;
    if (i >= 0 && i < s_table.capacity && s_table.items[i] == o) s_table.info[i] |= bits;
}

int64_t ObjectTable_AddedCount() { return s_table.added; }
VVObjectBase* const* ObjectTable_Items() { return s_table.items; }

VVObjectBase* ObjectTable_At(int32_t index)
{
    return (index >= 0 && index < s_table.capacity) ? s_table.items[index] : nullptr;
}
int32_t ObjectTable_Capacity() { return s_table.capacity; }
int32_t ObjectTable_LiveCount() { return s_table.live; }

void ObjectTable_Place(VVObjectBase* object, int32_t index)
{
    s_table.items[index] = object;
    object->tableIndex = index;
    if (index >= s_table.top) s_table.top = index + 1;
    // What the entry knew is gone: keep only what is safe to assume.
    s_table.info[index] = OBJINFO_REMEMBERED;
    ObjectTable_NoteGeneration(object);
}
void ObjectTable_ClearSlot(int32_t index)
{
    s_table.items[index] = nullptr;
    s_table.info[index] = 0;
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
        while (t.top > first && t.items[t.top - 1] == nullptr) --t.top;
    }
    const int64_t used = first > t.top ? first : t.top;
    const int64_t keep = used > kSmallTable ? used : kSmallTable;
    if (t.capacity > 2 * keep) {
        const int32_t newCap = static_cast<int32_t>(keep + keep / 2);
        const size_t dropped = static_cast<size_t>(t.capacity - newCap);
        MemoryManager::ReleasePages(t.items + newCap, sizeof(VVObjectBase*) * dropped);
        MemoryManager::ReleasePages(t.info + newCap, dropped);
        t.capacity = newCap;
    }
    if (first <= s_table.capacity - 1) PushRange(first, s_table.capacity - 1);
    if (s_table.hint > first) s_table.hint = first;
}

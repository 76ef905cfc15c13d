// The object table: every registered object by index, with a summary byte
// per entry that sweeps read instead of the (scattered) objects.
//
// Invariants:
// - An entry is 0 (empty) or holds the object whose tableIndex is that entry,
//   its address in the low 56 bits (user-space addresses leave the top byte
//   clear) and its summary byte in the top 8.
// - live counts the non-null entries; the free ranges list only null entries.
// - The table, its summaries and its free ranges belong to the main thread.
#pragma once

#include <cstdint>

class VVObjectBase;

// One entry: object address | summary << ENTRY_INFO_SHIFT, 0 when empty.
using ObjectTableEntry = uint64_t;
constexpr int ENTRY_INFO_SHIFT = 56;
constexpr ObjectTableEntry ENTRY_ADDRESS_MASK = (ObjectTableEntry{1} << ENTRY_INFO_SHIFT) - 1;
inline VVObjectBase* ObjectTable_EntryObject(ObjectTableEntry e)
{
    return reinterpret_cast<VVObjectBase*>(e & ENTRY_ADDRESS_MASK);
}
inline uint8_t ObjectTable_EntryInfo(ObjectTableEntry e) { return static_cast<uint8_t>(e >> ENTRY_INFO_SHIFT); }

// ---- the object table ----------------------------------------------------------------
// Each entry carries a summary byte that a sweep reads instead of the object
// (dead objects are scattered in memory; touching each one is what costs).
constexpr uint8_t OBJINFO_GENERATION = 0x7;  // the object's generation
constexpr uint8_t OBJINFO_PLAIN = 0x8;       // freeing needs nothing on the main thread but leaving the table
constexpr uint8_t OBJINFO_REMEMBERED = 0x10; // may sit in a remembered set (a superset of flag 0x20)

int32_t ObjectTable_Add(VVObjectBase* object);
// Leaves the table: entry null, free range {i, i}, hint lowered, live - 1.
void ObjectTable_Remove(VVObjectBase* object);
VVObjectBase* ObjectTable_At(int32_t index);
// The entries (capacity of them); valid until the next registration.
const ObjectTableEntry* ObjectTable_Entries();
int32_t ObjectTable_Capacity();
// Bytes of one entry: the object pointer with its summary byte.
constexpr int64_t OBJECT_TABLE_ENTRY_BYTES = sizeof(ObjectTableEntry);
int32_t ObjectTable_LiveCount();
// Registrations made since start-up (the collector's allocation rate).
int64_t ObjectTable_AddedCount();
// Places `object` at `index` (compaction): the caller has emptied its old entry.
void ObjectTable_Place(VVObjectBase* object, int32_t index);
void ObjectTable_ClearSlot(int32_t index);
// Moves the entry `from` (with its summary) to the empty entry `to`; tableIndex follows.
void ObjectTable_Move(int32_t from, int32_t to);
// Leaves the table without touching the object: the caller sets its tableIndex
// to -1 later (the collector thread does, before freeing it).
void ObjectTable_RemoveAt(int32_t index);
// ObjectTable_RemoveAt for every entry of [first, end) at once (a sweep's run
// of neighbouring garbage); every entry of the run must be occupied.
void ObjectTable_RemoveRun(int32_t first, int32_t end);
// Copies the object's generation into its entry's summary.
void ObjectTable_NoteGeneration(const VVObjectBase* object);
void ObjectTable_SetInfoBits(const VVObjectBase* object, uint8_t bits);
// Replaces the free ranges by {first, capacity - 1} (none when empty).
void ObjectTable_ResetFreeRanges(int32_t first);

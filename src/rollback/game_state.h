// The simulated game state of one frame as bytes: which instances make it up
// (the rollback-managed ones of the current room), the instance section,
// the whole state (frame, room, instances, input record, random generator),
// its restore into the room, its summary, and the check that warns about
// references a state cannot keep.
//
// A state: u64 frame, s32 room, the instance section (s32 count, then the
// records), the input record's bytes, then the 72 bytes of the random state.
// Beside it goes the instance id list: the id of each record, in order.
//
// Invariants:
// - A restore checks the whole state first: a damaged state is refused with
//   "Malformed rollback state at byte %d" and the room is left as it was.
// - After a restore with an id list, the room's managed instances are those
//   of the list with exactly the saved fields and members; a re-created one
//   has its saved id.
// - Main thread only, between frames.
#pragma once

#include <cstdint>
#include <string>

#include "core/hash_map.h"
#include "core/managed_vector.h"
#include "rollback/state_reader.h"
#include "rollback/state_writer.h"

class CInstance;
struct CObjectInstanceNode;
class IBuffer;

// What a capture and a restore keep for the next one (the writer's and the
// reader's tables, the instance lists), so that a steady frame of a session
// allocates nothing. One capture or restore uses it at a time.
class RollbackWorkspace
{
  public:
    RollbackWorkspace() : writer(nullptr, 0), reader(nullptr, 0) {}
    RollbackStateWriter writer;
    RollbackStateReader reader;
    ManagedVector<CInstance*> instances; // a capture's managed instances
    ManagedVector<CInstance*> matched;   // a restore's: by record
    ManagedVector<CInstance*> saved;     // in record order
    ManagedVector<CInstance*> order;     // the active list in restored order
    ManagedVector<CInstance*> walked;    // the active list as a restore found it
    ManagedVector<CObjectInstanceNode*> nodes; // object-list nodes a restore links again
    ManagedVector<int32_t> warm;         // ids of instances about to be made again
    IntHashMap<int32_t> wanted{8};       // record by id, when the room's order parted from the list's
};

// The current room's active instances that are rollback-managed and neither
// marked for deletion, deactivated nor pending destruction, in list order.
void Rollback_ManagedInstances(ManagedVector<CInstance*>& out);

// Writes the instance section at the buffer's position; ids gets the id list.
bool SaveInstances(IBuffer* buffer, ManagedVector<int32_t>& ids, int32_t& count);
// Restores the instance section at the buffer's position into the current
// room: matched by the id list (null: none, every record re-created).
// False when the bytes are malformed (nothing changed) or there is no room.
bool LoadInstances(IBuffer* buffer, const int32_t* ids, int32_t idCount);
// Reads the section into new instances that belong to no room, list or
// object (for printing and comparing); the collector takes them once dropped.
bool ReadInstancesDetached(IBuffer* buffer, ManagedVector<CInstance*>& instances);
// Warns, for each persistent managed instance, of references to instances
// that are not managed in this room (the save keeps them as undefined).
void Rollback_CheckManagedReferences();

// The whole state of this frame into the buffer (a grow buffer, from its
// position); work (when given) is kept for the next capture or restore.
bool Rollback_SaveState(IBuffer* buffer, uint64_t frame, const uint8_t* input, int32_t inputLength,
                        ManagedVector<int32_t>& ids, RollbackWorkspace* work = nullptr);
// Restores a whole state: the rollback frame, the room's instances, the input
// record (inputLength bytes into input) and the random generator. Without an
// id list a state of another room switches to it first and every managed
// instance is made again. False, with nothing changed, when malformed.
bool Rollback_LoadState(const uint8_t* state, int32_t length, const int32_t* ids, int32_t idCount,
                        uint8_t* input, int32_t inputLength, RollbackWorkspace* work = nullptr);
// The state summary's text; Rollback_PrintStateSummary prints it.
std::string Rollback_StateSummary(const uint8_t* state, int32_t length, int32_t inputLength);
void Rollback_PrintStateSummary(const uint8_t* state, int32_t length, int32_t inputLength);

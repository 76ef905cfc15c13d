// Saved rooms: a live room's settings and every instance of its active and
// deactivated lists as typed buffer values (the game save's room record).
//
// Invariants:
// - Reading never trusts a count beyond the bytes left in the buffer.
// - A room read back owns new instances (kept by the collector's container);
//   none of them is in the id table until the caller puts it there.
#pragma once

class CRoom;
class IBuffer;

// Writes the room; false when the buffer refused a write.
bool Room_SaveState(CRoom* room, IBuffer* buffer);
// A new room read from the buffer (its active instances join their objects'
// lists when addToObjectLists), or null when the record is damaged.
CRoom* Room_LoadState(IBuffer* buffer, bool addToObjectLists);

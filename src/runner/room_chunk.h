// The ROOM chunk: one room record per room index (its views and the instances
// it places), read into the templates of the room list (world/room_list.h).
//
// Invariant: every offset, count and text of the chunk is checked against the
// file before it is read; a violation fails the load with a message naming
// the room, never a crash.
#pragma once

class ChunkReader;

// Replaces the room list by the chunk's rooms and takes the header's room
// order; false when a record is damaged.
bool Room_LoadChunk(ChunkReader& chunk);

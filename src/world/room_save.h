// The rooms' share of a saved game: the live rooms with their views, layers
// and instances, and the two id counters (CRoom::Save and CRoom::Load write
// and read one room record; the cameras come just before, camera.h).
//
// Invariants:
// - A saved room is read back into a new room; the templates, instance
//   definitions, names and physics settings are not saved.
// - Reading is bounded by the buffer: a count larger than the bytes left can
//   hold, or a record cut short, stops the read without crashing.
// - Main thread only, at the frame's safe point.
#pragma once

#include <cstdint>

class IBuffer;
struct CRoomView;

void RoomView_Save(const CRoomView& view, IBuffer* buffer);
bool RoomView_Load(CRoomView& view, IBuffer* buffer);

// The room section: the live-room count, the two id counters, then per index
// a present flag and the room's record.
void Room_SaveLiveRooms(IBuffer* buffer);
// Reads the room section in place of the running rooms: the current room's
// instances and the id table are emptied, every live room is replaced, the
// room at the current index becomes current with its instances registered
// and on their layers. False when the section is cut short or impossible.
bool GameLoad_ReadRooms(IBuffer* buffer);

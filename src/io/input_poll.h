// The frame's input poll and the input module's start and end: the window
// side of the input state becomes the frame side once per frame step (or the
// next record of the -playback file does, and -record writes each frame),
// the mouse lock measures its movement, the virtual keys are applied, and the
// replay recorder records or plays its frame. Also the virtual-key section of
// saved games.
//
// Invariants:
// - The input file is outside input: only a regular file is played back (a
//   FIFO or device never blocks the frame), a record is applied only when it
//   was read whole, its key codes and buttons are kept in range, and a cut
//   file stops playback with a message.
// - A virtual key's code outside 0..255, or a button outside 1..5, is skipped.
// - Main thread only; a steady poll allocates nothing.
#pragma once

#include <cstdint>

class IBuffer;

// Bytes of one frame record of the input file.
constexpr int32_t kInputRecordBytes = 5146;
// The record's layout (little-endian 32-bit numbers, byte flags): offsets of
// its fields. Key flags hold one byte per key code (256); button flags one
// per device and button (device * 5 + button - 1, 50); wheel flags one per
// device (10); the button numbers one 32-bit word per device.
constexpr int32_t kRecLastChar = 0, kRecText = 4, kRecLastKey = 4104, kRecKey = 4108, kRecKeyDown = 4112,
                  kRecKeyReleased = 4368, kRecKeyPressed = 4624, kRecLastButton = 4880, kRecButton = 4920,
                  kRecMouseDown = 4960, kRecMouseReleased = 5010, kRecMousePressed = 5060, kRecWheelUp = 5110,
                  kRecWheelDown = 5120, kRecCursor = 5130, kRecMouseX = 5138, kRecMouseY = 5142;
// The tag of the virtual-key section of saved games.
constexpr int32_t kVirtualKeySectionTag = 853;

// Start of a run ("IO Init"): clear state, identity key map, the input file
// of -record / -playback opened, the virtual keys free.
void IO_Init();
// The per-frame poll.
void IO_Update();
// End of a run: the input file closed, the virtual keys freed, keys the game
// pressed through the system released, gestures and replays dropped.
void IO_Finish();

// The frame side as one input-file record, and back: codes and buttons out
// of range read as 0, flags as 0 or 1, the text ends at its 1024th cell.
void IO_WriteRecord(uint8_t out[kInputRecordBytes]);
void IO_ReadRecord(const uint8_t in[kInputRecordBytes]);

// Applies the virtual keys to the frame side from the pointers held at the
// last turn of the main loop.
void IO_UpdateVirtualKeys();
// Frees every virtual-key slot (flags 0) and leaves the rest (the room's end).
void IO_ClearVirtualKeys();

// The virtual-key section of a saved game; the load fails (false, no slot
// changed) for another tag, a count above the slots or a cut section.
bool IO_SaveVirtualKeys(IBuffer* buffer);
bool IO_LoadVirtualKeys(IBuffer* buffer);

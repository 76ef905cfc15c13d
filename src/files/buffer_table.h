// The buffer table: every script buffer lives in one slot, named by its index
// (a reference of kind "buffer" to scripts). Other areas reach buffers here by
// index.
//
// Invariants:
// - The capacity starts at 0, becomes 32 with the first buffer and doubles
//   when no slot is free; it never shrinks. Freed slots are reused lowest first
//   (the search starts at the lowest slot that may be free).
// - A slot being filled holds a placeholder that GetIBuffer does not answer.
// - A buffer with a positive user count is not deleted by Buffer_Delete.
// - Slots are taken and freed under Buffer_Alloc; the frame holds the
//   buffer-table lock (runner) for other threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/value.h" // REFKIND_BUFFER

class IBuffer;
struct RValue;

// A new buffer in the lowest free slot: its index, or -1 after reporting an
// unknown kind ("Unknown buffer type, ...").
int32_t CreateBuffer(int32_t size, int32_t kind, int32_t alignmentRequest);
// kind 3: a fast buffer holding a copy of the bytes (position at the end);
// other kinds: a buffer over the memory itself (owned when owns). Used size = size.
int32_t CreateBufferFromMemory(void* memory, int32_t size, bool owns, int32_t kind, int32_t alignmentRequest);
// Takes a slot for a finished buffer (the table owns it from now on).
int32_t Buffer_Adopt(IBuffer* buffer);
// A fixed buffer over bytes it shares with another holder (a save that writes
// them off the main thread): the bytes live while either holds them, and
// nothing is copied. Its index, or -1.
int32_t Buffer_AdoptShared(std::shared_ptr<std::vector<uint8_t>> bytes);
// Lets go of shared bytes; when they would be freed here, a job worker frees
// them instead (giving a large block's pages back can hold up a frame).
void Buffer_ReleaseShared(std::shared_ptr<std::vector<uint8_t>> bytes);
// The buffer in the slot, or null for an index outside the table or an empty slot.
IBuffer* GetIBuffer(int32_t index);
// Slots of the table (the capacity): a buffer reference below it is valid.
int32_t Buffer_Count();
// Destroys the buffer in the slot (whatever its user count).
void FreeBuffer(int32_t index);
void FreeAllBuffers();
// buffer_delete: false (nothing changed) while the user count is positive,
// after reporting "Cannot delete buffer, it's in use by %d others".
bool Buffer_Delete(int32_t index);
int32_t Buffer_CountLive(int32_t* lastIndex, int32_t* capacity);
int32_t Buffer_WriteBlockByIndex(int32_t index, const void* bytes, int32_t length);
// The typed write compiled code and the secure map save use.
int32_t BufferWriteValue(int32_t index, int32_t type, const RValue* value);
// A buffer reference value.
void Buffer_MakeRef(RValue* out, int32_t index);

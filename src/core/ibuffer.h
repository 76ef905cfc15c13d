// IBuffer: a block of bytes with one read/write position, a kind that decides
// what happens at its end, and an alignment to which typed reads and writes
// round the position (little-endian). This is the small subset that game
// saves need (fixed, grow and fast buffers; the value stream); the buffer
// table, wrap buffers and the bulk operations live with the full buffer module.
//
// Invariants:
// - 0 <= usedSize <= size; data is rawStorage rounded up to the alignment.
// - The alignment is a power of two from 1 to 512 and never changes.
// - A typed access aligns the position first and keeps it aligned even when
//   it then fails; a failed write or read changes nothing else.
// - Main thread only.
#pragma once

#include <cstdint>

#include "core/memory.h"

struct RValue;

// Buffer kinds.
constexpr int32_t BUFFER_FIXED = 0;
constexpr int32_t BUFFER_GROW = 1;
constexpr int32_t BUFFER_WRAP = 2; // not provided here: behaves as fixed
constexpr int32_t BUFFER_FAST = 3;
constexpr int32_t BUFFER_VBUFFER = 4;

// Data types (BufferDataType) of the typed access.
constexpr int32_t DT_U8 = 1;
constexpr int32_t DT_S8 = 2;
constexpr int32_t DT_U16 = 3;
constexpr int32_t DT_S16 = 4;
constexpr int32_t DT_U32 = 5;
constexpr int32_t DT_S32 = 6;
constexpr int32_t DT_F16 = 7;
constexpr int32_t DT_F32 = 8;
constexpr int32_t DT_F64 = 9;
constexpr int32_t DT_BOOL = 10;
constexpr int32_t DT_CSTRING = 11;
constexpr int32_t DT_U64 = 12;
constexpr int32_t DT_CHARS = 13;

// Result codes of the typed operations.
constexpr int32_t BUFFER_OK = 0;
constexpr int32_t BUFFER_ERROR = -1;   // bad type, missing text, or a read that did not fit
constexpr int32_t BUFFER_NO_ROOM = -2; // a write that does not fit a buffer that cannot grow
constexpr int32_t BUFFER_BAD_TYPE = -4; // a fast buffer given a type other than DT_U8

// Bytes of one value of the type: 0 for the texts and unknown types.
int32_t BufferDataType_Size(int32_t type);

class IBuffer
{
  public:
    HV_MEMORY_MANAGED;

    // size bytes (zero-filled) of the kind; the alignment is the smallest power
    // of two not below (alignmentRequest modulo 512).
    IBuffer(int32_t size, int32_t kind, int32_t alignmentRequest);
    ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // Typed write of value at the aligned position: BUFFER_OK or a failure code.
    // Supported types: 1 to 6 and 8 to 12 (others answer BUFFER_ERROR).
    int32_t Write(int32_t type, const RValue* value);
    // Typed read at the aligned position into result (old contents released).
    // A read past the end gives the number -3 and BUFFER_ERROR.
    int32_t Read(int32_t type, RValue* result);
    // Type 11 write of text; a null text writes the one-character text "\x04".
    int32_t WriteString(const char* text);
    // A memory-manager copy of a type 11 read (freed with MEM_FREE), or null
    // when the read failed.
    char* ReadString();
    // base 0 from the start, 1 relative, 2 from the end; answers the new position.
    int32_t Seek(int32_t base, int32_t offset);
    // Reallocates to newSize bytes (kept bytes copied, the rest zero); answers the used size.
    int32_t Resize(int32_t newSize);

    uint8_t* rawStorage = nullptr;
    int32_t rawSize = 0;
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t alignment = 1;
    int32_t kind = BUFFER_GROW;
    int32_t position = 0;
    int32_t usedSize = 0;
    bool ownsStorage = true;

  private:
    void AlignPosition();
    // Room for length bytes at the position, growing a grow buffer.
    bool MakeRoom(int64_t length);
    int32_t Store(const void* bytes, int32_t length);
};

// ---- the value stream of saved games ------------------------------------------------------
// One value: its kind (u32), then number and bool as f64; string as a type 11
// text; array as its length (s32) and each element in this form; ptr, int64
// and ref as u64; int32 as s32; other kinds nothing more.

// Writes the value; false when the buffer refused a write.
bool RValue_WriteToBuffer(const RValue* value, IBuffer* buffer);
// Reads one value into value (old contents released). False, with value
// undefined, when the stream is cut short or names an impossible array.
bool RValue_ReadFromBuffer(RValue* value, IBuffer* buffer);
